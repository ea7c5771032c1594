#pragma once
// The texts of an SVG drawing, for tests of saved graphs.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kardelo::testing {

// The texts of an SVG drawing, in order.
inline QStringList SvgTexts(const QByteArray& svg) {
  QStringList texts;
  const QString all = QString::fromUtf8(svg);
  qsizetype at = 0;
  while ((at = all.indexOf(QStringLiteral("</text>"), at)) >= 0) {
    const qsizetype open = all.lastIndexOf(QLatin1Char('>'), at - 1);
    texts << all.mid(open + 1, at - open - 1).trimmed();
    at += 7;
  }
  return texts;
}

}  // namespace kardelo::testing

#pragma once
// Runs a command-line tool (pdftotext, pdfimages) and returns what it printed.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kardelo::testing {

inline QString RunTool(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return QStringLiteral("<%1 failed>").arg(program);
  return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace kardelo::testing

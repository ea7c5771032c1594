/*
 * Builds the form font and measures text through it.
 */
#include "ui/WindowFonts.h"

#include <QFontMetrics>

#include "ui/Twips.h"

namespace kardelo {

QFont FormFont(double pointSize, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace kardelo

namespace kardelo {

double FormTextTwips(const QString& text, double pointSize) {
  // The extra pixel is added before conversion; the weight is regular, so bold text can run wider.
  return PixelsToTwips(QFontMetrics(FormFont(pointSize)).horizontalAdvance(text) + 1);
}

}  // namespace kardelo

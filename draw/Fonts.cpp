/*
 * Builds the forms' font and measures texts in it, so widths come from the face the text is set
 * in.
 */
#include "draw/Fonts.h"

#include <QFontMetrics>

#include "draw/Twips.h"

namespace kardelo {

QFont FormFont(double pointSize, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}


int StatusBoxWidth(const QString& text) { return QFontMetrics(FormFont(kStatusFace)).horizontalAdvance(text) + StatusBoxPadding(); }

double FormTextTwips(const QString& text, double pointSize) {
  // The spare pixel is added before the conversion, while the width is still in pixels.
  return PixelsToTwips(QFontMetrics(FormFont(pointSize)).horizontalAdvance(text) + 1);
}

}  // namespace kardelo

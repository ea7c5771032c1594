#include "ui/WindowFonts.h"

namespace kardelo {

QFont FormFont(double pointSize, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace kardelo

/*
 * Holds a drawing as a callable with its own size; nothing is painted until Paint calls it with a
 * target.
 */
#include "report/Picture.h"

namespace kardelo {

Picture Picture::FromDrawing(QString name, QSizeF ownSizeTwips, Drawing drawing) {
  Picture picture;
  picture.name_ = std::move(name);
  picture.ownSize_ = ownSizeTwips;
  picture.drawing_ = std::move(drawing);
  return picture;
}

void Picture::Paint(QPainter& painter, const QRectF& target) const {
  if (!drawing_) return;
  // Settings the drawing changes end here and do not reach the next item.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  drawing_(painter, target);
  painter.restore();
}

}  // namespace kardelo

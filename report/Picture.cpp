#include "report/Picture.h"

namespace kardelo {

Picture Picture::FromDrawing(QString name, QSizeF ownSizeTwips, Drawing drawing) {
  Picture picture;
  picture.name_ = std::move(name);
  picture.ownSize_ = ownSizeTwips;
  picture.drawing_ = std::move(drawing);
  return picture;
}

Picture Picture::FromImage(QString name, QImage image, QSizeF ownSizeTwips) {
  Picture picture;
  picture.name_ = std::move(name);
  picture.ownSize_ = ownSizeTwips;
  picture.image_ = std::move(image);
  return picture;
}

void Picture::Paint(QPainter& painter, const QRectF& target) const {
  painter.save();
  if (drawing_) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawing_(painter, target);
  } else if (!image_.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
  }
  painter.restore();
}

}  // namespace kardelo

#pragma once
// A picture: a drawing with an own size in twips, which can be painted at
// that size or scaled. Drawings stay vector on any device.

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

namespace kardelo {

class Picture {
 public:
  // Paints the picture into `target` (painter coordinates).
  using Drawing = std::function<void(QPainter& painter, const QRectF& target)>;

  Picture() = default;
  static Picture FromDrawing(QString name, QSizeF ownSizeTwips, Drawing drawing);

  bool IsNull() const { return !drawing_; }
  const QString& Name() const { return name_; }
  QSizeF OwnSizeTwips() const { return ownSize_; }
  QSizeF OwnSizeInches() const { return ownSize_ / 1440.0; }

  void Paint(QPainter& painter, const QRectF& target) const;

 private:
  QString name_;
  QSizeF ownSize_;
  Drawing drawing_;
};

}  // namespace kardelo

/*
 * Renders a widget into a bitmap at a chosen density, or copies a framed window off the screen,
 * and sizes either picture by the logical width and height converted to twips.
 */
#include "report/Capture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "ui/Twips.h"

namespace kardelo {

Picture CaptureClientArea(QWidget* form, double pixelRatio) {
  if (!form) return {};
  return CapturePicture(form, true, 0, 0, form->width(), form->height(), pixelRatio);
}

Picture CapturePicture(QWidget* window, bool clientOnly, int left, int top, int width, int height, double pixelRatio) {
  if (!window || width <= 0 || height <= 0) return {};
  const QSizeF own_twips(PixelsToTwips(width), PixelsToTwips(height));
  if (pixelRatio <= 0) pixelRatio = window->devicePixelRatioF();

  if (!clientOnly) {
    // The frame is drawn by the window system: only the screen has its pixels.
    QScreen* screen = window->screen();
    if (!screen || !window->isVisible() || !window->windowHandle()) return {};
    const QRect frame = window->frameGeometry();
    // Window 0 means the whole screen, so left and top are added to the frame's corner; pixelRatio
    // plays no part here.
    const QPixmap pixels = screen->grabWindow(0, frame.x() + left, frame.y() + top, width, height);
    if (pixels.isNull()) return {};
    return Picture::FromImage(QStringLiteral("graph"), pixels.toImage(), own_twips);
  }

  const QSize device_size = (QSizeF(width, height) * pixelRatio).toSize();
  QImage image(device_size, QImage::Format_RGB32);
  if (image.isNull()) return {};  // no memory for the bitmap
  // Must precede render: painting then uses logical coordinates, so at ratio 2 a form 100 wide
  // fills all 200 device pixels instead of half.
  image.setDevicePixelRatio(pixelRatio);
  image.fill(window->palette().color(QPalette::Window));
  window->render(&image, QPoint(), QRegion(left, top, width, height), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return Picture::FromImage(QStringLiteral("graph"), image, own_twips);
}

}  // namespace kardelo

#pragma once
// Turns what a form shows into a picture, with Qt's own widget rendering.
// The picture's own size is the captured area's logical size in twips, so it
// prints at the same size whatever the screen's pixel density; its pixels
// are rendered at `pixelRatio` device pixels per logical pixel, so a capture
// meant for paper can be made at printer resolution.

#include <QWidget>

#include "report/Picture.h"

namespace kardelo {

// The whole client area of `form`, from offset (0, 0). A pixelRatio of 0
// takes the screen's. A null picture when nothing could be captured.
Picture CaptureClientArea(QWidget* form, double pixelRatio = 0);

// A rectangle of `window` in logical pixels: of its client area when
// `clientOnly`, else of the whole window with frame and caption as the
// screen shows it (possible only while the window is on screen).
Picture CapturePicture(QWidget* window, bool clientOnly, int left, int top, int width, int height, double pixelRatio = 0);

}  // namespace kardelo

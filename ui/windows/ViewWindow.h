#pragma once
// What every view of its own does as a window: it closes with the keys a
// dialog closes with, it opens no larger than the screen it is on, and it
// refreshes once for all the changes of one turn of the event loop.

#include <functional>

class QSize;
class QTimer;
class QWidget;

namespace kardelo {

// Esc and Ctrl+W close `view`, a top-level window, from whichever of its
// controls holds the focus.
void CloseWithKeys(QWidget* view);

// Resizes `view` to `preferred` (logical pixels), or to nine tenths of the
// available area of its screen where that is smaller (a large scale factor
// on a small screen), keeping the aspect of neither.
void ResizeWithinScreen(QWidget* view, const QSize& preferred);

// A single-shot timer of `view` that runs `refresh` in the next turn of the
// event loop: started again and again within one turn, it runs once.
QTimer* NextTurnTimer(QWidget* view, std::function<void()> refresh);

}  // namespace kardelo

/*
 * Gives a view its closing keys, a coalescing refresh timer and a starting size; the shortcuts and
 * the timer are the view's children and are deleted with it.
 */
#include "ui/windows/ViewWindow.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace kardelo {

void CloseWithKeys(QWidget* view) {
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, view);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, view, &QWidget::close);
  }
}

QTimer* NextTurnTimer(QWidget* view, std::function<void()> refresh) {
  auto* timer = new QTimer(view);
  timer->setSingleShot(true);
  timer->setInterval(0);
  // With the view as context, the callback can't run once the view is destroyed.
  QObject::connect(timer, &QTimer::timeout, view, std::move(refresh));
  return timer;
}

void ResizeWithinScreen(QWidget* view, const QSize& preferred) {
  QSize size = preferred;
  if (const QScreen* screen = view->screen()) {
    const QSize room = screen->availableGeometry().size() * 0.9;
    // The minimum hint is cut to the room too, so the screen's limit wins: 1200x600 preferred in
    // 900x700 of room gives 900x600, or taller if the hint is.
    size = size.boundedTo(room).expandedTo(view->minimumSizeHint().boundedTo(room));
  }
  view->resize(size);
}

}  // namespace kardelo

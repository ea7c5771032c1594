#include "ui/windows/ViewWindow.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

namespace kardelo {

void CloseWithKeys(QWidget* view) {
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* shortcut = new QShortcut(keys, view);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, view, &QWidget::close);
  }
}

void ResizeWithinScreen(QWidget* view, const QSize& preferred) {
  QSize size = preferred;
  if (const QScreen* screen = view->screen()) {
    const QSize room = screen->availableGeometry().size() * 0.9;
    size = size.boundedTo(room).expandedTo(view->minimumSizeHint().boundedTo(room));
  }
  view->resize(size);
}

}  // namespace kardelo

/*
 * Pairs a locked queue of calls with Qt events of a type registered once for all mailboxes.
 */
#include "ui/Mailbox.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace kardelo {
namespace {

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

void Mailbox::Post(std::function<void()> call) {
  {
    // Queued before the event is posted; an event handled first would find nothing and leave the
    // call waiting.
    const std::lock_guard hold(lock_);
    calls_.push_back(std::move(call));
  }
  // One event a call: each takes the oldest call waiting.
  QCoreApplication::postEvent(this, new QEvent(CallEventType()));
}

bool Mailbox::event(QEvent* event) {
  if (event->type() != CallEventType()) return QObject::event(event);
  std::function<void()> call;
  {
    const std::lock_guard hold(lock_);
    if (calls_.empty()) return true;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  // Run with the lock released, so that the call may itself Post.
  call();
  return true;
}

}  // namespace kardelo

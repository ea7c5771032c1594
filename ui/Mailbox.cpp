/*
 * Wraps each call in a Qt event of its own type: Post queues it, and event runs it on the
 * receiving thread.
 */
#include "ui/Mailbox.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace kardelo {
namespace {

QEvent::Type CallEventType() {
  // Registered once, even when several threads post their first call together.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> call) : QEvent(CallEventType()), Call(std::move(call)) {}
  std::function<void()> Call;
};

}  // namespace

void Mailbox::Post(std::function<void()> call) { QCoreApplication::postEvent(this, new CallEvent(std::move(call))); }

bool Mailbox::event(QEvent* event) {
  if (event->type() != CallEventType()) return QObject::event(event);
  static_cast<CallEvent*>(event)->Call();
  return true;
}

}  // namespace kardelo

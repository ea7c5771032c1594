#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace kardelo {

// Hands calls from worker threads to the thread this object lives in (the
// window's). A posted call runs there after every call posted before it; if
// the mailbox is destroyed first, the calls still waiting are dropped.
//
// The worker gives the call away whole: it is run and destroyed on the
// receiving thread, so nothing of it is touched by two threads. (A functor
// given to QMetaObject::invokeMethod is released by the posting thread after
// the event is sent, which may be after the receiver has already run it.)
// The calls wait in a queue of our own, behind a lock that the sanitizers
// see: Qt's event queue hands them over too, but inside Qt's libraries,
// where ThreadSanitizer cannot see that the handing-over orders them.
class Mailbox : public QObject {
 public:
  using QObject::QObject;

  // Safe from any thread.
  void Post(std::function<void()> call);

 protected:
  bool event(QEvent* event) override;

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace kardelo

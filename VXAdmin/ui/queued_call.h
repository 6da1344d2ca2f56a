// Calls posted to the thread of a QObject from another thread, as
// QMetaObject::invokeMethod with Qt::QueuedConnection posts them (Qt drops
// a call whose object went first), with the hand-over told to
// ThreadSanitizer.
//
// Qt hands a posted call over under the lock of its event queue, which the
// tool cannot see (Qt is not built with it): everything the poster did
// before posting, the making of the call itself included, would read as a
// race on the receiving thread. So the poster releases a token that every
// posted call acquires before it runs, as the queue's lock orders them, and
// the copies Qt makes of the call inside invokeMethod are not recorded.
#pragma once

#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace vxadmin::ui {

namespace queued_call_internal {
// Stands for the event queues' lock.
inline char queue_lock;
}  // namespace queued_call_internal

template <typename F>
void PostQueuedCall(QObject* context, F&& f) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(&queued_call_internal::queue_lock);
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
  QMetaObject::invokeMethod(
      context,
      [call = std::forward<F>(f)]() mutable {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&queued_call_internal::queue_lock);
#endif
        call();
      },
      Qt::QueuedConnection);
#if defined(__SANITIZE_THREAD__)
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
}

}  // namespace vxadmin::ui

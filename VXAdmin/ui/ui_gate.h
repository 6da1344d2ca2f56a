// UiGate: how worker threads reach the console's widgets. A call runs the
// given function on the user-interface thread and returns once it has run,
// as a sent window message does; on the user-interface thread itself the
// function runs at once.
//
// The window closes the gate when it goes away: calls waiting then return
// without running, and later calls return at once, so no worker stays
// blocked on a thread that no longer serves it (workers are not waited for
// at shutdown, and a page's destructor cancels and joins its workers).
#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vxadmin::ui {

class UiGate {
 public:
  // `context` lives on the user-interface thread and outlives the gate.
  explicit UiGate(QObject* context);
  ~UiGate();
  UiGate(const UiGate&) = delete;
  UiGate& operator=(const UiGate&) = delete;

  // Runs `f` on the context's thread and waits for it. False, without
  // running `f`, once the gate is closed.
  bool Call(const std::function<void()>& f);
  // Releases every waiting caller; from now on nothing runs.
  void Close();
  bool closed() const;

 private:
  // Shared with the calls in flight, which may run after the gate is gone.
  struct State {
    std::mutex mu;
    std::condition_variable done;
    bool closed = false;
  };
  QObject* const context_;
  const std::shared_ptr<State> state_;
};

}  // namespace vxadmin::ui

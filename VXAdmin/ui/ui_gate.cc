#include "VXAdmin/ui/ui_gate.h"

#include <QThread>

#include "VXAdmin/ui/queued_call.h"

namespace vxadmin::ui {

UiGate::UiGate(QObject* context) : context_(context), state_(std::make_shared<State>()) {}

UiGate::~UiGate() { Close(); }

bool UiGate::Call(const std::function<void()>& f) {
  if (QThread::currentThread() == context_->thread()) {
    if (closed()) return false;
    f();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->closed) return false;
  }
  // The queued functor owns what it uses: a caller released by Close is
  // gone from its stack, and a late run then finds the gate closed (Qt
  // drops the functor when the context goes first).
  auto ran = std::make_shared<bool>(false);
  auto state = state_;
  auto work = std::make_shared<std::function<void()>>(f);
  PostQueuedCall(context_, [state, ran, work] {
    {
      std::lock_guard<std::mutex> lock(state->mu);
      if (state->closed) return;
    }
    (*work)();
    std::lock_guard<std::mutex> lock(state->mu);
    *ran = true;
    state->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->done.wait(lock, [&] { return *ran || state_->closed; });
  return *ran;
}

void UiGate::Close() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->closed = true;
  state_->done.notify_all();
}

bool UiGate::closed() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->closed;
}

}  // namespace vxadmin::ui

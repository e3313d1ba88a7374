#pragma once
// A cancellation token shared between a task and whoever may stop it. Copies
// share one state; cancelling is sticky and wakes every waiter.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

class CancellationToken {
 public:
  CancellationToken() : s_(std::make_shared<State>()) {}

  void cancel() const {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(s_->m);
      if (s_->cancelled) return;
      s_->cancelled = true;
      callbacks.swap(s_->callbacks);
    }
    s_->cv.notify_all();
    for (auto& f : callbacks) f();
  }

  bool is_cancelled() const {
    std::lock_guard lock(s_->m);
    return s_->cancelled;
  }

  // Sleeps for `d` unless cancelled first; true when cancelled.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(s_->m);
    return s_->cv.wait_for(lock, d, [&] { return s_->cancelled; });
  }

  // Runs `f` once on cancellation (at once, on this thread, if already cancelled).
  // Used to abort blocking I/O such as a transfer in progress.
  void on_cancel(std::function<void()> f) const {
    {
      std::lock_guard lock(s_->m);
      if (!s_->cancelled) {
        s_->callbacks.push_back(std::move(f));
        return;
      }
    }
    f();
  }

  bool same_as(const CancellationToken& other) const { return s_ == other.s_; }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool cancelled = false;
    std::vector<std::function<void()>> callbacks;
  };
  std::shared_ptr<State> s_;
};

}  // namespace core

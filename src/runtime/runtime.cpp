#include "runtime/runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

namespace runtime {

struct TaskHandle::State {
  core::CancellationToken token;
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;

  void finish() {
    {
      std::lock_guard lock(m);
      finished = true;
    }
    cv.notify_all();
  }
};

TaskHandle::TaskHandle() : s_(std::make_shared<State>()) {}

void TaskHandle::abort() const {
  s_->token.cancel();
}

bool TaskHandle::is_finished() const {
  std::lock_guard lock(s_->m);
  return s_->finished;
}

void TaskHandle::join() const {
  std::unique_lock lock(s_->m);
  s_->cv.wait(lock, [&] { return s_->finished; });
}

const core::CancellationToken& TaskHandle::token() const {
  return s_->token;
}

Runtime::Runtime()
    : workers_("quillon-task",
               {.max_threads = 4096, .keep_idle = 4, .idle_timeout = std::chrono::seconds(10)}),
      blocking_("quillon-block",
                {.max_threads = 512, .keep_idle = 1, .idle_timeout = std::chrono::seconds(10)}) {}

Runtime& Runtime::global() {
  static Runtime* instance = new Runtime();  // intentionally never destroyed
  return *instance;
}

TaskHandle Runtime::run_on(GrowablePool& pool, core::CancellationToken cancel, Task task) {
  TaskHandle handle;
  handle.s_->token = std::move(cancel);
  pool.submit([state = handle.s_, task = std::move(task)] {
    // A task has nowhere to send an exception: it is a bug, and the process
    // treats it as one (std::terminate goes through the panic hook).
    task(state->token);
    state->finish();
  });
  return handle;
}

TaskHandle Runtime::spawn(Task task) {
  return run_on(workers_, core::CancellationToken{}, std::move(task));
}

TaskHandle Runtime::spawn_with(core::CancellationToken cancel, Task task) {
  return run_on(workers_, std::move(cancel), std::move(task));
}

TaskHandle Runtime::spawn_blocking(Task job) {
  return run_on(blocking_, core::CancellationToken{}, std::move(job));
}

TaskHandle Runtime::after(std::chrono::milliseconds delay, Task task) {
  TaskHandle handle;
  auto state = handle.s_;
  auto id =
      timers_.schedule(timers_.now() + delay, [this, state, task = std::move(task)]() mutable {
        // Fired by a test's advance of held time, which returns only once the
        // task has: that is how the test knows the due work is done.
        const bool held = timers_.time_held();
        workers_.submit([state, task = std::move(task)] {
          if (!state->token.is_cancelled()) task(state->token);
          state->finish();
        });
        if (held) {
          std::unique_lock lock(state->m);
          state->cv.wait(lock, [&] { return state->finished; });
        }
      });
  // Aborting before the deadline removes the timer and finishes the handle.
  // A weak reference: the token must not keep its own handle alive.
  std::weak_ptr<TaskHandle::State> weak = state;
  state->token.on_cancel([this, id, weak] {
    if (timers_.cancel(id))
      if (auto s = weak.lock()) s->finish();
  });
  return handle;
}

void Runtime::hold_time() {
  timers_.hold_time();
}

void Runtime::advance_time(std::chrono::milliseconds d) {
  timers_.advance(d);
}

void Runtime::release_time() {
  timers_.release_time();
}

bool Runtime::sleep(std::chrono::milliseconds d, const core::CancellationToken& cancel) {
  return cancel.wait_for(d);
}

}  // namespace runtime

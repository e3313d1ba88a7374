#pragma once
// The async runtime every command task and background loop runs on:
//  - `spawn`: a task on the worker pool, which grows so that long-lived tasks
//    (event streams, upload loops) can never starve short command tasks;
//  - `spawn_blocking`: file-system, socket and dialog waits, on a pool of
//    their own so they do not hold task threads;
//  - `after`: a timer whose callback runs as a task;
//  - `sleep`: a cancellable wait for use inside a task.
// Each task gets a cancellation token; its handle can abort (cancel) it and
// wait for it. Work for GTK goes to the UI thread instead (shell/ui_thread.hpp).
#include <chrono>
#include <functional>
#include <memory>

#include "core/cancel.hpp"
#include "runtime/pool.hpp"
#include "runtime/timers.hpp"

namespace runtime {

class TaskHandle {
 public:
  TaskHandle();
  // Cancels the task's token; the task stops at its next cancellation check.
  void abort() const;
  bool is_finished() const;
  // Blocks until the task has returned. Never call it from the task itself.
  void join() const;
  const core::CancellationToken& token() const;

 private:
  friend class Runtime;
  struct State;
  std::shared_ptr<State> s_;
};

using Task = std::function<void(const core::CancellationToken&)>;

class Runtime {
 public:
  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime. It is never destroyed, so tasks still running
  // when the process exits do not race a destructor.
  static Runtime& global();

  TaskHandle spawn(Task task);
  // Runs the task with a token that `cancel` also cancels.
  TaskHandle spawn_with(core::CancellationToken cancel, Task task);
  TaskHandle spawn_blocking(Task job);

  // Runs `task` on the worker pool once `delay` has passed, unless the
  // returned handle is aborted first.
  TaskHandle after(std::chrono::milliseconds delay, Task task);

  // Waits `d` unless `cancel` fires first; true when cancelled.
  static bool sleep(std::chrono::milliseconds d, const core::CancellationToken& cancel);

  // A test's hold on the timers' clock: while time is held, `after` timers
  // fire only when `advance_time` moves the clock past their deadline, and
  // `advance_time` returns once each of their tasks has returned. `sleep`
  // and cancellation waits keep the steady clock.
  void hold_time();
  void advance_time(std::chrono::milliseconds d);
  void release_time();

  GrowablePool& workers() { return workers_; }
  GrowablePool& blocking() { return blocking_; }

 private:
  TaskHandle run_on(GrowablePool& pool, core::CancellationToken cancel, Task task);

  GrowablePool workers_;
  GrowablePool blocking_;
  TimerQueue timers_;
};

// Holds a runtime's time for one scope (a test), releasing it at the end.
class HeldTime {
 public:
  explicit HeldTime(Runtime& rt = Runtime::global()) : rt_(rt) { rt_.hold_time(); }
  ~HeldTime() { rt_.release_time(); }
  HeldTime(const HeldTime&) = delete;
  HeldTime& operator=(const HeldTime&) = delete;
  void advance(std::chrono::milliseconds d) { rt_.advance_time(d); }

 private:
  Runtime& rt_;
};

}  // namespace runtime

/*
 * Runs queued jobs on detached threads that are added on demand and retire after idling too long.
 * A submitted job goes to the back of one queue, and the submitter either starts a worker or wakes
 * one; workers take jobs from the front. One mutex guards the queue, both counters and the stop
 * flag, and is let go while a job runs.
 */
#include "runtime/pool.hpp"

#include <pthread.h>

#include <thread>

namespace runtime {

GrowablePool::GrowablePool(std::string name, Limits limits)
    : name_(std::move(name)), limits_(limits) {}

GrowablePool::~GrowablePool() {
  std::unique_lock lock(m_);
  stopping_ = true;
  cv_.notify_all();
  exited_.wait(lock, [&] { return threads_ == 0; });
}

void GrowablePool::submit(std::function<void()> job) {
  std::lock_guard lock(m_);
  if (stopping_) return;
  // A woken worker lowers idle_ only once it holds the lock, so idle_ may still count threads
  // meant for earlier jobs. With one idle thread and two queued jobs, 1 < 2 starts a new thread.
  queue_.push_back(std::move(job));
  // Spawn when every idle thread is already claimed by a queued job.
  if (idle_ < queue_.size() && threads_ < limits_.max_threads) {
    ++threads_;
    std::thread t([this] { worker_loop(); });
    if (!name_.empty()) pthread_setname_np(t.native_handle(), name_.substr(0, 15).c_str());
    t.detach();
  } else {
    cv_.notify_one();
  }
}

std::size_t GrowablePool::threads() const {
  std::lock_guard lock(m_);
  return threads_;
}

std::size_t GrowablePool::idle() const {
  std::lock_guard lock(m_);
  return idle_;
}

void GrowablePool::worker_loop() {
  std::unique_lock lock(m_);
  for (;;) {
    if (queue_.empty()) {
      // Checked only when the queue is empty, so jobs accepted before the stop still run.
      if (stopping_) break;
      ++idle_;
      bool woke;
      if (threads_ <= limits_.keep_idle) {
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        woke = true;
      } else {
        woke =
            cv_.wait_for(lock, limits_.idle_timeout, [&] { return stopping_ || !queue_.empty(); });
      }
      --idle_;
      if (!woke) break;  // idle for too long: leave
      continue;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release captures outside the lock
    lock.lock();
  }
  --threads_;
  exited_.notify_all();
}

}  // namespace runtime

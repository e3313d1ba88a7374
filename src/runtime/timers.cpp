#include "runtime/timers.hpp"

#include <pthread.h>

namespace runtime {

TimerQueue::TimerQueue() : thread_([this] { loop(); }) {
  pthread_setname_np(thread_.native_handle(), "quillon-timers");
}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

TimerQueue::Id TimerQueue::schedule(Clock::time_point when, std::function<void()> fn) {
  std::lock_guard lock(m_);
  Id id = next_++;
  due_.emplace(when, std::make_pair(id, std::move(fn)));
  cv_.notify_all();
  return id;
}

bool TimerQueue::cancel(Id id) {
  std::function<void()> dropped;
  std::lock_guard lock(m_);
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.first == id) {
      dropped = std::move(it->second.second);
      due_.erase(it);
      return true;
    }
  }
  return false;
}

void TimerQueue::loop() {
  std::unique_lock lock(m_);
  while (!stopping_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    if (Clock::now() < first->first) {
      cv_.wait_until(lock, first->first);
      continue;
    }
    auto fn = std::move(first->second.second);
    due_.erase(first);
    lock.unlock();
    fn();
    fn = nullptr;
    lock.lock();
  }
}

}  // namespace runtime

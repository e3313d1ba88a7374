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

TimerQueue::Clock::time_point TimerQueue::now() const {
  std::lock_guard lock(m_);
  return held_ ? *held_ : Clock::now();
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

void TimerQueue::hold_time() {
  std::lock_guard lock(m_);
  if (!held_) held_ = Clock::now();
}

void TimerQueue::advance(Clock::duration d) {
  std::unique_lock lock(m_);
  if (!held_) return;
  const auto target = *held_ + d;
  // One timer at a time, looking again after each: a callback may set a
  // timer that is already due, or cancel one that was.
  while (held_ && !due_.empty() && due_.begin()->first <= target) {
    if (due_.begin()->first > *held_) held_ = due_.begin()->first;
    fire_first(lock);
  }
  if (held_) held_ = target;
}

void TimerQueue::release_time() {
  {
    std::lock_guard lock(m_);
    held_.reset();
  }
  cv_.notify_all();
}

bool TimerQueue::time_held() const {
  std::lock_guard lock(m_);
  return held_.has_value();
}

void TimerQueue::loop() {
  std::unique_lock lock(m_);
  while (!stopping_) {
    // While a test holds time, only its advances fire timers.
    if (due_.empty() || held_) {
      cv_.wait(lock);
      continue;
    }
    const auto when = due_.begin()->first;
    if (Clock::now() < when) {
      cv_.wait_until(lock, when);
      continue;
    }
    fire_first(lock);
  }
}

void TimerQueue::fire_first(std::unique_lock<std::mutex>& lock) {
  auto first = due_.begin();
  auto fn = std::move(first->second.second);
  due_.erase(first);
  lock.unlock();
  fn();
  // The callback's captures go before the lock is taken again: dropping
  // them may cancel a timer, which takes the lock.
  fn = nullptr;
  lock.lock();
}

}  // namespace runtime

#pragma once
// One thread that fires callbacks at their deadline. Callbacks must be short:
// they normally hand the real work to a pool.
//
// Deadlines are read on the steady clock, unless a test holds time: then the
// queue's clock stands still and moves only when the test advances it, so a
// test of a time-out never depends on how busy the machine is.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace runtime {

class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;
  ~TimerQueue();

  // The time deadlines are measured against: the steady clock, or the held
  // time while a test holds it.
  Clock::time_point now() const;

  Id schedule(Clock::time_point when, std::function<void()> fn);
  // True when the timer had not fired yet and now never will.
  bool cancel(Id id);

  // From here on the queue's clock stands still at the present moment and
  // nothing fires on its own.
  void hold_time();
  // Moves the held time on by `d`, firing every timer due by then in deadline
  // order on the calling thread (timers those callbacks set are fired too when
  // due); returns once the last of them has returned.
  void advance(Clock::duration d);
  // Back to the steady clock; timers still waiting fire at their deadlines.
  void release_time();
  bool time_held() const;

 private:
  void loop();
  // Takes the earliest timer off the queue and runs it with the lock let go,
  // so its callback may set or cancel timers; the lock is held again after.
  void fire_first(std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> due_;
  Id next_ = 1;
  bool stopping_ = false;
  std::optional<Clock::time_point> held_;
  std::thread thread_;
};

}  // namespace runtime

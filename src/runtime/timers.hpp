#pragma once
// One thread that fires callbacks at their deadline. Callbacks must be short:
// they normally hand the real work to a pool.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

  Id schedule(Clock::time_point when, std::function<void()> fn);
  // True when the timer had not fired yet and now never will.
  bool cancel(Id id);

 private:
  void loop();

  std::mutex m_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> due_;
  Id next_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace runtime

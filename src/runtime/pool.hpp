#pragma once
// A growable thread pool: a job that finds no idle thread gets a new one, so a
// job that runs for hours (a stream, an upload loop) never keeps a short job
// waiting. Idle threads beyond `keep_idle` leave after `idle_timeout`.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace runtime {

class GrowablePool {
 public:
  struct Limits {
    std::size_t max_threads = 4096;  // beyond this, jobs queue
    std::size_t keep_idle = 2;       // idle threads kept without a timeout
    std::chrono::milliseconds idle_timeout{10'000};
  };

  GrowablePool(std::string name, Limits limits);
  GrowablePool(const GrowablePool&) = delete;
  GrowablePool& operator=(const GrowablePool&) = delete;
  // Stops accepting jobs and waits for every thread to finish its job.
  ~GrowablePool();

  void submit(std::function<void()> job);

  std::size_t threads() const;
  std::size_t idle() const;

 private:
  void worker_loop();

  const std::string name_;
  const Limits limits_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable exited_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace runtime

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, LongLivedTasksDoNotStarveShortOnes) {
  runtime::Runtime rt;
  core::CancellationToken stop;
  // Far more never-ending tasks than the machine has cores.
  std::vector<runtime::TaskHandle> streams;
  for (int i = 0; i < 64; ++i)
    streams.push_back(rt.spawn_with(
        stop, [](const core::CancellationToken& t) { t.wait_for(std::chrono::hours(1)); }));
  std::promise<int> answer;
  rt.spawn([&](const core::CancellationToken&) { answer.set_value(42); });
  EXPECT_EQ(answer.get_future().get(), 42);  // would hang if the short task had to queue
  stop.cancel();
  for (auto& s : streams) s.join();
}

TEST(Runtime, AbortCancelsTheTasksToken) {
  runtime::Runtime rt;
  std::promise<void> started;
  auto h = rt.spawn([&](const core::CancellationToken& t) {
    started.set_value();
    t.wait_for(std::chrono::hours(1));
  });
  started.get_future().get();
  EXPECT_FALSE(h.is_finished());
  h.abort();
  h.join();
  EXPECT_TRUE(h.is_finished());
  EXPECT_TRUE(h.token().is_cancelled());
}

TEST(Runtime, BlockingJobsRunOnTheirOwnPool) {
  runtime::Runtime rt;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto blocker = rt.spawn_blocking([released](const core::CancellationToken&) { released.wait(); });
  std::promise<int> task;
  rt.spawn([&](const core::CancellationToken&) { task.set_value(1); });
  EXPECT_EQ(task.get_future().get(), 1);
  release.set_value();
  blocker.join();
}

TEST(Runtime, TimersFireInDeadlineOrderAndAnAbortedOneNever) {
  runtime::Runtime rt;
  std::mutex m;
  std::vector<int> order;
  auto record = [&](int n) {
    return [&, n](const core::CancellationToken&) {
      std::lock_guard lock(m);
      order.push_back(n);
    };
  };
  auto late = rt.after(60ms, record(2));
  auto never = rt.after(30ms, record(99));
  auto early = rt.after(10ms, record(1));
  never.abort();
  late.join();
  early.join();
  never.join();  // an aborted timer still finishes its handle
  std::lock_guard lock(m);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Runtime, SleepReturnsEarlyWhenCancelled) {
  core::CancellationToken t;
  t.cancel();
  EXPECT_TRUE(runtime::Runtime::sleep(std::chrono::hours(1), t));
  EXPECT_FALSE(runtime::Runtime::sleep(1ms, core::CancellationToken{}));
}

TEST(GrowablePool, IdleThreadsAreReused) {
  runtime::GrowablePool pool(
      "t", {.max_threads = 16, .keep_idle = 4, .idle_timeout = std::chrono::seconds(10)});
  for (int round = 0; round < 20; ++round) {
    std::promise<void> done;
    pool.submit([&] { done.set_value(); });
    done.get_future().get();
    // The job ends before its thread is idle again; only an idle thread can
    // be reused, so wait for it rather than race it.
    for (int i = 0; i < 1000 && pool.idle() == 0; ++i) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "../../support/eventually.hpp"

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
  runtime::HeldTime time(rt);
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
  never.join();  // an aborted timer still finishes its handle
  // Held time: nothing is due until the test says so.
  EXPECT_FALSE(early.is_finished());
  time.advance(9ms);
  EXPECT_FALSE(early.is_finished());
  // Each advance returns once the tasks it made due have returned.
  time.advance(1ms);
  EXPECT_TRUE(early.is_finished());
  EXPECT_FALSE(late.is_finished());
  time.advance(50ms);
  EXPECT_TRUE(late.is_finished());
  std::lock_guard lock(m);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Runtime, ATimerSetByADueTaskFiresInTheSameAdvanceWhenDue) {
  runtime::Runtime rt;
  runtime::HeldTime time(rt);
  std::atomic<int> ticks = 0;
  std::function<void(const core::CancellationToken&)> tick;
  // Re-arming like a repeating report does; three periods fit in 35 ms.
  tick = [&](const core::CancellationToken&) {
    if (++ticks < 4) rt.after(10ms, tick);
  };
  rt.after(10ms, tick);
  time.advance(35ms);
  EXPECT_EQ(ticks, 3);
  time.advance(5ms);
  EXPECT_EQ(ticks, 4);
}

TEST(Runtime, ReleasedTimeFiresWaitingTimersOnTheSteadyClock) {
  runtime::Runtime rt;
  std::promise<void> fired;
  {
    runtime::HeldTime time(rt);
    rt.after(1ms, [&](const core::CancellationToken&) { fired.set_value(); });
  }
  auto f = fired.get_future();
  EXPECT_TRUE(testing_support::ready(f));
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
    ASSERT_TRUE(testing_support::eventually([&] { return pool.idle() > 0; })) << round;
  }
  EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace

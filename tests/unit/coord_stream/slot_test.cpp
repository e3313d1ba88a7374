// The one slot that holds the stream's loop: a start passes once per
// signed-in period, a failed start leaves the slot open, and starts racing
// sign-outs leave exactly one loop, never one that nobody can stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "app_state/app_state.hpp"
#include "coord_stream/event_stream.hpp"

namespace {

using namespace std::chrono_literals;

// Counts the loops that are running: each waits for its abort.
struct Loops {
  std::atomic<int> live{0};
  std::atomic<int> prepared{0};
  coord_stream::Prepare prepare() {
    return [this]() -> core::Result<runtime::Task> {
      ++prepared;
      return runtime::Task([this](const core::CancellationToken& cancel) {
        ++live;
        while (!cancel.wait_for(1h)) {
        }
        --live;
      });
    };
  }
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(StreamSlot, StartsOnceUntilStopped) {
  app_state::AppState state;
  Loops loops;
  ASSERT_TRUE(coord_stream::start(state, loops.prepare()).ok());
  ASSERT_TRUE(coord_stream::start(state, loops.prepare()).ok());
  EXPECT_EQ(loops.prepared.load(), 1);  // the second start answers at once
  EXPECT_TRUE(state.coord_stream_started());
  ASSERT_TRUE(eventually([&] { return loops.live == 1; }));

  coord_stream::stop(state);
  EXPECT_FALSE(state.coord_stream_started());
  EXPECT_FALSE(state.holds_coord_stream());
  ASSERT_TRUE(eventually([&] { return loops.live == 0; }));

  // Signed in again: a fresh loop.
  ASSERT_TRUE(coord_stream::start(state, loops.prepare()).ok());
  EXPECT_EQ(loops.prepared.load(), 2);
  ASSERT_TRUE(eventually([&] { return loops.live == 1; }));
  coord_stream::stop(state);
  ASSERT_TRUE(eventually([&] { return loops.live == 0; }));
}

TEST(StreamSlot, AFailedStartLeavesTheSlotOpen) {
  app_state::AppState state;
  auto status = coord_stream::start(state, []() -> core::Result<runtime::Task> {
    return core::Err(std::string("not signed in"));
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "not signed in");
  EXPECT_FALSE(state.coord_stream_started());
  EXPECT_FALSE(state.holds_coord_stream());

  Loops loops;
  ASSERT_TRUE(coord_stream::start(state, loops.prepare()).ok());
  ASSERT_TRUE(eventually([&] { return loops.live == 1; }));
  coord_stream::stop(state);
  ASSERT_TRUE(eventually([&] { return loops.live == 0; }));
}

TEST(StreamSlot, ParallelStartsAndSignOutsLeaveExactlyOneLoop) {
  app_state::AppState state;
  Loops loops;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 200; ++i) {
        if (random() % 4 == 0)
          coord_stream::stop(state);
        else
          (void)coord_stream::start(state, loops.prepare());
      }
    });
  }
  for (auto& t : threads) t.join();
  // Whatever the interleaving, a last start leaves one loop and a stop none.
  (void)coord_stream::start(state, loops.prepare());
  ASSERT_TRUE(eventually([&] { return loops.live == 1; })) << loops.live;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(loops.live.load(), 1);
  coord_stream::stop(state);
  ASSERT_TRUE(eventually([&] { return loops.live == 0; })) << loops.live;
}

}  // namespace

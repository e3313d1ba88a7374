// The one slot that holds the stream's loop: a start passes once per
// signed-in period, a failed start leaves the slot open, and starts racing
// sign-outs leave exactly one loop, never one that nobody can stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "app_state/app_state.hpp"
#include "coord_stream/event_stream.hpp"

namespace {

using namespace std::chrono_literals;

// Counts the loops that are running: each waits for its abort. `gone`
// counts the loops done with for good, run to their end or dropped unrun.
struct Loops {
  std::atomic<int> live{0};
  std::atomic<int> prepared{0};
  std::atomic<int> gone{0};
  struct Gone {
    std::atomic<int>& count;
    ~Gone() { ++count; }
  };
  coord_stream::Prepare prepare() {
    return [this]() -> core::Result<runtime::Task> {
      ++prepared;
      auto gone_when_dropped = std::make_shared<Gone>(gone);
      return runtime::Task([this, gone_when_dropped](const core::CancellationToken& cancel) {
        ++live;
        while (!cancel.wait_for(1h)) {
        }
        --live;
      });
    };
  }
};

using testing_support::eventually;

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
  // No straggler starts later: wait until every loop but one is done with,
  // then the one left is the only one running.
  ASSERT_TRUE(eventually([&] { return loops.gone == loops.prepared - 1; }))
      << loops.gone << " of " << loops.prepared;
  EXPECT_EQ(loops.live.load(), 1);
  coord_stream::stop(state);
  ASSERT_TRUE(eventually([&] { return loops.live == 0; })) << loops.live;
}

}  // namespace

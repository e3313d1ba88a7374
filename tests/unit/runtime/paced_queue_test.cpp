// The paced queue between a reader and the page: what it folds, what it
// replaces, what it keeps one by one and in which order, and that a reader
// faster than the page waits rather than growing the queue.
#include "runtime/paced_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An item as the tests write it: "k:name=value" has a key, "t:text" folds
// with a neighbouring "t:", anything else counts one by one.
using Item = std::string;

runtime::PacedQueue<Item>::Rules rules() {
  runtime::PacedQueue<Item>::Rules r;
  r.fold = [](Item& last, Item& next) {
    if (!last.starts_with("t:") || !next.starts_with("t:")) return false;
    last += next.substr(2);
    return true;
  };
  r.key = [](const Item& i) -> std::optional<std::string> {
    if (!i.starts_with("k:")) return std::nullopt;
    return i.substr(2, i.find('=') - 2);
  };
  r.size = [](const Item& i) { return i.size(); };
  return r;
}

// The page's thread, played by the test: hand-overs wait here until run.
struct Page {
  std::mutex m;
  std::deque<std::function<void()>> due;
  std::vector<Item> got;
  std::vector<std::chrono::milliseconds> delays;

  runtime::PacedQueue<Item>::Schedule schedule() {
    return [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      std::lock_guard lock(m);
      delays.push_back(delay);
      due.push_back(std::move(fn));
    };
  }
  runtime::PacedQueue<Item>::Deliver deliver() {
    return [this](Item i) { got.push_back(std::move(i)); };  // on the page's thread
  }
  // Runs the hand-overs scheduled so far; true when there was one.
  bool run() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(m);
      now.swap(due);
    }
    for (auto& fn : now) fn();
    return !now.empty();
  }
};

TEST(PacedQueue, FoldsReplacesAndKeepsInOrder) {
  struct Case {
    const char* name;
    std::vector<Item> pushed;
    std::vector<Item> handed;
  };
  const std::vector<Case> cases = {
      {"text chunks make one", {"t:a", "t:b", "t:c"}, {"t:abc"}},
      {"an event between chunks keeps them apart",
       {"t:a", "e1", "t:b", "t:c"},
       {"t:a", "e1", "t:bc"}},
      {"every plain event counts", {"e1", "e1", "e2"}, {"e1", "e1", "e2"}},
      {"the newest state of a key wins, in its own place",
       {"k:ada=on", "e1", "k:bob=on", "k:ada=off"},
       {"e1", "k:bob=on", "k:ada=off"}},
      {"a keyed item never folds", {"t:a", "k:ada=on", "t:b"}, {"t:a", "k:ada=on", "t:b"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Page page;
    runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule());
    for (const auto& i : k.pushed) q.push(i);
    // One hand-over is pending for the whole burst.
    EXPECT_EQ(page.due.size(), 1u);
    EXPECT_TRUE(page.run());
    EXPECT_EQ(page.got, k.handed);
    EXPECT_EQ(q.hand_overs(), 1u);
  }
}

// The pace as the queue keeps it, by a clock the test moves: each step
// pushes one item after `after` and runs the hand-over it schedules.
TEST(PacedQueue, OnlyWhatComesFasterThanThePaceWaits) {
  using Clock = runtime::PacedQueue<Item>::Clock;
  struct Step {
    std::chrono::milliseconds after;  // since the previous push
    std::chrono::milliseconds delay;  // the hand-over's, at most
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  constexpr auto kI = runtime::kFrameInterval;
  std::vector<Case> cases = {
      {"a lone item goes at once, and again after a quiet spell", {{0ms, 0ms}, {1s, 0ms}}},
      // Just under an interval apart, as a real stream jitters around the
      // display's pace: not a flood.
      {"a stream at about the frame pace is never held",
       {{0ms, 0ms},
        {kI - 1ms, 0ms},
        {kI - 1ms, 0ms},
        {kI - 1ms, 0ms},
        {kI + 2ms, 0ms},
        {kI - 1ms, 0ms},
        {kI, 0ms}}},
  };
  // A burst: the first few at once after a quiet spell, the rest one
  // interval apart.
  Case burst{"a burst is handed over at once only as far as the lead goes, then at the pace", {}};
  for (std::size_t i = 0; i < runtime::kPaceBurst + 3; ++i)
    burst.steps.push_back({i == 0 ? 1s : 0ms, i < runtime::kPaceBurst ? 0ms : kI});
  cases.push_back(burst);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Page page;
    Clock::time_point t{};
    runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule(), {}, [&] { return t; });
    for (std::size_t i = 0; i < k.steps.size(); ++i) {
      SCOPED_TRACE(i);
      t += k.steps[i].after;
      q.push("e" + std::to_string(i));
      ASSERT_EQ(page.delays.size(), i + 1);
      EXPECT_LE(page.delays[i], k.steps[i].delay);
      EXPECT_GE(page.delays[i] + 1ms, k.steps[i].delay);
      // The hand-over runs when it was due.
      t += page.delays[i];
      ASSERT_TRUE(page.run());
    }
    EXPECT_EQ(page.got.size(), k.steps.size());
  }
}

// Once the lead is spent, a reader faster than the page gets one hand-over
// per interval: what it pushes meanwhile waits and folds into it.
TEST(PacedQueue, AFloodIsCoalescedAndHandedOverOncePerInterval) {
  using Clock = runtime::PacedQueue<Item>::Clock;
  Page page;
  Clock::time_point t{};
  runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule(), {.interval = 1h},
                              [&] { return t; });
  std::string text;
  constexpr int kRounds = static_cast<int>(runtime::kPaceBurst) + 3;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < 100; ++i) {
      const std::string c(1, static_cast<char>('a' + (round * 100 + i) % 26));
      text += c;
      q.push("t:" + c);
    }
    ASSERT_EQ(page.due.size(), 1u);  // one hand-over pending for all of them
    const auto delay = page.delays.back();
    if (static_cast<std::size_t>(round) < runtime::kPaceBurst)
      EXPECT_EQ(delay, 0ms);
    else
      EXPECT_GT(delay, 59min);
    t += delay;
    ASSERT_TRUE(page.run());
  }
  EXPECT_EQ(page.got.size(), static_cast<std::size_t>(kRounds));
  std::string seen;
  for (const auto& i : page.got) seen += i.substr(2);
  EXPECT_EQ(seen, text);
  EXPECT_EQ(q.hand_overs(), static_cast<std::size_t>(kRounds));
}

TEST(PacedQueue, FlushHandsOverWhatWaitsAndTheScheduledOneFindsNothing) {
  Page page;
  runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule());
  q.push("t:a");
  q.push("e1");
  q.flush();
  EXPECT_EQ(page.got, (std::vector<Item>{"t:a", "e1"}));
  EXPECT_TRUE(page.run());
  EXPECT_EQ(page.got.size(), 2u);
  // The queue is armed again by the next push.
  q.push("e2");
  EXPECT_TRUE(page.run());
  EXPECT_EQ(page.got.back(), "e2");
}

// A reader that pushes far more than the page takes: the pushes wait for the
// hand-overs, the queue never holds more than its bounds, and nothing is
// lost or reordered.
TEST(PacedQueue, AFastReaderWaitsForThePage) {
  const runtime::PaceBounds bounds{.interval = 0ms, .max_items = 4, .max_bytes = 64};
  Page page;
  runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule(), bounds);
  constexpr int kEvents = 20000;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    for (int i = 0; i < kEvents; ++i)
      q.push(i % 3 == 0 ? "t:" + std::to_string(i % 10) : "e" + std::to_string(i));
    done = true;
  });
  while (!done) page.run();
  reader.join();
  page.run();
  EXPECT_LE(q.peak_items(), bounds.max_items);
  EXPECT_LE(q.peak_bytes(), bounds.max_bytes);
  std::vector<Item> want;
  for (int i = 0; i < kEvents; ++i)
    want.push_back(i % 3 == 0 ? "t:" + std::to_string(i % 10) : "e" + std::to_string(i));
  // Chunks here never neighbour each other, so nothing folds.
  EXPECT_EQ(page.got, want);
}

TEST(PacedQueue, AnItemLargerThanTheBoundStillGoesThrough) {
  Page page;
  runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule(), {.max_bytes = 4});
  q.push("e-much-longer-than-four");
  EXPECT_TRUE(page.run());
  EXPECT_EQ(page.got, (std::vector<Item>{"e-much-longer-than-four"}));
}

}  // namespace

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

TEST(PacedQueue, TheNextHandOverWaitsForTheInterval) {
  Page page;
  runtime::PacedQueue<Item> q(rules(), page.deliver(), page.schedule(), {.interval = 1h});
  q.push("e1");
  ASSERT_TRUE(page.run());
  q.push("e2");
  ASSERT_EQ(page.delays.size(), 2u);
  EXPECT_EQ(page.delays[0], 0ms);  // nothing was handed over before
  EXPECT_GT(page.delays[1], 59min);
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

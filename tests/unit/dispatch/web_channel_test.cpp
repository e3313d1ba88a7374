// A channel's messages on their way to the page: a flood waits in a bounded
// queue that keeps every message in order, what waits for one hand-over
// reaches the page in one call, byte sends learn that the page is gone, and
// a send on the hand-over's own thread is delivered at once.
#include "dispatch/web_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "core/encoding.hpp"

namespace {

using dispatch::PageMessage;
using namespace std::chrono_literals;

// Hand-overs the test runs itself, standing in for the UI thread.
class HandOvers {
 public:
  dispatch::PagePacer::Schedule schedule() {
    return [this](std::chrono::milliseconds, std::function<void()> fn) {
      std::lock_guard lock(m_);
      pending_.push_back(std::move(fn));
    };
  }
  std::size_t pending() {
    std::lock_guard lock(m_);
    return pending_.size();
  }
  // Runs the hand-overs scheduled so far.
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(m_);
      now.swap(pending_);
    }
    for (auto& fn : now) fn();
  }

 private:
  std::mutex m_;
  std::vector<std::function<void()>> pending_;
};

TEST(WebChannel, AFloodWaitsWithinTheBoundAndEveryMessageArrivesInOrder) {
  HandOvers ui;
  std::vector<std::string> page;  // touched only by the hand-overs
  const runtime::PaceBounds bounds{0ms, 16, 1 << 20};
  auto paced = dispatch::paced_channel(
      7,
      [&](const std::vector<PageMessage>& batch) {
        for (const PageMessage& m : batch) page.push_back(m.text);
        return true;
      },
      ui.schedule(), nullptr, bounds);
  constexpr int kFlood = 2000;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kFlood; ++i) {
      if (i % 2) {
        paced.channel.send(nlohmann::json(i));
      } else {
        EXPECT_TRUE(paced.channel.send_bytes(std::string(1, static_cast<char>('a' + i % 26))));
      }
      ++sent;
    }
  });
  // Nobody hands over: the sender is held at the bound, not piling up posts.
  ASSERT_TRUE(testing_support::eventually([&] { return paced.queue.peak_items() == 16; }));
  EXPECT_LT(sent.load(), 17);
  EXPECT_EQ(ui.pending(), 1u);
  while (sent.load() < kFlood || ui.pending() > 0) {
    ui.run();
    std::this_thread::yield();
  }
  sender.join();
  ui.run();
  EXPECT_LE(paced.queue.peak_items(), 16u);
  ASSERT_EQ(page.size(), static_cast<std::size_t>(kFlood));
  for (int i = 0; i < kFlood; ++i) {
    const std::string want =
        i % 2 ? std::to_string(i)
              : core::encoding::base64_encode(std::string(1, static_cast<char>('a' + i % 26)));
    ASSERT_EQ(page[static_cast<std::size_t>(i)], want) << i;
  }
}

TEST(WebChannel, WhatWaitsForOneHandOverReachesThePageInOneCallInOrder) {
  HandOvers ui;
  std::vector<std::vector<PageMessage>> calls;
  auto paced = dispatch::paced_channel(
      3,
      [&](const std::vector<PageMessage>& batch) {
        calls.push_back(batch);
        return true;
      },
      ui.schedule(), nullptr, runtime::PaceBounds{0ms, 1024, 1 << 20});
  // A spoken reply's frames, a JSON message among them, and the end marker.
  EXPECT_TRUE(paced.channel.send_bytes("one"));
  paced.channel.send(nlohmann::json{{"n", 2}});
  EXPECT_TRUE(paced.channel.send_bytes("three"));
  EXPECT_TRUE(paced.channel.send_bytes(""));
  EXPECT_EQ(ui.pending(), 1u);
  ui.run();
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::pair<std::string, bool>> want{
      {core::encoding::base64_encode("one"), true},
      {"{\"n\":2}", false},
      {core::encoding::base64_encode("three"), true},
      {"", true},
  };
  ASSERT_EQ(calls[0].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(calls[0][i].text, want[i].first) << i;
    EXPECT_EQ(calls[0][i].bytes, want[i].second) << i;
  }
  // A message after that hand-over takes the next one.
  EXPECT_TRUE(paced.channel.send_bytes("four"));
  ui.run();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[1].size(), 1u);
  EXPECT_EQ(calls[1][0].text, core::encoding::base64_encode("four"));
}

TEST(WebChannel, ByteSendsLearnThatThePageIsGone) {
  HandOvers ui;
  auto paced = dispatch::paced_channel(
      1, [](const std::vector<PageMessage>&) { return false; }, ui.schedule(), nullptr);
  EXPECT_TRUE(paced.channel.send_bytes("one"));
  ui.run();
  EXPECT_FALSE(paced.channel.send_bytes("two"));
}

TEST(WebChannel, ASendOnTheHandOverThreadIsDeliveredAtOnceAfterWhatWaits) {
  HandOvers ui;
  std::vector<std::string> page;
  bool on_ui = false;
  auto paced = dispatch::paced_channel(
      1,
      [&](const std::vector<PageMessage>& batch) {
        for (const PageMessage& m : batch) page.push_back(m.text);
        return true;
      },
      ui.schedule(), [&] { return on_ui; });
  paced.channel.send(nlohmann::json("queued"));
  on_ui = true;
  paced.channel.send(nlohmann::json("here"));
  EXPECT_EQ(page, (std::vector<std::string>{"\"queued\"", "\"here\""}));
  ui.run();  // the hand-over scheduled for the first finds nothing left
  EXPECT_EQ(page.size(), 2u);
}

}  // namespace

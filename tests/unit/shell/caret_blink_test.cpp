// The caret's blinking follows the desktop's blink time-out: off once input
// has been left alone that long, on again at the next input, and never
// touched where the desktop does not blink or never stops.
#include "shell/caret_blink.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = shell::CaretBlink::Clock;

// The UI thread and its clock, played by the test.
struct Ui {
  Clock::time_point t{};
  std::deque<std::pair<Clock::time_point, std::function<void()>>> due;
  std::vector<bool> set;

  shell::CaretBlink make(bool blinks, std::chrono::milliseconds timeout) {
    return shell::CaretBlink(
        blinks, timeout, [this](bool on) { set.push_back(on); },
        [this](std::chrono::milliseconds d, std::function<void()> fn) {
          due.emplace_back(t + d, std::move(fn));
        },
        [this] { return t; });
  }
  // Moves the clock on by `d`, running what falls due on the way.
  void pass(std::chrono::milliseconds d) {
    const auto end = t + d;
    for (;;) {
      auto next = due.end();
      for (auto it = due.begin(); it != due.end(); ++it)
        if (it->first <= end && (next == due.end() || it->first < next->first)) next = it;
      if (next == due.end()) break;
      t = next->first;
      auto fn = std::move(next->second);
      due.erase(next);
      fn();
    }
    t = end;
  }
};

TEST(CaretBlink, StopsAfterTheTimeOutAndStartsAgainAtTheNextInput) {
  Ui ui;
  auto blink = ui.make(true, 10s);
  ui.pass(9s);
  EXPECT_TRUE(ui.set.empty());
  blink.input();  // typing holds it off
  ui.pass(9s);
  EXPECT_TRUE(ui.set.empty());
  ui.pass(1s);
  EXPECT_EQ(ui.set, (std::vector<bool>{false}));
  ui.pass(1h);  // nothing more while left alone
  EXPECT_EQ(ui.set, (std::vector<bool>{false}));
  blink.input();
  blink.input();
  EXPECT_EQ(ui.set, (std::vector<bool>{false, true}));
  ui.pass(10s);
  EXPECT_EQ(ui.set, (std::vector<bool>{false, true, false}));
  // However much input, one timer waits at a time.
  for (int i = 0; i < 1000; ++i) blink.input();
  EXPECT_EQ(ui.due.size(), 1u);
}

TEST(CaretBlink, LeavesBlinkingAloneWhereTheDesktopSetsNoTimeOut) {
  struct Case {
    const char* name;
    bool blinks;
    std::chrono::milliseconds timeout;
  };
  for (const auto& k :
       {Case{"the desktop does not blink", false, 10s}, Case{"blinking never stops", true, 0ms}}) {
    SCOPED_TRACE(k.name);
    Ui ui;
    auto blink = ui.make(k.blinks, k.timeout);
    ui.pass(1h);
    blink.input();
    ui.pass(1h);
    EXPECT_TRUE(ui.set.empty());
    EXPECT_TRUE(ui.due.empty());
  }
}

}  // namespace

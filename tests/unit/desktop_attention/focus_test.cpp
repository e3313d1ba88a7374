// The wait of a task for the UI thread's focus answer.
#include "desktop_attention/focus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "../../support/eventually.hpp"
#include "runtime/runtime.hpp"

namespace {

using desktop_attention::ask_ui;
using std::chrono::milliseconds;

TEST(AskUi, GivesTheAnswerOfTheQuery) {
  auto run_now = [](std::function<void()> fn) { fn(); };
  EXPECT_TRUE(ask_ui(
      run_now, [] { return true; }, milliseconds(1000)));
  EXPECT_FALSE(ask_ui(
      run_now, [] { return false; }, milliseconds(1000)));
}

TEST(AskUi, AnswerFromAnotherThread) {
  std::thread ui;
  auto on_thread = [&](std::function<void()> fn) { ui = std::thread(std::move(fn)); };
  EXPECT_TRUE(ask_ui(
      on_thread, [] { return true; }, milliseconds(5000)));
  ui.join();
}

TEST(AskUi, AQueryDroppedUnrunIsFalseAtOnce) {
  auto drop = [](std::function<void()>) {};
  // A bound of an hour: only an answer that does not wait for it comes
  // within the test's wait.
  auto answer = std::async(std::launch::async, [&] {
    return ask_ui(
        drop, [] { return true; }, std::chrono::hours(1));
  });
  ASSERT_TRUE(testing_support::ready(answer)) << "a dropped query waited for its bound";
  EXPECT_FALSE(answer.get());
}

TEST(AskUi, AnAnswerThatComesTooLateIsFalse) {
  // The bound runs on the runtime's timers; with their time held it passes
  // only when the test moves it, so the answer comes on the side of the
  // bound each case chooses, however busy the machine.
  struct Case {
    const char* what;
    milliseconds before_the_answer;
    bool answer;
  } cases[] = {
      {"the last moment before the bound: still waited for", milliseconds(49), true},
      // Run after the bound, it answers nobody and harms nothing.
      {"at the bound: too late", milliseconds(50), false},
  };
  for (const auto& k : cases) {
    runtime::HeldTime time;
    std::promise<std::function<void()>> posted;
    auto hold = [&](std::function<void()> fn) { posted.set_value(std::move(fn)); };
    auto answer = std::async(std::launch::async, [&] {
      return ask_ui(
          hold, [] { return true; }, milliseconds(50));
    });
    auto queued = posted.get_future();
    ASSERT_TRUE(testing_support::ready(queued)) << k.what;
    auto ui_gets_to_it = queued.get();
    time.advance(k.before_the_answer);
    ui_gets_to_it();
    ASSERT_TRUE(testing_support::ready(answer)) << k.what;
    EXPECT_EQ(answer.get(), k.answer) << k.what;
  }
}

}  // namespace

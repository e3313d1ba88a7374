// The wait of a task for the UI thread's focus answer.
#include "desktop_attention/focus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"

namespace {

using desktop_attention::ask_ui;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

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
  std::vector<std::function<void()>> queued;
  auto hold = [&](std::function<void()> fn) { queued.push_back(std::move(fn)); };
  const auto start = steady_clock::now();
  EXPECT_FALSE(ask_ui(
      hold, [] { return true; }, milliseconds(50)));
  EXPECT_GE(steady_clock::now() - start, milliseconds(50));
  // The UI thread gets to it later: it answers nobody and harms nothing.
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
}

}  // namespace

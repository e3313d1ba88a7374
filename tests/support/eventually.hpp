#pragma once
// Waiting in a test for something the code under test does on its own
// threads. The bound is generous on purpose: it only decides how long a
// broken build takes to fail, never whether a working one passes, so a
// loaded machine slows these tests down instead of failing them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace testing_support {

inline constexpr std::chrono::milliseconds kGenerous{20'000};

// Polls `done` until it holds; a failure naming the bound if it never does.
template <class Pred>
::testing::AssertionResult eventually(Pred&& done, std::chrono::milliseconds bound = kGenerous) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return ::testing::AssertionFailure()
             << "still not true after " << bound.count() << " ms of waiting";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionSuccess();
}

// Whether `f` (a future) is ready within the bound, as a test assertion.
template <class Future>
::testing::AssertionResult ready(Future& f, std::chrono::milliseconds bound = kGenerous) {
  if (f.wait_for(bound) == std::future_status::ready) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no result after " << bound.count() << " ms of waiting";
}

}  // namespace testing_support

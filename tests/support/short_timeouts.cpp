// Before the first coordinator request of the process: short one-shot
// time-outs, so a silent peer fails a test quickly instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>

#include "coordinator/client_version.hpp"
#include "coordinator/http.hpp"

namespace {

class ProcessSetup : public ::testing::Environment {
 public:
  void SetUp() override {
    coordinator::set_client_version("9.9.9-test");
    coordinator::Timeouts t;
    t.request = std::chrono::milliseconds(3000);
    coordinator::set_timeouts(t);
  }
};

[[maybe_unused]] ::testing::Environment* const kSetup =
    ::testing::AddGlobalTestEnvironment(new ProcessSetup);

}  // namespace

// Before the first request of the process: the shared client takes its
// headers and connect time-out when it is built.
#include <gtest/gtest.h>

#include <chrono>

#include "coordinator/client_version.hpp"
#include "coordinator/http.hpp"

namespace {

class ProcessSetup : public ::testing::Environment {
 public:
  void SetUp() override {
    coordinator::set_client_version("  9.9.9-test\n");
    coordinator::Timeouts t;
    t.request = std::chrono::milliseconds(1500);
    t.cell_exchange = std::chrono::milliseconds(800);
    t.cell_identity = std::chrono::milliseconds(800);
    t.cell_revoke = std::chrono::milliseconds(800);
    coordinator::set_timeouts(t);
  }
};

// GoogleTest owns registered environments.
[[maybe_unused]] ::testing::Environment* const kSetup =
    ::testing::AddGlobalTestEnvironment(new ProcessSetup);

}  // namespace

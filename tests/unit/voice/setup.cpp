// Before any request of the process: the contract's seconds made short, so
// a silent peer fails a test in moments rather than minutes.
#include <gtest/gtest.h>

#include <chrono>

#include "coordinator/client_version.hpp"
#include "voice/timing.hpp"

namespace {

class ProcessSetup : public ::testing::Environment {
 public:
  void SetUp() override {
    coordinator::set_client_version("9.9.9-test");
    voice::set_second(std::chrono::milliseconds(50));
  }
};

[[maybe_unused]] ::testing::Environment* const kSetup =
    ::testing::AddGlobalTestEnvironment(new ProcessSetup);

}  // namespace

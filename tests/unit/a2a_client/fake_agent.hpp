#pragma once
// The fake agent (tests/peers/fake-agent.mjs) shared by the tests of one
// executable: started once, reset before every test.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "net/http_client.hpp"
#include "peer_process.hpp"

namespace a2a_test {

using nlohmann::json;

class FakeAgent {
 public:
  // The process-wide instance; a second one gives a "foreign" origin.
  static FakeAgent& main();
  static FakeAgent& other();

  std::string base() const { return peer_->base_url(); }
  std::string url(const std::string& path) const { return base() + path; }
  bool running() const { return peer_ != nullptr; }

  void reset();
  void script(const json& rule);
  json recorded();
  // Recorded requests whose path ends in `suffix`.
  json recorded(const std::string& suffix);

 private:
  FakeAgent();
  std::unique_ptr<testing_support::PeerProcess> peer_;
  net::HttpClient control_;
};

// Resets both fakes before each test.
class FakeAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FakeAgent::main().running());
    FakeAgent::main().reset();
    FakeAgent::other().reset();
  }
  FakeAgent& agent() { return FakeAgent::main(); }
};

}  // namespace a2a_test

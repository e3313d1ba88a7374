// The bridge as the program carries it: the script compiled in is the file
// in the source tree, bound to the program's own origin and handler, and
// answers reach it in the form it reads.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

TEST(Bridge, TheEmbeddedScriptIsTheSourceFile) {
  std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/src/shell/bridge.js", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(std::string(shell::kBridgeScript), file.str());
}

TEST(Bridge, TheScriptNamesOurOriginAndHandler) {
  const std::string script = shell::kBridgeScript;
  EXPECT_NE(script.find("location.origin !== \"" + std::string(shell::kPageOrigin) + "\""),
            std::string::npos);
  EXPECT_NE(script.find(std::string("window.webkit.messageHandlers.") + shell::kBridgeHandler),
            std::string::npos);
}

TEST(Bridge, AnswersCarryTheStatusWithJsonOrBase64Bytes) {
  struct Case {
    shell::Reply reply;
    nlohmann::json want;
  };
  auto bytes = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const std::vector<Case> cases = {
      {{200, "application/json", bytes(R"({"a":[1,2]})")},
       {{"status", 200}, {"json", {{"a", {1, 2}}}}}},
      {{200, "application/json", {}}, {{"status", 200}, {"json", nullptr}}},
      {{400, "application/json", bytes(R"("no such agent")")},
       {{"status", 400}, {"json", "no such agent"}}},
      {{200, "application/octet-stream", {0, 255, 7}}, {{"status", 200}, {"bytes", "AP8H"}}},
  };
  for (const auto& c : cases) {
    const std::string text = shell::bridge_answer(c.reply);
    EXPECT_EQ(nlohmann::json::parse(text), c.want) << text;
  }
}

}  // namespace

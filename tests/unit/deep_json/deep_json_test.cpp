// Readers of what the coordinator and the update endpoint answer, given
// 100,000 nested arrays or objects: each refuses at the reader's depth cap
// with its own clear outcome, before anything recurses into the value. (The
// stored files get the same table in tests/unit/store.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "coordinator/sign_in.hpp"
#include "update/release.hpp"

namespace {

constexpr int kDepth = 100000;

std::string arrays() {
  return std::string(kDepth, '[') + std::string(kDepth, ']');
}

std::string objects(const std::string& key) {
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "{\"" + key + "\":";
  return text + "true" + std::string(kDepth, '}');
}

struct Reader {
  const char* name;
  const char* members;  // a record the reader accepts, without its braces
  // "read" when the text was accepted, else why not.
  std::function<std::string(const std::string& text)> outcome;
  const char* expected;  // a part of the outcome for a refused text
};

TEST(DeepJson, EveryReaderRefusesNestingPastTheCap) {
  const std::vector<Reader> readers = {
      {"sign-in providers", R"("google":true,"apple":false,"email":true)",
       [](const std::string& t) {
         return coordinator::read_auth_providers(t) ? std::string("read") : std::string("none");
       },
       "none"},
      {"release manifest", R"("version":"1.0.0","url":"https://u.example/p","signature":"s")",
       [](const std::string& t) {
         auto r = update::parse_release(t);
         return r ? std::string("read") : r.error();
       },
       "release manifest is not a JSON object: recursion limit exceeded"},
  };
  for (const auto& reader : readers) {
    const std::string record = std::string("{") + reader.members;
    EXPECT_EQ(reader.outcome(record + "}"), "read") << reader.name;
    // The nesting sits under a key every reader ignores, so only the cap can refuse it.
    for (const auto& [shape, deep] : {std::pair{"arrays", arrays()}, {"objects", objects("a")}}) {
      SCOPED_TRACE(std::string(reader.name) + ", " + shape);
      const std::string out = reader.outcome(record + ",\"extra\":" + deep + "}");
      EXPECT_NE(out.find(reader.expected), std::string::npos) << out;
    }
  }
}

TEST(DeepJson, TheProvidersReaderStillReadsBothForms) {
  auto object = coordinator::read_auth_providers(R"({"google":false,"apple":true,"email":true})");
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, (coordinator::AuthProviders{false, true, true}));
  auto list = coordinator::read_auth_providers("[true,false,true]");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (coordinator::AuthProviders{true, false, true}));
  EXPECT_FALSE(coordinator::read_auth_providers(R"({"google":true,"apple":false})"));
  EXPECT_FALSE(coordinator::read_auth_providers("[true,false,true] x"));
}

}  // namespace

// The voice commands as the dispatcher reads their arguments, before any
// application state or network: what a call must carry.
#include "voice/commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dispatch/reply_probe.hpp"
#include "dispatch/run.hpp"

namespace {

using nlohmann::json;

std::string voice_answer(json args) {
  probe::Answers answers;
  auto inv = probe::call(answers, "voice_request", std::move(args));
  EXPECT_TRUE(dispatch::run(voice::commands(), nullptr, inv));
  EXPECT_TRUE(answers.wait(1));
  return answers.count() ? answers.body(0) : "";
}

TEST(VoiceCommands, RequestNeedsItsPayload) {
  const json id = "0b5f6a1e-8f0c-4c1e-9d59-2f8c1f7e0a11";
  EXPECT_EQ(
      voice_answer(
          {{"id", id}, {"operation", "capabilities"}, {"onChunk", {{"__QUILLON_CHANNEL__", 7}}}}),
      R"("invalid args `payload` for command `voice_request`: command voice_request missing required key payload")");
  // A payload of null is a payload: the reading goes on past it, here to a
  // channel that has no web view behind it.
  EXPECT_EQ(
      voice_answer({{"id", id},
                    {"operation", "capabilities"},
                    {"payload", nullptr},
                    {"onChunk", {{"__QUILLON_CHANNEL__", 7}}}}),
      R"("invalid args `onChunk` for command `voice_request`: no web view to send channel data to")");
}

}  // namespace

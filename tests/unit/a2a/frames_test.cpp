#include "a2a/frames.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "a2a/stream_msg.hpp"
#include "golden.hpp"

namespace a2a {
namespace {

using OJ = core::json::OrderedJson;

Json opt(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

// The turn record as the "=" lines of the golden files name its fields.
Json summary(const StreamOutcome& o) {
  Json files = Json::array();
  for (const FileLink& link : o.files) files.push_back(Json::parse(to_json(link).dump()));
  return Json{
      {"state", o.state},
      {"text", o.text},
      {"files", files},
      {"recovery_context_id", opt(o.recovery_context_id)},
      {"task_id", opt(o.task_id)},
      {"context_id", opt(o.context_id)},
      {"error", opt(o.error)},
      {"disposition", o.disposition ? Json::parse(dump(to_json(*o.disposition))) : Json(nullptr)},
      {"artifact_id", opt(o.artifact_id)},
      {"artifact_start", o.artifact_start},
      {"provider_error", o.provider_error.value_or(nullptr)},
      {"receipt", o.receipt.value_or(nullptr)},
  };
}

void expect_outcome(const StreamOutcome& outcome, const std::string& line,
                    const std::string& where) {
  Json expected = Json::parse(line);
  Json actual = summary(outcome);
  for (const auto& [key, value] : expected.items()) {
    ASSERT_TRUE(actual.contains(key)) << where << ": no turn-record field " << key;
    EXPECT_EQ(actual[key], value) << where << ": field " << key;
  }
}

TEST(Golden, FramesGiveTheirMessagesByteForByte) {
  auto files = golden::load_all();
  ASSERT_FALSE(files.empty());
  for (const golden::File& file : files) {
    StreamOutcome outcome;
    outcome.state = "working";  // as a streaming send starts its record
    for (const std::string& line : file.initial_outcomes) expect_outcome(outcome, line, file.name);
    for (const golden::Step& step : file.steps) {
      const std::string where = file.name + ":" + std::to_string(step.line);
      std::vector<std::string> emitted;
      core::Status status = handle_frame(step.frame, outcome, [&](StreamEvent event) {
        emitted.push_back(dump(to_json(StreamMsg{std::move(event)})));
      });
      if (step.failure.empty()) {
        EXPECT_TRUE(status.ok()) << where << ": " << status.error();
      } else {
        ASSERT_FALSE(status.ok()) << where;
        EXPECT_EQ(status.error(), step.failure) << where;
      }
      EXPECT_EQ(emitted, step.messages) << where;
      for (const std::string& line : step.outcomes) expect_outcome(outcome, line, where);
    }
  }
}

TEST(Golden, CoverEverySeventeenKinds) {
  std::set<std::string> seen;
  for (const golden::File& file : golden::load_all()) {
    for (const golden::Step& step : file.steps) {
      for (const std::string& m : step.messages) seen.insert(Json::parse(m)["type"]);
    }
  }
  const std::set<std::string> all = {"chunk",    "replace_text", "status",          "voice",
                                     "progress", "turn_receipt", "provider_error",  "files",
                                     "error",    "disposition",  "consult",         "recall",
                                     "app_card", "panel_card",   "capability_help", "model_action",
                                     "engine"};
  EXPECT_EQ(seen, all);
}

TEST(HandleFrame, DeeplyNestedFrameIsSkippedLikeAnyOtherNonJson) {
  auto frame = [](int depth) {
    // The result object is the second level; the rest is padding in metadata.
    return std::string(R"({"result":{"kind":"message","parts":[{"kind":"text","text":"x"}],"m":)") +
           std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
  };
  StreamOutcome outcome;
  int events = 0;
  Emit count = [&](StreamEvent) { ++events; };
  EXPECT_TRUE(handle_frame(frame(127), outcome, count).ok());
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(handle_frame(frame(128), outcome, count).ok());
  EXPECT_TRUE(handle_frame(std::string(100000, '['), outcome, count).ok());
  EXPECT_EQ(events, 1);
  EXPECT_EQ(outcome.text, "x");
}

// Every cut of every recorded frame is some agent's broken frame: none may
// crash the interpreter or leave the artifact offset past the reply text.
TEST(HandleFrame, SurvivesEveryPrefixOfRecordedFrames) {
  StreamOutcome outcome;
  Emit ignore = [](StreamEvent) {};
  for (const golden::File& file : golden::load_all()) {
    for (const golden::Step& step : file.steps) {
      for (std::size_t n = 0; n <= step.frame.size(); ++n) {
        (void)handle_frame(std::string_view(step.frame).substr(0, n), outcome, ignore);
        ASSERT_LE(outcome.artifact_start, outcome.text.size()) << file.name << ":" << step.line;
      }
    }
  }
}

TEST(HandleFrame, EventsAreHandedOverOneByOneInOrder) {
  // The emitter sees each event before the next is built: the turn record
  // already holds the disposition when the disposition event arrives.
  StreamOutcome outcome;
  std::vector<std::string> order;
  Emit emit = [&](StreamEvent e) {
    order.push_back(type_name(e));
    if (std::holds_alternative<event::Disposition>(e)) {
      EXPECT_TRUE(outcome.disposition);
    }
  };
  ASSERT_TRUE(
      handle_frame(
          R"({"result":{"kind":"status-update","metadata":{"fleet_disposition":{},"a2a_kind":"provider_error","a2a_provider_error":{}},
                      "status":{"state":"failed","message":{"parts":[{"kind":"text","text":"t"}]}}}})",
          outcome, emit)
          .ok());
  EXPECT_EQ(order, (std::vector<std::string>{"disposition", "provider_error", "error"}));
}

}  // namespace
}  // namespace a2a

#include "a2a/frames.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// An escape of half a surrogate pair names no character: it reads as U+FFFD,
// as an invalid byte does, and the rest of the frame's text is kept.
TEST(HandleFrame, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
  struct Case {
    const char* text;  // as written in the frame
    const char* kept;  // the reply text it gives
  };
  const Case cases[] = {
      {R"(a\ud800b)",
       "a\xEF\xBF\xBD"
       "b"},
      {R"(\udc00)", "\xEF\xBF\xBD"},
      {R"(\uD800\uD800x)", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\ud83d\ude00\ud800)", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {R"(tail\ud800)", "tail\xEF\xBF\xBD"},
      {R"(\\ud800)", R"(\ud800)"},  // an escaped backslash, then plain letters
      {R"(\"\ud800\n)", "\"\xEF\xBF\xBD\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const std::string frame =
        std::string(R"({"result":{"kind":"message","parts":[{"kind":"text","text":")") + k.text +
        R"("}]}})";
    StreamOutcome outcome;
    std::vector<std::string> chunks;
    Emit keep = [&](StreamEvent e) {
      if (auto* c = std::get_if<event::Chunk>(&e)) chunks.push_back(c->text);
    };
    ASSERT_TRUE(handle_frame(frame, outcome, keep).ok());
    EXPECT_EQ(outcome.text, k.kept);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], k.kept);
  }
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

// "type:text" of each event, files as their names.
struct Recorder {
  std::vector<std::string> seen;
  Emit emit() {
    return [this](StreamEvent e) {
      Json m = Json::parse(dump(to_json(StreamMsg{std::move(e)})));
      std::string line = m["type"].get<std::string>();
      if (m.contains("text")) line += ":" + m["text"].get<std::string>();
      if (m.contains("files"))
        for (const auto& f : m["files"]) line += ":" + f["name"].get<std::string>();
      seen.push_back(line);
    };
  }
};

std::string status_frame(const std::string& state, const std::string& message_parts,
                         const std::string& metadata = "") {
  std::string frame =
      R"({"result":{"kind":"status-update","taskId":"t1","status":{"state":")" + state + "\"";
  if (!message_parts.empty())
    frame += R"(,"message":{"kind":"message","parts":)" + message_parts + "}";
  frame += "}";
  if (!metadata.empty()) frame += R"(,"metadata":)" + metadata;
  return frame + "}}";
}

// A task may answer only in the status that ends it. The record keeps that
// text aside, for a turn that has no reply text of its own; the status is
// still shown as a step.
TEST(HandleFrame, TheStatusThatEndsTheTurnKeepsItsText) {
  StreamOutcome outcome;
  outcome.state = "working";
  Recorder r;
  auto text = [](const std::string& t) { return R"([{"kind":"text","text":")" + t + "\"}]"; };
  ASSERT_TRUE(handle_frame(status_frame("working", text("Looking it up")), outcome, r.emit()).ok());
  EXPECT_FALSE(outcome.final_status_text);
  ASSERT_TRUE(handle_frame(status_frame("completed", text("The answer")), outcome, r.emit()).ok());
  EXPECT_EQ(outcome.final_status_text, "The answer");
  // Bookkeeping that follows the answer leaves it.
  ASSERT_TRUE(handle_frame(status_frame("completed", text("r"),
                                        R"({"a2a_kind":"turn_receipt","a2a_turn_receipt":{}})"),
                           outcome, r.emit())
                  .ok());
  EXPECT_EQ(outcome.final_status_text, "The answer");
  EXPECT_EQ(outcome.text, "");
  EXPECT_EQ(r.seen, (std::vector<std::string>{"status:Looking it up", "status:The answer"}));
  // A final status without words, or a turn that goes on, has none.
  ASSERT_TRUE(
      handle_frame(status_frame("input-required", text("Which city?")), outcome, r.emit()).ok());
  EXPECT_EQ(outcome.final_status_text, "Which city?");
  ASSERT_TRUE(handle_frame(status_frame("completed", ""), outcome, r.emit()).ok());
  EXPECT_FALSE(outcome.final_status_text);
  ASSERT_TRUE(handle_frame(status_frame("auth-required", text("Sign in")), outcome, r.emit()).ok());
  EXPECT_EQ(outcome.final_status_text, "Sign in");
  ASSERT_TRUE(handle_frame(status_frame("working", text("Again")), outcome, r.emit()).ok());
  EXPECT_FALSE(outcome.final_status_text);
}

// A Message outside any task is the agent's whole reply; a message within a
// task (named, or after the task's own frames) is only more of its text.
TEST(HandleFrame, AMessageOutsideAnyTaskIsTheWholeReply) {
  const std::string alone =
      R"({"result":{"kind":"message","messageId":"m1","contextId":"c9","role":"agent","parts":[{"kind":"text","text":"Hello World"}]}})";
  StreamOutcome outcome;
  outcome.state = "working";
  Recorder r;
  ASSERT_TRUE(handle_frame(alone, outcome, r.emit()).ok());
  EXPECT_TRUE(outcome.message_reply);
  EXPECT_EQ(outcome.text, "Hello World");
  EXPECT_EQ(outcome.context_id, "c9");
  EXPECT_FALSE(outcome.task_id);

  StreamOutcome in_task;
  ASSERT_TRUE(
      handle_frame(R"({"result":{"kind":"message","taskId":"t1","parts":[]}})", in_task, r.emit())
          .ok());
  EXPECT_FALSE(in_task.message_reply);
  StreamOutcome after_task;
  ASSERT_TRUE(handle_frame(status_frame("working", ""), after_task, r.emit()).ok());
  ASSERT_TRUE(handle_frame(alone, after_task, r.emit()).ok());
  EXPECT_FALSE(after_task.message_reply);
}

// Every file part of a reply is listed, each file once: in any artifact, in
// a message, and in the status that ends the turn.
TEST(HandleFrame, EveryFilePartOfTheReplyIsListed) {
  StreamOutcome outcome;
  outcome.state = "working";
  Recorder r;
  const std::string report =
      R"({"result":{"kind":"artifact-update","taskId":"t1","artifact":{"artifactId":"r1","name":"report","parts":[)"
      R"({"kind":"text","text":"Here"},)"
      R"({"kind":"file","file":{"name":"notes.txt","mimeType":"text/plain","bytes":"aGk="}},)"
      R"({"kind":"file","file":{"name":"data.csv","uri":"https://a/files/data.csv"}}]}}})";
  ASSERT_TRUE(handle_frame(report, outcome, r.emit()).ok());
  ASSERT_TRUE(handle_frame(report, outcome, r.emit()).ok());  // the same files again
  ASSERT_TRUE(
      handle_frame(
          R"({"result":{"kind":"message","taskId":"t1","parts":[{"kind":"file","file":{"name":"m.png","uri":"https://a/m.png"}}]}})",
          outcome, r.emit())
          .ok());
  const std::string shot = R"([{"kind":"file","file":{"name":"s.png","uri":"https://a/s.png"}}])";
  ASSERT_TRUE(handle_frame(status_frame("working", shot), outcome, r.emit()).ok());
  ASSERT_TRUE(handle_frame(status_frame("completed", shot), outcome, r.emit()).ok());
  EXPECT_EQ(r.seen, (std::vector<std::string>{"files:notes.txt:data.csv", "chunk:Here",
                                              "chunk:Here", "files:m.png", "files:s.png"}));
  ASSERT_EQ(outcome.files.size(), 4u);
  EXPECT_EQ(outcome.files[0].uri, "data:text/plain;base64,aGk=");
  EXPECT_EQ(outcome.files[1].uri, "https://a/files/data.csv");
  EXPECT_EQ(outcome.text, "HereHere");
}

}  // namespace
}  // namespace a2a

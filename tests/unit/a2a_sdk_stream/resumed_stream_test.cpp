// The opening frame of a resubscribed stream, read offline: the gap text a
// task snapshot holds, and the in-band refusals of a resubscription.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "a2a/stream.hpp"

namespace {

using a2a::StreamStart;

// Text is pasted into the JSON without escaping, so arguments must hold no quotes, backslashes or
// line breaks. A null name leaves the key out altogether.
std::string artifact(const std::string& id, const std::string& text, const char* name = nullptr) {
  std::string named = name ? std::string(R"(,"name":")") + name + "\"" : "";
  return R"({"artifactId":")" + id + "\"" + named + R"(,"parts":[{"kind":"text","text":")" + text +
         R"("}]})";
}

// Takes one or more artifacts already joined by commas. The closing blank line ends the SSE event,
// which lets a test build a longer stream by concatenating frames.
std::string snapshot(const std::string& artifacts) {
  return R"(data: {"jsonrpc":"2.0","id":1,"result":{"kind":"task","id":"t1","status":{"state":"working"},"artifacts":[)" +
         artifacts + "]}}\n\n";
}

// The artifact id is fixed to "r", the same one the cases use in their snapshots, so an update
// continues that artifact. With append false it replaces the artifact's text.
std::string update(const std::string& text, bool append) {
  return R"(data: {"jsonrpc":"2.0","id":1,"result":{"kind":"artifact-update","taskId":"t1","append":)" +
         std::string(append ? "true" : "false") + R"(,"artifact":)" + artifact("r", text) +
         "}}\n\n";
}

std::string error_frame(int code) {
  return R"(data: {"jsonrpc":"2.0","id":1,"error":{"code":)" + std::to_string(code) +
         R"(,"message":"no"}})" + "\n\n";
}

// Chunks as "+text", replacements as "=text".
std::vector<std::string> text_events(const std::vector<a2a::StreamEvent>& events) {
  // Events of other kinds are dropped, so the comparison covers only reply text and its order.
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (auto* c = std::get_if<a2a::event::Chunk>(&e)) out.push_back("+" + c->text);
    if (auto* r = std::get_if<a2a::event::ReplaceText>(&e)) out.push_back("=" + r->text);
  }
  return out;
}

// before and artifact_id seed the outcome as the cut left it, start and body are the input, and
// events and text are the expected result.
struct Case {
  const char* name;
  std::string before;  // reply text received before the cut
  std::optional<std::string> artifact_id;
  StreamStart start;
  std::string body;
  std::vector<std::string> events;
  std::string text;
};

// In the first case "Once " was received and the snapshot holds "Once upon ", so only "upon " is
// emitted. "Hi there" has no artifact id to tie it to the snapshot, so nothing is merged, whereas
// an empty reply without an id takes the whole "abc". In the last case the replacement covers the
// text from before the cut as well, giving "Twice" and not "Once Twice".
TEST(ResumedStream, AppendsOnlyTheTextTheSnapshotAloneHolds) {
  const Case cases[] = {
      {"gap text is appended",
       "Once ",
       "r",
       StreamStart::resumed,
       snapshot(artifact("r", "Once upon ")),
       {"+upon "},
       "Once upon "},
      {"nothing new, nothing sent",
       "Once upon ",
       "r",
       StreamStart::resumed,
       snapshot(artifact("r", "Once upon ")),
       {},
       "Once upon "},
      {"text from elsewhere is left alone",
       "Hi there",
       std::nullopt,
       StreamStart::resumed,
       snapshot(artifact("r", "Once upon ")),
       {},
       "Hi there"},
      {"reserved artifacts add no text",
       "",
       std::nullopt,
       StreamStart::resumed,
       snapshot(artifact("x", "refs", "recall") + "," + artifact("r", "abc")),
       {"+abc"},
       "abc"},
      {"a fresh stream's task is not merged",
       "",
       std::nullopt,
       StreamStart::fresh,
       snapshot(artifact("r", "abc")),
       {},
       ""},
      {"only the opening frame is a snapshot",
       "",
       std::nullopt,
       StreamStart::resumed,
       update("a", true) + snapshot(artifact("r", "abc")),
       {"+a"},
       "a"},
      {"a later replacement starts where the artifact began",
       "Once ",
       "r",
       StreamStart::resumed,
       snapshot(artifact("r", "Once upon ")) + update("Twice", false),
       {"+upon ", "=Twice"},
       "Twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a2a::BodyChannel body;
    // The whole body and its end marker are queued before consume_sse runs, so the test needs no
    // second thread and no network.
    body.push(a2a::body::Chunk{c.body});
    body.push(a2a::body::End{});
    a2a::StreamOutcome outcome;
    // The task stays "working" to the end of the body, and consume_sse must still return ok here.
    outcome.state = "working";
    outcome.text = c.before;
    outcome.artifact_id = c.artifact_id;
    std::vector<a2a::StreamEvent> events;
    auto s = a2a::consume_sse(
        body, outcome, a2a::StreamControl{}, [&](a2a::StreamEvent e) { events.push_back(e); },
        c.start);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(text_events(events), c.events);
    EXPECT_EQ(outcome.text, c.text);
  }
}

// Both the code and the position decide: -32004 is a refusal as the opening frame of a resumed
// stream, but an ordinary error once a snapshot has come first. On a fresh stream even -32001 is
// ordinary, as there was no resubscription to refuse.
TEST(ResumedStream, OnlyAnOpeningTaskNotFoundOrUnsupportedIsARefusal) {
  const struct {
    const char* name;
    StreamStart start;
    std::string body;
    bool refused;
  } cases[] = {
      {"task not found", StreamStart::resumed, error_frame(-32001), true},
      {"finished task", StreamStart::resumed, error_frame(-32004), true},
      {"another error", StreamStart::resumed, error_frame(-32603), false},
      {"after a frame of the turn", StreamStart::resumed,
       snapshot(artifact("r", "a")) + error_frame(-32004), false},
      {"on a fresh stream", StreamStart::fresh, error_frame(-32001), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a2a::BodyChannel body;
    body.push(a2a::body::Chunk{c.body});
    body.push(a2a::body::End{});
    a2a::StreamOutcome outcome;
    outcome.state = "working";
    auto s = a2a::consume_sse(
        body, outcome, a2a::StreamControl{}, [](a2a::StreamEvent) {}, c.start);
    // Every case fails, so refusals are told apart by the kResubscribeRefused prefix of the error
    // text alone.
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().starts_with(a2a::kResubscribeRefused), c.refused) << s.error();
    // The agent's own error stays in the text with or without that prefix.
    EXPECT_NE(s.error().find("agent error: "), std::string::npos) << s.error();
  }
}

}  // namespace

// The records the page reads: their keys and the order they come in, the
// mid-task outcome table, the safe names proposed for saving a file, and
// the order in which the sends read the page's arguments.
#include <gtest/gtest.h>

#include "a2a/stream_msg.hpp"
#include "app_state/of_call.hpp"
#include "command_call.hpp"
#include "turns/agent_files.hpp"
#include "turns/mid_task.hpp"
#include "turns/streaming_send.hpp"
#include "turns/turn_commands.hpp"

namespace {

// The record is compared as dumped text, not as parsed JSON, so a change in key order fails as
// surely as a changed value. The two optional ids differ when unset: originMessageId stays in the
// record as null, while taskId is left out altogether. Once set, taskId goes between
// originMessageId and msg.
TEST(TurnRecords, StreamEvtKeepsItsOrderAndLeavesOutAnUnknownTaskId) {
  a2a::StreamEvt evt{"http://a/", std::nullopt, std::nullopt,
                     a2a::StreamMsg{a2a::event::Chunk{"Hi"}}};
  EXPECT_EQ(a2a::dump(a2a::to_json(evt)),
            R"({"agentId":"http://a/","originMessageId":null,"msg":{"type":"chunk","text":"Hi"}})");
  evt.origin_message_id = "m1";
  evt.task_id = "t1";
  EXPECT_EQ(
      a2a::dump(a2a::to_json(evt)),
      R"({"agentId":"http://a/","originMessageId":"m1","taskId":"t1","msg":{"type":"chunk","text":"Hi"}})");
}

// Unset optionals stay in the record as null, but an unset task id becomes an empty string.
// agent_unreachable is the exception among the keys: it is missing from the first record and comes
// last in the second, where it is true. A reader of the record must therefore take its absence as
// false.
TEST(TurnRecords, SendResultKeysInOrderWithEmptyTaskIdWhenNoneWasNamed) {
  a2a::StreamOutcome outcome;
  outcome.state = "canceled";
  outcome.text = "partial";
  // Two optionals are left empty here, yet the expected file shows only mime_type, as null; the
  // other has no key in the record.
  outcome.files.push_back(a2a::FileLink{"a.txt", "http://x/a.txt", std::nullopt, std::nullopt});
  outcome.disposition = a2a::DispositionInfo{};  // not carried over
  EXPECT_EQ(
      a2a::dump(turns::to_json(turns::send_result_from(outcome))),
      R"({"recovery_context_id":null,"task_id":"","context_id":null,"state":"canceled",)"
      R"("text":"partial","files":[{"name":"a.txt","uri":"http://x/a.txt","mime_type":null}],)"
      R"("error":null,"delivery_interrupted":false,"provider_error":null,"receipt":null})");

  // The same outcome is filled in further, so its state, text and file carry over into the second
  // expected record.
  outcome.task_id = "t1";
  outcome.context_id = "c1";
  outcome.recovery_context_id = "c2";
  outcome.error = "boom";
  outcome.delivery_interrupted = true;
  outcome.agent_unreachable = true;
  outcome.provider_error = core::json::Json{{"code", 1}};
  // The keys go in as b, a and are expected as a, b: this nested object comes out sorted by key,
  // unlike the record around it, which keeps its own fixed order.
  outcome.receipt = core::json::Json{{"b", 2}, {"a", 1}};
  EXPECT_EQ(
      a2a::dump(turns::to_json(turns::send_result_from(outcome))),
      R"({"recovery_context_id":"c2","task_id":"t1","context_id":"c1","state":"canceled",)"
      R"("text":"partial","files":[{"name":"a.txt","uri":"http://x/a.txt","mime_type":null}],)"
      R"("error":"boom","delivery_interrupted":true,"provider_error":{"code":1},)"
      R"("receipt":{"a":1,"b":2},"agent_unreachable":true})");
}

// Sets only the decision and its reason. The other fields stay unset, which is why client_msg_id,
// interrupted_task_id and resume_hint are null in the expected dispositions.
a2a::DispositionInfo decision(std::string d, std::optional<std::string> reason = std::nullopt) {
  a2a::DispositionInfo info;
  info.decision = std::move(d);
  info.reason = std::move(reason);
  return info;
}

// The first two rows differ only in no_event, so that flag wins over a state and decision that
// would otherwise give "queued", and the reason is dropped with it. "queued" needs both the state
// "rejected" and the decision "queue"; the other rows break one of the two and come out as
// accepted, with the whole disposition passed on. The outer client_msg_id is the "c9" given to
// mid_task_outcome, not the disposition's own, which is null here.
TEST(TurnRecords, MidTaskOutcomeTable) {
  struct Case {
    bool no_event;
    std::string state;
    std::optional<a2a::DispositionInfo> disposition;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {true, "rejected", decision("queue", "busy"),
       R"({"outcome":"queued_timeout","client_msg_id":"c9"})"},
      {false, "rejected", decision("queue", "busy"),
       R"({"outcome":"queued","reason":"busy","client_msg_id":"c9"})"},
      {false, "rejected", decision("queue"),
       R"({"outcome":"queued","reason":null,"client_msg_id":"c9"})"},
      // "queue" with another state, and "rejected" without "queue", are accepted.
      {false, "working", decision("queue"),
       R"({"outcome":"accepted","new_task_id":"","state":"working","text":"","files":[],)"
       R"("disposition":{"client_msg_id":null,"decision":"queue","reason":null,)"
       R"("interrupted_task_id":null,"resume_hint":null},"client_msg_id":"c9"})"},
      {false, "rejected", decision("interrupt"),
       R"({"outcome":"accepted","new_task_id":"","state":"rejected","text":"","files":[],)"
       R"("disposition":{"client_msg_id":null,"decision":"interrupt","reason":null,)"
       R"("interrupted_task_id":null,"resume_hint":null},"client_msg_id":"c9"})"},
      {false, "rejected", std::nullopt,
       R"({"outcome":"accepted","new_task_id":"","state":"rejected","text":"","files":[],)"
       R"("disposition":null,"client_msg_id":"c9"})"},
  };
  for (const auto& c : cases) {
    turns::MidTaskStreamResult r;
    r.no_event = c.no_event;
    r.outcome.state = c.state;
    r.outcome.disposition = c.disposition;
    EXPECT_EQ(a2a::dump(turns::to_json(turns::mid_task_outcome(r, "c9"))), c.expected) << c.state;
  }
  // An accepted message that got its own task: the outcome's task_id comes out as new_task_id,
  // where the rows above, having none, give an empty string.
  turns::MidTaskStreamResult named;
  named.no_event = false;
  named.outcome.state = "completed";
  named.outcome.task_id = "t2";
  named.outcome.text = "ok";
  EXPECT_EQ(a2a::dump(turns::to_json(turns::mid_task_outcome(named, "c9"))),
            R"({"outcome":"accepted","new_task_id":"t2","state":"completed","text":"ok",)"
            R"("files":[],"disposition":null,"client_msg_id":"c9"})");
}

// Each send reads its keys in a fixed order and the first bad one is the
// call's rejection; with every key read, the call goes on to the state.
TEST(TurnRecords, SendsRejectTheFirstBadKeyInOrder) {
  using nlohmann::json;
  // These are enough for the two plain sends. The during-task send also needs activeTaskId and
  // clientMsgId, so with these alone it stops at activeTaskId.
  const json sent = {{"agentId", "a"}, {"text", "hi"}};
  const json during = {
      {"agentId", "a"}, {"text", "hi"}, {"activeTaskId", "t"}, {"clientMsgId", "c"}};
  // Takes the base by value, so the shared argument sets stay unchanged from row to row.
  auto with = [](json base, const json& more) {
    base.update(more);
    return base;
  };
  struct Case {
    std::string command;
    json args;
    std::string key;  // empty: every key was read
  };
  // Most rows with optional keys hold two bad values that are neighbours in the reading order, and
  // the next row drops the first of them. With attachments 5 and contextId 1 the rejection names
  // attachments; with contextId 1 and deviceId 2 it names contextId. Swapping two reads thus fails
  // a row. A null contextId counts as absent, and a voiceContext of 1 is not rejected.
  const std::vector<Case> cases = {
      {"send_message_stream", json::object(), "agentId"},
      {"send_message_stream", {{"agentId", "a"}}, "text"},
      {"send_message_stream", with(sent, {{"attachments", 5}, {"contextId", 1}}), "attachments"},
      {"send_message_stream", with(sent, {{"contextId", 1}, {"deviceId", 2}}), "contextId"},
      {"send_message_stream", with(sent, {{"deviceId", 2}, {"locale", 3}}), "deviceId"},
      {"send_message_stream", with(sent, {{"locale", 3}, {"originMessageId", 4}}), "locale"},
      {"send_message_stream", with(sent, {{"originMessageId", 4}, {"taskId", 5}}),
       "originMessageId"},
      {"send_message_stream", with(sent, {{"taskId", 5}}), "taskId"},
      {"send_message_stream", with(sent, {{"contextId", nullptr}, {"voiceContext", 1}}), ""},
      {"send_message", {{"agentId", "a"}}, "text"},
      {"send_message", with(sent, {{"taskId", 5}}), "taskId"},
      {"send_message", sent, ""},
      {"send_message_during_task", json::object(), "agentId"},
      {"send_message_during_task", sent, "activeTaskId"},
      {"send_message_during_task", with(sent, {{"activeTaskId", "t"}}), "clientMsgId"},
      {"send_message_during_task", with(during, {{"contextId", 1}, {"deviceId", 2}}), "contextId"},
      {"send_message_during_task", with(during, {{"deviceId", 2}, {"locale", 3}}), "deviceId"},
      {"send_message_during_task", with(during, {{"locale", 3}}), "locale"},
      {"send_message_during_task", with(during, {{"voiceContext", {{"mode", "talk"}}}}), ""},
  };
  for (const auto& c : cases) {
    // No app state is supplied, so a call whose arguments were all read ends in the kNoState
    // error. That answer is the proof that no key was refused.
    const std::string got =
        command_call::answer_text(turns::commands::turn_commands(), c.command, c.args);
    if (c.key.empty()) {
      EXPECT_EQ(got, "error: " + std::string(app_state::kNoState)) << c.command << c.args;
    } else {
      // Only the start is compared, up to the key and the command; the wording of the reason after
      // the colon is left free.
      const std::string rejected =
          "error: invalid args `" + c.key + "` for command `" + c.command + "`: ";
      EXPECT_TRUE(got.starts_with(rejected)) << got;
    }
  }
}

// Only the part after the last slash or backslash counts, control characters are dropped, and a
// result that is empty, "." or ".." becomes "download". So "dir/" leaves nothing after its slash
// and falls back. The trim covers Unicode spaces too, such as U+00A0 and U+3000.
TEST(TurnRecords, SuggestedFileNames) {
  const std::string long_name(300, 'n');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/c.txt", "c.txt"},
      {"a\\b\\c.txt", "c.txt"},
      {"", "download"},
      {"   ", "download"},
      {".", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"x/..", "download"},
      {"re\tport\n.pdf", "report.pdf"},
      {"\u00a0 spaced \u3000", "spaced"},
      {"caf\u00e9\u0085.txt", "caf\u00e9.txt"},  // U+0085 is a control character
      {long_name, std::string(200, 'n')},
      // The cut comes before the trim: 199 characters and a space survive as 199.
      {std::string(199, 'k') + " tail", std::string(199, 'k')},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(turns::suggested_file_name(name), expected) << name;
  EXPECT_EQ(turns::strip_control_chars("abc", 0), "");
  // The limit counts the characters kept, not those read: DEL is dropped without using up a place,
  // so a and b fill the limit of 2 and c is cut. The literal is split because b and c are hex
  // digits and would otherwise be read as part of the escapes before them.
  EXPECT_EQ(turns::strip_control_chars("a\x7f"
                                       "b\x01"
                                       "c",
                                       2),
            "ab");
}

// The type is cut at the semicolon and trimmed, but its case is kept. A missing type and one with
// non-ASCII bytes both give no type, and the file record then writes mime as null instead of
// leaving the key out.
TEST(TurnRecords, InlineMimeAndFileRecord) {
  EXPECT_EQ(turns::inline_mime(std::string_view("text/plain; charset=utf-8")), "text/plain");
  EXPECT_EQ(turns::inline_mime(std::string_view(" Image/PNG ")), "Image/PNG");
  EXPECT_EQ(turns::inline_mime(std::nullopt), std::nullopt);
  EXPECT_EQ(turns::inline_mime(std::string_view("text/pl\xc3\xa4in")), std::nullopt);
  EXPECT_EQ(a2a::dump(turns::to_json(turns::InlineFile{std::nullopt, "AA=="})),
            R"({"mime":null,"b64":"AA=="})");
}

}  // namespace

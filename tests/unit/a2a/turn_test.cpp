/*
 * Checks three pieces of turn handling: which task states end a turn, when a failed frame yields a
 * context id to recover with, and what copies of a stream control share. The first two match
 * strings exactly, so the tables consist largely of near misses that differ by one letter, case or
 * space. The last relies on copies pointing at the same token and task id, so a change through one
 * copy is seen through the other.
 */
#include "a2a/turn.hpp"

#include <gtest/gtest.h>

#include <string>

namespace a2a {
namespace {

TEST(IsTerminal, ExactStatesOnly) {
  // Both spellings of canceled count as final.
  for (const char* s :
       {"completed", "failed", "canceled", "cancelled", "rejected", "input-required"}) {
    EXPECT_TRUE(is_terminal(s)) << s;
  }
  // Prefixes, other capitals, underscores for hyphens and a trailing space must all fail, as must
  // the empty string.
  for (const char* s : {"working", "submitted", "", "Completed", "canceling", "input_required",
                        "failed ", "Auth-required", "auth_required", "unknown"}) {
    EXPECT_FALSE(is_terminal(s)) << s;
  }
}

// An agent waiting for the user's sign-in has ended its turn as surely as one
// waiting for an answer.
TEST(IsTerminal, AuthRequiredEndsTheTurnLikeInputRequired) {
  EXPECT_TRUE(is_terminal("auth-required"));
  EXPECT_TRUE(is_terminal("input-required"));
}

TEST(RecoveryContext, Table) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Builds a frame by pasting text. State and reason are put inside quotes here, but
  // kind_and_final and context go in as raw JSON, so a case can pass a number or a string, or
  // leave a member out.
  auto frame = [](std::string state, std::string kind_and_final, std::string reason,
                  std::string context) {
    return core::json::Json::parse(R"({"status":{"state":")" + state + R"("},)" + kind_and_final +
                                   R"(,"metadata":{"a2a_context_recovery":{"reason":")" + reason +
                                   R"(","context_id":)" + context + "}}}");
  };
  const std::string reason = "retained_source_unavailable";
  // The quotes are part of the value, since context is pasted in raw.
  const std::string q = "\"" + uuid + "\"";
  struct Case {
    core::json::Json value;
    std::optional<std::string> expected;
  };
  // A frame of kind task needs no final flag, while a status-update needs final to be the JSON
  // value true: false, a missing flag and the string "true" all give nothing. State, reason and
  // the lowercase urn:uuid: prefix must match exactly, and the id must parse as a UUID. The case
  // ending in g has the right length of 36 but a last character that is no hex digit.
  const Case cases[] = {
      {frame("failed", R"("kind":"task")", reason, q), uuid},
      {frame("failed", R"("kind":"status-update","final":true)", reason, q), uuid},
      {frame("failed", R"("kind":"status-update","final":false)", reason, q), std::nullopt},
      {frame("failed", R"("kind":"status-update")", reason, q), std::nullopt},
      {frame("failed", R"("kind":"status-update","final":"true")", reason, q), std::nullopt},
      {frame("failed", R"("kind":7,"final":true)", reason, q), std::nullopt},
      {frame("failed", R"("final":true)", reason, q), std::nullopt},
      {frame("Failed", R"("kind":"task")", reason, q), std::nullopt},
      {frame("completed", R"("kind":"task")", reason, q), std::nullopt},
      {frame("failed", R"("kind":"task")", reason + " ", q), std::nullopt},
      {frame("failed", R"("kind":"task")", reason, R"("not-a-uuid")"), std::nullopt},
      {frame("failed", R"("kind":"task")", reason, "42"), std::nullopt},
      // Other spellings of a UUID come back exactly as sent.
      {frame("failed", R"("kind":"task")", reason, R"("0F8FAD5B-D9CB-469F-A165-70867728950E")"),
       "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {frame("failed", R"("kind":"task")", reason, "\"{" + uuid + "}\""), "{" + uuid + "}"},
      {frame("failed", R"("kind":"task")", reason, R"("0f8fad5bd9cb469fa16570867728950e")"),
       "0f8fad5bd9cb469fa16570867728950e"},
      {frame("failed", R"("kind":"task")", reason, "\"urn:uuid:" + uuid + "\""),
       "urn:uuid:" + uuid},
      {frame("failed", R"("kind":"task")", reason, "\"URN:UUID:" + uuid + "\""), std::nullopt},
      {frame("failed", R"("kind":"task")", reason, "\"" + uuid.substr(0, 35) + "g\""),
       std::nullopt},
      {core::json::Json::parse(
           R"({"status":{"state":"failed"},"kind":"task","metadata":{"a2a_context_recovery":"x"}})"),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(recovery_context(c.value), c.expected) << c.value.dump();
}

TEST(StreamControl, CopiesShareTokenAndFirstTaskId) {
  StreamControl control;
  StreamControl copy = control;
  EXPECT_FALSE(copy.task_id->get());
  EXPECT_TRUE(control.task_id->set_if_empty("t1"));
  // The copy sees the slot as taken because the original filled it; the false result tells the
  // caller its id was not stored.
  EXPECT_FALSE(copy.task_id->set_if_empty("t2"));
  EXPECT_EQ(copy.task_id->get(), "t1");
  copy.token.cancel();
  EXPECT_TRUE(control.token.is_cancelled());
  EXPECT_TRUE(control.same_as(copy));
  // Sameness means shared state, so a control built afresh is not the same as this one.
  EXPECT_FALSE(control.same_as(StreamControl{}));
}

}  // namespace
}  // namespace a2a

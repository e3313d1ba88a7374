/*
 * Checks how a coordinator's HTTP answer becomes JSON, text or an error message. Responses are
 * built in memory from a status and a body, so no server is needed. The first two tables flatten
 * each result to one string through outcome() and compare it with the expected text. The last one
 * compares whole error structs, whose fields have length limits and defaults.
 */
#include "coordinator/answers.hpp"

#include <gtest/gtest.h>

namespace {

net::Response answer(long status, std::string body) {
  net::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The prefix keeps a refusal apart from an accepted body with the same text. An accepted null
// dumps as "null".
std::string outcome(const core::Result<core::json::OrderedJson>& r) {
  return r.ok() ? r->dump() : "error: " + r.error();
}

// The two readers differ only on a successful status whose body is not JSON: for 204 with no body,
// room_json fails while accepted_json gives null. On a refusal, a detail is used only when it is a
// string. An array or object falls back to the label, status and reason phrase, and 401 has a
// fixed text whatever the body says.
TEST(AnswerMapping, RoomAndAcceptedJsonTable) {
  struct Case {
    long status;
    const char* body;
    const char* room;
    const char* accepted;
  } cases[] = {
      {401, R"({"detail":"nope"})", "error: session expired — sign in again",
       "error: session expired — sign in again"},
      {404, R"({"detail":"Room not found"})", "error: Room not found", "error: Room not found"},
      {422, R"({"detail":[{"loc":["x"]}]})", "error: POST /jobs returned 422 Unprocessable Entity",
       "error: POST /jobs returned 422 Unprocessable Entity"},
      {400, R"({"detail":{"code":"x"}})", "error: POST /jobs returned 400 Bad Request",
       "error: POST /jobs returned 400 Bad Request"},
      {500, "<html>oops</html>", "error: POST /jobs returned 500 Internal Server Error",
       "error: POST /jobs returned 500 Internal Server Error"},
      {599, "", "error: POST /jobs returned 599 <unknown status code>",
       "error: POST /jobs returned 599 <unknown status code>"},
      {204, "", "error: error decoding response body", "null"},
      {200, "not json", "error: error decoding response body", "null"},
      {202, R"({"ok":true,"a":1})", R"({"ok":true,"a":1})", R"({"ok":true,"a":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(coordinator::room_json(answer(c.status, c.body), "POST /jobs")), c.room)
        << c.status << " " << c.body;
    EXPECT_EQ(outcome(coordinator::accepted_json(answer(c.status, c.body), "POST /jobs")),
              c.accepted)
        << c.status << " " << c.body;
  }
}

// Unlike accepted_json, answer_json gives null only for a blank body, so "not json" with status
// 200 is an error. With duplicate keys the last value wins but the first position stays: z:1, a,
// z:3 reads as z:3, a.
TEST(AnswerMapping, AnswerJsonReadsOnceWithTheStrictReader) {
  // The brackets balance, so this is well-formed JSON and only its depth of 200 can get it
  // refused.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    long status;
    std::string body;
    const char* want;
  } cases[] = {
      {401, R"({"detail":"nope"})", "error: session expired — sign in again"},
      {409, R"({"detail":"Moved on"})", "error: Moved on"},
      {409, R"({"detail":"a","detail":"b"})", "error: b"},
      {409, R"({"detail":{"code":"x"}})", "error: pause Job returned 409 Conflict"},
      // A refusal nested past the cap reads as one without a detail.
      {500, R"({"detail":"x","n":)" + deep + "}",
       "error: pause Job returned 500 Internal Server Error"},
      {502, "<html/>", "error: pause Job returned 502 Bad Gateway"},
      // An accepted write may say nothing at all.
      {204, "", "null"},
      {200, " \r\n\t", "null"},
      {200, "not json", "error: error decoding response body"},
      {200, R"({"a":1} trailing)", "error: error decoding response body"},
      {200, deep, "error: error decoding response body"},
      {200, R"({"z":1,"a":[1.5,-2,null],"z":3})", R"({"z":3,"a":[1.5,-2,null]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(coordinator::answer_json(answer(c.status, c.body), "pause Job")), c.want)
        << c.status << " " << c.body.substr(0, 40);
}

TEST(AnswerMapping, TextOrNullKeepsTheBodyAsOneText) {
  EXPECT_TRUE(coordinator::text_or_null(answer(204, "")).is_null());
  EXPECT_TRUE(coordinator::text_or_null(answer(200, " \n")).is_null());
  // The body is not parsed and dumped again, so its inner spaces survive.
  EXPECT_EQ(coordinator::text_or_null(answer(200, "{\"a\": 1 }")), "{\"a\": 1 }");
  // The single invalid byte FF becomes the three bytes of U+FFFD.
  EXPECT_EQ(coordinator::text_or_null(answer(200, "a\xff")), "a\xEF\xBF\xBD");
  EXPECT_TRUE(coordinator::empty_body(answer(200, "\t")));
  // A form feed is not JSON white space, so this body counts as having content.
  EXPECT_FALSE(coordinator::empty_body(answer(200, "\f")));
  EXPECT_TRUE(coordinator::readable_json("[1]"));
  EXPECT_FALSE(coordinator::readable_json("[1"));
}

// Each bad field falls back alone: a 65-character code gives the default code but keeps the reason
// and the retryable flag. A retryable that is not a boolean, such as "yes", reads as false. Status
// 401 overrides the body entirely, even its retryable true.
TEST(DesktopTokenError, TakesBoundedDetailFieldsOrDefaults) {
  // One length at each limit and one just past it: 64 bytes for the code, 256 for the reason.
  const std::string c64(64, 'c'), c65(65, 'c'), r256(256, 'r'), r257(257, 'r');
  struct Case {
    long status;
    std::string body;
    coordinator::DesktopTokenError want;
  } cases[] = {
      {401,
       R"({"detail":{"code":"x","reason":"y","retryable":true}})",
       {"session_expired", "session expired — sign in again", false}},
      {503,
       R"({"detail":{"code":"busy","reason":"Try later","retryable":true}})",
       {"busy", "Try later", true}},
      {503,
       R"({"detail":{"code":")" + c65 + R"(","reason":"Try later","retryable":true}})",
       {"desktop_unavailable", "Try later", true}},
      {503,
       R"({"detail":{"code":")" + c64 + R"(","reason":")" + r256 + R"("}})",
       {c64, r256, false}},
      {503,
       R"({"detail":{"code":"","reason":")" + r257 + R"(","retryable":"yes"}})",
       {"desktop_unavailable", "desktop request returned 503 Service Unavailable", false}},
      {502, "not json", {"desktop_unavailable", "desktop request returned 502 Bad Gateway", false}},
      {404,
       R"({"detail":"gone"})",
       {"desktop_unavailable", "desktop request returned 404 Not Found", false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(coordinator::desktop_token_error(c.status, c.body), c.want) << c.body;
  // Comparing the dumped text also fixes the key order.
  EXPECT_EQ(coordinator::to_json(coordinator::DesktopTokenError{"a", "b", true}).dump(),
            R"({"code":"a","reason":"b","retryable":true})");
}

}  // namespace

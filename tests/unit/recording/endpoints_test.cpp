// The routines every recording call shares: the endpoint under the tenant
// base, the session id check, the reply cap and the mapping of replies to
// one object or one text.
#include "recording/endpoints.hpp"

#include <gtest/gtest.h>

#include "recording_fixture.hpp"

namespace {

using namespace recording_test;

// The id "a/b" holds a slash on purpose: it must come out as a%2Fb, so an id can't add a path
// level of its own. A slash at the end of the base is not doubled, a path prefix is kept, and a
// query or fragment on the base is dropped. User info, schemes other than http and https, and text
// that is no URL are refused.
TEST(RecordingUrl, SegmentsFollowTheBaseAndItsPrefix) {
  struct Case {
    const char* base;
    const char* url;  // null: refused
  } cases[] = {
      {"https://cell.example", "https://cell.example/me/recordings/a%2Fb"},
      {"https://cell.example/", "https://cell.example/me/recordings/a%2Fb"},
      {"https://relay.example/v1/cells/proxy",
       "https://relay.example/v1/cells/proxy/me/recordings/a%2Fb"},
      {"https://relay.example/v1/cells/proxy/",
       "https://relay.example/v1/cells/proxy/me/recordings/a%2Fb"},
      {"http://127.0.0.1:8080/x?y=1#z", "http://127.0.0.1:8080/x/me/recordings/a%2Fb"},
      {"https://user@cell.example", nullptr},
      {"https://user:pw@cell.example", nullptr},
      {"ftp://cell.example", nullptr},
      {"ws://cell.example", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto u = recording::recording_url(c.base, {"me", "recordings", "a/b"});
    if (!c.url) {
      ASSERT_FALSE(u.ok()) << c.base;
      EXPECT_EQ(u.error(), "Invalid recording route");
    } else {
      // The fatal ASSERT leaves the test here, before u-> would read a value that a refused URL
      // doesn't have.
      ASSERT_TRUE(u.ok()) << c.base;
      EXPECT_EQ(u->href(), c.url);
    }
  }
}

// The id must be a lower-case rs_ and exactly 32 hex digits of either case: 31, 33 or a g among
// them is "Invalid recording". An id that is absent or no string, or a payload that is no object,
// counts as missing instead.
TEST(SessionId, RsAnd32HexDigitsUnchanged) {
  struct Case {
    J payload;
    const char* result;
  } cases[] = {
      {{{"session_id", kSession}}, kSession},
      {{{"session_id", "rs_ABCDEF0123456789ABCDEF0123456789"}},
       "rs_ABCDEF0123456789ABCDEF0123456789"},
      {{{"session_id", "rs_0123456789abcdef0123456789abcde"}}, "Invalid recording"},
      {{{"session_id", "rs_0123456789abcdef0123456789abcdef0"}}, "Invalid recording"},
      {{{"session_id", "RS_0123456789abcdef0123456789abcdef"}}, "Invalid recording"},
      {{{"session_id", "rs_0123456789abcdef0123456789abcdeg"}}, "Invalid recording"},
      {{{"session_id", 12}}, "Recording is missing"},
      {{{"session_id", nullptr}}, "Recording is missing"},
      {J::object(), "Recording is missing"},
      {J::array({kSession}), "Recording is missing"},
      {J(kSession), "Recording is missing"},
  };
  for (const auto& c : cases) {
    auto id = recording::session_id(nlohmann::json::parse(c.payload.dump()));
    // The result column holds either the id or the refusal's text, so one comparison covers both
    // outcomes.
    EXPECT_EQ(id ? *id : id.error(), c.result) << c.payload.dump();
  }
}

// A success must carry a JSON object; even a 204 with no body is refused. 403 and 404 bring the
// "Access changed: " prefix by status alone, while for 400 it takes the code
// recording_capture_denied. The text comes from detail or detail.message, with a fixed text when
// neither is a string.
TEST(RecordingResponse, RepliesBecomeOneObjectOrOneText) {
  const char* invalid = "Recording service returned an invalid response. Try again.";
  struct Case {
    long status;
    std::string body;
    J result;
  } cases[] = {
      {200, R"({"next_sequence":3})", {{"ok", {{"next_sequence", 3}}}}},
      {200, "[]", error(invalid)},
      {200, "null", error(invalid)},
      {200, "", error(invalid)},
      {204, "", error(invalid)},
      {200, "\"x\"", error(invalid)},
      {500, "<html><h1>Internal Server Error</h1></html>",
       error("Recording service returned HTTP 500. Try again.")},
      {403, R"({"detail":{"message":"You left the Room","code":"not_member"}})",
       error("Access changed: You left the Room")},
      {404, R"({"detail":"Recording not found"})", error("Access changed: Recording not found")},
      {409, R"({"detail":{"message":"Capture was withdrawn","code":"recording_capture_denied"}})",
       error("Access changed: Capture was withdrawn")},
      {422, R"({"detail":{"message":"Capture was withdrawn","code":"other"}})",
       error("Capture was withdrawn")},
      {402, R"({"detail":"Plan limit"})", error("Plan limit")},
      {400, R"({"detail":5})", error("Recording could not be saved")},
      {400, R"({"detail":{"code":"recording_capture_denied"}})",
       error("Access changed: Recording could not be saved")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(recording::recording_response(c.status, c.body)), c.result)
        << c.status << c.body;
}

// An expired session must not end a capture: the page keeps its audio and
// uploads it after the next sign-in, so a 401 reads as a retryable failure.
TEST(RecordingResponse, AnExpiredSessionIsRetryableNotAccessChanged) {
  // The last body holds the code that gives a 400 the "Access changed: " prefix. Here the status
  // decides before the body is looked at.
  for (const char* body : {"<html>sign in</html>", R"({"detail":"Token expired"})",
                           R"({"detail":{"message":"x","code":"recording_capture_denied"}})"}) {
    auto r = recording::recording_response(401, body);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "session expired — sign in again") << body;
  }
}

class Exchange : public RecordingTest {};

TEST_F(Exchange, TheReplyCapIsTwoMillionBytes) {
  // The size must be at least 8: below that the unsigned subtraction wraps round to a huge length.
  auto body_of = [](std::size_t size) {
    // {"a":"xxx…"}: eight bytes around the text.
    return "{\"a\":\"" + std::string(size - 8, 'x') + "\"}";
  };
  for (std::size_t size : {recording::kMaxReply, recording::kMaxReply + 1}) {
    cell().reset();
    cell().script({{"path", "/me/recordings"}, {"method", "GET"}, {"body", body_of(size)}});
    auto r = request("list", J::object());
    if (size == recording::kMaxReply)
      EXPECT_TRUE(r.contains("ok"));
    else
      EXPECT_EQ(r, error("Recording response exceeded the size limit"));
  }
  cell().reset();
  // This reply never ends, so the cap has to act while the body is still arriving; measuring a
  // finished body would never get its turn.
  cell().script({{"path", "/me/recordings"}, {"method", "GET"}, {"endless", "{"}});
  EXPECT_EQ(request("list", J::object()), error("Recording response exceeded the size limit"));
}

}  // namespace

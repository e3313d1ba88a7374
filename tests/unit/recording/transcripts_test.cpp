// Room transcripts: the strict grammar of room id and path before anything
// is sent, the plain URL under the tenant base, and the replies.
#include "recording/transcripts.hpp"

#include <gtest/gtest.h>

#include "recording_fixture.hpp"
#include "voice/timing.hpp"

namespace {

using namespace recording_test;
using namespace std::chrono_literals;

class Transcripts : public RecordingTest {
 protected:
  // Goes through the fixture's source(), which counts session lookups in resolved_; a test can
  // thus tell a refusal made before the lookup from a later one.
  J ask(const std::string& room, const std::string& path,
        std::optional<nlohmann::json> body = std::nullopt) {
    return outcome(recording::transcript_request(source(), room, path, body));
  }
};

// The room is checked first, so "room 1" with a bad path reports the room. Numbers may have a
// leading plus and must fit 64 bits without sign: 18446744073709551615 passes and one more fails.
// Reads take no body, where JSON null counts as none, and a bare number needs one. Since only
// digits fit there, ".." can't lead out of the room's path.
TEST_F(Transcripts, TheGrammarIsCheckedBeforeAnything) {
  const std::string room200(200, 'r');
  const auto none = std::optional<nlohmann::json>();
  const auto body = std::optional<nlohmann::json>(nlohmann::json{{"text", "fixed"}});
  struct Case {
    std::string room;
    std::string path;
    std::optional<nlohmann::json> body;
    const char* refusal;  // null: accepted
  } cases[] = {
      {room200, "live", none, nullptr},
      {room200 + "r", "live", none, "Invalid Room"},
      {"", "live", none, "Invalid Room"},
      {"room.1", "live", none, "Invalid Room"},
      {"room 1", "bad path", none, "Invalid Room"},
      {"Room_1-a", "live", none, nullptr},
      {"r", "live", nlohmann::json(nullptr), nullptr},
      {"r", "LIVE", none, "Invalid transcript request"},
      {"r", "live?after_revision=0", none, nullptr},
      {"r", "live?after_revision=+12", none, nullptr},
      {"r", "live?after_revision=18446744073709551615", none, nullptr},
      {"r", "live?after_revision=18446744073709551616", none, "Invalid transcript request"},
      {"r", "live?after_revision=", none, "Invalid transcript request"},
      {"r", "live?after_revision=+", none, "Invalid transcript request"},
      {"r", "live?after_revision=-1", none, "Invalid transcript request"},
      {"r", "live?after_revision= 1", none, "Invalid transcript request"},
      {"r", "live?after_revision=1&x=2", none, "Invalid transcript request"},
      {"r", "12/history", none, nullptr},
      {"r", "+12/history", none, nullptr},
      {"r", "ab/history", none, "Invalid transcript request"},
      {"r", "../history", none, "Invalid transcript request"},
      {"r", "/history", none, "Invalid transcript request"},
      {"r", "12/history", body, "Invalid transcript request"},
      {"r", "12", body, nullptr},
      {"r", "+12", body, nullptr},
      {"r", "12", none, "Invalid transcript request"},
      {"r", "live", body, "Invalid transcript request"},
      {"r", "..", body, "Invalid transcript request"},
      {"r", "1/../2", body, "Invalid transcript request"},
  };
  for (const auto& c : cases) {
    auto refused = recording::check_transcript_request(c.room, c.path, c.body);
    // An empty optional means accepted, so both outcomes can be compared as text.
    EXPECT_EQ(refused.value_or("accepted"), c.refusal ? c.refusal : "accepted")
        << c.room.size() << " " << c.path;
    // Only refused rows are also run as real requests. An accepted row would look up the session
    // and send, and the two checks after the loop would no longer hold.
    if (c.refusal) {
      EXPECT_EQ(ask(c.room, c.path, c.body), error(c.refusal));
    }
  }
  EXPECT_TRUE(cell().requests().empty());
  EXPECT_EQ(resolved_, 0);
}

TEST_F(Transcripts, ACorrectionOf20000BytesIsSentOneMoreIsNot) {
  // The limit counts the whole JSON body: the frame {"text":""} takes 11 bytes, which leaves 19989
  // for the text.
  const std::string text(20'000 - 11, 'x');  // {"text":"…"}
  EXPECT_EQ(ask("r1", "7", nlohmann::json{{"text", text + "x"}}),
            error("Invalid transcript request"));
  auto r = ask("r1", "7", nlohmann::json{{"text", text}});
  EXPECT_EQ(r["ok"]["event"]["text"], text);
  auto sent = cell().requests();
  // One request for two calls: the correction that was a byte too long was never sent.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "PATCH");
  EXPECT_EQ(sent[0]["path"], "/rooms/r1/transcript/7");
  EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer cvcel_tenant");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
}

TEST_F(Transcripts, ReadsGoUnderTheBaseAsTheyAre) {
  // Extra slashes at the end of the base must not show up in the path.
  session_.base += "///";
  EXPECT_EQ(ask("r1", "live"), (J{{"ok",
                                   {{"events", J::array()},
                                    {"partials", J::array()},
                                    {"cursor", 0},
                                    {"has_more", false}}}}));
  EXPECT_TRUE(ask("r1", "live?after_revision=+12").contains("ok"));
  EXPECT_TRUE(ask("r1", "12/history").contains("ok"));
  // The plus in +12 stays as it was given and is not encoded. The list is exact, so it also shows
  // that reading a transcript asks for no privacy policy.
  EXPECT_EQ(cell().lines(),
            (std::vector<std::string>{"GET /rooms/r1/transcript/live",
                                      "GET /rooms/r1/transcript/live?after_revision=+12",
                                      "GET /rooms/r1/transcript/12/history"}));
}

// The differences from recording replies matter here: an array is a valid answer, a 500 with HTML
// gives the invalid-response text without its status, and a lost connection reads the same before
// and after the head. The texts for 401, 404 and 422 and for the size limit are the shared ones.
TEST_F(Transcripts, RepliesAndHostilePeers) {
  struct Case {
    J rule;
    J result;
  } cases[] = {
      {{{"status", 404}, {"body", {{"detail", "Room is gone"}}}},
       error("Access changed: Room is gone")},
      {{{"status", 401}, {"body", {{"detail", "Token expired"}}}},
       error("session expired — sign in again")},
      {{{"status", 500}, {"body", "<html>oops</html>"}}, error("Invalid transcript response")},
      {{{"status", 422}, {"body", {{"detail", 3}}}}, error("Recording could not be saved")},
      {{{"body", "[1,2]"}}, {{"ok", {1, 2}}}},
      {{{"body", "<html>"}}, error("Invalid transcript response")},
      {{{"stall", "head"}}, error("Transcript connection interrupted")},
      {{{"stall", "after-head"}}, error("Transcript connection interrupted")},
      {{{"trickle", {{"data", "{\"events\":[]}"}, {"interval_ms", 150}}}},
       error("Transcript connection interrupted")},
      {{{"cut", true}, {"body", "{\"events\":[]}"}}, error("Transcript connection interrupted")},
      {{{"endless", "["}}, error("Recording response exceeded the size limit")},
  };
  for (auto c : cases) {
    cell().reset();
    c.rule["path"] = "/rooms/r1/transcript/live";
    cell().script(c.rule);
    EXPECT_EQ(ask("r1", "live"), c.result) << c.rule.dump();
  }
  // The bracket is never closed, so this base is no valid URL. The caller gets the same text as
  // for a lost connection, not an exception.
  session_.base = "http://[bad";
  EXPECT_EQ(ask("r1", "live"), error("Transcript connection interrupted"));
}

}  // namespace

// Each recording operation sends exactly its request; the payload limit and
// the operation's own checks refuse before anything is sent; creating and
// uploading ask the privacy policy (the cache voice shares); a silent or
// broken service gives the texts the page keeps its audio on.
#include "voice/requests.hpp"

#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "recording_fixture.hpp"
#include "voice/timing.hpp"

namespace {

using namespace recording_test;
using namespace std::chrono_literals;

class Requests : public RecordingTest {};

// The length 4 is passed because the second byte is zero, where a plain C string would end. The
// encoded form is "AQD/fw==", which the malformed audio rows further down vary.
const std::string kPcm = core::encoding::base64_encode(std::string("\x01\x00\xff\x7f", 4));

// Each row shows what is left out as well as what is sent. Create drops the session_id from its
// body, while stop moves it into the path. List and requests take only strings into the query,
// agent first whatever the payload's order, so the number 3 and the null vanish. Audio sends its
// numbers in the query and ignores the extra field.
TEST_F(Requests, EachOperationSendsItsOwnRequest) {
  const std::string rec = std::string("/me/recordings/") + kSession;
  struct Case {
    const char* operation;
    J payload;
    const char* method;
    std::string path;
    std::string query;
    std::optional<J> body;  // JSON body; none: none or raw
  } cases[] = {
      {"create",
       {{"session_id", "x"}, {"room_id", "r1"}, {"title", "Stand-up"}},
       "POST",
       "/me/recordings",
       "",
       J{{"room_id", "r1"}, {"title", "Stand-up"}}},
      {"list", J::object(), "GET", "/me/recordings", "", std::nullopt},
      {"list",
       {{"agent", "a b"}, {"context_id", "c/1"}},
       "GET",
       "/me/recordings",
       "?agent=a+b&context_id=c%2F1",
       std::nullopt},
      {"requests",
       {{"context_id", "c1"}, {"agent", "ada"}},
       "GET",
       "/me/recordings/requests",
       "?agent=ada&context_id=c1",
       std::nullopt},
      {"requests",
       {{"agent", 3}, {"context_id", nullptr}},
       "GET",
       "/me/recordings/requests",
       "",
       std::nullopt},
      {"stop",
       {{"session_id", kSession}, {"final_sequence", 4}, {"duration_ms", 4000}},
       "POST",
       rec + "/stop",
       "",
       J{{"duration_ms", 4000}, {"final_sequence", 4}}},
      {"finish-accepted",
       {{"session_id", kSession}},
       "POST",
       rec + "/finish-accepted",
       "",
       J::object()},
      {"audio",
       {{"session_id", kSession},
        {"sequence", 0},
        {"started_at_ms", 0},
        {"pcm_base64", kPcm},
        {"extra", 1}},
       "POST",
       rec + "/audio",
       "?sequence=0&started_at_ms=0",
       std::nullopt},
  };
  for (const auto& c : cases) {
    cell().reset();
    // A policy answer cached by the create row could spare the audio row its lookup, and the count
    // of two requests would fail.
    voice::policies().clear();
    cell().script({{"path", "/me/recordings*"}, {"method", "*"}, {"body", {{"ok", true}}}});
    // The outer "ok" is added by outcome(); the inner one is the scripted reply, passed on
    // unchanged.
    EXPECT_EQ(request(c.operation, c.payload), (J{{"ok", {{"ok", true}}}})) << c.operation;
    auto sent = cell().requests();
    // These two ask the policy before they send, so the policy lookup comes first and the
    // operation's own request is the last one recorded.
    const bool gated = std::string(c.operation) == "create" || std::string(c.operation) == "audio";
    ASSERT_EQ(sent.size(), gated ? 2u : 1u) << c.operation;
    if (gated) {
      EXPECT_EQ(sent[0]["path"], "/me/voice-conversation/policy");
    }
    const auto& r = sent.back();
    EXPECT_EQ(r["method"], c.method) << c.operation;
    EXPECT_EQ(r["path"], c.path) << c.operation;
    EXPECT_EQ(r["query"], c.query) << c.operation;
    EXPECT_EQ(r["headers"]["authorization"], "Bearer cvcel_tenant");
    if (c.body) {
      EXPECT_EQ(r["headers"]["content-type"], "application/json");
      EXPECT_EQ(J::parse(r["body"].get<std::string>()), *c.body) << c.operation;
    } else if (std::string(c.operation) == "audio") {
      EXPECT_EQ(r["headers"]["content-type"], "application/octet-stream");
      // The payload's base64 equals the encoded form of what arrived, so the decoded bytes were
      // sent and not their text. The byte ff is not valid UTF-8, which rules out comparing the
      // body as JSON text.
      EXPECT_EQ(r["body_b64"], kPcm);
    } else {
      EXPECT_EQ(r["body"], "") << c.operation;
    }
  }
}

// Operation names match by exact case, so "Create" is unknown. A missing or malformed session id
// is found before the policy is asked, even for audio, which is otherwise gated.
TEST_F(Requests, RefusedBeforeAnythingIsSent) {
  // The frame {"t":""} takes 8 bytes, so this text makes a payload of exactly kMaxPayload bytes,
  // and one more x puts it over the limit.
  const std::string exact(recording::kMaxPayload - 8, 'x');  // {"t":"…"}
  struct Case {
    const char* operation;
    J payload;
    std::string text;
  } cases[] = {
      {"create", {{"t", exact + "x"}}, "Recording chunk is too large"},
      {"Create", J::object(), "Unknown recording operation"},
      {"delete", J::object(), "Unknown recording operation"},
      {"get", J::object(), "Recording is missing"},
      {"stop", {{"session_id", "rs_1"}}, "Invalid recording"},
      {"audio", {{"session_id", 7}}, "Recording is missing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(request(c.operation, c.payload), error(c.text)) << c.operation;
  // The Cell is not reset between the rows, so this one check covers them all, policy lookups
  // included.
  EXPECT_TRUE(cell().requests().empty());
  // The size check comes before the session: refused even signed out.
  auto r = recording::recording_request(
      [] {
        return core::Result<coordinator::TenantSession>(core::Err(std::string("not signed in")));
      },
      "create", nlohmann::json{{"t", exact + "x"}}, std::nullopt);
  EXPECT_EQ(r.error(), "Recording chunk is too large");
  // A payload within the limit gets as far as the session lookup, whose error is passed on word
  // for word.
  r = recording::recording_request(
      [] {
        return core::Result<coordinator::TenantSession>(core::Err(std::string("not signed in")));
      },
      "list", nlohmann::json::object(), std::nullopt);
  EXPECT_EQ(r.error(), "not signed in");
  // The other side of the limit: exactly kMaxPayload bytes are accepted. This comes after the
  // check for an empty request list because it does send.
  cell().script({{"path", "/me/recordings"}, {"method", "POST"}, {"body", J::object()}});
  EXPECT_TRUE(request("create", {{"t", exact}}).contains("ok"));
}

// Numbers must be unsigned JSON integers: 3.0 is refused although it is whole, and a missing
// started_at_ms gives the sequence text too. Base64 is strict, so "AQD/fw" fails for its missing
// padding and "AQD/f w==" for the space.
TEST_F(Requests, AudioChunksAreCheckedAfterThePolicy) {
  struct Case {
    J payload;
    std::string text;
  } cases[] = {
      {{{"sequence", 3.0}, {"started_at_ms", 0}, {"pcm_base64", kPcm}},
       "Invalid recording sequence"},
      {{{"sequence", -1}, {"started_at_ms", 0}, {"pcm_base64", kPcm}},
       "Invalid recording sequence"},
      {{{"sequence", "1"}, {"started_at_ms", 0}, {"pcm_base64", kPcm}},
       "Invalid recording sequence"},
      {{{"sequence", 1}, {"pcm_base64", kPcm}}, "Invalid recording sequence"},
      {{{"sequence", 1}, {"started_at_ms", 1.5}, {"pcm_base64", kPcm}},
       "Invalid recording sequence"},
      {{{"sequence", 1}, {"started_at_ms", 0}, {"pcm_base64", 5}}, "Missing audio"},
      {{{"sequence", 1}, {"started_at_ms", 0}}, "Missing audio"},
      {{{"sequence", 1}, {"started_at_ms", 0}, {"pcm_base64", "AQD/fw"}}, "Invalid audio"},
      {{{"sequence", 1}, {"started_at_ms", 0}, {"pcm_base64", "AQD/f w=="}}, "Invalid audio"},
  };
  for (auto c : cases) {
    cell().reset();
    voice::policies().clear();
    // A valid id goes into every row, so that the refusal comes from the chunk's own fields and
    // not from the session id check.
    c.payload["session_id"] = kSession;
    EXPECT_EQ(request("audio", c.payload), error(c.text)) << c.payload.dump();
    // The exact list pins the order: the policy was asked before the chunk was refused, and the
    // upload itself never left. It needs the cleared cache, or later rows could show no lookup.
    EXPECT_EQ(cell().lines(), std::vector<std::string>{"GET /me/voice-conversation/policy"});
  }
  // An empty chunk is an empty body.
  cell().reset();
  cell().script({{"path", "/me/recordings*"}, {"method", "*"}, {"body", J::object()}});
  // The sequence is the largest unsigned 64-bit value, 2^64 - 1. It must reach the query digit for
  // digit, which a signed integer or a double on the way would spoil.
  EXPECT_TRUE(request("audio", {{"session_id", kSession},
                                {"sequence", 18446744073709551615ull},
                                {"started_at_ms", 0},
                                {"pcm_base64", ""}})
                  .contains("ok"));
  auto sent = cell().requests();
  EXPECT_EQ(sent.back()["query"], "?sequence=18446744073709551615&started_at_ms=0");
  EXPECT_EQ(sent.back()["body"], "");
}

// Nothing is scripted here: the Cell keeps the recording's state itself, so the steps build on
// each other and their order matters. The id from create is used by every later call.
TEST_F(Requests, AudioTheServiceAcceptsAdvancesItsSequence) {
  auto created = request("create", {{"room_id", "r1"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string id = created["ok"]["session"]["id"];
  const std::string pcm = core::encoding::base64_encode(std::string(3200, '\0'));
  // Chunks 0, 1 and 2 start at 0, 100 and 200 ms, and each reply names the following number. After
  // the loop the service expects 3.
  for (int seq = 0; seq < 3; ++seq) {
    auto r = request(
        "audio",
        {{"session_id", id}, {"sequence", seq}, {"started_at_ms", seq * 100}, {"pcm_base64", pcm}});
    EXPECT_EQ(r["ok"]["next_sequence"], seq + 1) << r.dump();
  }
  // Sequence 5 skips 3 and 4. The client does not track the order itself; the refusal is the
  // service's.
  EXPECT_EQ(
      request("audio",
              {{"session_id", id}, {"sequence", 5}, {"started_at_ms", 0}, {"pcm_base64", pcm}}),
      error("Audio is out of order"));
  // A service that lags behind reports an older next_sequence; it is passed on.
  cell().behave({{"lag", 2}, {"live_state", "interrupted"}});
  // Three chunks were accepted and the lag is 2, so the reply says 1.
  auto got = request("get", {{"session_id", id}});
  EXPECT_EQ(got["ok"]["next_sequence"], 1);
  EXPECT_EQ(got["ok"]["live_state"], "interrupted");
  // Sequence 3 is the one the service expects next, so the refusal can only be due to the
  // withdrawn permission.
  cell().behave({{"capture_denied", true}});
  EXPECT_EQ(
      request("audio",
              {{"session_id", id}, {"sequence", 3}, {"started_at_ms", 0}, {"pcm_base64", pcm}}),
      error("Access changed: Recording permission was withdrawn"));
  // Stop still works after the permission is withdrawn, so a capture can be closed properly with
  // the three chunks it has.
  auto stopped = request("stop", {{"session_id", id}, {"final_sequence", 3}, {"duration_ms", 300}});
  EXPECT_EQ(stopped["ok"]["session"]["state"], "ended");
}

// The demand for a direct route holds back only the operations that bring in new audio. Reading,
// listing and ending a recording must keep working on a session that does not meet it.
TEST_F(Requests, CreateAndAudioAreGatedByThePolicy) {
  cell().script({{"path", "/me/voice-conversation/policy"}, {"body", {{"requires_direct", true}}}});
  cell().script({{"path", "/me/recordings*"}, {"method", "*"}, {"body", J::object()}});
  const std::string homeward =
      "Recording on your hardware requires a direct connection to your Homeward";
  EXPECT_EQ(request("create", J::object()), error(homeward));
  EXPECT_EQ(
      request(
          "audio",
          {{"session_id", kSession}, {"sequence", 0}, {"started_at_ms", 0}, {"pcm_base64", ""}}),
      error(homeward));
  for (const char* op : {"get", "list", "stop", "finish-accepted", "requests"})
    EXPECT_TRUE(request(op, {{"session_id", kSession}}).contains("ok")) << op;
  // The policy stays as it was and only the session changes, so it is the session's route that
  // lets create through.
  session_ = cell().session(true, "enterprise");
  EXPECT_TRUE(request("create", J::object()).contains("ok"));
  // The text "true" demands nothing.
  voice::policies().clear();
  // This is again the kind of session refused above, and the cached demand has been cleared, so
  // the pass can only come from the value being a text and not the boolean true.
  session_ = cell().session();
  cell().script(
      {{"path", "/me/voice-conversation/policy"}, {"body", {{"requires_direct", "true"}}}});
  EXPECT_TRUE(request("create", J::object()).contains("ok"));
}

// Only usable parts of the context reach the query. An agent of 201 characters is dropped while
// the room beside it stays; a number, an empty text or a context that is no object adds nothing.
// Names come in the order agent, room, and a space is written as a plus sign.
TEST_F(Requests, ThePolicyQueryNamesTheRecordingsScope) {
  const std::string long_agent(201, 'a');
  struct Case {
    std::optional<nlohmann::json> context;
    std::string query;
  } cases[] = {
      {std::nullopt, ""},
      {nlohmann::json{{"room", "r 1"}, {"agent", "ada"}}, "?agent=ada&room=r+1"},
      {nlohmann::json{{"agent", long_agent}, {"room", "r1"}}, "?room=r1"},
      {nlohmann::json{{"agent", 5}, {"room", ""}}, ""},
      {nlohmann::json("ada"), ""},
  };
  for (const auto& c : cases) {
    cell().reset();
    voice::policies().clear();
    cell().script({{"path", "/me/recordings"}, {"method", "POST"}, {"body", J::object()}});
    EXPECT_TRUE(request("create", J::object(), c.context).contains("ok"));
    // The first request is the policy lookup, sent ahead of the create; clearing the cache makes
    // sure that every round has one.
    EXPECT_EQ(cell().requests()[0]["query"], c.query);
  }
}

TEST_F(Requests, AnUploadThatNamesNoScopeIsCheckedUnderItsRecordingsScope) {
  // Ada's recordings must stay on the customer's own hardware; the account's
  // default policy demands nothing.
  cell().script({{"path", "/me/voice-conversation/policy"},
                 {"query_includes", "agent=ada"},
                 {"body", {{"requires_direct", true}}}});
  const std::string homeward =
      "Recording on your hardware requires a direct connection to your Homeward";
  // Ada's policy demands a direct route, so without this session the scoped create would be
  // refused and there would be no recording to upload to.
  session_ = cell().session(true, "enterprise");
  auto scoped = request("create", {{"title", "Stand-up"}}, nlohmann::json{{"agent", "ada"}});
  ASSERT_TRUE(scoped.contains("ok")) << scoped.dump();
  auto unscoped = request("create", {{"title", "Notes"}});
  ASSERT_TRUE(unscoped.contains("ok")) << unscoped.dump();
  // Builds a valid, empty first chunk for the recording that a create reply describes, so a
  // refusal below has nothing to do with the audio.
  auto chunk = [](const J& created) {
    return J{{"session_id", created["ok"]["session"]["id"]},
             {"sequence", 0},
             {"started_at_ms", 0},
             {"pcm_base64", ""}};
  };

  session_ = cell().session();  // the route now goes over the relay
  // No context is given, yet the answer is the same as with agent ada named: the scope used at
  // create is remembered for the recording's id. Otherwise leaving out the context would get round
  // Ada's policy.
  EXPECT_EQ(request("audio", chunk(scoped)), error(homeward));
  EXPECT_EQ(request("audio", chunk(scoped), nlohmann::json{{"agent", "ada"}}), error(homeward));
  // Both attempts were stopped on this side; no audio reached the service.
  EXPECT_EQ(cell().count(std::string("/me/recordings/") +
                         scoped["ok"]["session"]["id"].get<std::string>() + "/audio"),
            0u);
  // A recording created without a scope is checked under the default one.
  EXPECT_TRUE(request("audio", chunk(unscoped)).contains("ok"));
}

// Both calls name the agent ada. The voice call fetches that policy, and the create that follows
// finds it in the cache; with separate caches or different keys the count would be 2.
TEST_F(Requests, VoiceAndRecordingShareThePolicyCache) {
  app_state::AppState state;
  voice::VoiceCall call{"6f1c2a9e-4b7d-4e8a-9c3f-2d1e0b5a7c44", "detect", nlohmann::json::object(),
                        nlohmann::json{{"agent", "ada"}}};
  auto v = voice::voice_request(state, call, source(), [](std::string_view) { return true; });
  ASSERT_TRUE(v.ok()) << v.error();
  cell().script({{"path", "/me/recordings"}, {"method", "POST"}, {"body", J::object()}});
  EXPECT_TRUE(request("create", J::object(), nlohmann::json{{"agent", "ada"}}).contains("ok"));
  EXPECT_EQ(cell().count("/me/voice-conversation/policy"), 1u);
}

// Only 403 and 404 read as a change of access. A 401 does not give the sign-in text here, and a
// reply that is not JSON or never comes fails in the same way: without a policy answer nothing is
// created.
TEST_F(Requests, PolicyFailuresAndAForbiddenStop) {
  struct Case {
    J rule;
    std::string text;
  } cases[] = {
      {{{"status", 403}}, "Access changed: Recording privacy settings could not be checked"},
      {{{"status", 404}}, "Access changed: Recording privacy settings could not be checked"},
      {{{"status", 401}}, "Recording privacy settings could not be checked"},
      {{{"status", 500}}, "Recording privacy settings could not be checked"},
      {{{"body", "<html>"}}, "Recording privacy settings could not be checked"},
      {{{"stall", "head"}}, "Recording privacy settings could not be checked"},
  };
  for (auto c : cases) {
    cell().reset();
    voice::policies().clear();
    c.rule["path"] = "/me/voice-conversation/policy";
    cell().script(c.rule);
    EXPECT_EQ(request("create", J::object()), error(c.text)) << c.rule.dump();
    // A failed lookup must not be cached, so that the next attempt asks again.
    EXPECT_EQ(voice::policies().size(), 0u);
  }
  // A 403 to `stop` forgets the policy entry without query.
  cell().reset();
  const std::string plain = cell().base() + "/me/voice-conversation/policy";
  // Two entries are put in by hand, differing only in the query, to show which of them the 403
  // removes.
  voice::policies().settle(plain, false);
  voice::policies().settle(plain + "?agent=ada", false);
  cell().script({{"path", "/me/recordings*"},
                 {"method", "POST"},
                 {"status", 403},
                 {"body", {{"detail", "Not yours"}}}});
  EXPECT_EQ(request("stop", {{"session_id", kSession}}), error("Access changed: Not yours"));
  EXPECT_EQ(voice::policies().entry(plain), std::nullopt);
  // An empty optional does not equal false, so this also proves that the entry is still there and
  // was not forgotten along with the plain one.
  EXPECT_EQ(voice::policies().entry(plain + "?agent=ada"), false);
}

// Where the failure falls decides the text: before the head it is a broken connection, after it an
// interrupted reply. The trickled and cut bodies hold a valid object, but a reply that did not
// arrive whole is not used. For the endless 502 the status is reported and not the size limit.
TEST_F(Requests, HostileServicesKeepTheAudioOnThisDevice) {
  struct Case {
    J rule;
    std::string text;
  } cases[] = {
      {{{"stall", "head"}}, "Connection interrupted. Pending audio is still on this device."},
      {{{"stall", "after-head"}}, "Recording response was interrupted. Try again."},
      {{{"trickle", {{"data", "{\"next_sequence\":1}"}, {"interval_ms", 200}}}},
       "Recording response was interrupted. Try again."},
      {{{"cut", true}, {"body", "{\"next_sequence\":1}"}},
       "Recording response was interrupted. Try again."},
      {{{"status", 401}, {"body", "<html>Sign in</html>"}}, "session expired — sign in again"},
      {{{"status", 500}, {"body", "<html>oops</html>"}},
       "Recording service returned HTTP 500. Try again."},
      {{{"status", 502}, {"endless", "<html>"}}, "Recording service returned HTTP 502. Try again."},
  };
  voice::set_second(10ms);  // 110 s made 1.1 s
  for (auto c : cases) {
    cell().reset();
    c.rule["path"] = "/me/recordings*";
    c.rule["method"] = "*";
    cell().script(c.rule);
    EXPECT_EQ(request("list", J::object()), error(c.text)) << c.rule.dump();
  }
  // The length of a second is shared by the whole process, so it is set again for the tests that
  // follow. The loop uses EXPECT, which does not leave the test, so a failed row still gets here.
  voice::set_second(50ms);
}

}  // namespace

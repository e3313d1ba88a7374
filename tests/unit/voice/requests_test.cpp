// Each voice operation sends exactly its request; acceptance refuses before
// any network work; at most eight are pending and each can be cancelled;
// replies are patched for this client; a spoken reply reaches the page as
// its frames and an empty end marker, within 6,000,000 bytes, and every
// bound holds against a peer that stays silent, trickles or sends too much.
#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

#include "voice/timing.hpp"
#include "voice_fixture.hpp"

namespace {

using namespace voice_test;
using namespace std::chrono_literals;

// Runs on VoiceTest's default cell, which is reached over plain HTTP; HttpsRequests below puts a
// TLS cell in its place.
class Requests : public VoiceTest {};

TEST_F(Requests, EachOperationSendsItsOwnRequest) {
  struct Case {
    const char* operation;
    const char* method;
    const char* path;
    bool body;
  } cases[] = {
      {"capabilities", "GET", "/me/voice-conversation", false},
      {"language", "GET", "/me/voice-conversation/language", false},
      {"language-set", "PUT", "/me/voice-conversation/language", true},
      {"turn", "POST", "/me/voice-conversation/turn", true},
      {"detect", "POST", "/me/voice-conversation/detect", true},
      {"review", "POST", "/me/voice-conversation/review", true},
      {"speech", "POST", "/me/voice-conversation/speech", true},
      {"transcribe", "POST", "/me/voice-transcription/clip", true},
      {"transcription-session", "POST", "/me/voice-conversation/transcription-session", true},
  };
  // The payload goes to the GET operations too, which must not send it. Its "é" checks that text
  // beyond ASCII survives the trip.
  const J payload = {{"text", "héllo"}, {"language", "de"}};
  for (const auto& c : cases) {
    // Without this, a gated operation would find the policy answer of the one before it still
    // cached and send one request where two are expected.
    voice::policies().clear();
    cell().reset();
    // The empty room must vanish from the query, and the space in the agent's name must become
    // "+".
    auto ran = run(c.operation, payload, nlohmann::json{{"agent", "a b"}, {"room", ""}});
    ASSERT_TRUE(ran.answer.contains("ok")) << c.operation << ran.answer.dump();
    auto sent = cell().requests();
    // In this table the POST operations are exactly those that ask the policy first;
    // "language-set" changes something but is a PUT and goes straight out.
    const bool gated = std::string(c.method) == "POST";
    ASSERT_EQ(sent.size(), gated ? 2u : 1u) << c.operation;
    if (gated) {
      EXPECT_EQ(sent[0]["method"], "GET");
      EXPECT_EQ(sent[0]["path"], "/me/voice-conversation/policy");
      EXPECT_EQ(sent[0]["query"], "?agent=a+b");
      EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer cvcel_tenant");
    }
    // The policy fetch comes first when there is one, so the last request is the operation itself
    // in both cases.
    const auto& r = sent.back();
    EXPECT_EQ(r["method"], c.method) << c.operation;
    EXPECT_EQ(r["path"], c.path) << c.operation;
    EXPECT_EQ(r["query"], "?agent=a+b") << c.operation;
    EXPECT_EQ(r["headers"]["authorization"], "Bearer cvcel_tenant");
    EXPECT_EQ(r["headers"]["x-corvane-client-version"], "9.9.9-test");
    if (c.body) {
      EXPECT_EQ(r["headers"]["content-type"], "application/json");
      // Both sides are parsed into sorted-key JSON, so key order and the way "é" is escaped do not
      // matter, just the content.
      EXPECT_EQ(nlohmann::json::parse(r["body"].get<std::string>()),
                nlohmann::json::parse(payload.dump()))
          << c.operation;
    } else {
      EXPECT_EQ(r["body"], "") << c.operation;
    }
  }
}

TEST_F(Requests, AcceptanceRefusesBeforeAnyNetworkWork) {
  // {"t":"xxx…"}: eight bytes around the text.
  const std::string exact(voice::kMaxPayload - 8, 'x');
  // Operation names match exactly, so a capital or a trailing space makes them unknown. The second
  // bad id has 31 hex digits, one short of a UUID. The last payload is 5,200,001 bytes, one over
  // the limit.
  struct Case {
    const char* operation;
    std::string id;
    J payload;
    J answer;
  } cases[] = {
      {"Capabilities", kId, nullptr, error("Unknown voice operation")},
      {"capabilities ", kId, nullptr, error("Unknown voice operation")},
      {"capabilities", "not-a-uuid", nullptr, error("Invalid voice request")},
      {"capabilities", "6f1c2a9e4b7d4e8a9c3f2d1e0b5a7c4", nullptr, error("Invalid voice request")},
      {"detect", kId, {{"t", exact + "y"}}, error("Invalid voice request")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.operation, c.payload, std::nullopt, nullptr, c.id).answer, c.answer)
        << c.operation << " " << c.id;
  }
  // Not even a policy fetch went out, though "detect" is a gated operation.
  EXPECT_TRUE(cell().requests().empty());
  // A refused call must not hold one of the eight slots.
  EXPECT_EQ(state_.pending_voice_requests(), 0u);
  // Exactly 5,200,000 bytes of JSON text is accepted, and every UUID form.
  // These are no time-out checks: the contract's own seconds keep a busy
  // machine's slow hand-over of 5 MB from reading as a refusal.
  voice::set_second(1000ms);
  const J big = run("detect", {{"t", exact}}).answer;
  EXPECT_TRUE(big.contains("ok")) << big.dump().substr(0, 200);
  // The same UUID in capitals, without hyphens, in braces and as a URN: all four are accepted.
  for (const char* id : {"6F1C2A9E-4B7D-4E8A-9C3F-2D1E0B5A7C44", "6f1c2a9e4b7d4e8a9c3f2d1e0b5a7c44",
                         "{6f1c2a9e-4b7d-4e8a-9c3f-2d1e0b5a7c44}",
                         "urn:uuid:6f1c2a9e-4b7d-4e8a-9c3f-2d1e0b5a7c44"}) {
    const J answer = run("language", nullptr, std::nullopt, nullptr, id).answer;
    EXPECT_TRUE(answer.contains("ok")) << id << " " << answer.dump();
  }
  // The length of a second outlives this test's calls, so the short one is put back to keep later
  // time-outs quick.
  voice::set_second(50ms);
}

TEST_F(Requests, ContextBecomesTheQueryOfBothURLs) {
  const std::string max(200, 'a');
  // No context, null, an empty object and empty strings all give an empty query. Values are
  // percent-encoded as UTF-8, so "é" becomes %C3%A9 and "r/1" becomes r%2F1. An agent of 200
  // characters passes and one of 201 is refused, as are an unknown key, a number for a name, and a
  // context that is neither null nor an object.
  struct Case {
    std::optional<nlohmann::json> context;
    std::optional<std::string> query;  // none: refused
  } cases[] = {
      {std::nullopt, ""},
      {nlohmann::json(nullptr), ""},
      {nlohmann::json{{"agent", "a b"}, {"room", ""}}, "?agent=a+b"},
      {nlohmann::json{{"room", "r/1"}, {"agent", "é"}}, "?agent=%C3%A9&room=r%2F1"},
      {nlohmann::json{{"agent", ""}}, ""},
      {nlohmann::json::object(), ""},
      {nlohmann::json{{"agent", max}}, "?agent=" + max},
      {nlohmann::json{{"agent", max + "a"}}, std::nullopt},
      {nlohmann::json{{"agent", "a"}, {"task", "t"}}, std::nullopt},
      {nlohmann::json{{"agent", 3}}, std::nullopt},
      {nlohmann::json("agent"), std::nullopt},
      {nlohmann::json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    cell().reset();
    // Several cases share the empty query and so the same policy URL; a cached answer would leave
    // the policy request unsent and its query unchecked.
    voice::policies().clear();
    auto ran = run("detect", J::object(), c.context);
    const std::string shown = c.context ? c.context->dump() : "none";
    if (!c.query) {
      EXPECT_EQ(ran.answer, error("Invalid voice context")) << shown;
      // A bad context is refused before the policy is asked.
      EXPECT_TRUE(cell().requests().empty()) << shown;
      continue;
    }
    ASSERT_TRUE(ran.answer.contains("ok")) << shown << ran.answer.dump();
    // Covers the policy fetch as well as the operation, since both have to carry the same query.
    for (const auto& r : cell().requests()) EXPECT_EQ(r["query"], *c.query) << shown;
  }
}

TEST_F(Requests, CapabilitiesArePatchedForThisClient) {
  cell().script(
      {{"method", "GET"},
       {"path", "/me/voice-conversation"},
       {"body",
        {{"available", true}, {"transcription_streaming", true}, {"requires_direct", true}}}});
  // Over plain HTTP the page cannot stream transcription; relayed, audio
  // that must stay direct cannot flow.
  EXPECT_EQ(
      run("capabilities").answer,
      (J{{"ok",
          {{"available", false},
           {"transcription_streaming", false},
           {"requires_direct", true},
           {"message", "Voice on your hardware needs a direct connection to your Homeward."}}}}));
  // The same scripted reply over a direct route to an enterprise cell: `available` stays true and
  // no message is added, but streaming is still off because the scheme is still plain HTTP.
  const auto own = cell().session(true, "enterprise");
  EXPECT_EQ(
      run("capabilities", nullptr, std::nullopt, &own).answer,
      (J{{"ok",
          {{"available", true}, {"transcription_streaming", false}, {"requires_direct", true}}}}));
  cell().reset();
  // A null reply is treated as an empty object and gains the streaming flag, whereas the array in
  // the next rule has no place for a flag and passes unchanged.
  cell().script({{"method", "GET"}, {"path", "/me/voice-conversation"}, {"body", "null"}});
  EXPECT_EQ(run("capabilities").answer, (J{{"ok", {{"transcription_streaming", false}}}}));
  cell().script({{"method", "GET"}, {"path", "/me/voice-conversation"}, {"body", "[1]"}});
  EXPECT_EQ(run("capabilities").answer, (J{{"ok", {1}}}));
}

// Swaps the cell that VoiceTest talks to, so the same helpers run over HTTPS, where the socket
// scheme and the streaming flag come out differently.
class HttpsRequests : public VoiceTest {
 protected:
  Cell& cell() override { return Cell::https(); }
};

TEST_F(HttpsRequests, TheTranscriptionSocketIsOnTheTenantHost) {
  const std::string path = "/v1/cells/proxy/me/voice-conversation/transcription-session";
  // The address in this reply must not reach the page: the client puts in its own and keeps the
  // ticket.
  cell().script({{"method", "POST"},
                 {"path", path},
                 {"body", {{"ticket", "cvvt_x"}, {"websocket_url", "ws://elsewhere/"}}}});
  // An empty policy object does not demand a direct route, so the relayed session below may go on.
  cell().script({{"method", "GET"},
                 {"path", "/v1/cells/proxy/me/voice-conversation/policy"},
                 {"body", J::object()}});
  // The session's base carries a proxy prefix. Requests go out under it, but the expected socket
  // address sits at the root of the host, without "/v1/cells/proxy".
  const auto relayed = cell().session(false, "managed", "/v1/cells/proxy");
  auto ran = run("transcription-session", J::object(), std::nullopt, &relayed);
  // Cut from the last colon onward, so `port` includes the colon and can be joined straight to the
  // host.
  const std::string port = cell().base().substr(cell().base().rfind(':'));
  EXPECT_EQ(ran.answer,
            (J{{"ok",
                {{"ticket", "cvvt_x"},
                 {"websocket_url", "wss://127.0.0.1" + port + "/v1/voice-talk/stream"}}}}));
  // With TLS the streaming flag is left as the cell sent it, unlike in the plain HTTP test above.
  cell().script({{"method", "GET"},
                 {"path", "/v1/cells/proxy/me/voice-conversation"},
                 {"body", {{"available", true}, {"transcription_streaming", true}}}});
  EXPECT_EQ(run("capabilities", nullptr, std::nullopt, &relayed).answer,
            (J{{"ok", {{"available", true}, {"transcription_streaming", true}}}}));
}

TEST_F(Requests, OverPlainHttpTheSocketIsWs) {
  // A null reply still yields an object, here with the socket address as its one field.
  cell().script({{"method", "POST"},
                 {"path", "/me/voice-conversation/transcription-session"},
                 {"body", "null"}});
  const auto port = cell().base().substr(cell().base().rfind(':'));
  EXPECT_EQ(run("transcription-session", J::object()).answer,
            (J{{"ok", {{"websocket_url", "ws://127.0.0.1" + port + "/v1/voice-talk/stream"}}}}));
}

TEST_F(Requests, RefusalsGiveTheServiceDetailOrTheChatText) {
  // `detail` is shown to the user when it is a string. An object there, or a body that is HTML,
  // falls back to the fixed chat sentence, whatever the status.
  struct Case {
    int status;
    J body;
    std::string text;
  } cases[] = {
      {403, {{"detail", "Voice is off for this Agent"}}, "Voice is off for this Agent"},
      {401, {{"detail", "Not authenticated"}}, "Not authenticated"},
      {401, "<html>sign in</html>",
       "Voice connection is unavailable. Your conversation is in chat."},
      {404,
       {{"detail", {{"message", "x"}}}},
       "Voice connection is unavailable. Your conversation is in chat."},
      {502, "<html><body>Bad gateway</body></html>",
       "Voice connection is unavailable. Your conversation is in chat."},
  };
  for (const auto& c : cases) {
    // One ungated operation with a JSON reply and one gated operation with a streamed reply, to
    // show that both word a refusal alike.
    for (const char* op : {"language", "speech"}) {
      cell().reset();
      // `op` is a plain pointer, so one side is made a std::string to compare the text and not the
      // addresses. Just the operation's own path is scripted, which leaves the policy fetch before
      // "speech" to succeed.
      cell().script({{"path", op == std::string("speech") ? "/me/voice-conversation/speech"
                                                          : "/me/voice-conversation/language"},
                     {"method", "*"},
                     {"status", c.status},
                     {"body", c.body}});
      auto ran = run(op, J::object());
      EXPECT_EQ(ran.answer, error(c.text)) << op << " " << c.status;
      // The text of a refusal must not leak to the page as a speech frame, and no end marker may
      // follow it.
      EXPECT_TRUE(ran.messages.empty()) << op;
    }
  }
}

TEST_F(Requests, TheSessionsTextsPassUnchanged) {
  voice::VoiceCall call{kId, "detect", nlohmann::json::object(), std::nullopt};
  // Calls voice_request directly, because here the function that supplies the session has to fail;
  // its error text must come back word for word.
  auto r = voice::voice_request(
      state_, call,
      [] {
        return core::Result<coordinator::TenantSession>(core::Err(std::string("not signed in")));
      },
      [](std::string_view) { return true; });
  EXPECT_EQ(r.error(), "not signed in");
  auto bad = cell().session();
  bad.base = "not a url";
  EXPECT_EQ(run("detect", J::object(), std::nullopt, &bad).answer, error("Invalid voice route"));
  // Both failures happen after the call was accepted, so this checks that each gave its slot back.
  EXPECT_EQ(state_.pending_voice_requests(), 0u);
}

// How the body is split into frames depends on the network, so the tests compare the joined bytes.
std::string joined(const std::vector<std::string>& parts) {
  return std::accumulate(parts.begin(), parts.end(), std::string());
}

TEST_F(Requests, SpeechOfExactlyTheCapPassesWholeThenTheEndMarker) {
  // "bytes" tells the fake cell how long a reply to send, here exactly 6,000,000 bytes.
  auto ran = run("speech", {{"bytes", voice::kMaxSpeech}});
  ASSERT_EQ(ran.answer, (J{{"ok", J::object()}}));
  // At least one frame and the marker; back() and pop_back() below rely on it.
  ASSERT_GE(ran.messages.size(), 2u);
  EXPECT_EQ(ran.messages.back(), "");
  // With the marker taken off, the loop can demand that every remaining message has content: an
  // empty one in the middle would read as the end.
  ran.messages.pop_back();
  for (const auto& m : ran.messages) ASSERT_FALSE(m.empty());  // no frame is empty
  const std::string body = joined(ran.messages);
  EXPECT_EQ(body.size(), voice::kMaxSpeech);
  // The escape \xa9 ends at the "l", which is no hex digit, so "é" can stand inside the literal.
  EXPECT_TRUE(body.starts_with("{\"pcm\":\"AAAAAAAAAAAAAAAA\",\"text\":\"h\xc3\xa9llo"));
}

TEST_F(Requests, OneByteMoreFailsWithoutAnEndMarker) {
  auto ran = run("speech", {{"bytes", voice::kMaxSpeech + 1}});
  EXPECT_EQ(ran.answer, error("Spoken response is too large"));
  // Frames already handed over cannot be called back, so the page may hold part of the reply, but
  // never more than the cap. The missing end marker tells it that the reply is not whole.
  EXPECT_LE(joined(ran.messages).size(), voice::kMaxSpeech);
  for (const auto& m : ran.messages) EXPECT_FALSE(m.empty());
}

TEST_F(Requests, FramesCutInsideACharacterPassAsTheyCame) {
  const std::string e_acute = "\xc3\xa9";
  // "\xa9\"}\n" in Base64: the second half of the "é" and the rest.
  J rule = J::parse(R"({"method": "POST", "path": "/me/voice-conversation/speech",
                       "chunks": [{"data_b64": "eyJ0ZXh0IjoiY2Fmww=="},
                                  {"data_b64": "qSJ9Cg==", "delay_ms": 50}]})");
  cell().script(rule);
  // The two bytes of "é" arrive in different chunks 50 ms apart. Reading each chunk as UTF-8 on
  // its own would spoil or refuse both halves, so the frames have to pass as raw bytes.
  auto ran = run("speech", J::object());
  ASSERT_EQ(ran.answer, (J{{"ok", J::object()}}));
  ran.messages.pop_back();
  EXPECT_EQ(joined(ran.messages), "{\"text\":\"caf" + e_acute + "\"}\n");
}

TEST_F(Requests, AClosedWindowStopsTheReply) {
  // A million bytes in frames of 1000 leave far more to send than the three messages the page will
  // take.
  voice::VoiceCall call{kId, "speech", {{"bytes", 1'000'000}, {"frame", 1000}}, std::nullopt};
  int taken = 0;
  const auto s = cell().session();
  auto r = voice::voice_request(
      state_, call, [&] { return core::Result<coordinator::TenantSession>(s); },
      [&](std::string_view) { return ++taken < 3; });
  EXPECT_EQ(r.error(), "Voice window closed");
  // Exactly three: after the refusal nothing more is offered, not even the end marker.
  EXPECT_EQ(taken, 3);
}

TEST_F(Requests, HostilePeersMeetEveryBound) {
  const std::string speech = "/me/voice-conversation/speech";
  // The text depends on how far the reply got. No head means no connection; after the head, JSON
  // operations say "Invalid voice response" and speech says "interrupted" or "too large". The cut
  // `language` body is complete JSON and still refused. The trickled 15 bytes at 100 ms each take
  // about 1.5 s, some thirty of the test's 50 ms seconds. The endless speech must end at the byte
  // cap, not at the time limit.
  struct Case {
    const char* operation;
    const char* path;
    J rule;
    std::string text;
  } cases[] = {
      {"turn",
       "/me/voice-conversation/turn",
       {{"stall", "head"}},
       "Voice connection is unavailable"},
      {"language",
       "/me/voice-conversation/language",
       {{"stall", "after-head"}},
       "Invalid voice response"},
      {"detect",
       "/me/voice-conversation/detect",
       {{"trickle", {{"data", "{\"speech\":true}"}, {"interval_ms", 100}}}},
       "Invalid voice response"},
      {"language", "/me/voice-conversation/language", {{"endless", "["}}, "Invalid voice response"},
      {"language",
       "/me/voice-conversation/language",
       {{"body", "{\"language\":"}},
       "Invalid voice response"},
      {"language",
       "/me/voice-conversation/language",
       {{"cut", true}, {"body", "{\"language\":\"en\"}"}},
       "Invalid voice response"},
      {"speech",
       "/me/voice-conversation/speech",
       {{"cut", true}, {"body", std::string(10000, 'a')}},
       "Speech connection interrupted"},
      {"speech",
       "/me/voice-conversation/speech",
       {{"stall", "body"}, {"body", std::string(1000, 'a')}},
       "Speech connection interrupted"},
      {"speech",
       "/me/voice-conversation/speech",
       {{"endless", "a"}},
       "Spoken response is too large"},
  };
  // Taken by copy, because the path and method are filled into the rule before it is scripted.
  for (auto c : cases) {
    cell().reset();
    c.rule["path"] = c.path;
    c.rule["method"] = "*";
    cell().script(c.rule);
    if (std::string(c.operation) == "speech") voice::set_second(10ms);  // 110 s made 1.1 s
    auto ran = run(c.operation, J::object());
    // Put back at once, so the shorter second does not reach the next case.
    voice::set_second(50ms);
    EXPECT_EQ(ran.answer, error(c.text)) << c.operation << " " << c.rule.dump().substr(0, 120);
    // A reply that failed before its first frame leaves no messages, and back() on an empty vector
    // is undefined.
    if (!ran.messages.empty()) {
      EXPECT_NE(ran.messages.back(), "") << "no end marker after a failure";
    }
  }
  EXPECT_EQ(state_.pending_voice_requests(), 0u);
}

TEST_F(Requests, AtMostEightPendingAndACancelFreesItsSlot) {
  // The response head never comes, so each of these requests stays pending until it is cancelled.
  cell().script({{"method", "GET"}, {"path", "/me/voice-conversation"}, {"stall", "head"}});
  const auto s = cell().session();
  std::vector<std::string> ids;
  // The ids differ in their last digit, 0 to 7.
  for (int i = 0; i < 8; ++i)
    ids.push_back("6f1c2a9e-4b7d-4e8a-9c3f-2d1e0b5a7c5" + std::to_string(i));
  // Declared after `s` and so destroyed before it: the future of a std::async task waits for its
  // thread, and those threads use `s` by reference, even if an assertion ends the test early.
  std::vector<std::future<core::Result<core::json::OrderedJson>>> running;
  // launch::async is needed because these calls block; a deferred task would not start until
  // get(), and the count would stay at zero.
  for (const auto& id : ids)
    running.push_back(std::async(std::launch::async, [&, id] {
      voice::VoiceCall call{id, "capabilities", nullptr, std::nullopt};
      return voice::voice_request(
          state_, call, [&] { return core::Result<coordinator::TenantSession>(s); },
          [](std::string_view) { return true; });
    }));
  // The threads start in no fixed order, so the test waits for all eight slots to be taken before
  // it tries a ninth request.
  ASSERT_TRUE(fake_cell::eventually([&] { return state_.pending_voice_requests() == 8; }));
  EXPECT_EQ(run("language", nullptr, std::nullopt, nullptr, kId).answer, error("Voice is busy"));
  // Reusing a pending id is busy even for another operation; the same UUID
  // in capitals is another id, but there is no room for it either.
  EXPECT_EQ(run("language", nullptr, std::nullopt, nullptr, ids[0]).answer, error("Voice is busy"));

  state_.cancel_voice("6F1C2A9E-4B7D-4E8A-9C3F-2D1E0B5A7C50");  // not the same text: nothing
  state_.cancel_voice("not pending");
  EXPECT_EQ(state_.pending_voice_requests(), 8u);
  state_.cancel_voice(ids[0]);
  // get() returns after the cancelled call has, so the count of seven below is not a race.
  auto cancelled = running[0].get();
  EXPECT_EQ(cancelled.error(), "Voice request cancelled");
  EXPECT_EQ(state_.pending_voice_requests(), 7u);
  // The same request that was refused as busy above now finds the freed slot.
  EXPECT_EQ(run("language", nullptr, std::nullopt, nullptr, kId).answer,
            (J{{"ok", {{"language", "en"}}}}));

  state_.cancel_all_voice();  // as sign-out does
  // Starts at 1 because running[0] was already read, and a future can give its result just once.
  for (std::size_t i = 1; i < running.size(); ++i)
    EXPECT_EQ(running[i].get().error(), "Voice request cancelled");
  EXPECT_EQ(state_.pending_voice_requests(), 0u);
}

}  // namespace

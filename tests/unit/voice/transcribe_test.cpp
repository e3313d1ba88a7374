// The one-shot clip transcription: the two-minute limit before anything
// else, its own policy fetch on every call (never the cache), the
// customer-only refusal and the shared answer mapping.
#include "voice/transcribe.hpp"

#include <gtest/gtest.h>

#include "voice_fixture.hpp"

namespace {

using namespace voice_test;
using namespace std::chrono_literals;

// Drives voice::transcribe_voice against the fake Cell and checks both the answer and the requests
// that reached it. The helper clip() settles the session first, then hands over a callback that
// counts its calls in resolved_, and folds the result into {"ok": ...} or {"error": ...} so one
// JSON comparison covers both outcomes. Tests script the Cell's replies before calling it and read
// the recorded requests afterwards.
class Transcribe : public VoiceTest {
 protected:
  J clip(const std::string& text,
         std::optional<coordinator::TenantSession> session = std::nullopt) {
    const auto s = session ? *session : cell().session();
    auto r = voice::transcribe_voice(text, [&] {
      ++resolved_;
      return core::Result<coordinator::TenantSession>(s);
    });
    return r ? J{{"ok", *r}} : J{{"error", r.error()}};
  }
  int resolved_ = 0;
};

// One character past the limit, with a callback that would answer "not signed in": getting the
// limit's text and a zero count proves the length is checked before the session is asked for.
TEST_F(Transcribe, TheLimitComesFirstEvenSignedOut) {
  const std::string over(voice::kMaxClipText + 1, 'A');
  auto r = voice::transcribe_voice(over, [&] {
    ++resolved_;
    return core::Result<coordinator::TenantSession>(core::Err(std::string("not signed in")));
  });
  EXPECT_EQ(r.error(), "Voice input is limited to two minutes");
  EXPECT_EQ(resolved_, 0);
  EXPECT_TRUE(cell().requests().empty());
}

TEST_F(Transcribe, ExactlyTwoMinutesIsSentAsItCame) {
  const std::string exact(voice::kMaxClipText, 'A');
  EXPECT_EQ(clip(exact), (J{{"ok", {{"text", "hello there"}}}}));
  auto sent = cell().requests();
  // An assert, because the lines below index both entries.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["path"], "/me/voice-conversation/policy");
  EXPECT_EQ(sent[0]["query"], "");
  EXPECT_EQ(sent[1]["method"], "POST");
  EXPECT_EQ(sent[1]["path"], "/me/voice-transcription/clip");
  EXPECT_EQ(sent[1]["headers"]["authorization"], "Bearer cvcel_tenant");
  // The recorded body is text, so it is parsed first and key order or spacing cannot fail the
  // comparison.
  EXPECT_EQ(J::parse(sent[1]["body"].get<std::string>()), (J{{"pcm_base64", exact}}));
}

TEST_F(Transcribe, ThePolicyIsFetchedEveryTimeAndNeverCached) {
  (void)clip("AAAA");
  (void)clip("AAAA");
  EXPECT_EQ(cell().count("/me/voice-conversation/policy"), 2u);
  EXPECT_EQ(voice::policies().size(), 0u);
}

// A 422 passes its detail through, while a 401 replaces "expired" with fixed wording, and a 503
// without a JSON body falls back to the status line.
TEST_F(Transcribe, PolicyAndClipFailures) {
  const std::string policy = "/me/voice-conversation/policy";
  const std::string clip_path = "/me/voice-transcription/clip";
  struct Case {
    std::string path;
    J rule;
    std::string text;
  } cases[] = {
      {policy, {{"body", "<html>"}}, "Invalid voice policy"},
      {policy, {{"status", 500}}, "Voice privacy settings could not be checked"},
      {policy, {{"stall", "head"}}, "Voice privacy settings could not be checked"},
      {policy,
       {{"body", {{"requires_direct", true}}}},
       "Customer-only voice requires a direct Customer Cell connection"},
      {clip_path,
       {{"status", 401}, {"body", {{"detail", "expired"}}}},
       "session expired — sign in again"},
      {clip_path, {{"status", 422}, {"body", {{"detail", "Clip is silent"}}}}, "Clip is silent"},
      {clip_path,
       {{"status", 503}, {"body", "<html>"}},
       "voice transcription returned 503 Service Unavailable"},
      {clip_path, {{"stall", "head"}}, "Voice transcription is unavailable. Please try again."},
  };
  // Copied by value, since the path is added to each rule before it is scripted.
  for (auto c : cases) {
    cell().reset();
    c.rule["path"] = c.path;
    cell().script(c.rule);
    EXPECT_EQ(clip("AAAA"), error(c.text)) << c.rule.dump();
  }
}

// The same policy is refused in the table above with the default session; only the session differs
// here.
TEST_F(Transcribe, ADirectRouteToAHostCellMayCarryCustomerOnlyVoice) {
  cell().script({{"path", "/me/voice-conversation/policy"}, {"body", {{"requires_direct", true}}}});
  EXPECT_EQ(clip("AAAA", cell().session(true, "host")), (J{{"ok", {{"text", "hello there"}}}}));
}

}  // namespace

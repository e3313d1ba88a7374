/*
 * Checks what callers of AppState and DesktopWorkspace rely on. Sessions go in through
 * register_session, come out of get as shared references and leave with remove, after which get
 * fails with the same message as for an id that was never registered. A workspace comes from make,
 * which trims the base and keeps a digest of the token, and equality follows from the two.
 */
#include "app_state/app_state.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppStateGet, FailsWithTheAgentIdForAnUnknownAgent) {
  app_state::AppState state;
  for (std::string id : {"agent-1", "", "Ünïcode id"}) {
    auto r = state.get(id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not connected to " + id + ".");
  }
}

a2a::Connection connection_to(const std::string& url) {
  a2a::AgentCard card;
  card.url = url;
  auto c = a2a::Connection::create(card, a2a::AuthConfig{});
  // A helper that returns a value can't use ASSERT_TRUE, which returns without one.
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

TEST(AppStateGet, ReturnsTheSharedSessionAndFailsAgainAfterDisconnect) {
  app_state::AppState state;
  auto session =
      state.register_session("a", connection_to("http://127.0.0.1:1/"), std::nullopt, std::nullopt);
  auto r = state.get("a");
  ASSERT_TRUE(r.ok());
  // The same object must come back, not an equal copy. After the removal two references are left,
  // session and the one inside r, which shows the state has let go of its own.
  EXPECT_EQ(r->get(), session.get());
  state.remove("a");
  EXPECT_EQ(state.get("a").error(), "Not connected to a.");
  // The callers' references outlive the removal.
  EXPECT_EQ(r->use_count(), 2);
}

TEST(AppState, StartsEmpty) {
  app_state::AppState state;
  EXPECT_FALSE(state.holds_coord_stream());
  EXPECT_TRUE(state.session_count() == 0u);
  EXPECT_TRUE(state.pending_voice_requests() == 0u);
  EXPECT_FALSE(state.coord_stream_started());
}

TEST(DesktopWorkspace, RemovesEveryTrailingSlashAndNothingElse) {
  struct Case {
    const char* base;
    const char* expected;
  } cases[] = {
      {"https://c.example", "https://c.example"},
      {"https://c.example/", "https://c.example"},
      {"https://c.example//", "https://c.example"},
      {"https://c.example/ ", "https://c.example/ "},
      {" https://c.example/x/", " https://c.example/x"},
      {"///", ""},
      {"", ""},
  };
  // Only slashes at the very end go. A space after the slash protects it, a leading space stays,
  // and a base of slashes alone becomes empty.
  for (const auto& c : cases)
    EXPECT_EQ(app_state::DesktopWorkspace::make(c.base, "t").base, c.expected) << c.base;
}

TEST(DesktopWorkspace, KeepsTheSha256OfTheToken) {
  auto w = app_state::DesktopWorkspace::make("https://c.example", "abc");
  // SHA-256("abc")
  const std::uint8_t expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                     0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                     0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                     0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_TRUE(std::equal(w.token_digest.begin(), w.token_digest.end(), expected));
}

TEST(DesktopWorkspace, EqualOnlyWhenBaseAndTokenMatch) {
  using W = app_state::DesktopWorkspace;
  // Equal because make has already cut the slash. Letter case in the host isn't folded, so the
  // last pair differs.
  EXPECT_EQ(W::make("https://c.example/", "t"), W::make("https://c.example", "t"));
  EXPECT_NE(W::make("https://c.example", "t1"), W::make("https://c.example", "t2"));
  EXPECT_NE(W::make("https://C.example", "t"), W::make("https://c.example", "t"));
}

}  // namespace

// Connecting by URL against the fake agent: sessions in the map, the card
// kinds and their credentials, remembering, and the bounds a silent agent
// meets.
#include <gtest/gtest.h>

#include <thread>

#include "conversations/agent_connect.hpp"
#include "conversations/agent_sessions.hpp"
#include "fake_agent.hpp"
#include "store/store.hpp"
#include "support.hpp"

namespace {

using a2a_test::FakeAgentTest;
using a2a_test::json;
using conv_test::eventually;
using conv_test::quick_options;

class Connecting : public FakeAgentTest {
 protected:
  core::Result<a2a::AgentCardInfo> connect(const std::string& url, a2a::Credentials creds = {},
                                           bool remember = false) {
    return conversations::connect(state_, url, creds, remember, dir_.path,
                                  quick_options(&vault_.vault));
  }
  std::string card_of(const std::string& variant) { return agent().url("/cards/" + variant); }
  std::size_t card_fetches() { return agent().recorded("/agent-card.json").size(); }

  app_state::AppState state_;
  TempDir dir_;
  conv_test::MemoryVault vault_;
};

TEST_F(Connecting, ConnectRegistersUnderTheExactTextAndPrewarms) {
  const std::string id = agent().base();
  auto info = connect(id);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->card.name, "Fake Agent");
  EXPECT_EQ(info->auth, a2a::AuthKind::none());
  auto session = state_.get(id);
  ASSERT_TRUE(session.ok());
  EXPECT_FALSE((*session)->agent_name);
  EXPECT_FALSE((*session)->workspace);
  // The endpoint is the card's url, not the text the page gave.
  EXPECT_EQ((*session)->connection.lock()->url, id + "/rpc");
  EXPECT_TRUE(eventually([&] { return agent().recorded("/rpc/prewarm").size() == 1; }));

  // A closing slash makes another agent with its own session and lock.
  ASSERT_TRUE(connect(id + "/").ok());
  auto other = state_.get(id + "/");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->get(), session->get());
  auto held = (*session)->connection.lock();
  EXPECT_TRUE((*other)->connection.try_lock_for(std::chrono::seconds(10)));
}

TEST_F(Connecting, PingNeedsNoSessionAndDisconnectNeverFails) {
  EXPECT_TRUE(conversations::ping_agent(agent().base(), quick_options()).ok());
  auto missing = conversations::ping_agent(agent().url("/cards/nope"), quick_options());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "GET " + agent().url("/cards/nope/.well-known/agent-card.json") +
                                 ": HTTP 404 Not Found");
  auto not_a_url = conversations::ping_agent("no url", quick_options());
  ASSERT_FALSE(not_a_url.ok());
  EXPECT_TRUE(not_a_url.error().starts_with("GET ")) << not_a_url.error();

  conversations::disconnect(state_, "never connected");
  ASSERT_TRUE(connect(agent().base()).ok());
  auto kept = state_.get(agent().base());
  conversations::disconnect(state_, agent().base());
  EXPECT_EQ(state_.get(agent().base()).error(), "Not connected to " + agent().base() + ".");
  // Whoever held the session still may use it.
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ((*kept)->connection.lock()->url, agent().base() + "/rpc");
}

TEST_F(Connecting, AReplacedSessionIsNotCancelled) {
  ASSERT_TRUE(connect(agent().base()).ok());
  auto first = *state_.get(agent().base());
  app_state::ActiveTask running;
  running.url = "running";
  first->set_active_task(running);

  ASSERT_TRUE(connect(agent().base()).ok());
  auto second = *state_.get(agent().base());
  EXPECT_NE(first.get(), second.get());
  // The old turn goes on: its token is untouched and its slot still set;
  // the new session starts with an empty slot.
  EXPECT_FALSE(running.control.token.is_cancelled());
  ASSERT_TRUE(first->active_task());
  EXPECT_TRUE(first->active_task()->same_send(running));
  EXPECT_FALSE(second->active_task());

  // A send clears the slot only while it still holds its own task.
  app_state::ActiveTask newer;
  first->set_active_task(newer);
  first->clear_active_task(running);
  EXPECT_TRUE(first->active_task());
  first->clear_active_task(newer);
  EXPECT_FALSE(first->active_task());
}

TEST_F(Connecting, UrlFormIsCheckedBeforeAnyRequest) {
  for (std::string bad : {"ftp://127.0.0.1/agent", "127.0.0.1:8080", "http://", "", "mailto:a@b",
                          "coordinator-session:https://c.example"}) {
    auto r = connect(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), conversations::kEnterFullAddress) << bad;
  }
  EXPECT_EQ(card_fetches(), 0u);
  EXPECT_TRUE(state_.session_count() == 0u);
}

TEST_F(Connecting, EachCardKindAsksForItsCredentials) {
  using C = a2a::Credentials;
  struct Case {
    const char* variant;
    C creds;
    const char* error;  // null: connects
  } cases[] = {
      {"ok", C{"ignored", "x", "y"}, nullptr},
      {"bearer", C{}, "This agent requires a bearer token."},
      {"bearer", C{"  \t ", std::nullopt, std::nullopt}, "This agent requires a bearer token."},
      {"bearer", C{std::nullopt, "id", "secret"}, "This agent requires a bearer token."},
      {"bearer", C{" tok ", std::nullopt, std::nullopt}, nullptr},
      {"oauth", C{}, "This agent requires an OAuth client ID."},
      {"oauth", C{"bearer", " ", "secret"}, "This agent requires an OAuth client ID."},
      {"oauth", C{std::nullopt, "id", ""}, "This agent requires an OAuth client secret."},
      {"oauth", C{std::nullopt, "id", "secret"}, nullptr},
  };
  for (const auto& c : cases) {
    app_state::AppState fresh;
    auto r = conversations::connect(fresh, card_of(c.variant), c.creds, false, dir_.path,
                                    quick_options());
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.variant;
      EXPECT_EQ(r.error(), c.error) << c.variant;
      EXPECT_TRUE(fresh.session_count() == 0u) << c.variant;
    } else {
      ASSERT_TRUE(r.ok()) << c.variant << ": " << r.error();
      EXPECT_EQ(fresh.session_count(), 1u);
    }
  }
  // The bearer is used exactly as given, spaces and all.
  app_state::AppState s;
  ASSERT_TRUE(conversations::connect(s, card_of("bearer"), C{" tok ", {}, {}}, false, dir_.path,
                                     quick_options())
                  .ok());
  auto session = *s.get(card_of("bearer"));
  EXPECT_EQ(*session->connection.lock()->bearer(), std::optional<std::string>(" tok "));

  auto unsupported = connect(card_of("api-key"));
  ASSERT_FALSE(unsupported.ok());
  EXPECT_TRUE(unsupported.error().starts_with("Unsupported auth scheme: ")) << unsupported.error();
}

TEST_F(Connecting, RememberStoresGivenCredentialsAndUpsertsTheEntry) {
  const std::string first = agent().url("/cards/ok/one");
  const std::string second = agent().url("/cards/bearer");
  ASSERT_TRUE(store::save_all(dir_.path, {{first, "Old name"}, {"https://x.example/", "X"}}).ok());
  // A card of kind none still stores the credentials it was given.
  ASSERT_TRUE(connect(first, {"  spaced  ", "", " "}, true).ok());
  auto stored = vault_.vault.load(first);
  ASSERT_TRUE(stored.ok() && *stored);
  EXPECT_EQ((*stored)->bearer_token, std::optional<std::string>("  spaced  "));
  EXPECT_FALSE((*stored)->client_id);
  EXPECT_FALSE((*stored)->client_secret);
  EXPECT_FALSE((*stored)->issued_at);

  // All credentials blank: the entry is written, the stored ones stay.
  ASSERT_TRUE(connect(first, {"", " ", std::nullopt}, true).ok());
  EXPECT_EQ((*vault_.vault.load(first))->bearer_token, std::optional<std::string>("  spaced  "));

  ASSERT_TRUE(connect(second, {"tok", {}, {}}, true).ok());
  EXPECT_EQ(store::load(dir_.path),
            (std::vector<store::SavedAgent>{
                {first, "Fake Agent"}, {"https://x.example/", "X"}, {second, "Fake Agent"}}));
}

TEST_F(Connecting, AFailedConnectLeavesNothingBehind) {
  // A session of the same id made earlier is not replaced by a failed one.
  ASSERT_TRUE(connect(card_of("bearer"), {"tok", {}, {}}).ok());
  auto before = *state_.get(card_of("bearer"));

  vault_.keyring.fail_write = "keyring locked";
  auto vault_down = connect(card_of("bearer"), {"new", {}, {}}, true);
  ASSERT_FALSE(vault_down.ok());
  EXPECT_NE(vault_down.error().find("keyring locked"), std::string::npos) << vault_down.error();
  EXPECT_EQ(state_.get(card_of("bearer"))->get(), before.get());
  vault_.keyring.fail_write.reset();

  auto no_dir = conversations::connect(state_, card_of("ok"), {}, true,
                                       core::Err(std::string("config dir: gone")),
                                       quick_options(&vault_.vault));
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error(), "config dir: gone");

  for (std::string variant : {"missing-name", "duplicate-key", "empty"}) {
    auto r = connect(card_of(variant));
    ASSERT_FALSE(r.ok()) << variant;
    EXPECT_TRUE(r.error().starts_with("parse agent card: ")) << r.error();
  }
  EXPECT_EQ(state_.session_count(), 1u);
  EXPECT_TRUE(store::load(dir_.path).empty());
}

TEST_F(Connecting, ASilentAgentCannotHoldConnectPastItsBound) {
  const auto card_at = [](const std::string& path) {
    return path + "/.well-known/agent-card.json";
  };
  const auto address = [&](const std::string& path) { return agent().url(card_at(path)); };
  // A card that would connect, a byte every 100 ms: whole only after about
  // 5 s, past the 1.5 s bound of these options and short of the standard
  // 12 s, so its failure shows that this bound cut it and no other.
  const std::string card = json{{"name", "Slow"}, {"url", agent().url("/rpc")}}.dump();
  struct Case {
    std::string path;
    json rule;
    std::string error;
  } cases[] = {
      // Never answered: only a bound can end the wait, and the run's
      // time-out ends one that hangs.
      {"/silent",
       {{"stall", "head"}},
       "GET " + address("/silent") + ": error sending request for url (" + address("/silent") +
           ")"},
      {"/trickle",
       {{"trickle", {{"data", card}, {"interval_ms", 100}}}},
       "parse agent card: error decoding response body for url (" + address("/trickle") + ")"},
  };
  for (auto& k : cases) {
    k.rule["method"] = "GET";
    k.rule["path"] = card_at(k.path);
    agent().script(k.rule);
    auto r = connect(agent().url(k.path));
    ASSERT_FALSE(r.ok()) << k.path;
    EXPECT_EQ(r.error(), k.error) << k.path;
  }
  EXPECT_TRUE(state_.session_count() == 0u);
}

TEST_F(Connecting, APrewarmToASilentAgentReleasesTheConnectionWithinItsBound) {
  agent().script({{"method", "POST"}, {"path", "/rpc/prewarm"}, {"stall", "head"}});
  ASSERT_TRUE(connect(agent().base()).ok());
  auto session = *state_.get(agent().base());
  ASSERT_TRUE(eventually([&] { return agent().recorded("/rpc/prewarm").size() == 1; }));
  // The first send would wait here; the prewarm gives the lock up at 0.8 s.
  EXPECT_TRUE(session->connection.try_lock_for(std::chrono::seconds(10)));
}

TEST_F(Connecting, PreviewStoresNothingAndLeavesSessionsAlone) {
  ASSERT_TRUE(connect(agent().base()).ok());
  auto before = *state_.get(agent().base());
  auto info = conversations::preview_agent(card_of("oauth"), quick_options());
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->auth.kind, a2a::AuthKind::Kind::OAuth2ClientCredentials);
  EXPECT_EQ(info->auth.scopes, (std::vector<std::string>{"read", "write"}));
  ASSERT_TRUE(conversations::preview_agent(agent().base(), quick_options()).ok());
  EXPECT_EQ(state_.get(agent().base())->get(), before.get());
  EXPECT_EQ(state_.session_count(), 1u);
  auto bad = conversations::preview_agent("not a url", quick_options());
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("GET ")) << bad.error();
}

}  // namespace

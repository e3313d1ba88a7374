#pragma once
// Sessions on the fake agent made without a card fetch: an endpoint of the
// test's choosing, the credentials it names, and short client bounds so a
// silent agent fails a test in seconds.
#include <chrono>
#include <string>

#include "../../support/eventually.hpp"
#include "a2a/client.hpp"
#include "app_state/app_state.hpp"
#include "fake_agent.hpp"

namespace fleet_test {

using a2a_test::json;

inline constexpr std::chrono::milliseconds kClientTimeout{2500};
// For a test about a cap or an answer rather than the bound: a busy machine
// can take longer than the short bound to move 16 MB, and that says nothing
// about the cap.
inline constexpr std::chrono::milliseconds kPatientTimeout{std::chrono::minutes(1)};

using testing_support::eventually;

inline std::shared_ptr<app_state::AgentSession> add_session(
    app_state::AppState& state, const std::string& id, const std::string& endpoint,
    a2a::AuthConfig auth = {}, std::optional<std::string> name = {},
    std::chrono::milliseconds timeout = kClientTimeout) {
  a2a::AgentCard card;
  card.name = "Fake Agent";
  card.url = endpoint;
  a2a::ConnectionOptions options;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.timeout = timeout;
  auto connection = a2a::Connection::create(card, std::move(auth), options);
  EXPECT_TRUE(connection.ok());
  // The fleet's reads are those of workspace agents, which are asked every
  // time (a plain agent is not asked again after a 404).
  connection->workspace_agent = true;
  return state.register_session(id, std::move(*connection), std::move(name), std::nullopt);
}

inline a2a::AuthConfig bearer(std::string token) {
  return a2a::AuthConfig{a2a::AuthConfig::Bearer{std::move(token)}};
}

inline a2a::AuthConfig client_credentials(std::string token_url) {
  return a2a::AuthConfig{
      a2a::AuthConfig::OAuth2ClientCredentials{std::move(token_url), "id", "cs", std::nullopt}};
}

class AgentTest : public a2a_test::FakeAgentTest {
 protected:
  // The agent's endpoint ends in "//" on purpose: every path is built on it
  // with the slashes removed.
  std::string endpoint() { return agent().url("/ag//"); }
  std::string id() { return "agent-under-test"; }
  std::shared_ptr<app_state::AgentSession> connect(a2a::AuthConfig auth = {}) {
    return add_session(state_, id(), endpoint(), std::move(auth));
  }
  // Where client-credentials connections get their tokens.
  std::string grant_url() { return agent().url("/grant/token"); }
  // Requests other than the token grant.
  json requests() {
    json out = json::array();
    for (auto& r : agent().recorded())
      if (!r["path"].get<std::string>().starts_with("/grant/")) out.push_back(r);
    return out;
  }
  std::size_t grants() { return agent().recorded().size() - requests().size(); }
  app_state::AppState state_;
};

}  // namespace fleet_test

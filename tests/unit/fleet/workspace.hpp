#pragma once
// A signed-in workspace on the fake coordinator: a global session in the
// real keyring, coordinator.json naming the fake, and a signed discovery of
// the legacy profile, so the tenant base is the coordinator itself and the
// tenant bearer is the global token.
#include "../coordinator/fixture.hpp"
#include "app_state/app_state.hpp"
#include "coordinator/sessions.hpp"
#include "store/store.hpp"

namespace fleet_test {

using fixture::J;
using fixture::Peer;

inline constexpr const char* kGlobal = "cvs1_workspace";

class Workspace : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    if (IsSkipped()) return;
    c().reset();
    base_ = c().base();
    ASSERT_TRUE(coordinator::save_session(base_, kGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(dir_, {base_, std::nullopt, std::nullopt}).ok());
    c().script({{"method", "GET"},
                {"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
  }
  void TearDown() override {
    if (!base_.empty()) (void)vault::backend::forget(coordinator::global_session_key(base_));
  }
  void sign_out() { (void)vault::backend::forget(coordinator::global_session_key(base_)); }
  static Peer& c() { return Peer::coordinator(); }
  std::vector<J> requests_to(const std::string& path) {
    std::vector<J> out;
    for (auto& r : c().requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  // A session as connect_my_agent leaves one (`name` set) or as connect does.
  void add_agent(const std::string& id, std::optional<std::string> name) {
    a2a::AgentCard card;
    card.url = base_ + "/a/" + name.value_or("x") + "/";
    auto connection = a2a::Connection::create(card, {});
    ASSERT_TRUE(connection.ok());
    state_.register_session(id, std::move(*connection), std::move(name), std::nullopt);
  }

  std::string base_;
  app_state::AppState state_;
};

}  // namespace fleet_test

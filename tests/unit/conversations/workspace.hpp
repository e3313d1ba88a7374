#pragma once
// A signed-in workspace on the fake coordinator: a global session in the
// real keyring, coordinator.json naming the fake, and a signed discovery of
// the legacy profile, so the tenant base is the coordinator itself and the
// tenant bearer is the global token.
#include "../../support/patient_coordinator.hpp"
#include "../coordinator/fixture.hpp"
#include "app_state/app_state.hpp"
#include "coordinator/http.hpp"
#include "coordinator/roster.hpp"
#include "support.hpp"

namespace conv_test {

using fixture::J;
using fixture::Peer;

inline constexpr const char* kGlobal = "cvs1_workspace";

using testing_support::PatientCoordinator;

class Workspace : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    if (IsSkipped()) return;
    c().reset();
    base_ = c().base();
    coordinator::forget_verified_roster();
    ASSERT_TRUE(coordinator::save_session(base_, kGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(dir_, {base_, std::nullopt, std::nullopt}).ok());
    c().script({{"method", "GET"},
                {"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
  }
  void TearDown() override {
    if (!base_.empty()) (void)vault::backend::forget(coordinator::global_session_key(base_));
    coordinator::forget_verified_roster();
  }
  static Peer& c() { return Peer::coordinator(); }
  // The roster the coordinator lists from now on.
  void roster(const std::vector<std::string>& names) {
    J agents = J::array();
    for (const auto& n : names) agents.push_back({{"name", n}, {"url", "ignored"}});
    c().script({{"method", "GET"}, {"path", "/me/agents"}, {"body", {{"agents", agents}}}});
  }
  // A card under the agent's gateway path that advertises another endpoint.
  void card(const std::string& name, J security = nullptr) {
    J body = {{"name", "Card of " + name},
              {"url", "http://127.0.0.1:9/elsewhere"},
              {"protocolVersion", "0.3.0"},
              {"capabilities", {{"streaming", true}}}};
    if (!security.is_null()) body["securitySchemes"] = security;
    c().script({{"method", "GET"},
                {"path", "/a/" + name + "/.well-known/agent-card.json"},
                {"body", body}});
  }
  std::vector<J> requests_to(const std::string& path) {
    std::vector<J> out;
    for (auto& r : c().requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  std::string gateway(const std::string& name) { return base_ + "/a/" + name + "/"; }

  std::string base_;
  app_state::AppState state_;
};

}  // namespace conv_test

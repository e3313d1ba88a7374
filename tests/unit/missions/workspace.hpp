#pragma once
// A signed-in workspace on the fake coordinator, reached the way the page
// reaches it: commands looked up in the area's table and run with JSON
// arguments. The global session sits in the real keyring, coordinator.json
// names the fake, and a signed discovery of the legacy profile makes the
// coordinator itself the tenant base, with the global token as bearer.
#include <string>
#include <vector>

#include "../../support/command_call.hpp"
#include "../coordinator/fixture.hpp"
#include "coordinator/resolve.hpp"
#include "dispatch/command.hpp"
#include "missions/commands.hpp"
#include "paths/paths.hpp"

namespace missions_test {

using fixture::J;
using fixture::Peer;

inline constexpr const char* kGlobal = "cvs1_missions";

class Workspace : public fixture::KeyringTest {
 protected:
  void SetUp() override {
    fixture::KeyringTest::SetUp();
    if (IsSkipped()) return;
    auto dir = paths::config_dir();
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(*dir);
    base_ = c().base();
    ASSERT_TRUE(coordinator::save_session(base_, kGlobal).ok());
    ASSERT_TRUE(store::save_coordinator(*dir, {base_, std::nullopt, std::nullopt}).ok());
    fresh();
  }
  void TearDown() override {
    if (!base_.empty()) (void)vault::backend::forget(coordinator::global_session_key(base_));
  }
  static Peer& c() { return Peer::coordinator(); }

  // Forgets requests and rules, then scripts the discovery again.
  void fresh() {
    c().reset();
    c().script({{"method", "GET"},
                {"path", "/v1/cells/discovery"},
                {"body", fixture::discovery(J::array({fixture::route("direct", base_ + "/d", 1)}),
                                            5, "legacy_monolith")}});
  }
  void sign_out() { (void)vault::backend::forget(coordinator::global_session_key(base_)); }

  // The command's answer as text, or "error: " and its error value.
  static std::string run(std::string_view name, const J& args = J::object()) {
    return command_call::answer_text(missions::commands(), name, args);
  }

  // What the workspace was sent, without the session's own discovery.
  std::vector<J> sent() {
    std::vector<J> out;
    for (auto& r : c().requests())
      if (!r["path"].get<std::string>().starts_with("/v1/cells/")) out.push_back(r);
    return out;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto& r : sent())
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                    r["query"].get<std::string>());
    return out;
  }

  std::string base_;
};

}  // namespace missions_test

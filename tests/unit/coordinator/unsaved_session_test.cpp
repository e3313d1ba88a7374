// Its own process without a reachable keyring, so no Cell-local session can
// be saved: one just issued must be revoked at the Cell.
#include "coordinator/tenant.hpp"
#include "fixture.hpp"

namespace {

using fixture::J;
using fixture::Peer;

// Drives one refresh through discovery, the assertion and the exchange up to the failed save, then
// checks what the Cell was asked to do.
TEST(UnsavedCellSession, IsRevokedBeforeTheErrorReturns) {
  TempDir tmp;
  setenv("XDG_CONFIG_HOME", (tmp.path / "xdg").c_str(), 1);
  // The socket path lies in the new temporary directory and nothing here creates it, so a
  // connection to the session bus fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp.path / "no-bus").string()).c_str(), 1);
  Peer& c = Peer::coordinator();
  Peer& cell = Peer::cell();
  c.reset();
  cell.reset();
  c.script(
      {{"method", "GET"},
       {"path", "/v1/cells/discovery"},
       {"body", fixture::discovery(J::array({fixture::route("direct", cell.base() + "/d")}))}});
  c.script({{"method", "GET"}, {"path", "/me"}, {"body", {{"user_id", 7}, {"customer_id", 42}}}});
  c.script({{"method", "POST"}, {"path", "/v1/cells/session-assertion"}, {"body", J::object()}});
  cell.script({{"method", "POST"},
               {"path", "/d/v1/cell/sessions/exchange"},
               {"body", {{"session_token", "cvcel_unsaved"}}}});
  // User 7 and customer 42 repeat the coordinator's own /me answer.
  cell.script(
      {{"method", "GET"},
       {"path", "/d/v1/cell/me"},
       {"body",
        {{"user_id", 7}, {"customer_id", 42}, {"cell_id", "cell_eu1"}, {"generation", 5}}}});
  cell.script({{"method", "DELETE"}, {"path", "/d/v1/cell/sessions/current"}, {"status", 204}});

  const auto dir = tmp.path / "config";
  std::filesystem::create_directories(dir);
  auto s = coordinator::refresh_tenant_session(dir, c.base(), "cvs1_global");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("credential-vault entry: ")) << s.error();
  auto at_cell = cell.requests();
  // An assertion rather than an expectation, because the lines below index the third request. The
  // expected order is exchange, identity check, revocation.
  ASSERT_EQ(at_cell.size(), 3u);
  EXPECT_EQ(at_cell[2]["method"], "DELETE");
  // The revocation must carry the token the Cell just issued, not the global session passed to the
  // refresh.
  EXPECT_EQ(at_cell[2]["headers"]["authorization"], "Bearer cvcel_unsaved");
  EXPECT_FALSE(store::get_coordinator(dir));  // nothing stored
}

}  // namespace

// Console tickets: the request the coordinator gets, and every answer that
// must not reach the page (expired, expiring this second, tampered with,
// pointing elsewhere, or not a ticket at all), plus the agents that may not
// have a terminal.
#include "fleet/console_ticket.hpp"

#include <gtest/gtest.h>

#include "workspace.hpp"

namespace {

using fleet_test::J;

// Asks a scripted coordinator for console tickets and checks which answers console_info accepts.
// add_agent puts an agent in the workspace, answer() scripts the ticket path, and info() runs the
// command, whose result is compared as JSON or as an error text. Tickets are built around the real
// clock and the fake coordinator's own port, because expiry and the WebSocket address are both
// part of the check. The last test covers how the ticket URL is built, without a workspace or a
// request.
class ConsoleTickets : public fleet_test::Workspace {
 protected:
  // The agent's coordinator name holds "/" and "?": it stays one segment.
  static constexpr const char* kName = "bob/x?y";
  static constexpr const char* kPath = "/a/bob%2Fx%3Fy/console-ticket";
  // The expected address is the coordinator's own host and port with the scheme changed to ws. A
  // ticket naming anything else is refused.
  std::string ws() { return "ws://127.0.0.1:" + std::to_string(port()) + "/v1/console/connect"; }
  int port() { return std::stoi(base_.substr(base_.rfind(':') + 1)); }
  // An empty url stands for the matching address, so a case that needs a wrong one has to pass it
  // explicitly.
  J ticket(std::uint64_t expires_at, std::string t = "cvtk_abc", std::string url = "") {
    return {{"protocol", "corvane.console.v1"},
            {"websocket_url", url.empty() ? ws() : url},
            {"ticket", t},
            {"expires_at", expires_at}};
  }
  void answer(J rule) {
    rule["method"] = "POST";
    rule["path"] = kPath;
    c().script(rule);
  }
  core::Result<coordinator::ConsoleTicketInfo> info() {
    return fleet::console_info(state_, dir_, "the-agent");
  }
};

TEST_F(ConsoleTickets, AGoodTicketIsMintedWithTheGlobalSession) {
  add_agent("the-agent", kName);
  // Two minutes ahead, so the ticket cannot expire while the test runs.
  const auto later = coordinator::now_epoch() + 120;
  // The answer has an extra member and its own member order. The result must drop the extra one
  // and write the four fields in a fixed order.
  answer({{"body",
           {{"extra", 1},
            {"ticket", "cvtk_good"},
            {"expires_at", later},
            {"websocket_url", ws()},
            {"protocol", "corvane.console.v1"}}}});
  auto got = info();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(fleet::to_json(*got).dump(), R"({"protocol":"corvane.console.v1","websocket_url":")" +
                                             ws() + R"(","ticket":"cvtk_good","expires_at":)" +
                                             std::to_string(later) + "}");
  auto sent = requests_to(kPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  // The request carries the global session's token, since it goes to the coordinator and not to
  // the agent.
  EXPECT_EQ(sent[0]["headers"]["authorization"], std::string("Bearer ") + fleet_test::kGlobal);
  EXPECT_EQ(sent[0]["headers"]["accept"], "application/json");
  // The POST has no body, and it says so with an explicit length of zero.
  EXPECT_EQ(sent[0]["headers"]["content-length"], "0");
  EXPECT_EQ(sent[0]["body"], "");
}

TEST_F(ConsoleTickets, AnswersThatMustNotReachThePage) {
  add_agent("the-agent", kName);
  // Read once for the whole table. A ticket made with now + 60 must still be valid when its case
  // runs, or expiry could hide the fault the case is about.
  const auto now = coordinator::now_epoch();
  const std::string invalid = "coordinator returned an invalid console ticket";
  const std::string unsafe = "coordinator returned an unsafe console WebSocket URL";
  const std::string host = "ws://127.0.0.1:" + std::to_string(port());
  J other_protocol = ticket(now + 60);
  other_protocol["protocol"] = "corvane.console.v2";
  struct Case {
    const char* what;
    J rule;
    std::string error;  // exact, or a prefix ending in ": "
  } cases[] = {
      {"expired", {{"body", ticket(now - 1)}}, invalid},
      // The command reads the clock after the test, so this is "now" or past.
      {"expiring this second", {{"body", ticket(now)}}, invalid},
      {"wrong prefix", {{"body", ticket(now + 60, "cvtx_abc")}}, invalid},
      {"prefix cut short", {{"body", ticket(now + 60, "cvtk")}}, invalid},
      {"prefix in upper case", {{"body", ticket(now + 60, "CVTK_abc")}}, invalid},
      {"another protocol", {{"body", other_protocol}}, invalid},
      {"another host",
       {{"body", ticket(now + 60, "cvtk_a", "ws://127.0.0.2:1/v1/console/connect")}},
       unsafe},
      {"wss for an http base",
       {{"body", ticket(now + 60, "cvtk_a", "wss" + host.substr(2) + "/v1/console/connect")}},
       unsafe},
      {"another path",
       {{"body", ticket(now + 60, "cvtk_a", host + "/v1/console/connect/")}},
       unsafe},
      {"with a query",
       {{"body", ticket(now + 60, "cvtk_a", host + "/v1/console/connect?t=1")}},
       unsafe},
      {"not a URL",
       {{"body", ticket(now + 60, "cvtk_a", "::")}},
       "invalid console WebSocket URL: "},
      {"missing field",
       {{"body", {{"protocol", "corvane.console.v1"}}}},
       "decode console ticket: "},
      {"garbage", {{"body", "\x01garbage"}}, "decode console ticket: "},
      {"refused",
       {{"status", 403}, {"body", {{"detail", "no"}}}},
       "authorize terminal: HTTP 403 Forbidden"},
      {"silent", {{"stall", "head"}}, "authorize terminal: "},
      {"endless", {{"endless", "{"}}, "authorize terminal: response body exceeds 16777216 bytes"},
  };
  for (auto& k : cases) {
    // Clears what the previous case scripted before its own rule goes in.
    c().reset();
    answer(k.rule);
    auto got = info();
    ASSERT_FALSE(got.ok()) << k.what;
    if (k.error.ends_with(": "))
      EXPECT_TRUE(got.error().starts_with(k.error)) << k.what << ": " << got.error();
    else
      EXPECT_EQ(got.error(), k.error) << k.what;
  }
}

TEST_F(ConsoleTickets, OnlyAWorkspaceAgentOfASignedInUserGetsATerminal) {
  // This agent has no coordinator name, so there is no ticket path to ask for on its behalf.
  add_agent("by-url", std::nullopt);
  add_agent("the-agent", kName);
  EXPECT_EQ(fleet::console_info(state_, dir_, "nobody").error(), "Not connected to nobody.");
  EXPECT_EQ(fleet::console_info(state_, dir_, "by-url").error(),
            "terminal requires a coordinator-managed Agent");
  // Signing out comes after the two refusals above, so that those are shown to happen for a user
  // who is signed in.
  sign_out();
  EXPECT_EQ(info().error(), "not signed in");
  EXPECT_TRUE(requests_to(kPath).empty());
}

TEST(ConsoleTicketUrl, SegmentsUnderTheBasePath) {
  struct Case {
    const char* base;
    const char* name;
    // Holds either the URL or the error text, whichever the call is expected to give.
    const char* result;
  } cases[] = {
      {"https://c.example", "bob", "https://c.example/a/bob/console-ticket"},
      {"https://c.example/prefix/", "bob", "https://c.example/prefix/a/bob/console-ticket"},
      {"https://c.example/prefix//", "bob", "https://c.example/prefix/a/bob/console-ticket"},
      {"https://c.example", "b/o?b#", "https://c.example/a/b%2Fo%3Fb%23/console-ticket"},
      {"https://c.example", "..", "invalid agent name \"..\": it must name one path segment"},
      {"https://c.example", "", "invalid agent name \"\": it must name one path segment"},
      {"mailto:x", "bob", "coordinator base cannot contain opaque paths"},
  };
  for (const auto& c : cases) {
    // Trailing slashes on the base are dropped, so "/prefix", "/prefix/" and "/prefix//" would all
    // lead to "/prefix/a/bob/console-ticket". The name is escaped as one segment, "b/o?b#"
    // becoming "b%2Fo%3Fb%23". A mailto base has no path that segments could be added to.
    auto u = fleet::console_ticket_url(c.base, c.name);
    EXPECT_EQ(u ? *u : u.error(), c.result) << c.base << " " << c.name;
  }
  EXPECT_TRUE(
      fleet::console_ticket_url("::", "bob").error().starts_with("invalid coordinator base: "));
}

}  // namespace

// The local host agent: what a daemon's reply must hold to name an Agent,
// and the exchange with a fake daemon that answers, stays silent, trickles,
// floods or sends garbage, and who may run it. Every failure is "no local Agent".
#include "local_host/host_agent.hpp"

#include <gtest/gtest.h>

#include "../../support/command_call.hpp"
#include "../../support/temp_dir.hpp"
#include "peer_process.hpp"

namespace {

using local_host::agent_from_reply;

std::string reply(const std::string& status_line, const std::string& body) {
  return status_line + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

TEST(HostAgentReply, NamesOnlyAnInstalledAgent) {
  const std::string ok = "HTTP/1.1 200 OK";
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {reply(ok, R"({"agent_name":"  ada  ","installed":true})"), "ada"},
      {reply(ok, " \n{\"agent_name\":\"Ada\",\"installed\":true}\n "), "Ada"},
      {reply(ok, R"({"agent_name":"ada","installed":false})"), std::nullopt},
      {reply(ok, R"({"agent_name":"ada","installed":"true"})"), std::nullopt},
      {reply(ok, R"({"agent_name":"ada"})"), std::nullopt},
      {reply(ok, R"({"agent_name":"   ","installed":true})"), std::nullopt},
      {reply(ok, R"({"agent_name":7,"installed":true})"), std::nullopt},
      {reply(ok, R"({"agent_name":"ada","installed":true} x)"), std::nullopt},
      {reply(ok, "not json"), std::nullopt},
      {reply("HTTP/1.1 404 Not Found", R"({"agent_name":"ada","installed":true})"), std::nullopt},
      {reply("HTTP/1.1 200", R"({"agent_name":"ada","installed":true})"), std::nullopt},
      {"HTTP/1.1 200 OK\r\n" + std::string(R"({"agent_name":"ada","installed":true})"),
       std::nullopt},
      {"", std::nullopt},
      {reply(ok, "{\"agent_name\":\"\xff\",\"installed\":true}"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_from_reply(c.text), c.want) << c.text;
}

TEST(HostAgentReply, TheRequestIsSixtyFourBytes) {
  EXPECT_EQ(local_host::kRequest.size(), 64u);
  EXPECT_TRUE(local_host::kRequest.starts_with("GET /host-agent HTTP/1.1\r\n"));
}

class Daemon : public ::testing::Test {
 protected:
  std::optional<std::string> ask(const std::vector<std::string>& args) {
    const auto socket = (dir_.path / "host-daemon.sock").string();
    std::vector<std::string> all{"--socket", socket};
    all.insert(all.end(), args.begin(), args.end());
    auto daemon = testing_support::PeerProcess::start_node(
        std::string(QUILLON_SOURCE_DIR) + "/tests/peers/host-daemon.mjs", all);
    EXPECT_TRUE(daemon.ok()) << (daemon.ok() ? "" : daemon.error());
    return local_host::local_host_agent_name(socket);
  }
  TempDir dir_;
};

TEST_F(Daemon, AnswersTheNameOfTheAgentItHosts) {
  EXPECT_EQ(ask({"--mode", "reply"}), "ada");
  // Slow, but the whole answer well inside the exchange's limit.
  EXPECT_EQ(ask({"--mode", "trickle", "--every", "5"}), "ada");
}

TEST_F(Daemon, ADaemonTricklingPastTheLimitMeansNoLocalAgent) {
  // Each byte comes long before a read would time out, but the whole reply
  // would take half a minute: the exchange gives up at its limit instead.
  EXPECT_EQ(ask({"--mode", "trickle", "--every", "400"}), std::nullopt);
}

TEST_F(Daemon, AnAnswerPastTheCallersDeadlineIsNotWaitedFor) {
  const auto socket = (dir_.path / "host-daemon.sock").string();
  auto daemon = testing_support::PeerProcess::start_node(
      std::string(QUILLON_SOURCE_DIR) + "/tests/peers/host-daemon.mjs",
      {"--socket", socket, "--mode", "reply"});
  ASSERT_TRUE(daemon.ok()) << daemon.error();
  // A deadline already gone: even a willing daemon is not asked.
  EXPECT_EQ(local_host::local_host_agent_name(socket, std::chrono::steady_clock::time_point{}),
            std::nullopt);
}

TEST(HostAgentOwner, OnlyTheSystemOrTheUserMaySpeakForThisComputer) {
  struct Case {
    uid_t owner, user;
    bool trusted;
  };
  for (const auto& c : std::vector<Case>{
           {0, 1000, true},
           {1000, 1000, true},
           {0, 0, true},
           {1001, 1000, false},
           {65534, 1000, false},
           {1000, 0, false},
       })
    EXPECT_EQ(local_host::trusted_daemon(c.owner, c.user), c.trusted)
        << c.owner << " for " << c.user;
}

TEST_F(Daemon, EveryHostileOrOddDaemonMeansNoLocalAgent) {
  for (std::vector<std::string> mode : {
           std::vector<std::string>{"--mode", "silent"},  // ends at the exchange limit
           {"--mode", "flood"},                           // cut at 64 KiB, then no JSON
           {"--mode", "garbage"},
           {"--mode", "no-split"},
           {"--mode", "reply", "--status", "HTTP/1.1 404 Not Found"},
           {"--mode", "reply", "--body", R"({"agent_name":"ada","installed":false})"},
       })
    EXPECT_EQ(ask(mode), std::nullopt) << mode[1] << (mode.size() > 2 ? " " + mode[3] : "");
}

TEST_F(Daemon, NoSocketMeansNoLocalAgent) {
  EXPECT_EQ(local_host::local_host_agent_name((dir_.path / "none.sock").string()), std::nullopt);
  EXPECT_EQ(local_host::local_host_agent_name(std::string(200, 'x')), std::nullopt);
}

TEST(HostAgentCommand, AnswersNullWithoutADaemon) {
  const auto* c = dispatch::find(local_host::commands(), "local_host_agent");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mode, dispatch::Mode::async);
  const auto r = command_call::run(local_host::commands(), "local_host_agent", core::json::Node{});
  ASSERT_TRUE(r.ok());
  // The fixed socket does not exist on a test machine.
  EXPECT_TRUE(r->value.is_null());
}

}  // namespace

// The local host agent: what a daemon's reply must hold to name an Agent,
// and the exchange with a fake daemon that answers, stays silent, floods or
// sends garbage. Every failure is "no local Agent".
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
  EXPECT_EQ(ask({"--mode", "trickle"}), "ada");  // slow but never two seconds between bytes
}

TEST_F(Daemon, EveryHostileOrOddDaemonMeansNoLocalAgent) {
  for (std::vector<std::string> mode : {
           std::vector<std::string>{"--mode", "silent"},  // ends after the 2 s read time-out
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

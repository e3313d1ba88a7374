// Saving an agent's file: it replaces the target only once the whole body
// has arrived, and every failure leaves an existing file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../../support/eventually.hpp"
#include "fake_agent.hpp"
#include "turns/download_writer.hpp"

namespace {

using namespace std::chrono_literals;
using a2a::AuthConfig;
using a2a::Connection;
namespace fs = std::filesystem;

// Each test starts with a fresh folder in which the target already holds "precious", so both the
// survival of old content and stray files beside it can be checked.
class Download : public a2a_test::FakeAgentTest {
 protected:
  Connection connect(a2a::ConnectionOptions options = {}) {
    a2a::AgentCard card;
    card.name = "Fake";
    card.url = agent().url("/rpc");
    auto c = Connection::create(card, AuthConfig{}, std::move(options));
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  void SetUp() override {
    a2a_test::FakeAgentTest::SetUp();
    // The process id keeps test processes running side by side out of each other's folder; the
    // removal below clears what an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("quillon-download-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = dir_ / "report.txt";
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // test body runs.
    std::ofstream(target_) << "precious";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The folder holds the target alone: nothing partial left behind.
  void expect_only_target() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.txt"});
  }
  fs::path dir_, target_;
};

TEST_F(Download, ReplacesTheFileOnlyWhenTheWholeBodyArrived) {
  auto c = connect();
  ASSERT_TRUE(turns::download_to(c, agent().url("/files/report.txt"), target_).ok());
  EXPECT_EQ(read(target_), "content of report.txt");
  expect_only_target();
}

TEST_F(Download, FailuresLeaveTheExistingFileAlone) {
  a2a::ConnectionOptions quick;
  // The stalled body below never completes, so this short timeout is what ends that read.
  quick.timeout = 700ms;
  auto c = connect(quick);

  agent().script({{"method", "GET"}, {"path", "/files/missing"}, {"status", 404}, {"body", "no"}});
  auto missing = turns::download_to(c, agent().url("/files/missing"), target_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "GET " + agent().url("/files/missing") + ": HTTP 404 Not Found: no");

  // Sends part of the body and then goes quiet. The same path serves the timeout case here and the
  // cancel case further down.
  agent().script({{"method", "GET"},
                  {"path", "/files/stalls"},
                  {"stall", "body"},
                  {"body", "partial body here"}});
  auto broken = turns::download_to(c, agent().url("/files/stalls"), target_);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("download read: ", 0), 0u) << broken.error();

  core::CancellationToken cancel;
  // A connection without the short timeout, so that the stalled read ends through the cancel and
  // not after 700 ms.
  auto slow = connect();
  // Cancelled once part of the body is on disk, so the cancel meets the
  // read however long the request took to get there.
  std::thread stopper([&] {
    // A non-empty .part file in the target's folder is the sign that the body has begun to arrive.
    // The size is read with an error code, so a file that vanishes meanwhile means "not yet"
    // instead of an exception.
    EXPECT_TRUE(testing_support::eventually([&] {
      for (const auto& e : std::filesystem::directory_iterator(target_.parent_path()))
        if (std::error_code ec; e.path().extension() == ".part" && e.file_size(ec) > 0 && !ec)
          return true;
      return false;
    }));
    // Runs even when the wait above gave up, so the download is still ended and the join can
    // return.
    cancel.cancel();
  });
  auto cancelled = turns::download_to(slow, agent().url("/files/stalls"), target_, cancel);
  // Joined before any ASSERT, since returning with a joinable thread would terminate the process.
  stopper.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "download read: request cancelled");

  // The folder does not exist, so creating the file fails; the error names the path the caller
  // chose.
  auto unwritable =
      turns::download_to(c, agent().url("/files/report.txt"), dir_ / "no-such-dir" / "x.txt");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(
      unwritable.error().rfind("create " + (dir_ / "no-such-dir" / "x.txt").string() + ": ", 0), 0u)
      << unwritable.error();

  // Checked once for all four failures: the 404, the timeout, the cancel and the missing folder.
  EXPECT_EQ(read(target_), "precious");
  expect_only_target();
}

}  // namespace

// Streamed turns against a real agent built on the reference A2A SDK
// (tests/peers/a2a-peer). The peer plays scripted turns chosen by the
// message text and lists the JSON-RPC calls it received at /__requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "a2a/card.hpp"
#include "a2a/send_stream.hpp"
#include "core/json_reader.hpp"
#include "net/http_client.hpp"
#include "peer_process.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kPeerDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/a2a-peer";

// "kind:text" for the events these turns produce, so a whole turn compares
// as one list.
std::string describe(const a2a::StreamEvent& event) {
  if (auto* e = std::get_if<a2a::event::Chunk>(&event)) return "chunk:" + e->text;
  if (auto* e = std::get_if<a2a::event::ReplaceText>(&event)) return "replace_text:" + e->text;
  if (auto* e = std::get_if<a2a::event::Status>(&event)) return "status:" + e->text;
  if (auto* e = std::get_if<a2a::event::Error>(&event)) return "error:" + e->text;
  return "other:" + std::to_string(event.index());
}

struct Call {
  std::string method;
  std::optional<std::string> id;
  bool operator==(const Call&) const = default;
};

class SdkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kPeerDir + "/node_modules/@a2a-js/sdk"))
      GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
    auto started = testing_support::PeerProcess::start_node(kPeerDir + "/server.mjs");
    ASSERT_TRUE(started.ok()) << started.error();
    peer_.emplace(std::move(*started));

    auto card = a2a::fetch_agent_card_with_bearer(peer_->base_url(), std::nullopt);
    ASSERT_TRUE(card.ok()) << card.error();
    // A bound on every request, so a turn the client fails to end comes back
    // as a failed test instead of a stream that is followed for half an hour.
    a2a::ConnectionOptions options;
    options.timeout = 10s;
    auto connection = a2a::Connection::create(std::move(*card), a2a::AuthConfig{}, options);
    ASSERT_TRUE(connection.ok()) << connection.error();
    connection_.emplace(std::move(*connection));
  }

  core::Result<a2a::StreamOutcome> send(const std::string& text) {
    return a2a::send_message_stream(*connection_, text, {}, std::nullopt, control_,
                                    [this](a2a::StreamEvent e) { events_.push_back(describe(e)); });
  }

  std::vector<std::string> chunks() const {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.starts_with("chunk:") || e.starts_with("replace_text:")) out.push_back(e);
    return out;
  }

  std::vector<Call> calls() const {
    auto response = net::HttpClient().send(net::Request::get(peer_->base_url() + "/__requests"));
    EXPECT_TRUE(response.ok() && response->success());
    std::vector<Call> out;
    if (!response.ok()) return out;
    for (const auto& r : nlohmann::json::parse(response->body)) {
      Call call{r["method"].get<std::string>(), std::nullopt};
      if (r["id"].is_string()) call.id = r["id"].get<std::string>();
      out.push_back(std::move(call));
    }
    return out;
  }

  std::optional<testing_support::PeerProcess> peer_;
  std::optional<a2a::Connection> connection_;
  a2a::StreamControl control_;
  std::vector<std::string> events_;
};

TEST_F(SdkStreamTest, StatusAndArtifactUpdatesArriveInOrder) {
  auto outcome = send("story");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(events_, (std::vector<std::string>{"status:Thinking", "chunk:Once ", "chunk:upon ",
                                               "status:Still writing", "chunk:a time."}));
  EXPECT_EQ(outcome->state, "completed");
  EXPECT_EQ(outcome->text, "Once upon a time.");
  EXPECT_FALSE(outcome->delivery_interrupted);
  EXPECT_FALSE(outcome->error);
  ASSERT_TRUE(outcome->task_id);
  EXPECT_EQ(control_.task_id->get(), outcome->task_id);
  ASSERT_TRUE(outcome->context_id);
  EXPECT_EQ(connection_->context_id, outcome->context_id);  // the next turn continues it
  EXPECT_EQ(calls(), (std::vector<Call>{{"message/stream", std::nullopt}}));
}

struct CutCase {
  const char* text;  // the peer's scripted turn
  const char* about;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class SdkCutStreamTest : public SdkStreamTest, public ::testing::WithParamInterface<CutCase> {};

// The resubscribed stream opens with a task snapshot whose artifact holds
// every chunk stored so far: "Once " and "upon " after a cut that came after
// both; after an earlier cut, "upon " too, which the agent published while no
// stream was open and so only the snapshot carries.
TEST_P(SdkCutStreamTest, IsResubscribedAndNoChunkIsRepeatedOrLost) {
  auto outcome = send(GetParam().text);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(chunks(), (std::vector<std::string>{"chunk:Once ", "chunk:upon ", "chunk:a time."}));
  EXPECT_EQ(outcome->text, "Once upon a time.");
  EXPECT_EQ(outcome->state, "completed");
  EXPECT_FALSE(outcome->delivery_interrupted);
  EXPECT_FALSE(outcome->error);
  ASSERT_TRUE(outcome->task_id);
  EXPECT_EQ(calls(), (std::vector<Call>{{"message/stream", std::nullopt},
                                        {"tasks/resubscribe", outcome->task_id}}));
  // What the agent said after the resubscription reaches the page once.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "status:Still writing"), 1);
  EXPECT_EQ(events_.back(), "chunk:a time.");
}

INSTANTIATE_TEST_SUITE_P(Cuts, SdkCutStreamTest,
                         ::testing::Values(CutCase{"story, cut", "AfterTheSecondChunk"},
                                           CutCase{"story, cut early", "BeforeAChunkOfTheGap"}),
                         [](const auto& info) { return std::string(info.param.about); });

TEST_F(SdkStreamTest, ATaskFinishedWhileCutOffIsSettledBySnapshot) {
  // The SDK refuses to resubscribe to a finished task with an error frame on
  // a 200 stream; like a refusal by status, that moves on to the next attempt
  // and, after the last one, to tasks/get.
  auto outcome = send("story, cut late");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->state, "completed");
  EXPECT_EQ(outcome->text, "Once upon a time.");
  EXPECT_FALSE(outcome->delivery_interrupted);
  EXPECT_FALSE(outcome->error);
  ASSERT_TRUE(outcome->task_id);
  const Call resubscribe{"tasks/resubscribe", outcome->task_id};
  EXPECT_EQ(calls(), (std::vector<Call>{{"message/stream", std::nullopt},
                                        resubscribe,
                                        resubscribe,
                                        resubscribe,
                                        resubscribe,
                                        {"tasks/get", outcome->task_id}}));
}

TEST_F(SdkStreamTest, AQuestionEndsTheTurnThoughItsFrameIsNotFinal) {
  // The input-required frame says final:false and the peer keeps the response
  // open, as an agent waiting for the answer does.
  auto outcome = send("ask");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->state, "input-required");
  EXPECT_FALSE(outcome->delivery_interrupted);
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(events_, (std::vector<std::string>{"status:Looking", "status:Which city?"}));
  EXPECT_EQ(calls(), (std::vector<Call>{{"message/stream", std::nullopt}}));
}

}  // namespace

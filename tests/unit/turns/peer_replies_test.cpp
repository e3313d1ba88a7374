// The replies of conformant agents, on both roads (streamed and blocking):
// the reference SDK's own server (tests/peers/a2a-peer) and an agent written
// from the protocol's JSON shapes alone (tests/peers/protocol-agent.mjs).
// What the send resolves with, what reached the page, and what the agent
// received.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.hpp"
#include "node_peer.hpp"
#include "turns/agent_files.hpp"
#include "turns/blocking_send.hpp"
#include "turns/cancel_task.hpp"
#include "turns/streaming_send.hpp"

namespace {

using namespace turns_test;

const std::string kSdkDir = std::string(QUILLON_SOURCE_DIR) + "/tests/peers/a2a-peer";

// One peer and the texts of its scripted turns.
struct Peer {
  const char* name;
  bool sdk;
  const char* agent_path;  // where its card lives under the peer's base
  const char* status_turn;
  const char* status_answer;
  const char* message_turn;
  const char* message_answer;
  const char* sign_in;
};

const Peer kPeers[] = {
    {"Sdk", true, "", "what is the answer", "echo: what is the answer", "hello world",
     "Hello World", "Sign in at https://login.example/peer to continue."},
    {"Protocol", false, "/agent", "status answer", "The answer is 42.", "message",
     "Hello from a message.", "Sign in at https://login.example/protocol to continue."},
};

enum class Road { stream, blocking };
const Road kRoads[] = {Road::stream, Road::blocking};
const char* name(Road road) {
  return road == Road::stream ? "streamed" : "blocking";
}

class PeerReplies : public NodePeerTest<::testing::TestWithParam<Peer>> {
 protected:
  void SetUp() override {
    const Peer& p = GetParam();
    if (p.sdk && !std::filesystem::exists(kSdkDir + "/node_modules/@a2a-js/sdk"))
      GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
    start_peer(p.sdk ? kSdkDir + "/server.mjs"
                     : std::string(QUILLON_SOURCE_DIR) + "/tests/peers/protocol-agent.mjs",
               p.agent_path);
  }

  core::Result<turns::SendResult> send(Road road, const turns::SendArgs& a) {
    if (road == Road::stream) return turns::streaming_send(state_, env_, a, events_.sink());
    return turns::blocking_send(state_, env_, a);
  }

  // The JSON-RPC calls, as "method" or "method task=<taskId of the message>".
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const json& r : received()) {
      // The SDK peer lists JSON-RPC calls; the other lists every request.
      const json& call = GetParam().sdk ? r : r["body"];
      if (!GetParam().sdk && r["method"] != "POST") continue;
      // Prewarms and other posts without a method are no calls.
      if (!call.is_object() || !call.contains("method") || !call["method"].is_string()) continue;
      const json& body = call;
      std::string method = call["method"];
      if (method == "message/stream" || method == "message/send") {
        json task = GetParam().sdk ? r.value("task_id", json())
                                   : body["params"]["message"].value("taskId", json());
        if (task.is_string()) method += " task=" + task.get<std::string>();
      }
      out.push_back(method);
    }
    return out;
  }
  std::vector<std::string> received_since(std::size_t before) {
    auto all = calls();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }

  // The types of the stream messages the page received, with their texts.
  std::vector<std::string> page_saw() {
    std::vector<std::string> out;
    for (const json& e : events_.values()) {
      std::string line = e["msg"]["type"];
      if (e["msg"].contains("text")) line += ":" + e["msg"]["text"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }

  // The reply text as the page builds it from the chunks and replacements.
  std::string page_text() {
    std::string text;
    for (const json& e : events_.values()) {
      if (e["msg"]["type"] == "chunk") text += e["msg"]["text"].get<std::string>();
      if (e["msg"]["type"] == "replace_text") text = e["msg"]["text"];
    }
    return text;
  }
};

// The answer sits in the status that ends the task: it is the reply text on
// both roads, and the streamed road still shows it as the turn's step.
TEST_P(PeerReplies, AnAnswerInTheFinalStatusIsTheReply) {
  for (Road road : kRoads) {
    SCOPED_TRACE(name(road));
    events_.clear();
    auto r = send(road, args(GetParam().status_turn));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->state, "completed");
    EXPECT_EQ(r->text, GetParam().status_answer);
    EXPECT_FALSE(r->error);
    if (road == Road::stream) {
      auto saw = page_saw();
      EXPECT_NE(
          std::find(saw.begin(), saw.end(), std::string("status:") + GetParam().status_answer),
          saw.end());
    }
  }
}

// A Message in place of a task ends the turn as completed: no resubscribe,
// no snapshot, no interruption.
TEST_P(PeerReplies, AMessageResultEndsTheTurnCompleted) {
  for (Road road : kRoads) {
    SCOPED_TRACE(name(road));
    const std::size_t before = calls().size();
    auto r = send(road, args(GetParam().message_turn));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->state, "completed");
    EXPECT_EQ(r->text, GetParam().message_answer);
    EXPECT_EQ(r->task_id, "");
    EXPECT_TRUE(r->context_id);
    EXPECT_FALSE(r->error);
    EXPECT_FALSE(r->delivery_interrupted);
    EXPECT_EQ(received_since(before),
              std::vector<std::string>{road == Road::stream ? "message/stream" : "message/send"});
  }
}

// The agent's question is the reply, and the answer goes to the same task:
// the next message names it, and the waiting task completes.
TEST_P(PeerReplies, AQuestionIsAnsweredInTheSameTask) {
  for (Road road : kRoads) {
    SCOPED_TRACE(name(road));
    const std::size_t before = calls().size();
    auto asked = send(road, args("ask"));
    ASSERT_TRUE(asked.ok()) << asked.error();
    EXPECT_EQ(asked->state, "input-required");
    EXPECT_EQ(asked->text, "Which city?");
    ASSERT_FALSE(asked->task_id.empty());

    turns::SendArgs answer = args("Paris");
    answer.task_id = asked->task_id;
    answer.context_id = asked->context_id;
    auto done = send(road, answer);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done->state, "completed");
    EXPECT_EQ(done->text, "Sunny in Paris.");
    EXPECT_EQ(done->task_id, asked->task_id);
    const std::string method = road == Road::stream ? "message/stream" : "message/send";
    EXPECT_EQ(received_since(before),
              (std::vector<std::string>{method, method + " task=" + asked->task_id}));
  }
}

// A task that needs the user's sign-in ends the turn with the agent's words,
// like a question; nothing is resubscribed, and the next message continues it.
TEST_P(PeerReplies, AuthRequiredEndsTheTurnWithTheAgentsText) {
  for (Road road : kRoads) {
    SCOPED_TRACE(name(road));
    const std::size_t before = calls().size();
    auto r = send(road, args("sign in"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->state, "auth-required");
    EXPECT_EQ(r->text, GetParam().sign_in);
    EXPECT_FALSE(r->error);
    EXPECT_FALSE(r->delivery_interrupted);
    const std::string method = road == Road::stream ? "message/stream" : "message/send";
    EXPECT_EQ(received_since(before), std::vector<std::string>{method});

    turns::SendArgs next = args("done");
    next.task_id = r->task_id;
    next.context_id = r->context_id;
    auto continued = send(road, next);
    ASSERT_TRUE(continued.ok()) << continued.error();
    EXPECT_EQ(continued->text, "Signed in; here is your data.");
  }
}

// Every file part becomes a file link: the one sent inline as bytes (read
// back from memory) and the one by URI in an artifact not named "files".
TEST_P(PeerReplies, EveryFilePartOfTheReplyIsAFile) {
  for (Road road : kRoads) {
    SCOPED_TRACE(name(road));
    events_.clear();
    auto r = send(road, args("files"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->state, "completed");
    EXPECT_EQ(r->text, "Here is the report.");
    ASSERT_EQ(r->files.size(), 2u);
    EXPECT_EQ(r->files[0].name, "notes.txt");
    EXPECT_EQ(r->files[0].mime_type, "text/plain");
    EXPECT_EQ(r->files[1].name, "data.csv");
    EXPECT_EQ(r->files[1].uri, peer_->base_url() + "/files/data.csv");
    if (road == Road::stream) {
      auto saw = page_saw();
      EXPECT_NE(std::find(saw.begin(), saw.end(), "files"), saw.end());
    }

    auto inline_file = turns::read_file_b64(state_, agent_id_, r->files[0].uri);
    ASSERT_TRUE(inline_file.ok()) << inline_file.error();
    EXPECT_EQ(inline_file->b64, core::encoding::base64_encode("inline notes\n"));
    EXPECT_EQ(inline_file->mime, "text/plain");
    auto shared = turns::read_file_b64(state_, agent_id_, r->files[1].uri);
    ASSERT_TRUE(shared.ok()) << shared.error();
    EXPECT_EQ(shared->b64, core::encoding::base64_encode("a,b\n1,2\n"));
  }
}

// The words of the status that ends the task join the text the artifacts
// gave, on both roads.
TEST_P(PeerReplies, TheFinalStatusJoinsTheArtifactText) {
  for (Road road : kRoads) {
    SCOPED_TRACE(name(road));
    auto r = send(road, args("report, done"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->state, "completed");
    EXPECT_EQ(r->text, "Here is the report.\n\nDone.");
  }
}

// A chunk without `append: true` replaces its artifact, and artifacts whose
// chunks alternate each keep their own text: in the answer and on the page.
TEST_P(PeerReplies, ArtifactsAreReplacedAndKeptApart) {
  struct Case {
    const char* turn;
    const char* text;
  } cases[] = {{"versions", "Version three."}, {"interleaved", "A1A2B1B2"}};
  for (Road road : kRoads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name(road)) + " " + c.turn);
      events_.clear();
      auto r = send(road, args(c.turn));
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->text, c.text);
      if (road == Road::stream) {
        EXPECT_EQ(page_text(), c.text);
      }
    }
  }
}

// A stream request refused before streaming comes back as plain JSON: its
// error is the send's error, on the streamed road as on the blocking one.
TEST_P(PeerReplies, ARefusalAnsweredAsPlainJsonIsShown) {
  turns::SendArgs refused = args(GetParam().sdk ? "x" : "refuse");
  // The SDK refuses a message that names a task it does not know.
  if (GetParam().sdk) refused.task_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string code = GetParam().sdk ? "-32001" : "-32602";
  auto streamed = send(Road::stream, refused);
  ASSERT_FALSE(streamed.ok());
  EXPECT_TRUE(streamed.error().starts_with("agent error: {\"code\":" + code)) << streamed.error();
  auto blocking = send(Road::blocking, refused);
  ASSERT_FALSE(blocking.ok());
  EXPECT_TRUE(blocking.error().starts_with("agent error " + code + ": ")) << blocking.error();
}

// The reference SDK that speaks only its newer protocol, behind a card kept
// from before: its refusal of every 0.3 call names the agent and the version
// it speaks, on both roads.
TEST(PeerVersions, AnAgentRefusingOurVersionIsNamedAsSuch) {
  if (!std::filesystem::exists(kSdkDir + "/node_modules/@a2a-js/sdk"))
    GTEST_SKIP() << "run npm ci in tests/peers/a2a-peer first";
  auto peer = testing_support::PeerProcess::start_node(
      kSdkDir + "/server.mjs", {"--protocol", "card-only", "--name", "Nova"});
  ASSERT_TRUE(peer.ok()) << peer.error();
  TempDir dir;
  app_state::AppState state;
  auto info = conversations::connect(state, peer->base_url(), {}, false, dir.path,
                                     conversations::AgentOptions::standard());
  ASSERT_TRUE(info.ok()) << info.error();
  turns::SendArgs a;
  a.agent_id = peer->base_url();
  a.text = "hello";
  turns::SendEnv env;
  Events events;
  const std::string words =
      "Nova speaks A2A 1.0, and this version of Quillon talks A2A 0.3 only. Ask whoever runs "
      "the agent to switch on its A2A 0.3 support.";
  auto streamed = turns::streaming_send(state, env, a, events.sink());
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error(), words);
  auto blocking = turns::blocking_send(state, env, a);
  ASSERT_FALSE(blocking.ok());
  EXPECT_EQ(blocking.error(), words);
}

// The protocol agent's process dies a few ticks into its reply: every
// attempt to follow the task again finds nobody, and the turn says so while
// keeping what arrived.
TEST_P(PeerReplies, AnAgentThatDiesMidReplyIsReportedUnreachable) {
  if (GetParam().sdk) GTEST_SKIP() << "only the protocol agent plays a dying turn";
  auto r = send(Road::stream, args("ticking, dying"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "failed");
  EXPECT_TRUE(r->delivery_interrupted);
  EXPECT_TRUE(r->agent_unreachable);
  EXPECT_TRUE(r->text.starts_with("tick 0 tick 1 tick 2 ")) << r->text;
}

// The protocol agent answers tasks/cancel of a stubborn task with -32002 and
// ticks on: the stop says so, and the turn goes on until the agent ends it.
TEST_P(PeerReplies, AStopTheAgentRefusesLeavesTheTurnToTheAgent) {
  if (GetParam().sdk) GTEST_SKIP() << "only the protocol agent refuses to cancel";
  auto turn =
      std::async(std::launch::async, [&] { return send(Road::stream, args("ticking, stubborn")); });
  ASSERT_TRUE(eventually([&] { return events_.size() >= 3; }));
  auto stop = turns::cancel_task(state_, agent_id_);
  ASSERT_FALSE(stop.ok());
  EXPECT_TRUE(stop.error().starts_with("task not cancelable: ")) << stop.error();
  EXPECT_EQ(turn.wait_for(0ms), std::future_status::timeout) << "the refused stop ended the turn";
  const std::size_t seen = events_.size();
  ASSERT_TRUE(eventually([&] { return events_.size() > seen + 2; })) << "the ticks stopped";
  auto released = net::HttpClient().send(net::Request::post(peer_->base_url() + "/__release"));
  ASSERT_TRUE(released.ok() && released->success());
  auto r = turn.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->state, "completed");
  EXPECT_TRUE(r->text.ends_with("done.")) << r->text;
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerReplies, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

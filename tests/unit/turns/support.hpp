#pragma once
// What the turn tests share: a session on the fake agent, the frames an
// agent streams, a recorder of the events a turn hands the page, and sends
// run on threads of their own so a test can act while they run.
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "../../support/eventually.hpp"
#include "a2a/stream_msg.hpp"
#include "app_state/app_state.hpp"
#include "fake_agent.hpp"
#include "turns/streaming_send.hpp"

namespace turns_test {

using a2a_test::json;
using namespace std::chrono_literals;

// One server-sent event carrying a JSON-RPC result.
std::string sse(const json& result);
std::string status(const std::string& task, const std::string& state, bool final = false);
std::string text_chunk(const std::optional<std::string>& task, const std::string& text,
                       bool append = true);
std::string disposition(const std::string& task, const std::string& state, const json& info);

// Rules for POST <path>: an event stream in timed pieces, or one that sends
// its head and then nothing.
json stream_rule(const std::vector<std::pair<int, std::string>>& pieces,
                 const std::string& path = "/rpc");
json silent_stream_rule(const std::string& path = "/rpc");
json reply_rule(int status, const json& body, const std::string& path = "/rpc");

class Events {
 public:
  turns::EventSink sink();
  std::vector<std::string> texts() const;  // each event as the page receives it
  std::vector<json> values() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<std::string> texts_;
};

class TurnTest : public a2a_test::FakeAgentTest {
 protected:
  // Registers a session whose endpoint is `path` on the fake agent; the
  // agent id is the endpoint URL.
  std::shared_ptr<app_state::AgentSession> connect(const std::string& path = "/rpc",
                                                   bool mid_task_extension = true,
                                                   a2a::AuthConfig auth = {});
  std::string id(const std::string& path = "/rpc") { return agent().url(path); }

  turns::SendArgs args(const std::string& text = "hello", const std::string& path = "/rpc");
  std::future<core::Result<turns::SendResult>> start_send(turns::SendArgs a);
  // The same, with each event also handed to `also` on the turn's thread,
  // while the turn still holds its connection.
  std::future<core::Result<turns::SendResult>> start_send(turns::SendArgs a, turns::EventSink also);

  // JSON-RPC methods the agent received at `path`, in order, and their bodies.
  std::vector<std::string> methods(const std::string& path = "/rpc");
  std::vector<json> bodies(const std::string& path = "/rpc");

  // Scripts the rules so that they answer in the order given.
  void script_in_order(const std::vector<json>& rules);

  app_state::AppState state;
  turns::SendEnv env;
  Events events;
};

using testing_support::eventually;

}  // namespace turns_test

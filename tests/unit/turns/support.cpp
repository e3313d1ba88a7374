/*
 * Scripts the fake agent, runs sends against it and records what each turn hands the page. A test
 * that needs a session calls connect, which registers one under the endpoint URL that args later
 * puts in agent_id; the two must use the same path for the lookup to succeed. start_send then runs
 * streaming_send on a thread of its own, and its events flow into Events, whose mutex lets the
 * test thread read while the turn still appends. Requests the agent received come back through
 * bodies and methods.
 */
#include "support.hpp"

#include <thread>

namespace turns_test {

std::string sse(const json& result) {
  // The blank line ends the event, so several of these strings can be joined into one piece and
  // still be read as separate events.
  return "data: " + json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump() + "\n\n";
}

std::string status(const std::string& task, const std::string& state, bool final) {
  return sse({{"kind", "status-update"},
              {"taskId", task},
              {"contextId", "ctx-1"},
              {"status", {{"state", state}}},
              {"final", final}});
}

std::string text_chunk(const std::optional<std::string>& task, const std::string& text,
                       bool append) {
  json r = {{"kind", "artifact-update"},
            {"artifact", {{"artifactId", "a1"}, {"parts", {{{"kind", "text"}, {"text", text}}}}}},
            {"append", append}};
  // Without a task the key is left out altogether, not set to null, so the frame looks like one
  // from a stream that has not named its task.
  if (task) r["taskId"] = *task;
  return sse(r);
}

std::string disposition(const std::string& task, const std::string& state, const json& info) {
  return sse({{"kind", "status-update"},
              {"taskId", task},
              {"contextId", "ctx-1"},
              {"status", {{"state", state}}},
              {"metadata", {{"fleet_disposition", info}}},
              {"final", false}});
}

json stream_rule(const std::vector<std::pair<int, std::string>>& pieces, const std::string& path) {
  // Starts as an array so that a rule without pieces carries an empty list and not null.
  json chunks = json::array();
  for (const auto& [delay, data] : pieces) chunks.push_back({{"delay_ms", delay}, {"data", data}});
  return {{"method", "POST"},
          {"path", path},
          {"headers", {{"content-type", "text/event-stream"}}},
          {"chunks", chunks},
          {"times", 1}};
}

json silent_stream_rule(const std::string& path) {
  return {{"method", "POST"},
          {"path", path},
          {"headers", {{"content-type", "text/event-stream"}}},
          {"stall", "after-head"},
          {"times", 1}};
}

json reply_rule(int status, const json& body, const std::string& path) {
  return {{"method", "POST"}, {"path", path}, {"status", status}, {"body", body}, {"times", 1}};
}

turns::EventSink Events::sink() {
  // The sink keeps a pointer to this recorder, which must outlive it.
  return [this](const a2a::StreamEvt& evt) {
    std::lock_guard lock(m_);
    texts_.push_back(a2a::dump(a2a::to_json(evt)));
  };
}

std::vector<std::string> Events::texts() const {
  std::lock_guard lock(m_);
  return texts_;
}

std::vector<json> Events::values() const {
  std::vector<json> out;
  // Works on the copy from texts(), which has released the lock by then. Holding m_ here as well
  // would deadlock, since the mutex is not recursive.
  for (const auto& t : texts()) out.push_back(json::parse(t));
  return out;
}

std::size_t Events::size() const {
  std::lock_guard lock(m_);
  return texts_.size();
}

void Events::clear() {
  std::lock_guard lock(m_);
  texts_.clear();
}

std::shared_ptr<app_state::AgentSession> TurnTest::connect(const std::string& path,
                                                           bool mid_task_extension,
                                                           a2a::AuthConfig auth) {
  a2a::AgentCard card;
  card.name = "Fake";
  card.url = agent().url(path);
  if (mid_task_extension)
    card.capabilities.extensions.push_back(
        {"https://fleet.corvane.ai/extensions/mid-task-disposition/v1", "", false});
  auto c = a2a::Connection::create(card, std::move(auth));
  EXPECT_TRUE(c.ok());
  return state.register_session(id(path), std::move(*c), std::nullopt, std::nullopt);
}

turns::SendArgs TurnTest::args(const std::string& text, const std::string& path) {
  turns::SendArgs a;
  a.agent_id = id(path);
  a.text = text;
  return a;
}

std::future<core::Result<turns::SendResult>> TurnTest::start_send(turns::SendArgs a) {
  return start_send(std::move(a), [](const a2a::StreamEvt&) {});
}

std::future<core::Result<turns::SendResult>> TurnTest::start_send(turns::SendArgs a,
                                                                  turns::EventSink also) {
  // Reconnect waits are cut short: the tests watch what is sent, not when.
  env.stream.sleep = [](const core::CancellationToken& token, std::chrono::milliseconds) {
    // Returns at once, yet still reports a cancelled token.
    return token.is_cancelled();
  };
  // The async policy starts the turn right away; a deferred one would wait for get().
  return std::async(std::launch::async, [this, a = std::move(a), also = std::move(also)] {
    const turns::EventSink record = events.sink();
    return turns::streaming_send(state, env, a, [&](const a2a::StreamEvt& e) {
      // Recorded first, so `also` already finds the event in `events`.
      record(e);
      also(e);
    });
  });
}

std::vector<json> TurnTest::bodies(const std::string& path) {
  std::vector<json> out;
  for (auto& r : agent().recorded(path)) out.push_back(json::parse(std::string(r["body"])));
  return out;
}

std::vector<std::string> TurnTest::methods(const std::string& path) {
  std::vector<std::string> out;
  for (auto& b : bodies(path)) out.push_back(b["method"]);
  return out;
}

void TurnTest::script_in_order(const std::vector<json>& rules) {
  // Scripted last to first: this relies on the agent preferring the newest rule with uses left,
  // each being good for one request.
  for (auto it = rules.rbegin(); it != rules.rend(); ++it) agent().script(*it);
}

}  // namespace turns_test

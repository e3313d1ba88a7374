/*
 * Fetches desktop viewer tokens and sends viewer reports, each as one POST to an agent or to the
 * coordinator. A command entry resolves its destination into a Result<Target> and hands that on
 * unopened, so request_token and report also turn a failed lookup into their own kind of error.
 * Both send through post and judge the answer: a token call yields the server's JSON or a
 * structured error, a report yields nothing or a line of text. The last helpers turn those results
 * into command outcomes.
 */
#include "viewer_tokens/tokens.hpp"

#include <atomic>
#include <memory>

#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/urls.hpp"
#include "dispatch/params.hpp"
#include "net/status_text.hpp"
#include "shell/app.hpp"

namespace viewer_tokens {

// `path` must bring its own leading "/", since it is appended as it stands: a URL ending in "/x//"
// with "/livekit-token" ends in "/x/livekit-token". A failed session or bearer lookup returns from
// here, before anything is sent.
core::Result<Target> agent_target(app_state::AppState& state, std::string_view agent_id,
                                  std::string_view path) {
  auto session = QTRY(state.get(agent_id));
  Target t;
  {
    auto connection = session->connection.lock();
    t.bearer = QTRY(connection->bearer());
    // The view points into the connection's own string, so the copy into t.url has to be made
    // before the lock goes at the end of this block.
    std::string_view url = connection->url;
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    t.url = std::string(url);
  }
  t.url += path;
  return t;
}

core::Result<Target> host_target(const std::filesystem::path& config_dir, std::string_view host_id,
                                 std::string_view last) {
  auto session = QTRY(coordinator::global_coord_session(config_dir));
  // Each part is given as a segment of its own, so `last` comes without a slash, unlike
  // agent_target's `path`.
  auto url = QTRY(coordinator::segment_url(session.base, {"fleet", "hosts", host_id, last}));
  return Target{url.href(), std::move(session.token)};
}

namespace {

// For failures that come without an error record from the server; the final false marks them as
// not retryable.
DesktopTokenError failed(std::string reason) {
  return DesktopTokenError{"desktop_request_failed", std::move(reason), false};
}

// Sends on the shared coordinator client (its connect time-out, version
// headers and one-shot time-out); `answered` tells a failure before any
// answer from one while the body was read.
core::Result<net::Response> post(const Target& target, const OrderedJson& body, bool* answered) {
  auto request = net::Request::post(target.url).json(body.dump());
  if (target.bearer) request.bearer(*target.bearer);
  // The callback holds its own share of the flag, so the flag lives as long as the request keeps
  // the callback, and being atomic it may be set from another thread.
  auto head = std::make_shared<std::atomic<bool>>(false);
  request.on_head = [head](long, const net::ResponseHeaders&) {
    head->store(true);
    return true;
  };
  auto sent = coordinator::send(std::move(request));
  // Written whether or not the send succeeded, since request_token reads it just when `sent` is an
  // error.
  if (answered) *answered = head->load();
  return sent;
}

}  // namespace

// The status is judged before the body is parsed, so an error answer reaches desktop_token_error
// even when its body is not JSON.
core::Result<OrderedJson, DesktopTokenError> desktop_token_response(const net::Response& answer) {
  if (!answer.success())
    return core::ErrOf(coordinator::desktop_token_error(answer.status, answer.body));
  auto value = core::json::parse(answer.body);
  if (!value) return core::ErrOf(failed("invalid desktop response: " + value.error()));
  return value->to_ordered_json();
}

core::Result<OrderedJson, DesktopTokenError> request_token(
    const core::Result<Target>& target, const std::vector<std::string>& video_codecs) {
  if (!target) return core::ErrOf(failed(target.error()));
  OrderedJson body = OrderedJson::object();
  body["video_codecs"] = video_codecs;
  bool answered = false;
  auto sent = post(*target, body, &answered);
  if (!sent)
    return core::ErrOf(
        failed((answered ? "could not read desktop response: " : "desktop request failed: ") +
               sent.error()));
  return desktop_token_response(*sent);
}

core::Status report(const core::Result<Target>& target, const OrderedJson& body,
                    std::string_view send_phrase, std::string_view status_phrase) {
  // A lookup error passes through without either phrase, whereas a 503 answer to livekit_fallback
  // becomes "livekit-fallback returned " and the status text.
  if (!target) return core::Err(target.error());
  auto sent = post(*target, body, nullptr);
  if (!sent) return core::Err(std::string(send_phrase) + sent.error());
  if (!sent->success())
    return core::Err(std::string(status_phrase) + net::status_text(sent->status));
  return {};
}

namespace {

using dispatch::Call;
using dispatch::Outcome;

// The page's payload as it wrote it, members in their order.
using payload_arg = dispatch::ordered<"payload">;

core::Result<Target> agent_of(const Call& call, std::string_view agent_id, std::string_view path) {
  const auto state =
      QTRY(app_state::required(call, "Not connected to " + std::string(agent_id) + "."));
  return agent_target(*state, agent_id, path);
}

// Needs no application state, unlike agent_of: the configuration directory is enough to find the
// global session.
core::Result<Target> host_of(const Call& call, std::string_view host_id, std::string_view last) {
  auto dir = QTRY(app_dirs::config_dir(call));
  return host_target(dir, host_id, last);
}

Outcome token_outcome(core::Result<OrderedJson, DesktopTokenError> token) {
  if (!token) return core::ErrOf(nlohmann::json(coordinator::to_json(token.error())));
  return dispatch::ordered_answer(*token);
}

Outcome report_outcome(core::Status done) {
  if (!done) return core::Err(std::move(done).error());
  return nlohmann::json(nullptr);
}

Outcome livekit_token(Call& call, std::string agent_id, std::vector<std::string> codecs) {
  return token_outcome(request_token(agent_of(call, agent_id, "/livekit-token"), codecs));
}

Outcome livekit_host_token(Call& call, std::string host_id, std::vector<std::string> codecs) {
  return token_outcome(request_token(host_of(call, host_id, "livekit-viewer-token"), codecs));
}

Outcome livekit_fallback(Call& call, std::string agent_id) {
  return report_outcome(report(agent_of(call, agent_id, "/livekit-fallback"), OrderedJson::object(),
                               "livekit fallback: ", "livekit-fallback returned "));
}

Outcome livekit_host_fallback(Call& call, std::string host_id) {
  return report_outcome(report(host_of(call, host_id, "livekit-fallback"), OrderedJson::object(),
                               "livekit host fallback: ", "livekit-fallback returned "));
}

Outcome livekit_diagnostics(Call& call, std::string agent_id, OrderedJson payload) {
  return report_outcome(report(agent_of(call, agent_id, "/livekit-diagnostics"), payload,
                               "livekit diagnostics: ", "livekit-diagnostics returned "));
}

Outcome livekit_host_diagnostics(Call& call, std::string host_id, OrderedJson payload) {
  return report_outcome(report(host_of(call, host_id, "livekit-diagnostics"), payload,
                               "livekit host diagnostics: ", "livekit-diagnostics returned "));
}

}  // namespace

// The table has static storage, so the returned span stays valid. The extractors of an entry
// follow the order of its handler's parameters after `call`.
std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      async("livekit_token", entry<livekit_token, text<"agentId">, texts<"videoCodecs">>),
      async("livekit_host_token", entry<livekit_host_token, text<"hostId">, texts<"videoCodecs">>),
      async("livekit_fallback", entry<livekit_fallback, text<"agentId">>),
      async("livekit_host_fallback", entry<livekit_host_fallback, text<"hostId">>),
      async("livekit_diagnostics", entry<livekit_diagnostics, text<"agentId">, payload_arg>),
      async("livekit_host_diagnostics",
            entry<livekit_host_diagnostics, text<"hostId">, payload_arg>),
  });
  return kTable;
}

}  // namespace viewer_tokens

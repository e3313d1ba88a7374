/*
 * Puts two kinds of request to the coordinator on the tenant session and turns their failures into
 * the fixed sentences of the header. Both functions take the same path: refuse bad input first,
 * then look up the session, send with a time limit and a cap on the answer, and sort what came
 * back. A failed session lookup is the exception, since its own error goes up unchanged.
 */
#include "connection_setup/requests.hpp"

#include "connection_setup/allow_list.hpp"
#include "coordinator/request.hpp"
#include "core/encoding.hpp"
#include "core/json_reader.hpp"
#include "core/json_text.hpp"

namespace connection_setup {
namespace {

// The byte limit equals the cap given to the send, so an answer that was let through is not
// refused here for its size.
core::json::ParseOptions answer_options() {
  core::json::ParseOptions o;
  o.max_depth = 128;
  o.max_bytes = kMaxAnswer;
  return o;
}

// The error is told apart by its opening words alone. If the sender's wording changes, an
// oversized answer is reported as an unavailable coordinator instead of an unreadable one.
bool body_over_cap(const std::string& error) {
  return error.starts_with("response body exceeds");
}

}  // namespace

std::string not_accepted(long status) {
  return "Connection setup request was not accepted (" + std::to_string(status) +
         "). Check your access and try again.";
}

core::Result<std::string> connection_request(const std::filesystem::path& config_dir,
                                             std::string_view path, std::string_view method,
                                             const std::optional<nlohmann::json>& body,
                                             const Limits& limits) {
  if (!allowed(path, method)) return core::Err(std::string(kUnsupported));
  // A JSON null counts as no body: it is not measured, and a POST then sends "{}".
  const bool has_body = body && !body->is_null();
  // A body of exactly 16000 bytes passes, 16001 is refused. The check also covers a body given
  // with a GET, although that one is not sent.
  if (has_body && core::json::dump(*body).size() > kMaxBody)
    return core::Err(std::string(kUnsupported));
  auto session = QTRY(coordinator::coord_session(config_dir));

  // A GET goes without a body, a POST with the page's or "{}".
  std::optional<nlohmann::json> sent;
  if (method == "POST") sent = has_body ? *body : nlohmann::json::object();
  auto answer = coordinator::send(session, {.method = method,
                                            .to = coordinator::PastedPath{std::string(path)},
                                            .body = std::move(sent),
                                            .headers = {{"Accept", "application/json"}},
                                            .timeout = limits.request,
                                            .max_body = kMaxAnswer});
  if (!answer) {
    if (body_over_cap(answer.error())) return core::Err(std::string(kUnreadable));
    return core::Err(std::string(kUnavailable));
  }
  if (!answer->success()) return core::Err(not_accepted(answer->status));
  // The parsed value is dropped. It only proves that the text is JSON, and the page gets the
  // original text, so key order and number spelling survive.
  if (!core::json::parse(answer->body, answer_options()))
    return core::Err(std::string(kUnreadable));
  return std::move(answer->body);
}

core::Status cancel_connection_task(const std::filesystem::path& config_dir,
                                    std::string_view agent_name, std::string_view task_id,
                                    const Limits& limits) {
  // The name is checked before it becomes part of the gateway path below. A task id may have 1 to
  // 200 bytes.
  if (!agent(agent_name) || task_id.empty() || task_id.size() > 200)
    return core::Err(std::string(kInvalidTask));
  auto session = QTRY(coordinator::coord_session(config_dir));

  const nlohmann::json rpc{{"id", core::encoding::uuid_v4()},
                           {"jsonrpc", "2.0"},
                           {"method", "tasks/cancel"},
                           {"params", {{"id", std::string(task_id)}}}};
  auto answer = coordinator::send(
      session, {.method = "POST",
                .to = coordinator::PastedPath{"/a/" + std::string(agent_name) + "/"},
                .body = rpc,
                .headers = {{"Accept", "application/json"}},
                .timeout = limits.cancel,
                .max_body = kMaxAnswer});
  if (!answer) {
    // An oversized answer means the agent did reply, but unusably, so it gets the same sentence as
    // one that does not parse. Other send failures only say that no pause was confirmed.
    if (body_over_cap(answer.error())) return core::Err(std::string(kInvalidPause));
    return core::Err(std::string(kNotConfirmed));
  }
  if (!answer->success()) return core::Err(std::string(kNotConfirmed));
  auto parsed = core::json::parse(answer->body, answer_options());
  if (!parsed) return core::Err(std::string(kInvalidPause));
  // A 2xx answer can still carry a JSON-RPC error: the agent refused the stop.
  if (parsed->kind == core::json::Node::Kind::Object)
    for (const auto& m : parsed->members)
      if (m.key == "error") return core::Err(std::string(kNotConfirmed));
  return {};
}

}  // namespace connection_setup

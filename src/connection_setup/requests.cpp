#include "connection_setup/requests.hpp"

#include "connection_setup/allow_list.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "core/encoding.hpp"
#include "core/json_reader.hpp"

namespace connection_setup {
namespace {

core::json::ParseOptions answer_options() {
  core::json::ParseOptions o;
  o.max_depth = 128;
  o.max_bytes = kMaxAnswer;
  return o;
}

std::string tenant_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

core::Result<coordinator::TenantSession> tenant(const std::filesystem::path& config_dir) {
  auto global = QTRY(coordinator::global_coord_session(config_dir));
  return coordinator::resolve_tenant_session(config_dir, global.base, global.token);
}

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
  std::optional<std::string> text;
  if (body && !body->is_null()) {
    text = body->dump();
    if (text->size() > kMaxBody) return core::Err(std::string(kUnsupported));
  }
  auto session = QTRY(tenant(config_dir));

  net::Request request;
  request.url = tenant_base(session.base) + std::string(path);
  if (method == "POST") {
    request.method = "POST";
    request.json(text.value_or("{}"));
  }
  request.bearer(session.bearer).header("Accept", "application/json");
  request.timeout = limits.request;
  request.max_body = kMaxAnswer;

  auto answer = coordinator::send(std::move(request));
  if (!answer) {
    if (body_over_cap(answer.error())) return core::Err(std::string(kUnreadable));
    return core::Err(std::string(kUnavailable));
  }
  if (!answer->success()) return core::Err(not_accepted(answer->status));
  if (!core::json::parse(answer->body, answer_options()))
    return core::Err(std::string(kUnreadable));
  return std::move(answer->body);
}

core::Status cancel_connection_task(const std::filesystem::path& config_dir,
                                    std::string_view agent_name, std::string_view task_id,
                                    const Limits& limits) {
  if (!agent(agent_name) || task_id.empty() || task_id.size() > 200)
    return core::Err(std::string(kInvalidTask));
  auto session = QTRY(tenant(config_dir));

  const nlohmann::json rpc{{"id", core::encoding::uuid_v4()},
                           {"jsonrpc", "2.0"},
                           {"method", "tasks/cancel"},
                           {"params", {{"id", std::string(task_id)}}}};
  net::Request request =
      net::Request::post(tenant_base(session.base) + "/a/" + std::string(agent_name) + "/");
  request.json(rpc.dump());
  request.bearer(session.bearer).header("Accept", "application/json");
  request.timeout = limits.cancel;
  request.max_body = kMaxAnswer;

  auto answer = coordinator::send(std::move(request));
  if (!answer) {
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

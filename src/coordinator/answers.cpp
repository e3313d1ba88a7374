#include "coordinator/answers.hpp"

#include "coordinator/http.hpp"
#include "coordinator/urls.hpp"
#include "core/encoding.hpp"
#include "net/status_text.hpp"

namespace coordinator {
namespace {

using core::json::OrderedJson;

std::optional<OrderedJson> body_json(const net::Response& answer) {
  auto doc = OrderedJson::parse(answer.body, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

std::string refused(const net::Response& answer, std::string_view label) {
  if (auto doc = body_json(answer); doc && doc->is_object()) {
    auto detail = doc->find("detail");
    if (detail != doc->end() && detail->is_string()) return detail->get<std::string>();
  }
  return std::string(label) + " returned " + net::status_text(answer.status);
}

// Sends one JSON POST and maps the answer; a send failure is `send_prefix` + its text.
core::Result<OrderedJson> post_json(const url::Url& target, std::string_view bearer,
                                    const OrderedJson& body, std::string_view send_prefix,
                                    std::string_view label) {
  auto request = net::Request::post(target.href());
  request.bearer(bearer).json(body.dump());
  auto answer = send(std::move(request));
  if (!answer) return core::Err(std::string(send_prefix) + answer.error());
  // An empty 2xx answer (a 204) is an accepted step, not a decoding failure.
  if (answer->success() && answer->body.find_first_not_of(" \t\r\n") == std::string::npos)
    return OrderedJson();
  return room_json(*answer, label);
}

}  // namespace

core::Result<OrderedJson> room_json(const net::Response& answer, std::string_view label) {
  if (answer.status == 401) return core::Err(std::string(kSessionExpired));
  if (!answer.success()) return core::Err(refused(answer, label));
  auto doc = body_json(answer);
  if (!doc) return core::Err(std::string(kDecodeError));
  return std::move(*doc);
}

core::Result<OrderedJson> accepted_json(const net::Response& answer, std::string_view label) {
  if (!answer.success()) return room_json(answer, label);
  return body_json(answer).value_or(OrderedJson());
}

OrderedJson to_json(const DesktopTokenError& error) {
  OrderedJson out = OrderedJson::object();
  out["code"] = error.code;
  out["reason"] = error.reason;
  out["retryable"] = error.retryable;
  return out;
}

DesktopTokenError desktop_token_error(long status, std::string_view body) {
  if (status == 401) return {"session_expired", std::string(kSessionExpired), false};
  DesktopTokenError out{"desktop_unavailable",
                        "desktop request returned " + net::status_text(status), false};
  auto doc = OrderedJson::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  auto detail = doc.find("detail");
  if (detail == doc.end() || !detail->is_object()) return out;
  auto text_within = [&](const char* key, std::size_t max, std::string& into) {
    auto v = detail->find(key);
    if (v == detail->end() || !v->is_string()) return;
    auto s = v->get<std::string>();
    if (!s.empty() && s.size() <= max) into = std::move(s);
  };
  text_within("code", 64, out.code);
  text_within("reason", 256, out.reason);
  if (auto v = detail->find("retryable"); v != detail->end() && v->is_boolean())
    out.retryable = v->get<bool>();
  return out;
}

core::Result<OrderedJson> create_job(std::string_view base, std::string_view bearer,
                                     std::string_view title, std::string_view kind,
                                     std::string_view goal, std::string_view privacy_boundary,
                                     const std::vector<std::string>& agents) {
  OrderedJson job = OrderedJson::object();
  job["acceptance_tests"] = {{"definition_of_done", std::string(goal)},
                             {"owner_review_required", true}};
  job["budget"] = OrderedJson::object();
  job["client_ref"] = "native:" + core::encoding::uuid_v4();
  job["goal"] = std::string(goal);
  job["kind"] = std::string(kind);
  job["origin_kind"] = "chat";
  job["policy"] = OrderedJson::object();
  job["privacy_boundary"] = std::string(privacy_boundary);
  job["title"] = std::string(title);
  job["visibility"] = "members";

  auto jobs_url = QTRY(coordinator_url(base, {"jobs"}));
  auto created = QTRY(post_json(jobs_url, bearer, job, "create job: ", "POST /jobs"));
  auto id = created.is_object() ? created.find("id") : created.end();
  if (!created.is_object() || id == created.end() || !id->is_string())
    return core::Err("create job returned no id");
  const std::string job_id = id->get<std::string>();

  for (const auto& agent : agents) {
    OrderedJson member = OrderedJson::object();
    member["permissions"] = {"read", "comment", "work"};
    member["principal_id"] = agent;
    member["principal_kind"] = "agent";
    member["role"] = "participant";
    auto target = QTRY(coordinator_url(base, {"jobs", job_id, "members"}));
    QTRY(post_json(target, bearer, member, "add Job member: ", "add Job member"));
  }

  OrderedJson kickoff = OrderedJson::object();
  kickoff["candidate_agents"] = agents;
  auto target = QTRY(coordinator_url(base, {"jobs", job_id, "kickoff"}));
  auto started = QTRY(post_json(target, bearer, kickoff, "start Job: ", "start Job"));
  if (started.is_object()) {
    if (auto j = started.find("job"); j != started.end()) return *j;
  }
  return started;
}

}  // namespace coordinator

/*
 * Turns HTTP answers into JSON values or error texts. The mappers look at the status first and
 * then at the body, and differ mainly in what they make of a successful answer without readable
 * JSON. Body reading goes through the strict parser, mostly by way of `read_body`, which folds the
 * outcomes of `read_body_capped` into a value or none. Desktop token failures have a mapper of
 * their own that yields a structured error.
 */
#include "coordinator/answers.hpp"

#include <optional>

#include "core/encoding.hpp"
#include "net/status_text.hpp"

namespace coordinator {
namespace {

using core::json::OrderedJson;

std::optional<OrderedJson> body_json(const net::Response& answer) {
  return read_body(answer.body);
}

std::string returned(const net::Response& answer, std::string_view label) {
  return std::string(label) + " returned " + net::status_text(answer.status);
}

// Only a string `detail` is passed on: {"detail":"room is full"} gives "room is full", while a
// list or object there falls back to the label and status.
std::string refused(const net::Response& answer, std::string_view label) {
  if (auto doc = body_json(answer); doc && doc->is_object()) {
    auto detail = doc->find("detail");
    if (detail != doc->end() && detail->is_string()) return detail->get<std::string>();
  }
  return returned(answer, label);
}

}  // namespace

core::Result<OrderedJson> room_json(const net::Response& answer, std::string_view label) {
  // Comes before the general refusal, so a `detail` sent with a 401 is not shown.
  if (answer.status == 401) return core::Err(std::string(kSessionExpired));
  if (!answer.success()) return core::Err(refused(answer, label));
  auto doc = body_json(answer);
  if (!doc) return core::Err(std::string(kDecodeError));
  return std::move(*doc);
}

core::Result<OrderedJson> accepted_json(const net::Response& answer, std::string_view label) {
  if (!answer.success()) return room_json(answer, label);
  // Any successful body that `read_body` cannot read becomes null here, broken JSON and too deep
  // nesting included, not just an empty one.
  return body_json(answer).value_or(OrderedJson());
}

core::Result<OrderedJson> answer_json(const net::Response& answer, std::string_view label) {
  if (answer.status == 401) return core::Err(std::string(kSessionExpired));
  // Only an empty body is excused. A 2xx answer with text that is not JSON goes on to the decoding
  // error, where `accepted_json` would give null.
  if (answer.success() && empty_body(answer)) return OrderedJson();
  // One reading of the body, by the strict reader.
  auto node = core::json::parse(answer.body);
  if (!answer.success()) {
    if (node && node->is_object())
      if (const auto* detail = node->find("detail");
          detail && detail->kind == core::json::Node::Kind::String)
        return core::Err(detail->text);
    return core::Err(returned(answer, label));
  }
  if (!node) return core::Err(std::string(kDecodeError));
  return node->to_ordered_json();
}

// Three outcomes: a value for JSON, a success holding none for other text, and an error for
// nesting past the cap.
core::Result<std::optional<OrderedJson>> read_body_capped(std::string_view body) {
  // The strict reader checks its nesting cap before it recurses, so the
  // value handed on is shallow enough for every later dump and copy.
  auto node = core::json::parse(body);
  if (node) return std::optional<OrderedJson>(node->to_ordered_json());
  // The reader's own words for a text nested past its cap.
  if (node.error().starts_with("recursion limit exceeded"))
    return core::Err(std::string(kDecodeError) + ": " + node.error());
  return std::optional<OrderedJson>();
}

std::optional<OrderedJson> read_body(std::string_view body) {
  auto doc = read_body_capped(body);
  if (!doc) return std::nullopt;
  // `*doc` is itself an optional, so text that is no JSON passes through as none, the same answer
  // as the error above.
  return std::move(*doc);
}

bool empty_body(const net::Response& answer) {
  // A body of zero length counts too, since the search then finds nothing either.
  return answer.body.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool readable_json(std::string_view text) {
  return core::json::parse(text).ok();
}

OrderedJson text_or_null(const net::Response& answer) {
  if (empty_body(answer)) return OrderedJson();
  // The body is not parsed: {"a":1} comes back as a JSON string holding those seven characters.
  return OrderedJson(core::encoding::utf8_lossy(answer.body));
}

OrderedJson to_json(const DesktopTokenError& error) {
  OrderedJson out = OrderedJson::object();
  out["code"] = error.code;
  out["reason"] = error.reason;
  out["retryable"] = error.retryable;
  return out;
}

// Starts from a complete fallback and replaces each field on its own when `detail` is an object
// with a usable value for it. With status 503 and a `detail` of
// {"code":"busy","reason":"","retryable":true}, the code becomes "busy", the reason stays the
// fallback text and `retryable` turns true. A 401 returns before the body is read.
DesktopTokenError desktop_token_error(long status, std::string_view body) {
  if (status == 401) return {"session_expired", std::string(kSessionExpired), false};
  DesktopTokenError out{"desktop_unavailable",
                        "desktop request returned " + net::status_text(status), false};
  auto doc = read_body(body);
  if (!doc || !doc->is_object()) return out;
  auto detail = doc->find("detail");
  if (detail == doc->end() || !detail->is_object()) return out;
  auto text_within = [&](const char* key, std::size_t max, std::string& into) {
    auto v = detail->find(key);
    if (v == detail->end() || !v->is_string()) return;
    auto s = v->get<std::string>();
    // A text past the limit is ignored, not cut: a code of 64 bytes is taken, one of 65 leaves the
    // fallback in place.
    if (!s.empty() && s.size() <= max) into = std::move(s);
  };
  text_within("code", 64, out.code);
  text_within("reason", 256, out.reason);
  if (auto v = detail->find("retryable"); v != detail->end() && v->is_boolean())
    out.retryable = v->get<bool>();
  return out;
}

}  // namespace coordinator

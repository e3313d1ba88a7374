/*
 * Turns a message's attachments into JSON file parts, keeping their order. Content within the
 * inline limit is embedded as Base64; anything larger is first PUT to the agent, and the URI it
 * answers with goes into the part. An upload asks for the bearer, which may write the token cache,
 * so the caller must hold the session lock.
 */
#include "a2a/files.hpp"

#include "a2a/client.hpp"
#include "core/encoding.hpp"
#include "net/status_text.hpp"

namespace a2a {

core::json::Json inline_file_part(const Attachment& attachment) {
  return core::json::Json{
      {"file",
       {{"bytes", core::encoding::base64_encode(attachment.bytes)}, {"name", attachment.name}}},
      {"kind", "file"}};
}

core::json::Json uploaded_file_part(std::string_view name, std::string_view uri) {
  return core::json::Json{{"file", {{"name", std::string(name)}, {"uri", std::string(uri)}}},
                          {"kind", "file"}};
}

core::Result<std::vector<Json>> Connection::build_file_parts(
    const std::vector<Attachment>& attachments) {
  std::vector<Json> parts;
  parts.reserve(attachments.size());
  for (const auto& a : attachments) {
    // The limit applies to the raw bytes: a file of exactly 5,242,880 still goes inline and
    // becomes 6,990,508 Base64 characters.
    if (a.bytes.size() <= kInlineFileLimit) {
      parts.push_back(inline_file_part(a));
      continue;
    }
    // The first failed upload fails the whole list; files uploaded before it are not withdrawn.
    std::string uri = QTRY(upload(a.name, a.bytes));
    parts.push_back(uploaded_file_part(a.name, uri));
  }
  return parts;
}

core::Result<std::string> Connection::upload(std::string_view name, std::string_view bytes) {
  // Trailing slashes are dropped so the path joins with a single one: "agent//" gives
  // "agent/a2a/upload".
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  net::Request request;
  request.method = "PUT";
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.url = base + "/a2a/upload?name=" + net::form_encode(name);
  request.body = std::string(bytes);
  // The raw bytes have no media type; an empty value keeps libcurl from
  // labelling them as a form.
  request.header("Content-Type", "");
  std::optional<std::string> credential = QTRY(bearer());
  if (credential) {
    if (!header_value_ok(*credential))
      return core::Err("upload send: invalid value for header Authorization");
    request.bearer(*credential);
  }
  // Tells a failure before the response head ("upload send") from one after it ("upload read").
  bool answered = false;
  request.on_head = [&answered](long, const net::ResponseHeaders&) {
    answered = true;
    return true;
  };
  auto response = http->send(request);
  if (!response.ok()) {
    std::string cause = credential ? redact(response.error(), *credential) : response.error();
    return core::Err((answered ? "upload read: " : "upload send: ") + cause);
  }
  // The redacted copy serves only the error text; parsing below uses the untouched body, so the
  // URI stays exact.
  const std::string body = credential ? redact(response->body, *credential) : response->body;
  if (!response->success())
    return core::Err("upload failed (HTTP " + net::status_text(response->status) + "): " + body);
  auto node = core::json::parse(response->body);
  if (!node.ok()) return core::Err("upload parse: " + node.error());
  const core::json::Node* uri = node->is_object() ? node->find("uri") : nullptr;
  if (!uri || uri->kind != core::json::Node::Kind::String)
    return core::Err("upload response missing 'uri'");
  return uri->text;
}

}  // namespace a2a

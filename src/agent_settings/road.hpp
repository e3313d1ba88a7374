#pragma once
// The road the workspace requests of this area share: a name checked as one
// path segment before anything is sent, the tenant session, one bounded send
// on the shared coordinator client, and the answer kept as text or read as
// JSON.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/resolve.hpp"
#include "coordinator/urls.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace agent_settings {

using Session = coordinator::BaseAndToken;
using Json = core::json::OrderedJson;  // answers keep the coordinator's member order
using Body = core::json::Json;         // bodies are written with sorted keys

// Refuses a name that could not be one path level of its own (empty, "."
// or ".."), so a bad name fails here and not after a session was resolved.
core::Status one_segment(std::string_view what, std::string_view value);

// The tenant base with the segments appended, each escaped as one.
core::Result<url::Url> tenant_url(const Session& session, const coordinator::Segments& segments);

// One send with the bearer; a JSON body when given, else none at all (a POST
// then goes with Content-Length 0). A transport failure is `phrase`, ": " and
// the client's description.
core::Result<net::Response> exchange(const Session& session, std::string method, std::string target,
                                     const std::optional<Body>& body, std::string_view phrase);

// True when a 2xx body holds nothing but white space: an accepted request
// (a 204 above all), which must not read as a failure and be sent again.
bool empty_body(const net::Response& answer);

// A body as text the page can hold: invalid UTF-8 replaced.
std::string body_text(const net::Response& answer);

// Whether `text` is one JSON value within the reader's depth and size caps.
bool readable_json(std::string_view text);

// `coordinator::room_json`, except that an empty 2xx answer is null and any
// other 2xx body must pass the strict reader, else the decoding error.
core::Result<Json> answer_json(const net::Response& answer, std::string_view label);

// JSON text that cannot throw on odd bytes.
std::string dump(const Json& value);
std::string dump(const Body& value);

}  // namespace agent_settings

namespace agent_settings {

// The commands that hand the page the answer as it came: the body as one
// text, or null for an empty 2xx answer (an accepted reset must not look like
// a body the page fails to parse).
Json text_or_null(const net::Response& answer);

// Session, then one request to `segments` under the tenant base, then `map`.
// `phrase` starts a transport failure's text.
using AnswerMap = core::Result<Json> (*)(const net::Response& answer, std::string_view label);
core::Result<Json> tenant_request(const std::filesystem::path& config_dir, std::string method,
                                  const coordinator::Segments& segments,
                                  const std::optional<Body>& body, std::string_view phrase,
                                  std::string_view label, AnswerMap map);

}  // namespace agent_settings

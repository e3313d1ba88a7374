#pragma once
// The road every request of this area takes: the tenant base and bearer, one
// send on the shared coordinator client (bounded by its one-shot time-out and
// body cap), and the answer mapped to a JSON value or an error text.
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/resolve.hpp"
#include "coordinator/urls.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace missions {

using Session = coordinator::BaseAndToken;
using Json = core::json::OrderedJson;  // answers keep the coordinator's member order
using Body = core::json::Json;         // bodies are written with sorted keys

// As `coordinator::room_json`, except that a 2xx answer with an empty body is
// an accepted request and gives null: the coordinator answers many writes with
// 204, and a caller that read that as a failure would send the same decision
// or budget change a second time. Any other 2xx body must be one JSON value
// within the reader's nesting cap, else the decoding error. A refusal whose
// body is not JSON within that cap reads as one without a `detail`.
core::Result<Json> answer_json(const net::Response& answer, std::string_view label);

// Whether a 2xx body holds one JSON value within the nesting cap.
bool readable_json(std::string_view body);

// The base with the segments appended, each id one escaped segment; an id
// that is "." or ".." is refused before anything is sent.
core::Result<std::string> segments_url(const Session& session, const coordinator::Segments& path);
// The base text followed by a fixed path, for the routes named by their path.
std::string pasted_url(const Session& session, std::string_view path);

// Sends once with the bearer; a transport failure is `phrase`, ": " and the cause.
core::Result<net::Response> exchange(const Session& session, std::string method, std::string url,
                                     const std::optional<Body>& body, std::string_view phrase);

// `exchange`, then `answer_json` with `label`.
core::Result<Json> request(const Session& session, std::string method, std::string url,
                           const std::optional<Body>& body, std::string_view phrase,
                           std::string_view label);

// JSON text that cannot throw: texts reaching here are valid UTF-8 already.
std::string dump(const Json& value);
std::string dump(const Body& value);

}  // namespace missions

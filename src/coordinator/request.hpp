#pragma once
// The one road of a coordinator request. A request is a value: its method,
// where it goes under the session's base, its query and body, the phrase a
// transport failure starts with, and the mapper its answer is read with (by
// name, from coordinator/answers). `send` builds the URL (nothing is sent
// when it cannot be built), sends once on the shared coordinator client with
// the session's bearer, bounded by the client's one-shot time-out and body
// cap unless the request sets its own, and `run` then maps the answer.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "coordinator/answers.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/urls.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace coordinator {

using Query = std::vector<std::pair<std::string, std::string>>;

// A path written after the base as it stands, for the routes named by their
// path ("/me/inbox"): the base's trailing "/" and the path's leading "/" meet
// as one.
struct PastedPath {
  std::string text;
};
// A whole URL its caller built by rules of its own.
struct WholeUrl {
  std::string text;
};

// The texts a segment path that cannot be built is refused with: those of
// `coordinator_url` ("coordinator URL cannot hold …") or of `segment_url`
// ("coordinator url cannot take …").
enum class PathTexts { coordinator, segment };
// Which ids are refused as dot segments: "." and ".." only, or also their
// forms with "%2e" for a dot, which a server would decode into one.
enum class DotSegments { plain, decoded_too };

// Where a request goes; segments are escaped one each under the base.
using Target = std::variant<Segments, PastedPath, WholeUrl>;

struct Request {
  std::string_view method = "GET";
  Target to{};
  Query query{};                           // appended in order
  std::optional<core::json::Json> body{};  // sent as JSON (sorted keys); none: no body
  bool empty_length = false;               // no body, sent with "Content-Length: 0"
  net::Headers headers{};                  // beside the bearer
  std::optional<std::chrono::milliseconds> timeout{};
  std::optional<std::size_t> max_body{};
  // A transport failure reads "<phrase>: <cause>", or the cause alone
  // without a phrase.
  std::string_view phrase{};
  std::string_view label{};  // how the mapper names the answer in its errors
  AnswerMap map = room_json;
  PathTexts texts = PathTexts::segment;
  DotSegments dots = DotSegments::plain;
};

// True for ".", "..", and their forms with "%2e" for a dot, in any case.
bool decoded_dot_segment(std::string_view segment);

// The URL, or why the request's path cannot make one.
core::Result<std::string> target(const BaseAndToken& session, const Request& request);
// Sends with the session's token as bearer (an empty token sends none).
core::Result<net::Response> send(const BaseAndToken& session, const Request& request);
// `send`, then the request's mapper with its label.
core::Result<core::json::OrderedJson> run(const BaseAndToken& session, const Request& request);

}  // namespace coordinator

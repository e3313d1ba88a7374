/*
 * Turns a request value into one HTTP exchange. `run` calls `send`, which has `target` make the
 * URL first, and the mapper runs only when an answer came back. The kind of target decides how the
 * URL is made: from segments, from a path joined to the base, or from a whole URL that leaves the
 * session's base unused.
 */
#include "coordinator/request.hpp"

#include "coordinator/http.hpp"
#include "core/json_text.hpp"
#include "url/url.hpp"

namespace coordinator {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

core::Result<url::Url> segment_target(std::string_view base, const Request& r,
                                      const Segments& segments) {
  const bool coordinator_texts = r.texts == PathTexts::coordinator;
  // Plain requests skip this check, so a segment such as "%2E" goes on to the URL builder.
  if (r.dots == DotSegments::decoded_too)
    for (auto segment : segments)
      if (decoded_dot_segment(segment))
        return core::Err(std::string(coordinator_texts
                                         ? "coordinator URL cannot hold the path segment \""
                                         : "coordinator url cannot take the path segment \"") +
                         std::string(segment) + "\"");
  return coordinator_texts ? coordinator_url(base, segments) : segment_url(base, segments);
}

// A text target stays as written when there is no query to add.
core::Result<std::string> with_query(std::string text, const Query& query) {
  // Without a query the text is not parsed here, so a malformed URL is not reported at this point.
  if (query.empty()) return text;
  auto u = url::parse(text);
  if (!u) return core::Err("invalid coordinator URL: " + u.error());
  for (const auto& [k, v] : query) u->append_query_pair(k, v);
  return u->href();
}

}  // namespace

bool decoded_dot_segment(std::string_view segment) {
  // The whole segment is compared: "%2E." becomes "%2e." and matches, while "..." does not.
  const std::string l = lower(segment);
  return l == "." || l == ".." || l == "%2e" || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

core::Result<std::string> target(const BaseAndToken& session, const Request& request) {
  if (const auto* segments = std::get_if<Segments>(&request.to)) {
    auto u = QTRY(segment_target(session.base, request, *segments));
    for (const auto& [k, v] : request.query) u.append_query_pair(k, v);
    return u.href();
  }
  if (const auto* path = std::get_if<PastedPath>(&request.to))
    return with_query(join_base(session.base, path->text), request.query);
  // Only WholeUrl is left after the two tests above; a new alternative in Target needs its own
  // branch before this line.
  return with_query(std::get<WholeUrl>(request.to).text, request.query);
}

core::Result<net::Response> send(const BaseAndToken& session, const Request& request) {
  net::Request r;
  r.method = std::string(request.method);
  // A URL that cannot be made returns here, before sending and without the request's phrase.
  r.url = QTRY(target(session, request));
  if (!session.token.empty()) r.bearer(session.token);
  for (const auto& h : request.headers) r.headers.push_back(h);
  // Without a body a POST goes with no content type.
  if (request.body) r.json(core::json::dump(*request.body));
  if (request.empty_length) r.header("Content-Length", "0");
  // An unset time-out stays unset here and is filled in by the shared `send`.
  r.timeout = request.timeout;
  r.max_body = request.max_body;
  auto answer = coordinator::send(std::move(r));
  if (!answer) {
    if (request.phrase.empty()) return core::Err(std::move(answer).error());
    return core::Err(std::string(request.phrase) + ": " + answer.error());
  }
  return std::move(*answer);
}

core::Result<core::json::OrderedJson> run(const BaseAndToken& session, const Request& request) {
  auto answer = QTRY(send(session, request));
  return request.map(answer, request.label);
}

}  // namespace coordinator

/*
 * Builds JSON-RPC requests for an agent and carries them, along with file transfers, over HTTP
 * with the right credential. The public calls on a connection mostly run a single-attempt function
 * through with_retry, which obtains the bearer and tries once more after a 401 when client
 * credentials are in use. Attempts hand back HTTP error statuses as ordinary responses and reserve
 * errors for requests that could not be made or completed, which is what lets the retry see the
 * 401. Plain GETs and the prewarm call also share a record of endpoints that answered 404, so
 * these are not asked again. Callers remember the bearer last sent in order to redact it from
 * texts that quote the server.
 */
#include "a2a/client.hpp"

#include "core/encoding.hpp"
#include "core/text.hpp"
#include "net/status_text.hpp"
#include "user_locale/user_locale.hpp"

namespace a2a {

namespace json = core::json;

namespace {

// Lets a path be appended without doubling the slash: "a/b//" becomes "a/b". A text of slashes
// alone becomes empty.
std::string without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// No bearer is a success that adds no header. The value is checked before it enters the request,
// and the error names the header without quoting the value.
core::Status add_bearer(net::Request& request, const std::optional<std::string>& bearer) {
  if (!bearer) return {};
  if (!header_value_ok(*bearer)) return core::Err("invalid value for header Authorization");
  request.bearer(*bearer);
  return {};
}

// Server bodies and transport errors may echo the credential, so texts quoting them are redacted
// with the bearer of that same attempt. Without a bearer the text is returned as it came.
std::string secret_free(std::string text, const std::optional<std::string>& bearer) {
  return bearer ? redact(std::move(text), *bearer) : text;
}

// "text/plain; charset=utf-8" gives "text/plain". Without a semicolon find returns npos, and
// substr then takes the whole value.
std::string content_type_media(std::string_view value) {
  const auto semi = value.find(';');
  return std::string(core::text::trim(value.substr(0, semi)));
}

}  // namespace

// Rebuilds the object from three known members instead of passing the input on, so extra members
// are dropped. Only the mode "conversation" is accepted; a missing or wrongly typed last_heard or
// interrupted falls back to an empty text or false.
std::optional<Json> bounded_voice_context(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto mode = value.find("mode");
  if (mode == value.end() || !mode->is_string() || *mode != "conversation") return std::nullopt;
  std::string heard;
  if (auto it = value.find("last_heard"); it != value.end() && it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    std::size_t chars = 0;
    std::size_t end = 0;
    // Stops at the first byte of character 513, so `end` is the byte length of the first 512
    // characters. For 600 two-byte characters that is 1024; a shorter text runs to its end and is
    // kept whole.
    for (; end < text.size(); ++end) {
      // A character starts at every byte that is not a continuation byte.
      if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && chars++ == 512) break;
    }
    heard = text.substr(0, end);
  }
  bool interrupted = false;
  if (auto it = value.find("interrupted"); it != value.end() && it->is_boolean())
    interrupted = it->get<bool>();
  return Json{{"mode", "conversation"}, {"last_heard", heard}, {"interrupted", interrupted}};
}

// Makes the whole JSON-RPC envelope with the message inside. The text part comes first even when
// the text is empty, followed by the file parts in the order given. Optional members are left out
// rather than sent as null.
Json build_message_body(std::string_view method, std::string_view text,
                        const std::vector<Json>& file_parts, bool blocking,
                        const std::optional<std::string>& context_id,
                        const std::map<std::string, Json>& metadata,
                        const std::optional<std::string>& message_id,
                        const std::optional<std::string>& task_id) {
  Json parts = Json::array();
  parts.push_back(Json{{"kind", "text"}, {"text", std::string(text)}});
  for (const auto& p : file_parts) parts.push_back(p);

  Json message = Json::object();
  message["kind"] = "message";
  message["role"] = "user";
  // A caller that passes its own id can recognise the message later; otherwise a new one is made
  // on each call. The envelope's "id" below is a separate value and is new every time.
  message["messageId"] = message_id ? *message_id : core::encoding::uuid_v4();
  message["parts"] = std::move(parts);
  if (context_id) message["contextId"] = *context_id;
  // A message that answers a waiting task names it, so the agent goes on
  // with that task instead of starting another.
  if (task_id) message["taskId"] = *task_id;
  if (!metadata.empty()) {
    Json meta = Json::object();
    for (const auto& [k, v] : metadata) meta[k] = v;
    message["metadata"] = std::move(meta);
  }

  Json configuration = Json::object();
  configuration["acceptedOutputModes"] = Json::array({"text/plain"});
  // The member is written only when true; a non-blocking request does not mention it.
  if (blocking) configuration["blocking"] = true;

  Json body = Json::object();
  body["jsonrpc"] = "2.0";
  body["id"] = core::encoding::uuid_v4();
  body["method"] = std::string(method);
  body["params"] =
      Json{{"message", std::move(message)}, {"configuration", std::move(configuration)}};
  return body;
}

// For methods whose only parameter is a task id. The outer "id" names this request, the one inside
// "params" names the task.
Json build_task_body(std::string_view method, std::string_view task_id) {
  return Json{{"id", core::encoding::uuid_v4()},
              {"jsonrpc", "2.0"},
              {"method", std::string(method)},
              {"params", Json{{"id", std::string(task_id)}}}};
}

// Works from a client, an address and a bearer, so no Connection is needed. It makes a single
// attempt without renewing a credential after a 401, and judges the outcome by the HTTP status
// alone.
core::Status send_cancel(const net::HttpClient& http, std::string_view endpoint_url,
                         const std::optional<std::string>& bearer, std::string_view task_id) {
  net::Request request = net::Request::post(std::string(endpoint_url));
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.json(build_task_body("tasks/cancel", task_id).dump());
  if (auto s = add_bearer(request, bearer); !s.ok()) return core::Err("cancel POST: " + s.error());
  auto response = http.send(request);
  if (!response.ok()) return core::Err("cancel POST: " + response.error());
  if (response->success()) return {};
  return core::Err("cancel HTTP " + net::status_text(response->status) + ": " +
                   secret_free(response->body, bearer));
}

// Checks the default headers up front, so a bad value fails here once instead of on a later
// request. No request is sent.
core::Result<Connection> Connection::create(AgentCard card, AuthConfig auth,
                                            ConnectionOptions options) {
  for (const auto& h : options.default_headers)
    if (!header_value_ok(h.value))
      return core::Err("http client: invalid value for header " + h.name);
  net::ClientOptions client;
  client.connect_timeout = options.connect_timeout;
  client.timeout = options.timeout;
  client.default_headers = std::move(options.default_headers);
  client.user_agent = std::string(kUserAgent);
  Connection c;
  // The url has to be copied before the next line moves the card away.
  c.url = card.url;
  c.card = std::move(card);
  c.http = std::make_shared<const net::HttpClient>(std::move(client));
  c.auth = std::move(auth);
  c.clock_ = std::move(options.clock);
  return c;
}

// Adds the device headers first and the bearer last; the first invalid value ends the call, and
// the caller should then not send the half-filled request.
core::Status Connection::add_request_headers(net::Request& request,
                                             const std::optional<std::string>& bearer) const {
  QTRY_VOID(add_device_headers(request));
  return add_bearer(request, bearer);
}

// Each header is added only when its value is known. Device id and locale are checked first,
// because a line break in one would start a further header.
core::Status Connection::add_device_headers(net::Request& request) const {
  if (device_id) {
    if (!header_value_ok(*device_id)) return core::Err("invalid value for header X-A2A-Device-Id");
    request.header("X-A2A-Device-Id", *device_id);
  }
  if (const auto& zone = user_locale::time_zone()) request.header("X-A2A-Tz", *zone);
  if (locale) {
    if (!header_value_ok(*locale)) return core::Err("invalid value for header X-A2A-Locale");
    request.header("X-A2A-Locale", *locale);
  }
  return {};
}

// Supplies the connection's context and task ids. Without a voice context the map stays empty, and
// build_message_body then leaves out "metadata" altogether.
Json Connection::build_request(std::string_view method, std::string_view text,
                               const std::vector<Json>& file_parts, bool blocking,
                               const std::optional<std::string>& message_id) const {
  std::map<std::string, Json> metadata;
  if (voice_context) metadata.emplace("voice_context", *voice_context);
  return build_message_body(method, text, file_parts, blocking, context_id, metadata, message_id,
                            task_id);
}

// One attempt at the agent's own url, so the bearer is attached without the credential_allowed
// test that other addresses go through. Any HTTP status comes back as a response; only a bad
// header value or a failed exchange is an error.
core::Result<net::Response> Connection::send_once(const Json& body,
                                                  const std::optional<std::string>& bearer) const {
  net::Request request = net::Request::post(url);
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.json(body.dump());
  if (auto s = add_device_headers(request); !s.ok())
    return core::Err("POST " + url + ": " + s.error());
  if (auto s = add_bearer(request, bearer); !s.ok())
    return core::Err("POST " + url + ": " + s.error());
  auto response = http->send(request);
  if (!response.ok())
    return core::Err("POST " + url + ": " + secret_free(response.error(), bearer));
  return std::move(response).value();
}

// Its error texts quote the body unredacted, since no bearer is known here; the caller has to
// redact them, as post does. A JSON-RPC error object that parses is returned as a value like any
// other answer.
core::Result<Json> Connection::read_json(const net::Response& response) {
  if (!response.success())
    return core::Err("HTTP " + net::status_text(response.status) + ": " + response.body);
  auto node = json::parse(response.body);
  if (!node.ok())
    return core::Err("parse JSON-RPC: " + node.error() + " (body: " + response.body + ")");
  return node->to_json();
}

core::Result<net::Request> Connection::make_get(std::string_view uri,
                                                const std::optional<std::string>& bearer) const {
  // The credential test below uses the routed address, not the one passed in, because that is
  // where the request really goes.
  const std::string routed = routed_uri(uri);
  net::Request request = net::Request::get(routed);
  // When the address may not have the credential, the GET still goes out, just without it.
  if (bearer && credential_allowed(routed))
    if (auto s = add_bearer(request, bearer); !s.ok())
      return core::Err("GET " + routed + ": " + s.error());
  return request;
}

core::Result<net::Response> Connection::get_once(std::string_view uri,
                                                 const std::optional<std::string>& bearer) const {
  net::Request request = QTRY(make_get(uri, bearer));
  auto response = http->send(request);
  if (!response.ok())
    return core::Err("GET " + request.url + ": " + secret_free(response.error(), bearer));
  return std::move(response).value();
}

// Differs from send_once in that the address comes from the caller: the device headers, like the
// bearer, are withheld unless the routed address may have the credential.
core::Result<net::Response> Connection::post_json_once(
    std::string_view uri, const Json& body, const std::optional<std::string>& bearer) const {
  const std::string routed = routed_uri(uri);
  net::Request request = net::Request::post(routed);
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.json(body.dump());
  if (credential_allowed(routed)) {
    if (auto s = add_device_headers(request); !s.ok())
      return core::Err("POST " + routed + ": " + s.error());
    if (auto s = add_bearer(request, bearer); !s.ok())
      return core::Err("POST " + routed + ": " + s.error());
  }
  auto response = http->send(request);
  if (!response.ok())
    return core::Err("POST " + routed + ": " + secret_free(response.error(), bearer));
  return std::move(response).value();
}

// Runs `attempt` once or twice and returns the last response, whatever its status. An attempt that
// returns an error ends the call without a retry. Since it may run twice, an attempt must reset
// what it gathered in its caller's variables.
template <class Attempt>
auto Connection::with_retry(Attempt attempt) -> decltype(attempt(std::optional<std::string>())) {
  std::optional<std::string> credential = QTRY(bearer());
  auto response = QTRY(attempt(credential));
  // Limited to client credentials, where a new token can be requested. Clearing `token` first
  // keeps bearer() from handing back the refused one. A second 401 is returned to the caller, so
  // this cannot loop.
  if (response.status == 401 && auth.uses_client_credentials()) {
    token.clear();
    credential = QTRY(bearer());
    response = QTRY(attempt(credential));
  }
  return response;
}

namespace {

// Drops query and fragment, so "/files?id=1" and "/files?id=2#top" share the key "/files".
std::string endpoint_key(std::string_view uri) {
  return std::string(uri.substr(0, uri.find_first_of("?#")));
}

}  // namespace

// Returns the failure text stored for the endpoint, or null when it should be asked. The pointer
// looks into the map, so callers copy the text at once. A workspace agent bypasses the record both
// here and in note_answer.
const std::string* Connection::known_absent(std::string_view uri) const {
  if (workspace_agent) return nullptr;
  auto it = absent_endpoints.find(endpoint_key(uri));
  return it == absent_endpoints.end() ? nullptr : &it->second;
}

void Connection::note_answer(std::string_view uri, long status, const std::string& failure) {
  // Only a 404 is remembered; other failures may pass, so they are asked again. emplace keeps the
  // first text for a key. The text is replayed later as it stands, so callers must redact it
  // before storing.
  if (!workspace_agent && status == 404) absent_endpoints.emplace(endpoint_key(uri), failure);
}

core::Result<std::string> Connection::get_text(std::string_view uri) {
  if (const std::string* absent = known_absent(uri)) return core::Err(*absent);
  // Overwritten by each attempt, so after a retry it holds the bearer of the response that is
  // quoted below.
  std::optional<std::string> sent;
  net::Response response = QTRY(with_retry([&](const std::optional<std::string>& t) {
    sent = t;
    return get_once(uri, t);
  }));
  if (response.success()) return std::move(response.body);
  std::string failure = "GET " + std::string(uri) + ": HTTP " + net::status_text(response.status) +
                        ": " + secret_free(response.body, sent);
  note_answer(uri, response.status, failure);
  return core::Err(std::move(failure));
}

// The body is built once by the caller, so a retry after a 401 repeats the same message id and
// request id.
core::Result<Json> Connection::post(const Json& body) {
  std::optional<std::string> sent;
  net::Response response = QTRY(with_retry([&](const std::optional<std::string>& t) {
    sent = t;
    return send_once(body, t);
  }));
  auto value = read_json(response);
  if (!value.ok()) return core::Err(secret_free(value.error(), sent));
  return std::move(value).value();
}

// The failure text gives the status but not the server's body, so there is nothing from the body
// to redact.
core::Status Connection::post_json(std::string_view uri, const Json& body) {
  net::Response response = QTRY(with_retry(
      [&](const std::optional<std::string>& t) { return post_json_once(uri, body, t); }));
  if (response.success()) return {};
  return core::Err("POST " + std::string(uri) + ": HTTP " + net::status_text(response.status));
}

core::Result<Json> Connection::send_message(std::string_view text,
                                            const std::vector<Attachment>& attachments,
                                            const std::optional<std::string>& message_id) {
  // Attachments are turned into parts before anything is sent; if one cannot be, the message does
  // not go out.
  std::vector<Json> parts = QTRY(build_file_parts(attachments));
  return post(build_request("message/send", text, parts, true, message_id));
}

// Collects the body in memory up to `cap` bytes and gives no partial result. The callbacks write
// to variables outside the attempt, and the checks after the retry turn those into one outcome.
core::Result<FetchedBytes> Connection::fetch_bytes(std::string_view uri, std::size_t cap) {
  FetchedBytes out;
  std::optional<std::string> read_error;
  bool over_cap = false;
  std::optional<std::string> sent;
  net::Response response =
      QTRY(with_retry([&](const std::optional<std::string>& t) -> core::Result<net::Response> {
        sent = t;
        // A second attempt starts clean; otherwise its bytes or errors would mix with those of the
        // refused first one.
        out = {};
        read_error.reset();
        over_cap = false;
        net::Request request = QTRY(make_get(uri, t));
        // Stands in for the response, since the callbacks take the status and body. A status of 0
        // means that no headers have arrived.
        net::Response head;
        request.on_head = [&](long status, const net::ResponseHeaders& headers) {
          head.status = status;
          if (auto type = headers.get("Content-Type")) out.media_type = content_type_media(*type);
          return true;
        };
        request.on_chunk = [&](std::string_view chunk) {
          if (!head.success()) {
            head.body.append(chunk);  // the error text quotes it
            return true;
          }
          // Tested before appending, so the buffer never grows past the cap: with a cap of 10 and
          // 8 bytes held, a chunk of 2 fits and a chunk of 3 stops the transfer.
          if (out.bytes.size() + chunk.size() > cap) {
            over_cap = true;
            return false;
          }
          out.bytes.append(chunk);
          return true;
        };
        auto sent_response = http->send(request);
        if (!sent_response.ok()) {
          // Without a status there is no response to judge, so the error is returned directly.
          // Once headers have arrived the error is set aside, so that a 401 still reaches
          // with_retry even if its body broke off.
          if (head.status == 0)
            return core::Err("GET " + request.url + ": " + secret_free(sent_response.error(), t));
          read_error = sent_response.error();
        }
        return head;
      }));
  // Comes first because stopping the transfer in on_chunk can also leave a read_error, which would
  // hide the real reason.
  if (over_cap) return core::Err("file exceeds " + std::to_string(cap) + " byte inline cap");
  if (!response.success())
    return core::Err("GET " + std::string(uri) + ": HTTP " + net::status_text(response.status) +
                     ": " + secret_free(response.body, sent));
  if (read_error) return core::Err("fetch read: " + secret_free(*read_error, sent));
  return out;
}

// Hands the body to the sink chunk by chunk instead of holding it in memory. The sink is begun
// only on a success status, so a 401 that leads to a retry never touches it. If the transfer
// breaks later, the sink has already received part of the data, and the returned error is the sign
// to discard it.
core::Status Connection::download(std::string_view uri, DownloadSink& sink,
                                  std::optional<core::CancellationToken> cancel) {
  std::optional<std::string> failure;  // a text that ends the download
  std::optional<std::string> sent;
  net::Response response =
      QTRY(with_retry([&](const std::optional<std::string>& t) -> core::Result<net::Response> {
        sent = t;
        failure.reset();
        net::Request request = QTRY(make_get(uri, t));
        request.cancel = cancel;
        request.stream(std::chrono::seconds(60));
        // Set after stream(), so this value is the one that stands for the request.
        request.timeout = http->options().timeout;
        request.max_body = net::kMaxDownload;
        net::Response head;
        request.on_head = [&](long status, const net::ResponseHeaders&) {
          head.status = status;
          if (!head.success()) return true;
          // A refusal by the sink is stored and the transfer stopped; the stored text, not the
          // transport's, becomes the result.
          if (auto s = sink.begin(); !s.ok()) {
            failure = s.error();
            return false;
          }
          return true;
        };
        request.on_chunk = [&](std::string_view chunk) {
          if (!head.success()) {
            // The body of an error answer is kept for the message and never reaches the sink.
            head.body.append(chunk);
            return true;
          }
          if (auto s = sink.write(chunk); !s.ok()) {
            failure = s.error();
            return false;
          }
          return true;
        };
        auto sent_response = http->send(request);
        // The test on `failure` keeps the sink's own reason from being replaced by the transport
        // error that follows from stopping.
        if (!sent_response.ok() && !failure) {
          if (head.status == 0)
            return core::Err("GET " + request.url + ": " + secret_free(sent_response.error(), t));
          failure = "download read: " + secret_free(sent_response.error(), t);
        }
        return head;
      }));
  // On a non-success status the checks below report the status and body instead, even if reading
  // that error body broke off.
  if (failure && response.success()) return core::Err(*failure);
  if (!response.success())
    return core::Err("GET " + std::string(uri) + ": HTTP " + net::status_text(response.status) +
                     ": " + secret_free(response.body, sent));
  if (failure) return core::Err(*failure);
  return {};
}

// A single POST without a body, under its own time limit. It does not go through with_retry, so a
// 401 is simply reported.
core::Status Connection::prewarm(std::chrono::milliseconds timeout) {
  const std::string target = without_trailing_slashes(url) + "/prewarm";
  // An agent that answered 404 before gets no further request; the earlier failure is returned at
  // once, before a bearer is even obtained.
  if (const std::string* absent = known_absent(target)) return core::Err(*absent);
  std::optional<std::string> credential = QTRY(bearer());
  net::Request request = net::Request::post(target);
  request.follow_redirects = true;  // bearer kept only within the first origin
  request.timeout = timeout;
  if (auto s = add_bearer(request, credential); !s.ok())
    return core::Err("prewarm send: " + s.error());
  auto response = http->send(request);
  if (!response.ok())
    return core::Err("prewarm send: " + secret_free(response.error(), credential));
  if (response->success()) return {};
  std::string failure = "prewarm failed (HTTP " + net::status_text(response->status) +
                        "): " + secret_free(response->body, credential);
  // Stored under the same `target` that known_absent looked up, and already redacted at this
  // point.
  note_answer(target, response->status, failure);
  return core::Err(std::move(failure));
}

}  // namespace a2a

#pragma once
// One agent's connection and the plain HTTP exchanges made through it: the
// JSON-RPC bodies, one POST of a body, one GET or JSON POST of an agent URL,
// and the composite calls with their single retry after HTTP 401 on a
// client-credentials connection.
//
// Every call blocks its thread (run them on workers); a caller holds the
// agent session's lock around any call that may touch the token cache.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a2a/auth.hpp"
#include "a2a/card.hpp"
#include "a2a/files.hpp"
#include "core/cancel.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace a2a {

using Json = core::json::Json;

// Settings of a connection's own HTTP client. The default headers are the
// client-version headers, which the coordinator layer supplies.
struct ConnectionOptions {
  net::Headers default_headers;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds timeout{1'800'000};  // the whole request, body included
  std::function<Clock::time_point()> clock;      // the token cache's clock; steady_clock when empty
};

// {"mode":"conversation","last_heard":…(≤ 512 characters),"interrupted":…}
// from a page's voice context, or none when it is not a conversation.
std::optional<Json> bounded_voice_context(const Json& value);

// The JSON-RPC envelope of a message method; keys sorted, no blanks when
// dumped. A task id names the waiting task the message answers.
Json build_message_body(std::string_view method, std::string_view text,
                        const std::vector<Json>& file_parts, bool blocking,
                        const std::optional<std::string>& context_id,
                        const std::map<std::string, Json>& metadata,
                        const std::optional<std::string>& message_id,
                        const std::optional<std::string>& task_id = std::nullopt);
// {"id":<uuid>,"jsonrpc":"2.0","method":…,"params":{"id":task_id}}
Json build_task_body(std::string_view method, std::string_view task_id);

// POSTs tasks/cancel for `task_id` through `http` (the handle the stop
// command kept); no device headers, no retry.
core::Status send_cancel(const net::HttpClient& http, std::string_view endpoint_url,
                         const std::optional<std::string>& bearer, std::string_view task_id);

// Where the body of a download goes, chunk by chunk. `begin` runs once a 2xx
// status has arrived; a failure of either call is the whole error text of
// the download and stops the transfer.
class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  virtual core::Status begin() = 0;
  virtual core::Status write(std::string_view chunk) = 0;
};

struct FetchedBytes {
  std::string bytes;
  std::optional<std::string> media_type;
};

// How long the prewarm request may take as a whole.
inline constexpr std::chrono::milliseconds kPrewarmTimeout{15'000};

class Connection {
 public:
  // The only failure is a client that cannot be built ("http client: …").
  static core::Result<Connection> create(AgentCard card, AuthConfig auth,
                                         ConnectionOptions options = {});

  AgentCard card;
  std::string url;  // the card's url: where JSON-RPC bodies go
  std::shared_ptr<const net::HttpClient> http;
  AuthConfig auth;
  TokenCache token;
  // Set by the conversation commands before each send.
  std::optional<std::string> context_id;
  std::optional<std::string> task_id;  // a task waiting for the user's next message
  std::optional<std::string> device_id;
  std::optional<std::string> locale;
  std::optional<Json> voice_context;
  // One of the user's workspace agents, which speaks this client's own
  // extensions and endpoints; any other agent is held to the plain protocol.
  bool workspace_agent = false;
  // The client's own endpoints (prewarm, the activity reads) that an agent
  // other than a workspace agent answered with 404, keyed by address without
  // its query, with the text of that answer: they are not asked again, as a
  // plain A2A agent never grows them.
  std::map<std::string, std::string> absent_endpoints;

  // Credentials (the token cache may be written).
  core::Result<std::optional<std::string>> bearer();
  core::Result<std::optional<std::string>> refresh_bearer();
  // Bounded on its own: a caller holds the connection lock across it, and a
  // silent agent must not keep the first send waiting for the whole-request
  // time-out.
  core::Status prewarm(std::chrono::milliseconds timeout = kPrewarmTimeout);

  // Gateway rules against this connection's url.
  std::string routed_uri(std::string_view uri) const { return a2a::routed_uri(url, uri); }
  bool credential_allowed(std::string_view target) const {
    return a2a::credential_allowed(url, target);
  }

  // Bodies.
  Json build_request(std::string_view method, std::string_view text,
                     const std::vector<Json>& file_parts, bool blocking,
                     const std::optional<std::string>& message_id) const;

  // Single exchanges; any status is a response.
  core::Result<net::Response> send_once(const Json& body,
                                        const std::optional<std::string>& bearer) const;
  static core::Result<Json> read_json(const net::Response& response);
  core::Result<net::Response> get_once(std::string_view uri,
                                       const std::optional<std::string>& bearer) const;
  core::Result<net::Response> post_json_once(std::string_view uri, const Json& body,
                                             const std::optional<std::string>& bearer) const;

  // Composite calls with the single 401 retry of a client-credentials connection.
  core::Result<std::string> get_text(std::string_view uri);
  core::Result<Json> post(const Json& body);
  core::Status post_json(std::string_view uri, const Json& body);
  core::Result<Json> send_message(std::string_view text, const std::vector<Attachment>& attachments,
                                  const std::optional<std::string>& message_id);
  core::Result<FetchedBytes> fetch_bytes(std::string_view uri, std::size_t cap);
  // Streams a file's body into `sink`, bounded by the download cap, with a
  // stall time-out of its own.
  core::Status download(std::string_view uri, DownloadSink& sink,
                        std::optional<core::CancellationToken> cancel = std::nullopt);

  // File parts (inline up to the threshold, uploaded beyond it).
  core::Result<std::vector<Json>> build_file_parts(const std::vector<Attachment>& attachments);
  core::Result<std::string> upload(std::string_view name, std::string_view bytes);

  // The X-A2A headers and the bearer every request of this connection
  // carries, or the reason one of them cannot be sent (values are never quoted).
  core::Status add_request_headers(net::Request& request,
                                   const std::optional<std::string>& bearer) const;

 private:
  Connection() = default;
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
  // X-A2A headers for a request, or the reason one of them cannot be sent.
  core::Status add_device_headers(net::Request& request) const;
  // The GET of get_once, built but not sent: routed, bearer only where allowed.
  core::Result<net::Request> make_get(std::string_view uri,
                                      const std::optional<std::string>& bearer) const;
  // Runs `attempt` with a bearer; once more after 401 on a client-credentials
  // connection, with the cache emptied first.
  template <class Attempt>
  auto with_retry(Attempt attempt) -> decltype(attempt(std::optional<std::string>()));

  // The remembered 404 answer of an endpoint not to ask again, if any.
  const std::string* known_absent(std::string_view uri) const;
  void note_answer(std::string_view uri, long status, const std::string& failure);

  std::function<Clock::time_point()> clock_;
};

}  // namespace a2a

#pragma once
// The program's HTTP client: blocking requests over libcurl, made on the
// calling thread (callers run on worker threads). A client holds only its
// options; every request uses its own transfer, so one client may be shared by
// any number of threads.
//
// Every request is bounded here, whoever sends it:
// - a one-shot request has a total time-out (the client's, 60 s unless set);
// - a request that is a stream by nature (`Request::stream`) has none, but
//   ends once no byte has arrived for its stall time-out;
// - a cancellation token ends a transfer at any point (connect, head, body)
//   within a poll interval (50 ms);
// - a collected body has a cap (16 MiB unless set), past which the request
//   fails; an error answer's body is cut at 64 KiB and marked `truncated`.
//
// Proxies come from the usual environment variables (http_proxy, https_proxy,
// all_proxy, no_proxy), certificates from the system trust store unless
// SSL_CERT_FILE / SSL_CERT_DIR name others. Redirects are followed only when a
// request asks, at most five within http and https, and sensitive headers are
// never sent to another origin. Nothing here logs; values of sensitive headers
// never appear in `describe`.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "core/result.hpp"

namespace net {

inline constexpr std::size_t kMaxJsonBody = 16u << 20;             // a collected answer
inline constexpr std::size_t kMaxErrorBody = 64u << 10;            // what an error answer may quote
inline constexpr std::size_t kMaxDownload = std::size_t(2) << 30;  // a file or package
inline constexpr int kMaxRedirects = 5;

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // never shown, never sent across origins (Authorization always counts)
};

using Headers = std::vector<Header>;

// Response headers in arrival order; names as the server wrote them.
struct ResponseHeaders {
  std::vector<std::pair<std::string, std::string>> items;
  // The first value of `name`, compared without regard to ASCII case.
  std::optional<std::string_view> get(std::string_view name) const;
};

struct Response {
  long status = 0;
  ResponseHeaders headers;
  std::string body;        // empty in streamed mode for a 2xx answer
  bool truncated = false;  // an error answer's body was cut at kMaxErrorBody
  std::string url;         // where the answer came from (after redirects)
  bool success() const { return status >= 200 && status <= 299; }
};

// Called once the status line and headers of the final answer have arrived,
// before any body chunk; returning false ends the transfer ("stopped by the receiver").
using HeadHandler = std::function<bool(long status, const ResponseHeaders& headers)>;
// Called for every body chunk as it arrives; returning false ends the transfer.
// For an answer outside 2xx it sees at most kMaxErrorBody bytes in all.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                  // after the client's defaults; same name replaces
  std::optional<std::string> body;  // sent as is
  // Whole request; overrides the client's. A stream has none unless set here.
  std::optional<std::chrono::milliseconds> timeout;
  // Set by `stream`: no total time-out, but at most this long without a byte.
  std::optional<std::chrono::milliseconds> stall;
  // Cap of a 2xx body, collected or streamed; kMaxJsonBody for a collected
  // body when unset, none for a streamed one.
  std::optional<std::size_t> max_body;
  std::optional<core::CancellationToken> cancel;  // aborts the transfer when cancelled
  bool follow_redirects = false;
  HeadHandler on_head;    // optional
  ChunkHandler on_chunk;  // set: streamed mode, a 2xx body is not collected

  static Request get(std::string url);
  static Request post(std::string url);
  Request& header(std::string name, std::string value);
  Request& sensitive_header(std::string name, std::string value);
  Request& bearer(std::string_view token);  // Authorization: Bearer …, sensitive
  // Body with Content-Type application/json.
  Request& json(std::string text);
  // application/x-www-form-urlencoded body from name/value pairs.
  Request& form(const std::vector<std::pair<std::string, std::string>>& fields);
  // Marks a request that is a stream by nature (an event stream, a download
  // with progress): no total time-out, ended after `stall` without a byte.
  Request& stream(std::chrono::milliseconds stall);

  // Method, URL and headers for debugging, with sensitive values replaced by "<redacted>".
  std::string describe() const;
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds timeout{60000};  // one-shot requests without one of their own
  Headers default_headers;
  std::string user_agent;  // empty: no User-Agent header
};

class HttpClient {
 public:
  HttpClient() = default;
  explicit HttpClient(ClientOptions options);

  const ClientOptions& options() const { return options_; }

  // Sends the request (following redirects when asked). Any HTTP status is a
  // response; errors are transport failures: "request cancelled", "stopped by
  // the receiver", "no data for N ms", "response body exceeds N bytes",
  // "too many redirects", or libcurl's description ("Timeout was reached: …",
  // "Couldn't connect to server: …").
  core::Result<Response> send(const Request& request) const;

 private:
  ClientOptions options_;
};

// Percent-encodes `text` for a form body or query (space as "+").
std::string form_encode(std::string_view text);

}  // namespace net

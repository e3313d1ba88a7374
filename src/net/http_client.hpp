#pragma once
// The program's HTTP client: blocking requests over libcurl, made on the
// calling thread (callers run on worker threads). A client holds only its
// options; every request uses its own transfer, so one client may be shared by
// any number of threads.
//
// Proxies come from the usual environment variables (http_proxy, https_proxy,
// all_proxy, no_proxy), certificates from the system trust store unless
// SSL_CERT_FILE / SSL_CERT_DIR name others. Redirects are not followed unless
// a request asks for it. Nothing here logs; values of sensitive headers never
// appear in `describe`.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "core/result.hpp"

namespace net {

struct Header {
  std::string name;
  std::string value;
  bool sensitive = false;  // never shown (Authorization always counts as sensitive)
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
  std::string body;  // empty in streamed mode
  bool success() const { return status >= 200 && status <= 299; }
};

// Called once the status line and headers have arrived, before any body
// chunk; returning false ends the transfer ("stopped by the receiver").
using HeadHandler = std::function<bool(long status, const ResponseHeaders& headers)>;
// Called for every body chunk as it arrives; returning false ends the transfer.
using ChunkHandler = std::function<bool(std::string_view chunk)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;                  // after the client's defaults; same name replaces
  std::optional<std::string> body;  // sent as is
  std::optional<std::chrono::milliseconds> timeout;  // whole request; overrides the client's
  std::optional<core::CancellationToken> cancel;     // aborts the transfer when cancelled
  bool follow_redirects = false;
  HeadHandler on_head;    // optional
  ChunkHandler on_chunk;  // set: streamed mode, the body is not collected

  static Request get(std::string url);
  static Request post(std::string url);
  Request& header(std::string name, std::string value);
  Request& sensitive_header(std::string name, std::string value);
  Request& bearer(std::string_view token);  // Authorization: Bearer …, sensitive
  // Body with Content-Type application/json.
  Request& json(std::string text);
  // application/x-www-form-urlencoded body from name/value pairs.
  Request& form(const std::vector<std::pair<std::string, std::string>>& fields);

  // Method, URL and headers for debugging, with sensitive values replaced by "<redacted>".
  std::string describe() const;
};

struct ClientOptions {
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;  // default for requests without one
  Headers default_headers;
  std::string user_agent;  // empty: no User-Agent header
};

class HttpClient {
 public:
  HttpClient() = default;
  explicit HttpClient(ClientOptions options);

  const ClientOptions& options() const { return options_; }

  // Sends the request once. Any HTTP status is a response; errors are
  // transport failures: "request cancelled", "stopped by the receiver", or
  // libcurl's description ("Timeout was reached: …", "Couldn't connect to server: …").
  core::Result<Response> send(const Request& request) const;

 private:
  ClientOptions options_;
};

// Percent-encodes `text` for a form body or query (space as "+").
std::string form_encode(std::string_view text);

}  // namespace net

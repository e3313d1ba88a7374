/*
 * Runs HTTP requests over libcurl on the calling thread. The Request builders fill in a plain
 * description, and HttpClient::send turns it into one or more hops, calling perform for each with
 * a fresh curl handle. Inside perform, libcurl feeds on_header and on_body, which update one
 * Transfer: the head is settled first, then body chunks are collected or handed to the receiver.
 * The loop in perform watches cancellation, deadline and stall between waits, and whoever ends a
 * transfer early leaves the reason in Transfer::stop. The deadline is set once in send and shared
 * by all hops.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "url/url.hpp"

namespace net {
namespace {

// Folds only A-Z, so the result does not depend on the locale; bytes outside ASCII must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns a view into the caller's characters, so it must not outlive them. Line ends are cut only
// at the back, where libcurl leaves them on header lines: " text/html\r\n" becomes "text/html".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Sending may start on several threads at once; call_once makes the others wait until the global
// set-up has finished before they create handles.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// Frees the whole chain from the node it is given, so the owner must hold the head of the list.
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Why a transfer was ended early. A callback can only tell libcurl "abort", so it records the real
// reason here first; perform reads it before libcurl's own result code.
enum class Stop { None, Cancelled, Receiver, TimedOut, Stalled, TooLarge, ErrorBodyFull };

using Clock = std::chrono::steady_clock;

// Other 3xx answers, 304 for example, are not followed and reach the caller as ordinary responses.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop of a request: what libcurl calls back into while it runs.
struct Transfer {
  const Request* request = nullptr;
  CURL* easy = nullptr;
  bool follow = false;  // a redirect answer is taken by the client, not shown
  Response response;
  bool head_done = false;  // the final answer's head has arrived
  bool redirect = false;   // ... and it is a redirect the client follows
  // For an error answer this counts the bytes kept, for a 2xx answer all bytes received.
  std::size_t body_bytes = 0;
  Stop stop = Stop::None;
  // Starts with the hop, so resolving, connecting and waiting for the head count towards the stall
  // time too.
  Clock::time_point last_byte = Clock::now();

  bool error_status() const { return !response.success(); }

  // At the blank line that ends a head. 1xx heads are followed by another.
  bool end_of_head() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // head_done stays false after a 1xx head, so the next blank line is examined afresh.
    if (status < 200) return true;
    response.status = status;
    head_done = true;
    // A redirect status without a Location header has nowhere to lead and is treated as a final
    // answer. A followed redirect returns before on_head, so the receiver never hears of it.
    if (follow && is_redirect(status) && response.headers.get("location")) {
      redirect = true;
      return true;
    }
    if (request->on_head && !request->on_head(status, response.headers)) {
      stop = Stop::Receiver;
      return false;
    }
    return true;
  }

  bool body(std::string_view chunk) {
    // Normally the blank line has settled the head already; this covers body data that arrives
    // without one, so that status and on_head still come before the first chunk.
    if (!head_done && !end_of_head()) return false;
    if (redirect) return true;  // a redirect's own body is not read by anyone
    if (error_status()) {
      // An error answer is only ever quoted: keep its start and stop reading.
      const std::size_t room = kMaxErrorBody - body_bytes;
      const bool full = chunk.size() > room;
      if (full) chunk = chunk.substr(0, room);
      body_bytes += chunk.size();
      if (!chunk.empty() && !take(chunk)) return false;
      if (full) {
        response.truncated = true;
        stop = Stop::ErrorBodyFull;
        return false;
      }
      return true;
    }
    // Counted before the check, so the chunk that crosses the cap is neither collected nor handed
    // on.
    body_bytes += chunk.size();
    const std::optional<std::size_t> cap =
        request->max_body ? request->max_body
                          : (request->on_chunk ? std::nullopt : std::optional(kMaxJsonBody));
    if (cap && body_bytes > *cap) {
      stop = Stop::TooLarge;
      return false;
    }
    return take(chunk);
  }

  // With on_chunk set, the pieces of an error body go to the receiver as well, and response.body
  // stays empty.
  bool take(std::string_view chunk) {
    if (!request->on_chunk) {
      response.body.append(chunk);
      return true;
    }
    if (!request->on_chunk(chunk)) {
      stop = Stop::Receiver;
      return false;
    }
    return true;
  }
};

// libcurl passes one complete header line per call. Returning any count other than the bytes given
// makes it abort, hence the 0 when the head is refused.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_byte = Clock::now();
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue) starts a new head.
    t->response.headers.items.clear();
    return size * n;
  }
  if (line == "\r\n" || line == "\n") return t->end_of_head() ? size * n : 0;
  // Splits at the first colon only, so "X-Time: 10:20" keeps "10:20" as its value. A line without
  // a colon is ignored.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.items.emplace_back(std::string(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_byte = Clock::now();
  return t->body(std::string_view(data, size * n)) ? size * n : 0;
}

// Looks at the name too, so an Authorization header added with plain header() is still redacted by
// describe and dropped when a redirect leaves the first origin.
bool is_sensitive(const Header& h) {
  return h.sensitive || iequals(h.name, "authorization");
}

}  // namespace

// The view points into items and is valid only while they stay unchanged.
std::optional<std::string_view> ResponseHeaders::get(std::string_view name) const {
  for (const auto& [k, v] : items)
    if (iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  return r;
}

// Appends without looking for an earlier header of that name; adding one twice sends two lines.
Request& Request::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value), false});
  return *this;
}

Request& Request::sensitive_header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value), true});
  return *this;
}

Request& Request::bearer(std::string_view token) {
  return sensitive_header("Authorization", "Bearer " + std::string(token));
}

Request& Request::json(std::string text) {
  header("Content-Type", "application/json");
  body = std::move(text);
  return *this;
}

Request& Request::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // After the first pair the text holds at least "=", so the separator is right even when the
    // first name is empty. The pairs a / "1 2" and b / "x&y" give "a=1+2&b=x%26y".
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  header("Content-Type", "application/x-www-form-urlencoded");
  body = std::move(out);
  return *this;
}

// With stall set, send uses no overall deadline unless timeout is set as well.
Request& Request::stream(std::chrono::milliseconds stall_after) {
  stall = stall_after;
  return *this;
}

std::string Request::describe() const {
  std::string out = method + " " + url;
  for (const auto& h : headers) {
    out += "\n" + h.name + ": " + (is_sensitive(h) ? std::string("<redacted>") : h.value);
  }
  return out;
}

std::string form_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned so that the shift gives an index from 0 to 15 for bytes above
  // 127 too: the UTF-8 pair C3 A9 becomes "%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '*') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {}

namespace {

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// What one hop sends; redirects change the address, and may change the
// method and drop the body and the sensitive headers.
struct Hop {
  std::string url;
  std::string method;
  // Points at the request's body or at the empty one in send; perform dereferences it unchecked,
  // so it must be set and outlive the hop.
  const std::optional<std::string>* body = nullptr;
  bool drop_sensitive = false;
  bool drop_content_type = false;
};

struct Answer {
  Response response;
  bool redirect = false;  // a redirect the client is to follow
};

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Filling in the scheme's default port makes an address that spells it out equal to one that
// leaves it off. A change of scheme or port alone counts as another origin.
std::string origin_of(const url::Url& u) {
  return u.scheme + "://" + u.hostname() + ":" +
         std::to_string(u.port.value_or(url::default_port(u.scheme).value_or(0)));
}

// Performs a single hop and reports a redirect instead of following it. libcurl keeps bare
// pointers to errbuf, the header list, t and the body, so all of them must stay in place until the
// loop below has ended.
core::Result<Answer> perform(const ClientOptions& options_, const Request& request, const Hop& hop,
                             std::optional<Clock::time_point> deadline) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return core::Err("cannot start an HTTP transfer");
  CURL* c = easy.get();

  Transfer t;
  t.request = &request;
  t.easy = c;
  t.follow = request.follow_redirects;
  t.response.url = hop.url;

  // Request headers: defaults first, each replaced by a request header of the same name.
  Headers merged;
  for (const auto& d : options_.default_headers) {
    bool overridden = false;
    for (const auto& h : request.headers) overridden = overridden || iequals(h.name, d.name);
    if (!overridden) merged.push_back(d);
  }
  for (const auto& h : request.headers) merged.push_back(h);
  std::unique_ptr<curl_slist, ListDeleter> list;
  auto append = [&](const std::string& line) {
    // Returns the head of the list, or null on failure with the old list untouched and still owned
    // here. The old pointer is released before the reset because both are usually the same node,
    // which reset would otherwise free.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  bool has_expect = false;
  bool has_content_type = false;
  for (const auto& h : merged) {
    if (hop.drop_sensitive && is_sensitive(h)) continue;
    if (hop.drop_content_type && iequals(h.name, "content-type")) continue;
    has_expect = has_expect || iequals(h.name, "expect");
    has_content_type = has_content_type || iequals(h.name, "content-type");
    // "Name;" is curl's way to send a header with an empty value.
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return core::Err("cannot build request headers");
  }
  // A name with nothing after the colon removes the header libcurl would add itself, so a large
  // body is sent without first waiting for a 100 Continue.
  if (!has_expect && !append("Expect:")) return core::Err("cannot build request headers");
  // libcurl labels every POST a form unless told otherwise; an empty body is
  // no form, and a peer may judge the request by that label.
  if (!*hop.body && !has_content_type && !append("Content-Type:"))
    return core::Err("cannot build request headers");

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
  // Keeps libcurl from using signals for time-outs, which would not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, origin by origin
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // Keeps a proxy's reply to CONNECT out of on_header, which would take it for part of the
  // answer's head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!options_.user_agent.empty())
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) curl_easy_setopt(c, CURLOPT_CAINFO, f);
  if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) curl_easy_setopt(c, CURLOPT_CAPATH, d);
  // At least 1, since libcurl reads 0 as "use the built-in default". Each hop gets the full
  // connect time again, within the deadline.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   long(std::max<long>(1, options_.connect_timeout.count())));
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    // Must be caught here: a value of 0 would mean no time limit at all to libcurl. If the first
    // hop used 20 s of 60 s, the next one gets 40000 ms.
    if (left.count() <= 0) return core::Err("Timeout was reached");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
  }
  const std::string total_text = std::to_string(request.timeout.value_or(options_.timeout).count());

  if (hop.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // Changes only the verb on the request line; the options below decide whether a body is sent.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  const std::optional<std::string>& body = *hop.body;
  if (body) {
    // The explicit size lets the body contain zero bytes. The data is not copied.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
  } else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  // The multi interface lets this thread look at the token and the stall
  // clock between waits, whatever the transfer is doing (resolving,
  // connecting, waiting for a head that never comes).
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK)
    return core::Err("cannot start an HTTP transfer");
  CURLcode rc = CURLE_OK;
  for (;;) {
    if (request.cancel && request.cancel->is_cancelled()) {
      t.stop = Stop::Cancelled;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    // Tested before the deadline and the stall clock, so a transfer that has just finished counts
    // as finished even if its time ran out meanwhile.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      break;
    }
    if (deadline && Clock::now() >= *deadline) {
      t.stop = Stop::TimedOut;
      break;
    }
    if (request.stall && Clock::now() - t.last_byte > *request.stall) {
      t.stop = Stop::Stalled;
      break;
    }
    // Returns early on socket activity; otherwise the wait ends after the poll interval and the
    // checks above run again.
    curl_multi_poll(multi.get(), nullptr, 0, int(kPollInterval.count()), nullptr);
  }
  curl_multi_remove_handle(multi.get(), c);

  // Comes before rc, because a callback that refuses data makes libcurl report a mere write error.
  // A full error body is an answer, not a failure.
  switch (t.stop) {
    case Stop::Cancelled:
      return core::Err("request cancelled");
    case Stop::Receiver:
      return core::Err("stopped by the receiver");
    case Stop::TimedOut:
      return core::Err("Timeout was reached: the request took longer than " + total_text + " ms");
    case Stop::Stalled:
      return core::Err("no data for " + std::to_string(request.stall->count()) + " ms");
    case Stop::TooLarge:
      return core::Err("response body exceeds " +
                       std::to_string(request.max_body.value_or(kMaxJsonBody)) + " bytes");
    case Stop::ErrorBodyFull:
      return Answer{std::move(t.response), false};
    case Stop::None:
      break;
  }
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0]) text += ": " + std::string(trim(errbuf));
    return core::Err(std::move(text));
  }
  if (!t.head_done && !t.end_of_head()) return core::Err("stopped by the receiver");
  return Answer{std::move(t.response), t.redirect};
}

}  // namespace

core::Result<Response> HttpClient::send(const Request& request) const {
  global_init();
  if (request.cancel && request.cancel->is_cancelled()) return core::Err("request cancelled");

  std::optional<Clock::time_point> deadline;
  // Fixed once, before the first hop, so redirects cannot stretch the total time.
  if (request.timeout || !request.stall)
    deadline = Clock::now() + request.timeout.value_or(options_.timeout);

  Hop hop{request.url, request.method, &request.body};
  // Declared outside the loop because hop.body may point at it for the remaining hops.
  const std::optional<std::string> no_body;
  auto first = url::parse(request.url);
  const std::string first_origin = first.ok() ? origin_of(*first) : std::string();
  for (int redirects = 0;; ++redirects) {
    auto answer = QTRY(perform(options_, request, hop, deadline));
    if (!answer.redirect) return std::move(answer.response);
    // Hops 0 to 5 may be sent; if hop 5 answers with yet another redirect, the request fails.
    if (redirects == kMaxRedirects) return core::Err("too many redirects");

    auto here = url::parse(hop.url);
    const auto location = answer.response.headers.get("location").value_or("");
    // A relative Location is resolved against the address of the hop that sent it, not the first
    // one.
    auto next =
        here.ok() ? url::parse(location, &*here) : core::Result<url::Url>(core::Err(here.error()));
    if (!next.ok()) return core::Err("redirect to an invalid address: " + next.error());
    if (next->scheme != "http" && next->scheme != "https")
      return core::Err("redirect to a " + next->scheme + ": address refused");
    next->fragment.reset();
    // Once the road has left the first origin, a bearer never goes along again.
    if (origin_of(*next) != first_origin) hop.drop_sensitive = true;
    const long status = answer.response.status;
    // A PUT answered with 302 stays a PUT with its body, and 307 and 308 change nothing. Once
    // switched to GET, the request stays so: a later 307 does not bring the body back.
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.body = &no_body;
      hop.drop_content_type = true;
    }
    hop.url = next->href();
  }
}

}  // namespace net

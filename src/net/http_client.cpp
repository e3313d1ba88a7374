#include "net/http_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace net {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

enum class Stop { None, Cancelled, Receiver };

struct Transfer {
  const Request* request = nullptr;
  CURL* easy = nullptr;
  Response response;
  bool head_delivered = false;
  Stop stop = Stop::None;

  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    if (request->on_head && !request->on_head(response.status, response.headers)) {
      stop = Stop::Receiver;
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue or a followed redirect) starts a new head.
    t->response.headers.items.clear();
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.items.emplace_back(std::string(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->deliver_head()) return 0;
  std::string_view chunk(data, size * n);
  if (t->request->on_chunk) {
    if (!t->request->on_chunk(chunk)) {
      t->stop = Stop::Receiver;
      return 0;
    }
  } else {
    t->response.body.append(chunk);
  }
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->cancel && t->request->cancel->is_cancelled()) {
    t->stop = Stop::Cancelled;
    return 1;
  }
  return 0;
}

bool is_sensitive(const Header& h) {
  return h.sensitive || iequals(h.name, "authorization");
}

}  // namespace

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
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  header("Content-Type", "application/x-www-form-urlencoded");
  body = std::move(out);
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

core::Result<Response> HttpClient::send(const Request& request) const {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return core::Err("cannot start an HTTP transfer");
  CURL* c = easy.get();

  Transfer t;
  t.request = &request;
  t.easy = c;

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
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      (void)list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& h : merged) {
    // "Name;" is curl's way to send a header with an empty value.
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return core::Err("cannot build request headers");
  }
  bool has_expect = false;
  for (const auto& h : merged) has_expect = has_expect || iequals(h.name, "expect");
  if (!has_expect && !append("Expect:")) return core::Err("cannot build request headers");

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (!options_.user_agent.empty())
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (const char* f = std::getenv("SSL_CERT_FILE"); f && *f) curl_easy_setopt(c, CURLOPT_CAINFO, f);
  if (const char* d = std::getenv("SSL_CERT_DIR"); d && *d) curl_easy_setopt(c, CURLOPT_CAPATH, d);
  if (options_.connect_timeout)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connect_timeout->count()));
  auto timeout = request.timeout ? request.timeout : options_.timeout;
  if (timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max<long>(1, timeout->count())));

  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  if (request.cancel && request.cancel->is_cancelled()) return core::Err("request cancelled");
  CURLcode rc = curl_easy_perform(c);
  if (t.stop == Stop::Cancelled) return core::Err("request cancelled");
  if (t.stop == Stop::Receiver) return core::Err("stopped by the receiver");
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0]) text += ": " + std::string(trim(errbuf));
    return core::Err(std::move(text));
  }
  if (!t.deliver_head()) return core::Err("stopped by the receiver");
  return std::move(t.response);
}

}  // namespace net

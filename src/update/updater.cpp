/*
 * Carries an update from the configured endpoint to the installed AppImage. `UpdaterBuilder`
 * validates endpoints, headers and key before it gives out an `Updater`, whose methods rely on
 * that. The check fetches the manifest and compares versions; the download follows redirects by
 * hand, so that scheme and credentials are decided anew for each address. The package is collected
 * in memory, and installation comes last, after the signature and the signed file name and version
 * have been checked.
 */
#include "update/updater.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "net/status_text.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "url/url.hpp"

namespace update {
namespace {

// Five redirects are followed, which makes six requests at most; a redirect in the sixth answer is
// an error.
constexpr int kMaxRedirects = 5;

// The sizes are compared first because `std::equal` reads as many characters from `b` as `a` has.
// The casts matter because `std::tolower` is undefined for negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_authorization(const net::Header& h) {
  return iequals(h.name, "authorization");
}

// The characters HTTP allows in a header name.
bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Scheme, host and port must all be equal for two addresses to share an origin; this decides
// whether the session token may go along.
struct Origin {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const Origin&) const = default;
};

Origin origin_of(const url::Url& u) {
  return {u.scheme, u.hostname(), u.port};
}

// Other 3xx answers, such as 304, are not followed and end as a failed download.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The value of `key` in a trusted comment made of blank-separated key:value words.
std::optional<std::string> comment_field(std::string_view comment, std::string_view key) {
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    std::string_view word = comment.substr(i, end - i);
    // The size test makes the index of the colon valid. With key "file", the word
    // "file:app.AppImage" gives "app.AppImage", while "filename:x" does not match because an "n"
    // stands where the colon should be. The first match wins.
    if (word.size() > key.size() && word.substr(0, key.size()) == key && word[key.size()] == ':') {
      return std::string(word.substr(key.size() + 1));
    }
    i = end;
  }
  return std::nullopt;
}

// The signed facts must name this very package: its file and the offered
// version, which must be newer than the running one. This stops an old but
// genuinely signed package from being replayed as an update.
core::Status check_binding(std::string_view comment, const Release& release,
                           const url::Url& package_url, const Version& current) {
  // The last path segment is decoded before the comparison, so "app%2B1.AppImage" in the URL
  // matches a signed "app+1.AppImage".
  std::string file = package_url.path.empty() ? "" : url::percent_decode(package_url.path.back());
  auto signed_file = comment_field(comment, "file");
  if (!signed_file || *signed_file != file)
    return core::Err("the signature's trusted comment does not name the package file " + file);
  auto signed_version_text = comment_field(comment, "version");
  if (!signed_version_text) return core::Err("the signature's trusted comment names no version");
  auto signed_version = Version::parse(*signed_version_text);
  // Compares by precedence and not by text, so build metadata plays no part: 1.2.0+a matches an
  // offered 1.2.0.
  if (!signed_version.ok() || compare(*signed_version, release.version) != 0)
    return core::Err("signed version " + *signed_version_text + " is not the offered version " +
                     release.version_text);
  if (!newer(*signed_version, current))
    return core::Err("signed version " + *signed_version_text +
                     " is not newer than the running version " + current.to_string());
  return {};
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  // `std::from_chars` does not accept a plus sign, so one is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12abc" parses but stops early, and a number beyond 64 bits reports an
  // error. Either way the length counts as unknown.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

core::Result<UpdaterConfig> UpdaterConfig::from_settings(const nlohmann::json& settings) {
  UpdaterConfig c;
  if (!settings.is_object()) return core::Err("updater settings are not an object");
  if (auto e = settings.find("endpoints"); e != settings.end() && e->is_array()) {
    // Entries that are not strings are skipped without an error.
    for (const auto& v : *e)
      if (v.is_string()) c.endpoints.push_back(v.get<std::string>());
  }
  auto key = settings.find("pubkey");
  if (key == settings.end() || !key->is_string())
    return core::Err("updater settings: missing `pubkey`");
  c.public_key = key->get<std::string>();
  // Both spellings are read in this order, so the kebab-case one wins when both hold a boolean.
  for (const char* name :
       {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"}) {
    if (auto it = settings.find(name); it != settings.end() && it->is_boolean())
      c.allow_insecure = it->get<bool>();
  }
  return c;
}

// Only the address of `http` is kept, so the client must outlive the builder and the `Updater` it
// produces.
UpdaterBuilder::UpdaterBuilder(UpdaterConfig config, const net::HttpClient& http) {
  u_.config_ = std::move(config);
  u_.http_ = &http;
}

// The list is stored only after every address has passed, so a failure leaves the earlier list in
// place.
core::Status UpdaterBuilder::endpoints(std::vector<std::string> urls) {
  for (const auto& text : urls) {
    auto parsed = url::parse(text);
    if (!parsed.ok()) return core::Err("invalid update endpoint " + text + ": " + parsed.error());
    if (parsed->scheme != "https" && !u_.config_.allow_insecure)
      return core::Err("the update endpoint must use https: " + text);
  }
  u_.config_.endpoints = std::move(urls);
  return {};
}

core::Status UpdaterBuilder::header(std::string name, std::string value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), token_char))
    return core::Err("invalid header name " + name);
  for (char c : value) {
    // Without the cast, bytes from 0x80 up could be negative and be refused as control bytes.
    // Refusing carriage return and line feed keeps a value from starting a header line of its own.
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return core::Err("invalid value of header " + name);
  }
  net::Header h{std::move(name), std::move(value), false};
  h.sensitive = is_authorization(h);
  u_.headers_.push_back(std::move(h));
  return {};
}

// Consumes the builder. The key is parsed here only to fail early, before a download; the result
// is dropped and `download_and_install` parses the text again. The test for an empty list is what
// allows that method to use the first endpoint.
core::Result<Updater> UpdaterBuilder::build() && {
  if (u_.config_.endpoints.empty()) return core::Err("no update endpoint configured");
  QTRY(minisign::PublicKey::parse(u_.config_.public_key));
  return std::move(u_);
}

core::Result<std::optional<Release>> Updater::check() const {
  // Only a failed request or an error status moves on to the next endpoint. The first 204, 404 or
  // successful answer settles the matter, and a malformed manifest is returned as an error at
  // once.
  std::string last_error;
  for (const auto& endpoint : config_.endpoints) {
    net::Request req = net::Request::get(endpoint);
    req.headers = headers_;
    auto resp = http_->send(req);
    if (!resp.ok()) {
      last_error = "update manifest request failed: " + resp.error();
      continue;
    }
    if (resp->status == 204 || resp->status == 404) return std::optional<Release>();
    if (!resp->success()) {
      last_error = "update manifest answered " + net::status_text(resp->status);
      continue;
    }
    Release release = QTRY(parse_release(resp->body));
    if (!newer(release.version, config_.current)) return std::optional<Release>();
    return std::optional<Release>(std::move(release));
  }
  return core::Err(last_error);
}

core::Status Updater::download_and_install(const Release& release, const ChunkProgress& on_chunk,
                                           const std::function<void()>& on_finish) const {
  // Tested before any request, so nothing is downloaded that could not be installed.
  if (!config_.executable) return core::Err("not running from an AppImage; cannot install");
  auto endpoint = url::parse(config_.endpoints.front());
  if (!endpoint.ok()) return core::Err("invalid update endpoint: " + endpoint.error());
  auto first = url::parse(release.url);
  if (!first.ok()) return core::Err("invalid package URL " + release.url + ": " + first.error());
  if (first->scheme != "https" && !config_.allow_insecure)
    return core::Err("the package URL must use https: " + release.url);
  // `current` moves with each redirect, while `first` stays as the address whose file name the
  // signed comment must give.
  url::Url current = *first;
  const Origin endpoint_origin = origin_of(*endpoint);
  // Once false, this stays false: on a path that leaves the endpoint's origin and comes back, the
  // token is not sent again after the first foreign address.
  bool may_authorize = true;
  bool has_accept = std::any_of(headers_.begin(), headers_.end(),
                                [](const net::Header& h) { return iequals(h.name, "accept"); });

  std::string package;
  for (int hop = 0;; ++hop) {
    // The session token belongs to the coordinator only: it goes with the
    // package request while every address so far has the endpoint's origin.
    may_authorize = may_authorize && origin_of(current) == endpoint_origin;
    net::Request req = net::Request::get(current.href());
    for (const auto& h : headers_)
      if (!is_authorization(h) || may_authorize) req.headers.push_back(h);
    if (!has_accept) req.header("Accept", "application/octet-stream");
    // A package takes as long as it takes, but a download that stops moving
    // is given up, and no server can make it grow without end.
    req.stream(std::chrono::seconds(60));
    req.max_body = net::kMaxDownload;
    // Declared inside the loop so that each answer starts afresh; a redirect's length or location
    // must not carry over to the next one.
    long status = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::string> location;
    req.on_head = [&](long s, const net::ResponseHeaders& headers) {
      status = s;
      if (auto cl = headers.get("content-length")) total = parse_content_length(*cl);
      if (auto loc = headers.get("location")) location = std::string(*loc);
      return true;
    };
    req.on_chunk = [&](std::string_view chunk) {
      // `status` was set by `on_head`, so body bytes of other answers reach neither the package
      // nor the progress count.
      if (status < 200 || status > 299) return true;  // a redirect's or error's body
      package.append(chunk);
      if (on_chunk) on_chunk(chunk.size(), total);
      return true;
    };
    auto resp = http_->send(req);
    if (!resp.ok()) return core::Err("package download failed: " + resp.error());
    if (is_redirect(resp->status) && location) {
      if (hop >= kMaxRedirects) return core::Err("package download: too many redirects");
      // The current address is the base, so a relative location such as "/files/app" resolves
      // against the server that sent it.
      auto next = url::parse(*location, &current);
      if (!next.ok()) return core::Err("package download: bad redirect " + *location);
      if (next->scheme != "https" && !config_.allow_insecure)
        return core::Err("package download: redirect away from https refused");
      current = std::move(next).value();
      continue;
    }
    if (!resp->success())
      return core::Err("package download answered " + net::status_text(resp->status));
    break;
  }
  // Marks the end of the transfer only; the checks and the installation are still to come.
  if (on_finish) on_finish();

  auto key = QTRY(minisign::PublicKey::parse(config_.public_key));
  auto signature = QTRY(minisign::Signature::parse(release.signature));
  // The comment may be used only once `verify` has returned it, so the binding check has to
  // follow. A failure in either returns before `install_appimage` is reached.
  std::string comment = QTRY(minisign::verify(key, signature, package));
  QTRY_VOID(check_binding(comment, release, *first, config_.current));
  return install_appimage(*config_.executable, package);
}

}  // namespace update

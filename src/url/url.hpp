#pragma once
// URLs parsed and serialised the way browsers do (the WHATWG URL rules), so
// that what we check, store and send is what a web peer would see. Hosts are
// ASCII only: a non-ASCII domain name is refused rather than converted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace url {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; IPv6 in brackets
  HostKind host_kind = HostKind::Empty;
  std::uint32_t ipv4 = 0;               // HostKind::IPv4
  std::array<std::uint16_t, 8> ipv6{};  // HostKind::IPv6, eight pieces
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  bool opaque_path = false;             // "mailto:x" style: the path is one text
  std::vector<std::string> path;        // segments, or the single opaque text
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  std::string href() const;
  // The parts as the DOM's URL object names them.
  std::string protocol() const { return scheme + ":"; }
  std::string hostname() const { return host.value_or(""); }
  std::string host_and_port() const;
  std::string port_text() const { return port ? std::to_string(*port) : ""; }
  std::string pathname() const;
  std::string search() const { return query && !query->empty() ? "?" + *query : ""; }
  std::string hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

  // Appends one path segment, percent-encoded so that "/", "?", "#" and "%"
  // stay inside it; "." and ".." are not appended. A path that is only "/"
  // gets the segment in place of its empty one.
  void push_segment(std::string_view segment);
  // Appends key=value to the query in application/x-www-form-urlencoded form.
  void append_query_pair(std::string_view key, std::string_view value);
};

// Parses `input` (absolute, or relative to `base`). The error text names the
// reason: "relative URL without a base", "invalid IPv6 address", …
core::Result<Url> parse(std::string_view input, const Url* base = nullptr);

bool is_special_scheme(std::string_view scheme);
// 127.0.0.0/8, ::1 or "localhost": an address whose traffic never leaves the
// machine.
bool is_loopback(const Url& u);
std::optional<std::uint16_t> default_port(std::string_view scheme);

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };
std::string percent_encode(std::string_view bytes, EncodeSet set);
// The URL standard's percent-decoding: bytes out, a malformed escape kept as
// written (core::encoding::percent_decode).
std::string percent_decode(std::string_view text);
// application/x-www-form-urlencoded bytes: space as "+", only *-._ and
// alphanumerics left as they are.
std::string form_encode(std::string_view bytes);

}  // namespace url

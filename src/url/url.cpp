/*
 * Turns URL text into a Url record and writes such records back as text. parse cleans the input
 * and drives one cursor through a state machine, gathering the current token in a buffer until a
 * delimiter shows which component it belongs to. Host text goes through parse_host, which yields
 * both a canonical string and the numeric address that is_loopback reads later. The in_set table
 * decides which bytes are written as percent escapes, in the parser and in the encoding helpers
 * alike. The scheme has to be stored before the other parts are read, because special() derives
 * from it and changes how slashes, hosts and queries are treated.
 */
#include "url/url.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/encoding.hpp"

namespace url {
namespace {

// Lies outside 0..255, the range the parsers' at() helpers return for real bytes, so a NUL or 0xFF
// in the input is never mistaken for the end.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// The value of a hexadecimal digit; -1 for anything else, the end included.
int hex_value(int c) {
  // The end is caught before the cast, which would otherwise turn -1 into an ordinary byte.
  return c == kEof ? -1 : core::encoding::hex_digit(static_cast<char>(c));
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a byte must be escaped in the given component. The larger sets build on each other:
// Query, then Path, then Userinfo, then Component. "%" is in Component alone, so an escape already
// present in a path or query passes through unchanged instead of becoming "%25".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      // "^" stays as written, as Node's URL (our reference) leaves it.
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
    case EncodeSet::Component:
      return in_set(c, EncodeSet::Userinfo) || c == '$' || c == '%' || c == '&' || c == '+' ||
             c == ',';
  }
  return true;
}

// Writes the high half of the byte first, in upper case: 0x2F becomes "%2F".
void encode_byte(std::string& out, unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set))
    encode_byte(out, c);
  else
    out += static_cast<char>(c);
}

bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Checked after percent-decoding, so a "%" found here is one that decoding left or produced, as
// from "%25". Opaque hosts are not decoded and use the looser forbidden_host, which lets "%"
// through.
bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Accepts both "C:" and "C|"; the Path state rewrites the second form to the first when it stores
// the segment.
bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool normalized_drive_letter(std::string_view s) {
  return windows_drive_letter(s) && s[1] == ':';
}
// The letter pair must be the whole text or be followed by a delimiter: "C:/x" qualifies, "C:x"
// does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}
// Each dot may be literal or written "%2e" in either case, so the possible lengths are 2, 4 and 6.
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  if (s.size() == 4) {
    std::string l;
    for (char c : s) l += lower(c);
    return l == ".%2e" || l == "%2e.";
  }
  if (s.size() == 6) {
    std::string l;
    for (char c : s) l += lower(c);
    return l == "%2e%2e";
  }
  return false;
}

// An IPv4 part in decimal, octal (leading 0) or hex (0x); none when invalid.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Only a bare "0x" gets here, and it counts as zero. A lone "0" keeps radix 10 and takes the
  // loop below.
  if (s.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : s) {
    int d = -1;
    if (radix == 16)
      d = hex_value(c);
    else if ((radix == 10 && is_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
      d = c - '0';
    // Also rejects a digit too large for the radix, such as the 8 in "08".
    if (d < 0) return std::nullopt;
    // The cap below keeps value under 2^40, so multiplying by at most 16 cannot overflow 64 bits.
    // The capped value still exceeds the 2^32 limit parse_ipv4 allows, so it is refused there.
    value = value * radix + d;
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // saturate: too big anyway
  }
  return value;
}

// Returns at least one part, even for empty text, so callers may use back() without a check. A
// trailing dot yields an empty last part: "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether parse_host must treat a name as IPv4. One trailing dot is ignored.
bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    // Tested apart from ipv4_number because "08" is all digits yet not valid octal. Such a host is
    // sent to parse_ipv4 and refused there instead of passing as a domain name.
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

// Takes one to four parts, the last of which fills all the bytes the others leave. For "127.1" the
// limit on the last part is 256^3, and the result is 127 * 256^3 + 1, the same address as
// 127.0.0.1.
core::Result<std::uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // The same trailing dot that ends_in_number ignores. An empty part elsewhere, as in "1..2",
  // fails in ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return core::Err("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return core::Err("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return core::Err("invalid IPv4 address");
  std::uint64_t limit = 1;
  // With n parts the last one covers 5 - n bytes: four parts leave it 256 values, a single part
  // 2^32.
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return core::Err("invalid IPv4 address");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::uint64_t factor = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
    ipv4 += numbers[i] * factor;
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
         std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Fills the pieces from left to right and notes in compress where "::" stood; the pieces written
// after it are moved to the end once their number is known.
core::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
  };
  const auto fail = [] { return core::Err("invalid IPv6 address"); };
  // A leading colon is valid only as "::". It takes up one piece, which stays zero, so "::1"
  // stores its 1 at index 1 for now.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    // All eight pieces are used and text remains.
    if (piece == 8) return fail();
    if (at(p) == ':') {
      // A second "::" would leave the length of both gaps undetermined.
      if (compress != -1) return fail();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A dot shows that the digits just read as hex begin an embedded IPv4 address, so the cursor
    // goes back and reads them again as decimal.
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      // The four IPv4 bytes need two pieces, so index 6 is the last place they can start.
      if (piece > 6) return fail();
      int seen = 0;
      while (at(p) != kEof) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return fail();
        }
        if (!is_digit(at(p))) return fail();
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          // -1 means no digit yet. A 0 followed by another digit is a leading zero, as in "01",
          // and is refused.
          if (v4 == -1)
            v4 = number;
          else if (v4 == 0)
            return fail();
          else
            v4 = v4 * 10 + number;
          if (v4 > 255) return fail();
          ++p;
        }
        // Two bytes share a piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 = 0xC0A8. The index
        // therefore advances after the second and fourth bytes only.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", promises a piece that never comes. In "1::" a
      // second colon follows here, so it passes.
      if (at(p) == kEof) return fail();
    } else if (at(p) != kEof) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after "::" to the end by swapping them with zeros, last one first. For "1::2"
  // compress is 2 and piece is 3, so one swap takes the 2 from index 2 to index 7.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be written out.
    return fail();
  }
  return address;
}

// Shortens the longest run of zero pieces to "::". As best_len starts at 1, a lone zero is written
// as "0", and the strict comparison picks the first of equally long runs. 1:0:0:2:0:0:0:3 becomes
// "1:0:0:2::3".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // After another piece, that piece has already written its own colon, so one more completes
      // the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out;
}

// What parse_host hands back for the matching Url fields. It is built by position, so the order of
// the fields matters; the number that does not fit the kind stays zero.
struct Host {
  std::string text;
  HostKind kind;
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// Tries the forms in a fixed order: brackets mean IPv6 for any scheme, then opaque text for
// schemes that are not special, then IPv4 or a domain name.
core::Result<Host> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here too, so the substr below has at least two characters to strip.
    if (input.back() != ']') return core::Err("invalid IPv6 address");
    auto v6 = QTRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return Host{"[" + serialize_ipv6(v6) + "]", HostKind::IPv6, 0, v6};
  }
  if (opaque) {
    std::string out;
    for (unsigned char c : input) {
      if (forbidden_host(c)) return core::Err("invalid domain character");
      append_encoded(out, c, EncodeSet::C0Control);
    }
    return Host{out, out.empty() ? HostKind::Empty : HostKind::Opaque, 0, {}};
  }
  // Decoding comes before the checks, so an escaped "/" is refused like a plain one and escaped
  // digits count towards IPv4 detection.
  std::string domain = percent_decode(input);
  std::string ascii;
  for (unsigned char c : domain) {
    // International names would need IDNA mapping; we refuse them instead.
    if (c >= 0x80) return core::Err("invalid international domain name");
    if (forbidden_domain(c)) return core::Err("invalid domain character");
    ascii += lower(static_cast<char>(c));
  }
  if (ascii.empty()) return core::Err("empty host");
  if (ends_in_number(ascii)) {
    auto v4 = QTRY(parse_ipv4(ascii));
    return Host{serialize_ipv4(v4), HostKind::IPv4, v4, {}};
  }
  return Host{ascii, HostKind::Domain, 0, {}};
}

// Names how parse reads the character under its cursor.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

// The base's host in every form it is kept in.
void copy_host(Url& u, const Url& base) {
  u.host = base.host;
  u.host_kind = base.host_kind;
  u.ipv4 = base.ipv4;
  u.ipv6 = base.ipv6;
}

// The base's credentials, host and port: what a relative reference keeps.
void copy_authority(Url& u, const Url& base) {
  u.username = base.username;
  u.password = base.password;
  copy_host(u, base);
  u.port = base.port;
}

// Drops the last segment, as ".." does. In a file URL a lone drive such as "C:" stays, so ".."
// cannot climb above it. An empty path is left alone.
void shorten_path(Url& u) {
  if (u.scheme == "file" && u.path.size() == 1 && normalized_drive_letter(u.path[0])) return;
  if (!u.path.empty()) u.path.pop_back();
}

}  // namespace

// Judges the parsed address, not its spelling, so "127.1" counts as well. The exact match on
// "localhost" relies on parse_host having lowered the name.
bool is_loopback(const Url& u) {
  if (u.host_kind == HostKind::IPv4) return (u.ipv4 >> 24) == 127;
  if (u.host_kind == HostKind::IPv6) {
    const auto& p = u.ipv6;
    return std::all_of(p.begin(), p.end() - 1, [](std::uint16_t x) { return x == 0; }) && p[7] == 1;
  }
  return u.host_kind == HostKind::Domain && u.host == "localhost";
}

// Compares in lower case only, which the Scheme state ensures for parsed URLs. For these schemes
// parse reads "\" as "/" and takes hosts as domains or IPv4 instead of opaque text.
bool is_special_scheme(std::string_view s) {
  return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "ftp") return 21;
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  return std::nullopt;
}

bool Url::special() const {
  return is_special_scheme(scheme);
}

std::string Url::host_and_port() const {
  std::string out = hostname();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::pathname() const {
  // Opaque text has no slash added. Otherwise every segment gets one in front: {"a", ""} gives
  // "/a/", and no segments give an empty string.
  if (opaque_path) return path.empty() ? "" : path[0];
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host_and_port();
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, the path {"", "b"} would be written "//b" and read back as host "b". The
    // "/." in front prevents that.
    out += "/.";
  }
  out += pathname();
  // A query that is present but empty keeps its "?", unlike in search(); the fragment works the
  // same way.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

void Url::push_segment(std::string_view segment) {
  if (opaque_path || segment == "." || segment == "..") return;
  std::string encoded;
  for (unsigned char c : segment) {
    // Escaping "%" also keeps an already escaped name literal: "%2e%2e" becomes "%252e%252e",
    // which parse does not take for "..".
    if (in_set(c, EncodeSet::Path) || c == '/' || c == '%' || (special() && c == '\\'))
      encode_byte(encoded, c);
    else
      encoded += static_cast<char>(c);
  }
  if (path.size() == 1 && path[0].empty())
    path[0] = std::move(encoded);
  else
    path.push_back(std::move(encoded));
}

// An absent query and an empty one both start without "&". Adding the key "a b" with the value
// "c&d" gives "a+b=c%26d".
void Url::append_query_pair(std::string_view key, std::string_view value) {
  std::string q = query.value_or("");
  if (!q.empty()) q += "&";
  q += form_encode(key) + "=" + form_encode(value);
  query = std::move(q);
}

// With any set but Component, escapes already in the input are kept, not encoded a second time.
std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  for (unsigned char c : bytes) append_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view s) {
  return core::encoding::percent_decode(s);
}

// A literal "+" becomes "%2B", which keeps it distinct from an encoded space.
std::string form_encode(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == ' ')
      out += '+';
    else if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else
      encode_byte(out, c);
  }
  return out;
}

// Returns at the first error, and the result holds copies of whatever it takes from base. The
// states share buffer, so each clears it before moving on, except where FileHost passes a drive
// letter to Path.
core::Result<Url> parse(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string in;
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') in += raw[i];

  Url u;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_seen = false, inside_brackets = false, password_seen = false;
  // Signed, because the cursor steps back to -1 when reading restarts.
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[i]) : kEof;
  };
  // Looks at the character after p, not at p itself.
  auto remaining_starts = [&](std::ptrdiff_t p, char c) { return at(p + 1) == c; };
  auto rest = [&](std::ptrdiff_t p) -> std::string_view {
    return p < n ? std::string_view(in).substr(p) : std::string_view();
  };

  // The loop makes a pass with c == kEof so that the current state can finish its token. A state
  // that does "--p" has not consumed the character: the loop's "++p" presents it again to the next
  // state.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          // Stored first, since special() below reads it.
          u.scheme = buffer;
          buffer.clear();
          if (u.scheme == "file") {
            state = State::File;
          } else if (u.special() && base && base->scheme == u.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (u.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts(p, '/')) {
            // The lookahead has already seen this slash, so it is skipped and PathOrAuthority
            // judges the character after it.
            state = State::PathOrAuthority;
            ++p;
          } else {
            u.opaque_path = true;
            // OpaquePath appends to path[0], so the element must exist.
            u.path = {""};
            state = State::OpaquePath;
          }
        } else {
          // No colon ended the supposed scheme, as in "foo/bar". Reading starts over from the
          // first character, since the loop turns -1 into 0.
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;
      case State::NoScheme:
        // Past this check base is not null. An opaque base has no segments to resolve against, so
        // it accepts nothing but a fragment.
        if (!base || (base->opaque_path && c != '#'))
          return core::Err("relative URL without a base");
        if (base->opaque_path && c == '#') {
          u.scheme = base->scheme;
          u.path = base->path;
          u.opaque_path = true;
          u.query = base->query;
          u.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts(p, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Relative:
        // Base can be used unchecked here and in RelativeSlash: the ways in have already tested
        // it.
        u.scheme = base->scheme;
        if (c == '/' || (u.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority(u, *base);
          u.path = base->path;
          u.query = base->query;
          if (c == '?') {
            u.query = "";
            state = State::Query;
          } else if (c == '#') {
            u.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "c" against "/a/b?q" gives
            // "/a/c". An empty reference or a bare fragment keeps both.
            u.query.reset();
            shorten_path(u);
            state = State::Path;
            --p;
          }
        }
        break;
      case State::RelativeSlash:
        if (u.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // "/x" keeps the base's host but starts from an empty path.
          copy_authority(u, *base);
          state = State::Path;
          --p;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts(p, '/'))
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // An earlier "@" turned out to belong to the credentials, so it is put back in escaped
          // form: "a@b@h" gives the user name "a%40b".
          if (at_seen) buffer.insert(0, "%40");
          at_seen = true;
          for (unsigned char ch : buffer) {
            // The first colon alone separates the password; later ones are escaped by the Userinfo
            // set, so "u:p:q@" gives the password "p%3Aq".
            if (ch == ':' && !password_seen) {
              password_seen = true;
              continue;
            }
            append_encoded(password_seen ? u.password : u.username, ch, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          if (at_seen && buffer.empty()) return core::Err("empty host");
          // What follows the last "@" is the host. The cursor returns to its first character so
          // that the Host state can read it with its own rules for brackets and ports.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return core::Err("empty host");
          auto host = QTRY(parse_host(buffer, !u.special()));
          u.host = host.text;
          u.host_kind = host.kind;
          u.ipv4 = host.ipv4;
          u.ipv6 = host.ipv6;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          --p;
          if (u.special() && buffer.empty()) return core::Err("empty host");
          auto host = QTRY(parse_host(buffer, !u.special()));
          u.host = host.text;
          u.host_kind = host.kind;
          u.ipv4 = host.ipv4;
          u.ipv6 = host.ipv6;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so a long run of digits cannot overflow the 32-bit sum.
              if (port > 65535) return core::Err("invalid port number");
            }
            auto def = default_port(u.scheme);
            if (def && *def == port)
              u.port.reset();
            else
              u.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return core::Err("invalid port number");
        }
        break;
      case State::File:
        u.scheme = "file";
        // A file URL has a host from the start, if only an empty one, so href writes the "//".
        u.host = "";
        u.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          copy_host(u, *base);
          u.path = base->path;
          u.query = base->query;
          if (c == '?') {
            u.query = "";
            state = State::Query;
          } else if (c == '#') {
            u.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            u.query.reset();
            // A reference with its own drive, such as "C:/x", replaces the base's path entirely.
            if (!starts_with_drive_letter(rest(p)))
              shorten_path(u);
            else
              u.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            copy_host(u, *base);
            if (!starts_with_drive_letter(rest(p)) && !base->path.empty() &&
                normalized_drive_letter(base->path[0]))
              u.path.push_back(base->path[0]);
          }
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (windows_drive_letter(buffer)) {
            state = State::Path;  // the buffer becomes the first segment
          } else if (buffer.empty()) {
            u.host = "";
            u.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            auto host = QTRY(parse_host(buffer, false));
            // For file URLs "localhost" and no host mean the same and are stored the same way.
            if (host.text == "localhost") host = {"", HostKind::Empty, 0, {}};
            u.host = host.text;
            u.host_kind = host.kind;
            u.ipv4 = host.ipv4;
            u.ipv6 = host.ipv6;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::PathStart:
        if (u.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          u.query = "";
          state = State::Query;
        } else if (c == '#') {
          u.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path: {
        const bool slash = c == '/' || (u.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // A dot segment at the end leaves a trailing slash, so "/a/b/.." becomes "/a/". When a
          // slash follows it, no empty segment is needed because the next one takes its place.
          if (double_dot(buffer)) {
            shorten_path(u);
            if (!slash) u.path.push_back("");
          } else if (single_dot(buffer) && !slash) {
            u.path.push_back("");
          } else if (!single_dot(buffer)) {
            // Only the first segment can be a drive, and "C|" is stored as "C:", the form
            // shorten_path recognises.
            if (u.scheme == "file" && u.path.empty() && windows_drive_letter(buffer))
              buffer[1] = ':';
            u.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            u.query = "";
            state = State::Query;
          } else if (c == '#') {
            u.fragment = "";
            state = State::Fragment;
          }
        } else {
          // Escapes are kept as written, so the dot tests above still see "%2e" in the buffer.
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      }
      case State::OpaquePath:
        if (c == '?') {
          u.query = "";
          state = State::Query;
        } else if (c == '#') {
          u.fragment = "";
          state = State::Fragment;
        } else if (c == ' ' && (at(p + 1) == '?' || at(p + 1) == '#')) {
          // Written encoded, so that the space cannot end the path once the
          // query or fragment is dropped, where a reparse would strip it.
          u.path[0] += "%20";
        } else if (c != kEof) {
          append_encoded(u.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // The text is encoded only once complete. Special schemes also escape the single quote; a
        // further "?" is ordinary text.
        if (c == kEof || c == '#') {
          *u.query +=
              percent_encode(buffer, u.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            u.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Fragment:
        // Runs to the end of the input, so a second "#" stays in the fragment as written.
        if (c != kEof)
          append_encoded(*u.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // Tested after the state has run: one that stepped back from the end gets another pass, which
    // lets Host, PathStart and Path finish in turn.
    if (p >= n) break;
  }
  return u;
}

}  // namespace url

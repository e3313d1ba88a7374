// Typed access to a parsed record and the error texts that describe a value,
// worded and placed as our peers' readers word and place them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/encoding.hpp"
#include "core/json_reader.hpp"

namespace core::json {
namespace {

// Shortest round-trip digits, laid out the way our peers print floating
// point numbers: 2.5, 2.0, 1000.0, 1e16, 1.5e-7, 0.0001.
std::string format_float(double value) {
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back as the same double,
  // and the scientific form gives a mantissa and an exponent that can be taken apart below. The
  // longest finite result has 24 characters, so the buffer is large enough.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a leading minus but no plus, and to_chars writes exponents such as "e+03".
  // Without this step the parse would fail and exponent would stay 0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  int length = static_cast<int>(digits.size());
  // The value is now digits × 10^k, and kk tells how many digits stand before the decimal point.
  // 2.5 arrives as "2.5e+00", so digits is "25", exponent 0, k = -1 and kk = 1.
  int k = exponent - (length - 1);
  int kk = length + k;
  // Whole numbers with up to 16 digits are padded with zeros and keep a ".0" to mark them as
  // floating point. 1000.0 has digits "1", k = 3 and kk = 4, giving "1000.0"; 1e16 has kk = 17 and
  // falls through to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: "25" with kk = 1 is cut into "2" and "5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions get -kk zeros after the point. 0.0001 has k = -4 and kk = -3, giving "0." +
    // "000" + "1"; 0.00001 (kk = -4) is the smallest power of ten still written this way.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    // A lone digit takes no point in exponent form, so the result is "1e16" and not "1.e16". The
    // printed exponent is kk - 1 because one digit stands before the point.
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Characters our peers' error texts show as \u{…} escapes rather than as
// themselves: spaces other than U+0020, format and separator characters,
// private use, and the combining marks that would attach to the quote. (The
// full rule also covers unassigned code points; this table holds the ones a
// peer's text plausibly contains.)
bool escaped_in_quote(std::uint32_t cp) {
  struct Range {
    std::uint32_t first, last;
  };
  // Keep the ranges ascending and disjoint: the loop below gives up at the first range that begins
  // above cp, so an entry out of order could be skipped.
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F},    {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489},
      {0x0600, 0x0605},    {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x1680, 0x1680},
      {0x180E, 0x180E},    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x2000, 0x200F}, {0x2028, 0x202F},
      {0x205F, 0x2064},    {0x2066, 0x206F}, {0x20D0, 0x20FF}, {0x3000, 0x3000}, {0xD800, 0xF8FF},
      {0xFE00, 0xFE0F},    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE01EF},
      {0xF0000, 0x10FFFF},
  };
  for (const Range& r : kRanges) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

// A string shown the way our peers quote one in error texts.
std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case 0:
        out += "\\0";
        ++i;
        continue;
      default:
        break;
    }
    // Decode one character; bytes that are no UTF-8 (possible only in
    // values built from a JSON library) are passed through.
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The remaining length is compared first, so the view handed to valid_utf8 cannot reach past
    // the end of the string. On failure just one byte is copied and decoding starts again at the
    // next.
    if (len == 0 || n - i < len ||
        !encoding::valid_utf8({reinterpret_cast<const char*>(p + i), len})) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (escaped_in_quote(cp)) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, cp, 16);
      out += "\\u{";
      out.append(hex, r.ptr);
      out += '}';
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

// The first and second member named `key`.
struct Lookup {
  const Member* first = nullptr;
  const Member* second = nullptr;
};

// Scans the members in text order and stops at the second match, so a third occurrence is not
// looked at. Both pointers refer into node.members and hold only while that vector is left
// unchanged. Unlike Node::find, which yields the last match, this keeps the first one and lets
// callers report the repetition.
Lookup lookup(const Node& node, std::string_view key) {
  Lookup found;
  for (const Member& m : node.members) {
    if (m.key != key) continue;
    if (!found.first) {
      found.first = &m;
    } else {
      found.second = &m;
      break;
    }
  }
  return found;
}

// Takes the second occurrence, so the position is that of the repeated key, not of the first one
// or of its value.
std::string duplicate(const Member& m) {
  return "duplicate field `" + m.key + "`" + at(m.key_end);
}

}  // namespace

// The switch lists each Kind without a default, which lets compilers warn when a new Kind is added
// but not described here. The final return only serves a value outside the enum.
std::string describe(const Node& value) {
  switch (value.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Int:
      return "integer `" + std::to_string(value.integer) + "`";
    case Node::Kind::UInt:
      return "integer `" + std::to_string(value.unsigned_) + "`";
    case Node::Kind::Float:
      return "floating point `" + format_float(value.number) + "`";
    case Node::Kind::String:
      return "string " + quote(value.text);
    case Node::Kind::Array:
      return "sequence";
    case Node::Kind::Object:
      return "map";
  }
  return "null";
}

// The leading space belongs to the result, so callers append it unconditionally and get an
// unchanged text when the position is not known.
std::string at(Pos pos) {
  if (!pos.known()) return {};
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

Pos error_pos(const Node& value) {
  // The wrong type of a list or object is clear at its opening bracket, that of a scalar once it
  // has been read. Where a string is expected, `{"a":[1]}` is reported at column 5 (the colon) and
  // `{"a":7}` at column 6 (the digit).
  bool container = value.kind == Node::Kind::Array || value.kind == Node::Kind::Object;
  return container ? value.start : value.end;
}

std::string invalid_type(const Node& value, std::string_view expected) {
  std::string out = "invalid type: " + describe(value) + ", expected ";
  out += expected;
  out += at(error_pos(value));
  return out;
}

std::string invalid_value(const Node& value, std::string_view expected) {
  std::string out = "invalid value: " + describe(value) + ", expected ";
  out += expected;
  out += at(error_pos(value));
  return out;
}

Result<std::string> as_string(const Node& value) {
  if (value.kind != Node::Kind::String) return Err(invalid_type(value, "a string"));
  return value.text;
}

Result<bool> as_bool(const Node& value) {
  if (value.kind != Node::Kind::Bool) return Err(invalid_type(value, "a boolean"));
  return value.boolean;
}

// Non-negative integers arrive as UInt, so both integer kinds must be handled. 9223372036854775807
// is accepted and 9223372036854775808 is an invalid value, while 1.0 is an invalid type because it
// was written with a fraction.
Result<std::int64_t> as_i64(const Node& value) {
  switch (value.kind) {
    case Node::Kind::Int:
      return value.integer;
    case Node::Kind::UInt:
      if (value.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Err(invalid_value(value, "i64"));
      }
      return static_cast<std::int64_t>(value.unsigned_);
    default:
      return Err(invalid_type(value, "i64"));
  }
}

Result<std::uint64_t> as_u64(const Node& value) {
  switch (value.kind) {
    case Node::Kind::UInt:
      return value.unsigned_;
    // Kind::Int holds negative integers only, so it is out of range here without a look at the
    // number. The type is still right, hence "invalid value" rather than "invalid type".
    case Node::Kind::Int:
      return Err(invalid_value(value, "u64"));
    default:
      return Err(invalid_type(value, "u64"));
  }
}

Result<std::uint32_t> as_u32(const Node& value) {
  switch (value.kind) {
    case Node::Kind::UInt:
      // The check must come before the cast, which would silently wrap: 4294967296 would become 0.
      if (value.unsigned_ > std::numeric_limits<std::uint32_t>::max()) {
        return Err(invalid_value(value, "u32"));
      }
      return static_cast<std::uint32_t>(value.unsigned_);
    case Node::Kind::Int:
      return Err(invalid_value(value, "u32"));
    default:
      return Err(invalid_type(value, "u32"));
  }
}

Result<double> as_f64(const Node& value) {
  switch (value.kind) {
    case Node::Kind::Float:
      return value.number;
    case Node::Kind::Int:
      // Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 becomes
      // 9007199254740992.0.
      return static_cast<double>(value.integer);
    case Node::Kind::UInt:
      return static_cast<double>(value.unsigned_);
    default:
      return Err(invalid_type(value, "f64"));
  }
}

Result<const std::vector<Node>*> as_list(const Node& value) {
  if (value.kind != Node::Kind::Array) return Err(invalid_type(value, "a sequence"));
  // The pointer refers into value, so the node must outlive its use.
  return &value.items;
}

Result<Record> Record::of(const Node& node, std::string_view expected) {
  // The json:: prefix is needed because inside Record the plain name finds the member function,
  // which cannot be called without an object. Passing this check is what lets the other methods
  // take node_ as a non-null object.
  if (node.kind != Node::Kind::Object) return Err(json::invalid_type(node, expected));
  return Record(&node);
}

// A null value counts as present and is returned as a node. Repetition is checked before the value
// is handed out, since the caller does the type check later; the typed readers below use the
// opposite order.
Result<const Node*> Record::required(std::string_view key) const {
  Lookup found = lookup(*node_, key);
  if (!found.first) return Err(missing(key));
  if (found.second) return Err(duplicate(*found.second));
  return &found.first->value;
}

Result<const Node*> Record::optional(std::string_view key) const {
  Lookup found = lookup(*node_, key);
  if (!found.first) return static_cast<const Node*>(nullptr);
  // Repetition is tested before null, so `{"a":null,"a":1}` fails instead of counting as absent. A
  // successful result can hold a null pointer, so callers must test both the result and the
  // pointer.
  if (found.second) return Err(duplicate(*found.second));
  if (found.first->value.is_null()) return static_cast<const Node*>(nullptr);
  return &found.first->value;
}

Result<const Node*> Record::present(std::string_view key) const {
  Lookup found = lookup(*node_, key);
  if (!found.first) return static_cast<const Node*>(nullptr);
  if (found.second) return Err(duplicate(*found.second));
  return &found.first->value;
}

namespace {

// A reader checks the first occurrence's value before complaining about a
// second one, as a reader that goes through the text in order would.
template <class T, class Read>
Result<T> read_required(const Record& record, std::string_view key, Read read) {
  Lookup found = lookup(record.node(), key);
  if (!found.first) return Err(record.missing(key));
  // The first value's error wins: read as u32, `{"n":"x","n":1}` reports the invalid type, while
  // `{"n":1,"n":"x"}` reports the duplicate and the second value is not read.
  T value = QTRY(read(found.first->value));
  if (found.second) return Err(duplicate(*found.second));
  return value;
}

template <class T, class Read>
Result<std::optional<T>> read_optional(const Record& record, std::string_view key, Read read) {
  Lookup found = lookup(record.node(), key);
  if (!found.first) return std::optional<T>();
  std::optional<T> value;
  // A null skips the read and leaves value empty, but the repetition check below still runs, so
  // `{"n":null,"n":3}` is a duplicate error.
  if (!found.first->value.is_null()) value = QTRY(read(found.first->value));
  if (found.second) return Err(duplicate(*found.second));
  return value;
}

}  // namespace

Result<std::string> Record::string(std::string_view key) const {
  // The reader is passed as a plain function name, from which the template deduces Read. An
  // overload of as_string would make that name ambiguous here; the same goes for the other typed
  // readers below.
  return read_required<std::string>(*this, key, as_string);
}
Result<std::optional<std::string>> Record::opt_string(std::string_view key) const {
  return read_optional<std::string>(*this, key, as_string);
}
Result<bool> Record::boolean(std::string_view key) const {
  return read_required<bool>(*this, key, as_bool);
}
Result<std::optional<bool>> Record::opt_boolean(std::string_view key) const {
  return read_optional<bool>(*this, key, as_bool);
}
Result<std::int64_t> Record::i64(std::string_view key) const {
  return read_required<std::int64_t>(*this, key, as_i64);
}
Result<std::optional<std::int64_t>> Record::opt_i64(std::string_view key) const {
  return read_optional<std::int64_t>(*this, key, as_i64);
}
Result<std::uint64_t> Record::u64(std::string_view key) const {
  return read_required<std::uint64_t>(*this, key, as_u64);
}
Result<std::optional<std::uint64_t>> Record::opt_u64(std::string_view key) const {
  return read_optional<std::uint64_t>(*this, key, as_u64);
}
Result<std::uint32_t> Record::u32(std::string_view key) const {
  return read_required<std::uint32_t>(*this, key, as_u32);
}
Result<std::optional<std::uint32_t>> Record::opt_u32(std::string_view key) const {
  return read_optional<std::uint32_t>(*this, key, as_u32);
}
Result<double> Record::f64(std::string_view key) const {
  // Goes through as_f64, so a field written as 3 is read as 3.0.
  return read_required<double>(*this, key, as_f64);
}
Result<std::optional<double>> Record::opt_f64(std::string_view key) const {
  return read_optional<double>(*this, key, as_f64);
}

std::string Record::invalid_type(const Node& value, std::string_view expected) const {
  // Without the json:: prefix this would call itself without end.
  return json::invalid_type(value, expected);
}

std::string Record::invalid_value(const Node& value, std::string_view expected) const {
  return json::invalid_value(value, expected);
}

std::string Record::missing(std::string_view key) const {
  std::string out = "missing field `";
  out += key;
  out += "`";
  // The end of the whole record is used, because only there is it certain that the key will not
  // come: `{"name":"a"}` without an id is reported at column 12, its closing brace.
  out += at(node_->end);
  return out;
}

}  // namespace core::json

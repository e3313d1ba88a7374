/*
 * Reads JSON text into a tree of nodes that record where each value starts and ends, then converts
 * that tree or checks its fields, wording errors with those positions. parse applies the size
 * limit and runs a one-use recursive descent Parser whose methods share a read index, a line
 * counter and a depth budget; the first failure stores the error text and travels up as false.
 * Repeated keys stay in the tree: parse_unique refuses them, Record refuses one under the key it
 * looks up, and Node::find and to_json take the last. A Record refers to its node without copying
 * it, so the node must outlive the record and the pointers it returns. Nodes built from nlohmann
 * trees go through the same reading and error functions.
 */
#include "core/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/encoding.hpp"

namespace core::json {
namespace {

// The syntax error texts, worded as our peers' reader words them.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
// Also reported for a trailing surrogate with no leading one before it, and for a leading one
// followed by an escape outside DC00 to DFFF.
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Appends one code point as one to four UTF-8 bytes: the lead byte carries the length mark and the
// top bits, and the following bytes carry six bits each. U+00E9 gives 0xC0 | 3 = C3, then 0x80 |
// 0x29 = A9. There is no check for surrogates or values above 10FFFF; unicode_escape passes
// neither.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// One pass over the text. Positions of values are kept incrementally (new
// lines can only occur in white space of a valid text); positions of errors
// are recomputed from the start, which happens once per failed parse.
class Parser {
 public:
  // Keeps a pointer into the text rather than a copy, so the text must stay alive while parsing.
  // The unsigned bytes make tests such as c < 0x20 and c >= 0x80 independent of whether char is
  // signed.
  Parser(std::string_view text, std::uint32_t max_depth)
      : p_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        remaining_depth_(max_depth) {}

  // Accepts exactly one value with optional white space around it. A byte left over after the
  // value is an error, so "1 2" fails at the 2.
  bool document(Node& out) {
    if (!value(out)) return false;
    if (skip_ws()) return peek_error(kTrailingCharacters);
    return true;
  }

  // Moves the message out, so it can be taken once, after document has returned false.
  std::string take_error() { return std::move(error_); }

 private:
  // Cheap position that relies on line_ and line_start_ being current for i. The column counts the
  // bytes of the line before i, so in {"a": 1} the value 1 starts at column 6 and ends at column
  // 7.
  Pos pos(std::size_t i) const { return Pos{line_, static_cast<std::uint32_t>(i - line_start_)}; }

  // Counts line breaks from the beginning instead of trusting line_ and line_start_. Columns
  // follow the same rule as in pos: bytes since the last line break, not characters.
  Pos slow_pos(std::size_t i) const {
    Pos p{1, 0};
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < i; ++k) {
      if (p_[k] == '\n') {
        ++p.line;
        line_start = k + 1;
      }
    }
    p.column = static_cast<std::uint32_t>(i - line_start);
    return p;
  }

  // Returns false so that callers can store the message and leave in a single return statement.
  bool fail_at(std::size_t i, const char* message) {
    error_ = message;
    error_ += at(slow_pos(i));
    return false;
  }
  // After the last byte read.
  bool error(const char* message) { return fail_at(i_, message); }
  // After the byte looked at but not yet read.
  bool peek_error(const char* message) { return fail_at(std::min(n_, i_ + 1), message); }

  // Skips white space; true when a byte follows.
  bool skip_ws() {
    // Stops at the first byte that is not one of the four JSON white space characters, without
    // consuming it. At a line break line_start_ is set after the index has moved on, so that the
    // next line's first byte has offset 0.
    while (i_ < n_) {
      unsigned char c = p_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        return true;
      }
    }
    return false;
  }

  // Dispatches on the first byte, which is enough to tell the JSON kinds apart. White space is
  // skipped before start is taken and end is taken right after the last byte, so the pair encloses
  // the value itself. On failure out may be partly filled and end is not updated.
  bool value(Node& out) {
    if (!skip_ws()) return peek_error(kEofValue);
    out.start = pos(i_);
    switch (p_[i_]) {
      // The first letter is already matched, so ident checks the rest. A byte after the word is
      // left to the caller: "nullx" passes here and then fails in document as trailing characters.
      case 'n':
        ++i_;
        if (!ident("ull")) return false;
        out.kind = Node::Kind::Null;
        break;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        out.kind = Node::Kind::Bool;
        out.boolean = true;
        break;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        out.kind = Node::Kind::Bool;
        out.boolean = false;
        break;
      // number expects to stand behind the sign and steps back one byte itself when it needs the
      // whole token.
      case '-':
        ++i_;
        if (!number(false, out)) return false;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!number(true, out)) return false;
        break;
      case '"':
        ++i_;
        out.kind = Node::Kind::String;
        if (!string(out.text)) return false;
        break;
      case '[':
        // The budget drops on entry and is given back after the closing bracket, so siblings cost
        // nothing and only nesting counts. With a limit of 3, two nested containers pass and the
        // third opening bracket fails. The error paths do not restore it, since a failed parse
        // ends there.
        if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
        ++i_;
        out.kind = Node::Kind::Array;
        if (!array(out.items)) return false;
        ++remaining_depth_;
        break;
      case '{':
        if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
        ++i_;
        out.kind = Node::Kind::Object;
        if (!object(out.members)) return false;
        ++remaining_depth_;
        break;
      default:
        return peek_error(kExpectedValue);
    }
    out.end = pos(i_);
    return true;
  }

  // Reads the mismatching byte before reporting it, so the error position lies just behind that
  // byte. Text that ends inside the word is reported as a missing value instead.
  bool ident(const char* rest) {
    for (; *rest; ++rest) {
      if (i_ >= n_) return error(kEofValue);
      if (p_[i_++] != static_cast<unsigned char>(*rest)) return error(kExpectedIdent);
    }
    return true;
  }

  // Entered after the opening bracket and left after the closing one. The loop handles the
  // separator in front of an element, so an empty list needs no special case and the first element
  // needs no comma.
  bool array(std::vector<Node>& items) {
    bool first = true;
    while (true) {
      if (!skip_ws()) return peek_error(kEofList);
      unsigned char c = p_[i_];
      if (c == ']') {
        ++i_;
        return true;
      }
      if (!first) {
        if (c != ',') return peek_error(kListCommaOrEnd);
        ++i_;
        if (!skip_ws()) return peek_error(kEofValue);
        // Checked here because the top of the loop would otherwise never see this bracket: value
        // would meet it and say "expected value". For "[1,]" the result is a trailing comma at
        // column 4.
        if (p_[i_] == ']') return peek_error(kTrailingComma);
      }
      first = false;
      // The element is parsed in place. The reference from back() stays valid because the nested
      // call grows only the element's own vectors, not this one.
      items.emplace_back();
      if (!value(items.back())) return false;
    }
  }

  // Follows the same scheme as array, with a key and a colon before each value. Members are kept
  // in text order and repeated keys are kept too, so that later readers can decide what a
  // duplicate means.
  bool object(std::vector<Member>& members) {
    bool first = true;
    while (true) {
      if (!skip_ws()) return peek_error(kEofObject);
      unsigned char c = p_[i_];
      if (c == '}') {
        ++i_;
        return true;
      }
      if (!first) {
        if (c != ',') return peek_error(kObjectCommaOrEnd);
        ++i_;
        if (!skip_ws()) return peek_error(kEofValue);
        // The byte must be read again after the comma and the white space, because the checks
        // below look at c for the key's quote.
        c = p_[i_];
      }
      first = false;
      if (c == '}') return peek_error(kTrailingComma);
      if (c != '"') return peek_error(kKeyMustBeString);
      ++i_;
      members.emplace_back();
      Member& m = members.back();
      if (!string(m.key)) return false;
      // Taken right behind the closing quote of the key, before the white space and the colon.
      // This is the position that duplicate field errors report.
      m.key_end = pos(i_);
      if (!skip_ws()) return peek_error(kEofObject);
      if (p_[i_] != ':') return peek_error(kExpectedColon);
      ++i_;
      if (!value(m.value)) return false;
    }
  }

  // After the opening quote; on success after the closing one.
  bool string(std::string& out) {
    // Marks the first byte not yet copied. Ordinary bytes are appended in whole runs when a quote
    // or a backslash is met: for a\nb the run "a" is copied, escape adds the line break, and the
    // run starts again at b.
    std::size_t start = i_;
    bool high = false;
    while (true) {
      unsigned char c = 0;
      while (i_ < n_) {
        c = p_[i_];
        if (c == '"' || c == '\\' || c < 0x20) break;
        // Remembers whether a byte outside ASCII occurred, so that plain ASCII strings skip the
        // UTF-8 check at the end.
        high |= c >= 0x80;
        ++i_;
      }
      // Must come before the tests on c, which still holds the last ordinary byte when the text
      // has run out.
      if (i_ == n_) return error(kEofString);
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
        ++i_;
        break;
      }
      if (c == '\\') {
        out.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
        ++i_;
        if (!escape(out)) return false;
        start = i_;
        continue;
      }
      ++i_;
      return error(kControlCharacter);
    }
    // The whole string is checked once, after the closing quote has been read, so the error
    // position is behind that quote and not at the bad byte.
    if (high && !encoding::valid_utf8(out)) {
      return error(kInvalidCodePoint);
    }
    return true;
  }

  // Entered after the backslash. It consumes the whole escape and appends its meaning, leaving i_
  // at the next raw byte, where string starts its new run.
  bool escape(std::string& out) {
    if (i_ >= n_) return error(kEofString);
    switch (p_[i_++]) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return error(kInvalidEscape);
    }
  }

  // Reads four hex digits as one number: 00e9 gives (14 << 4) | 9 = 0xE9.
  bool hex4(std::uint32_t& value) {
    if (n_ - i_ < 4) {
      // Moves to the end so that the error is placed where the text stops, not where the digits
      // began.
      i_ = n_;
      return error(kEofString);
    }
    auto digit = [&](std::size_t k) { return encoding::hex_digit(static_cast<char>(p_[i_ + k])); };
    int a = digit(0), b = digit(1), c = digit(2), d = digit(3);
    i_ += 4;
    // A negative digit keeps its sign bit through the OR, so one test covers all four. It comes
    // after the index has moved, which places the error behind the four bytes.
    if ((a | b | c | d) < 0) return error(kInvalidEscape);
    value = static_cast<std::uint32_t>((a << 12) | (b << 8) | (c << 4) | d);
    return true;
  }

  // Entered after the u. Code points up to FFFF outside the surrogate range stand alone; higher
  // ones take two escapes in a row, which are joined before encoding so that no surrogate reaches
  // the output.
  bool unicode_escape(std::string& out) {
    std::uint32_t n1 = 0;
    if (!hex4(n1)) return false;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(kLoneSurrogate);
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      push_utf8(out, n1);
      return true;
    }
    // A leading surrogate must be followed at once by a trailing one.
    if (i_ >= n_) return error(kEofString);
    if (p_[i_++] != '\\') return error(kEndOfHexEscape);
    if (i_ >= n_) return error(kEofString);
    if (p_[i_++] != 'u') return error(kEndOfHexEscape);
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneSurrogate);
    // Each surrogate gives ten bits. For D83D and DE00 this is (0x3D << 10) | 0x200 = 0xF600, plus
    // 0x10000 = 0x1F600.
    push_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // At the first digit (after the minus sign of a negative number).
  bool number(bool positive, Node& out) {
    // Includes the minus sign, because from_chars below reads the whole token and takes the sign
    // from it.
    std::size_t token = positive ? i_ : i_ - 1;
    if (i_ >= n_) return error(kEofValue);
    unsigned char c = p_[i_++];
    std::uint64_t significand = 0;
    bool is_float = false;
    if (c == '0') {
      // A leading zero must stand alone, so 01 and -01 are refused at the second digit.
      if (i_ < n_ && is_digit(p_[i_])) return peek_error(kInvalidNumber);
    } else if (c >= '1' && c <= '9') {
      significand = c - '0';
      while (i_ < n_ && is_digit(p_[i_])) {
        std::uint64_t digit = p_[i_] - '0';
        // Tests before multiplying, since unsigned overflow would wrap silently.
        // 18446744073709551615 still fits: the quotient for the last digit 5 equals the
        // significand. With a last digit of 6 the quotient is one smaller, and the number becomes
        // a float.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          // Too long for an integer: read on as a floating-point number.
          is_float = true;
          while (i_ < n_ && is_digit(p_[i_])) ++i_;
          break;
        }
        significand = significand * 10 + digit;
        ++i_;
      }
    } else {
      return error(kInvalidNumber);
    }
    // True while only zero digits have been seen; the fraction loop keeps it up to date. It
    // matters for huge exponents, where 0e99999999999 is still zero. A significand that overflowed
    // cannot be zero.
    bool all_zero = significand == 0 && !is_float;
    if (i_ < n_ && p_[i_] == '.') {
      is_float = true;
      ++i_;
      std::size_t digits = i_;
      while (i_ < n_ && is_digit(p_[i_])) {
        all_zero &= p_[i_] == '0';
        ++i_;
      }
      // At least one digit must follow the point. "1." at the end of the text is reported as
      // unfinished, "1.x" as an invalid number.
      if (i_ == digits) return peek_error(i_ < n_ ? kInvalidNumber : kEofValue);
    }
    bool negative_exponent = false;
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) negative_exponent = p_[i_++] == '-';
      if (i_ >= n_) return error(kEofValue);
      if (!is_digit(p_[i_++])) return error(kInvalidNumber);
      // Accumulated only to notice absurdly long exponents; the value itself comes from
      // from_chars. The sign is kept apart in negative_exponent.
      std::int64_t exponent = p_[i_ - 1] - '0';
      while (i_ < n_ && is_digit(p_[i_])) {
        std::int64_t digit = p_[i_] - '0';
        ++i_;
        if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
          // An exponent beyond any range: infinity is an error, zero is not.
          if (!all_zero && !negative_exponent) return error(kNumberOutOfRange);
          while (i_ < n_ && is_digit(p_[i_])) ++i_;
          out.kind = Node::Kind::Float;
          out.number = positive ? 0.0 : -0.0;
          return true;
        }
        exponent = exponent * 10 + digit;
      }
    }
    if (!is_float) {
      if (positive) {
        out.kind = Node::Kind::UInt;
        // Non-negative integers are stored as UInt, so Int holds only negative ones. as_u64 and
        // as_u32 rely on this when they refuse Int outright.
        out.unsigned_ = significand;
      } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        out.kind = Node::Kind::Int;
        // Negates in unsigned arithmetic, where 2^63 is representable, so the lowest 64-bit value
        // is reached without signed overflow. For 5 this is 2^64 - 5, which converts to -5.
        out.integer = static_cast<std::int64_t>(0 - significand);
      } else {
        // -0 and integers below the signed range are floating-point numbers.
        out.kind = Node::Kind::Float;
        out.number = -static_cast<double>(significand);
      }
      return true;
    }
    out.kind = Node::Kind::Float;
    const char* first = reinterpret_cast<const char*>(p_ + token);
    const char* last = reinterpret_cast<const char*>(p_ + i_);
    // The grammar has been checked above, so this only converts. from_chars ignores the locale and
    // reports both overflow and underflow as out of range without storing a value, which is why
    // too_large has to tell them apart.
    auto [ptr, ec] = std::from_chars(first, last, out.number);
    if (ec == std::errc::result_out_of_range) {
      if (!too_large(first, last)) {
        out.number = positive ? 0.0 : -0.0;
        return true;
      }
      return error(kNumberOutOfRange);
    }
    if (ec != std::errc() || ptr != last || std::isinf(out.number)) {
      return error(kNumberOutOfRange);
    }
    return true;
  }

  // For a number the conversion could not hold: whether it overflowed
  // (rather than underflowed to zero), judged by its decimal magnitude.
  static bool too_large(const char* first, const char* last) {
    const char* s = first;
    if (*s == '-') ++s;
    std::int64_t magnitude = 0;  // decimal exponent of the first non-zero digit, plus one
    bool seen = false;
    std::int64_t int_digits = 0;
    for (; s < last && is_digit(*s); ++s) {
      if (seen || *s != '0') {
        seen = true;
        ++int_digits;
      }
    }
    magnitude = int_digits;
    if (s < last && *s == '.') {
      for (++s; s < last && is_digit(*s); ++s) {
        if (seen) continue;
        if (*s == '0') {
          // Each zero between the point and the first non-zero digit lowers the magnitude by one,
          // provided the integer part was zero.
          --magnitude;
        } else {
          seen = true;
        }
      }
    }
    if (!seen) return false;
    std::int64_t exponent = 0;
    if (s < last && (*s == 'e' || *s == 'E')) {
      ++s;
      bool negative = false;
      if (*s == '+' || *s == '-') negative = *s++ == '-';
      // Capped at 2^30 in every step so that a long run of exponent digits cannot overflow.
      for (; s < last; ++s) exponent = std::min<std::int64_t>(exponent * 10 + (*s - '0'), 1 << 30);
      if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
  }

  const unsigned char* p_;
  std::size_t n_;
  // Index of the next unread byte. It stays between 0 and n_, and p_[i_] may be read only while it
  // is below n_.
  std::size_t i_ = 0;
  // Line number starting at 1, and below it the index of that line's first byte; skip_ws moves
  // both together.
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  std::uint32_t remaining_depth_;
  std::string error_;
};

// Shortest round-trip digits, laid out the way our peers print floating
// point numbers: 2.5, 2.0, 1000.0, 1e16, 1.5e-7, 0.0001.
std::string format_float(double value) {
  char buf[64];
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
  // from_chars accepts a minus sign but no plus sign, while to_chars writes exponents such as
  // e+03.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  int length = static_cast<int>(digits.size());
  int k = exponent - (length - 1);
  int kk = length + k;
  // Whole numbers with up to 16 digits: 1000 has the digit 1 and k = 3, so three zeros and ".0"
  // are added. 1e16 has kk = 17 and falls through to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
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
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F},    {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489},
      {0x0600, 0x0605},    {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x1680, 0x1680},
      {0x180E, 0x180E},    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x2000, 0x200F}, {0x2028, 0x202F},
      {0x205F, 0x2064},    {0x2066, 0x206F}, {0x20D0, 0x20FF}, {0x3000, 0x3000}, {0xD800, 0xF8FF},
      {0xFE00, 0xFE0F},    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE01EF},
      {0xF0000, 0x10FFFF},
  };
  // The ranges must stay sorted and must not overlap: the search gives up at the first range that
  // starts above cp.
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

template <class J>
Node node_of(const J& value) {
  Node node;
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      node.kind = Node::Kind::Bool;
      node.boolean = value.template get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto v = value.template get<std::int64_t>();
      // Sorts integers by sign, as the parser does, so that a non-negative value is UInt wherever
      // it came from.
      if (v < 0) {
        node.kind = Node::Kind::Int;
        node.integer = v;
      } else {
        node.kind = Node::Kind::UInt;
        node.unsigned_ = static_cast<std::uint64_t>(v);
      }
      break;
    }
    case nlohmann::json::value_t::number_unsigned:
      node.kind = Node::Kind::UInt;
      node.unsigned_ = value.template get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      node.kind = Node::Kind::Float;
      node.number = value.template get<double>();
      break;
    case nlohmann::json::value_t::string:
      node.kind = Node::Kind::String;
      node.text = value.template get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      node.kind = Node::Kind::Array;
      node.items.reserve(value.size());
      for (const auto& item : value) node.items.push_back(node_of(item));
      break;
    case nlohmann::json::value_t::object:
      node.kind = Node::Kind::Object;
      node.members.reserve(value.size());
      // An explicit iterator is needed for the keys; a range-based loop over an nlohmann object
      // yields only the values.
      for (auto it = value.begin(); it != value.end(); ++it) {
        node.members.push_back(Member{it.key(), Pos{}, node_of(it.value())});
      }
      break;
    default:
      break;
  }
  return node;
}

// Converts while refusing the first repeated key in text order.
bool unique_json(const Node& node, Json& out, std::string& error) {
  switch (node.kind) {
    case Node::Kind::Null:
      out = nullptr;
      return true;
    case Node::Kind::Bool:
      out = node.boolean;
      return true;
    case Node::Kind::Int:
      out = node.integer;
      return true;
    case Node::Kind::UInt:
      out = node.unsigned_;
      return true;
    case Node::Kind::Float:
      out = node.number;
      return true;
    case Node::Kind::String:
      out = node.text;
      return true;
    case Node::Kind::Array:
      out = Json::array();
      for (const Node& item : node.items) {
        // Appends an empty element first and fills it in place, which saves moving finished
        // subtrees.
        out.push_back(Json());
        if (!unique_json(item, out.back(), error)) return false;
      }
      return true;
    case Node::Kind::Object: {
      out = Json::object();
      auto& object = out.get_ref<Json::object_t&>();
      for (const Member& m : node.members) {
        // Inserts a null value if the key is new and leaves an existing one alone, so the flag
        // reveals the duplicate. The value is then built directly in the map.
        auto [it, inserted] = object.try_emplace(m.key);
        if (!inserted) {
          error = "duplicate field `" + m.key + "`" + at(m.key_end);
          return false;
        }
        if (!unique_json(m.value, it->second, error)) return false;
      }
      return true;
    }
  }
  return true;
}

// The first and second member named `key`.
struct Lookup {
  const Member* first = nullptr;
  const Member* second = nullptr;
};

// Scans in text order and stops at the second match, which is enough to prove a duplicate. The
// pointers lead into the node's own members.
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

std::string duplicate(const Member& m) {
  return "duplicate field `" + m.key + "`" + at(m.key_end);
}

}  // namespace

// Later matches overwrite earlier ones, so the last duplicate wins, in line with tree_of. Without
// a match, or on a node without members, the result is nullptr.
const Node* Node::find(std::string_view key) const {
  const Node* found = nullptr;
  for (const Member& m : members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

namespace {

// Either tree kind of nlohmann's; of duplicate keys the last one wins, and an
// ordered tree keeps a key where it first stood.
template <class J>
J tree_of(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Bool:
      return n.boolean;
    case Node::Kind::Int:
      return n.integer;
    case Node::Kind::UInt:
      return n.unsigned_;
    case Node::Kind::Float:
      return n.number;
    case Node::Kind::String:
      return n.text;
    case Node::Kind::Array: {
      J out = J::array();
      for (const Node& item : n.items) out.push_back(tree_of<J>(item));
      return out;
    }
    case Node::Kind::Object: {
      J out = J::object();
      // Assigning through the key replaces an earlier value: {"a":1,"b":2,"a":3} becomes a = 3 and
      // b = 2.
      for (const Member& m : n.members) out[m.key] = tree_of<J>(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Json Node::to_json() const {
  return tree_of<Json>(*this);
}

OrderedJson Node::to_ordered_json() const {
  return tree_of<OrderedJson>(*this);
}

Node Node::object() {
  Node n;
  n.kind = Kind::Object;
  return n;
}

Node Node::from_json(const Json& value) {
  return node_of(value);
}
Node Node::from_json(const OrderedJson& value) {
  return node_of(value);
}

// The result owns copies of its strings, so the text may go away afterwards. A text of exactly
// max_bytes is still accepted, and the limit is checked before any byte is read.
Result<Node> parse(std::string_view text, const ParseOptions& options) {
  if (text.size() > options.max_bytes) {
    return Err("JSON text of " + std::to_string(text.size()) +
               " bytes is longer than the limit of " + std::to_string(options.max_bytes) +
               " bytes");
  }
  Parser parser(text, options.max_depth);
  Node node;
  if (!parser.document(node)) return Err(parser.take_error());
  return node;
}

// Parses fully before looking for duplicates, so a syntax error anywhere in the text takes
// precedence over a repeated key.
Result<Json> parse_unique(std::string_view text, const ParseOptions& options) {
  Node node = QTRY(parse(text, options));
  Json out;
  std::string error;
  if (!unique_json(node, out, error)) return Err(std::move(error));
  return out;
}

// Names a value for the error texts. Scalars show their content, while lists and objects are named
// by kind only, which keeps messages short.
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

// Gives an empty string for an unknown position, so callers can append the result without
// checking.
std::string at(Pos pos) {
  if (!pos.known()) return {};
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// Containers are reported where they open and scalars where they end. In {"a": "x"} the string is
// reported at column 9, while a list in its place would be reported at column 6.
Pos error_pos(const Node& value) {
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

// Int always fits, and UInt fits up to 9223372036854775807. Floats are refused even when whole, so
// 1.0 is an invalid type, and so is -0, which the parser stores as a float.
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
    // Int holds negative numbers only, so no range check is needed.
    case Node::Kind::Int:
      return Err(invalid_value(value, "u64"));
    default:
      return Err(invalid_type(value, "u64"));
  }
}

Result<std::uint32_t> as_u32(const Node& value) {
  switch (value.kind) {
    case Node::Kind::UInt:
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

// Accepts integers as well. Beyond 2^53 they may be rounded: 9007199254740993 becomes
// 9007199254740992.
Result<double> as_f64(const Node& value) {
  switch (value.kind) {
    case Node::Kind::Float:
      return value.number;
    case Node::Kind::Int:
      return static_cast<double>(value.integer);
    case Node::Kind::UInt:
      return static_cast<double>(value.unsigned_);
    default:
      return Err(invalid_type(value, "f64"));
  }
}

// Points at the node's own vector, so the result is valid only while the node lives and is not
// changed.
Result<const std::vector<Node>*> as_list(const Node& value) {
  if (value.kind != Node::Kind::Array) return Err(invalid_type(value, "a sequence"));
  return &value.items;
}

// Ensures that a Record wraps an object, which the lookups and missing build on. The record keeps
// the node's address, so a temporary must not be passed in.
Result<Record> Record::of(const Node& node, std::string_view expected) {
  if (node.kind != Node::Kind::Object) return Err(json::invalid_type(node, expected));
  return Record(&node);
}

// A null value counts as present and is returned as a node. Its content is not checked here, so a
// duplicate is reported whatever the first value is.
Result<const Node*> Record::required(std::string_view key) const {
  Lookup found = lookup(*node_, key);
  if (!found.first) return Err(missing(key));
  if (found.second) return Err(duplicate(*found.second));
  return &found.first->value;
}

// Treats null like an absent key, giving nullptr for both. The duplicate check comes first, so a
// null followed by a second value is still refused.
Result<const Node*> Record::optional(std::string_view key) const {
  Lookup found = lookup(*node_, key);
  if (!found.first) return static_cast<const Node*>(nullptr);
  if (found.second) return Err(duplicate(*found.second));
  if (found.first->value.is_null()) return static_cast<const Node*>(nullptr);
  return &found.first->value;
}

// Unlike optional, it returns a null value as a node, so the caller can tell an explicit null from
// an absent key.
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
  // Reading before the duplicate check decides which error wins: {"n":"x","n":1} read as an
  // integer complains about the string, not about the second n.
  T value = QTRY(read(found.first->value));
  if (found.second) return Err(duplicate(*found.second));
  return value;
}

template <class T, class Read>
Result<std::optional<T>> read_optional(const Record& record, std::string_view key, Read read) {
  Lookup found = lookup(record.node(), key);
  if (!found.first) return std::optional<T>();
  std::optional<T> value;
  // A null value leaves the result empty without calling read, but a second occurrence is still
  // refused below.
  if (!found.first->value.is_null()) value = QTRY(read(found.first->value));
  if (found.second) return Err(duplicate(*found.second));
  return value;
}

}  // namespace

// This and the typed getters below pair a key with one of the as_ functions. The plain form fails
// on an absent key and passes null to the reader, which refuses it; the opt_ form gives an empty
// optional for both.
Result<std::string> Record::string(std::string_view key) const {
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
  return read_required<double>(*this, key, as_f64);
}
Result<std::optional<double>> Record::opt_f64(std::string_view key) const {
  return read_optional<double>(*this, key, as_f64);
}

std::string Record::invalid_type(const Node& value, std::string_view expected) const {
  // The namespace must be named: without it the call would find this member function and recurse
  // forever.
  return json::invalid_type(value, expected);
}

std::string Record::invalid_value(const Node& value, std::string_view expected) const {
  return json::invalid_value(value, expected);
}

std::string Record::missing(std::string_view key) const {
  std::string out = "missing field `";
  out += key;
  out += "`";
  out += at(node_->end);
  return out;
}

}  // namespace core::json

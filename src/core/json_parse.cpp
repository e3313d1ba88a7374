// The strict parser: one pass over the text into a Node tree, with the
// error texts and positions our peers' reader reports.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/encoding.hpp"
#include "core/json_reader.hpp"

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
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Expects a code point that is no surrogate, which `unicode_escape` sees to before calling. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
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
  // Keeps a pointer into `text`, which must outlive the parser; the nodes own copies of their
  // strings. One parser serves one document, since the read position is not reset.
  Parser(std::string_view text, std::uint32_t max_depth)
      : p_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        remaining_depth_(max_depth) {}

  // Exactly one value may be present, with white space around it; `1 2` fails at the "2".
  bool document(Node& out) {
    if (!value(out)) return false;
    if (skip_ws()) return peek_error(kTrailingCharacters);
    return true;
  }

  // Moves the text out, so call it once, after `document` has returned false.
  std::string take_error() { return std::move(error_); }

 private:
  Pos pos(std::size_t i) const { return Pos{line_, static_cast<std::uint32_t>(i - line_start_)}; }

  // Counts again because an error can come after a raw new line inside a string, which `line_` has
  // not counted.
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

  // Returns false so that callers can fail with a single `return`. The two wrappers below differ
  // only in position: in `[1 2]` the "2" is byte 3 and still unread, so `peek_error` reports
  // column 4.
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
    while (i_ < n_) {
      unsigned char c = p_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        // Set after the step past the new line, so the first byte of the new line has column 0.
        line_start_ = i_;
      } else {
        return true;
      }
    }
    return false;
  }

  // On failure `out` may be half filled; `parse` then drops the whole tree.
  bool value(Node& out) {
    if (!skip_ws()) return peek_error(kEofValue);
    // Taken after the white space, so a node's span covers only its own text; `end` is the
    // position just past it.
    out.start = pos(i_);
    switch (p_[i_]) {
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
      case '-':
        ++i_;
        // The minus sign is already consumed here, and `number` steps back one byte to include it
        // in the token.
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
        // Bounds the recursion, and so the stack. The count fails on reaching zero: with a limit
        // of 3, two nested containers are accepted and the third is refused. It goes back up only
        // on success, as a failure ends the parse. Arrays and objects share the count.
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

  bool ident(const char* rest) {
    for (; *rest; ++rest) {
      if (i_ >= n_) return error(kEofValue);
      // The byte is consumed before it is compared, so the error position lies after the wrong
      // letter.
      if (p_[i_++] != static_cast<unsigned char>(*rest)) return error(kExpectedIdent);
    }
    return true;
  }

  bool array(std::vector<Node>& items) {
    bool first = true;
    while (true) {
      if (!skip_ws()) return peek_error(kEofList);
      unsigned char c = p_[i_];
      if (c == ']') {
        ++i_;
        return true;
      }
      // Before every element but the first there must be a comma; `[]` has already returned above.
      if (!first) {
        if (c != ',') return peek_error(kListCommaOrEnd);
        ++i_;
        if (!skip_ws()) return peek_error(kEofValue);
        // Looked for here because `value` would call the bracket in `[1,]` merely "expected
        // value".
        if (p_[i_] == ']') return peek_error(kTrailingComma);
      }
      first = false;
      // The element is built in place. The reference to it stays valid during the nested call,
      // which adds only to vectors further down.
      items.emplace_back();
      if (!value(items.back())) return false;
    }
  }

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
        c = p_[i_];
      }
      first = false;
      // After the first round a "}" here can only follow a comma, since one that closes the object
      // has returned above.
      if (c == '}') return peek_error(kTrailingComma);
      if (c != '"') return peek_error(kKeyMustBeString);
      ++i_;
      // Members are kept in the order of the text, and a repeated key becomes another member;
      // nothing is merged or refused at this point.
      members.emplace_back();
      Member& m = members.back();
      if (!string(m.key)) return false;
      m.key_end = pos(i_);
      if (!skip_ws()) return peek_error(kEofObject);
      if (p_[i_] != ':') return peek_error(kExpectedColon);
      ++i_;
      if (!value(m.value)) return false;
    }
  }

  // After the opening quote; on success after the closing one.
  bool string(std::string& out) {
    // Start of the pending run of plain bytes. Runs are copied whole, at an escape or at the
    // closing quote, rather than byte by byte.
    std::size_t start = i_;
    bool high = false;
    while (true) {
      unsigned char c = 0;
      while (i_ < n_) {
        c = p_[i_];
        if (c == '"' || c == '\\' || c < 0x20) break;
        // Remembers whether a raw byte outside ASCII was seen, so that pure ASCII strings skip the
        // UTF-8 check.
        high |= c >= 0x80;
        ++i_;
      }
      // Tested before `c` is used, as `c` may still hold the last plain byte when the text runs
      // out.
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
        // The next run starts after the escape, whose decoded form is already in `out`.
        start = i_;
        continue;
      }
      // Consumes the control character so that the error position falls after it.
      ++i_;
      return error(kControlCharacter);
    }
    // Checked once on the finished string. Decoded escapes cannot make it fail, because
    // `unicode_escape` refuses unpaired surrogates. The error position is after the closing quote.
    if (high && !encoding::valid_utf8(out)) {
      return error(kInvalidCodePoint);
    }
    return true;
  }

  bool escape(std::string& out) {
    if (i_ >= n_) return error(kEofString);
    // Consumed before it is judged, so an unknown escape is reported after its letter.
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

  bool hex4(std::uint32_t& value) {
    if (n_ - i_ < 4) {
      i_ = n_;
      return error(kEofString);
    }
    auto digit = [&](std::size_t k) { return encoding::hex_digit(static_cast<char>(p_[i_ + k])); };
    int a = digit(0), b = digit(1), c = digit(2), d = digit(3);
    i_ += 4;
    // A bad digit is -1, which makes the whole OR negative. All four bytes are consumed by then,
    // so the error stands after the fourth, whichever one was wrong.
    if ((a | b | c | d) < 0) return error(kInvalidEscape);
    value = static_cast<std::uint32_t>((a << 12) | (b << 8) | (c << 4) | d);
    return true;
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t n1 = 0;
    if (!hex4(n1)) return false;
    // A trailing surrogate cannot come first; the pairing code below sees only leading ones.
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
    // Each half carries ten bits: D83D DE00 gives (0x3D << 10) | 0x200 = 0xF600, plus 0x10000 is
    // U+1F600.
    push_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // At the first digit (after the minus sign of a negative number).
  bool number(bool positive, Node& out) {
    // The token includes the minus sign, because `from_chars` later converts the text from here.
    std::size_t token = positive ? i_ : i_ - 1;
    if (i_ >= n_) return error(kEofValue);
    unsigned char c = p_[i_++];
    std::uint64_t significand = 0;
    bool is_float = false;
    if (c == '0') {
      // A leading zero stands alone: `01` is refused, while `0`, `0.5` and `0e1` go on.
      if (i_ < n_ && is_digit(p_[i_])) return peek_error(kInvalidNumber);
    } else if (c >= '1' && c <= '9') {
      significand = c - '0';
      while (i_ < n_ && is_digit(p_[i_])) {
        std::uint64_t digit = p_[i_] - '0';
        // Tests before multiplying, so the sum cannot wrap. 18446744073709551615 still fits; with
        // a last digit of 6 it goes on as floating point.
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
    // Decides whether a huge exponent matters. A number that left the integer loop early is not
    // zero, hence the second test.
    bool all_zero = significand == 0 && !is_float;
    if (i_ < n_ && p_[i_] == '.') {
      is_float = true;
      ++i_;
      std::size_t digits = i_;
      while (i_ < n_ && is_digit(p_[i_])) {
        all_zero &= p_[i_] == '0';
        ++i_;
      }
      // At least one digit must follow the point: `1.` at the end of the text is an EOF error,
      // `1.x` an invalid number.
      if (i_ == digits) return peek_error(i_ < n_ ? kInvalidNumber : kEofValue);
    }
    bool negative_exponent = false;
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) negative_exponent = p_[i_++] == '-';
      if (i_ >= n_) return error(kEofValue);
      if (!is_digit(p_[i_++])) return error(kInvalidNumber);
      std::int64_t exponent = p_[i_ - 1] - '0';
      while (i_ < n_ && is_digit(p_[i_])) {
        std::int64_t digit = p_[i_] - '0';
        ++i_;
        // Keeps `exponent` within 32 bits. Past that, `1e9999999999` is an error, while
        // `0e9999999999` and `1e-9999999999` are zero with the sign kept; the remaining digits are
        // still read, so that parsing resumes after the number.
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
        out.unsigned_ = significand;
      } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        // A magnitude of exactly 2^63 is let in, as it is the lowest signed value. Zero is left
        // out because an integer cannot hold the sign of `-0`.
        out.kind = Node::Kind::Int;
        // Subtracting in unsigned arithmetic wraps to the right bit pattern; negating a signed
        // 2^63 would overflow.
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
    auto [ptr, ec] = std::from_chars(first, last, out.number);
    // `from_chars` gives this one code for both too large and too small, and leaves `out.number`
    // unset, so the direction is worked out from the text and zero is stored by hand.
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
    // Leading zeros do not count: `00` cannot occur, but the "0" of `0.5` adds nothing, while
    // `123` gives 3.
    magnitude = int_digits;
    if (s < last && *s == '.') {
      for (++s; s < last && is_digit(*s); ++s) {
        if (seen) continue;
        if (*s == '0') {
          // Each zero between the point and the first non-zero digit lowers the magnitude by one:
          // `0.001` gives -2.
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
      // The cap keeps the sum small however many digits the exponent has.
      for (; s < last; ++s) exponent = std::min<std::int64_t>(exponent * 10 + (*s - '0'), 1 << 30);
      if (negative) exponent = -exponent;
    }
    // `0.001e400` gives -2 + 400 = 398, an overflow; `1e-400` gives 1 - 400 = -399, an underflow
    // to zero.
    return magnitude + exponent > 0;
  }

  const unsigned char* p_;
  std::size_t n_;
  // Index of the next unread byte; the error positions depend on whether it was moved before the
  // failure.
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  // Index of the first byte of the current line. It and `line_` change only in `skip_ws`.
  std::size_t line_start_ = 0;
  // Containers that may still be opened, plus one.
  std::uint32_t remaining_depth_;
  std::string error_;
};

}  // namespace

Result<Node> parse(std::string_view text, const ParseOptions& options) {
  // Checked before any byte is read, so an oversized text costs no parsing; a text of exactly
  // `max_bytes` is accepted.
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

}  // namespace core::json

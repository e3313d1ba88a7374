/*
 * Converts bytes to and from text forms, hashes them, draws random bytes and checks or repairs
 * UTF-8. The functions that call libsodium run `ensure_sodium` first; the strict Base64 functions
 * only choose a variant for the shared `encode` and `decode`, while `base64_encode_bulk` works
 * from a constant table without the library. `uuid_v4` is built from `random_bytes` and
 * `hex_encode`, and both percent decoders share `decode_escapes`, which can finish in
 * `utf8_lossy`. Apart from the one-time initialisation, no state is kept between calls.
 */
#include "core/encoding.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace core::encoding {
namespace {

// libsodium must be initialised before first use; the static makes that
// happen once, and safely when several threads get here together.
void ensure_sodium() {
  static const bool ready = [] {
    // `sodium_init` returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) std::abort();  // no secure random source: nothing safe to do
    return true;
  }();
  (void)ready;
}

std::string encode(std::string_view bytes, int variant) {
  ensure_sodium();
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL libsodium counts in
  return out;
}

Result<std::string> decode(std::string_view text, int variant, const char* what) {
  ensure_sodium();
  // The extra three bytes cover an unpadded tail that the division drops: 7 characters hold 5
  // bytes, and 7 / 4 * 3 + 3 gives room for 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // The null argument means that no character is skipped. Because an end pointer is passed,
  // libsodium reports success for a valid prefix and leaves the pointer where it stopped; without
  // the comparison with the real end, "TQ==!" would decode like "TQ==".
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, variant) != 0 ||
      end != text.data() + text.size()) {
    return Err(std::string("invalid ") + what + " text");
  }
  out.resize(length);
  return out;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for each 12 bits of input: half the look-ups of a
// six-bit table.
struct PairTable {
  // Entry `i` holds the characters for the upper and lower six bits of `i`: 0x4D6 splits into 19
  // and 22, "TW". It is filled at compile time.
  std::array<std::array<char, 2>, 4096> pairs{};
  constexpr PairTable() {
    for (std::size_t i = 0; i < pairs.size(); ++i)
      pairs[i] = {kBase64Alphabet[i >> 6], kBase64Alphabet[i & 63]};
  }
};
constexpr PairTable kBase64Pairs;

}  // namespace

std::string base64_encode_bulk(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  // Filled with "=" so that the tail below writes only its real characters and the padding is
  // already in place.
  std::string out((whole + (rest ? 1 : 0)) * 4, '=');
  char* o = out.data();
  for (std::size_t i = 0; i < whole; ++i, in += 3, o += 4) {
    // "Man" is 0x4D616E: the upper 12 bits 0x4D6 give "TW" and the lower 0x16E give "Fu".
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    const auto& hi = kBase64Pairs.pairs[v >> 12];
    const auto& lo = kBase64Pairs.pairs[v & 0xfff];
    o[0] = hi[0];
    o[1] = hi[1];
    o[2] = lo[0];
    o[3] = lo[1];
  }
  // One left-over byte makes two characters and two make three, with the missing bits zero: "M"
  // becomes 0x4D0000, read as 19 and 16, so "TQ==".
  if (rest) {
    const std::uint32_t v =
        (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    o[0] = kBase64Alphabet[v >> 18];
    o[1] = kBase64Alphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kBase64Alphabet[(v >> 6) & 63];
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

Result<std::string> base64_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_ORIGINAL, "Base64");
}

std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

Result<std::string> base64url_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING, "Base64url");
}

std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Taken as unsigned char so that a byte from 0x80 up cannot give a negative index: 0xAF looks up
  // 10 and 15.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  ensure_sodium();
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

std::string random_bytes(std::size_t count) {
  ensure_sodium();
  std::string out(count, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

std::string uuid_v4() {
  std::string b = random_bytes(16);
  // Only the upper half is overwritten: 0xC7 becomes 0x47, so the third group of the text starts
  // with "4". The next line leaves 8, 9, a or b at the start of the fourth group.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string hex = hex_encode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask strips the length marker from the lead byte: 0x1F, 0x0F or 0x07 for sequences of 2,
    // 3 or 4 bytes.
    std::uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // `kMin[n]` is the smallest code point that needs `n` bytes, which catches overlong forms: C0
    // 80 decodes to 0, below 0x80.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

namespace {

// Length of the well-formed sequence at s[i], or 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n;
  // Only the second byte ever has a narrower range than 80..BF. After E0 or F0 a lower one would
  // be overlong, after ED a higher one would be a surrogate, and after F4 a higher one would pass
  // U+10FFFF. C0 and C1 could only start overlong forms, so they are no lead bytes at all.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// The one decoding loop; none when `strict` and an escape is malformed.
std::optional<std::string> decode_escapes(std::string_view s, bool strict, Decoded result) {
  std::string raw;
  raw.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A digit is looked up only when two characters follow the "%", so an escape cut off by the
    // end counts as malformed.
    const int hi = s[i] == '%' && i + 2 < s.size() ? hex_digit(s[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit(s[i + 2]) : -1;
    if (lo >= 0) {
      raw += static_cast<char>(hi * 16 + lo);
      // Together with the loop's own step this passes the whole escape, so the result is not
      // decoded again: "%2541" gives "%41".
      i += 2;
    } else if (s[i] == '%' && strict) {
      return std::nullopt;
    } else {
      raw += s[i];
    }
  }
  // Repair waits for the full byte string, because one character may be spread over several
  // escapes, as in "%C3%A9".
  if (result == Decoded::utf8_lossy) return utf8_lossy(raw);
  return raw;
}

}  // namespace

// Failure has to stay negative: `decode_escapes` tests for it, and the JSON parser's `hex4` ORs
// four results and looks at the sign.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (const std::size_t n = utf8_sequence(s, i); n != 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so the next byte is tried as a start of its own: E2 82 41 gives
      // two replacements and then "A".
      ++i;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, Decoded result) {
  // Never none: nothing is refused when malformed escapes are kept.
  return decode_escapes(text, false, result).value_or(std::string());
}

std::optional<std::string> percent_decode_strict(std::string_view text, Decoded result) {
  return decode_escapes(text, true, result);
}

}  // namespace core::encoding

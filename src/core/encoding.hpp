#pragma once
// Byte encodings, digests and randomness every module needs, on libsodium.
// Bytes travel as std::string (any byte values). Decoders are strict: the
// canonical form only (padding exactly as the variant defines it, unused
// bits zero, no white space), so a text decodes to one value and back.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace core::encoding {

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

// The same text as `base64_encode`, by table look-ups whose timing follows
// the bytes: several times faster, for large payloads that are no secret
// (audio and file bytes on their way to the page). Keys and tokens keep the
// constant-time `base64_encode`.
std::string base64_encode_bulk(std::string_view bytes);

// URL-safe alphabet ("-" and "_") without padding.
std::string base64url_encode(std::string_view bytes);
Result<std::string> base64url_decode(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(std::string_view bytes);

// SHA-256 digest: 32 raw bytes (hex_encode it for the usual text form).
std::string sha256(std::string_view bytes);

// Bytes from the system's secure random source.
std::string random_bytes(std::size_t count);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool valid_utf8(std::string_view text);

// `text` with every byte that does not start a well-formed sequence replaced
// by U+FFFD (one replacement per such byte).
std::string utf8_lossy(std::string_view text);

// The value of one hexadecimal digit in either case; -1 for any other character.
int hex_digit(char c);

// Percent-decoding, one decoder for every caller: "%" and two hexadecimal
// digits (either case) become that byte. "+" always stays "+" (form fields
// turn it into a space before they decode). What callers differ in:
//   - a malformed escape ("%zz", "%4" at the end, a lone "%"): kept as it is
//     written by `percent_decode`, the whole text refused (none) by
//     `percent_decode_strict`;
//   - the result: the decoded bytes as they are, or made UTF-8 with
//     `utf8_lossy` (for texts shown or matched as text).
enum class Decoded { bytes, utf8_lossy };
std::string percent_decode(std::string_view text, Decoded result = Decoded::bytes);
std::optional<std::string> percent_decode_strict(std::string_view text,
                                                 Decoded result = Decoded::bytes);

// A random (version 4) UUID in its lower-case 8-4-4-4-12 text form.
std::string uuid_v4();

}  // namespace core::encoding

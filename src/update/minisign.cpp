/*
 * Parses minisign public keys and signature files and checks package bytes against them with
 * libsodium. Both parsers take the plain file text or its Base64 form, split it into lines and
 * decode records of a fixed size, so the parsed arrays are completely filled. The verification
 * step then goes from the cheap checks, algorithm and key id, to the signature over the digest and
 * finally the one over the trusted comment. It hands the comment back only after both signatures
 * hold.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/encoding.hpp"

namespace update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: cutting it off leaves the comment text that the global
// signature is checked against.
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, so the string behind it must outlive them. Blank lines are kept,
// which keeps the parsers' fixed line indexes right, and a final newline adds no extra line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == text.npos ? text.npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == text.npos) break;
    start = nl + 1;
  }
  return lines;
}

// The file text itself, or the file text decoded from its Base64 form.
core::Result<std::string> file_text(std::string_view text, std::string_view what) {
  // The trimmed view serves the prefix test and the decoder; text that is already plain is
  // returned whole.
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' '))
    trimmed.remove_suffix(1);
  if (trimmed.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  auto decoded = core::encoding::base64_decode(trimmed);
  if (!decoded.ok() || decoded->substr(0, kUntrusted.size()) != kUntrusted)
    return core::Err("malformed " + std::string(what));
  return std::move(decoded).value();
}

// The exact size check lets callers slice the result at fixed offsets and pass it to `copy_into`.
core::Result<std::string> decode_line(std::string_view line, std::size_t size,
                                      std::string_view what) {
  auto bytes = core::encoding::base64_decode(line);
  if (!bytes.ok() || bytes->size() != size) return core::Err("malformed " + std::string(what));
  return std::move(bytes).value();
}

// Reads N bytes without looking at the length, so `bytes` must hold at least N.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // minisign prints key ids as the little-endian 64-bit number in upper-case hex.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first, so an id stored as 01 02 … 08 prints as
  // 0807060504030201. The test runs before the decrement, which ends the loop at zero although the
  // index is unsigned.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

}  // namespace

core::Result<PublicKey> PublicKey::parse(std::string_view text) {
  std::string file = QTRY(file_text(text, "public key"));
  auto lines = lines_of(file);
  if (lines.size() < 2) return core::Err("malformed public key");
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  std::string raw = QTRY(decode_line(lines[1], 42, "public key"));
  if (raw.substr(0, 2) != "Ed") return core::Err("unsupported public key algorithm");
  PublicKey k;
  copy_into(k.key_id, std::string_view(raw).substr(2, 8));
  copy_into(k.key, std::string_view(raw).substr(10, 32));
  return k;
}

core::Result<Signature> Signature::parse(std::string_view text) {
  std::string file = QTRY(file_text(text, "signature"));
  auto lines = lines_of(file);
  // The line count is tested first, because it makes the indexes 1 to 3 valid.
  if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted)
    return core::Err("malformed signature");
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  std::string raw = QTRY(decode_line(lines[1], 74, "signature"));
  std::string global = QTRY(decode_line(lines[3], 64, "signature"));
  Signature s;
  // Stored unchecked, so that `verify` can answer a legacy signature with its own message.
  s.algorithm = raw.substr(0, 2);
  copy_into(s.key_id, std::string_view(raw).substr(2, 8));
  copy_into(s.signature, std::string_view(raw).substr(10, 64));
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(s.global_signature, global);
  return s;
}

core::Result<std::string> verify(const PublicKey& key, const Signature& sig,
                                 std::string_view data) {
  // A repeated call returns 1, which is no failure; only a negative result is.
  if (sodium_init() < 0) return core::Err("signature check unavailable");
  if (sig.algorithm == "Ed")
    return core::Err("legacy signature (not prehashed) refused; sign with a current minisign");
  if (sig.algorithm != "ED") return core::Err("unsupported signature algorithm");
  if (sig.key_id != key.key_id)
    return core::Err("signature made with key " + hex_id(sig.key_id) + ", expected key " +
                     hex_id(key.key_id));
  // The signature covers this 64-byte unkeyed digest and not the data itself, so size and hash
  // must match what the signer used.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return core::Err("signature does not match the package");
  }
  // The second signed message is the 64 signature bytes followed by the comment text. Including
  // the signature ties the comment to this one package: a comment taken from another signature
  // file does not verify here.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return core::Err("trusted comment signature does not verify");
  }
  return sig.trusted_comment;
}

}  // namespace update::minisign

#pragma once
// Detached minisign signatures, checked with libsodium. Only the prehashed
// form ("ED": Ed25519 over the BLAKE2b-512 digest of the file) is accepted;
// the legacy form that signs the raw file ("Ed") is refused. The trusted
// comment is covered by the global signature, so it can carry facts about
// the file that an attacker cannot change.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // From the two-line key file ("untrusted comment: …" and the Base64 key
  // line) or from the Base64 of that file, as the update settings store it.
  static core::Result<PublicKey> parse(std::string_view text);
};

struct Signature {
  std::string algorithm;  // "ED" or "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};

  // From the signature file's four lines, or from the Base64 of that file.
  static core::Result<Signature> parse(std::string_view text);
};

// Checks `data` against `signature` and `key`; returns the verified trusted
// comment.
core::Result<std::string> verify(const PublicKey& key, const Signature& signature,
                                 std::string_view data);

}  // namespace update::minisign

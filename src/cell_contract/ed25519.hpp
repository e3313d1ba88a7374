#pragma once
// Ed25519 pieces both signed contracts share: whether 32 bytes decode to a
// curve point (RFC 8032 decoding: canonical y, a square root for x, no
// "negative zero"), and signature verification.
#include <cstdint>
#include <span>
#include <string_view>

namespace cell_contract {

bool is_curve_point(std::span<const unsigned char, 32> key);

// RFC 8032 verification by libsodium. libsodium also refuses keys and
// signature R values of small order; those refusals are kept on purpose.
bool ed25519_verify(std::span<const unsigned char, 32> key, std::span<const unsigned char, 64> sig,
                    std::string_view message);

}  // namespace cell_contract

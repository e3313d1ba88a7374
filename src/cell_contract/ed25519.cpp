/*
 * Tests whether 32 key bytes name a point on the Ed25519 curve, and checks signatures. The field
 * arithmetic serves the point test alone: it reads y from the bytes, works out the x squared that
 * the curve equation demands and asks whether that has a square root, without ever computing x.
 * Signature checking goes straight to libsodium and does not run the point test, so a caller that
 * wants both must call both.
 */
#include "cell_contract/ed25519.hpp"

#include <sodium.h>

#include <array>

namespace cell_contract {
namespace {

// Field elements modulo p = 2^255 - 19, four little-endian 64-bit limbs,
// always kept fully reduced.
using Fe = std::array<std::uint64_t, 4>;
using u128 = unsigned __int128;

constexpr Fe kP = {0xffffffffffffffedull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                   0x7fffffffffffffffull};
constexpr Fe kD = {0x75eb4dca135978a3ull, 0x00700a4d4141d8abull, 0x8cc740797779e898ull,
                   0x52036cee2b6ffe73ull};
constexpr Fe kPMinus2 = {0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                         0x7fffffffffffffffull};
constexpr Fe kHalfPMinus1 = {0xfffffffffffffff6ull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                             0x3fffffffffffffffull};

bool geq(const Fe& a, const Fe& b) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// a - b without borrow out; callers make sure a >= b (mod 2^256).
Fe raw_sub(const Fe& a, const Fe& b) {
  Fe r{};
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<std::uint64_t>(d);
    borrow = (d >> 64) ? 1 : 0;
  }
  return r;
}

// Four limbs hold at most 2^256 - 1 = 2p + 37, so the loop subtracts at most twice.
Fe reduce(Fe a) {
  while (geq(a, kP)) a = raw_sub(a, kP);
  return a;
}

Fe add(const Fe& a, const Fe& b) {
  Fe r{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    carry += static_cast<u128>(a[i]) + b[i];
    r[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  return reduce(r);  // both below p < 2^255, so no carry out
}

Fe sub(const Fe& a, const Fe& b) {
  // When a < b, p - b is added instead: 3 - 5 becomes 3 + (p - 5) = p - 2.
  return geq(a, b) ? raw_sub(a, b) : add(a, raw_sub(kP, b));
}

Fe mul(const Fe& a, const Fe& b) {
  std::array<std::uint64_t, 8> t{};
  for (int i = 0; i < 4; ++i) {
    u128 carry = 0;
    for (int j = 0; j < 4; ++j) {
      // Cannot overflow: (2^64 - 1)^2 plus two more values of up to 2^64 - 1 is at most 2^128 - 1.
      carry += static_cast<u128>(a[i]) * b[j] + t[i + j];
      t[i + j] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    t[i + 4] = static_cast<std::uint64_t>(carry);
  }
  // 2^256 = 38 (mod p): fold the high half in twice.
  Fe r{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    carry += static_cast<u128>(t[i]) + static_cast<u128>(t[i + 4]) * 38;
    r[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  u128 fold = carry * 38;
  for (int i = 0; i < 4 && fold; ++i) {
    fold += r[i];
    r[i] = static_cast<std::uint64_t>(fold);
    fold >>= 64;
  }
  if (fold) {  // one more wrap is possible only with tiny limbs left
    u128 f = fold * 38;
    for (int i = 0; i < 4 && f; ++i) {
      f += r[i];
      r[i] = static_cast<std::uint64_t>(f);
      f >>= 64;
    }
  }
  return reduce(r);
}

Fe power(const Fe& base, const Fe& exponent) {
  Fe result = {1, 0, 0, 0};
  for (int limb = 3; limb >= 0; --limb)
    for (int bit = 63; bit >= 0; --bit) {
      result = mul(result, result);
      if ((exponent[limb] >> bit) & 1) result = mul(result, base);
    }
  return result;
}

}  // namespace

bool is_curve_point(std::span<const unsigned char, 32> key) {
  Fe y{};
  // Little-endian: byte 9 lands in limb 1, shifted by 8. The top bit of byte 31 is the sign of x
  // and has to be cleared before y is compared with p.
  for (int i = 0; i < 32; ++i) y[i / 8] |= static_cast<std::uint64_t>(key[i]) << (8 * (i % 8));
  const bool sign = (y[3] >> 63) != 0;
  y[3] &= 0x7fffffffffffffffull;
  if (geq(y, kP)) return false;  // y must be canonical
  const Fe one = {1, 0, 0, 0};
  const Fe yy = mul(y, y);
  const Fe u = sub(yy, one);
  const Fe v = add(mul(kD, yy), one);  // never zero: d is not a square
  // Divides by v through its Fermat inverse v^(p-2), which exists only because v is not zero.
  const Fe x2 = mul(u, power(v, kPMinus2));
  // Euler's criterion: 1 for a non-zero square, 0 for zero, p - 1 for a non-square. With y = 1, u
  // and x2 are 0, so the key passes only with a clear sign bit.
  const Fe legendre = power(x2, kHalfPMinus1);
  if (legendre != one && legendre != Fe{}) return false;  // no square root
  if (x2 == Fe{} && sign) return false;                   // x = 0 has no negative
  return true;
}

bool ed25519_verify(std::span<const unsigned char, 32> key, std::span<const unsigned char, 64> sig,
                    std::string_view message) {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return false;
  return crypto_sign_verify_detached(sig.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

}  // namespace cell_contract

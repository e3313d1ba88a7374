/*
 * Builds documents that load accepts as they stand, so a test can spoil one detail at a time.
 * signed_manifest passes a manifest through canonical_bytes to Key::sign, and base_trust publishes
 * the same dev_key() under dev-1, the signer the manifest names. The ordered JSON type keeps
 * members in the order written.
 */
#pragma once
// A signed development environment for the tests: a throwaway key, a valid
// manifest and the trust store that names the key.
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>
#include <string>

#include "environment/manifest.hpp"

namespace envtest {

using J = nlohmann::ordered_json;

inline std::string b64url(const unsigned char* data, std::size_t len) {
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length from libsodium includes the terminating zero, which is cut off here.
  out.resize(out.find('\0'));
  return out;
}

struct Key {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  explicit Key(unsigned char s) {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    unsigned char seed[crypto_sign_SEEDBYTES];
    // Filling the seed with one byte makes the pair repeatable: Key(11) is the same in each run,
    // and Key(12) differs from it.
    for (auto& b : seed) b = s;
    crypto_sign_seed_keypair(pk, sk, seed);
  }
  std::string text() const { return "ed25519:" + b64url(pk, sizeof pk); }
  std::string sign(const std::string& bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), sk);
    return "ed25519:" + b64url(sig, sizeof sig);
  }
};

inline const Key& dev_key() {
  static Key k(11);
  return k;
}

inline J base_manifest() {
  return J{{"schema_version", "corvane.environment/v1"},
           {"environment_id", "dev:alice"},
           {"environment_class", "development"},
           {"generation", 7},
           {"created_at", "2026-01-01T00:00:00Z"},
           {"expires_at", "2027-01-01T00:00:00+01:00"},
           {"topology", "split"},
           {"endpoints",
            {{"global", "https://global.dev.example/"},
             {"cell", "https://cell.dev.example"},
             {"edge", "http://localhost:8080"},
             {"gateway", "http://10.0.0.5:9000/"}}},
           {"runtime", {{"region", "eu"}, {"replicas", 3}}},
           {"fixtures", {{"users", J::array({{{"name", "a"}, {"score", -4}}})}}},
           {"signer_key_id", "dev-1"}};
}

inline J base_trust() {
  return J{{"schema_version", "corvane.environment-trust/v1"},
           {"keys", {{"dev-1", dev_key().text()}}}};
}

// Signs `m` (without its signature) as the signer does: canonical bytes.
inline J signed_manifest(J m, const Key& key = dev_key()) {
  m.erase("signature");
  auto bytes = environment::canonical_bytes(nlohmann::json::parse(m.dump()));
  // If canonical_bytes reports an error, the plain dump is signed instead, so the manifest still
  // carries a well-formed signature.
  m["signature"] = key.sign(bytes.ok() ? *bytes : m.dump());
  return m;
}

}  // namespace envtest

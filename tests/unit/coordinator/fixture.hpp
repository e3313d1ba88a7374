/*
 * Gives the coordinator tests scripted servers, signed documents and a place of their own on disk.
 * A test resets a Peer, scripts its answers, runs client code against base(), and reads back what
 * the peer recorded. discovery() builds a document from route() entries and signs it with a fixed
 * key, and read() turns it into the struct that cached routes hold. KeyringTest prepares dir_ and
 * must have its SetUp called first by derived fixtures.
 */
#pragma once
// What the tests against the fakes share: a private configuration
// directory, the keyring check, scripted peers and signed discoveries.
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "../../support/temp_dir.hpp"
#include "cell_contract/cell_contract.hpp"
#include "coordinator/sessions.hpp"
#include "net/http_client.hpp"
#include "peer_process.hpp"
#include "store/store.hpp"
#include "vault/vault.hpp"

namespace fixture {

using J = nlohmann::ordered_json;

// A fake peer of tests/peers/fake-coordinator.mjs, reset before each test.
class Peer {
 public:
  static Peer& coordinator() { return instance(0); }
  static Peer& cell() { return instance(1); }

  std::string base() const { return proc_->base_url(); }
  void reset() { control(net::Request::post(base() + "/__reset")); }
  void script(const J& rule) {
    control(net::Request::post(base() + "/__script").json(rule.dump()));
  }
  J requests() {
    auto r = client_.send(net::Request::get(base() + "/__requests"));
    // A function that returns a value cannot use ASSERT, so a failure is reported here and the
    // caller goes on with an empty array.
    EXPECT_TRUE(r.ok());
    return r.ok() ? J::parse(r->body) : J::array();
  }
  // Recorded requests as "METHOD path" texts.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& r : requests())
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  // "METHOD path" of each scripted answer the peer has begun to send.
  std::vector<std::string> answered() {
    auto r = client_.send(net::Request::get(base() + "/__answered"));
    EXPECT_TRUE(r.ok());
    return r.ok() ? J::parse(r->body).get<std::vector<std::string>>() : std::vector<std::string>{};
  }

 private:
  // A peer's Node process is started on first use and kept for later tests, so rules and records
  // carry over from one test to the next until reset() is called.
  static Peer& instance(int which) {
    static Peer peers[2];
    Peer& p = peers[which];
    if (!p.proc_) {
      auto started = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                              "/tests/peers/fake-coordinator.mjs");
      EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
      if (started.ok()) p.proc_.emplace(std::move(*started));
    }
    return p;
  }
  void control(const net::Request& request) {
    auto r = client_.send(request);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->status, 200) << r->body;
  }
  std::optional<testing_support::PeerProcess> proc_;
  net::HttpClient client_;
};

struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    // sodium_init gives 1 when the library is already set up, so just a negative value is a
    // failure.
    EXPECT_GE(sodium_init(), 0);
    unsigned char seed[crypto_sign_SEEDBYTES];
    // A constant seed gives the same key pair on each run, so the key needs no storing.
    for (auto& b : seed) b = 7;
    crypto_sign_seed_keypair(pk, sk, seed);
  }
  static std::string b64(const unsigned char* data, std::size_t len) {
    return cell_contract::encode_base64url(std::vector<unsigned char>(data, data + len));
  }
  std::string key_text() const { return b64(pk, sizeof pk); }
  std::string sign(const std::string& bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), sk);
    return "ed25519:" + b64(sig, sizeof sig);
  }
};

inline std::uint64_t now() {
  return coordinator::now_epoch();
}

// A signed discovery for customer 42, Cell cell_eu1, generation `generation`.
inline J discovery(J routes, std::uint64_t generation = 5, std::string profile = "managed",
                   std::uint64_t expires_at = 0) {
  static Signer signer;
  // An expires_at of 0 means one hour from now; a test that wants an expired document passes a
  // past second, such as now() - 10.
  J a = {{"type", "cell_assignment"},
         {"schema_version", 1},
         {"assignment_id", "asg_1"},
         {"customer_id", 42},
         {"cell_id", "cell_eu1"},
         {"generation", generation},
         {"deployment_profile", profile},
         {"public_key_thumbprint", "sha256:abc"},
         {"routes", routes},
         {"route_revision", 3},
         {"protocol_min", "1.0"},
         {"protocol_max", "1.0"},
         {"capabilities", J::array({"rooms"})},
         {"issued_at", now() - 100},
         {"expires_at", expires_at ? expires_at : now() + 3600},
         {"signer_key_id", "k1"},
         {"signature", ""}};
  J d = {{"assignment", a}, {"signing_keys", {{"k1", signer.key_text()}}}};
  // The signature covers the canonical bytes of the parsed assignment, so the document is built
  // with an empty signature, read back, and signed last. Changing a signed field in the returned
  // document makes verification fail, which the discovery failure tests rely on.
  auto parsed = cell_contract::read_discovery(d.dump());
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  if (parsed.ok()) {
    auto bytes = cell_contract::canonical_signed_bytes(parsed->assignment);
    if (bytes.ok()) d["assignment"]["signature"] = signer.sign(*bytes);
  }
  return d;
}

inline J route(const char* kind, std::string url, int priority = 0) {
  return {{"kind", kind}, {"url", std::move(url)}, {"priority", priority}};
}

inline cell_contract::CellDiscovery read(const J& d) {
  auto parsed = cell_contract::read_discovery(d.dump());
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? *parsed : cell_contract::CellDiscovery{};
}

// Each test: a private XDG configuration directory; skipped without the
// runner's private D-Bus session and keyring.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On a skip dir_ stays empty and a derived SetUp runs on, so that one has to ask IsSkipped()
    // before it touches the keyring.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a private D-Bus session with gnome-keyring (scripts/run-tests.sh)";
    // The variable belongs to the whole process; the next test replaces it with its own directory.
    setenv("XDG_CONFIG_HOME", (tmp_.path / "xdg").c_str(), 1);
    dir_ = tmp_.path / "config";
    std::filesystem::create_directories(dir_);
  }
  TempDir tmp_;
  std::filesystem::path dir_;
};

}  // namespace fixture

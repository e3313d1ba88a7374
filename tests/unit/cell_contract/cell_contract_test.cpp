/*
 * Exercises how cell discoveries are read, turned into signed bytes, verified and stored. Most
 * tests start from one valid assignment, which signed_discovery edits, passes through the
 * library's reader and canonical form, and signs with a fixed test key. The outcome of
 * verification at a fixed time is then reduced to a short text and compared. Because edits come
 * before signing, the case tables test the rule they name and not a broken signature; tests that
 * want a bad signature change the JSON afterwards. The last tests check Ed25519 keys and
 * signatures without a contract around them.
 */
#include "cell_contract/cell_contract.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cell_contract/ed25519.hpp"

namespace {

using cell_contract::CellContractError;
using cell_contract::CellDiscovery;
using J = nlohmann::ordered_json;

// A fixed clock lets the time limits be tested to the second. The base assignment is issued 100
// seconds before it and expires 3600 seconds after it, at 1800003600.
constexpr std::uint64_t kNow = 1'800'000'000;

std::string b64url(const unsigned char* data, std::size_t len) {
  // The encoded length includes the terminating NUL that libsodium writes, so the text is cut at
  // the first NUL afterwards. 32 bytes give 43 characters and 64 bytes give 86.
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

// Two digits make one byte, so "af82" gives 0xaf and 0x82. Empty text gives no bytes, a lone last
// digit is dropped, and std::stoi throws when a pair does not start with a hex digit.
std::vector<unsigned char> from_hex(std::string_view hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(
        static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A key pair derived from a seed filled with one repeated byte. The same seed byte gives the same
// keys and signatures on every run, and different bytes give unrelated signers.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  explicit Signer(unsigned char seed_byte) {
    // Must come before other libsodium calls. It returns 1 when the library was already
    // initialised, as happens from the second Signer on, so anything but a negative result is
    // fine.
    EXPECT_GE(sodium_init(), 0);
    unsigned char seed[crypto_sign_SEEDBYTES];
    for (auto& b : seed) b = seed_byte;
    crypto_sign_seed_keypair(pk, sk, seed);
  }
  std::string key_text() const { return b64url(pk, sizeof pk); }
  // Signatures carry the "ed25519:" prefix while key texts from key_text() do not, and the
  // verifier holds both to that. The length output is null because an Ed25519 signature has a
  // fixed size.
  std::string sign(std::string_view bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), sk);
    return "ed25519:" + b64url(sig, sizeof sig);
  }
};

// A function-local static is built on first use, so libsodium is initialised while a test is
// running and the same keys are then shared by later tests.
const Signer& k1() {
  static Signer s(1);
  return s;
}
const Signer& k2() {
  static Signer s(2);
  return s;
}

// Valid in every field except the empty signature, which signed_discovery fills in. The members
// are deliberately not in alphabetical order and J keeps them as written, so the canonical bytes
// can only come out sorted if the library sorts them.
J base_assignment() {
  return J{{"type", "cell_assignment"},
           {"schema_version", 1},
           {"assignment_id", "asg_1"},
           {"customer_id", 42},
           {"cell_id", "cell_eu1"},
           {"generation", 5},
           {"deployment_profile", "managed"},
           {"public_key_thumbprint", "sha256:abc"},
           {"routes",
            J::array({J{{"kind", "direct"}, {"url", "https://cell.example/"}, {"priority", 1}},
                      J{{"kind", "relay"}, {"url", "wss://relay.example/r"}, {"priority", 0}}})},
           {"route_revision", 3},
           {"protocol_min", "1.0"},
           {"protocol_max", "1.0"},
           {"capabilities", J::array({"rooms", "voice"})},
           {"issued_at", kNow - 100},
           {"expires_at", kNow + 3600},
           {"signer_key_id", "k1"},
           {"signature", ""}};
}

// Goes through text so that the real reader is used. A refusal is recorded as a failure and gives
// an empty discovery, which lets the calling test finish.
CellDiscovery read(const J& discovery) {
  auto d = cell_contract::read_discovery(discovery.dump());
  EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error()) << "\n" << discovery.dump();
  return d.ok() ? *d : CellDiscovery{};
}

// A discovery listing k1 (and `extra` keys), signed over our canonical bytes
// by `signer`, after `edit` changed the assignment.
J signed_discovery(const std::function<void(J&)>& edit = {}, const Signer& signer = k1(),
                   J keys = J{{"k1", k1().key_text()}}) {
  J d = {{"assignment", base_assignment()}, {"signing_keys", keys}};
  // Editing before signing keeps the signature valid for the edited assignment, so a refusal
  // points to the edited value.
  if (edit) edit(d["assignment"]);
  // The bytes to sign are built from the parsed record and not from the JSON, so members the
  // reader drops are not covered by the signature.
  auto parsed = read(d);
  auto bytes = cell_contract::canonical_signed_bytes(parsed.assignment);
  // If no canonical bytes can be made the signature stays empty, and the verification under test
  // still has to give its verdict.
  if (bytes.ok()) d["assignment"]["signature"] = signer.sign(*bytes);
  return d;
}

// Returns "ok" or the error code. A null `pinned` means first contact, where the discovery's own
// key list is used; otherwise the new discovery must also follow on from the pinned one.
std::string verify(const J& d, const CellDiscovery* pinned = nullptr, std::uint64_t now = kNow) {
  auto r = cell_contract::verify_discovery(read(d), pinned, now);
  if (r.ok()) return "ok";
  return r.error().text();
}

// Several rules share the code invalid_cell_contract, so this returns the detail that tells them
// apart.
std::string reason(const J& d, const CellDiscovery* pinned = nullptr, std::uint64_t now = kNow) {
  auto r = cell_contract::verify_discovery(read(d), pinned, now);
  return r.ok() ? "ok" : r.error().reason;
}

TEST(CellContract, ValidDiscoveryVerifiesAndComesBackUnchanged) {
  auto d = signed_discovery();
  auto parsed = read(d);
  auto r = cell_contract::verify_discovery(parsed, nullptr, kNow);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, parsed);
}

TEST(CellContract, CanonicalBytesAreSortedCompactAndLeaveOutTheSignature) {
  auto a = read(signed_discovery()).assignment;
  auto bytes = cell_contract::canonical_signed_bytes(a);
  ASSERT_TRUE(bytes.ok());
  // Members are sorted inside each route as well, but the routes array keeps its given order: the
  // direct route with priority 1 stays ahead of the relay with priority 0.
  EXPECT_EQ(*bytes,
            R"({"assignment_id":"asg_1","capabilities":["rooms","voice"],"cell_id":"cell_eu1",)"
            R"("customer_id":42,"deployment_profile":"managed","expires_at":1800003600,)"
            R"("generation":5,"issued_at":1799999900,"protocol_max":"1.0","protocol_min":"1.0",)"
            R"("public_key_thumbprint":"sha256:abc","route_revision":3,"routes":[)"
            R"({"kind":"direct","priority":1,"url":"https://cell.example/"},)"
            R"({"kind":"relay","priority":0,"url":"wss://relay.example/r"}],)"
            R"("schema_version":1,"signer_key_id":"k1","type":"cell_assignment"})");
}

TEST(CellContract, EscapesInTheReceivedTextDoNotChangeTheSignedBytes) {
  // Signed over the decoded value: raw "/", U+007F and "é", escaped controls.
  std::string id = "a/\x7f\xc3\xa9\t\x01\"\\";
  auto d = signed_discovery([&](J& a) { a["assignment_id"] = id; });
  auto bytes = cell_contract::canonical_signed_bytes(read(d).assignment);
  ASSERT_TRUE(bytes.ok());
  EXPECT_NE(bytes->find(R"("assignment_id":"a/)"
                        "\x7f\xc3\xa9"
                        R"(\t\u0001\"\\")"),
            std::string::npos)
      << *bytes;
  // The same value written with \u escapes everywhere still verifies.
  std::string text = d.dump();
  // The same serializer wrote `text`, so this is the exact quoted spelling to look for in it.
  std::string plain = J(id).dump();
  // Each escape decodes to the character it replaces, so the assignment id is the same although
  // the received text differs. Verification therefore cannot be using the received bytes.
  std::string escaped = R"("a\/\u007f\u00e9\u0009\u0001\u0022\u005c")";
  text.replace(text.find(plain), plain.size(), escaped);
  auto reread = cell_contract::read_discovery(text);
  ASSERT_TRUE(reread.ok()) << reread.error();
  EXPECT_EQ(reread->assignment.assignment_id, id);
  auto r = cell_contract::verify_discovery(*reread, nullptr, kNow);
  EXPECT_TRUE(r.ok()) << r.error().text();
}

TEST(CellContract, UnknownMembersAreDroppedBeforeSigning) {
  auto d = signed_discovery();
  d["assignment"]["extra"] = "ignored";
  d["assignment"]["routes"][0]["weight"] = 7;
  d["unrelated"] = true;
  // These members were added after signing. The signature still holds because the signed bytes are
  // rebuilt from the known fields alone.
  EXPECT_EQ(verify(d), "ok");

  // A signer who signed the unknown member too is refused.
  J with_extra = base_assignment();
  with_extra.erase("signature");
  with_extra["extra"] = "ignored";
  // nlohmann::json sorts its object keys where J keeps insertion order, so these bytes match the
  // canonical form except for `extra`, and that member alone explains the refusal.
  std::string bytes = nlohmann::json(with_extra).dump();  // sorted, compact, ASCII only
  J bad = {{"assignment", base_assignment()}, {"signing_keys", {{"k1", k1().key_text()}}}};
  bad["assignment"]["extra"] = "ignored";
  bad["assignment"]["signature"] = k1().sign(bytes);
  EXPECT_EQ(verify(bad), "invalid_cell_signature");
}

// An empty `reason` means that only the code is compared. It is filled in where the code is shared
// by several rules.
struct Case {
  std::string name;
  std::function<void(J&)> edit;  // applied before signing
  std::string code;
  std::string reason = {};
};

TEST(CellContract, EachCheckFailsWithItsCode) {
  const std::string route_reason = "route must use HTTP(S)/WS(S) and a bounded priority";
  auto route = [](std::string url, int priority = 1) {
    return [url, priority](J& a) {
      a["routes"][0]["url"] = url, a["routes"][0]["priority"] = priority;
    };
  };
  // Every route gets its own URL and a small priority, so the number of routes is the one thing
  // that can be refused: 8 pass, 0 and 9 do not.
  auto n_routes = [](int n) {
    return [n](J& a) {
      J routes = J::array();
      for (int i = 0; i < n; ++i)
        routes.push_back(
            {{"kind", "private"}, {"url", "https://p" + std::to_string(i) + "/"}, {"priority", i}});
      a["routes"] = routes;
    };
  };
  auto set = [](std::string key, J value) { return [key, value](J& a) { a[key] = value; }; };
  // Runs `x` and then `y` on the same assignment before it is signed once, so that two faults can
  // be present together and the reported one shows which check runs first.
  auto both = [](std::function<void(J&)> x, std::function<void(J&)> y) {
    return [x, y](J& a) { x(a), y(a); };
  };
  // Limits are tested on both sides. An issue time up to 60 seconds ahead is accepted and 61 is
  // not, while an assignment is already expired in the very second of expires_at. Priority 1000
  // passes and 1001 does not. Versions are compared with 1.0, and a shorter one ranks lower: "1"
  // is below "1.0", so it is fine as a minimum but shuts out 1.0 as a maximum, and "1.0.1" is
  // above it. In the last case k1 signs correctly but the assignment names k9, which is not in the
  // key list.
  const std::vector<Case> cases = {
      {"type case", set("type", "Cell_Assignment"), "invalid_cell_contract",
       "unsupported assignment type or schema version"},
      {"schema 2", set("schema_version", 2), "invalid_cell_contract",
       "unsupported assignment type or schema version"},
      {"customer 0", set("customer_id", 0), "invalid_cell_contract",
       "customer, generation, and route revision must be positive"},
      {"generation 0", set("generation", 0), "invalid_cell_contract",
       "customer, generation, and route revision must be positive"},
      {"revision 0", set("route_revision", 0), "invalid_cell_contract",
       "customer, generation, and route revision must be positive"},
      {"bare cell_", set("cell_id", "cell_"), "ok"},
      {"cell prefix", set("cell_id", "Cell_x"), "invalid_cell_contract",
       "cell id must start with cell_"},
      {"thumbprint", set("public_key_thumbprint", "sha1:x"), "invalid_cell_contract",
       "public key thumbprint must start with sha256:"},
      {"no routes", n_routes(0), "invalid_cell_contract",
       "assignment must contain one through eight routes"},
      {"nine routes", n_routes(9), "invalid_cell_contract",
       "assignment must contain one through eight routes"},
      {"eight routes", n_routes(8), "ok"},
      {"issued equals expiry", both(set("issued_at", kNow + 500), set("expires_at", kNow + 500)),
       "invalid_cell_contract", "assignment expiry must follow issue time"},
      {"upper-case scheme, port, path", route("HTTPS://Cell.Example:8443/base/path"), "ok"},
      {"ws", route("ws://10.0.0.1:80"), "ok"},
      {"priority 1000", route("https://c/", 1000), "ok"},
      {"priority 1001", route("https://c/", 1001), "invalid_cell_contract", route_reason},
      {"ftp", route("ftp://c/"), "invalid_cell_contract", route_reason},
      {"user name", route("https://u@c/"), "invalid_cell_contract", route_reason},
      {"password", route("https://:p@c/"), "invalid_cell_contract", route_reason},
      {"bare ?", route("https://c/?"), "invalid_cell_contract", route_reason},
      {"bare #", route("https://c/#"), "invalid_cell_contract", route_reason},
      {"not a URL", route("cell.example"), "invalid_cell_contract", route_reason},
      {"no host", route("mailto:c@x"), "invalid_cell_contract", route_reason},
      {"issued +60", set("issued_at", kNow + 60), "ok"},
      {"issued +61", set("issued_at", kNow + 61), "cell_assignment_not_yet_valid"},
      {"expiry second", set("expires_at", kNow), "expired_cell_assignment"},
      {"a second before expiry", set("expires_at", kNow + 1), "ok"},
      {"protocol 0.9-2.0", both(set("protocol_min", "0.9"), set("protocol_max", "2.0")), "ok"},
      {"protocol max 10.0", set("protocol_max", "10.0"), "ok"},
      {"protocol max 1", set("protocol_max", "1"), "invalid_cell_contract",
       "Cell protocol 1.0 is not supported by the assignment"},
      {"protocol min 1", set("protocol_min", "1"), "ok"},
      {"protocol min 1.0.1", both(set("protocol_min", "1.0.1"), set("protocol_max", "2.0")),
       "invalid_cell_contract", "Cell protocol 1.0 is not supported by the assignment"},
      // Earlier checks win over later ones.
      {"structure before time", both(set("cell_id", "x"), set("expires_at", kNow)),
       "invalid_cell_contract", "cell id must start with cell_"},
      {"issue time before expiry",
       both(set("issued_at", kNow + 61), set("expires_at", kNow + 5000)),
       "cell_assignment_not_yet_valid"},
      {"time before protocol", both(set("expires_at", kNow), set("protocol_max", "0.1")),
       "expired_cell_assignment"},
      {"protocol before keys", both(set("protocol_max", "0.1"), set("signer_key_id", "nobody")),
       "invalid_cell_contract", "Cell protocol 1.0 is not supported by the assignment"},
      {"signer not listed", set("signer_key_id", "k9"), "unknown_cell_signing_key"},
  };
  for (const auto& c : cases) {
    auto d = signed_discovery(c.edit);
    EXPECT_EQ(verify(d), c.code) << c.name;
    if (!c.reason.empty()) {
      EXPECT_EQ(reason(d), c.reason) << c.name;
    }
  }
}

// These inputs fail while being read, before any rule or signature is checked, so the key text "x"
// and the empty signature do not matter here.
TEST(CellContract, ReadingRefusesWhatTheRecordCannotHold) {
  auto text_of = [](const std::function<void(J&)>& edit) {
    J d = {{"assignment", base_assignment()}, {"signing_keys", {{"k1", "x"}}}};
    edit(d);
    return d.dump();
  };
  // Priority 65536 is one more than 16 bits can hold and is refused by the reader. A priority of
  // 1001 can be read and is only refused later, by verification.
  const std::vector<std::pair<std::string, std::function<void(J&)>>> bad = {
      {"priority 65536", [](J& d) { d["assignment"]["routes"][0]["priority"] = 65536; }},
      {"negative", [](J& d) { d["assignment"]["customer_id"] = -1; }},
      {"fraction", [](J& d) { d["assignment"]["generation"] = 5.5; }},
      {"string integer", [](J& d) { d["assignment"]["issued_at"] = "1"; }},
      {"route kind", [](J& d) { d["assignment"]["routes"][0]["kind"] = "Direct"; }},
      {"profile", [](J& d) { d["assignment"]["deployment_profile"] = "cloud"; }},
      {"missing key", [](J& d) { d["assignment"].erase("capabilities"); }},
      {"key not text", [](J& d) { d["signing_keys"]["k1"] = 1; }},
  };
  for (const auto& [name, edit] : bad)
    EXPECT_FALSE(cell_contract::read_discovery(text_of(edit)).ok()) << name;

  std::string dup = text_of([](J&) {});
  // The first "type" in the text is the assignment's, so this puts a second cell_id into the same
  // object. A repeated record field is an error, unlike a repeated key id further down.
  dup.insert(dup.find("\"type\""), R"("cell_id":"cell_a",)");
  EXPECT_FALSE(cell_contract::read_discovery(dup).ok());

  auto error_of = [](const std::string& text) {
    auto r = cell_contract::read_discovery(text);
    return r.ok() ? std::string("ok") : r.error();
  };
  // The message names the record that did not fit, which shows how deep reading got: the whole
  // discovery, its assignment, or one route.
  EXPECT_NE(error_of("[]").find("struct CellDiscovery"), std::string::npos);
  EXPECT_NE(error_of(R"({"assignment":1,"signing_keys":{}})").find("struct CellAssignment"),
            std::string::npos);
  EXPECT_NE(
      error_of(text_of([](J& d) { d["assignment"]["routes"][0] = "x"; })).find("struct CellRoute"),
      std::string::npos);

  // A repeated key id keeps the later text.
  std::string keys = R"({"assignment":)" + base_assignment().dump() +
                     R"(,"signing_keys":{"k1":"first","k1":"second"}})";
  auto r = cell_contract::read_discovery(keys);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->signing_keys.at("k1"), "second");
}

TEST(CellContract, StoredFormReadsBackToTheSameValue) {
  auto d = read(signed_discovery());
  auto written = cell_contract::write_discovery(d);
  ASSERT_TRUE(written.ok());
  auto first = written->begin();
  EXPECT_EQ(first.key(), "assignment");
  std::vector<std::string> order;
  // The stored form keeps its own field order, with type first and signature last. The signed form
  // is sorted, puts type at the end and has no signature, so the two cannot stand in for each
  // other.
  for (const auto& [k, v] : (*written)["assignment"].items()) order.push_back(k);
  EXPECT_EQ(order.front(), "type");
  EXPECT_EQ(order.back(), "signature");
  EXPECT_EQ(order.size(), 17u);
  // Indented output is read back on purpose: whitespace must not affect the value.
  auto back = cell_contract::read_discovery(written->dump(2));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, d);
}

TEST(CellContract, KeyAndSignatureTextsMustBeCanonical) {
  // A key whose text holds a URL-safe character, so the standard alphabet differs.
  std::optional<Signer> odd;
  // Tries seeds from 3 upwards, apart from those of k1 and k2, until a key text contains "-" or
  // "_". Without such a character both alphabets would spell the key alike and the alphabet case
  // would prove nothing.
  for (unsigned char seed = 3; !odd; ++seed) {
    Signer s(seed);
    auto t = s.key_text();
    if (t.find_first_of("-_") != std::string::npos) odd = s;
  }
  std::string std_alphabet = odd->key_text();
  // Spells the same 32 bytes in the standard alphabet, so only the choice of characters can cause
  // the refusal.
  for (char& c : std_alphabet) c = c == '-' ? '+' : c == '_' ? '/' : c;

  // The signer stays the same in every case and only the listed key text varies. The unmodified
  // text comes first as the control that must pass.
  auto with_key = [&](const std::string& text) {
    return signed_discovery({}, *odd, J{{"k1", text}});
  };
  EXPECT_EQ(verify(with_key(odd->key_text())), "ok");
  EXPECT_EQ(verify(with_key(odd->key_text() + "=")), "invalid_cell_signing_key");
  EXPECT_EQ(verify(with_key("ed25519:" + odd->key_text())), "invalid_cell_signing_key");
  EXPECT_EQ(verify(with_key(std_alphabet)), "invalid_cell_signing_key");
  EXPECT_EQ(verify(with_key(odd->key_text() + "A")), "invalid_cell_signing_key");
  // 42 characters hold 252 bits, too few for the 256 bits of a key.
  EXPECT_EQ(verify(with_key(odd->key_text().substr(0, 42))), "invalid_cell_signing_key");
  // 32 bytes that are no point of the curve.
  auto off_curve = from_hex("52f22665a60c12d289185d950ee8813609166f6b113d178d6c0fd3901ff239a1");
  EXPECT_EQ(verify(with_key(b64url(off_curve.data(), 32))), "invalid_cell_signing_key");

  // A malformed key under another id is never decoded.
  auto extra = signed_discovery({}, k1(), J{{"k1", k1().key_text()}, {"k0", "not a key=="}});
  // Only the key named by signer_key_id has to decode, so one bad entry in the list does not spoil
  // a discovery signed by another.
  EXPECT_EQ(verify(extra), "ok");

  auto d = signed_discovery();
  std::string sig = d["assignment"]["signature"];
  auto with_sig = [&](const std::string& s) {
    J copy = d;
    copy["assignment"]["signature"] = s;
    return verify(copy);
  };
  // Drops the 8 characters of "ed25519:" and leaves the encoded signature. Its 86 characters carry
  // 516 bits for 512 bits of data, so the last one has 4 spare bits that must be zero.
  const std::string body = sig.substr(8);
  ASSERT_EQ(body.size(), 86u);
  std::string trailing = body;
  trailing.back() = trailing.back() == 'A' ? 'B' : 'A' + 1;  // unused low bits set
  std::string flipped = body;
  // A character in the middle has no spare bits, so the text still decodes as canonical and the
  // refusal has to come from the signature check itself.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(with_sig(sig), "ok");
  EXPECT_EQ(with_sig(body), "invalid_cell_signature");
  EXPECT_EQ(with_sig("ED25519:" + body), "invalid_cell_signature");
  EXPECT_EQ(with_sig("ed25519:" + trailing), "invalid_cell_signature");
  EXPECT_EQ(with_sig("ed25519:" + body + "=="), "invalid_cell_signature");
  EXPECT_EQ(with_sig("ed25519:"), "invalid_cell_signature");
  EXPECT_EQ(with_sig("ed25519"), "invalid_cell_signature");
  EXPECT_EQ(with_sig("ed25519:" + flipped), "invalid_cell_signature");
  // A valid signature over other bytes: the generation changed after signing.
  J changed = d;
  // The signature is left as it was made for generation 5, so the rebuilt bytes no longer match
  // it.
  changed["assignment"]["generation"] = 6;
  EXPECT_EQ(verify(changed), "invalid_cell_signature");
}

TEST(CellContract, StrictBase64url) {
  std::vector<unsigned char> bytes(32);
  // The cast wraps at 256, so the values run 250, 1, 8 and so on, giving varied bytes from both
  // ends of the range.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 250);
  std::string text = b64url(bytes.data(), bytes.size());
  ASSERT_EQ(text.size(), 43u);
  EXPECT_EQ(cell_contract::decode_canonical_base64url(text, 32), bytes);
  // The length is an exact demand and not an upper limit: 32 encoded bytes are refused when 31 are
  // asked for.
  EXPECT_FALSE(cell_contract::decode_canonical_base64url(text, 31));
  EXPECT_FALSE(cell_contract::decode_canonical_base64url(text + "=", 32));
  EXPECT_FALSE(cell_contract::decode_canonical_base64url("=" + text.substr(1), 32));
  std::string last_bits = text;
  // 43 characters carry 258 bits for 256, so the last one has 2 spare bits. Here it is "M" (12),
  // and "N" (13) sets one of them; a lenient decoder would return the same bytes for both.
  last_bits.back() = static_cast<char>(last_bits.back() + 1);
  EXPECT_FALSE(cell_contract::decode_canonical_base64url(last_bits, 32));
  // Still 43 characters long, so the space inside is what is refused and not the length.
  EXPECT_FALSE(cell_contract::decode_canonical_base64url(text.substr(0, 41) + " A", 32));
  EXPECT_FALSE(cell_contract::decode_canonical_base64url(text + "A", 32));
}

TEST(CellContract, PinnedDiscoveryContinuity) {
  // The pin holds generation 5, route revision 3 and two keys. The cases below list k1 alone, so
  // each also relies on a pinned key being allowed to disappear.
  const CellDiscovery pinned =
      read(signed_discovery({}, k1(), J{{"k1", k1().key_text()}, {"k9", Signer(9).key_text()}}));
  auto set = [](std::string key, J value) { return [key, value](J& a) { a[key] = value; }; };
  struct PinCase {
    std::string name;
    std::function<void(J&)> edit;
    std::string code;
  };
  // A higher generation starts afresh: 6 may bring another Cell and even route revision 1,
  // although 3 is pinned. Within generation 5 the Cell, customer and thumbprint must stay the same
  // and the revision may stay or rise but not fall. A lower generation is refused before identity
  // is compared.
  const std::vector<PinCase> cases = {
      {"same", {}, "ok"},
      {"generation 4", set("generation", 4), "stale_cell_generation"},
      {"generation 6, other Cell",
       [](J& a) { a["generation"] = 6, a["cell_id"] = "cell_other", a["route_revision"] = 1; },
       "ok"},
      {"generation 6, other customer and thumbprint",
       [](J& a) {
         a["generation"] = 6, a["customer_id"] = 7, a["public_key_thumbprint"] = "sha256:z";
       },
       "ok"},
      {"same generation, other Cell", set("cell_id", "cell_other"), "cell_identity_mismatch"},
      {"same generation, other customer", set("customer_id", 43), "cell_identity_mismatch"},
      {"same generation, other thumbprint", set("public_key_thumbprint", "sha256:abd"),
       "cell_identity_mismatch"},
      {"lower revision", set("route_revision", 2), "stale_cell_route_revision"},
      {"higher revision", set("route_revision", 4), "ok"},
      {"stale generation before identity",
       [](J& a) { a["generation"] = 4, a["cell_id"] = "cell_other"; }, "stale_cell_generation"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(verify(signed_discovery(c.edit), &pinned), c.code) << c.name;

  auto stale =
      cell_contract::verify_discovery(read(signed_discovery(set("generation", 4))), &pinned, kNow);
  ASSERT_FALSE(stale.ok());
  // Staleness errors carry both numbers, the pinned value and the one received, for the generation
  // here and for the route revision below.
  EXPECT_EQ(stale.error().pinned, 5u);
  EXPECT_EQ(stale.error().received, 4u);
  auto rev = cell_contract::verify_discovery(read(signed_discovery(set("route_revision", 1))),
                                             &pinned, kNow);
  ASSERT_FALSE(rev.ok());
  EXPECT_EQ(rev.error().pinned, 3u);
  EXPECT_EQ(rev.error().received, 1u);

  // A signer that only the new discovery lists is not trusted yet.
  auto by_k2 = signed_discovery(set("signer_key_id", "k2"), k2(),
                                J{{"k1", k1().key_text()}, {"k2", k2().key_text()}});
  EXPECT_EQ(verify(by_k2), "ok");  // on first contact its own keys count
  EXPECT_EQ(verify(by_k2, &pinned), "unknown_cell_signing_key");
  // A changed text under a kept id fails even when it is not the signer's,
  // and before the signer is looked at.
  auto k9_changed = signed_discovery({}, k1(), J{{"k1", k1().key_text()}, {"k9", k2().key_text()}});
  EXPECT_EQ(verify(k9_changed, &pinned), "cell_signing_key_changed");
  auto changed_and_unknown = signed_discovery(set("signer_key_id", "k2"), k2(),
                                              J{{"k2", k2().key_text()}, {"k9", k1().key_text()}});
  EXPECT_EQ(verify(changed_and_unknown, &pinned), "cell_signing_key_changed");
  // Dropping a pinned id is allowed; rotation goes through a discovery that
  // lists the new key and is signed by a pinned one.
  EXPECT_EQ(verify(signed_discovery(), &pinned), "ok");
  // k1 is in the pin, so its signature can vouch for the new key k2.
  auto rotation =
      read(signed_discovery({}, k1(), J{{"k1", k1().key_text()}, {"k2", k2().key_text()}}));
  auto verified = cell_contract::verify_discovery(rotation, &pinned, kNow);
  ASSERT_TRUE(verified.ok());
  // The discovery refused against the old pin now passes, because the verified rotation that takes
  // its place lists k2. A caller must therefore move its pin forward before k2 may sign.
  EXPECT_EQ(verify(by_k2, &*verified), "ok");
}

TEST(CellContract, RoutePreference) {
  auto a = read(signed_discovery([](J& a) {
             a["routes"] = J::array({
                 {{"kind", "relay"}, {"url", "wss://r/"}, {"priority", 0}},
                 {{"kind", "private"}, {"url", "https://p/"}, {"priority", 5}},
                 {{"kind", "direct"}, {"url", "https://d9/"}, {"priority", 9}},
                 {{"kind", "direct"}, {"url", "https://d1b/"}, {"priority", 1}},
                 {{"kind", "direct"}, {"url", "https://d1"}, {"priority", 1}},
             });
           })).assignment;
  std::vector<std::string> urls;
  for (const auto* r : a.ordered_routes()) urls.push_back(r->url);
  EXPECT_EQ(urls, (std::vector<std::string>{"https://d1", "https://d1b/", "https://d9/",
                                            "https://p/", "wss://r/"}));
  EXPECT_EQ(a.routes[0].url, "wss://r/");  // the assignment keeps its order
}

TEST(CellContract, ErrorTextIsTheCodeAlone) {
  CellContractError e{CellContractError::Kind::InvalidContract, "some reason"};
  EXPECT_EQ(e.text(), "invalid_cell_contract");
  // The text stays the same when the numbers are filled in, so callers can compare it as a fixed
  // code.
  EXPECT_EQ((CellContractError{CellContractError::Kind::StaleGeneration, {}, 5, 4}).text(),
            "stale_cell_generation");
}

// RFC 8032, section 7.1, tests 1 to 3, through the same decoding, point check
// and verification the contracts use.
TEST(Ed25519, Rfc8032Vectors) {
  struct Vector {
    const char* pk;
    const char* msg;
    const char* sig;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    auto pk_bytes = from_hex(v.pk);
    auto sig_bytes = from_hex(v.sig);
    // The first vector has an empty message, which must verify like any other.
    auto msg = from_hex(v.msg);
    std::string message(msg.begin(), msg.end());
    // Encoding and decoding again sends the known keys and signatures through the strict decoder
    // as well, so it must return them unchanged.
    auto pk = cell_contract::decode_canonical_base64url(b64url(pk_bytes.data(), 32), 32);
    auto sig = cell_contract::decode_canonical_base64url(b64url(sig_bytes.data(), 64), 64);
    ASSERT_TRUE(pk && sig);
    // A view into `pk`, which has to stay alive and unchanged for both verifications.
    std::span<const unsigned char, 32> key(pk->data(), 32);
    EXPECT_TRUE(cell_contract::is_curve_point(key)) << v.pk;
    EXPECT_TRUE(cell_contract::ed25519_verify(
        key, std::span<const unsigned char, 64>(sig->data(), 64), message))
        << v.pk;
    (*sig)[0] ^= 1;
    // One bit of the signature has been flipped while key and message are the same, so a verifier
    // that accepts everything would fail here.
    EXPECT_FALSE(cell_contract::ed25519_verify(
        key, std::span<const unsigned char, 64>(sig->data(), 64), message));
  }
}

TEST(Ed25519, CurvePointDecoding) {
  // These have the right length, so the refusal comes from the curve equation: no x exists for the
  // encoded y.
  for (const char* hex : {"52f22665a60c12d289185d950ee8813609166f6b113d178d6c0fd3901ff239a1",
                          "a095f20f9395650cf9380b8edb224a6b248a1e924e8fd0ae2e1a9492a3305f18",
                          "ba72499bfa121e836b2ac15726ee7d6b0af6ab13c38e92cae0d15057b159987f"}) {
    auto b = from_hex(hex);
    EXPECT_FALSE(cell_contract::is_curve_point(std::span<const unsigned char, 32>(b.data(), 32)))
        << hex;
  }
  for (const char* hex : {"8cb610900f9e347fae886dc6507795ec745c4c3fcb2eb2c73e14934c867ee057",
                          "94cc7411d717f14579b2aa100fbbb34fa593feaed27248b762e3ab5805f0765a",
                          "2b9c1d7e0f37c44921bd3f6564eadf7f142a72668c47e223d16edd8c47b46afc"}) {
    auto b = from_hex(hex);
    EXPECT_TRUE(cell_contract::is_curve_point(std::span<const unsigned char, 32>(b.data(), 32)))
        << hex;
  }
  // y = p (not canonical) and x = 0 with the sign bit set.
  auto p = from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(cell_contract::is_curve_point(std::span<const unsigned char, 32>(p.data(), 32)));
  // The top bit of the last byte holds the sign of x. With y = 1 x is zero, which has no negative
  // form, so the set bit makes the encoding invalid.
  auto neg_zero = from_hex("0100000000000000000000000000000000000000000000000000000000000080");
  EXPECT_FALSE(
      cell_contract::is_curve_point(std::span<const unsigned char, 32>(neg_zero.data(), 32)));
}

}  // namespace

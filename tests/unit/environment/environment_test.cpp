/*
 * Checks how environment::load turns the two JSON files named by environment variables into a
 * binding, and which error text a fault gives. Env keeps the variables in a map and the files in a
 * directory of its own; files() writes both documents, load() reads them through a lookup function
 * and a fixed clock, and outcome() reduces the result to one string. Cases mostly start from the
 * valid documents in the fixtures and change one thing. Whether the change comes before or after
 * signing matters, because a later one also spoils the signature. The remaining tests cover
 * canonical_bytes, parse_rfc3339 and the process-wide active environment.
 */
#include "environment/environment.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "environment/manifest.hpp"
#include "environment/rfc3339.hpp"
#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace envtest;
using namespace std::chrono;

// Noon UTC on 15 December 2026 lies between the base manifest's creation and its expiry,
// 2027-01-01T00:00:00+01:00, which is 23:00 UTC on 31 December. Moving it outside that span would
// make the valid manifest fail.
const system_clock::time_point kNow = sys_days{year{2026} / 12 / 15} + hours{12};

// GoogleTest builds a new Env for each test, so vars_ starts empty. Within one test it persists: a
// variable set for one outcome() call still applies to the next unless it is overwritten or
// cleared.
class Env : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // from sharing, or deleting, each other's files.
    dir_ = fs::temp_directory_path() /
           ("env_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    auto p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before load() opens the file. Binary mode keeps the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // Sets both variables as well as writing both files, and leaves other entries such as the
  // development session alone.
  void files(const std::string& manifest_text, const std::string& trust_text) {
    vars_["CORVANE_ENVIRONMENT_MANIFEST"] = write("manifest.json", manifest_text);
    vars_["CORVANE_ENVIRONMENT_TRUST"] = write("trust.json", trust_text);
  }
  environment::Variables variables() const {
    // The lookup owns a copy of the map, so it stays valid and unchanged if vars_ is edited later.
    // A variable set to an empty string is returned as "", which is distinct from nullopt for one
    // that is not set.
    auto copy = vars_;
    return [copy](std::string_view name) -> std::optional<std::string> {
      auto it = copy.find(std::string(name));
      if (it == copy.end()) return std::nullopt;
      return it->second;
    };
  }
  core::Result<std::optional<environment::EnvironmentBinding>> load() const {
    // The fixed clock makes the expiry results independent of the day the tests run.
    return environment::load(variables(), [] { return kNow; });
  }
  // The error text, or "ok".
  std::string outcome(const J& manifest, const J& trust = base_trust()) {
    files(manifest.dump(), trust.dump());
    return outcome();
  }
  std::string outcome() const {
    auto r = load();
    return r.ok() ? std::string("ok") : r.error();
  }

  fs::path dir_;
  std::map<std::string, std::string> vars_;
};

TEST_F(Env, NoVariablesNoEnvironment) {
  auto r = load();
  ASSERT_TRUE(r.ok());
  // With neither variable set, load succeeds with an empty optional: having no environment is a
  // normal result and not an error.
  EXPECT_FALSE(r->has_value());
}

TEST_F(Env, VariablesComeTogether) {
  // The path does not exist, yet the expected error is about the pair, so that check comes before
  // any complaint about the file.
  vars_["CORVANE_ENVIRONMENT_TRUST"] = "/nonexistent";
  EXPECT_EQ(outcome(),
            "CORVANE_ENVIRONMENT_MANIFEST and CORVANE_ENVIRONMENT_TRUST must be set together");
  vars_.clear();
  // An empty value counts as set. If it were taken as unset, both would be absent and load would
  // succeed without an environment.
  vars_["CORVANE_ENVIRONMENT_MANIFEST"] = "";
  EXPECT_EQ(outcome(),
            "CORVANE_ENVIRONMENT_MANIFEST and CORVANE_ENVIRONMENT_TRUST must be set together");
}

TEST_F(Env, ValidManifestGivesTheBinding) {
  files(signed_manifest(base_manifest()).dump(), base_trust().dump());
  auto r = load();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  // The fixture writes the global endpoint with a trailing slash, and the binding holds it without
  // one.
  EXPECT_EQ(**r, (environment::EnvironmentBinding{"dev:alice", "development", 7,
                                                  "https://global.dev.example", std::nullopt}));
}

TEST_F(Env, UnreadableFiles) {
  vars_["CORVANE_ENVIRONMENT_MANIFEST"] = (dir_ / "missing.json").string();
  vars_["CORVANE_ENVIRONMENT_TRUST"] = write("trust.json", base_trust().dump());
  EXPECT_EQ(outcome(), "read environment manifest " + (dir_ / "missing.json").string() +
                           ": No such file or directory");
  vars_["CORVANE_ENVIRONMENT_MANIFEST"] = write("m.json", signed_manifest(base_manifest()).dump());
  vars_["CORVANE_ENVIRONMENT_TRUST"] = (dir_ / "gone.json").string();
  EXPECT_EQ(outcome(), "read environment trust store " + (dir_ / "gone.json").string() +
                           ": No such file or directory");
}

TEST_F(Env, FileAndRecordFaults) {
  files("{\"schema_version\":", base_trust().dump());
  // rfind with position 0 can only match at the start, so this tests a prefix. The parser's own
  // detail after it is left open, and the full text is printed on failure.
  EXPECT_EQ(outcome().rfind("parse environment manifest: ", 0), 0u) << outcome();

  auto starts = [](const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
  };
  // Added after signing, so the signature no longer fits either. The expected text shows that the
  // field check is reached before the signature check.
  J extra = signed_manifest(base_manifest());
  extra["extra"] = 1;
  EXPECT_PRED2(starts, outcome(extra), "invalid environment manifest: unknown field `extra`");
  J missing = signed_manifest(base_manifest());
  missing.erase("topology");
  EXPECT_PRED2(starts, outcome(missing), "invalid environment manifest: missing field `topology`");
  // The faults here are put in before signing, so the signature matches the edited content and the
  // shape of the record is what gets refused.
  J fraction = base_manifest();
  fraction["generation"] = 7.5;
  EXPECT_PRED2(starts, outcome(signed_manifest(fraction)), "invalid environment manifest: ");
  J endpoint_extra = base_manifest();
  endpoint_extra["endpoints"]["admin"] = "https://a.example";
  EXPECT_PRED2(starts, outcome(signed_manifest(endpoint_extra)),
               "invalid environment manifest: unknown field `admin`");

  J trust_extra = base_trust();
  trust_extra["note"] = "x";
  EXPECT_PRED2(starts, outcome(signed_manifest(base_manifest()), trust_extra),
               "invalid environment trust store: unknown field `note`");
}

// One row of the table below: an edit to a fresh base manifest and the exact text that outcome()
// must then return, "ok" for an accepted one.
struct Case {
  std::string name;
  std::function<void(J&)> edit;  // applied before signing
  std::string expected;
};

TEST_F(Env, EveryStepHasItsText) {
  // The helpers capture by value because the returned functions run in the loop below, long after
  // the helpers' parameters are gone.
  auto set = [](std::string key, J value) { return [key, value](J& m) { m[key] = value; }; };
  auto endpoint = [](std::string which, std::string value) {
    return [which, value](J& m) { m["endpoints"][which] = value; };
  };
  // Class and ID are set together because the ID's prefix has to fit the class, as in dev: or
  // cert:. Otherwise the mismatch error would come up in place of the endpoint result.
  auto edge_in = [](std::string cls, std::string id, std::string value) {
    return [cls, id, value](J& m) {
      m["environment_class"] = cls, m["environment_id"] = id, m["endpoints"]["edge"] = value;
    };
  };
  auto prod = [](J& m) {
    m["environment_class"] = "production", m["environment_id"] = "prod:main";
    for (auto& [k, v] : m["endpoints"].items()) v = "https://" + k + ".example";
  };
  const std::vector<Case> cases = {
      {"manifest schema", set("schema_version", "corvane.environment/v2"),
       "unsupported environment contract version"},
      {"class", set("environment_class", "qa"), "unsupported environment class"},
      {"generation 0", set("generation", 0), "environment ID/class/generation mismatch"},
      {"prod id under staging",
       [](J& m) { m["environment_class"] = "staging", m["environment_id"] = "prod:x"; },
       "environment ID/class/generation mismatch"},
      {"expiry text", set("expires_at", "2027-01-01"), "environment expiry is invalid"},
      {"expiry now", set("expires_at", "2026-12-15T13:00:00+01:00"),
       "environment manifest is expired"},
      {"expiry a nanosecond later", set("expires_at", "2026-12-15T12:00:00.000000001Z"), "ok"},
      {"creation text", set("created_at", "yesterday"), "environment creation time is invalid"},
      {"expiry equals creation", [](J& m) { m["created_at"] = "2027-01-01T00:00:00+01:00"; },
       "environment expiry must follow creation"},
      {"creation in the future", set("created_at", "2026-12-20T00:00:00Z"), "ok"},
      {"empty topology", set("topology", ""),
       "environment topology/runtime/fixtures/source are invalid"},
      {"runtime array", set("runtime", J::array()),
       "environment topology/runtime/fixtures/source are invalid"},
      {"fixtures null", set("fixtures", nullptr),
       "environment topology/runtime/fixtures/source are invalid"},
      {"source text", set("source", "git"),
       "environment topology/runtime/fixtures/source are invalid"},
      {"source null", set("source", nullptr), "ok"},
      {"source object", set("source", J{{"commit", "abc"}}), "ok"},
      {"cell path", endpoint("cell", "https://cell.dev.example/api"),
       "Cell environment endpoint must be an origin"},
      {"cell empty query", endpoint("cell", "https://cell.dev.example/?"),
       "Cell environment endpoint must be an origin"},
      {"cell empty fragment", endpoint("cell", "https://cell.dev.example#"),
       "Cell environment endpoint must be an origin"},
      {"cell user", endpoint("cell", "https://ops@cell.dev.example/"),
       "invalid Cell environment authority"},
      {"cell no host", endpoint("cell", "mailto:ops@cell.dev.example"),
       "invalid Cell environment authority"},
      {"gateway not a URL", endpoint("gateway", "gateway.dev.example"),
       "invalid gateway environment URL: relative URL without a base"},
      {"global ftp", endpoint("global", "ftp://global.dev.example/"),
       "invalid Global scheme for development"},
      {"edge http under production",
       [&](J& m) { prod(m), m["endpoints"]["edge"] = "http://localhost:8080"; },
       "invalid Edge scheme for production"},
      {"production https", prod, "ok"},
      {"edge public IPv4", edge_in("development", "dev:a", "http://8.8.8.8"),
       "HTTP Edge endpoint must be local/private"},
      {"edge 172.31.0.9", edge_in("development", "dev:a", "http://172.31.0.9"), "ok"},
      {"edge 172.32.0.9", edge_in("certification", "cert:a", "http://172.32.0.9"),
       "HTTP Edge endpoint must be local/private"},
      {"edge 172.15.0.1", edge_in("development", "dev:a", "http://172.15.0.1"),
       "HTTP Edge endpoint must be local/private"},
      {"edge 172.16.0.1", edge_in("development", "dev:a", "http://172.16.0.1"), "ok"},
      {"edge 11.0.0.1", edge_in("development", "dev:a", "http://11.0.0.1"),
       "HTTP Edge endpoint must be local/private"},
      {"edge 192.169.0.1", edge_in("development", "dev:a", "http://192.169.0.1"),
       "HTTP Edge endpoint must be local/private"},
      {"edge 192.168", edge_in("certification", "cert:a", "http://192.168.4.4:81/"), "ok"},
      {"edge 127/8 short form", edge_in("development", "dev:a", "http://127.1"), "ok"},
      {"edge .local", edge_in("development", "dev:a", "http://Printer.LOCAL:631"), "ok"},
      {"edge docker host", edge_in("development", "dev:a", "http://host.docker.internal"), "ok"},
      {"edge ::1", edge_in("development", "dev:a", "http://[::1]:3000"), "ok"},
      {"edge fd00::/8", edge_in("development", "dev:a", "http://[fd12::9]"), "ok"},
      {"edge fe80::1", edge_in("development", "dev:a", "http://[fe80::1]"),
       "HTTP Edge endpoint must be local/private"},
      {"edge public name", edge_in("development", "dev:a", "http://example.com"),
       "HTTP Edge endpoint must be local/private"},
      {"signer", set("signer_key_id", "dev-2"), "environment signer is not trusted"},
      {"float deep in fixtures", set("fixtures", J{{"a", J::array({1, J{{"b", 0.5}}})}}),
       "environment manifest contains a floating-point value"},
      {"exponent", set("fixtures", J{{"a", 1e3}}),
       "environment manifest contains a floating-point value"},
      {"integer 2^53", set("fixtures", J{{"a", 9007199254740992ull}}),
       "environment integer exceeds the signed JSON range"},
      {"integer 2^53 - 1 and its negative",
       set("fixtures", J{{"a", 9007199254740991ull}, {"b", -9007199254740991ll}}), "ok"},
  };
  for (const auto& c : cases) {
    // Each row starts from a new base manifest, so no edit carries over to the next row.
    J m = base_manifest();
    c.edit(m);
    // Signing follows the edit, so a row expecting "ok" has a valid signature and a refusal comes
    // from the rule the row is about.
    EXPECT_EQ(outcome(signed_manifest(m)), c.expected) << c.name;
  }
}

TEST_F(Env, MonolithEndpointsMustMatch) {
  J m = base_manifest();
  m["topology"] = "monolith";
  // The cell's trailing slash does not count as a difference, so these four match.
  m["endpoints"] = {{"global", "https://one.dev.example"},
                    {"cell", "https://one.dev.example/"},
                    {"edge", "https://one.dev.example"},
                    {"gateway", "https://one.dev.example"}};
  EXPECT_EQ(outcome(signed_manifest(m)), "ok");
  // Only the case of one letter in the host differs, and that is enough for a mismatch.
  m["endpoints"]["cell"] = "https://One.dev.example";
  EXPECT_EQ(outcome(signed_manifest(m)), "monolith environment endpoints must match");
}

TEST_F(Env, TrustStoreAndKeyTexts) {
  // Puts the given key text under dev-1, the ID the manifest names as its signer, while the
  // manifest itself stays correctly signed. The result therefore depends on the key text alone.
  auto with_key = [&](const std::string& key) {
    J t = base_trust();
    t["keys"]["dev-1"] = key;
    return outcome(signed_manifest(base_manifest()), t);
  };
  const std::string good = dev_key().text();
  // Drops the eight characters of "ed25519:", leaving the bare base64url text.
  const std::string body = good.substr(8);
  EXPECT_EQ(with_key(good), "ok");
  EXPECT_EQ(with_key(body), "environment public key uses an unsupported algorithm");
  EXPECT_EQ(with_key(good + "="), "environment public key is not canonical base64url");
  // The plus sign belongs to the standard base64 alphabet, while the URL-safe one has a minus sign
  // in its place.
  std::string std_alphabet = "ed25519:+" + body.substr(1);
  EXPECT_EQ(with_key(std_alphabet), "environment public key is not base64url");
  // 31 bytes encode to well-formed base64url, so decoding works and the length check has to catch
  // it.
  std::vector<unsigned char> short_key(dev_key().pk, dev_key().pk + 31);
  EXPECT_EQ(with_key("ed25519:" + b64url(short_key.data(), 31)),
            "environment public key has the wrong length or encoding");
  std::string bits = good;
  // 32 bytes are 256 bits, but 43 characters carry 258, so the last two bits must be zero. The
  // last character therefore has a value divisible by 4, and the next character in the alphabet
  // sets a spare bit, as when A becomes B.
  bits.back() = static_cast<char>(bits.back() + 1);
  EXPECT_EQ(with_key(bits), "environment public key is not base64url");
  const unsigned char off_curve[32] = {0x52, 0xf2, 0x26, 0x65, 0xa6, 0x0c, 0x12, 0xd2,
                                       0x89, 0x18, 0x5d, 0x95, 0x0e, 0xe8, 0x81, 0x36,
                                       0x09, 0x16, 0x6f, 0x6b, 0x11, 0x3d, 0x17, 0x8d,
                                       0x6c, 0x0f, 0xd3, 0x90, 0x1f, 0xf2, 0x39, 0xa1};
  // The length is the right 32 bytes, so this passes the decoding and length checks and is refused
  // as a key.
  EXPECT_EQ(with_key("ed25519:" + b64url(off_curve, 32)), "environment public key is invalid");

  J trust = base_trust();
  trust["schema_version"] = "corvane.environment-trust/v0";
  EXPECT_EQ(outcome(signed_manifest(base_manifest()), trust),
            "unsupported environment contract version");

  // A key id given twice: the later entry counts.
  std::string twice =
      R"({"schema_version":"corvane.environment-trust/v1","keys":{"dev-1":"ed25519:AAAA","dev-1":")" +
      good + R"("}})";
  files(signed_manifest(base_manifest()).dump(), twice);
  EXPECT_EQ(outcome(), "ok");
}

TEST_F(Env, SignatureTexts) {
  J m = signed_manifest(base_manifest());
  const std::string sig = m["signature"];
  auto with_sig = [&](const std::string& s) {
    // Each case changes a copy, so everything except the signature text stays as it was signed.
    J copy = m;
    copy["signature"] = s;
    return outcome(copy);
  };
  EXPECT_EQ(with_sig(sig.substr(8)), "environment signature uses an unsupported algorithm");
  EXPECT_EQ(with_sig(sig + "=="), "environment signature is not canonical base64url");
  // 63 bytes are one short of an Ed25519 signature but still encode cleanly, so this reaches the
  // length check.
  std::vector<unsigned char> short_sig(63, 7);
  EXPECT_EQ(with_sig("ed25519:" + b64url(short_sig.data(), short_sig.size())),
            "environment signature has the wrong length or encoding");
  // The full text has 94 characters, 8 of prefix and 86 of base64url, so this swaps the last one
  // for a character outside the alphabet.
  EXPECT_EQ(with_sig(sig.substr(0, 93) + "!"), "environment signature is not base64url");
  // A well-formed signature from another key: the manifest still names dev-1, so it is checked
  // against that key and fails.
  EXPECT_EQ(outcome(signed_manifest(base_manifest(), Key(12))),
            "environment signature verification failed");
  J changed = m;
  changed["generation"] = 8;
  EXPECT_EQ(outcome(changed), "environment signature verification failed");
}

TEST_F(Env, CanonicalBytesIgnoreTheTextualForm) {
  J m = base_manifest();
  // Mixes characters that JSON may write in several ways: a two-byte UTF-8 letter, a slash, the
  // delete character and a tab.
  m["runtime"]["note"] = "caf\xc3\xa9/\x7f\t";
  m = signed_manifest(m);
  // Reordered members, white space, and \u escapes for the same characters.
  std::string text = m.dump(4);
  // Dumping the string alone gives the same spelling as in the whole document, so find() can
  // locate it there.
  std::string plain = J("caf\xc3\xa9/\x7f\t").dump();
  text.replace(text.find(plain), plain.size(), R"("caf\u00e9\/\u007f\u0009")");
  text.replace(text.find("\"schema_version\""), 0, "\"topology\": \"split\",\n  ");
  // The copy inserted above now comes first, so rfind finds the original further down. Removing
  // that one leaves a single topology member, moved to the front.
  text.erase(text.rfind("\"topology\": \"split\""), std::string("\"topology\": \"split\",").size());
  // Guards the hand editing: broken JSON would otherwise look like a failure of load.
  ASSERT_TRUE(nlohmann::json::accept(text)) << text;
  files(text, base_trust().dump());
  EXPECT_EQ(outcome(), "ok") << text;
}

TEST_F(Env, NullIsSignedAndAbsenceIsNot) {
  J without = base_manifest();
  J signed_without = signed_manifest(without);
  J with_null = signed_without;
  // An absent member and a null one give different canonical bytes, so adding the null after
  // signing breaks the signature. When it is present at signing, as below, it is accepted.
  with_null["source"] = nullptr;  // not covered by the signature
  EXPECT_EQ(outcome(with_null), "environment signature verification failed");
  J n = base_manifest();
  n["source"] = nullptr;
  EXPECT_EQ(outcome(signed_manifest(n)), "ok");
}

TEST_F(Env, ArrayDocumentIsRefusedAfterReading) {
  J m = signed_manifest(base_manifest());
  // Holds the value of each field by position, with null for the absent source, so the array is
  // complete and is refused only for not being an object.
  J arr = J::array();
  for (auto key : {"schema_version", "environment_id", "environment_class", "generation",
                   "created_at", "expires_at", "topology", "endpoints", "runtime", "fixtures"})
    arr.push_back(m[key]);
  arr.push_back(nullptr);
  arr.push_back(m["signer_key_id"]);
  arr.push_back(m["signature"]);
  EXPECT_EQ(outcome(arr), "environment manifest must be an object");
}

TEST_F(Env, DevelopmentSession) {
  J staging = base_manifest();
  staging["environment_class"] = "staging";
  staging["environment_id"] = "stage:eu";
  // Moves all endpoints to https so that the result turns on the session and not on the base
  // manifest's http addresses.
  for (auto& [k, v] : staging["endpoints"].items()) v = "https://" + k + ".stage.example";
  // Even an empty value counts as a development session here, so the staging manifest is refused.
  vars_["CORVANE_DEVELOPMENT_SESSION"] = "";
  EXPECT_EQ(outcome(signed_manifest(staging)),
            "a development session cannot target staging/production");
  vars_["CORVANE_DEVELOPMENT_SESSION"] = "tok_123";
  EXPECT_EQ(outcome(signed_manifest(base_manifest())), "CORVANE_DEVELOPMENT_SESSION is invalid");
  vars_["CORVANE_DEVELOPMENT_SESSION"] = "cvs1_dev";
  files(signed_manifest(base_manifest()).dump(), base_trust().dump());
  // The session variable outlives the files() call, and its value ends up in the binding.
  auto r = load();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)->development_session, "cvs1_dev");
}

TEST_F(Env, CanonicalBytesForm) {
  // The expected bytes show the rules: members sorted at every level, arrays in their given order,
  // no white space, and the top-level signature left out. Quotes, backslashes and control
  // characters are escaped, while the slash, the delete character and UTF-8 letters stand as they
  // are.
  auto doc = nlohmann::json::parse(
      R"({"z":{"b":[3,-2,{"y":null,"x":true}],"a":"\"\\\b\f\n\r\t\u0001/\u007f\u00e9"},"signature":"s","a":false})");
  auto bytes = environment::canonical_bytes(doc);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes,
            "{\"a\":false,\"z\":{\"a\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001/\x7f\xc3\xa9\","
            "\"b\":[3,-2,{\"x\":true,\"y\":null}]}}");
  // Only the top-level signature is dropped; a nested member of that name is ordinary signed
  // content.
  auto nested_signature = nlohmann::json::parse(R"({"a":{"signature":1}})");
  EXPECT_EQ(*environment::canonical_bytes(nested_signature), R"({"a":{"signature":1}})");
}

TEST(Rfc3339, Instants) {
  using environment::parse_rfc3339;
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z")->seconds, 0);
  EXPECT_EQ(parse_rfc3339("1970-01-01T01:00:00+01:00")->seconds, 0);
  // 951868799 is 23:59:59 UTC on that leap day. An offset of -00:30 puts the instant half an hour
  // later in UTC, hence the added 1800. The lower-case t is accepted, and the fraction does not
  // affect the seconds.
  EXPECT_EQ(parse_rfc3339("2000-02-29t23:59:59.25-00:30")->seconds, 951868799 + 1800);
  EXPECT_EQ(parse_rfc3339("2000-02-29T23:59:59.25Z")->nanos, 250000000u);
  // In turn: a leap day in a common year, month 13, hour 24, no offset, an offset without a colon,
  // a point without digits, a date alone, and trailing text.
  for (const char* bad : {"2001-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:00", "2026-01-01T00:00:00+0100",
                          "2026-01-01T00:00:00.Z", "2026-01-01", "2026-01-01T00:00:00Zx"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST_F(Env, ActiveEnvironmentIsWrittenOnce) {
  auto clock = [] { return kNow; };
  vars_["CORVANE_ENVIRONMENT_TRUST"] = "/nonexistent";
  // The active environment belongs to the process, so this test needs no earlier successful
  // initialize in the same run. A failed call leaves it unset, and a later call can still succeed.
  EXPECT_FALSE(environment::initialize(variables(), clock).ok());
  EXPECT_FALSE(environment::initialized());
  EXPECT_EQ(environment::active(), nullptr);

  files(signed_manifest(base_manifest()).dump(), base_trust().dump());
  auto first = environment::initialize(variables(), clock);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_NE(environment::active(), nullptr);
  EXPECT_EQ(environment::active()->environment_id, "dev:alice");

  J other = base_manifest();
  other["environment_id"] = "dev:bob";
  files(signed_manifest(other).dump(), base_trust().dump());
  // The second call succeeds but hands back the first binding, although its files name dev:bob. A
  // caller cannot take success to mean that its own manifest is in force.
  auto second = environment::initialize(variables(), clock);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)->environment_id, "dev:alice");
  EXPECT_EQ(environment::active()->environment_id, "dev:alice");
}

}  // namespace

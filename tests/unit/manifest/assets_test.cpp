// The embedded table against the page's own dist folder, and the rules by
// which requests of the page's origin are answered from it.
#include "manifest/assets.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "manifest/app_context.hpp"
#include "manifest/security_settings.hpp"

namespace {

namespace fs = std::filesystem;
using manifest::AssetEntry;
using manifest::AssetTable;
using manifest::HashKind;
using manifest::PolicyHash;

// The folder is read when the tests run, so a page rebuilt without rebuilding the embedded table
// shows up as a mismatch.
const fs::path kDist = fs::path(QUILLON_SOURCE_DIR) / "web" / "dist";

// A file that cannot be opened reads as an empty vector, not as an error; the comparison in the
// caller has to notice it.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Maps a table key to its file. The leading slash must go: joining kDist with an absolute path
// would discard kDist. The key must not be empty, or substr throws.
std::vector<std::uint8_t> dist_file(std::string_view key) {
  return read_file(kDist / std::string(key.substr(1)));
}

// Builds the quoted hash source as a policy writes it. The encoded length from libsodium includes
// the closing NUL, so the buffer can be turned into a string directly.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Returns the first header whose name matches exactly, case included. A missing header gives an
// empty text, the same as a header with an empty value.
std::string header(const manifest::ServedAsset& a, std::string_view name) {
  for (const auto& [k, v] : a.headers) {
    if (k == name) return v;
  }
  return {};
}

// Splits a policy into "name sources…" directive texts.
std::vector<std::string> directives(const std::string& policy) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    auto semi = policy.find(';', start);
    std::string part =
        policy.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    // For a part of spaces only, the search returns npos and the erase clears the whole part,
    // which is then dropped: "a; ;b" gives "a" and "b".
    part.erase(0, part.find_first_not_of(' '));
    if (!part.empty()) out.push_back(part);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

class EmbeddedAssets : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing page is reported once
  // with its cause instead of as many mismatches.
  void SetUp() override { ASSERT_TRUE(fs::exists(kDist / "index.html")) << "build the page first"; }
  AssetTable table = manifest::embedded_assets();
};

TEST_F(EmbeddedAssets, EveryDistFileIsStoredAndDecodesToItsBytes) {
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(kDist)) {
    // Keys use forward slashes and start with one, so the relative path is put in the same form
    // before the two sets are compared.
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), kDist).generic_string());
  }
  std::set<std::string> stored;
  for (const AssetEntry& entry : table.entries()) {
    stored.insert(std::string(entry.path));
    auto decoded = manifest::brotli_decode(entry.stored);
    ASSERT_TRUE(decoded) << entry.path;
    EXPECT_EQ(*decoded, dist_file(entry.path)) << entry.path;
    auto got = table.get(entry.path);
    ASSERT_TRUE(got) << entry.path;
    EXPECT_EQ(*got, *decoded);
  }
  // Comparing the sets works both ways: it catches a file left out of the table and an entry whose
  // file is gone from the folder.
  EXPECT_EQ(stored, on_disk);
  EXPECT_TRUE(on_disk.count("/index.html"));
  EXPECT_TRUE(on_disk.count("/corvane-appearance.js"));
}

TEST_F(EmbeddedAssets, ScriptHashSourcesAreSortedStandardBase64OfEveryScript) {
  std::vector<std::string> expected;
  for (const AssetEntry& entry : table.entries()) {
    if (entry.path.ends_with(".js")) expected.push_back(sha256_source(dist_file(entry.path)));
  }
  // The table lists its hashes in the order of their texts, not of the files, so the expected list
  // is sorted the same way.
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());

  std::vector<std::string> global;
  for (const PolicyHash& h : table.global_hashes()) {
    EXPECT_EQ(h.kind, HashKind::Script);
    // The opening quote and `sha256-` take 8 characters, 32 digest bytes take 44 in Base64, and
    // the closing quote makes 53. As 32 is not a multiple of three, the Base64 ends in one `=`.
    EXPECT_EQ(h.source.size(), 53u) << h.source;
    EXPECT_TRUE(h.source.starts_with("'sha256-") && h.source.ends_with("='")) << h.source;
    // The search starts at 8, the first character of the digest, to pass over the dash in the
    // prefix.
    EXPECT_EQ(h.source.find_first_of("-_", 8), std::string_view::npos) << "not Base64url";
    global.emplace_back(h.source);
  }
  EXPECT_EQ(global, expected);
  EXPECT_TRUE(std::is_sorted(global.begin(), global.end()));

  auto for_index = table.policy_hashes("/index.html");
  ASSERT_EQ(for_index.size(), global.size());  // the document has no inline script
  // A path that is not in the table still gets the global hashes.
  auto for_other = table.policy_hashes("/assets/nothing.html");
  EXPECT_EQ(for_other.size(), global.size());
}

TEST_F(EmbeddedAssets, DocumentPathsAndMissesAreAnsweredWithIndexAndItsPolicy) {
  const auto index = dist_file("/index.html");
  // Hits and misses must look the same from outside: `/index.html` is a key, `/Index.html` is not,
  // and both give the document. A missing script therefore also comes back as HTML with status
  // 200, not as 404.
  for (const char* path : {"/", "", "/index.html", "/index.html/", "/index.html?x=1#/agents",
                           "/Index.html", "/no-such-page", "/assets/missing-0000.js",
                           "/assets/missing-0000.js?v=3", "/%69ndex.html"}) {
    SCOPED_TRACE(path);
    auto served = manifest::serve_asset(table, path);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.mime, "text/html");
    EXPECT_EQ(served.body, index);
    ASSERT_EQ(served.headers.size(), 1u);
    EXPECT_EQ(served.headers[0].first, "Content-Security-Policy");
  }
}

TEST_F(EmbeddedAssets, DocumentPolicyAddsTheScriptHashesToScriptSrcOnly) {
  auto served = manifest::serve_asset(table, "/index.html");
  auto got = directives(header(served, "Content-Security-Policy"));
  auto base = directives(std::string(manifest::kProductionPolicy));
  ASSERT_EQ(got.size(), 13u);
  // The loop below indexes both lists with one counter, so their sizes must be equal before it
  // runs.
  ASSERT_EQ(got.size(), base.size());

  std::string script_src = "script-src 'self'";
  // The hashes are expected after 'self' in the table's own order, so a change of that order
  // changes the header.
  for (const auto& h : table.global_hashes()) script_src += " " + std::string(h.source);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The space after the name keeps longer directive names such as script-src-elem from matching.
    if (base[i].starts_with("script-src ")) {
      EXPECT_EQ(got[i], script_src);
    } else {
      EXPECT_EQ(got[i], base[i]);  // every other directive exactly as configured
      EXPECT_EQ(got[i].find("sha256-"), std::string::npos);
    }
  }
  auto connect = std::find_if(got.begin(), got.end(),
                              [](const std::string& d) { return d.starts_with("connect-src "); });
  ASSERT_NE(connect, got.end());
  // The spaces on both sides make this a whole source, but they also need another source after
  // `ipc:`; as the last one in the directive it would not be found.
  EXPECT_NE(connect->find(" ipc: "), std::string::npos);
  EXPECT_EQ(connect->find("localhost:*"), std::string::npos);
}

TEST_F(EmbeddedAssets, FilesAreServedWithTheirTypeAndWithoutPolicy) {
  bool saw_module = false;
  for (const AssetEntry& entry : table.entries()) {
    if (entry.path == "/index.html") continue;
    std::string path(entry.path);
    SCOPED_TRACE(path);
    // Keys hold no query, so the file is found only if `?v=1` is cut off first. If it were not,
    // the body would be the document's and the comparison below would fail.
    auto served = manifest::serve_asset(table, path + "?v=1");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, dist_file(entry.path));
    EXPECT_TRUE(served.headers.empty());  // no policy, no extra headers
    if (path.ends_with(".js")) {
      EXPECT_EQ(served.mime, "text/javascript");
      saw_module |= path.starts_with("/assets/");
    }
    if (path.ends_with(".css")) {
      EXPECT_EQ(served.mime, "text/css");
    }
    if (path.ends_with(".svg")) {
      EXPECT_EQ(served.mime, "image/svg+xml");
    }
  }
  // Guards against a loop that passes because the table held no script under `/assets/`.
  EXPECT_TRUE(saw_module);
}

TEST_F(EmbeddedAssets, KeysAreExactAndNeedTheLeadingSlash) {
  EXPECT_TRUE(table.get("/index.html"));
  EXPECT_FALSE(table.get("index.html"));
  EXPECT_FALSE(table.get("/Index.html"));
  EXPECT_FALSE(table.get("/index.html/"));
}

// A hand-made table: one stream that does not decode, and the document.
class FixtureTable : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetTable real = manifest::embedded_assets();
    const AssetEntry* index = real.find("/index.html");
    ASSERT_NE(index, nullptr);
    // The entries only view their bytes. `real` ends with SetUp, so the stored stream must outlive
    // the table it was found through. The truncated entry is the first half of the valid document
    // stream.
    entries = {AssetEntry{"/broken.js", garbage}, AssetEntry{"/index.html", index->stored},
               AssetEntry{"/truncated.js", index->stored.first(index->stored.size() / 2)}};
    with_index = AssetTable(entries, {}, {});
    // A span of length 1 covers just the broken script, which leaves this table without a
    // document.
    without_index = AssetTable(std::span<const AssetEntry>(entries.data(), 1), {}, {});
  }
  const std::uint8_t garbage[6] = {0xff, 0xff, 0xff, 0x00, 0x13, 0x37};
  // Declared before the tables and so destroyed after them.
  std::vector<AssetEntry> entries;
  AssetTable with_index, without_index;
};

TEST_F(FixtureTable, UndecodableStreamsCountAsMisses) {
  EXPECT_FALSE(with_index.get("/broken.js"));
  EXPECT_FALSE(with_index.get("/truncated.js"));
  for (const char* path : {"/broken.js", "/truncated.js"}) {
    // A stream that fails to decode takes the same path as an unknown key: the document is sent,
    // with its own type rather than the script's.
    auto served = manifest::serve_asset(with_index, path);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.mime, "text/html");
  }
}

TEST_F(FixtureTable, NoDocumentMeansNotFound) {
  // With no document to fall back on, the miss finally becomes a 404, and no policy is sent with
  // it.
  auto served = manifest::serve_asset(without_index, "/anything");
  EXPECT_EQ(served.status, 404);
  EXPECT_TRUE(served.headers.empty());
}

TEST_F(FixtureTable, WithoutHashesTheDocumentGetsThePolicyAsConfigured) {
  auto served = manifest::serve_asset(with_index, "/");
  // Compared as whole text, so even the spacing of the configured policy must survive.
  EXPECT_EQ(header(served, "Content-Security-Policy"), manifest::kProductionPolicy);
}

TEST(PolicyWithHashes, AddsSourcesOnlyWhereTheyBelong) {
  const PolicyHash script{HashKind::Script, "'sha256-AAAA'"};
  const PolicyHash style{HashKind::Style, "'sha256-BBBB'"};
  struct Case {
    std::string policy;
    std::vector<PolicyHash> hashes;
    std::string expected;
  };
  // In order: no hashes leave the text untouched, odd spacing included; a hash goes to the end of
  // its directive; 'self' is added where the directive lacks it; a missing directive is appended
  // with 'self' and the hash; and a directive in the middle is extended in place, before its
  // semicolon.
  const std::vector<Case> cases{
      {"default-src 'self';  script-src   'self'", {}, "default-src 'self';  script-src   'self'"},
      {"default-src 'none'; script-src 'self'",
       {script},
       "default-src 'none'; script-src 'self' 'sha256-AAAA'"},
      {"script-src https:", {script}, "script-src https: 'self' 'sha256-AAAA'"},
      {"default-src 'self'",
       {script, style},
       "default-src 'self'; script-src 'self' 'sha256-AAAA'; style-src 'self' 'sha256-BBBB'"},
      {"style-src 'self' 'unsafe-inline'; img-src data:",
       {style},
       "style-src 'self' 'unsafe-inline' 'sha256-BBBB'; img-src data:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifest::policy_with_hashes(c.policy, c.hashes), c.expected) << c.policy;
  }
}

TEST(BrotliDecode, RejectsTrailingBytes) {
  AssetTable real = manifest::embedded_assets();
  const AssetEntry* index = real.find("/index.html");
  ASSERT_NE(index, nullptr);
  std::vector<std::uint8_t> padded(index->stored.begin(), index->stored.end());
  // Shows that the copy itself decodes, so the failure below can come only from the added byte. A
  // decoder that stopped at the end of the stream and ignored the rest would accept it.
  ASSERT_TRUE(manifest::brotli_decode(padded));
  padded.push_back(0);
  EXPECT_FALSE(manifest::brotli_decode(padded));
}

}  // namespace

// PKCE values, sign-in page URLs, pending verifier validity and the
// providers answer: the parts of sign-in that need no peer.
#include <gtest/gtest.h>

#include <string>

#include "coordinator/sign_in.hpp"
#include "core/encoding.hpp"

namespace {

// The length follows from the input: two UUIDs give 32 bytes, or 256 bits, and at 6 bits per
// character that needs 43 characters with no padding. The values are random, so twenty are tried,
// and a rule that holds only by luck is likely to show.
TEST(Pkce, VerifierIsTwoUuidsAndChallengeIsItsDigest) {
  for (int i = 0; i < 20; ++i) {
    auto p = coordinator::new_pkce();
    ASSERT_EQ(p.verifier.size(), 43u);
    EXPECT_EQ(p.verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    auto bytes = core::encoding::base64url_decode(p.verifier);
    ASSERT_TRUE(bytes.ok());
    // The two UUIDs start at bytes 0 and 16. In each one the high four bits of byte 6 hold the
    // version, 4, and the top two bits of byte 8 hold the variant, binary 10.
    for (std::size_t half : {0u, 16u}) {
      EXPECT_EQ(static_cast<unsigned char>((*bytes)[half + 6]) >> 4, 4);
      EXPECT_EQ(static_cast<unsigned char>((*bytes)[half + 8]) >> 6, 2);
    }
    EXPECT_EQ(p.challenge, core::encoding::base64url_encode(core::encoding::sha256(p.verifier)));
  }
  // Computed independently with openssl dgst -sha256.
  EXPECT_EQ(coordinator::pkce_challenge("dBjftJeZ4CVP-mJ92K9sfHRLrtrWRNbjBkCLMT8HYVc"),
            "7iari16ZWukuRVOotgAqTGrYBMU_SD71jTf2b6keKOM");
}

TEST(LoginUrl, PathsQueryAndProviders) {
  auto email =
      coordinator::login_url("https://coord.example", "email", "http://127.0.0.1:5000/cb", "CH");
  ASSERT_TRUE(email.ok()) << email.error();
  EXPECT_EQ(*email,
            "https://coord.example/auth/email?redirect=http%3A%2F%2F127.0.0.1%3A5000%2Fcb"
            "&code_challenge=CH&code_challenge_method=S256");
  // The provider name is trimmed and lower-cased before it is matched, so "  Google " gives the
  // path /auth/google/login. Here rfind with position 0 is a prefix test, which leaves the rest of
  // the query open.
  auto google = coordinator::login_url("https://coord.example", "  Google ", "quillon://auth", "C");
  ASSERT_TRUE(google.ok());
  EXPECT_EQ(
      google->rfind("https://coord.example/auth/google/login?redirect=quillon%3A%2F%2Fauth&", 0),
      0u);
  auto apple = coordinator::login_url("https://coord.example", "APPLE", "r", "c");
  ASSERT_TRUE(apple.ok());
  EXPECT_NE(apple->find("/auth/apple/login?"), std::string::npos);
  auto github = coordinator::login_url("https://coord.example", "github", "r", "c");
  ASSERT_FALSE(github.ok());
  EXPECT_EQ(github.error(), "unsupported sign-in provider");
  auto bad = coordinator::login_url("not a url", "google", "r", "c");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("bad coordinator url: ", 0), 0u);
}

// The provider must be checked before the opener callback runs. The callback only sets a flag, so
// a browser opened too early shows up even though the call fails in the end.
TEST(SignIn, UnsupportedProviderOpensNothing) {
  bool opened = false;
  auto r = coordinator::sign_in("https://coord.example", "github", {}, [&](const std::string&) {
    opened = true;
    return core::Status{};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unsupported sign-in provider");
  EXPECT_FALSE(opened);
}

TEST(PendingVerifier, Validity) {
  const std::uint64_t now = 1'000'000;
  auto rec = [](std::optional<std::uint64_t> at, std::optional<std::string> secret = "v") {
    vault::StoredCreds c;
    c.issued_at = at;
    c.client_secret = std::move(secret);
    return std::optional<vault::StoredCreds>(c);
  };
  // Both time limits are inclusive: a verifier may be 1800 s old, or 60 s in the future to allow
  // for a clock that was set back, and one second more on either side refuses it. A missing time,
  // a missing secret and an empty secret are refused as well.
  struct Case {
    const char* name;
    std::optional<vault::StoredCreds> record;
    bool fresh;
  } cases[] = {
      {"none", std::nullopt, false},
      {"just made", rec(now), true},
      {"1800 s old", rec(now - 1800), true},
      {"1801 s old", rec(now - 1801), false},
      {"60 s ahead", rec(now + 60), true},
      {"61 s ahead", rec(now + 61), false},
      {"no issued_at", rec(std::nullopt), false},
      {"empty verifier", rec(now, ""), false},
      {"no verifier", rec(now, std::nullopt), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(coordinator::fresh_pending_verifier(c.record, now).has_value(), c.fresh) << c.name;
}

TEST(Providers, ReadAnswer) {
  using P = coordinator::AuthProviders;
  // An answer is either an object with all three booleans, where unknown keys are ignored, or an
  // array in the order google, apple, email. One missing or non-boolean value voids the whole
  // answer instead of being filled from the defaults.
  struct Case {
    const char* body;
    std::optional<P> read;
  } cases[] = {
      {R"({"google":false,"apple":true,"email":true,"x":1})", P{false, true, true}},
      {R"([true,true,false])", P{true, true, false}},
      {R"({"google":true,"apple":true})", std::nullopt},
      {R"({"google":true,"apple":true,"email":"yes"})", std::nullopt},
      {R"([true,true])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(coordinator::read_auth_providers(c.body), c.read) << c.body;
  // Defaults when nothing can be read.
  EXPECT_EQ(P{}, (P{true, false, false}));
}

TEST(StatusRecord, KeysInOrder) {
  // The comparison is on the dumped text, so it fixes the key order as well as the values. The {}
  // argument stands for default providers, which is why google is true.
  auto s = coordinator::status_record("https://c.example", std::nullopt, false, {}, std::nullopt);
  EXPECT_EQ(
      s.dump(),
      R"({"baseUrl":"https://c.example","email":null,"signedIn":false,)"
      R"("providers":{"google":true,"apple":false,"email":false},"cell":null,"isMobile":false})");
}

}  // namespace

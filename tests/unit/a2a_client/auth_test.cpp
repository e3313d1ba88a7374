/*
 * Covers how a connection gets its credential and where that credential may go. Tables check the
 * choice of auth settings, the rewriting of URIs through a gateway, and the rule for which targets
 * may receive the credential. The OAuth tests then run a connection against a fake agent that
 * hands out numbered tokens, tok-1, tok-2 and so on, so the number shows whether a token came from
 * the cache or from a new request. Time is a fixture member moved by hand, so expiry is tested
 * without waiting.
 */
#include "a2a/auth.hpp"

#include <gtest/gtest.h>

#include "a2a/client.hpp"
#include "fake_agent.hpp"

namespace {

using namespace std::chrono_literals;
using a2a::AuthConfig;
using a2a::AuthKind;
using a2a_test::json;

// On bad input this records a failure and hands back an empty node, so the caller can carry on.
core::json::Node node(const std::string& text) {
  auto n = core::json::parse(text);
  EXPECT_TRUE(n.ok()) << text;
  return n.ok() ? *n : core::json::Node{};
}

TEST(ResolveAuth, Table) {
  const AuthKind oauth = AuthKind::oauth2_client_credentials("https://t/token", {"read", "write"});
  struct Case {
    AuthKind kind;
    a2a::Credentials creds;
    std::optional<AuthConfig> config;
    std::string error;
  } cases[] = {
      {AuthKind::none(), {"x", {}, {}}, AuthConfig{AuthConfig::None{}}, ""},
      {AuthKind::bearer(), {" tok ", {}, {}}, AuthConfig{AuthConfig::Bearer{" tok "}}, ""},
      {AuthKind::bearer(), {" \t", {}, {}}, std::nullopt, "This agent requires a bearer token."},
      {AuthKind::bearer(), {}, std::nullopt, "This agent requires a bearer token."},
      {oauth,
       {{}, " id", "s "},
       AuthConfig{AuthConfig::OAuth2ClientCredentials{"https://t/token", " id", "s ", "read"}},
       ""},
      {AuthKind::oauth2_client_credentials("https://t", {}),
       {{}, "id", "s"},
       AuthConfig{AuthConfig::OAuth2ClientCredentials{"https://t", "id", "s", std::nullopt}},
       ""},
      {oauth, {{}, " ", "s"}, std::nullopt, "This agent requires an OAuth client ID."},
      {oauth, {{}, "id", {}}, std::nullopt, "This agent requires an OAuth client secret."},
      {AuthKind::unsupported("{}"), {"x", "y", "z"}, std::nullopt, "Unsupported auth scheme: {}"},
  };
  for (const auto& c : cases) {
    auto got = a2a::resolve_auth(c.kind, c.creds);
    // A case without a config expects a refusal, and only then is its error text compared.
    if (c.config) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *c.config);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// An explicit null and a missing key both mean not given, but a value of the wrong type fails the
// read.
TEST(CredentialsReader, NullIsNotGivenAndExtraKeysAreIgnored) {
  auto c = a2a::credentials_from_node(node(R"({"bearerToken":"b","clientId":null,"other":[1]})"));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->bearer_token, "b");
  EXPECT_FALSE(c->client_id);
  EXPECT_FALSE(c->client_secret);
  EXPECT_FALSE(a2a::credentials_from_node(node(R"({"clientSecret":5})")).ok());
}

// The response may also be an array read by position, so ["a",null] is token a with no lifetime.
// The lifetime is unsigned, which is why -1 is refused instead of being taken as already expired.
TEST(TokenResponseReader, ObjectsArraysAndRefusals) {
  auto obj = a2a::token_response_from_node(
      node(R"({"access_token":"a","expires_in":30,"token_type":"x"})"));
  ASSERT_TRUE(obj.ok()) << obj.error();
  EXPECT_EQ(obj->access_token, "a");
  EXPECT_EQ(obj->expires_in, 30u);
  auto arr = a2a::token_response_from_node(node(R"(["a",null])"));
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_FALSE(arr->expires_in);

  auto missing = a2a::token_response_from_node(node(R"({"expires_in":1})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `access_token`"), std::string::npos)
      << missing.error();
  auto scalar = a2a::token_response_from_node(node("true"));
  ASSERT_FALSE(scalar.ok());
  EXPECT_NE(scalar.error().find("expected struct TokenResponse"), std::string::npos)
      << scalar.error();
  EXPECT_FALSE(a2a::token_response_from_node(node(R"({"access_token":"a","expires_in":-1})")).ok());
}

TEST(Gateway, PrefixIsThePathBeforeTheFirstAgentSegment) {
  struct Case {
    std::string url;
    // An empty prefix and no prefix differ: "" means agents sit at the root of the gateway, and
    // nullopt means the URL is not a gateway path. The segment must be exactly "a" with something
    // after it, so /x/a and /api/agent do not match. With two such segments the first decides,
    // giving /p.
    std::optional<std::string> prefix;
  } cases[] = {{"https://g/t/acme/a/bob/", "/t/acme"},
               {"https://g/a/bob/", ""},
               {"https://g/x/a", std::nullopt},
               {"https://g/api/agent", std::nullopt},
               {"https://g/p/a/q/a/r", "/p"}};
  for (const auto& c : cases) {
    auto u = url::parse(c.url);
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(a2a::gateway_base_path(*u), c.prefix) << c.url;
  }
}

TEST(Gateway, RoutedUriTable) {
  struct Case {
    std::string conn, in, out;
  } cases[] = {
      {"https://gw.example/t/acme/a/bob/",
       "https://other.example/a/bob/files/report.pdf?sig=1#frag",
       "https://gw.example/t/acme/a/bob/files/report.pdf?sig=1"},
      {"https://gw.example/t/acme/a/bob/", "https://gw.example/files/x",
       "https://gw.example/files/x"},
      {"https://gw.example/t/acme/a/bob/", "/a/bob/x", "/a/bob/x"},
      {"https://gw.example/t/acme/a/bob/", "not a url", "not a url"},
      {"https://gw.example/a/bob/", "http://x.example/a/bob/x#f", "https://gw.example/a/bob/x"},
      {"https://agent.example/api/agent", "https://other.example/a/bob/x",
       "https://other.example/a/bob/x"},
      {"https://u:p@gw.example:8443/p/a/x?q=1", "https://h.example/a/y",
       "https://u:p@gw.example:8443/p/a/y"},
      {"not a url", "https://h.example/a/y", "https://h.example/a/y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a2a::routed_uri(c.conn, c.in), c.out) << c.conn << " " << c.in;
}

TEST(Gateway, CredentialAllowedTable) {
  const std::string gw = "https://gw.example/t/acme/a/bob/";
  struct Case {
    std::string conn, target;
    bool allowed;
  } cases[] = {
      {gw, "https://gw.example/t/acme/a/bob/x", true},
      {gw, "https://gw.example/t/acme/a/other/x", true},
      {gw, "https://GW.example:443/t/acme/a/bob/x", true},
      {gw, "https://gw.example:8443/t/acme/a/bob/x", false},
      {gw, "https://user@gw.example/t/acme/a/bob/x", false},
      {gw, "https://:pw@gw.example/t/acme/a/bob/x", false},
      {gw, "http://gw.example/t/acme/a/bob/x", false},
      {gw, "https://gw.example/t/other/a/bob/x", false},
      {gw, "https://gw.example/t/acme/x", false},
      {gw, "https://evil.example/t/acme/a/bob/x", false},
      {gw, "ftp://gw.example/t/acme/a/bob/x", false},
      {gw, "/t/acme/a/bob/x", false},
      {"http://agent.example:80/api", "http://agent.example/anything?x", true},
      {"http://agent.example/api", "http://agent.example:8080/api", false},
      {"not a url", "https://gw.example/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a2a::credential_allowed(c.conn, c.target), c.allowed) << c.conn << " " << c.target;
}

// A client-credentials connection to the fake agent with a clock the test moves.
class OAuth : public a2a_test::FakeAgentTest {
 protected:
  // The query string is passed to the fake agent's token endpoint, which is how a test picks the
  // lifetime. A non-empty token_url replaces the whole address, for tests that must not reach the
  // agent.
  a2a::Connection connect(const std::string& token_query,
                          std::optional<std::string> scope = std::nullopt,
                          std::string token_url = {}) {
    a2a::AgentCard card;
    card.name = "n";
    card.url = agent().url("/rpc");
    if (token_url.empty()) token_url = agent().url("/token" + token_query);
    a2a::ConnectionOptions options;
    options.default_headers = {{"x-corvane-client-version", "9.9"},
                               {"x-corvane-client-platform", "linux"}};
    // The clock reads the fixture's member on each call, so moving now_ ages tokens the connection
    // already holds.
    options.clock = [this] { return now_; };
    auto c = a2a::Connection::create(card,
                                     AuthConfig{AuthConfig::OAuth2ClientCredentials{
                                         token_url, "my id", kSecret, std::move(scope)}},
                                     options);
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  // Unwraps two layers, the result and the optional token inside it, and returns an empty string
  // if either is missing.
  std::string bearer(a2a::Connection& c) {
    auto t = c.bearer();
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() && *t ? **t : "";
  }
  // The & and = would split the form body if they were sent raw, so this value shows whether the
  // secret is encoded.
  static constexpr const char* kSecret = "s3cr&t=value";
  a2a::Clock::time_point now_ = a2a::Clock::time_point{} + 1000h;
};

TEST_F(OAuth, PostsTheFormInOrderWithTheClientHeaders) {
  auto c = connect("", "read");
  EXPECT_EQ(bearer(c), "tok-1");
  auto got = agent().recorded("/token");
  ASSERT_EQ(got.size(), 1u);
  // Form encoding turns the space in the id into +, the & into %26 and the = into %3D. The
  // comparison also fixes the field order.
  EXPECT_EQ(
      got[0]["body"],
      "grant_type=client_credentials&client_id=my+id&client_secret=s3cr%26t%3Dvalue&scope=read");
  EXPECT_EQ(got[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(got[0]["headers"]["user-agent"], "quillon/0.1.0");
  EXPECT_EQ(got[0]["headers"]["x-corvane-client-version"], "9.9");

  // Resetting clears the recorded requests and restarts the token numbers, so the second
  // connection gets tok-1 again. Having no scope, it must send no scope field at all, not an empty
  // one.
  agent().reset();
  auto plain = connect("");
  EXPECT_EQ(bearer(plain), "tok-1");
  EXPECT_EQ(agent().recorded("/token")[0]["body"],
            "grant_type=client_credentials&client_id=my+id&client_secret=s3cr%26t%3Dvalue");
}

TEST_F(OAuth, ReusesTheTokenUntilSixtySecondsBeforeItExpires) {
  auto c = connect("?expires_in=3600");
  EXPECT_EQ(bearer(c), "tok-1");
  // A token is treated as expired 60 seconds early: with a lifetime of 3600 it serves up to 3539
  // seconds and is replaced at 3540.
  now_ += 3539s;
  EXPECT_EQ(bearer(c), "tok-1");
  now_ += 1s;
  EXPECT_EQ(bearer(c), "tok-2");
  EXPECT_EQ(agent().recorded("/token").size(), 2u);
}

TEST_F(OAuth, ShortLifetimesFetchOnEveryCall) {
  // Taking 60 seconds off leaves nothing to cache. For 5 and 0 the subtraction must not wrap round
  // to a huge lifetime, which would show up here as tok-1 being returned twice.
  for (const char* query : {"?expires_in=60", "?expires_in=5", "?expires_in=0"}) {
    agent().reset();
    auto c = connect(query);
    EXPECT_EQ(bearer(c), "tok-1") << query;
    EXPECT_EQ(bearer(c), "tok-2") << query;
    EXPECT_EQ(bearer(c), "tok-3") << query;
  }
}

TEST_F(OAuth, ATokenWithoutLifetimeLastsUntilRefreshed) {
  auto c = connect("");
  EXPECT_EQ(bearer(c), "tok-1");
  now_ += 24h * 365;
  EXPECT_EQ(bearer(c), "tok-1");
  // A forced refresh makes a request even though the cached token would still be served.
  auto refreshed = c.refresh_bearer();
  ASSERT_TRUE(refreshed.ok());
  EXPECT_EQ(*refreshed, "tok-2");
  EXPECT_EQ(agent().recorded("/token").size(), 2u);
}

TEST_F(OAuth, AFailedRefreshKeepsTheCache) {
  auto c = connect("?expires_in=100");
  EXPECT_EQ(bearer(c), "tok-1");
  const auto issued = now_;
  // With a lifetime of 100 the token serves for 40 seconds, so at 41 the next call has to fetch.
  now_ += 41s;
  agent().script(
      {{"method", "POST"}, {"path", "/token"}, {"status", 401}, {"body", "denied"}, {"times", 1}});
  auto failed = c.bearer();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "token endpoint " + agent().url("/token?expires_in=100") +
                                " returned 401 Unauthorized: denied");
  // Asking at the time of issue shows that the old token is still stored. It has expired for the
  // present time, so the next call fetches again and succeeds, the scripted 401 having been used
  // up.
  EXPECT_EQ(c.token.valid_at(issued), "tok-1");
  EXPECT_EQ(bearer(c), "tok-2");
}

TEST_F(OAuth, TheSecretNeverAppearsInAnErrorText) {
  auto c = connect("");
  agent().script({{"method", "POST"},
                  {"path", "/token"},
                  {"status", 400},
                  {"body", std::string("bad client_secret=") + kSecret},
                  {"times", 1}});
  // This reply has a success status but is a bare JSON string, so reading it as a token response
  // fails with the secret in the offending value. Both error paths, the HTTP status and the
  // decoding, must redact it.
  agent().script({{"method", "POST"},
                  {"path", "/token"},
                  {"status", 200},
                  {"body", std::string("\"") + kSecret + "\""},
                  {"times", 1}});
  for (int i = 0; i < 2; ++i) {
    auto failed = c.bearer();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().find(kSecret), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("<redacted>"), std::string::npos) << failed.error();
  }
}

TEST_F(OAuth, TheSecretGoesOnlyToHttpsOrLoopback) {
  // One plain http address on another host, one loopback address with the wrong scheme, and one
  // that is no absolute URL. Each error names the address but not the secret.
  for (std::string token_url : {"http://example.com/token", "ftp://127.0.0.1/token", "token"}) {
    auto c = connect("", std::nullopt, token_url);
    auto t = c.bearer();
    ASSERT_FALSE(t.ok()) << token_url;
    EXPECT_EQ(t.error().rfind("token request to " + token_url + ": ", 0), 0u) << t.error();
    EXPECT_EQ(t.error().find(kSecret), std::string::npos);
  }
  EXPECT_TRUE(agent().recorded().empty());
}

TEST_F(OAuth, TransportAndDecodingFailures) {
  // Port 1 on loopback stands for an endpoint nobody listens on, so the connection itself fails.
  auto dead = connect("", std::nullopt, "http://127.0.0.1:1/token");
  auto t = dead.bearer();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().rfind("token request to http://127.0.0.1:1/token: ", 0), 0u) << t.error();

  auto c = connect("");
  agent().script({{"method", "POST"}, {"path", "/token"}, {"body", "not json"}, {"times", 1}});
  auto bad = c.bearer();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("parse token response: ", 0), 0u) << bad.error();
  // A reply that cannot be decoded must not leave anything in the cache.
  EXPECT_TRUE(c.token.empty());
}

TEST(StaticBearer, RefreshSendsNothing) {
  a2a::AgentCard card;
  // A request to this address would fail, so a successful refresh shows that none was needed. The
  // token comes back with its spaces intact.
  card.url = "http://127.0.0.1:1/rpc";
  auto c = a2a::Connection::create(card, AuthConfig{AuthConfig::Bearer{" raw "}});
  ASSERT_TRUE(c.ok());
  auto t = c->refresh_bearer();
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(*t, " raw ");
  auto none = a2a::Connection::create(card, AuthConfig{});
  ASSERT_TRUE(none.ok());
  // Having no auth is a success with an empty value, so callers must check the inner optional as
  // well as the result.
  auto n = none->bearer();
  ASSERT_TRUE(n.ok());
  EXPECT_FALSE(*n);
}

}  // namespace

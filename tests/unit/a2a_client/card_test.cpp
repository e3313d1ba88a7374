/*
 * Checks how an agent's address becomes the URL of its card, how the card's JSON is read and
 * written back, and what follows from a read card: the JSON-RPC endpoint, the kind of credentials
 * and the refusal of newer protocol versions. The first tests work on strings alone, many of them
 * as tables whose failure output shows the input of the row. The CardFetch tests then run the same
 * reading over HTTP against the fake agent, which serves card variants under /cards/, can be
 * scripted to answer differently and records the requests it got. Several errors are compared as
 * full texts, so rewording one in the client means changing it here too.
 */
#include "a2a/card.hpp"

#include <gtest/gtest.h>

#include "fake_agent.hpp"

namespace {

using namespace std::chrono_literals;
using a2a::AgentCard;
using a2a::AuthKind;
using a2a_test::FakeAgent;
using a2a_test::json;

TEST(CardUrl, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://a.example/agent", "https://a.example/agent/.well-known/agent-card.json"},
      {"  https://a.example/agent///\n", "https://a.example/agent/.well-known/agent-card.json"},
      {"\u00a0https://a.example\u3000", "https://a.example/.well-known/agent-card.json"},
      {"https://a.example/.well-known/agent-card.json/",
       "https://a.example/.well-known/agent-card.json"},
      {"https://a.example/x/.well-known/agent.json", "https://a.example/x/.well-known/agent.json"},
      {"https://a.example/agent.jsonx",
       "https://a.example/agent.jsonx/.well-known/agent-card.json"},
      {"https://a.example/json", "https://a.example/json/.well-known/agent-card.json"},
      {"", "/.well-known/agent-card.json"},
      {" / ", "/.well-known/agent-card.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(a2a::card_url(c.in), c.out) << c.in;
}

// An address whose path names a JSON document is the card itself, wherever it
// lives and however its name is written.
TEST(CardUrl, AnAddressNamingAJsonCardIsFetchedAsItIs) {
  // The ending is matched without regard to case, but the result keeps the caller's spelling,
  // since paths on a server may be case-sensitive. Outer blanks and the trailing slash still go. A
  // query or fragment neither hides the ".json" of the path nor gets lost.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://a.example/agents/weather.json", "https://a.example/agents/weather.json"},
      {"https://a.example/.well-known/Agent.json", "https://a.example/.well-known/Agent.json"},
      {" https://a.example/cards/agent-card.JSON/ ", "https://a.example/cards/agent-card.JSON"},
      {"https://a.example/card.json?v=2", "https://a.example/card.json?v=2"},
      {"https://a.example/card.json#top", "https://a.example/card.json#top"},
  };
  for (const auto& c : cases) EXPECT_EQ(a2a::card_url(c.in), c.out) << c.in;
}

// What is written for a card that gives just a name and a url: absent strings become "", flags
// false and lists empty, while securitySchemes is written as null instead of being left out. Tests
// compare it as text, so the order of the members counts too.
constexpr const char* kDefaults =
    R"({"name":"n","description":"","version":"","protocolVersion":"","url":"u",)"
    R"("capabilities":{"streaming":false,"pushNotifications":false,"stateTransitionHistory":false,"extensions":[]},)"
    R"("skills":[],"securitySchemes":null})";

TEST(CardReader, WritesWhatItKeptInTableOrder) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"url":"u","name":"n"})", kDefaults},
      {R"({"name":"n","url":"u","securitySchemes":null,"extra":null,"defaultInputModes":[1]})",
       kDefaults},
      {R"({"url":"u","name":"n","version":"2","protocolVersion":"0.3.0","description":"d",)"
       R"("capabilities":{"streaming":true,"extensions":[{"uri":"x:y","params":{"k":1}}]},)"
       R"("skills":[{"name":"S","id":"s","tags":["a"],"examples":["e"],"inputModes":[]}],)"
       R"("securitySchemes":{"z":{"b":1,"a":[{"d":2,"c":3}]},"a":"\u00e9\n"}})",
       R"({"name":"n","description":"d","version":"2","protocolVersion":"0.3.0","url":"u",)"
       R"("capabilities":{"streaming":true,"pushNotifications":false,"stateTransitionHistory":false,)"
       R"("extensions":[{"uri":"x:y","description":"","required":false}]},)"
       R"("skills":[{"id":"s","name":"S","description":"","tags":["a"],"examples":["e"]}],)"
       R"("securitySchemes":{"a":"é\n","z":{"a":[{"c":3,"d":2}],"b":1}}})"},
  };
  for (const auto& c : cases) {
    auto card = a2a::read_agent_card(c.in);
    // A failed ASSERT leaves the whole test, so the next line never dereferences a card that was
    // not read; the remaining rows are then not run.
    ASSERT_TRUE(card.ok()) << c.in << ": " << card.error();
    EXPECT_EQ(a2a::to_json(*card).dump(), c.out) << c.in;
  }
}

// A known member may be absent but not null: a missing description reads as "", while
// "description":null refuses the whole card. securitySchemes is the exception, as the table above
// accepts null for it. Errors deep inside a skill or extension also refuse the card instead of
// skipping the entry. A repeated key is refused rather than letting one of the two values win, and
// the input must be a single JSON object with nothing after it.
TEST(CardReader, RefusesBrokenCards) {
  const char* cases[] = {
      R"({"url":"u"})",                                 // no name
      R"({"name":"n"})",                                // no url
      R"({"name":"n","url":"u","description":null})",   // null string
      R"({"name":"n","name":"m","url":"u"})",           // repeated key
      R"({"name":1,"url":"u"})",                        // wrong type
      R"({"name":"n","url":"u","capabilities":null})",  // null record
      R"({"name":"n","url":"u","capabilities":{"streaming":"yes"}})",
      R"({"name":"n","url":"u","capabilities":{"extensions":[{"uri":null}]}})",
      R"({"name":"n","url":"u","skills":[{"id":"s"}]})",  // skill without name
      R"({"name":"n","url":"u","skills":[{"id":"s","name":"S","tags":[1]}]})",
      R"({"name":"n","url":"u","skills":null})",
      R"({"name":"n","url":"u"} x)",  // trailing text
      R"("card")",
      "",
  };
  for (const char* c : cases) EXPECT_FALSE(a2a::read_agent_card(c).ok()) << c;
}

// URIs are compared as plain strings, with no URL normalising: one extra slash at the end or
// capitals in the host, which mean the same host to a browser, find nothing and give a null
// pointer.
TEST(CardReader, LooksExtensionsUpByExactUri) {
  auto card = a2a::read_agent_card(
      R"({"name":"n","url":"u","capabilities":{"extensions":[{"uri":"https://fleet.corvane.ai/extensions/mid-task-disposition/v1"}]}})");
  ASSERT_TRUE(card.ok()) << card.error();
  EXPECT_NE(card->extension("https://fleet.corvane.ai/extensions/mid-task-disposition/v1"),
            nullptr);
  EXPECT_EQ(card->extension("https://fleet.corvane.ai/extensions/mid-task-disposition/v1/"),
            nullptr);
  EXPECT_EQ(card->extension("https://FLEET.corvane.ai/extensions/mid-task-disposition/v1"),
            nullptr);
}

// JSON-RPC is the one transport spoken: the card's url when it prefers it
// (or names none), else the first JSON-RPC interface among the others.
TEST(CardTransport, TheJsonRpcInterfaceIsTheEndpoint) {
  struct Case {
    std::string members;
    std::string url_or_error;
  } cases[] = {
      {"", "https://a/rpc"},
      {R"(,"preferredTransport":"JSONRPC")", "https://a/rpc"},
      {R"(,"preferredTransport":"jsonrpc","additionalInterfaces":[{"url":"https://b","transport":"JSONRPC"}])",
       "https://a/rpc"},
      {R"(,"preferredTransport":"HTTP+JSON","additionalInterfaces":[)"
       R"({"url":"https://a/rpc","transport":"HTTP+JSON"},{"url":"https://a/jsonrpc","transport":"JSONRPC"},)"
       R"({"url":"https://a/second","transport":"JSONRPC"}])",
       "https://a/jsonrpc"},
      {R"(,"preferredTransport":"GRPC","additionalInterfaces":[{"transport":"JSONRPC"},7,)"
       R"({"url":"https://a/j","transport":"JSONRPC"}])",
       "https://a/j"},
      {R"(,"preferredTransport":"HTTP+JSON","additionalInterfaces":[{"url":"https://a/rpc","transport":"HTTP+JSON"}])",
       "error: This agent offers no JSON-RPC interface (its card names HTTP+JSON), which is the "
       "only way Quillon talks to agents."},
      {R"(,"preferredTransport":"GRPC")",
       "error: This agent offers no JSON-RPC interface (its card names GRPC), which is the only "
       "way Quillon talks to agents."},
  };
  for (const auto& c : cases) {
    auto card = a2a::read_agent_card(R"({"name":"n","url":"https://a/rpc")" + c.members + "}");
    ASSERT_TRUE(card.ok()) << c.members << ": " << card.error();
    auto url = a2a::jsonrpc_url(*card);
    // URL and error share one column of the table; the "error: " prefix keeps a refusal from
    // passing for an address.
    EXPECT_EQ(url.ok() ? *url : "error: " + url.error(), c.url_or_error) << c.members;
  }
  // What the page receives of a card is unchanged by the interfaces it lists.
  auto card = a2a::read_agent_card(
      R"({"name":"n","url":"u","preferredTransport":"HTTP+JSON","additionalInterfaces":[{"url":"v","transport":"JSONRPC"}]})");
  ASSERT_TRUE(card.ok());
  // The written url stays "u" although the JSON-RPC endpoint of this card would be "v", and
  // neither preferredTransport nor additionalInterfaces is written.
  EXPECT_EQ(a2a::to_json(*card).dump(), kDefaults);
}

// Sets the schemes directly, without going through the card reader, so that shapes can be tried
// one by one. An empty argument leaves the field as a new card has it, which is a different case
// from the text "null", parsed to a JSON null.
AuthKind kind_of(const std::string& schemes_json) {
  AgentCard card;
  if (!schemes_json.empty()) card.security_schemes = json::parse(schemes_json);
  return card.auth_kind();
}

// Schemes are walked in byte order of their names, and the first that decides wins. With "a" as
// client credentials and "b" as bearer the answer is OAuth2; with "B" as bearer it is bearer,
// because "B" sorts before "a". Schemes that decide nothing, like basic or apiKey, are passed
// over, so a bearer after them still counts. If none decides, the kind is unsupported and its
// detail is the whole schemes object as text. Values that are not an object count as no schemes.
TEST(AuthKindTest, Table) {
  struct Case {
    // A clientCredentials flow decides by being present, whatever the scheme's type says and even
    // when it is null. Its scopes are the keys of an object, so an array gives none, and a
    // tokenUrl that is not a string reads as "". The type "http", in contrast, must match exactly:
    // "HTTP" is unsupported although "BEARER" is accepted as a scheme.
    std::string schemes, kind;
  } cases[] = {
      {"", R"({"kind":"none"})"},
      {"null", R"({"kind":"none"})"},
      {R"("bearer")", R"({"kind":"none"})"},
      {R"([{"type":"http","scheme":"bearer"}])", R"({"kind":"none"})"},
      {R"({"b":{"type":"http","scheme":"bearer"},"a":{"flows":{"clientCredentials":{"tokenUrl":"https://t/x","scopes":{"b":"B","a":"A"}}}}})",
       R"({"kind":"oauth2_client_credentials","token_url":"https://t/x","scopes":["a","b"]})"},
      {R"({"a":{"flows":{"clientCredentials":{}}},"B":{"type":"http","scheme":"bearer"}})",
       R"({"kind":"bearer"})"},
      {R"({"o":{"type":"oauth2","flows":{"authorizationCode":{"tokenUrl":"https://t"}}}})",
       R"({"kind":"unsupported","detail":"{\"o\":{\"flows\":{\"authorizationCode\":{\"tokenUrl\":\"https://t\"}},\"type\":\"oauth2\"}}"})"},
      {R"({"o":{"type":"weird","flows":{"clientCredentials":{"tokenUrl":5,"scopes":["a"]}}}})",
       R"({"kind":"oauth2_client_credentials","token_url":"","scopes":[]})"},
      {R"({"o":{"flows":{"clientCredentials":null}}})",
       R"({"kind":"oauth2_client_credentials","token_url":"","scopes":[]})"},
      // Scheme names are case-insensitive; a scheme that is not a string decides nothing.
      {R"({"h":{"type":"http","scheme":"Bearer"}})", R"({"kind":"bearer"})"},
      {R"({"h":{"type":"http","scheme":"BEARER"}})", R"({"kind":"bearer"})"},
      {R"({"h":{"type":"http","scheme":"bearers"}})",
       R"({"kind":"unsupported","detail":"{\"h\":{\"scheme\":\"bearers\",\"type\":\"http\"}}"})"},
      {R"({"h":{"type":"http","scheme":["bearer"]}})",
       R"({"kind":"unsupported","detail":"{\"h\":{\"scheme\":[\"bearer\"],\"type\":\"http\"}}"})"},
      {R"({"h":{"type":"HTTP","scheme":"bearer"}})",
       R"({"kind":"unsupported","detail":"{\"h\":{\"scheme\":\"bearer\",\"type\":\"HTTP\"}}"})"},
      {R"({"h":{"type":"http","scheme":"basic"},"k":{"type":"apiKey"},"z":{"type":"http","scheme":"bearer"}})",
       R"({"kind":"bearer"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a2a::to_json(kind_of(c.schemes)).dump(), c.kind) << c.schemes;
}

// An agent that declares no scheme at all asks for no credentials.
TEST(AuthKindTest, NoSchemeMeansNoCredentials) {
  EXPECT_EQ(kind_of("{}"), AuthKind::none());
  // The same holds for a card that went through the reader, where the empty object must survive
  // without turning into an unsupported kind.
  auto card = a2a::read_agent_card(R"({"name":"n","url":"u","securitySchemes":{},"security":[]})");
  ASSERT_TRUE(card.ok()) << card.error();
  EXPECT_EQ(card->auth_kind(), AuthKind::none());
}

TEST(AuthKindTest, CardInfoHoldsCardThenAuth) {
  auto card = a2a::read_agent_card(R"({"name":"n","url":"u"})");
  ASSERT_TRUE(card.ok());
  a2a::AgentCardInfo info{*card, card->auth_kind()};
  // Reusing kDefaults here ties the nested card to the exact text it has when written on its own.
  EXPECT_EQ(a2a::to_json(info).dump(),
            std::string(R"({"card":)") + kDefaults + R"(,"auth":{"kind":"none"}})");
}

// Only an agent that declares newer protocol versions and no 0.x one is
// told apart from an unreadable card.
TEST(NewerProtocolTest, Table) {
  const std::string kSpeaks = " only. Ask whoever runs the agent to switch on its A2A 0.3 support.";
  struct Case {
    // An empty refusal stands for "no refusal". A version may come from the top level or from any
    // listed interface, and a single 0.x among them is enough to stay silent, as in the row with
    // 1.0 and 0.3. Versions that do not read as a number ("v1"), that are not strings, or that
    // come without an agent name to put in the sentence also give nothing.
    std::string card, refusal;
  } cases[] = {
      {R"({"name":"Nova","supportedInterfaces":[{"url":"u","protocolBinding":"JSONRPC","protocolVersion":"1.0"}]})",
       "Nova speaks A2A 1.0, and this version of Quillon talks A2A 0.3" + kSpeaks},
      {R"({"name":"Nova","url":"u","protocolVersion":"2.1"})",
       "Nova speaks A2A 2.1, and this version of Quillon talks A2A 0.3" + kSpeaks},
      {R"({"name":"Nova","supportedInterfaces":[{"protocolVersion":"1.0"},{"protocolVersion":"0.3"}]})",
       ""},
      {R"({"name":"Nova","url":"u","protocolVersion":"0.3.0"})", ""},
      {R"({"name":"Nova","url":"u","protocolVersion":"0.2.5"})", ""},
      {R"({"name":"Nova","supportedInterfaces":[{"protocolVersion":"v1"}]})", ""},
      {R"({"name":"Nova","protocolVersion":1})", ""},
      {R"({"name":"Nova"})", ""},
      {R"({"supportedInterfaces":[{"protocolVersion":"1.0"}]})", ""},
      {R"(["Nova","1.0"])", ""},
  };
  for (const auto& c : cases) {
    // The check takes parsed JSON rather than an AgentCard, because a card like the first one has
    // no url at its top level and read_agent_card would refuse it before its versions could be
    // looked at.
    auto node = core::json::parse(c.card);
    ASSERT_TRUE(node.ok()) << c.card;
    EXPECT_EQ(a2a::newer_protocol_refusal(*node).value_or(""), c.refusal) << c.card;
  }
}

// A JSON-RPC error is a refusal of our version by its code or its details;
// the version it names, if any, is the one the agent speaks.
TEST(VersionRefusalTest, Table) {
  const std::string kSpeaks =
      ", and this version of Quillon talks A2A 0.3 only. Ask whoever runs "
      "the agent to switch on its A2A 0.3 support.";
  // Either sign is enough: the numeric code -32009, or the reason VERSION_NOT_SUPPORTED in data,
  // given as an object or inside an array. The message alone proves nothing, so "Supported
  // versions: 1.0" next to the reason OTHER gives no words. Once it is a refusal, the version is
  // taken from the supported ones, 1.0 in the first row and not the quoted '0.3'; without one the
  // text says "a newer A2A". A code written as a string does not count.
  struct Case {
    std::string error, words;
  } cases[] = {
      {R"({"code":-32009,"message":"The requested A2A protocol version '0.3' is not supported. Supported versions: 1.0"})",
       "Nova speaks A2A 1.0" + kSpeaks},
      {R"({"code":-32009,"message":"Version not supported."})",
       "Nova speaks a newer A2A" + kSpeaks},
      {R"({"code":-32603,"message":"no","data":[{"reason":"VERSION_NOT_SUPPORTED"}]})",
       "Nova speaks a newer A2A" + kSpeaks},
      {R"({"code":-32603,"message":"no","data":{"reason":"VERSION_NOT_SUPPORTED"}})",
       "Nova speaks a newer A2A" + kSpeaks},
      {R"({"code":-32601,"message":"Invalid method."})", ""},
      {R"({"code":-32603,"message":"Supported versions: 1.0","data":[{"reason":"OTHER"}]})", ""},
      {R"({"code":"-32009","message":"x"})", ""},
      {R"("version")", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(a2a::version_refusal(json::parse(c.error), "Nova").value_or(""), c.words) << c.error;
}

// A variant names one of the cards the fake agent serves. Tests that count recorded requests rely
// on the record being empty when they start.
class CardFetch : public a2a_test::FakeAgentTest {
 protected:
  std::string agent_url(const std::string& variant) { return agent().url("/cards/" + variant); }
  // The full address the client is expected to ask for, and the one its error texts quote, whereas
  // agent_url() is what the caller passes in.
  std::string address(const std::string& variant) {
    return agent_url(variant) + "/.well-known/agent-card.json";
  }
};

TEST_F(CardFetch, ReadsTheCardWithOurHeadersOnly) {
  a2a::CardFetchOptions options;
  options.default_headers = {{"x-corvane-client-version", "1.2.3"},
                             {"x-corvane-client-platform", "linux"}};
  // The extra slash must be gone before the well-known path is added, or the recorded path below
  // would hold a double slash.
  auto card = a2a::fetch_agent_card_with_bearer(agent_url("ok") + "/", std::nullopt, options);
  ASSERT_TRUE(card.ok()) << card.error();
  EXPECT_EQ(card->name, "Fake Agent");
  EXPECT_EQ(card->url, agent_url("ok") + "/rpc");
  EXPECT_TRUE(card->capabilities.streaming);
  ASSERT_EQ(card->skills.size(), 1u);
  EXPECT_EQ(card->skills[0].id, "echo");

  auto got = agent().recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["path"], "/cards/ok/.well-known/agent-card.json");
  const auto& h = got[0]["headers"];
  // The user agent is not among the options above; the client adds it by itself.
  EXPECT_EQ(h["user-agent"], "quillon/0.1.0");
  EXPECT_EQ(h["x-corvane-client-version"], "1.2.3");
  EXPECT_EQ(h["x-corvane-client-platform"], "linux");
  EXPECT_FALSE(h.contains("authorization"));
}

TEST_F(CardFetch, ACardBehindAPermanentRedirectIsRead) {
  // The Location has no host, so the client must resolve it against the address it asked, which
  // keeps the second request on the same origin. The token may follow only for that reason.
  agent().script({{"method", "GET"},
                  {"path", "/moved/.well-known/agent-card.json"},
                  {"status", 301},
                  {"headers", {{"Location", "/cards/ok/.well-known/agent-card.json"}}}});
  auto card = a2a::fetch_agent_card_with_bearer(agent().url("/moved"), "abc", {});
  ASSERT_TRUE(card.ok()) << card.error();
  EXPECT_EQ(card->name, "Fake Agent");
  auto got = agent().recorded();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["headers"]["authorization"], "Bearer abc");  // still the same origin
}

// An empty token counts as none; otherwise the header would go out as "Bearer" with nothing behind
// it.
TEST_F(CardFetch, SendsANonEmptyBearerOnly) {
  ASSERT_TRUE(a2a::fetch_agent_card_with_bearer(agent_url("ok"), "", {}).ok());
  ASSERT_TRUE(a2a::fetch_agent_card_with_bearer(agent_url("ok"), "abc", {}).ok());
  auto got = agent().recorded();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0]["headers"].contains("authorization"));
  EXPECT_EQ(got[1]["headers"]["authorization"], "Bearer abc");
}

// A line break in the token would end the header and let the rest pass as a header of its own. The
// token is refused before anything is sent, so the agent's record stays empty, and the error names
// the request but does not quote the token.
TEST_F(CardFetch, RefusesABearerThatWouldBreakTheHeader) {
  auto card = a2a::fetch_agent_card_with_bearer(agent_url("ok"), "abc\r\nX-Evil: 1", {});
  ASSERT_FALSE(card.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test; the words after
  // the prefix are left open.
  EXPECT_EQ(card.error().rfind("GET " + address("ok") + ": ", 0), 0u) << card.error();
  EXPECT_EQ(card.error().find("abc"), std::string::npos);
  EXPECT_TRUE(agent().recorded().empty());
}

// The message gives the address but not what was wrong in the card, so four different faults read
// the same apart from the URL. An empty body counts as an unreadable card too.
TEST_F(CardFetch, UnreadableCardsFailWithTheDecodingText) {
  for (const char* variant : {"missing-name", "duplicate-key", "null-description", "empty"}) {
    auto card = a2a::fetch_agent_card_with_bearer(agent_url(variant), std::nullopt, {});
    ASSERT_FALSE(card.ok()) << variant;
    EXPECT_EQ(card.error(),
              "parse agent card: error decoding response body for url (" + address(variant) + ")");
  }
}

TEST_F(CardFetch, SchemesOfServedCardsGiveTheirKinds) {
  struct Case {
    std::string variant, kind;
  } cases[] = {
      {"ok", R"({"kind":"none"})"},
      {"null-schemes", R"({"kind":"none"})"},
      {"bearer", R"({"kind":"bearer"})"},
      {"empty-schemes", R"({"kind":"none"})"},
      {"api-key",
       R"({"kind":"unsupported","detail":"{\"key\":{\"in\":\"header\",\"name\":\"X-Key\",\"type\":\"apiKey\"}}"})"},
  };
  for (const auto& c : cases) {
    auto card = a2a::fetch_agent_card_with_bearer(agent_url(c.variant), std::nullopt, {});
    ASSERT_TRUE(card.ok()) << c.variant << ": " << card.error();
    EXPECT_EQ(a2a::to_json(card->auth_kind()).dump(), c.kind) << c.variant;
  }
  auto oauth = a2a::fetch_agent_card_with_bearer(agent_url("oauth"), std::nullopt, {});
  ASSERT_TRUE(oauth.ok()) << oauth.error();
  // The token address contains the fake agent's own address, so the expected value is built at run
  // time and compared as an AuthKind instead of as JSON text.
  EXPECT_EQ(oauth->auth_kind(),
            AuthKind::oauth2_client_credentials(agent_url("oauth") + "/token", {"read", "write"}));
}

TEST_F(CardFetch, RefusedStatusesNameTheStatus) {
  struct Case {
    int status;
    std::string text;
  } cases[] = {
      {404, "404 Not Found"}, {401, "401 Unauthorized"}, {599, "599 <unknown status code>"}};
  for (const auto& c : cases) {
    // One request uses this entry up, so the answer of one row is not left over for the next. The
    // body "nope" does not turn up in the error, which gives the status alone; 599 has no standard
    // reason phrase and gets the placeholder.
    agent().script({{"path", "/cards/ok/.well-known/agent-card.json"},
                    {"status", c.status},
                    {"body", "nope"},
                    {"times", 1}});
    auto card = a2a::fetch_agent_card_with_bearer(agent_url("ok"), std::nullopt, {});
    ASSERT_FALSE(card.ok());
    EXPECT_EQ(card.error(), "GET " + address("ok") + ": HTTP " + c.text);
  }
}

TEST_F(CardFetch, TransportFailuresNameTheRequest) {
  a2a::CardFetchOptions quick;
  // Bounds each wait for an agent that does not finish its answer.
  quick.timeout = 700ms;
  // No answer within the time-out.
  auto slow = a2a::fetch_agent_card_with_bearer(agent_url("slow"), std::nullopt, quick);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(),
            "GET " + address("slow") + ": error sending request for url (" + address("slow") + ")");

  // The status arrives but the body never ends.
  agent().script({{"path", "/cards/ok/.well-known/agent-card.json"},
                  {"stall", "body"},
                  {"body", "{\"name\":\"n\"}"}});
  auto stalled = a2a::fetch_agent_card_with_bearer(agent_url("ok"), std::nullopt, quick);
  // Once the status has arrived, a failure is reported as an unreadable body and no longer as a
  // request that could not be sent.
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error(),
            "parse agent card: error decoding response body for url (" + address("ok") + ")");

  // card_url() turns the empty address into a bare path with no scheme or host. Nothing refuses it
  // earlier, so it fails when the request is to be sent, and the text quotes that path.
  auto empty = a2a::fetch_agent_card_with_bearer("", std::nullopt, quick);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(),
            "GET /.well-known/agent-card.json: error sending request for url "
            "(/.well-known/agent-card.json)");
}

}  // namespace

/*
 * Checks the calling side of a conversation with an agent: the JSON-RPC bodies, the headers and
 * token sent with them, and the errors made from refused answers. A Connection is created from a
 * card and an AuthConfig, and fields such as device_id, context_id and task_id are set on it
 * afterwards and read when a body is built or sent. The first tests only build JSON; those on
 * ClientTest point a connection at the fake agent, script its answers where needed and then look
 * at the requests it recorded. send_once, post_json_once and get_once take the token from the
 * caller, while post, get_text and prewarm get it through the AuthConfig.
 */
#include "a2a/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "fake_agent.hpp"
#include "user_locale/user_locale.hpp"

namespace {

using namespace std::chrono_literals;
using a2a::AuthConfig;
using a2a::Connection;
using a2a_test::FakeAgent;
using a2a_test::json;
namespace fs = std::filesystem;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Only the three known members are kept, so "secret" is dropped. The cut at 512 counts characters,
// not bytes: 600 times "é" is 1200 bytes in UTF-8 and comes out as 512 letters, or 1024 bytes,
// where a cut by bytes could split a letter. A wrong type falls back to "" or false, but a mode
// other than exactly "conversation" discards the whole context.
TEST(VoiceContext, Table) {
  struct Case {
    json in;
    std::optional<json> out;
  } cases[] = {
      {{{"mode", "conversation"}, {"last_heard", "hi"}, {"interrupted", true}, {"secret", 1}},
       json{{"mode", "conversation"}, {"last_heard", "hi"}, {"interrupted", true}}},
      {{{"mode", "conversation"}, {"last_heard", repeat("a", 600)}, {"interrupted", "yes"}},
       json{{"mode", "conversation"}, {"last_heard", repeat("a", 512)}, {"interrupted", false}}},
      {{{"mode", "conversation"}, {"last_heard", repeat("é", 600)}},
       json{{"mode", "conversation"}, {"last_heard", repeat("é", 512)}, {"interrupted", false}}},
      {{{"mode", "conversation"}, {"last_heard", 5}},
       json{{"mode", "conversation"}, {"last_heard", ""}, {"interrupted", false}}},
      {{{"mode", "Conversation"}}, std::nullopt},
      {{{"last_heard", "x"}}, std::nullopt},
      {json::array({"conversation"}), std::nullopt},
      {"conversation", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(a2a::bounded_voice_context(c.in), c.out) << c.in.dump();
}

// The form of a random (version 4) UUID in small letters: the third group starts with the version
// 4, the fourth with one of the variant digits 8, 9, a or b.
const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(Bodies, BlockingBodyWithSortedKeysAndTwoUuids) {
  json part = {{"kind", "file"}, {"file", {{"name", "a"}, {"bytes", ""}}}};
  // With no message id given, one is generated. The empty text is still sent as the first part,
  // ahead of the file.
  json body = a2a::build_message_body("message/send", "", {part}, true, "ctx",
                                      {{"voice_context", json{{"mode", "x"}}}}, std::nullopt);
  const std::string id = body["id"], message_id = body["params"]["message"]["messageId"];
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  EXPECT_TRUE(std::regex_match(message_id, kUuid)) << message_id;
  EXPECT_NE(id, message_id);
  // The two random ids have been checked above and are replaced by fixed words, so that the rest
  // of the body can be compared as one text with its keys sorted at every level.
  body["id"] = "ID";
  body["params"]["message"]["messageId"] = "MID";
  EXPECT_EQ(
      body.dump(),
      R"({"id":"ID","jsonrpc":"2.0","method":"message/send","params":{"configuration":{"acceptedOutputModes":["text/plain"],"blocking":true},)"
      R"("message":{"contextId":"ctx","kind":"message","messageId":"MID","metadata":{"voice_context":{"mode":"x"}},)"
      R"("parts":[{"kind":"text","text":""},{"file":{"bytes":"","name":"a"},"kind":"file"}],"role":"user"}}})");
}

// A false blocking flag, a missing context and empty metadata leave their members out instead of
// writing false, null or {}. The message id differs: an empty string is a given id and is sent as
// it is, and only nullopt asks for a new one.
TEST(Bodies, StreamingBodyLeavesOutWhatIsNotGiven) {
  json body =
      a2a::build_message_body("message/stream", "hi", {}, false, std::nullopt, {}, std::string());
  const json& params = body["params"];
  EXPECT_FALSE(params["configuration"].contains("blocking"));
  EXPECT_FALSE(params["message"].contains("contextId"));
  EXPECT_FALSE(params["message"].contains("metadata"));
  EXPECT_EQ(params["message"]["messageId"], "");
  EXPECT_EQ(params["message"]["parts"], json::parse(R"([{"kind":"text","text":"hi"}])"));
}

TEST(Bodies, ConnectionAddsItsContextAndVoice) {
  a2a::AgentCard card;
  card.url = "https://a.example/rpc";
  auto c = Connection::create(card, AuthConfig{});
  ASSERT_TRUE(c.ok());
  json plain = c->build_request("message/send", "x", {}, false, "m1");
  EXPECT_FALSE(plain["params"]["message"].contains("metadata"));
  EXPECT_FALSE(plain["params"]["message"].contains("contextId"));
  // The fields are read when the body is built, so setting them after create() is enough, but a
  // body built earlier, like the one above, does not pick them up. The voice context goes under
  // the message's metadata.
  c->context_id = "ctx-9";
  c->voice_context = json{{"mode", "conversation"}, {"last_heard", ""}, {"interrupted", false}};
  json body = c->build_request("message/stream", "x", {}, false, "m1");
  EXPECT_EQ(body["params"]["message"]["contextId"], "ctx-9");
  EXPECT_EQ(body["params"]["message"]["messageId"], "m1");
  EXPECT_EQ(body["params"]["message"]["metadata"]["voice_context"], *c->voice_context);
}

// A message that answers a waiting task names it; any other names none.
TEST(Bodies, AMessageNamesTheTaskItAnswers) {
  // The task id is the last, optional argument and independent of the context: "ctx" is passed
  // both times, yet only the first body names a task.
  json answer = a2a::build_message_body("message/send", "Paris", {}, true, "ctx", {}, "m1", "t-7");
  EXPECT_EQ(answer["params"]["message"]["taskId"], "t-7");
  EXPECT_EQ(answer["params"]["message"]["contextId"], "ctx");
  json fresh = a2a::build_message_body("message/send", "Paris", {}, true, "ctx", {}, "m1");
  EXPECT_FALSE(fresh["params"]["message"].contains("taskId"));

  a2a::AgentCard card;
  card.url = "https://a.example/rpc";
  auto c = Connection::create(card, AuthConfig{});
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(
      c->build_request("message/stream", "x", {}, false, "m1")["params"]["message"].contains(
          "taskId"));
  // build_request() has no parameter for the task and takes it from the connection, so the field
  // must be set before the answer is built.
  c->task_id = "t-9";
  EXPECT_EQ(c->build_request("message/stream", "x", {}, false, "m1")["params"]["message"]["taskId"],
            "t-9");
}

class ClientTest : public a2a_test::FakeAgentTest {
 protected:
  // The path ends up in the card's url, which becomes the address the connection posts to. Tests
  // may still change the fields of the returned connection before they send.
  Connection connect(AuthConfig auth, const std::string& path = "/rpc",
                     a2a::ConnectionOptions options = {}) {
    a2a::AgentCard card;
    card.name = "Fake";
    card.url = agent().url(path);
    // Filled in only when the options bring no headers; a caller's own set is neither extended nor
    // overwritten.
    if (options.default_headers.empty())
      options.default_headers = {{"x-corvane-client-version", "1.0"},
                                 {"x-corvane-client-platform", "linux"}};
    auto c = Connection::create(card, std::move(auth), std::move(options));
    EXPECT_TRUE(c.ok());
    return std::move(*c);
  }
  static AuthConfig bearer(std::string token) {
    return AuthConfig{AuthConfig::Bearer{std::move(token)}};
  }
  // The token comes from the fake agent's own /token, which hands out numbered ones (tok-1, then
  // tok-2), so a test can tell a renewed token from the first.
  AuthConfig oauth() {
    return AuthConfig{
        AuthConfig::OAuth2ClientCredentials{agent().url("/token"), "id", "secret", std::nullopt}};
  }
  static void expect_no_device_headers(const json& headers) {
    for (const char* h : {"authorization", "x-a2a-device-id", "x-a2a-tz", "x-a2a-locale"})
      EXPECT_FALSE(headers.contains(h)) << h << " in " << headers.dump();
  }
};

TEST_F(ClientTest, SendOnceCarriesTheDeviceHeadersAndToken) {
  // The AuthConfig is empty, so the authorization header seen below can come only from the token
  // passed to send_once().
  auto c = connect(AuthConfig{});
  c.device_id = "dev 1";
  c.locale = "de-CH";
  auto r = c.send_once(c.build_request("message/send", "hello", {}, true, std::nullopt), "tok");
  ASSERT_TRUE(r.ok()) << r.error();
  auto json_reply = Connection::read_json(*r);
  ASSERT_TRUE(json_reply.ok()) << json_reply.error();
  EXPECT_EQ((*json_reply)["result"]["status"]["state"], "completed");

  auto got = agent().recorded("/rpc");
  ASSERT_EQ(got.size(), 1u);
  const json& h = got[0]["headers"];
  EXPECT_EQ(h["content-type"], "application/json");
  EXPECT_EQ(h["x-a2a-device-id"], "dev 1");
  EXPECT_EQ(h["x-a2a-locale"], "de-CH");
  EXPECT_EQ(h["authorization"], "Bearer tok");
  EXPECT_EQ(h["user-agent"], "quillon/0.1.0");
  EXPECT_EQ(h["x-corvane-client-version"], "1.0");
  // The time zone depends on the machine the test runs on. Where none can be found, the header
  // must be absent and not empty.
  if (const auto& zone = user_locale::time_zone())
    EXPECT_EQ(h["x-a2a-tz"], *zone);
  else
    EXPECT_FALSE(h.contains("x-a2a-tz"));
  // The record holds the request body as a string, so it has to be parsed a second time.
  EXPECT_EQ(json::parse(std::string(got[0]["body"]))["params"]["message"]["parts"][0]["text"],
            "hello");
}

// A line break inside a value could start a header of its own, so device id, locale and token are
// each refused before anything is sent. The error names the header and the request but never
// repeats the token.
TEST_F(ClientTest, HeaderValuesThatBreakLinesAreRefusedUnsent) {
  auto c = connect(AuthConfig{});
  c.device_id = "dev\r\nX-Injected: 1";
  auto r = c.send_once(json::object(), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "POST " + c.url + ": invalid value for header X-A2A-Device-Id");
  // Each bad value has to be cleared before the next is tried, or the earlier one would cause the
  // refusal and the later one would go untested.
  c.device_id.reset();
  c.locale = "en\n";
  EXPECT_FALSE(c.send_once(json::object(), std::nullopt).ok());
  c.locale.reset();
  auto t = c.send_once(json::object(), std::string("tok\nX: secret-part"));
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().find("secret-part"), std::string::npos);
  EXPECT_TRUE(agent().recorded().empty());
}

// The response is made by hand, with nothing sent. The 500 wins although its body is valid JSON,
// and the body is quoted in the error; only under status 200 does the parser's own message appear,
// again followed by the body.
TEST_F(ClientTest, ReadJsonReportsStatusBeforeParsing) {
  net::Response r;
  r.status = 500;
  r.body = R"({"jsonrpc":"2.0"})";
  auto e = Connection::read_json(r);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), R"(HTTP 500 Internal Server Error: {"jsonrpc":"2.0"})");
  r.status = 200;
  r.body = "oops";
  auto p = Connection::read_json(r);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().rfind("parse JSON-RPC: ", 0), 0u) << p.error();
  EXPECT_NE(p.error().find(" (body: oops)"), std::string::npos) << p.error();
}

// The caller's id "page-1" must reach the agent unchanged, and a single request has to bring back
// the finished answer, which is why the body asks for blocking.
TEST_F(ClientTest, SendMessageIsOneBlockingPost) {
  auto c = connect(bearer("tok"));
  auto reply = c.send_message("hi there", {}, "page-1");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["result"]["status"]["message"]["parts"][0]["text"], "echo: hi there");
  auto got = agent().recorded("/rpc");
  ASSERT_EQ(got.size(), 1u);
  json body = json::parse(std::string(got[0]["body"]));
  EXPECT_EQ(body["method"], "message/send");
  EXPECT_EQ(body["params"]["configuration"]["blocking"], true);
  EXPECT_EQ(body["params"]["message"]["messageId"], "page-1");
}

TEST_F(ClientTest, A401IsRetriedOnceOnlyWithClientCredentials) {
  // This entry answers only once: the first post, with tok-1, gets the 401, the client fetches
  // tok-2, and the second attempt meets the agent's normal answer.
  agent().script(
      {{"method", "POST"}, {"path", "/rpc"}, {"status", 401}, {"body", "expired"}, {"times", 1}});
  auto c = connect(oauth());
  auto reply = c.post(c.build_request("message/send", "x", {}, true, std::nullopt));
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto rpc = agent().recorded("/rpc");
  ASSERT_EQ(rpc.size(), 2u);
  EXPECT_EQ(rpc[0]["headers"]["authorization"], "Bearer tok-1");
  EXPECT_EQ(rpc[1]["headers"]["authorization"], "Bearer tok-2");

  // Clears both the scripted answers and the record, so the counts below start at zero. The new
  // 401 has no limit, so a second attempt would show up in the record. With a fixed token there
  // must be none, since it could only send the same token again.
  agent().reset();
  agent().script({{"method", "POST"}, {"path", "/rpc"}, {"status", 401}, {"body", "no"}});
  auto fixed = connect(bearer("static"));
  auto refused = fixed.post(json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "HTTP 401 Unauthorized: no");
  EXPECT_EQ(agent().recorded("/rpc").size(), 1u);
}

TEST_F(ClientTest, GetTextRetriesOnceAndQuotesTheCallersUri) {
  const std::string uri = agent().url("/files/a.txt");
  agent().script({{"method", "GET"}, {"path", "/files/a.txt"}, {"status", 401}, {"body", "who?"}});
  auto fixed = connect(bearer("static"));
  auto e = fixed.get_text(uri);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "GET " + uri + ": HTTP 401 Unauthorized: who?");
  EXPECT_EQ(agent().recorded("/files/a.txt").size(), 1u);

  agent().reset();
  agent().script({{"method", "GET"}, {"path", "/files/a.txt"}, {"status", 401}, {"body", "who?"}});
  // The 401 stays in place here, so the renewed token is refused as well. Two requests, not more,
  // show that the client gives up after one retry.
  auto cc = connect(oauth());
  EXPECT_FALSE(cc.get_text(uri).ok());
  EXPECT_EQ(agent().recorded("/files/a.txt").size(), 2u);

  agent().reset();
  // The same connection works again once the agent answers normally; the failed attempts leave
  // nothing behind that blocks it.
  auto ok = cc.get_text(uri);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "content of a.txt");
}

TEST_F(ClientTest, GatewayLinksAreRoutedThroughTheAgentsGateway) {
  // The card's path ends in /a/bob/, and the link names the same /a/bob on another host. The
  // client therefore asks its own agent, under the prefix /t/acme, for
  // /t/acme/a/bob/files/report.txt. The query is kept and the fragment dropped. The token may go
  // along because the request now stays on the agent's origin.
  auto c = connect(bearer("tok"), "/t/acme/a/bob/");
  auto text = c.get_text("https://files.elsewhere.example/a/bob/files/report.txt?sig=1#top");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "content of report.txt");
  auto got = agent().recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["path"], "/t/acme/a/bob/files/report.txt");
  EXPECT_EQ(got[0]["query"], "?sig=1");
  EXPECT_EQ(got[0]["headers"]["authorization"], "Bearer tok");
}

TEST_F(ClientTest, NothingOfOursReachesAForeignOrigin) {
  // A second fake agent, whose different address makes it another origin for the connection.
  FakeAgent& foreign = FakeAgent::other();
  ASSERT_TRUE(foreign.running());
  auto c = connect(bearer("tok"));
  c.device_id = "dev";
  c.locale = "en";
  // The token is withheld even though the caller passes it explicitly; the origin of the URL
  // decides, not the argument.
  auto posted = c.post_json_once(foreign.url("/hook"), json{{"a", 1}}, "tok");
  ASSERT_TRUE(posted.ok()) << posted.error();
  auto got = c.get_once(foreign.url("/files/x"), "tok");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(c.post_json(foreign.url("/hook"), json::object()).ok());  // 404 there
  EXPECT_TRUE(c.fetch_bytes(foreign.url("/files/x"), 100).ok());
  auto seen = foreign.recorded();
  // Four, because the post_json() that ended in a 404 reached the other agent too and its headers
  // must be just as bare.
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& r : seen) expect_no_device_headers(r["headers"]);

  // The same calls to the agent's own origin carry them.
  ASSERT_TRUE(c.post_json_once(agent().url("/hook"), json{{"a", 1}}, "tok").ok());
  auto own = agent().recorded("/hook");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(own[0]["headers"]["x-a2a-device-id"], "dev");
  EXPECT_EQ(own[0]["headers"]["x-a2a-locale"], "en");
}

// The error gives the status without the body "no", unlike read_json() and get_text(), which quote
// it. A 204 with no body is a success.
TEST_F(ClientTest, PostJsonFailsOnARefusedStatus) {
  auto c = connect(AuthConfig{});
  agent().script({{"method", "POST"}, {"path", "/settings"}, {"status", 403}, {"body", "no"}});
  auto e = c.post_json(agent().url("/settings"), json::object());
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "POST " + agent().url("/settings") + ": HTTP 403 Forbidden");
  // This newer entry for the same path takes over from the 403 above, which has no limit of its
  // own.
  agent().script({{"method", "POST"}, {"path", "/settings"}, {"status", 204}});
  EXPECT_TRUE(c.post_json(agent().url("/settings"), json::object()).ok());
}

// Trailing slashes go before "/prewarm" is added, so "/rpc///" gives "/rpc/prewarm". The empty
// body is announced with a length of 0, and the device id stays out although it is set.
TEST_F(ClientTest, PrewarmPostsAnEmptyBodyWithTheTokenOnly) {
  auto c = connect(bearer("tok"), "/rpc///");
  c.device_id = "dev";
  ASSERT_TRUE(c.prewarm().ok());
  auto got = agent().recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["path"], "/rpc/prewarm");
  EXPECT_EQ(got[0]["headers"]["content-length"], "0");
  EXPECT_EQ(got[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_FALSE(got[0]["headers"].contains("x-a2a-device-id"));

  agent().script({{"method", "POST"}, {"path", "/rpc/prewarm"}, {"status", 503}, {"body", "busy"}});
  auto e = c.prewarm();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "prewarm failed (HTTP 503 Service Unavailable): busy");

  auto dead = connect(AuthConfig{});
  // The url can be replaced after create(). The test relies on nothing listening on port 1 of this
  // machine, so the connection fails before there is any status, which the "prewarm send: " prefix
  // tells apart from a refused one.
  dead.url = "http://127.0.0.1:1/rpc";
  auto d = dead.prewarm();
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().rfind("prewarm send: ", 0), 0u) << d.error();
}

// The cap is inclusive: 10 bytes pass under a cap of 10. A larger file is an error and not a
// shortened result, and the message names the cap, not the size. A refused status is reported as
// such, with its body.
TEST_F(ClientTest, FetchBytesHonoursTheCap) {
  auto c = connect(AuthConfig{});
  auto ten = c.fetch_bytes(agent().url("/files/f?size=10"), 10);
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->bytes, std::string(10, 'x'));
  EXPECT_EQ(ten->media_type, "text/plain");
  auto big = c.fetch_bytes(agent().url("/files/f?size=200000"), 10);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "file exceeds 10 byte inline cap");
  agent().script({{"method", "GET"}, {"path", "/files/gone"}, {"status", 404}, {"body", "gone"}});
  auto missing = c.fetch_bytes(agent().url("/files/gone"), 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "GET " + agent().url("/files/gone") + ": HTTP 404 Not Found: gone");
}

TEST_F(ClientTest, SendCancelPostsTheTaskIdWithoutDeviceHeaders) {
  auto c = connect(AuthConfig{});
  // send_cancel() is a free function that gets just the HTTP client, the address and the token. It
  // never sees the Connection, and so has no device id or locale to send.
  ASSERT_TRUE(a2a::send_cancel(*c.http, c.url, std::string("tok"), "task-7").ok());
  auto got = agent().recorded("/rpc");
  ASSERT_EQ(got.size(), 1u);
  json body = json::parse(std::string(got[0]["body"]));
  EXPECT_EQ(body["method"], "tasks/cancel");
  EXPECT_EQ(body["params"], json({{"id", "task-7"}}));
  EXPECT_EQ(got[0]["headers"]["authorization"], "Bearer tok");
  agent().script({{"method", "POST"}, {"path", "/rpc"}, {"status", 500}, {"body", "x"}});
  auto e = a2a::send_cancel(*c.http, c.url, std::nullopt, "task-7");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "cancel HTTP 500 Internal Server Error: x");
}

}  // namespace

/*
 * Checks how attachments become message parts: small ones inline as base64, larger ones as a link
 * obtained by an HTTP PUT to the agent. The fixture connects a client to the fake agent, tests
 * script that agent's answers, and assertions cover both the client's result and the requests the
 * agent recorded. The recordings show what must not happen, such as a retry or a message sent
 * after a failed upload.
 */
#include "a2a/files.hpp"

#include <gtest/gtest.h>

#include "a2a/client.hpp"
#include "core/encoding.hpp"
#include "fake_agent.hpp"

namespace {

using a2a::Attachment;
using a2a::AuthConfig;
using a2a::Connection;
using a2a_test::json;

TEST(FileParts, InlineAndUploadedShapes) {
  // The default json type keeps object keys sorted, so dump() gives one fixed string whatever
  // order the fields were set in.
  EXPECT_EQ(a2a::inline_file_part(Attachment::from_bytes("a b", "hi")).dump(),
            R"({"file":{"bytes":"aGk=","name":"a b"},"kind":"file"})");
  EXPECT_EQ(a2a::inline_file_part(Attachment::from_bytes("empty", "")).dump(),
            R"({"file":{"bytes":"","name":"empty"},"kind":"file"})");
  EXPECT_EQ(a2a::uploaded_file_part("n", "https://u/x").dump(),
            R"({"file":{"name":"n","uri":"https://u/x"},"kind":"file"})");
}

class Uploads : public a2a_test::FakeAgentTest {
 protected:
  // The doubled trailing slash in the default path is deliberate: the tests expect uploads at
  // /agent/a2a/upload, so the slashes must not pile up.
  Connection connect(AuthConfig auth = AuthConfig{AuthConfig::Bearer{"tok"}},
                     const std::string& path = "/agent//") {
    a2a::AgentCard card;
    card.name = "Fake";
    card.url = agent().url(path);
    auto c = Connection::create(card, std::move(auth));
    EXPECT_TRUE(c.ok());
    c->device_id = "dev";
    return std::move(*c);
  }
};

TEST_F(Uploads, TheThresholdIsInclusive) {
  auto c = connect();
  const std::string at_limit(a2a::kInlineFileLimit, 'a');
  const std::string over(a2a::kInlineFileLimit + 1, 'b');
  auto none = c.build_file_parts({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  auto parts = c.build_file_parts({Attachment::from_bytes("small.bin", at_limit),
                                   Attachment::from_bytes("résumé 1.pdf", over)});
  ASSERT_TRUE(parts.ok()) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0]["file"]["bytes"], core::encoding::base64_encode(at_limit));
  EXPECT_EQ(
      (*parts)[1].dump(),
      R"({"file":{"name":"résumé 1.pdf","uri":"https://files.example/uploads/r%C3%A9sum%C3%A9%201.pdf"},"kind":"file"})");

  // One recorded request for two attachments shows that the file exactly at the limit caused no
  // upload.
  auto got = agent().recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["method"], "PUT");
  EXPECT_EQ(got[0]["path"], "/agent/a2a/upload");
  // The space in the name is + in the query but %20 in the returned uri, while é is its UTF-8
  // bytes C3 A9 in both.
  EXPECT_EQ(got[0]["query"], "?name=r%C3%A9sum%C3%A9+1.pdf");
  EXPECT_EQ(got[0]["body_length"], over.size());
  EXPECT_EQ(got[0]["body_sha256"], core::encoding::hex_encode(core::encoding::sha256(over)));
  const json& h = got[0]["headers"];
  EXPECT_EQ(h["authorization"], "Bearer tok");
  // value() falls back to "", so an absent header passes too.
  EXPECT_EQ(h.value("content-type", ""), "");
  // connect() sets a device id, which the upload must not carry.
  EXPECT_FALSE(h.contains("x-a2a-device-id"));
}

TEST_F(Uploads, RefusedAndOddAnswers) {
  auto c = connect(AuthConfig{
      AuthConfig::OAuth2ClientCredentials{agent().url("/token"), "id", "sec", std::nullopt}});
  struct Case {
    json rule;
    std::string error;  // whole text, or a prefix when it ends in "…"
  } cases[] = {
      {{{"status", 413}, {"body", "x"}}, "upload failed (HTTP 413 Payload Too Large): x"},
      {{{"status", 401}, {"body", "who"}}, "upload failed (HTTP 401 Unauthorized): who"},
      {{{"body", json{{"uri", 7}}}}, "upload response missing 'uri'"},
      {{{"body", json{{"url", "x"}}}}, "upload response missing 'uri'"},
      {{{"body", json::array({"https://x"})}}, "upload response missing 'uri'"},
      {{{"body", "<html>"}}, "upload parse: …"},
  };
  for (auto& c_ : cases) {
    // Resetting in each round drops the previous rule and recordings, so the count below covers
    // this case alone.
    agent().reset();
    json rule = c_.rule;
    rule["method"] = "PUT";
    rule["path"] = "/agent/a2a/upload";
    agent().script(rule);
    auto uri = c.upload("f", "bytes");
    ASSERT_FALSE(uri.ok()) << rule.dump();
    const std::string& want = c_.error;
    // "…" takes three bytes in UTF-8, hence the 3. "upload parse: …" is cut to "upload parse: ",
    // and rfind from position 0 matches it at the start only.
    if (want.size() > 3 && want.substr(want.size() - 3) == "…")
      EXPECT_EQ(uri.error().rfind(want.substr(0, want.size() - 3), 0), 0u) << uri.error();
    else
      EXPECT_EQ(uri.error(), want);
    // Filtering by suffix leaves requests to /token out of the count.
    EXPECT_EQ(agent().recorded("/a2a/upload").size(), 1u) << "no retry: " << rule.dump();
  }

  auto dead = connect(AuthConfig{});
  dead.url = "http://127.0.0.1:1/";
  auto e = dead.upload("f", "x");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().rfind("upload send: ", 0), 0u) << e.error();
}

TEST_F(Uploads, AFailedUploadStopsTheSendBeforeTheMessage) {
  auto c = connect(AuthConfig{}, "/agent");
  agent().script(
      {{"method", "PUT"}, {"path", "/agent/a2a/upload"}, {"status", 500}, {"body", "full"}});
  const std::string big(a2a::kInlineFileLimit + 1, 'z');
  auto sent = c.send_message("hi",
                             {Attachment::from_bytes("a", "1"), Attachment::from_bytes("b", big),
                              Attachment::from_bytes("c", big)},
                             std::nullopt);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error(), "upload failed (HTTP 500 Internal Server Error): full");
  // "a" fits inline, "b" fails, and "c" is never tried, so a single PUT is recorded.
  EXPECT_EQ(agent().recorded("/a2a/upload").size(), 1u);
  // The upload path doesn't end in /agent, so this matches only requests to the message endpoint
  // itself.
  EXPECT_TRUE(agent().recorded("/agent").empty());
}

}  // namespace

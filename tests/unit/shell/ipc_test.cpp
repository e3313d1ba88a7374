/*
 * Follows a page's call from its URL to its answer. The URL gives the command name, the body is
 * parsed into an argument object, and an Invoke carries both along with the headers and a
 * Responder. Copies of a Responder share one call, which gets exactly one reply: the first answer
 * given, or a rejection if the copies go away without one.
 */
#include "shell/ipc.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {

TEST(CommandFromUrl, DecodesTheCommandName) {
  // The path is split before it is decoded, so an encoded slash becomes part of the name while a
  // bare one is refused. Escapes work in either case of hex; a broken one yields no command.
  struct Case {
    const char* url;
    std::optional<std::string> command;
  } cases[] = {
      {"ipc://localhost/platform_capabilities", "platform_capabilities"},
      {"ipc://localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"ipc://localhost/plugin%3aevent%7clisten", "plugin:event|listen"},
      {"ipc://localhost/x?y=1", "x"},
      {"ipc://localhost/x#f", "x"},
      {"ipc://localhost/a%2Fb", "a/b"},
      {"ipc://localhost/", std::nullopt},
      {"ipc://localhost/a/b", std::nullopt},
      {"ipc://other/x", std::nullopt},
      {"app://localhost/x", std::nullopt},
      {"ipc://localhost/bad%2", std::nullopt},
      {"ipc://localhost/bad%zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::command_from_url(c.url), c.command) << c.url;
}

std::string text(const shell::Reply& r) {
  return {r.body.begin(), r.body.end()};
}

TEST(Responder, AnswersOnceAndTheFirstAnswerWins) {
  std::vector<shell::Reply> sent;
  {
    // The inner scope destroys the responder before the replies are counted, so a second reply
    // sent on destruction would show.
    shell::Responder r("cmd", [&](shell::Reply reply) { sent.push_back(std::move(reply)); });
    r.resolve(nlohmann::json{{"a", 1}});
    r.reject("too late");
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 200);
  EXPECT_EQ(sent[0].mime, "application/json");
  EXPECT_EQ(text(sent[0]), R"({"a":1})");
}

TEST(Responder, RejectsWithTheJsonErrorValue) {
  std::vector<shell::Reply> sent;
  shell::Responder r("cmd", [&](shell::Reply reply) { sent.push_back(std::move(reply)); });
  r.reject("Not connected to a.");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_GE(sent[0].status, 400);
  // The message travels as a JSON string, so the quotes are part of the body.
  EXPECT_EQ(text(sent[0]), R"("Not connected to a.")");
}

TEST(Responder, RawBytesTravelAsOctetStream) {
  std::vector<shell::Reply> sent;
  shell::Responder r("cmd", [&](shell::Reply reply) { sent.push_back(std::move(reply)); });
  r.resolve_bytes({0, 255, 7});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mime, "application/octet-stream");
  EXPECT_EQ(sent[0].body, (std::vector<std::uint8_t>{0, 255, 7}));
}

TEST(Responder, ACallDroppedUnansweredIsRejected) {
  std::vector<shell::Reply> sent;
  {
    shell::Responder r("forgotten", [&](shell::Reply reply) { sent.push_back(std::move(reply)); });
    shell::Responder copy = r;  // copies share the call
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 500);
  EXPECT_NE(text(sent[0]).find("forgotten"), std::string::npos);
}

TEST(Responder, ConcurrentAnswersSendExactlyOne) {
  // Atomic because the reply callback may run on any of the threads.
  std::atomic<int> count{0};
  shell::Responder r("cmd", [&](shell::Reply) { ++count; });
  std::vector<std::thread> threads;
  // Each thread holds its own copy, const inside this lambda, so `resolve` has to stay callable on
  // a const responder.
  for (int i = 0; i < 8; ++i) threads.emplace_back([r, i] { r.resolve(i); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 1);
}

TEST(Responder, InvalidUtf8InAResultIsReplacedNotThrown) {
  std::vector<shell::Reply> sent;
  shell::Responder r("cmd", [&](shell::Reply reply) { sent.push_back(std::move(reply)); });
  r.resolve(std::string("a\xff"));
  ASSERT_EQ(sent.size(), 1u);
  // The stray byte 0xFF becomes U+FFFD, whose three UTF-8 bytes are EF BF BD.
  EXPECT_EQ(text(sent[0]), "\"a\xEF\xBF\xBD\"");
}

TEST(Invoke, HeadersAreFoundWithoutRegardToCase) {
  shell::Invoke call{.command = "c",
                     .args = core::json::Node::object(),
                     .body = {},
                     .headers = {{"x-corvane-id", "7"}},
                     .window = "main",
                     .origin = "app://localhost",
                     .own_origin = true,
                     .reply = shell::Responder("c", [](auto) {})};
  EXPECT_EQ(call.header("X-Corvane-Id"), "7");
  EXPECT_EQ(call.header("x-corvane-path"), std::nullopt);
}

}  // namespace

namespace {

// The arrays sit inside one object, so the text is `depth` + 1 levels deep: nested(2) is
// {"a":[[]]}, three levels.
std::string nested(std::size_t depth) {
  return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(ParseCallArgs, OneObjectAndNothingAfterIt) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, so that a NUL byte counts as part of the body and what follows it is still
    // seen.
    std::string body;
    std::optional<std::string> error_start;  // none: accepted
  } cases[] = {
      {"", std::nullopt},
      {"{}", std::nullopt},
      {" {\"a\":1} \n", std::nullopt},
      {"{\"a\":1}\0more"s, "trailing characters"},
      {"{\"a\":1}{}", "trailing characters"},
      {"[1]", "expected a JSON object"},
      {"\"text\"", "expected a JSON object"},
      {"{\"a\":\"\xff\"}", ""},  // invalid UTF-8: refused, whatever the wording
      {nested(shell::kMaxCallDepth - 1), std::nullopt},  // the object is a level too
      {nested(shell::kMaxCallDepth), "recursion limit exceeded"},
      {nested(30000), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    // Cut short, or the deepest case would print some 60000 brackets on failure.
    SCOPED_TRACE(c.body.substr(0, 40));
    auto r = shell::parse_call_args(c.body);
    if (!c.error_start) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->is_object());
    } else {
      ASSERT_FALSE(r.ok());
      // Tests that the message starts with the expected words; an empty start matches whatever the
      // message is.
      EXPECT_EQ(r.error().rfind(*c.error_start, 0), 0u) << r.error();
    }
  }
}

}  // namespace

namespace {

TEST(ParseCallArgs, TheTreeIsTheReadersOwn) {
  auto r = shell::parse_call_args("{\"a\":1,\n\"a\":[true]}");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->members.size(), 2u);  // a repeated key stays for its reader to refuse
  EXPECT_EQ(r->members[0].key, "a");
  EXPECT_EQ(r->members[1].key, "a");
  EXPECT_TRUE(r->members[1].value.start.known());
  EXPECT_EQ(r->members[1].key_end.line, 2u);
  // An empty body reads as an object without members, so a call may come without arguments.
  auto empty = shell::parse_call_args("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_object());
  EXPECT_TRUE(empty->members.empty());
}

}  // namespace

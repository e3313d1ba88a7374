/*
 * Tests how a console ticket is read and judged. One test feeds JSON text to read_console_ticket
 * and compares the resulting ConsoleTicketInfo or the start of the error. The other builds tickets
 * in memory and passes them, with a coordinator base and a fixed time, to validate_console_ticket.
 * The error texts are part of what is tested, so rewording one breaks a row here.
 */
#include <gtest/gtest.h>

#include "coordinator/warm.hpp"

namespace {

using coordinator::ConsoleTicketInfo;

// Passed to the validator as the current time, so the expiry rows don't depend on the real clock.
constexpr std::uint64_t kNow = 1'800'000'000;

// The defaults satisfy the token and expiry checks, so a row that passes only a URL tests the URL
// alone.
ConsoleTicketInfo ticket(std::string ws, std::string t = "cvtk_abc",
                         std::uint64_t expires = kNow + 60) {
  return {"corvane.console.v1", std::move(ws), std::move(t), expires};
}

// Folds the result into one string so that accepted and refused rows share a table. On success it
// also expects the ticket to come back unchanged.
std::string check(std::string_view base, const ConsoleTicketInfo& info) {
  auto r = coordinator::validate_console_ticket(base, info, kNow);
  if (!r.ok()) return r.error();
  EXPECT_EQ(*r, info);
  return "ok";
}

constexpr const char* kInvalid = "coordinator returned an invalid console ticket";
constexpr const char* kUnsafe = "coordinator returned an unsafe console WebSocket URL";

TEST(ConsoleTicket, ValidationTable) {
  const std::string good = "wss://c.example/v1/console/connect";
  // Both the protocol and the URL are bad here. The row expects kInvalid, which fixes the order:
  // the protocol is judged before the URL.
  auto wrong_protocol = ticket("ftp://elsewhere/");
  wrong_protocol.protocol = "corvane.console.v2";
  struct Case {
    const char* base;
    ConsoleTicketInfo info;
    std::string want;
  } cases[] = {
      {"https://c.example", ticket(good), "ok"},
      {"https://c.example/some/path?x#y", ticket("wss://c.example:443/v1/console/connect"), "ok"},
      {"https://c.example", ticket(good, "cvtk_"), "ok"},
      {"https://c.example", ticket(good, "cvtk"), kInvalid},
      {"https://c.example", ticket(good, "xvtk_abc"), kInvalid},
      {"https://c.example", ticket(good, "cvtk_a", kNow), kInvalid},
      {"https://c.example", ticket(good, "cvtk_a", kNow + 1), "ok"},
      {"https://c.example", wrong_protocol, kInvalid},
      {"https://c.example", ticket("ws://c.example/v1/console/connect"), kUnsafe},
      {"https://c.example", ticket("wss://other.example/v1/console/connect"), kUnsafe},
      {"https://c.example", ticket("wss://c.example:8443/v1/console/connect"), kUnsafe},
      {"https://c.example", ticket("wss://c.example/v1/console/connect/"), kUnsafe},
      {"https://c.example", ticket("wss://c.example/v1/console/connect?"), kUnsafe},
      {"https://c.example", ticket("wss://c.example/v1/console/connect?t=1"), kUnsafe},
      {"https://c.example", ticket("wss://c.example/v1/console/connect#f"), kUnsafe},
      {"http://c.example:8080", ticket("ws://c.example:8080/v1/console/connect"), "ok"},
      {"http://c.example:8080", ticket("ws://c.example/v1/console/connect"), kUnsafe},
      {"ftp://c.example", ticket(good), "coordinator base must use http(s)"},
  };
  // Expiry is strict: a ticket expiring at kNow is refused, one at kNow + 1 passes. Port 443
  // equals no port under wss, while 8443 does not.
  for (const auto& c : cases)
    EXPECT_EQ(check(c.base, c.info), c.want) << c.base << " " << c.info.websocket_url;

  // With an ftp base and an unparsable ticket URL, the URL's parse error is the one reported,
  // ahead of the base's scheme.
  EXPECT_TRUE(
      check("ftp://c.example", ticket("::")).starts_with("invalid console WebSocket URL: "));
  EXPECT_TRUE(check("::", ticket(good)).starts_with("invalid coordinator base: "));
}

TEST(ConsoleTicket, DecodesObjectsAndArraysStrictly) {
  auto ok = coordinator::read_console_ticket(
      R"({"protocol":"p","websocket_url":"w","ticket":"t","expires_at":5,"extra":1})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (ConsoleTicketInfo{"p", "w", "t", 5}));
  // The array form is positional, in the order protocol, URL, ticket, expiry, and gives the same
  // value as the object.
  auto arr = coordinator::read_console_ticket(R"(["p","w","t",5])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(*arr, (ConsoleTicketInfo{"p", "w", "t", 5}));

  struct Case {
    const char* text;
    const char* starts;
  } cases[] = {
      {R"({"protocol":"p","websocket_url":"w","ticket":"t"})", "missing field `expires_at`"},
      {R"({"protocol":"p","protocol":"q","websocket_url":"w","ticket":"t","expires_at":5})",
       "duplicate field `protocol`"},
      {R"({"protocol":"p","websocket_url":"w","ticket":"t","expires_at":"5"})",
       "invalid type: string \"5\", expected u64"},
      {R"("text")", "invalid type: string \"text\", expected struct ConsoleTicketInfo"},
      {R"(["p","w"])", "invalid length 2, expected struct ConsoleTicketInfo with 4 elements"},
  };
  // Only the start of each message is compared, so text after it may change freely.
  for (const auto& c : cases) {
    auto r = coordinator::read_console_ticket(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
  }
}

}  // namespace

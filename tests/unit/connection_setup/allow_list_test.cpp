// Which setup requests may reach the coordinator, and which presence records
// the coordinator may be told about.
#include "connection_setup/allow_list.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using connection_setup::allowed;
using connection_setup::validate_presence;
using nlohmann::json;

// One row of the table. The path is an owned string because some rows join it from runs of 200 to
// 513 characters; the method can stay a literal.
struct Case {
  std::string path;
  const char* method;
  bool allowed;
};

// The parentheses matter: they choose the constructor that takes a count and a character, where
// braces would try to build a string from a list of two characters.
std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// Each row is judged on its own, so their order does not matter. Accepted rows sit beside near
// misses that differ in one respect, such as a trailing slash, a stray query or another letter
// case, so that a rule loosened by accident turns at least one row red.
TEST(AllowList, Table) {
  // These pairs stand on either side of the two length limits: an agent name passes at 200
  // characters and fails at 201, and a context id passes at 512 and fails at 513. Moving a limit
  // means moving both halves of its pair.
  const std::string name200 = repeat('a', 200);
  const std::string name201 = repeat('a', 201);
  const std::string ctx512 = repeat('c', 512);
  const std::string ctx513 = repeat('c', 513);
  const Case cases[] = {
      // Whole GET texts, and nothing near them.
      {"/me/shopify", "GET", true},
      {"/me/provider-keys", "GET", true},
      {"/fleet/ad-accounts", "GET", true},
      {"/me/google-oauth-app", "GET", true},
      {"/me/collaboration/integrations", "GET", true},
      {"/me/service-connections?provider=vercel", "GET", true},
      {"/me/service-connections?provider=stripe", "GET", true},
      {"/me/service-connections?provider=shopify", "GET", false},
      {"/me/service-connections", "GET", false},
      {"/me/shopify/", "GET", false},
      {"/me/shopify", "POST", false},
      {"me/shopify", "GET", false},
      // Methods are compared exactly.
      {"/me/shopify", "get", false},
      {"/me/shopify", "PUT", false},
      {"/fleet/agents/bot/google/connect", "post", false},
      {"/fleet/agents/bot/google/connect", "DELETE", false},
      {"/me/shopify", "", false},
      // GET by segments.
      {"/fleet/agents/bot/google", "GET", true},
      {"/fleet/agents/bot/zoom", "GET", true},
      {"/fleet/agents/bot/workplace/accounts", "GET", true},
      {"/fleet/agents/bot/introspect/activity", "GET", true},
      {"/fleet/agents/9bot/google", "GET", true},
      {"/fleet/agents/" + name200 + "/google", "GET", true},
      {"/fleet/agents/bot/google/", "GET", false},
      {"/fleet/agents/bot/google?x=1", "GET", false},
      {"/fleet/agents/bot/google?", "GET", false},
      {"/fleet/agents/bot/google", "POST", false},
      {"/fleet/agents/bot/slack", "GET", false},
      {"/fleet/agents//google", "GET", false},
      {"/fleet/agents/" + name201 + "/google", "GET", false},
      {"/fleet/agents/b.t/google", "GET", false},
      {"/fleet/agents/../google", "GET", false},
      {"/fleet/agents/b t/google", "GET", false},
      {"/fleet/agents/b%20t/google", "GET", false},
      {"/fleet/agents/bot/introspect/activity/", "GET", false},
      {"/fleet/agents/bot/introspect/activity?all=1", "GET", false},
      {"//fleet/agents/bot/google", "GET", false},
      {"/Fleet/agents/bot/google", "GET", false},
      // POST by segments.
      {"/fleet/agents/bot/google/connect", "POST", true},
      {"/fleet/agents/bot/google/cancel", "POST", true},
      {"/fleet/agents/bot/zoom/connect", "POST", true},
      {"/fleet/agents/bot/zoom/cancel", "POST", true},
      {"/fleet/agents/bot/google/connect", "GET", false},
      {"/fleet/agents/bot/google/continue", "POST", false},
      {"/fleet/agents/bot/slack/connect", "POST", false},
      {"/fleet/agents/bot/google/connect/", "POST", false},
      {"/fleet/agents/bot/google/connect?x", "POST", false},
      {"/fleet/agents/" + name201 + "/google/connect", "POST", false},
      {"/me/connections/microsoft_teams/guide", "POST", true},
      {"/me/connections/anthropic/guide", "POST", true},
      {"/me/connections/Microsoft_teams/guide", "POST", false},
      {"/me/connections/github/guide", "POST", false},
      {"/me/connections/slack/guide", "GET", false},
      {"/fleet/agents/bot/connections/slack/continue", "POST", true},
      {"/fleet/agents/bot/connections/google_meet/continue", "POST", true},
      {"/fleet/agents/bot/connections/openai/continue", "POST", false},
      {"/fleet/agents/b.t/connections/slack/continue", "POST", false},
      {"/fleet/agents/bot/connections/slack/continue", "GET", false},
      {"/fleet/agents/bot/workplace/accounts/slack/connect", "POST", true},
      {"/fleet/agents/bot/workplace/accounts/microsoft_teams/cancel", "POST", true},
      {"/fleet/agents/bot/workplace/accounts/stripe/connect", "POST", false},
      {"/fleet/agents/bot/workplace/accounts/slack/continue", "POST", false},
      {"/fleet/agents/bot/workplace/accounts/slack/connect/", "POST", false},
      {"/fleet/agents/bot b/workplace/accounts/slack/connect", "POST", false},
      // The setup-status query rule.
      {"/me/agents/bot/setup-status?context_id=ctx-1", "GET", true},
      {"/me/agents/bot/setup-status?context_id=" + ctx512, "GET", true},
      {"/me/agents/bot/setup-status?context_id=a%20b", "GET", true},
      {"/me/agents/bot/setup-status?context_id=a+b", "GET", true},
      {"/me/agents/bot/setup-status?context_id=", "GET", false},
      {"/me/agents/bot/setup-status?context_id", "GET", false},
      {"/me/agents/bot/setup-status?context_id=" + ctx513, "GET", false},
      {"/me/agents/bot/setup-status?context_id=a&context_id=b", "GET", false},
      {"/me/agents/bot/setup-status?context_id=a&x=1", "GET", false},
      {"/me/agents/bot/setup-status?contextid=a", "GET", false},
      {"/me/agents/bot/setup-status?context_id=a#frag", "GET", false},
      {"/me/agents/bot/setup-status?context_id=a%23b", "GET", true},
      {"/me/agents/bot/setup-status?context_id=a", "POST", false},
      {"/me/agents/bot/setup-status", "GET", false},
      {"/me/agents/b.t/setup-status?context_id=a", "GET", false},
      {"/me/agents/" + name201 + "/setup-status?context_id=a", "GET", false},
      {"/me/agents/bot/setup-status/?context_id=a", "GET", false},
      // Wrong counts of segments.
      {"", "GET", false},
      {"/", "GET", false},
      {"/fleet/agents/bot", "GET", false},
      {"/fleet/agents/bot/workplace/accounts/slack/connect/x", "POST", false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The printed path is
  // cut to 120 characters so that the long rows stay readable; for the row with an empty path,
  // substr(0, 120) is still valid and gives an empty string.
  for (const auto& c : cases)
    EXPECT_EQ(allowed(c.path, c.method), c.allowed) << c.method << " " << c.path.substr(0, 120);
}

// Each "%41" takes three characters in the query but decodes to a single "A". The 512 escapes are
// therefore 1536 characters as written and 512 once decoded, which is just allowed. One more
// escape makes 513 and is refused. A check on the written length would wrongly refuse the first
// value as well.
TEST(AllowList, PercentEscapesAreMeasuredAfterDecoding) {
  std::string v512, v513;
  for (int i = 0; i < 512; ++i) v512 += "%41";
  v513 = v512 + "%41";
  EXPECT_TRUE(allowed("/me/agents/bot/setup-status?context_id=" + v512, "GET"));
  EXPECT_FALSE(allowed("/me/agents/bot/setup-status?context_id=" + v513, "GET"));
}

// A valid record with all eight members, which the tests then spoil one step at a time. Each call
// builds a new object, so an edit made for one row cannot leak into the next.
json good() {
  return {{"provider", "google"}, {"kind", "account"},         {"mode", "assist"},
          {"paused", true},       {"screen_connected", false}, {"human_controlling", false},
          {"window_id", 0},       {"interaction_seq", 7}};
}

TEST(ValidatePresence, Table) {
  // The null pointer converts to a JSON null, which is accepted in place of a record.
  EXPECT_TRUE(validate_presence(nullptr));
  EXPECT_TRUE(validate_presence(good()));
  // One change to one member of the valid record, with the verdict expected afterwards. The
  // numeric rows turn on the JSON type as well as the value: 4294967296 does not fit in 32 bits
  // and must still pass, while 2.0 is refused because the library keeps it as a float, although it
  // is a whole number.
  struct Edit {
    const char* what;
    const char* key;
    json value;  // discarded: the member is removed
    bool ok;
  } edits[] = {
      {"every provider", "provider", "microsoft_teams", true},
      {"workspace", "kind", "workspace", true},
      {"ask", "mode", "ask", true},
      {"guide", "mode", "guide", true},
      {"large window id", "window_id", 4294967296ull, true},
      {"unknown provider", "provider", "github", false},
      {"provider in capitals", "provider", "Google", false},
      {"unknown kind", "kind", "team", false},
      {"unknown mode", "mode", "auto", false},
      {"negative window", "window_id", -1, false},
      {"fractional seq", "interaction_seq", 1.5, false},
      {"whole number written as float", "interaction_seq", 2.0, false},
      {"number as text", "window_id", "3", false},
      {"paused as text", "paused", "false", false},
      {"screen as number", "screen_connected", 0, false},
      {"controlling null", "human_controlling", nullptr, false},
      {"provider null", "provider", nullptr, false},
  };
  for (const auto& e : edits) {
    json v = good();
    // Every key in the table already exists in the record, so this replaces a value and the member
    // count stays at eight. Only the new value can then change the verdict.
    v[e.key] = e.value;
    EXPECT_EQ(validate_presence(v), e.ok) << e.what;
  }
  // All eight known members are still valid here, so the refusal can come only from the additional
  // one.
  json ninth = good();
  ninth["extra"] = 1;
  EXPECT_FALSE(validate_presence(ninth));
  // Each of the eight names is taken out in turn, which shows that none of them is optional.
  for (const char* key : {"provider", "kind", "mode", "paused", "screen_connected",
                          "human_controlling", "window_id", "interaction_seq"}) {
    json missing = good();
    missing.erase(key);
    EXPECT_FALSE(validate_presence(missing)) << key;
    // Eight members again, but one of them not ours.
    missing["other"] = true;
    EXPECT_FALSE(validate_presence(missing)) << key;
  }
  // Values of the wrong shape are refused outright, and so is an object with no members. Null,
  // accepted at the top of this test, is the one value tested that passes without being an object.
  for (const json& other : {json::array(), json("x"), json(1), json(true), json::object()})
    EXPECT_FALSE(validate_presence(other)) << other.dump();
}

}  // namespace

/*
 * Tests the functions that build and normalise the coordinator's, agents' and Cell's URLs, plus
 * two checks on JSON answers. Most of the tests are tables that pair an input with the exact text
 * wanted, so a change in escaping, slashes or default ports shows up as a failing row. The URL
 * builders differ in how they refuse input: some return an error with a message, while
 * routed_agent_url returns an empty optional.
 */
#include "coordinator/urls.hpp"

#include <gtest/gtest.h>

#include "coordinator/tenant.hpp"

namespace {

// Prefixes failures with "error: " so that a row can want either a URL or a message in the same
// column.
std::string built(std::string_view base, const coordinator::Segments& segments) {
  auto u = coordinator::coordinator_url(base, segments);
  return u.ok() ? u->href() : "error: " + u.error();
}

// Each segment is escaped on its own, so a slash inside one stays data: "a/b" becomes a%2Fb and
// cannot add a path level. Dot segments are refused because URL parsing would resolve them, and
// ".." would climb out of the intended path. An empty segment is kept, which gives "//x", and a
// query on the base stays behind the new path.
TEST(CoordinatorUrl, EscapesEverySegmentAndRefusesDotSegments) {
  struct Case {
    const char* base;
    coordinator::Segments segments;
    const char* want;
  } cases[] = {
      {"https://c.example/", {"me", "agents"}, "https://c.example/me/agents"},
      {"https://c.example", {"rooms", "r 1", "catchup"}, "https://c.example/rooms/r%201/catchup"},
      {"https://c.example/ws/", {"jobs", "a/b"}, "https://c.example/ws/jobs/a%2Fb"},
      {"https://c.example", {"jobs", "x?y#z%"}, "https://c.example/jobs/x%3Fy%23z%25"},
      {"https://c.example", {"jobs", "a\\b"}, "https://c.example/jobs/a%5Cb"},
      {"https://c.example", {"", "x"}, "https://c.example//x"},
      {"HTTPS://C.EXAMPLE:443/?q=1", {"me"}, "https://c.example/me?q=1"},
      {"https://c.example",
       {"jobs", ".."},
       "error: coordinator URL cannot hold the path segment \"..\""},
      {"https://c.example", {"."}, "error: coordinator URL cannot hold the path segment \".\""},
      {"mailto:someone", {"me"}, "error: coordinator URL cannot hold path segments"},
  };
  for (const auto& c : cases) EXPECT_EQ(built(c.base, c.segments), c.want) << c.base;

  auto bad = coordinator::coordinator_url("not a url", {"me"});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("invalid coordinator URL: ")) << bad.error();
  // segment_url words its errors differently from coordinator_url, so the two sets of messages are
  // checked separately.
  auto other = coordinator::segment_url("mailto:x", {"me"});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "coordinator url cannot take a path");
  EXPECT_TRUE(coordinator::segment_url("::", {}).error().starts_with("coordinator url: "));
}

// The name becomes one escaped segment after "a", appended to any path the base already has. An
// empty name, a dot segment and an unusable base all give nullopt, with no message to tell them
// apart.
TEST(RoutedAgentUrl, EndsInASlashUnderTheGatewayPath) {
  struct Case {
    const char* base;
    const char* name;
    std::optional<std::string> want;
  } cases[] = {
      {"https://c.example", "scout", "https://c.example/a/scout/"},
      {"https://c.example/ws/", "scout", "https://c.example/ws/a/scout/"},
      {"https://c.example", "a/b", "https://c.example/a/a%2Fb/"},
      {"https://c.example", "", std::nullopt},
      {"https://c.example", "..", std::nullopt},
      {"not a url", "scout", std::nullopt},
      {"mailto:x", "scout", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(coordinator::routed_agent_url(c.base, c.name), c.want) << c.name;
}

// The slash is added to the path, not to the end of the text: in the third call it already stands
// before "?q#f", so nothing changes. Giving equal endpoints one spelling lets them be compared as
// strings.
TEST(AgentEndpoint, NormalisesCaseDefaultPortAndTrailingSlash) {
  EXPECT_EQ(*coordinator::normalize_agent_endpoint_url("HTTPS://HOST:443"), "https://host/");
  EXPECT_EQ(*coordinator::normalize_agent_endpoint_url("https://host/a/x"), "https://host/a/x/");
  EXPECT_EQ(*coordinator::normalize_agent_endpoint_url("https://host/a/x/?q#f"),
            "https://host/a/x/?q#f");
  EXPECT_EQ(coordinator::normalize_agent_endpoint_url("mailto:x").error(),
            "agent endpoint URL cannot hold path segments");
  EXPECT_TRUE(coordinator::normalize_agent_endpoint_url("nope").error().starts_with(
      "invalid agent endpoint URL: "));
}

TEST(JoinBase, JoinsWithExactlyOneSlashAndEscapesNothing) {
  EXPECT_EQ(coordinator::join_base("https://c//", "//v1/x y"), "https://c/v1/x y");
  EXPECT_EQ(coordinator::join_base("https://c", "v1"), "https://c/v1");
}

// Text that is not JSON, a bare array and an "items" that is not an array all give an empty
// result.
TEST(NeedsList, NeedsAnItemsArray) {
  EXPECT_FALSE(coordinator::unified_needs_list(R"({"items":{}})"));
  EXPECT_FALSE(coordinator::unified_needs_list("not json"));
  EXPECT_FALSE(coordinator::unified_needs_list("[]"));
  auto doc = coordinator::unified_needs_list(R"({"items":[],"next":"c"})");
  ASSERT_TRUE(doc);
  // The whole document comes back, not just the array, so "next" is still there for the caller.
  EXPECT_EQ(doc->dump(), R"({"items":[],"next":"c"})");
}

// The scheme maps wss to https and ws to http, while http(s) routes keep theirs. Query, fragment
// and trailing slashes are dropped, so the result can be used as a prefix for further paths. Port
// 443 disappears as the default, but 8443 stays.
TEST(RouteBase, TurnsWebSocketRoutesIntoHttpBases) {
  struct Case {
    const char* route;
    const char* want;
  } cases[] = {
      {"wss://cell.example:8443/api/?q=1#f", "https://cell.example:8443/api"},
      {"ws://cell.example/", "http://cell.example"},
      {"https://cell.example///", "https://cell.example"},
      {"wss://cell.example:443/x", "https://cell.example/x"},
      {"ftp://cell.example", "error: Cell route is not HTTP-capable"},
  };
  for (const auto& c : cases) {
    auto r = coordinator::http_route_base(c.route);
    EXPECT_EQ(r.ok() ? *r : "error: " + r.error(), c.want) << c.route;
  }
  EXPECT_TRUE(coordinator::http_route_base("::").error().starts_with("invalid Cell route: "));
}

// Identity numbers must be JSON integers: "1", 1.0 and -1 all fail against user 1. The cell id is
// compared with case, and a missing field or an array in place of the object counts as no match.
TEST(CellIdentity, MatchesOnlyExactIntegersAndCellId) {
  // Dereferences the parse result unchecked, so each row's text must be valid JSON.
  auto node = [](const char* text) { return *core::json::parse(text); };
  struct Case {
    const char* answer;
    bool want;
  } cases[] = {
      {R"({"user_id":1,"customer_id":42,"cell_id":"c1","generation":5})", true},
      {R"({"user_id":1,"customer_id":42,"cell_id":"c1","generation":6})", false},
      {R"({"user_id":"1","customer_id":42,"cell_id":"c1","generation":5})", false},
      {R"({"user_id":1.0,"customer_id":42,"cell_id":"c1","generation":5})", false},
      {R"({"user_id":-1,"customer_id":42,"cell_id":"c1","generation":5})", false},
      {R"({"user_id":1,"customer_id":42,"cell_id":"C1","generation":5})", false},
      {R"({"user_id":1,"customer_id":42,"generation":5})", false},
      {R"([1,42,"c1",5])", false},
  };
  // Every row is held against the same identity: user 1, customer 42, cell "c1", generation 5.
  for (const auto& c : cases)
    EXPECT_EQ(coordinator::direct_identity_matches(node(c.answer), 1, 42, "c1", 5), c.want)
        << c.answer;
}

}  // namespace

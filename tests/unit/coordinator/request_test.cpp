// Where a request of the one coordinator road goes, before anything is sent:
// segments escaped one each under the base, the two texts a path is refused
// with, the two rules for dot ids, fixed paths and whole URLs, and the query.
#include "coordinator/request.hpp"

#include <gtest/gtest.h>

namespace {

using coordinator::DotSegments;
using coordinator::PastedPath;
using coordinator::PathTexts;
using coordinator::Request;
using coordinator::Segments;
using coordinator::WholeUrl;

std::string target(std::string_view base, const Request& r) {
  auto t = coordinator::target({std::string(base), "token"}, r);
  return t.ok() ? *t : "error: " + t.error();
}

TEST(RoadTarget, SegmentsQueryAndTheTwoTextsOfARefusal) {
  struct Case {
    const char* base;
    Request request;
    const char* want;
  } cases[] = {
      {"https://c.example/t/",
       {.to = Segments{"rooms", "a/b ?#%"}},
       "https://c.example/t/rooms/a%2Fb%20%3F%23%25"},
      {"https://c.example",
       {.to = Segments{"rooms"}, .query = {{"limit", "5"}, {"q", "a b&c"}}},
       "https://c.example/rooms?limit=5&q=a+b%26c"},
      {"https://c.example",
       {.to = Segments{"jobs", ".."}},
       "error: coordinator url cannot take the path segment \"..\""},
      {"https://c.example",
       {.to = Segments{"jobs", ".."}, .texts = PathTexts::coordinator},
       "error: coordinator URL cannot hold the path segment \"..\""},
      {"mailto:x", {.to = Segments{"me"}}, "error: coordinator url cannot take a path"},
      {"mailto:x",
       {.to = Segments{"me"}, .texts = PathTexts::coordinator},
       "error: coordinator URL cannot hold path segments"},
      // A "%2e" spelling is sent escaped under the plain rule ...
      {"https://c.example",
       {.to = Segments{"rooms", "%2E%2e"}},
       "https://c.example/rooms/%252E%252e"},
      // ... and refused, in either text, under the other.
      {"https://c.example",
       {.to = Segments{"rooms", "%2E%2e"}, .dots = DotSegments::decoded_too},
       "error: coordinator url cannot take the path segment \"%2E%2e\""},
      {"https://c.example",
       {.to = Segments{"rooms", ".%2e"},
        .texts = PathTexts::coordinator,
        .dots = DotSegments::decoded_too},
       "error: coordinator URL cannot hold the path segment \".%2e\""},
      // Named routes are pasted after the base as they stand.
      {"https://c.example//",
       {.to = PastedPath{"/me/needs-you?view=actionable&limit=25"}},
       "https://c.example/me/needs-you?view=actionable&limit=25"},
      {"https://c.example/t", {.to = PastedPath{"/a/scout/"}}, "https://c.example/t/a/scout/"},
      {"https://c.example",
       {.to = WholeUrl{"https://elsewhere.example/x y"}},
       "https://elsewhere.example/x y"},
      {"https://c.example",
       {.to = WholeUrl{"https://elsewhere.example/x"}, .query = {{"surface", "room"}}},
       "https://elsewhere.example/x?surface=room"},
  };
  for (const auto& k : cases) EXPECT_EQ(target(k.base, k.request), k.want) << k.want;
  EXPECT_TRUE(target("not a url", {.to = Segments{"me"}}).starts_with("error: coordinator url: "));
  EXPECT_TRUE(target("https://c.example", {.to = WholeUrl{"nope"}, .query = {{"a", "1"}}})
                  .starts_with("error: invalid coordinator URL: "));
}

TEST(RoadTarget, DotSegmentsInEverySpelling) {
  for (const char* dot : {".", "..", "%2e", "%2E", ".%2e", "%2E.", "%2e%2E", "%2E%2E"})
    EXPECT_TRUE(coordinator::decoded_dot_segment(dot)) << dot;
  for (const char* id : {"", "...", "%2e%2e%2e", "a.", "%2f", "%252e", ". ", "x"})
    EXPECT_FALSE(coordinator::decoded_dot_segment(id)) << id;
}

}  // namespace

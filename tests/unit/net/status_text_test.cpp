/*
 * Checks the text made from an HTTP status code: the number followed by its reason phrase, or by a
 * fixed placeholder when the code has no known phrase, so 299 gives "299 <unknown status code>".
 */
#include "net/status_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(StatusText, CodeAndReasonPhrase) {
  struct Case {
    long status;
    const char* text;
  } cases[] = {
      {200, "200 OK"},
      {204, "204 No Content"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {422, "422 Unprocessable Entity"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {799, "799 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::status_text(c.status), c.text) << c.status;
}

TEST(StatusText, ReasonPhraseAbsentForUnknownStatus) {
  // value_or turns a missing phrase into a failed comparison instead of a read of an empty
  // optional.
  EXPECT_EQ(net::reason_phrase(418).value_or(""), "I'm a teapot");
  EXPECT_FALSE(net::reason_phrase(599).has_value());
}

}  // namespace

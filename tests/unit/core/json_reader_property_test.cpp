// Random documents checked against nlohmann's parser, which follows the same
// grammar: what one accepts the other accepts, with the same value.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/json_reader.hpp"

namespace {

using core::json::Json;

// Past depth 4 the draw is limited to kinds 0 to 5, the scalars, so containers nest at most five
// deep and the recursion ends.
Json random_value(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int kind = pick(depth > 4 ? 6 : 8);
  switch (kind) {
    case 0:
      return nullptr;
    case 1:
      return pick(2) == 0;
    case 2:
      return static_cast<std::int64_t>(rng()) - (std::int64_t{1} << 31) * pick(3);
    case 3:
      // A shift of up to 32 moves the 32-bit draw without losing bits and reaches values above
      // INT64_MAX.
      return std::uint64_t{rng()} << pick(33);
    case 4:
      return std::uniform_real_distribution<double>(-1e6, 1e6)(rng) * std::pow(10.0, pick(40) - 20);
    case 5: {
      // Each entry is a whole UTF-8 sequence, because nlohmann's dump() throws on malformed
      // strings; the control bytes, quote and backslash force escapes. pick(13) must match the
      // number of entries.
      static const std::string alphabet[] = {
          "a",  "Z",  " ",    "\"",       "\\",           "/",
          "\n", "\t", "\x01", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
          "0"};
      std::string s;
      for (int i = pick(8); i > 0; --i) s += alphabet[pick(13)];
      return s;
    }
    case 6: {
      Json a = Json::array();
      for (int i = pick(5); i > 0; --i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      // With only ten possible keys, repeats occur; a repeat overwrites the earlier member, so the
      // object can end up smaller than the count drawn.
      for (int i = pick(5); i > 0; --i)
        o["k" + std::to_string(pick(10))] = random_value(rng, depth + 1);
      return o;
    }
  }
}

TEST(JsonProperty, DumpedValuesReadBackUnchanged) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    Json value = random_value(rng, 0);
    // -1 writes one compact line, 2 adds line breaks and indentation, so white space between
    // tokens is read too.
    for (int indent : {-1, 2}) {
      std::string text = value.dump(indent);
      auto node = core::json::parse(text);
      ASSERT_TRUE(node.ok()) << text << "\n" << node.error();
      EXPECT_EQ(node->to_json(), value) << text;
      EXPECT_EQ(core::json::Node::from_json(value).to_json(), value);
    }
  }
}

TEST(JsonProperty, MutatedTextsAreAcceptedExactlyWhenNlohmannAcceptsThem) {
  std::mt19937 rng(11);
  const char bytes[] = {'{', '}', '[', ']', ',',    ':',    '"',    '\\',  'u',
                        '0', '1', '-', '.', 'e',    'E',    '+',    ' ',   '\n',
                        'n', 't', 'f', 'x', '\x01', '\xC3', '\xFF', '\xA9'};
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_value(rng, 0).dump();
    for (int m = std::uniform_int_distribution<int>(1, 3)(rng); m > 0; --m) {
      // The position may equal text.size(): insertion then appends, while replacing and erasing
      // leave the text alone.
      std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
      char b = bytes[std::uniform_int_distribution<std::size_t>(0, sizeof bytes - 1)(rng)];
      switch (rng() % 3) {
        case 0:
          text.insert(at, 1, b);
          break;
        case 1:
          if (at < text.size()) text[at] = b;
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
      }
    }
    // With exceptions turned off, a refused text gives a discarded value instead of a throw.
    Json theirs = Json::parse(text, nullptr, false);
    auto ours = core::json::parse(text);
    ASSERT_EQ(ours.ok(), !theirs.is_discarded()) << text << "\n" << (ours.ok() ? "" : ours.error());
    if (ours.ok()) {
      // Numbers may be kept with a different kind (nlohmann has no -0 rule).
      EXPECT_EQ(ours->to_json().dump(), theirs.dump()) << text;
      ++checked;
    }
  }
  // Without this floor the test would pass even if no mutated text were accepted and no values
  // compared.
  EXPECT_GT(checked, 100);
}

}  // namespace

// The stream's frames as the page receives them, however the body is cut.
#include "coord_stream/frame_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using coord_stream::FrameParser;
using nlohmann::json;

struct Fed {
  std::vector<json> frames;
  bool unfinished = false;
  bool overflowed = false;
};

Fed feed_all(const std::vector<std::string>& chunks,
             std::size_t cap = coord_stream::kMaxFrameBytes) {
  FrameParser p(cap);
  Fed out;
  for (const auto& c : chunks)
    for (auto& f : p.feed(c)) out.frames.push_back(std::move(f));
  out.unfinished = p.unfinished();
  out.overflowed = p.overflowed();
  return out;
}

// Every case once whole and once cut into single bytes: the frames must not
// depend on where the chunks end.
std::vector<std::string> bytes_of(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

TEST(FrameParser, TableOfBodies) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<json> frames;
    bool unfinished;
  } cases[] = {
      {"one object",
       "data: {\"type\":\"room.message\",\"n\":1}\n\n",
       {json{{"type", "room.message"}, {"n", 1}}},
       false},
      {"CR LF line ends", "data: {\"a\":1}\r\n\r\n", {json{{"a", 1}}}, false},
      {"several CRs before the LF", "data: {\"a\":1}\r\r\r\n\r\n", {json{{"a", 1}}}, false},
      {"no space after the colon", "data:{\"a\":1}\n\n", {json{{"a", 1}}}, false},
      {"only one space is taken", "data:  7\n\n", {json(7)}, false},
      {"two data lines joined without a break",
       "data: {\"a\":\ndata: [1,2]}\n\n",
       {json{{"a", {1, 2}}}},
       false},
      {"a bare number", "data: 42\n\n", {json(42)}, false},
      {"not JSON, then a frame", "data: nope\n\ndata: \"yes\"\n\n", {json("yes")}, false},
      {"comments, event, id and retry lines", ": hi\nevent: x\nid: 3\nretry: 10\n\n", {}, false},
      {"an empty line alone", "\n\n\n", {}, false},
      {"field names are lower case only", "Data: 1\n\nDATA: 2\n\n", {}, false},
      {"a lone CR does not end a line", "data: 1\rdata: 2\n\n", {}, false},
      {"Unicode white space around the data",
       "data: \xC2\xA0"
       "5\xE3\x80\x80\n\n",
       {json(5)},
       false},
      {"data after a frame, not ended", "data: 1\n\ndata: 2\n", {json(1)}, true},
      {"an unfinished line", "data: 1\n\ndata", {json(1)}, true},
      {"ends right after the empty line", "data: 1\n\n", {json(1)}, false},
      {"two frames", "data: 1\n\ndata: 2\n\n", {json(1), json(2)}, false},
      {"nesting past the reader's depth is dropped",
       "data: " + std::string(200, '[') + std::string(200, ']') + "\n\ndata: 3\n\n",
       {json(3)},
       false},
      {"invalid bytes become U+FFFD",
       "data: \"a\xFF"
       "b\"\n\n",
       {json("a\xEF\xBF\xBD"
             "b")},
       false},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      auto fed = feed_all(bytewise ? bytes_of(c.body) : std::vector<std::string>{c.body});
      EXPECT_EQ(fed.frames, c.frames) << c.name << (bytewise ? " (byte by byte)" : "");
      EXPECT_EQ(fed.unfinished, c.unfinished) << c.name;
      EXPECT_FALSE(fed.overflowed) << c.name;
    }
  }
}

TEST(FrameParser, ACharacterSplitBetweenChunksStaysWhole) {
  // "é" is C3 A9, "😀" F0 9F 98 80: cut inside each.
  auto fed = feed_all({"data: \"\xC3", "\xA9 \xF0\x9F", "\x98", "\x80\"\n", "\n"});
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(fed.frames[0], json("\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(fed.unfinished);
  // A cut character left at the end is an unfinished frame, not a frame.
  auto cut = feed_all({"data: \"\xC3"});
  EXPECT_TRUE(cut.frames.empty());
  EXPECT_TRUE(cut.unfinished);
}

TEST(FrameParser, AnEndlessLineOrFrameStopsTheReaderAtTheCap) {
  const std::size_t cap = 1024;
  // One line without an end, in many chunks.
  std::vector<std::string> endless(100, std::string(100, 'x'));
  auto line = feed_all(endless, cap);
  EXPECT_TRUE(line.overflowed);
  EXPECT_TRUE(line.frames.empty());
  // Many short data lines that never meet an empty line.
  std::vector<std::string> lines(100, "data: " + std::string(50, '1') + "\n");
  auto frame = feed_all(lines, cap);
  EXPECT_TRUE(frame.overflowed);
  EXPECT_TRUE(frame.frames.empty());
  // One long line in a single chunk.
  auto whole = feed_all({"data: " + std::string(2000, '1') + "\n\n"}, cap);
  EXPECT_TRUE(whole.overflowed);
  EXPECT_TRUE(whole.frames.empty());
  // Frames before the overflow are delivered, nothing after it.
  auto before = feed_all({"data: 1\n\n", std::string(2000, 'x'), "\ndata: 2\n\n"}, cap);
  EXPECT_EQ(before.frames, std::vector<json>{json(1)});
  EXPECT_TRUE(before.overflowed);
  // Right at the cap is still fine.
  auto at = feed_all({"data: \"" + std::string(cap - 8, 'a') + "\"\n\n"}, cap);
  EXPECT_FALSE(at.overflowed);
  EXPECT_EQ(at.frames.size(), 1u);
}

TEST(FrameParser, DataFramedInUnicodeWhiteSpaceStillParses) {
  const std::string body = "data: \t\xE2\x80\xA8{\"k\":\"x y\"}\xE3\x80\x80\xC2\x85\n\n";
  for (const auto& chunks : {std::vector<std::string>{body}, bytes_of(body)}) {
    const Fed fed = feed_all(chunks);
    ASSERT_EQ(fed.frames.size(), 1u);
    EXPECT_EQ(fed.frames[0], json({{"k", "x y"}}));
  }
}

}  // namespace

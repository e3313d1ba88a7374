/*
 * Feeds byte streams to SseParser and compares the data payloads it returns. A table of whole
 * bodies fixes what each stream means; later tests cut streams into chunks, because the parser
 * carries state from one feed call to the next: an open line, part of a character, a CR whose LF
 * may still follow, and whether the stream is at its very start. The last tests pass small limits
 * and check that an overlong line or event ends the stream for good. That state belongs to one
 * stream, so every stream here gets a new parser.
 */
#include "a2a/sse_parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using a2a::SseParser;
using Events = std::vector<std::string>;

// Gathers what each feed call returns into one list, in chunk order, so the result can be compared
// with that of a single buffer. The caller owns the parser and can ask it for overflowed()
// afterwards.
Events feed_all(SseParser& parser, const std::vector<std::string>& chunks) {
  Events out;
  for (const auto& chunk : chunks) {
    for (auto& e : parser.feed(chunk)) out.push_back(std::move(e));
  }
  return out;
}

// The whole body goes in with one feed call, so nothing here depends on chunk borders. The random
// chunking test takes this result as its reference.
Events parse_whole(std::string_view body) {
  SseParser parser;
  return parser.feed(body);
}

// An empty events list means that nothing was dispatched; a list holding one empty string means
// that an event with empty data was.
struct Case {
  const char* name;
  std::string body;
  Events events;
};

// These strings must stay above kCases, whose initializers read them: within one source file such
// objects are initialized in the order of their definitions.
const std::string kE9 = "\xC3\xA9";        // é
const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD
const std::string kBom = "\xEF\xBB\xBF";   // U+FEFF

// Some literals are split, as in "\xFF" "b", because a hex escape would otherwise take the
// following letter as another digit. The NUL case passes a length of 11, since a string built from
// the bare literal would stop at the NUL. Two rules explain many rows: a line whose field name is
// not exactly "data" is ignored, so a stray mark glued to "data: a" loses that line, and an event
// is dispatched only by a blank line after at least one data line with a colon.
const Case kCases[] = {
    {"space after colon is dropped", "data: a\n\n", {"a"}},
    {"no space after colon", "data:a\n\n", {"a"}},
    {"only one space is dropped", "data:  a\n\n", {" a"}},
    {"a tab stays", "data:\ta\n\n", {"\ta"}},
    {"lines are joined by LF", "data: a\ndata: b\n\n", {"a\nb"}},
    {"CR LF like LF", "data: a\r\ndata: b\r\n\r\n", {"a\nb"}},
    {"CR then CR LF is two line ends", "data: a\r\r\ndata: b\n\n", {"a", "b"}},
    {"LF then CR is two line ends", "data: a\n\rdata: b\n\n", {"a", "b"}},
    {"lone CR ends a line", "data: a\rdata: b\r\r", {"a\nb"}},
    {"CR-only stream", ": hi\revent: m\rdata: 1\r\rdata: 2\r\r", {"1", "2"}},
    {"mixed line ends", "data: a\rdata: b\ndata: c\r\n\r", {"a\nb\nc"}},
    {"empty data line", "data:\n\n", {""}},
    {"two empty data lines", "data:\ndata:\n\n", {"\n"}},
    {"data without colon is ignored", "data\n\n", {}},
    {"other case is ignored", "Data: a\n\n", {}},
    {"leading space is ignored", " data: a\n\n", {}},
    {"comment is ignored", ": ping\n\n", {}},
    {"other fields are ignored", "event: x\ndata: a\nid: 7\nretry: 10\n\n", {"a"}},
    {"ignored lines do not end an event", "data: a\n: c\nevent: e\ndata: b\n\n", {"a\nb"}},
    {"blank line without data", "\n\n\n", {}},
    {"two blank lines after an event", "data: a\n\n\n", {"a"}},
    {"several events", "data: 1\n\ndata: 2\n\ndata: 3\n\n", {"1", "2", "3"}},
    {"unterminated event is held", "data: a\n", {}},
    {"unterminated line is held", "data: a", {}},
    {"UTF-8 kept", "data: " + kE9 + "\n\n", {kE9}},
    {"invalid byte replaced",
     "data: a\xFF"
     "b\n\n",
     {"a" + kFffd + "b"}},
    {"truncated sequence replaced once", "data: \xE2\x82\n\n", {kFffd}},
    {"truncated sequence before ASCII", "data: \xE2\x82z\n\n", {kFffd + "z"}},
    {"surrogate bytes replaced one by one", "data: \xED\xA0\x80\n\n", {kFffd + kFffd + kFffd}},
    {"overlong form replaced", "data: \xC0\xAF\n\n", {kFffd + kFffd}},
    {"four-byte character kept", "data: \xF0\x9F\x98\x80\n\n", {"\xF0\x9F\x98\x80"}},
    {"leading byte order mark is skipped", kBom + "data: a\n\ndata: b\n\n", {"a", "b"}},
    {"only one byte order mark is skipped", kBom + kBom + "data: a\n\ndata: b\n\n", {"b"}},
    {"byte order mark before a blank line", kBom + "\r\ndata: a\n\n", {"a"}},
    {"byte order mark alone", kBom, {}},
    {"later byte order mark starts no line", "data: a\n\n" + kBom + "data: b\n\n", {"a"}},
    {"byte order mark inside a value is data", "data: " + kBom + "x\n\n", {kBom + "x"}},
    {"part of a mark is line text",
     "\xEF\xBB"
     "data: a\n\ndata: b\n\n",
     {"b"}},
    {"part of a mark then a line end", "\xEF\xBB\ndata: a\n\n", {"a"}},
    {"part of a mark as a value", "\xEF\n\ndata: \xEF\xBB\n\n", {kFffd}},
    {"colons after the first belong to the value", "data: a:b: c\n\n", {"a:b: c"}},
    {"trailing spaces stay", "data: a  \n\n", {"a  "}},
    {"space before the colon makes another field", "data : a\n\n", {}},
    {"event without data lines is not dispatched", "event: x\nid: 1\n\n", {}},
    {"NUL bytes are kept", std::string("data: a\0b\n\n", 11), {std::string("a\0b", 3)}},
    {"data line of a JSON frame", "data: {\"a\": [1, 2]}\n\n", {"{\"a\": [1, 2]}"}},
};

TEST(SseParser, TableOfStreams) {
  for (const auto& c : kCases) EXPECT_EQ(parse_whole(c.body), c.events) << c.name;
}

TEST(SseParser, EventsAppearOnlyWithTheChunkThatEndsThem) {
  SseParser parser;
  // "data: é" split inside the two-byte character, then the blank line.
  EXPECT_EQ(parser.feed("data: caf"), Events{});
  // C3 is only the first byte of the character. The parser must wait for the next chunk here and
  // not write U+FFFD, which it would do if the line ended at this point.
  EXPECT_EQ(parser.feed("\xC3"), Events{});
  EXPECT_EQ(parser.feed("\xA9\n"), Events{});
  EXPECT_EQ(parser.feed("\n"), Events{"caf" + kE9});
}

TEST(SseParser, CarriageReturnAndLineFeedInSeparateChunks) {
  SseParser parser;
  // The first LF completes the CR before it, the second CR is the blank line that dispatches "a",
  // and the last LF completes that CR. Counting any LF as a line end of its own would end the
  // event too early.
  EXPECT_EQ(feed_all(parser, {"data: a\r", "\n\r", "\n"}), Events{"a"});
}

// A CR at the end of a chunk ends its line at once; an LF opening the next
// chunk (after any empty ones) is the same line end, not a blank line.
TEST(SseParser, LineEndsSplitBetweenChunks) {
  // In "CR | LF LF" the first LF belongs to the CR and the second is the blank line, giving one
  // event. In "LF | CR | LF" the CR is already the blank line that ends "a", and the LF after it
  // is swallowed, so "data: b" starts a new event.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    Events events;
  } cases[] = {
      {"CR | LF", {"data: a\r", "\ndata: b\n\n"}, {"a\nb"}},
      {"CR | empty | LF", {"data: a\r", "", "", "\ndata: b\n\n"}, {"a\nb"}},
      {"CR | CR", {"data: a\r", "\r"}, {"a"}},
      {"CR | text", {"data: a\r", "data: b\r\r"}, {"a\nb"}},
      {"CR LF | LF", {"data: a\r\n", "\n"}, {"a"}},
      {"CR | LF LF", {"data: a\r", "\n\n"}, {"a"}},
      {"LF | CR | LF", {"data: a\n", "\r", "\ndata: b\n\n"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SseParser parser;
    EXPECT_EQ(feed_all(parser, c.chunks), c.events) << c.name;
  }
}

TEST(SseParser, EventEndedByCarriageReturnsIsNotHeldBack) {
  SseParser parser;
  EXPECT_EQ(parser.feed("data: a\r"), Events{});
  // The second CR is a full blank line, so the event comes out of this very call. Waiting to see
  // whether an LF follows would delay it until the agent sends something more.
  EXPECT_EQ(parser.feed("\r"), Events{"a"});
  EXPECT_EQ(parser.feed("\ndata: b\r\r"), Events{"b"});
}

TEST(SseParser, ByteOrderMarkSplitAnywhereIsSkipped) {
  const std::string body = kBom + "data: a\n\ndata: b\n\n";
  // The mark is three bytes long, so cuts from 0 to 4 fall before it, inside it, right after it
  // and one byte into "data". Equal cuts make the middle chunk empty, which must not count as the
  // start of the stream.
  for (std::size_t first = 0; first <= 4; ++first) {
    for (std::size_t second = first; second <= 4; ++second) {
      SseParser parser;
      Events events = feed_all(
          parser, {body.substr(0, first), body.substr(first, second - first), body.substr(second)});
      EXPECT_EQ(events, (Events{"a", "b"})) << first << " " << second;
    }
  }
  SseParser bytewise;
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(feed_all(bytewise, bytes), (Events{"a", "b"}));
}

TEST(SseParser, ByteOrderMarkOnlyAtTheVeryStart) {
  // A mark that is not at the very start becomes part of the field name, so the line it opens is
  // ignored and its event has no data. An empty first line is enough to end the start of the
  // stream.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    Events events;
  } cases[] = {
      {"second mark in the next chunk", {kBom, kBom + "data: a\n\ndata: b\n\n"}, {"b"}},
      {"mark after an empty first line", {"\n", kBom + "data: a\n\ndata: b\n\n"}, {"b"}},
      {"mark after a first event", {"data: a\n\n", kBom + "data: b\n\n"}, {"a"}},
      {"part of a mark, then a data line", {"\xEF", "data: a\n\ndata: b\n\n"}, {"b"}},
      {"mark broken off in its last byte", {"\xEF\xBB", "\xBE", "\n\ndata: b\n\n"}, {"b"}},
  };
  for (const auto& c : cases) {
    SseParser parser;
    EXPECT_EQ(feed_all(parser, c.chunks), c.events) << c.name;
  }
}

TEST(SseParser, OneChunkWithThreeEventsGivesThemInOrder) {
  SseParser parser;
  EXPECT_EQ(parser.feed("data: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4"), (Events{"1", "2", "3"}));
  // The first LF ends the line left open by the previous call and the second ends its event.
  EXPECT_EQ(parser.feed("\n\n"), Events{"4"});
}

// Random chunkings of the same bytes give the same events as one buffer.
TEST(SseParser, ChunkingNeverChangesTheEvents) {
  std::vector<std::string> bodies;
  for (const auto& c : kCases) bodies.push_back(c.body);
  std::string all;
  // Joining all bodies puts marks, broken sequences and unfinished lines in the middle of a
  // stream, where one case runs into the next.
  for (const auto& b : bodies) all += b + "\n";
  bodies.push_back(all);
  bodies.push_back(": hi\r\nevent: m\r\ndata: {\"x\":\"" + kE9 + kE9 +
                   "\"}\r\ndata:  \xF0\x9F\x98\x80\r\n\r\n\r\ndata:\xC3\n\n");
  // The fixed seed makes a failing run repeat with the same library.
  std::mt19937 rng(20261215);
  for (const auto& body : bodies) {
    const Events whole = parse_whole(body);
    for (int round = 0; round < 200; ++round) {
      std::vector<std::string> chunks;
      std::size_t at = 0;
      while (at < body.size()) {
        // A length of 0 gives an empty chunk on purpose. At the end substr cuts the length to what
        // is left, so "at" may pass the size and the loop still stops.
        std::size_t len = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
        chunks.push_back(body.substr(at, len));
        at += len;
      }
      SseParser parser;
      ASSERT_EQ(feed_all(parser, chunks), whole) << body;
    }
  }
}

TEST(SseParser, OverlongEventEndsTheStream) {
  // The second limit bounds the joined data of an event: "12345", LF and "67890" make 11 bytes,
  // one more than allowed. The event finished before that is still returned, the later one is not.
  SseParser parser(SseParser::Limits{100, 10});
  auto events = parser.feed("data: ok\n\ndata: 12345\ndata: 67890\n\ndata: later\n\n");
  EXPECT_EQ(events, Events{"ok"});
  EXPECT_TRUE(parser.overflowed());
  EXPECT_EQ(parser.feed("data: more\n\n"), Events{});
}

TEST(SseParser, EventAtTheLimitStillReads) {
  // The joining LF counts, so this event has exactly 11 bytes; the limit itself is still allowed.
  SseParser parser(SseParser::Limits{100, 11});
  EXPECT_EQ(parser.feed("data: 12345\ndata: 67890\n\n"), Events{"12345\n67890"});
  EXPECT_FALSE(parser.overflowed());
}

TEST(SseParser, OverlongLineEndsTheStreamWhicheverWayItArrives) {
  const std::string body = "data: a\n\n: " + std::string(30, 'x') + "\ndata: b\n\n";
  // The first event takes 9 bytes, so a split at 12 falls three bytes into the long comment line.
  // The other two splits put everything into one chunk with an empty one before or after it. The
  // line limit covers comments too, although they carry no data.
  for (std::size_t split : {std::size_t{0}, std::size_t{12}, body.size()}) {
    SseParser parser(SseParser::Limits{20, 100});
    Events events = feed_all(parser, {body.substr(0, split), body.substr(split)});
    EXPECT_EQ(events, Events{"a"}) << split;
    EXPECT_TRUE(parser.overflowed()) << split;
  }
  // The limit counts the field name as well: 6 bytes of "data: " and 14 of value make exactly 20.
  SseParser fits(SseParser::Limits{20, 100});
  EXPECT_EQ(fits.feed("data: " + std::string(14, 'y') + "\n\n"), Events{std::string(14, 'y')});
  EXPECT_FALSE(fits.overflowed());
}

// The event limit holds while a data line is still open, so an endless line
// under the line limit is refused before it is buffered.
TEST(SseParser, OverlongEventEndsTheStreamWhicheverWayItArrives) {
  // The last digit is the byte that breaks the limit, and no line end follows it. The parser must
  // therefore count the value of the open line together with the data already joined.
  const std::string body = "data: ok\n\ndata: 12345\ndata: 67890";
  for (std::size_t split = 0; split <= body.size(); ++split) {
    SseParser parser(SseParser::Limits{100, 10});
    Events events = feed_all(parser, {body.substr(0, split), body.substr(split)});
    EXPECT_EQ(events, Events{"ok"}) << split;
    EXPECT_TRUE(parser.overflowed()) << split;
  }
}

TEST(SseParser, DefaultLimitIsSixtyFourMebibytes) {
  SseParser parser;
  // With the 6 bytes of "data: " the line is exactly 64 MiB long, so a single further byte
  // overflows.
  std::string big = "data: " + std::string((std::size_t{64} << 20) - 6, 'z');
  EXPECT_EQ(parser.feed(big), Events{});
  EXPECT_FALSE(parser.overflowed());
  EXPECT_EQ(parser.feed("z"), Events{});
  EXPECT_TRUE(parser.overflowed());
}

}  // namespace

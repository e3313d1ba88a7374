/*
 * Tests the byte and text helpers: Base64 in both alphabets, SHA-256 with hex output, random bytes
 * and UUIDs, UTF-8 checking and repair, and percent-decoding. Encoders and decoders are tested
 * against fixed vectors first and then against each other, since a round trip alone would miss a
 * mistake shared by both directions. The decoding tests put as much weight on what must be refused
 * or left alone as on what is decoded.
 */
#include "core/encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace core::encoding;

// One byte string with its padded standard form and its unpadded URL form.
struct Vector {
  std::string bytes;
  std::string base64;
  std::string base64url;
};

// The last two rows reach the characters where the alphabets differ: fb ff 00 splits into the
// six-bit values 62, 63, 60 and 0, giving "+/8A" or "-_8A". That row passes an explicit length
// because it contains a zero byte, which would end a plain literal early.
const Vector kVectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {std::string("\xfb\xff\x00", 3), "+/8A", "-_8A"},
    {"\xfb\xff", "+/8=", "-_8"},
};

TEST(Base64, EncodesAndDecodesBothVariants) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(base64_encode(v.bytes), v.base64);
    EXPECT_EQ(base64url_encode(v.bytes), v.base64url);
    auto a = base64_decode(v.base64);
    ASSERT_TRUE(a.ok()) << v.base64;
    EXPECT_EQ(*a, v.bytes);
    auto b = base64url_decode(v.base64url);
    ASSERT_TRUE(b.ok()) << v.base64url;
    EXPECT_EQ(*b, v.bytes);
  }
}

TEST(Base64, DecodersAcceptOnlyTheCanonicalForm) {
  // "Zh==" has the right shape, but its spare low bits are not zero. A lenient decoder would read
  // it as "f", the same as "Zg==", so two texts would stand for one value. The other entries have
  // wrong padding, whitespace or characters outside the alphabet.
  const char* standard_bad[] = {"Zg",    "Zg=",   "Zg===", "Zh==",     "Zm9",   "Z",    "Zm9v\n",
                                " Zm9v", "Zm9v ", "-_8=",  "Zm9v====", "Zm=9v", "Zm9v!"};
  for (const char* t : standard_bad) {
    auto r = base64_decode(t);
    EXPECT_FALSE(r.ok()) << t;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "invalid Base64 text");
    }
  }
  // Here padding itself is an error, as are the standard alphabet's "+" and "/".
  const char* url_bad[] = {"Zg==", "Zh", "+/8", "Z", "Zm9v\n", "Zm9vYmE="};
  for (const char* t : url_bad) {
    auto r = base64url_decode(t);
    EXPECT_FALSE(r.ok()) << t;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "invalid Base64url text");
    }
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // 37 is one more than a multiple of three, so successive lengths pass through every tail: 0, 37
  // and 74 leave 0, 1 and 2 bytes over.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::string bytes = all.substr(0, n);
    EXPECT_EQ(*base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(*base64url_decode(base64url_encode(bytes)), bytes);
  }
}

TEST(Base64, TheBulkEncoderWritesTheSameTextAsTheConstantTimeOne) {
  for (const auto& v : kVectors) EXPECT_EQ(base64_encode_bulk(v.bytes), v.base64);
  // Every byte value at every position of a group of three, and every
  // length of tail.
  std::string bytes;
  // The comparison comes before the push, so the first text is empty and the last has 769 bytes.
  // Since 7 is odd, each run of 256 steps visits every byte value once, and i / 256 shifts the
  // next run: step 0 gives 0, step 256 gives 1.
  for (int i = 0; i < 3 * 256 + 2; ++i) {
    EXPECT_EQ(base64_encode_bulk(bytes), base64_encode(bytes)) << bytes.size();
    bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
  }
}

TEST(Digest, Sha256OfKnownTexts) {
  EXPECT_EQ(hex_encode(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_encode(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length is explicit because the text starts with a zero byte. It must appear as "00", with
  // its leading zero kept.
  EXPECT_EQ(hex_encode(std::string("\x00\x7f\xff", 3)), "007fff");
}

TEST(Random, BytesAndUuidsHaveTheirShape) {
  EXPECT_EQ(random_bytes(0).size(), 0u);
  EXPECT_EQ(random_bytes(33).size(), 33u);
  // Two equal draws of 32 random bytes are too unlikely to make this test unstable.
  EXPECT_NE(random_bytes(32), random_bytes(32));
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = uuid_v4();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      // Hyphens split the 36 characters into groups of 8, 4, 4, 4 and 12; the rest must be
      // lower-case hexadecimal.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[k])) && !std::isupper(id[k])) << id;
      }
    }
    // The third group starts with the version digit, 4 for a random UUID.
    EXPECT_EQ(id[14], '4') << id;
    // The fourth group starts with the variant bits 10, which leaves 8, 9, a or b as its first
    // digit.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},           // é
      {"\xF0\x9F\x98\x80", true},   // the largest sequence length
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut short
      {"\x80", false},              // a lone continuation byte
      {"\xE2\x82", false},          // cut short inside three bytes
      {"a\xFF", false},
  };
  // PrintToString keeps a failure message readable when the text is not valid UTF-8.
  for (const auto& c : cases)
    EXPECT_EQ(valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, LossyAndPercentDecodingReplaceOnlyWhatIsBroken) {
  EXPECT_EQ(utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
  // The literals are split because "b" is a hexadecimal digit, so "\xFFb" would be read as one
  // longer escape.
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A sequence cut short gives one replacement character for each of its bytes, here two, not one
  // for the whole.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("a%2Fb%zz+%4", Decoded::utf8_lossy), "a/b%zz+%4");
  EXPECT_EQ(percent_decode("%C3%A9%FF", Decoded::utf8_lossy), "\xC3\xA9\xEF\xBF\xBD");
}

TEST(HexDigit, BothCasesAndNothingElse) {
  // Where char is signed, values from 128 up turn negative. They must still give -1, which matters
  // if the lookup ever indexes a table.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    EXPECT_EQ(hex_digit(ch), want) << c;
  }
}

// One decoder, the options its callers choose:
//   keep:   the URL module (url::percent_decode, bytes as they are);
//   strict: the IPC command name (a malformed escape refuses the name);
//   lossy:  the sign-in callback's query values and the page's asset paths
//           (malformed escapes kept, the result made UTF-8).
TEST(PercentDecode, EachCallersOptions) {
  // One input with the result of each option; strict is nullopt where the whole text must be
  // refused.
  struct Case {
    std::string text;
    std::string keep;
    std::optional<std::string> strict;
    std::string lossy;
  };
  // The decoded zero byte is written as std::string(1, '\0') because a literal "\0" would convert
  // to an empty string.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"plain", "plain", "plain", "plain"},
      {"a%2Fb", "a/b", "a/b", "a/b"},
      {"%3a%7C", ":|", ":|", ":|"},         // either case
      {"a+b", "a+b", "a+b", "a+b"},         // "+" is never a space here
      {"%41", "A", "A", "A"},               // an escape that ends the text
      {"%zz", "%zz", std::nullopt, "%zz"},  // not hexadecimal
      {"%4", "%4", std::nullopt, "%4"},     // cut short
      {"a%", "a%", std::nullopt, "a%"},     // a lone "%"
      {"%%41", "%A", std::nullopt, "%A"},   // the first "%" is no escape
      {"%2541", "%41", "%41", "%41"},       // decoded once, not twice
      {"%00", std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0')},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"%FF", "\xFF", "\xFF", "\xEF\xBF\xBD"},  // not UTF-8: bytes, or replaced
      {"\xFF", "\xFF", "\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure of any of the three comparisons, whose own messages would not
    // show it.
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Without a second argument the decoded bytes are returned as they are, even when they are not
    // UTF-8: "%FF" gives the single byte ff.
    EXPECT_EQ(percent_decode(c.text), c.keep);
    EXPECT_EQ(percent_decode_strict(c.text), c.strict);
    EXPECT_EQ(percent_decode(c.text, Decoded::utf8_lossy), c.lossy);
  }
}

}  // namespace

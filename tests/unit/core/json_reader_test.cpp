/*
 * Checks the strict JSON reader from raw text up to typed record fields, mostly through tables of
 * texts with the exact error or value expected. parse turns text into a tree of Node values that
 * remember where they began and ended. Record::of then views an object node, and its getters
 * return a value or an error built from those positions. Nodes built from a ready JSON value carry
 * no positions, so their errors name no place.
 */
#include "core/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::json::Node;
using core::json::parse;
using core::json::Record;

// Text accepted by mistake yields "<ok>", so it shows as an ordinary mismatch in the table.
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r.ok() ? std::string("<ok>") : r.error();
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(JsonParse, SyntaxErrorsNameThePlaceWhereReadingStopped) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":1}{}", "trailing characters at line 1 column 8"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,\n  2,\n  x]", "expected value at line 3 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\q\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1e99999999999]", "number out of range at line 1 column 13"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// 127 open containers are accepted; the 128th is refused as soon as its bracket is read, hence
// column 128.
TEST(JsonParse, NestingDeeperThanTheLimitIsRefused) {
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok());
  std::string deep(128, '[');
  deep += std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  // Each {"a": is five bytes, so the 128th brace is byte 127 * 5 + 1 = 636. The objects stay
  // unclosed, since the limit must be reported before the end of input is reached.
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

// A number without fraction or exponent is UInt, or Int when it has a minus sign, as long as it
// fits 64 bits; one step past either limit it becomes Float instead of an error. -0 is Float
// because an integer could not keep the sign.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    std::string text;
    Node::Kind kind;
  };
  const Case cases[] = {
      {"3", Node::Kind::UInt},
      {"0", Node::Kind::UInt},
      {"-3", Node::Kind::Int},
      {"-0", Node::Kind::Float},
      {"2.0", Node::Kind::Float},
      {"1e3", Node::Kind::Float},
      {"18446744073709551615", Node::Kind::UInt},
      {"18446744073709551616", Node::Kind::Float},
      {"-9223372036854775808", Node::Kind::Int},
      {"-9223372036854775809", Node::Kind::Float},
      {"1e-400", Node::Kind::Float},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615")->unsigned_, 18446744073709551615u);
  EXPECT_EQ(parse("-9223372036854775808")->integer, INT64_MIN);
  EXPECT_DOUBLE_EQ(parse("18446744073709551616")->number, 18446744073709551616.0);
  EXPECT_DOUBLE_EQ(parse("-1.25e2")->number, -125.0);
  // -0.0 equals 0.0 in a comparison, so the sign bit has to tell them apart.
  EXPECT_TRUE(std::signbit(parse("-0")->number));
  // Underflow rounds to zero, whereas overflow as in 1e400 is an error.
  EXPECT_EQ(parse("1e-400")->number, 0.0);
}

TEST(JsonParse, StringsDecodeEscapesAndKeepUtf8) {
  // The raw literal passes its backslashes on to the reader; the ordinary literal after it adds
  // the bytes C3 B6 themselves, so the last string mixes an escaped and an unescaped character.
  auto r = parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud83d\ude00", "\u0000", "h\u00e9llo w)"
                 "\xC3\xB6rld\"]");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->items.size(), 5u);
  EXPECT_EQ(r->items[0].text, "a\"\\/\b\f\n\r\t");
  EXPECT_EQ(r->items[1].text, "\xC3\xA9\xE2\x82\xAC");
  // The surrogate pair D83D DE00 joins into U+1F600, a single four-byte sequence.
  EXPECT_EQ(r->items[2].text, "\xF0\x9F\x98\x80");
  // Built by length, because a comparison with the literal "\0" would stop at the NUL and expect
  // an empty string.
  EXPECT_EQ(r->items[3].text, std::string(1, '\0'));
  EXPECT_EQ(r->items[4].text, "h\xC3\xA9llo w\xC3\xB6rld");
}

// The members list keeps both "a" pairs in text order, while find and to_json settle the repeated
// key by its last value, "x".
TEST(JsonParse, ObjectsKeepDuplicatesAndPositions) {
  auto r = parse("{\"a\": 1,\n \"b\": [true, null],\n \"a\": \"x\"}");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->members.size(), 3u);
  EXPECT_EQ(r->members[0].key, "a");
  EXPECT_EQ(r->members[2].key, "a");
  EXPECT_EQ(r->find("a")->text, "x");
  EXPECT_EQ(r->find("zz"), nullptr);
  EXPECT_EQ(r->members[2].key_end.line, 3u);
  EXPECT_EQ(r->members[2].key_end.column, 4u);
  EXPECT_EQ(r->members[1].value.start.line, 2u);
  EXPECT_EQ(r->members[1].value.start.column, 6u);
  EXPECT_EQ(r->members[1].value.end.column, 18u);
  EXPECT_EQ(r->end.line, 3u);
  EXPECT_EQ(r->end.column, 10u);
  EXPECT_EQ(r->to_json(), core::json::Json::parse(R"({"a":"x","b":[true,null]})"));
}

// A key may recur in different objects, but not within one. In the second text both b and a
// repeat; the second b ends at column 15, before the second a is reached, so b is the one
// reported.
TEST(JsonParse, UniqueRefusesTheFirstRepeatedKeyInTextOrder) {
  auto ok = core::json::parse_unique(R"({"a":{"b":1},"c":[{"b":2}]})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)["c"][0]["b"], 2);
  auto dup = core::json::parse_unique(R"({"a":{"b":1,"b":2},"a":3})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `b` at line 1 column 15");
}

// The limit is inclusive: [12] is exactly 4 bytes and passes, [123] is 5 and fails.
TEST(JsonParse, TooLongTextIsRefusedBeforeParsing) {
  core::json::ParseOptions options;
  options.max_bytes = 4;
  EXPECT_TRUE(parse("[12]", options).ok());
  EXPECT_FALSE(parse("[123]", options).ok());
}

TEST(JsonDescribe, ValuesAreShownAsOurPeersShowThem) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"3", "integer `3`"},
      {"-3", "integer `-3`"},
      {"2.5", "floating point `2.5`"},
      {"2.0", "floating point `2.0`"},
      {"1e3", "floating point `1000.0`"},
      {"-0", "floating point `-0.0`"},
      {"0.0", "floating point `0.0`"},
      {"1e16", "floating point `1e16`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"0.0001", "floating point `0.0001`"},
      {"0.00001", "floating point `0.00001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"1.5e300", "floating point `1.5e300`"},
      {"123.456", "floating point `123.456`"},
      {"0.1", "floating point `0.1`"},
      {"\"x\"", "string \"x\""},
      {R"("a\"b\\c\nd\u0001\u007f\u0085é")", "string \"a\\\"b\\\\c\\nd\\u{1}\\u{7f}\\u{85}é\""},
      {R"("caf\u00e9 \u00a0x\u0301\ufeff\u200b\u2028\ud83d\ude00")",
       "string \"café \\u{a0}x\\u{301}\\u{feff}\\u{200b}\\u{2028}\xF0\x9F\x98\x80\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(core::json::describe(*r), c.shown) << c.text;
  }
}

struct FieldCase {
  std::string text;
  std::string error;  // empty: reads
};

// A small record: id string required, count u32 optional, code i64, ratio f64.
std::string read_record(std::string_view text) {
  // The getters run in a fixed order and the first error is returned, so a row about count or a
  // later field needs a valid id.
  auto node = parse(text);
  if (!node.ok()) return node.error();
  auto record = Record::of(*node, "struct Thing");
  if (!record.ok()) return record.error();
  // A required string refuses null as a wrong type, while the opt_ getters take null like an
  // absent field.
  if (auto id = record->string("id"); !id.ok()) return id.error();
  if (auto n = record->opt_u32("count"); !n.ok()) return n.error();
  if (auto c = record->opt_i64("code"); !c.ok()) return c.error();
  if (auto f = record->opt_f64("ratio"); !f.ok()) return f.error();
  if (auto b = record->opt_boolean("on"); !b.ok()) return b.error();
  if (auto u = record->opt_u64("big"); !u.ok()) return u.error();
  return "";
}

// Where an error points depends on its kind. A missing field points at the object's closing brace,
// a duplicate at the closing quote of the second key. A wrong scalar points at its last byte, but
// a list or object at the position just before its opening bracket: {"id":3} gives column 7,
// {"id":{"a":1}} column 6.
TEST(JsonRecord, FieldsFailWithPeerTextsAndPositions) {
  // An integer outside the range is an invalid value; another kind of value is an invalid type.
  // -9223372036854775809 counts as a wrong type because the reader has already made it a Float.
  // f64 takes the integer 3, but u32 refuses 2.0.
  const FieldCase cases[] = {
      {R"({"id":"a"})", ""},
      {R"({"id":"a","count":null,"code":-5,"ratio":3,"on":true,"big":18446744073709551615})", ""},
      {R"({"x":1})", "missing field `id` at line 1 column 7"},
      {"{\"x\":1,\n\"y\":2\n}", "missing field `id` at line 3 column 1"},
      {R"({"id":3})", "invalid type: integer `3`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id": [1, 2]})", "invalid type: sequence, expected a string at line 1 column 7"},
      {R"({"id":{"a":1}})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":1,"id":"b"})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"id":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"id":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"({"id":"a","count":2.0})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 21"},
      {R"({"id":"a","count":"2"})", "invalid type: string \"2\", expected u32 at line 1 column 21"},
      {R"({"id":"a","code":1e3})",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 20"},
      {R"({"id":"a","code":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
      {R"({"id":"a","code":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 37"},
      {R"({"id":"a","ratio":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 21"},
      {R"({"id":"a","on":1})", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {R"({"id":"a","big":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"({"id":"a","count":null,"count":1})", "duplicate field `count` at line 1 column 30"},
      {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {"{\r\n  \"id\": \"a\",\r\n  \"id\": \"b\"\r\n}", "duplicate field `id` at line 3 column 6"},
      {R"([1])", "invalid type: sequence, expected struct Thing at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected struct Thing at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record(c.text), c.error) << c.text;
}

// For optional, null and an absent key both give a null pointer; present gives the null node
// itself, so a caller can tell the two apart. The outer * opens the result and leaves the pointer.
TEST(JsonRecord, RequiredOptionalAndPresentTellAbsentFromNull) {
  auto node = parse(R"({"a":null,"b":1})");
  ASSERT_TRUE(node.ok());
  auto r = Record::of(*node, "struct T");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->optional("a"), nullptr);
  EXPECT_EQ(*r->optional("zz"), nullptr);
  ASSERT_NE(*r->present("a"), nullptr);
  EXPECT_TRUE((*r->present("a"))->is_null());
  EXPECT_EQ(*r->present("zz"), nullptr);
  EXPECT_EQ((*r->required("b"))->unsigned_, 1u);
  EXPECT_EQ(r->required("zz").error(), "missing field `zz` at line 1 column 16");
}

// A record reports against its own node: the missing state points at the inner closing brace,
// column 19, not at the end of the whole text.
TEST(JsonRecord, NestedRecordsReportAtTheirOwnObject) {
  auto node = parse(R"({"status": {"x": 1}, "id": "t"})");
  ASSERT_TRUE(node.ok());
  auto task = Record::of(*node, "struct Task");
  ASSERT_TRUE(task.ok());
  const Node* status = *task->required("status");
  auto inner = Record::of(*status, "struct TaskStatus");
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(inner->string("state").error(), "missing field `state` at line 1 column 19");
  EXPECT_EQ(Record::of(*task->required("id").value(), "struct TaskStatus").error(),
            "invalid type: string \"t\", expected struct TaskStatus at line 1 column 30");
}

TEST(JsonRecord, ParsedValuesHaveNoPositionsAndNoDuplicates) {
  auto node = Node::from_json(core::json::Json::parse(R"({"id":3,"n":-2,"u":7,"f":1.5})"));
  auto r = Record::of(node, "struct T");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->string("id").error(), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(r->string("zz").error(), "missing field `zz`");
  EXPECT_EQ(*r->i64("n"), -2);
  EXPECT_EQ(*r->u32("u"), 7u);
  EXPECT_EQ(*r->f64("f"), 1.5);
  // OrderedJson keeps the text's order where Json would sort a before z, so this shows that
  // from_json follows the order it is given.
  auto ordered = Node::from_json(core::json::OrderedJson::parse(R"({"z":1,"a":2})"));
  ASSERT_EQ(ordered.members.size(), 2u);
  EXPECT_EQ(ordered.members[0].key, "z");
}

TEST(JsonList, ListsAndPlainValues) {
  auto node = parse(R"({"xs":[1,"a"],"s":"t"})");
  ASSERT_TRUE(node.ok());
  auto list = core::json::as_list(node->members[0].value);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*core::json::as_u64((**list)[0]), 1u);
  EXPECT_EQ(core::json::as_u64((**list)[1]).error(),
            "invalid type: string \"a\", expected u64 at line 1 column 12");
  EXPECT_EQ(core::json::as_list(node->members[1].value).error(),
            "invalid type: string \"t\", expected a sequence at line 1 column 21");
}

// One reading by the strict reader gives the value a JSON library would
// have read from the same text, member order and repeated keys included.
TEST(JsonTree, AnOrderedValueIsTheOneTheTextHolds) {
  // In the second text k repeats: OrderedJson keeps its first place and its last value,
  // {"k":3,"j":2}, and the reader's tree must fold to the same.
  for (const char* text : {
           R"({"z":1,"a":{"y":[1,-2,3.5,1e3,"s",null,true,false],"b":{}},"m":[]})",
           R"({"k":1,"j":2,"k":3})",
           R"([18446744073709551615,-9223372036854775808,-9223372036854775809,0,-0.0,0.1,2.5e-3])",
           R"("caf\u00e9 \ud83d\ude00")",
           R"(  {"deep":[[[{"x":[{}]}]]]}  )",
           "null",
       }) {
    auto node = parse(text);
    ASSERT_TRUE(node.ok()) << text << " " << node.error();
    // Comparing dumps also catches a changed number kind, since nlohmann's == treats 1000 and
    // 1000.0 as equal.
    EXPECT_EQ(node->to_ordered_json().dump(), core::json::OrderedJson::parse(text).dump()) << text;
  }
  // The one difference: an integer written "-0" is the reader's -0.0.
  EXPECT_EQ(parse("-0")->to_ordered_json().dump(), "-0.0");
}

}  // namespace

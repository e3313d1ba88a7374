#pragma once
// The strict JSON reader every record reader of the program is built on.
//
// `parse` keeps what a plain JSON value forgets: every member of an object in
// text order (a key given twice is kept twice), whether a number was written
// as an integer or with a fraction/exponent, and where in the text each value
// ended. `Record` then reads one object field by field and reports failures
// in the same words and positions as the readers our peers use:
//   missing field `id` at line 1 column 15
//   duplicate field `status` at line 1 column 30
//   invalid type: string "x", expected u32 at line 1 column 5
//   invalid value: integer `-1`, expected u32
// A Node built from an already parsed nlohmann value has no positions (no
// " at line …" suffix) and no duplicates (the value kept the last one).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace core::json {

using Json = nlohmann::json;                 // maps with sorted keys
using OrderedJson = nlohmann::ordered_json;  // members in insertion order

// 1-based line and column of the last character read, as our peers report
// them; line 0 means "not known" (the node came from a JSON value).
struct Pos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
};

struct Member;

struct Node {
  enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;     // Kind::Int (negative integers)
  std::uint64_t unsigned_ = 0;  // Kind::UInt (non-negative integers)
  double number = 0;            // Kind::Float (written with a fraction or exponent)
  std::string text;             // Kind::String
  std::vector<Node> items;      // Kind::Array
  std::vector<Member> members;  // Kind::Object, text order, duplicates kept
  Pos start;                    // just before the value's first character
  Pos end;                      // just after the value

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  // The last member named `key`, or null when there is none.
  const Node* find(std::string_view key) const;
  // A plain JSON value of this node; of duplicate keys the last one wins.
  Json to_json() const;
  // The same with every object's members in text order; a key given twice
  // keeps its first place and its last value, as a JSON value read from the
  // text would ("-0" stays the reader's -0.0).
  OrderedJson to_ordered_json() const;
  static Node from_json(const Json& value);
  static Node from_json(const OrderedJson& value);
  // An object without members.
  static Node object();
};

struct Member {
  std::string key;
  Pos key_end;  // just after the key's closing quote
  Node value;
};

struct ParseOptions {
  std::uint32_t max_depth = 128;      // this many nested lists/objects: "recursion limit exceeded"
  std::size_t max_bytes = 64u << 20;  // a longer text is refused before parsing
};

// Parses one JSON text; anything but white space after the value is
// "trailing characters at line L column C". Error texts follow the same
// wording as `Record`'s ("EOF while parsing a value at line 1 column 0",
// "expected value at line 1 column 1", "key must be a string …",
// "control character (\u0000-\u001F) found while parsing a string …").
Result<Node> parse(std::string_view text, const ParseOptions& options = {});

// Parses and converts in one step, for callers that only need duplicate keys
// refused: the first repeated key of any object fails the whole text with
// "duplicate field `k` at line L column C".
Result<Json> parse_unique(std::string_view text, const ParseOptions& options = {});

// Short description of a value for an invalid-type text:
// null, boolean `true`, integer `3`, floating point `2.5`, string "x", sequence, map.
std::string describe(const Node& value);

// " at line L column C" for a known position, "" otherwise.
std::string at(Pos pos);

// Where a complaint about `value` is placed: a list or object is reported
// where it begins (before its bracket), any other value just after it.
Pos error_pos(const Node& value);

// "invalid type: <describe(value)>, expected <expected>" with position, for a
// value of the wrong JSON type; "invalid value: …" for the right type out of
// range (a negative count, an integer too large for u32).
std::string invalid_type(const Node& value, std::string_view expected);
std::string invalid_value(const Node& value, std::string_view expected);

// Reads one record (JSON object) field by field.
//
// `expected` names the record in invalid-type texts ("struct Task"). Only the
// keys asked for are checked for repetition; unknown keys are ignored.
// Absent and null are the same for `optional`. A typed reader checks the
// first occurrence's value before it reports a repeated key, as a reader
// going through the text would. When a record has several faults, the one
// reported is the first the caller asks about, so read fields in the order
// the record lists them.
class Record {
 public:
  static Result<Record> of(const Node& node, std::string_view expected);
  // A record points into its node, so the node must outlive it.
  static Result<Record> of(Node&& node, std::string_view expected) = delete;

  const Node& node() const { return *node_; }

  // The node of `key`, or the missing-field text.
  Result<const Node*> required(std::string_view key) const;
  // The node of `key`, none when absent or null; a repeated key fails.
  Result<const Node*> optional(std::string_view key) const;
  // The node of `key`, none only when absent (null is returned as a node).
  Result<const Node*> present(std::string_view key) const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> opt_string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> opt_boolean(std::string_view key) const;
  Result<std::int64_t> i64(std::string_view key) const;
  Result<std::optional<std::int64_t>> opt_i64(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::uint32_t>> opt_u32(std::string_view key) const;
  Result<double> f64(std::string_view key) const;  // integers count as numbers
  Result<std::optional<double>> opt_f64(std::string_view key) const;

  // Error text for a value of `key` that is not what was expected, with position.
  std::string invalid_type(const Node& value, std::string_view expected) const;
  std::string invalid_value(const Node& value, std::string_view expected) const;
  std::string missing(std::string_view key) const;

 private:
  explicit Record(const Node* node) : node_(node) {}
  const Node* node_;
};

// Plain-value readers for list elements and nested values, same texts.
Result<std::string> as_string(const Node& value);
Result<bool> as_bool(const Node& value);
Result<std::int64_t> as_i64(const Node& value);
Result<std::uint64_t> as_u64(const Node& value);
Result<std::uint32_t> as_u32(const Node& value);
Result<double> as_f64(const Node& value);
// A list: "invalid type: …, expected a sequence" otherwise.
Result<const std::vector<Node>*> as_list(const Node& value);

}  // namespace core::json

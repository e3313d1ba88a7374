// The page's TypeScript types of the stream messages must describe exactly
// what the native writer sends: every recorded message of the golden files
// is checked against the interfaces in web/src/a2a/streamMsg.ts, member by
// member and in order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "a2a/stream_msg.hpp"
#include "golden.hpp"

namespace a2a {
namespace {

using OJ = core::json::OrderedJson;

// One line of an interface. The "?" is taken off the name and kept as the optional flag.
struct Member {
  std::string name;
  bool optional = false;
  std::string type;  // as written, without the ";"
};

// The interfaces as written, members in source order, with an index from the literal in a "type"
// member to the interface that declares it.
struct Contract {
  std::map<std::string, std::vector<Member>> interfaces;
  std::map<std::string, std::string> by_type;  // "chunk" -> "ChunkMsg"
};

std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A string literal type ("chunk" or 'chunk'): the formatter picks the quotes.
bool is_literal(const std::string& type) {
  return type.size() >= 2 && (type.front() == '"' || type.front() == '\'') &&
         type.back() == type.front();
}

// A line reader, not a TypeScript parser: it relies on each member standing on one line that ends
// in ";", and on the closing "}" standing alone. Lines outside an exported interface are ignored.
Contract read_contract() {
  std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/web/src/a2a/streamMsg.ts");
  EXPECT_TRUE(in.good()) << "web/src/a2a/streamMsg.ts is missing";
  Contract contract;
  std::string line, current;
  while (std::getline(in, line)) {
    const std::string prefix = "export interface ";
    if (line.rfind(prefix, 0) == 0) {
      current = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
      // Creates the entry at once, so an interface without members is still known.
      contract.interfaces[current];
      continue;
    }
    if (current.empty()) continue;
    std::string t = trim(line);
    if (t == "}") {
      current.clear();
      continue;
    }
    if (t.empty() || t.rfind("/", 0) == 0 || t.rfind("*", 0) == 0) continue;
    auto colon = t.find(':');
    EXPECT_NE(colon, std::string::npos) << line;
    EXPECT_EQ(t.back(), ';') << line;
    Member m;
    m.name = trim(t.substr(0, colon));
    if (m.name.back() == '?') {
      m.optional = true;
      m.name.pop_back();
    }
    // Leaves out the colon and the final ";". For "text: string;" the colon is at 4 and the size
    // is 13, so 7 characters from position 5 are taken and trimmed to "string".
    m.type = trim(t.substr(colon + 1, t.size() - colon - 2));
    if (m.name == "type" && m.type.size() > 2 && is_literal(m.type)) {
      contract.by_type[m.type.substr(1, m.type.size() - 2)] = current;
    }
    contract.interfaces[current].push_back(m);
  }
  return contract;
}

// Walks a JSON value and its written type together. It keeps a reference to the contract, which
// must outlive it. The where text grows with each level, so a failure names the exact member.
class Checker {
 public:
  explicit Checker(const Contract& c) : c_(c) {}

  void value(const OJ& v, const std::string& type, const std::string& where) {
    if (type == "JsonValue") return;
    // Must come before the comparisons below, which need the bare type name: "string | null"
    // accepts null here and is otherwise checked as "string".
    if (auto bar = type.find(" | null"); bar != std::string::npos) {
      if (v.is_null()) return;
      return value(v, type.substr(0, bar), where);
    }
    if (type == "string") {
      EXPECT_TRUE(v.is_string()) << where;
    } else if (type == "number") {
      EXPECT_TRUE(v.is_number()) << where;
    } else if (type == "boolean") {
      EXPECT_TRUE(v.is_boolean()) << where;
    } else if (is_literal(type)) {
      EXPECT_EQ(v, OJ(type.substr(1, type.size() - 2))) << where;
    } else if (type.ends_with("[]")) {
      ASSERT_TRUE(v.is_array()) << where;
      for (std::size_t i = 0; i < v.size(); ++i) {
        value(v[i], type.substr(0, type.size() - 2), where + "[" + std::to_string(i) + "]");
      }
    } else if (type == "StreamMsg") {
      ASSERT_TRUE(v.is_object() && v.contains("type")) << where;
      // The message's own "type" picks the interface, which then checks that same member against
      // its literal.
      auto it = c_.by_type.find(v["type"].get<std::string>());
      ASSERT_NE(it, c_.by_type.end()) << where << ": no interface for type " << v["type"];
      object(v, it->second, where);
    } else {
      object(v, type, where);
    }
  }

  void object(const OJ& v, const std::string& name, const std::string& where) {
    auto it = c_.interfaces.find(name);
    ASSERT_NE(it, c_.interfaces.end()) << where << ": no interface " << name;
    ASSERT_TRUE(v.is_object()) << where << ": not an object for " << name;
    std::vector<std::string> keys;
    for (const auto& [key, _] : v.items()) keys.push_back(key);
    // k marks the next key not yet matched. With members type, note? and text and keys type and
    // text, note is passed over as optional and text matches next. A key out of order never
    // matches, so k stays behind and the final check reports what is left.
    std::size_t k = 0;
    for (const Member& m : it->second) {
      if (k < keys.size() && keys[k] == m.name) {
        value(v[m.name], m.type, where + "." + m.name);
        ++k;
      } else {
        EXPECT_TRUE(m.optional) << where << ": " << name << "." << m.name
                                << " missing or out of order";
      }
    }
    EXPECT_EQ(k, keys.size()) << where << ": members not in " << name << ": " << v.dump();
  }

 private:
  const Contract& c_;
};

TEST(PageContract, EveryRecordedMessageMatchesTheTypes) {
  Contract contract = read_contract();
  // One interface for each message kind; two interfaces with the same literal would share an entry
  // and lower the count.
  EXPECT_EQ(contract.by_type.size(), 17u);
  Checker check(contract);
  int checked = 0;
  for (const golden::File& file : golden::load_all()) {
    for (const golden::Step& step : file.steps) {
      for (const std::string& m : step.messages) {
        // Parsed as OrderedJson because the check depends on the order of the keys.
        check.value(OJ::parse(m), "StreamMsg", file.name + ":" + std::to_string(step.line));
        ++checked;
      }
    }
  }
  // Keeps the test from passing when few or no messages were loaded.
  EXPECT_GT(checked, 17);
}

// Checks the envelope around a message, which the golden messages do not contain, once without the
// two ids and once with them.
TEST(PageContract, EventPayloadMatchesTheTypes) {
  Contract contract = read_contract();
  Checker check(contract);
  check.object(to_json(StreamEvt{"a", std::nullopt, std::nullopt, StreamMsg{event::Chunk{"x"}}}),
               "StreamEvt", "evt without ids");
  check.object(to_json(StreamEvt{"a", "m", "t",
                                 StreamMsg{event::Files{{FileLink{"n", "u", "text/plain", "r"}}}}}),
               "StreamEvt", "evt with ids");
}

}  // namespace
}  // namespace a2a

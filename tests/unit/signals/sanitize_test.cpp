/*
 * Checks how a Signal is cleaned by signals::sanitize and how frames and signals are turned from
 * and into JSON. Most tests build a signal with valid(), alter one part, pass it through and
 * compare what comes back. A bad code refuses the whole signal, timestamps and counts are
 * repaired, and a bad frame, attribute or optional text is dropped while the rest survives. Rules
 * are laid out as case tables, often with neighbouring rows on either side of a limit. The tests
 * share no mutable state here, so they do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "signals/record.hpp"

namespace {

using signals::Frame;
using signals::Json;
using signals::Signal;

// Baseline that sanitize accepts, so a different result can be put down to the part a test alters.
// The equal, finite timestamps keep the timestamp repair out of the other tests.
Signal valid(std::string code = "client.stream.dropped") {
  Signal s;
  s.code = std::move(code);
  s.first_ts = 100;
  s.last_ts = 100;
  return s;
}

// A refused code gives an empty optional, not a repaired signal. The accepted rows have one to
// five parts after the client prefix, made of lowercase letters, digits and underscores, with no
// part empty. The prefix and its dot take 7 bytes, so 89 letters reach the 96-byte limit and 90
// pass it.
TEST(Sanitize, CodeRule) {
  struct Case {
    std::string code;
    bool ok;
  } cases[] = {
      {"client.", false},
      {"client.a", true},
      {"client.a.b.c.d.e", true},
      {"client.a.b.c.d.e.f", false},
      {"client.Update.x", false},
      {"client.a-b", false},
      {"client..x", false},
      {"client.x.", false},
      {"other.a", false},
      {"client.update.check_failed", true},
      {"client.a9_b.0", true},
      {"client." + std::string(89, 'a'), true},   // 96 bytes
      {"client." + std::string(90, 'a'), false},  // 97 bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(signals::sanitize(valid(c.code)).has_value(), c.ok) << c.code;
}

TEST(Sanitize, Timestamps) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Read before sanitizing, so a timestamp replaced by the current time can be checked with >=
  // although its exact value is unknown.
  double before = signals::now();
  // Dereferences the result directly because bad timestamps are expected to be repaired, not to
  // refuse the signal.
  auto ts = [](double first, double last) {
    Signal s = valid();
    s.first_ts = first;
    s.last_ts = last;
    return *signals::sanitize(s);
  };
  auto reversed = ts(200, 100);
  EXPECT_EQ(reversed.first_ts, 100);
  EXPECT_EQ(reversed.last_ts, 200);

  // A last timestamp of 1e12 lies far beyond the clock, so the replaced first one stays below it
  // and no swap moves it to the other end.
  auto nan_first = ts(nan, 1e12);
  EXPECT_GE(nan_first.first_ts, before);
  auto negative_first = ts(-1, 5);
  EXPECT_EQ(negative_first.first_ts, 5);  // now, then ordered below the last
  EXPECT_GE(negative_first.last_ts, before);

  // An unusable last timestamp falls back to the first one, not to the clock: 50 and NaN become 50
  // and 50. Infinity is treated the same way.
  auto nan_last = ts(50, nan);
  EXPECT_EQ(nan_last.first_ts, 50);
  EXPECT_EQ(nan_last.last_ts, 50);

  auto inf_last = ts(50, std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf_last.last_ts, 50);

  auto neg_zero = ts(-0.0, -0.0);
  EXPECT_EQ(neg_zero.first_ts, 0.0);
  // Negative zero compares equal to 0.0, so the sign bit is what shows that the value came through
  // unchanged instead of being replaced like the -1 above.
  EXPECT_TRUE(std::signbit(neg_zero.first_ts));
}

// Counts are clamped to the range 1 to 1000000 and the signal is kept: 0 rises to 1, and 5000000
// falls to 1000000.
TEST(Sanitize, CountLimits) {
  struct Case {
    std::uint64_t in, out;
  } cases[] = {{0, 1}, {1, 1}, {1000000, 1000000}, {5000000, 1000000}};
  for (const auto& c : cases) {
    Signal s = valid();
    s.count = c.in;
    EXPECT_EQ(signals::sanitize(s)->count, c.out) << c.in;
  }
}

// The accepted rows start at a known root, have no empty part and end in a listed lowercase
// extension; a second dot, as in src/a.test.ts, is refused. At the length limit, 4 bytes of
// "src/", 193 letters and 3 bytes of ".rs" make 200.
TEST(Sanitize, FrameFileRule) {
  struct Case {
    std::string file;
    bool ok;
  } cases[] = {
      {"src/signals.rs", true},
      {"assets/App.js", true},
      {"src/a/b_c/d-e.tsx", true},
      {"quillon/src/lib.rs", true},
      {"src/signals/record.cpp", true},
      {"src/net/http_client.hpp", true},
      {"src/a.cc", true},
      {"src/a.h", true},
      {"src/a.test.ts", false},
      {"src//a.rs", false},
      {"src/.rs", false},
      {"lib/a.rs", false},
      {"src/a.RS", false},
      {"src/a.jsx", false},
      {"src/a.c", false},
      {"src/noext", false},
      {"quillon/lib/a.rs", false},
      {"src/" + std::string(193, 'a') + ".rs", true},   // 200 bytes
      {"src/" + std::string(194, 'a') + ".rs", false},  // 201 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(signals::valid_frame_file(c.file), c.ok) << c.file;
}

TEST(Sanitize, FrameRule) {
  struct Case {
    std::uint32_t line;
    std::optional<std::string> function;
    bool kept;
    // Expected name afterwards; nullopt covers both a name that was absent and one that was
    // cleared.
    std::optional<std::string> function_after;
  } cases[] = {
      {1000001, std::nullopt, false, std::nullopt},
      {1000000, std::nullopt, true, std::nullopt},
      {0, std::nullopt, true, std::nullopt},
      {3, "Aggregator::record", true, std::nullopt},
      {3, "<anonymous>", true, "<anonymous>"},
      {3, "$init", true, "$init"},
      {3, "_private.method", true, "_private.method"},
      {3, "has space", true, std::nullopt},
      {3, "9start", true, std::nullopt},
      {3, "", true, std::nullopt},
      {3, std::string(80, 'f'), true, std::string(80, 'f')},
      {3, std::string(81, 'f'), true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = signals::sanitize_frame(Frame{"src/lib.rs", c.line, c.function});
    ASSERT_EQ(f.has_value(), c.kept) << c.line;
    if (f) {
      EXPECT_EQ(f->function, c.function_after) << c.function.value_or("-");
      EXPECT_EQ(f->file, "src/lib.rs");
      EXPECT_EQ(f->line, c.line);
    }
  }
}

// The cap of 20 keeps the earliest frames. Each frame's line equals its index, so the line numbers
// show which frames survived.
TEST(Sanitize, FrameCapCountsOnlyValidFrames) {
  Signal all_valid = valid();
  for (std::uint32_t i = 0; i < 25; ++i) all_valid.frames.push_back({"src/a.rs", i, std::nullopt});
  auto a = signals::sanitize(all_valid);
  ASSERT_EQ(a->frames.size(), 20u);
  EXPECT_EQ(a->frames.back().line, 19u);

  Signal first_invalid = valid();
  for (std::uint32_t i = 0; i < 25; ++i)
    first_invalid.frames.push_back({i < 10 ? "lib/a.rs" : "src/a.rs", i, std::nullopt});
  // Frames 0 to 9 are refused, which leaves 10 to 24, or 15 frames. Cutting the list to 20 before
  // checking it would leave 10.
  auto b = signals::sanitize(first_invalid);
  ASSERT_EQ(b->frames.size(), 15u);
  EXPECT_EQ(b->frames.front().line, 10u);
}

// Fourteen valid attributes compete for twelve places. Key order decides, not the order written
// here, so stage and state, the last two in byte order, fall out.
TEST(Sanitize, AttributeCapInByteOrderOverValidKeys) {
  Signal s = valid();
  s.attrs = {{"stage", "a"},         {"phase", "b"},
             {"state", "c"},         {"reason", "d"},
             {"signal", "e"},        {"framework", "f"},
             {"provider", "openai"}, {"model", "gpt-4o@2024/x:y"},
             {"attempt", 1},         {"consecutive_failures", 2},
             {"exit_code", -3},      {"http_status", 503},
             {"duration_ms", 12.5},  {"retryable", true}};
  auto all = signals::sanitize(s);
  std::vector<std::string> keys;
  for (const auto& [k, v] : all->attrs) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"attempt", "consecutive_failures", "duration_ms",
                                            "exit_code", "framework", "http_status", "model",
                                            "phase", "provider", "reason", "retryable", "signal"}));

  // An invalid attribute does not take one of the twelve places.
  s.attrs["attempt"] = -1;
  // With attempt refused, thirteen valid keys remain: stage moves into the freed place and state
  // still misses out.
  auto with_invalid = signals::sanitize(s);
  EXPECT_EQ(with_invalid->attrs.size(), 12u);
  EXPECT_FALSE(with_invalid->attrs.contains("attempt"));
  EXPECT_TRUE(with_invalid->attrs.contains("stage"));
  EXPECT_FALSE(with_invalid->attrs.contains("state"));
}

// The rows cover unknown keys, wrong value types, numeric ranges and text patterns. A kept value
// must also come back unchanged.
TEST(Sanitize, AttributeValues) {
  struct Case {
    const char* key;
    const char* value_json;
    bool kept;
  } cases[] = {
      {"http_status", "1000", false},
      {"http_status", "0", true},
      {"http_status", "999", true},
      {"exit_code", "-1025", false},
      {"exit_code", "-1024", true},
      {"exit_code", "1024", true},
      {"attempt", "-1", false},
      {"attempt", "2.0", false},
      {"attempt", "1e3", false},
      {"attempt", "1000000", true},
      {"attempt", "1000001", false},
      {"duration_ms", "-1", false},
      {"duration_ms", "12.5", true},
      {"duration_ms", "604800000", true},
      {"duration_ms", "604800001", false},
      {"duration_ms", "1e3", true},
      {"retryable", "\"yes\"", false},
      {"retryable", "false", true},
      {"reason", "\"Timeout\"", false},
      {"reason", "\"timeout_2\"", true},
      {"reason", "\"2fast\"", false},
      {"reason", "\"\"", false},
      {"provider", "\"a b\"", false},
      {"model", "\"claude-3.5+x\"", true},
      {"url", "\"https\"", false},
      {"stage", "3", false},
  };
  for (const auto& c : cases) {
    Signal s = valid();
    // Parsing from text preserves the kind of number. 1e3 becomes floating point, which attempt
    // refuses and duration_ms accepts, although 1000 lies within both ranges.
    Json v = Json::parse(c.value_json);
    s.attrs = {{c.key, v}};
    auto out = signals::sanitize(s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->attrs.contains(c.key), c.kept) << c.key << "=" << c.value_json;
    if (c.kept) {
      EXPECT_EQ(out->attrs.at(c.key), v) << c.key;
    }
  }
}

// Each text is judged separately and a refused one is cleared without losing the signal. An empty
// version or platform counts as invalid.
TEST(Sanitize, OptionalTexts) {
  struct Case {
    std::optional<std::string> error_class, version, platform;
    bool class_kept, version_kept, platform_kept;
  } cases[] = {
      {"TypeError", "1.2.3+build.7", "linux-x86_64", true, true, true},
      {"9Lives", "1.2 beta", "Linux", false, false, false},
      {"a.b", std::string(65, '1'), std::string(33, 'a'), false, false, false},
      {std::string(81, 'E'), "", "", false, false, false},
      {"_Err2", std::string(64, '1'), std::string(32, 'a'), true, true, true},
  };
  for (const auto& c : cases) {
    Signal s = valid();
    s.error_class = c.error_class;
    s.version = c.version;
    s.platform = c.platform;
    auto out = signals::sanitize(s);
    // The failure messages dereference the inputs, so a new row must set all three texts, even
    // those expected to be dropped.
    EXPECT_EQ(out->error_class.has_value(), c.class_kept) << *c.error_class;
    EXPECT_EQ(out->version.has_value(), c.version_kept) << *c.version;
    EXPECT_EQ(out->platform.has_value(), c.platform_kept) << *c.platform;
  }
}

// The JSON types are checked as well as the frame rule. 10.0 and 1e1 equal 10 but are not
// integers, so they are refused. 4294967296 is one more than a 32-bit line can hold; plain
// narrowing would turn it into 0, an accepted line. A function of the wrong type costs just the
// name.
TEST(Sanitize, FrameFromJson) {
  struct Case {
    const char* json;
    bool frame;
    bool has_function;
  } cases[] = {
      {R"({"file":"assets/App.js","line":10})", true, false},
      {R"({"file":"assets/App.js","line":10,"function":"render"})", true, true},
      {R"({"file":"assets/App.js","line":10,"function":7})", true, false},
      {R"({"file":"assets/App.js","line":10.0})", false, false},
      {R"({"file":"assets/App.js","line":1e1})", false, false},
      {R"({"file":"assets/App.js","line":-1})", false, false},
      {R"({"file":"assets/App.js","line":4294967296})", false, false},
      {R"({"file":"assets/App.js","line":4294967295})", false, false},  // above the frame rule
      {R"({"line":10})", false, false},
      {R"({"file":3,"line":10})", false, false},
      {R"(["assets/App.js",10])", false, false},
      {R"({"file":"lib/x.js","line":1})", false, false},
  };
  for (const auto& c : cases) {
    auto f = signals::frame_from_json(Json::parse(c.json));
    EXPECT_EQ(f.has_value(), c.frame) << c.json;
    if (f) {
      EXPECT_EQ(f->function.has_value(), c.has_function) << c.json;
    }
  }
}

TEST(SignalJson, OptionalKeysLeftOutAndRead) {
  Signal s = valid();
  s.count = 3;
  // Both values are exact in binary floating point, so their printed form is predictable in the
  // text comparisons below.
  s.first_ts = 1.5;
  s.last_ts = 2.25;
  auto ordered = signals::to_ordered_json(s);
  // The ordered form has a fixed field order with component first, and leaves out unset texts and
  // empty lists instead of writing null or [].
  EXPECT_EQ(ordered.dump(),
            R"({"component":"client_desktop","code":"client.stream.dropped","severity":"error",)"
            R"("count":3,"first_ts":1.5,"last_ts":2.25})");

  s.error_class = "IoError";
  s.frames = {{"src/a.cpp", 4, "run"}};
  s.attrs = {{"reason", "eof"}};
  s.version = "1.0";
  s.platform = "linux-x86_64";
  // The sorted form orders keys by name at every level, so function comes before line inside the
  // frame.
  EXPECT_EQ(signals::to_sorted_json(s).dump(),
            R"({"attrs":{"reason":"eof"},"code":"client.stream.dropped",)"
            R"("component":"client_desktop","count":3,"error_class":"IoError","first_ts":1.5,)"
            R"("frames":[{"file":"src/a.cpp","function":"run","line":4}],"last_ts":2.25,)"
            R"("platform":"linux-x86_64","severity":"error","version":"1.0"})");
}

// The expected tag is a fixed text, so this passes only in a build whose platform() reports 64-bit
// x86 Linux.
TEST(Platform, Tag) {
  EXPECT_EQ(signals::platform(), "linux-x86_64");
}

}  // namespace

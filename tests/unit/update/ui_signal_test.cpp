/*
 * Reports signals as the page would and reads them back from the shared aggregator. Each case
 * calls reset first, so recorded returns just what that case reported. Both helpers hold the state
 * lock for their own body alone, and it is free again when report_ui_signal runs. The cases cover
 * which codes and severities are accepted, how many stack frames are kept and which attributes
 * survive.
 */
#include "update/ui_signal.hpp"

#include <gtest/gtest.h>

#include "signals/aggregator.hpp"

namespace {

using nlohmann::json;

void reset() {
  auto st = signals::state::lock();
  st.aggregator = signals::Aggregator{};
}

std::vector<signals::Signal> recorded() {
  auto st = signals::state::lock();
  // Copied out so that a test can look at the signals after the lock is released.
  std::vector<signals::Signal> out;
  for (const auto& [key, s] : st->groups()) out.push_back(s);
  return out;
}

json frame(unsigned line) {
  return json{{"file", "assets/index.js"}, {"line", line}};
}

struct FilterCase {
  const char* code;
  const char* severity;
  bool kept;
};

class UiSignalFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(UiSignalFilter, TakesOnlyThePageFamiliesAndExactSeverities) {
  reset();
  const auto& c = GetParam();
  signals::report_ui_signal(c.code, c.severity, std::nullopt, std::nullopt, std::nullopt);
  auto got = recorded();
  // Fatal on a mismatch, because got[0] below needs an entry.
  ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << c.code << " " << c.severity;
  if (c.kept) {
    EXPECT_EQ(got[0].code, c.code);
    EXPECT_EQ(signals::to_string(got[0].severity), c.severity);
    EXPECT_EQ(got[0].component, signals::Component::client_desktop);
  }
}

// "client.uix.a" and "client.rooms.x" begin like accepted families, so a prefix test without the
// closing dot would let them in. Severities must match in spelling and letter case.
INSTANTIATE_TEST_SUITE_P(Table, UiSignalFilter,
                         ::testing::Values(FilterCase{"client.ui.unhandled_error", "error", true},
                                           FilterCase{"client.room.stop_failed", "fatal", true},
                                           FilterCase{"client.room.post_failed", "info", true},
                                           FilterCase{"client.ui.x", "warning", true},
                                           FilterCase{"client.uix.a", "error", false},
                                           FilterCase{"client.rooms.x", "error", false},
                                           FilterCase{"client.update.check_failed", "error", false},
                                           FilterCase{"Client.ui.x", "error", false},
                                           FilterCase{"client.ui.", "error",
                                                      false},  // refused by the code rule
                                           FilterCase{"client.ui.x", "Error", false},
                                           FilterCase{"client.ui.x", "warn", false},
                                           FilterCase{"client.ui.x", "", false}));

TEST(UiSignal, KeepsAtMostTwentyUsableFrames) {
  struct Case {
    const char* name;
    json frames;
    std::size_t expected;
  };
  json many = json::array();
  for (unsigned i = 1; i <= 25; ++i) many.push_back(frame(i));
  // Five unusable frames precede twenty good ones. Cutting the list to twenty before filtering
  // would leave 15, so the limit has to count usable frames.
  json fractional_first = json::array();
  for (int i = 0; i < 5; ++i)
    fractional_first.push_back({{"file", "assets/index.js"}, {"line", 1.5}});
  for (unsigned i = 1; i <= 20; ++i) fractional_first.push_back(frame(100 + i));
  std::vector<Case> cases{{"25 valid", many, 20},
                          {"5 fractional then 20 valid", fractional_first, 20},
                          {"an object, not a list", frame(3), 0},
                          {"null", json(nullptr), 0}};
  for (const auto& c : cases) {
    reset();
    signals::report_ui_signal("client.ui.frames", "error", std::nullopt, c.frames, std::nullopt);
    auto got = recorded();
    ASSERT_EQ(got.size(), 1u) << c.name;  // the signal stays whatever its frames
    EXPECT_EQ(got[0].frames.size(), c.expected) << c.name;
    // Picks out the fractional list: both long lists have 25 entries, but this one starts with a
    // float. The earlier conditions keep the object and null cases from being indexed. The first
    // frame kept is 100 + 1 = 101.
    if (c.expected == 20 && c.frames.size() == 25 && c.frames[0]["line"].is_number_float()) {
      EXPECT_EQ(got[0].frames.front().line, 101u);
    }
  }
}

TEST(UiSignal, AttributesPassThroughTheAllowList) {
  reset();
  signals::report_ui_signal("client.ui.attrs", "error", std::string("TypeError"), std::nullopt,
                            json{{"reason", "timeout"}, {"url", "x"}});
  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  // `reason` is kept and `url` dropped, without the signal itself being refused.
  EXPECT_EQ(got[0].attrs.size(), 1u);
  EXPECT_EQ(got[0].attrs.count("reason"), 1u);
  EXPECT_EQ(got[0].error_class, std::optional<std::string>("TypeError"));
}

}  // namespace

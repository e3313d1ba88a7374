/*
 * Runs device::normalize_widget_snapshot over a table of inputs and compares the whole result text
 * with what each case wants. Small builders make the inputs that would be long to write out, such
 * as padded text, deep nesting and long row lists. Success and failure are folded into one string,
 * so a single equality check covers both. The match is byte for byte, which pins member order,
 * spacing and the defaults given to absent members.
 */
#include "device/widget_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SnapshotCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string input;
  std::string want;  // the record, or "error: " and the message
};

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A record opens with a brace, so the "error: " prefix keeps a failure from being taken for one.
std::string normalized(std::string_view input) {
  auto out = device::normalize_widget_snapshot(input);
  return out ? *out : "error: " + out.error();
}

// A valid snapshot padded with white space to exactly `size` bytes.
std::string padded(std::size_t size) {
  // These are 11 bytes, so padded(16384) appends 16373 spaces. A size below 11 must not be asked
  // for: the subtraction is unsigned and would wrap to a huge count.
  std::string text = R"({"rows":[]})";
  return text + std::string(size - text.size(), ' ');
}

// `more` is pasted in raw after the agent, so it has to start with its own comma: row("a",
// R"(,"needsYou":2)") gives {"agent":"a","needsYou":2}. Nothing is escaped in either argument.
std::string row(std::string_view agent, std::string_view more = "") {
  return R"({"agent":")" + std::string(agent) + "\"" + std::string(more) + "}";
}

// `place` counts from 1. The other rows have a blank agent, which the normaliser skips, so "late"
// shows up only if the reader gets that far. Skipped rows use up the limit too: with 60 rows, one
// at place 50 is found and one at 55 is not.
std::string rows_with_good_one_at(std::size_t place, std::size_t count) {
  std::string out = R"({"rows":[)";
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out += ",";
    out += i == place ? row("late") : R"({"agent":" "})";
  }
  return out + "]}";
}

// What comes back when no row, total or time is usable. Members stand in alphabetical order, and
// any wanted text in the table has to keep to that.
const std::string kEmpty = R"({"needsYou":0,"rows":[],"updatedAt":0})";

class WidgetSnapshot : public testing::TestWithParam<SnapshotCase> {};

TEST_P(WidgetSnapshot, Normalises) {
  const SnapshotCase& c = GetParam();
  EXPECT_EQ(normalized(c.input), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WidgetSnapshot,
    testing::Values(
        SnapshotCase{"exactly_the_cap_is_read", padded(16384), kEmpty},
        SnapshotCase{"one_byte_over_is_refused_unread", padded(16385),
                     "error: Widget snapshot is too large"},
        SnapshotCase{"not_json", "{rows:", "error: Widget snapshot is not JSON"},
        SnapshotCase{"two_values", R"({"rows":[]} {})", "error: Widget snapshot is not JSON"},
        SnapshotCase{"empty_text", "", "error: Widget snapshot is not JSON"},
        SnapshotCase{"nested_past_the_reader_cap", repeated("[", 200) + repeated("]", 200),
                     "error: Widget snapshot is not JSON"},
        SnapshotCase{"array_at_the_top", R"([{"rows":[]}])",
                     "error: Widget snapshot must be an object"},
        SnapshotCase{"rows_an_object", R"({"rows":{}})", "error: Widget snapshot needs rows"},
        SnapshotCase{"rows_missing", R"({"needsYou":2})", "error: Widget snapshot needs rows"},
        SnapshotCase{"empty_rows", R"({"rows":[]})", kEmpty},
        SnapshotCase{
            "five_rows_keep_three",
            R"({"rows":[)" + row("a") + "," + row("b") + "," + row("c") + "," + row("d") + "," +
                row("e") + "]}",
            R"({"needsYou":0,"rows":[{"agent":"a","needsYou":0,"status":""},{"agent":"b","needsYou":0,"status":""},{"agent":"c","needsYou":0,"status":""}],"updatedAt":0})"},
        SnapshotCase{"only_the_first_fifty_are_looked_at", rows_with_good_one_at(55, 60), kEmpty},
        SnapshotCase{
            "the_fiftieth_is_looked_at", rows_with_good_one_at(50, 60),
            R"({"needsYou":0,"rows":[{"agent":"late","needsYou":0,"status":""}],"updatedAt":0})"},
        SnapshotCase{
            "bad_rows_are_skipped",
            R"({"rows":[{"agent":"   "},{"agent":7},"scout",null,[],{"status":"x"},{"agent":"ok"}]})",
            R"({"needsYou":0,"rows":[{"agent":"ok","needsYou":0,"status":""}],"updatedAt":0})"},
        SnapshotCase{"agent_cut_to_forty", R"({"rows":[)" + row(repeated("a", 45)) + "]}",
                     R"({"needsYou":0,"rows":[{"agent":")" + repeated("a", 40) +
                         R"(","needsYou":0,"status":""}],"updatedAt":0})"},
        SnapshotCase{
            "status_cleaned",
            R"({"rows":[)" + row("a", R"(,"status":"  on\nthe\r\n  plan ")") + "]}",
            R"({"needsYou":0,"rows":[{"agent":"a","needsYou":0,"status":"on the plan"}],"updatedAt":0})"},
        SnapshotCase{"status_cut_to_eighty",
                     R"({"rows":[)" + row("a", R"(,"status":")" + repeated("s", 90) + "\"") + "]}",
                     R"({"needsYou":0,"rows":[{"agent":"a","needsYou":0,"status":")" +
                         repeated("s", 80) + R"("}],"updatedAt":0})"},
        SnapshotCase{
            "status_not_text_is_empty", R"({"rows":[)" + row("a", R"(,"status":5)") + "]}",
            R"({"needsYou":0,"rows":[{"agent":"a","needsYou":0,"status":""}],"updatedAt":0})"},
        SnapshotCase{
            "row_counts_capped_and_bad_ones_zero",
            R"({"rows":[)" + row("a", R"(,"needsYou":5000)") + "," + row("b", R"(,"needsYou":-2)") +
                "," + row("c", R"(,"needsYou":1.5)") + "]}",
            R"({"needsYou":999,"rows":[{"agent":"a","needsYou":999,"status":""},{"agent":"b","needsYou":0,"status":""},{"agent":"c","needsYou":0,"status":""}],"updatedAt":0})"},
        SnapshotCase{
            "total_from_the_rows",
            R"({"rows":[)" + row("a", R"(,"needsYou":2)") + "," + row("b", R"(,"needsYou":3)") +
                "]}",
            R"({"needsYou":5,"rows":[{"agent":"a","needsYou":2,"status":""},{"agent":"b","needsYou":3,"status":""}],"updatedAt":0})"},
        SnapshotCase{"total_capped", R"({"needsYou":20000,"rows":[]})",
                     R"({"needsYou":9999,"rows":[],"updatedAt":0})"},
        SnapshotCase{
            "negative_total_ignored",
            R"({"needsYou":-1,"rows":[)" + row("a", R"(,"needsYou":4)") + "]}",
            R"({"needsYou":4,"rows":[{"agent":"a","needsYou":4,"status":""}],"updatedAt":0})"},
        SnapshotCase{"total_with_an_exponent_ignored", R"({"needsYou":1e2,"rows":[]})", kEmpty},
        SnapshotCase{"total_past_sixty_four_bits_ignored",
                     R"({"needsYou":18446744073709551616,"rows":[]})", kEmpty},
        SnapshotCase{"largest_total_capped", R"({"needsYou":18446744073709551615,"rows":[]})",
                     R"({"needsYou":9999,"rows":[],"updatedAt":0})"},
        SnapshotCase{"time_kept", R"({"rows":[],"updatedAt":1700000000123})",
                     R"({"needsYou":0,"rows":[],"updatedAt":1700000000123})"},
        SnapshotCase{"time_with_a_fraction", R"({"rows":[],"updatedAt":1.5})", kEmpty},
        SnapshotCase{"time_as_text", R"({"rows":[],"updatedAt":"now"})", kEmpty},
        SnapshotCase{
            "unknown_members_dropped",
            R"({"agent":"top","status":"x","rows":[)" + row("a", R"(,"extra":1)") + "]}",
            R"({"needsYou":0,"rows":[{"agent":"a","needsYou":0,"status":""}],"updatedAt":0})"}),
    [](const testing::TestParamInfo<SnapshotCase>& info) { return std::string(info.param.name); });

}  // namespace

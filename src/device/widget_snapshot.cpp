/*
 * Rewrites the page's widget JSON into a small record of fixed shape. Faults in the outer shape
 * fail the call, while a bad row is skipped and a bad field falls back to a default. The row loop
 * also adds up the counts, which serve as the total when the page sends none.
 */
#include "device/widget_snapshot.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json_reader.hpp"
#include "device/clean_text.hpp"

namespace device {
namespace {

using core::json::Node;

// A number written without sign, fraction or exponent that fits 64 bits:
// the strict reader keeps exactly those as unsigned integers.
std::optional<std::uint64_t> whole(const Node* n) {
  if (!n || n->kind != Node::Kind::UInt) return std::nullopt;
  return n->unsigned_;
}

std::optional<std::string> cleaned(const Node* n, std::size_t max) {
  if (!n || n->kind != Node::Kind::String) return std::nullopt;
  return clean_text(n->text, max);
}

}  // namespace

core::Result<std::string> normalize_widget_snapshot(std::string_view json) {
  if (json.size() > kWidgetSnapshotMaxBytes) return core::Err("Widget snapshot is too large");
  auto parsed = core::json::parse(json, {.max_bytes = kWidgetSnapshotMaxBytes});
  if (!parsed) return core::Err("Widget snapshot is not JSON");
  const Node& top = *parsed;
  if (!top.is_object()) return core::Err("Widget snapshot must be an object");
  const Node* rows = top.find("rows");
  if (!rows || rows->kind != Node::Kind::Array) return core::Err("Widget snapshot needs rows");

  // Written by hand: the row's keys go out in their fixed order.
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  std::uint64_t sum = 0;
  const std::size_t looked_at = std::min(rows->items.size(), kWidgetRowsLookedAt);
  // A skipped row uses up a look but not a place: if the first of four rows has no agent, the
  // other three are kept.
  for (std::size_t i = 0; i < looked_at && kept.size() < kWidgetRowsKept; ++i) {
    const Node& row = rows->items[i];
    if (!row.is_object()) continue;
    auto agent = cleaned(row.find("agent"), kWidgetAgentChars);
    if (!agent) continue;
    // Capped before it is added, so three rows sum to at most 2997. A negative, fractional or
    // missing count becomes 0.
    const std::uint64_t needs =
        std::min(whole(row.find("needsYou")).value_or(0), kWidgetRowNeedsYouCap);
    sum += needs;
    kept.push_back({{"agent", *agent},
                    {"needsYou", needs},
                    {"status", cleaned(row.find("status"), kWidgetStatusChars).value_or("")}});
  }
  // A whole total from the page wins over the sum, even when it is 0. Without one, rows of 2 and
  // 1200 give 2 + 999 = 1001.
  const std::uint64_t total =
      std::min(whole(top.find("needsYou")).value_or(sum), kWidgetNeedsYouCap);
  nlohmann::ordered_json record = {{"needsYou", total},
                                   {"rows", std::move(kept)},
                                   {"updatedAt", whole(top.find("updatedAt")).value_or(0)}};
  return record.dump();
}

}  // namespace device

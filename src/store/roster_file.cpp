/*
 * Keeps the last roster as one compact JSON file tagged with a base. A read hands it out only for
 * that same base, so agents saved under one base are not returned for another. No lock is taken
 * here; a save replaces the whole file without first reading it.
 */
#include "store/files.hpp"
#include "store/store.hpp"

namespace store {
namespace {

using core::json::Node;
using core::json::OrderedJson;
using core::json::Record;

constexpr const char* kRosterFile = "roster.json";

core::Result<RosterSnapshot> read_snapshot(const Node& node) {
  auto r = QTRY(Record::of(node, "struct RosterSnapshot"));
  RosterSnapshot out;
  out.global_base = QTRY(r.string("globalBase"));
  out.saved_at = QTRY(r.u64("savedAt"));
  const Node* agents = QTRY(r.required("agents"));
  // One unreadable agent fails the whole snapshot instead of shortening the list.
  for (const Node& row : *QTRY(core::json::as_list(*agents)))
    out.agents.push_back(QTRY(store::read_my_agent(row)));
  return out;
}

}  // namespace

OrderedJson to_json(const RosterSnapshot& s) {
  OrderedJson agents = OrderedJson::array();
  for (const auto& a : s.agents) agents.push_back(store::to_json(a));
  OrderedJson out = OrderedJson::object();
  out["globalBase"] = s.global_base;
  out["savedAt"] = s.saved_at;
  out["agents"] = std::move(agents);
  return out;
}

std::optional<RosterSnapshot> get_roster(const Dir& dir, std::string_view base) {
  auto snapshot = files::read_record(dir / kRosterFile, files::kRosterCap, read_snapshot);
  // A base that differs only by a trailing slash does not match, and the caller sees the same
  // result as for a missing file.
  if (!snapshot || snapshot->global_base != base) return std::nullopt;
  return snapshot;
}

core::Status save_roster(const Dir& dir, const RosterSnapshot& snapshot) {
  auto bytes = QTRY(files::dump(to_json(snapshot), false));
  return files::write(dir, kRosterFile, bytes);
}

core::Status clear_roster(const Dir& dir) {
  return files::remove(dir / kRosterFile);
}

}  // namespace store

/*
 * Converts one roster agent between its struct and its JSON tree, in both directions. Writing
 * builds the nested objects first and moves them into their parent, and the insertion order
 * becomes the key order. Reading walks the same nesting through small helpers, and the first field
 * that fails its check returns an error up through the levels above, so the result is a complete
 * agent or none. A key renamed on one side must be renamed on the other as well.
 */
#include "store/my_agent.hpp"

#include <cmath>

namespace store {
namespace {

using core::json::Node;
using core::json::OrderedJson;
using core::json::Record;

// Tests whether a value is held, not what it is: an optional bool holding false becomes false, and
// only an empty one becomes null.
template <class T>
OrderedJson or_null(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// The finite check keeps NaN and infinity, which JSON cannot express, out of the tree itself, so
// code that reads the tree sees the same null as the file holds: 12.5 stays 12.5, NaN becomes
// null.
OrderedJson number_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? OrderedJson(*v) : OrderedJson(nullptr);
}

// When the key yields no node the list is empty, not an error; a single item that is not a string
// fails the whole list.
core::Result<std::vector<std::string>> string_list(const Record& rec, std::string_view key) {
  std::vector<std::string> out;
  const Node* node = QTRY(rec.optional(key));
  if (!node) return out;
  const auto* items = QTRY(core::json::as_list(*node));
  for (const auto& item : *items) out.push_back(QTRY(core::json::as_string(item)));
  return out;
}

// Unlike the lookup in string_list, a missing key is an error here.
core::Result<Record> sub_record(const Record& rec, std::string_view key, std::string_view what) {
  const Node* node = QTRY(rec.required(key));
  return Record::of(*node, what);
}

core::Result<AgentReadiness> read_readiness(const Record& r) {
  AgentReadiness out;
  out.online = QTRY(r.boolean("online"));
  out.auth_ready = QTRY(r.boolean("authReady"));
  out.transport_ready = QTRY(r.boolean("transportReady"));
  out.turn_admitted = QTRY(r.opt_boolean("turnAdmitted"));
  out.connection_state = QTRY(r.opt_string("connectionState"));
  out.durability = QTRY(r.string("durability"));
  return out;
}

core::Result<AgentLifecycleEvidence> read_evidence(const Record& r) {
  AgentLifecycleEvidence out;
  out.runtime_admission_reason_codes = QTRY(string_list(r, "runtimeAdmissionReasonCodes"));
  out.feature_degradation_codes = QTRY(string_list(r, "featureDegradationCodes"));
  out.observed_at = QTRY(r.opt_f64("observedAt"));
  out.runtime_boot_id = QTRY(r.opt_string("runtimeBootId"));
  out.placement_generation = QTRY(r.opt_i64("placementGeneration"));
  return out;
}

core::Result<AgentLifecycle> read_lifecycle(const Record& r) {
  AgentLifecycle out;
  out.version = QTRY(r.u64("version"));
  out.phase = QTRY(r.string("phase"));
  // The inner QTRY stops at a missing or malformed sub-record, the outer one at a bad field inside
  // it.
  out.readiness = QTRY(read_readiness(QTRY(sub_record(r, "readiness", "struct AgentReadiness"))));
  out.evidence =
      QTRY(read_evidence(QTRY(sub_record(r, "evidence", "struct AgentLifecycleEvidence"))));
  // Placement may be absent, but once there it must carry a generation; its desired kind may be
  // left out.
  if (const Node* p = QTRY(r.optional("placement"))) {
    auto pr = QTRY(Record::of(*p, "struct AgentPlacement"));
    AgentPlacement placement;
    placement.desired_kind = QTRY(pr.opt_string("desiredKind"));
    placement.generation = QTRY(pr.i64("generation"));
    out.placement = std::move(placement);
  }
  out.auth_status = QTRY(r.opt_string("authStatus"));
  return out;
}

}  // namespace

OrderedJson to_json(const MyAgent& a) {
  OrderedJson out = OrderedJson::object();
  out["name"] = a.name;
  out["displayName"] = or_null(a.display_name);
  out["url"] = a.url;
  out["online"] = a.online;
  out["lastSeen"] = number_or_null(a.last_seen);
  out["version"] = or_null(a.version);
  // Returns early because everything below dereferences the lifecycle; the key is still written,
  // as null.
  if (!a.lifecycle) {
    out["lifecycle"] = nullptr;
    return out;
  }
  const AgentLifecycle& l = *a.lifecycle;
  OrderedJson readiness = OrderedJson::object();
  readiness["online"] = l.readiness.online;
  readiness["authReady"] = l.readiness.auth_ready;
  readiness["transportReady"] = l.readiness.transport_ready;
  readiness["turnAdmitted"] = or_null(l.readiness.turn_admitted);
  readiness["connectionState"] = or_null(l.readiness.connection_state);
  readiness["durability"] = l.readiness.durability;
  OrderedJson evidence = OrderedJson::object();
  evidence["runtimeAdmissionReasonCodes"] = l.evidence.runtime_admission_reason_codes;
  evidence["featureDegradationCodes"] = l.evidence.feature_degradation_codes;
  evidence["observedAt"] = number_or_null(l.evidence.observed_at);
  evidence["runtimeBootId"] = or_null(l.evidence.runtime_boot_id);
  evidence["placementGeneration"] = or_null(l.evidence.placement_generation);
  OrderedJson lifecycle = OrderedJson::object();
  lifecycle["version"] = l.version;
  lifecycle["phase"] = l.phase;
  lifecycle["readiness"] = std::move(readiness);
  lifecycle["evidence"] = std::move(evidence);
  if (l.placement) {
    OrderedJson placement = OrderedJson::object();
    placement["desiredKind"] = or_null(l.placement->desired_kind);
    placement["generation"] = l.placement->generation;
    lifecycle["placement"] = std::move(placement);
  } else {
    lifecycle["placement"] = nullptr;
  }
  lifecycle["authStatus"] = or_null(l.auth_status);
  out["lifecycle"] = std::move(lifecycle);
  return out;
}

core::Result<MyAgent> read_my_agent(const Node& node) {
  auto r = QTRY(Record::of(node, "struct MyAgent"));
  MyAgent out;
  out.name = QTRY(r.string("name"));
  out.display_name = QTRY(r.opt_string("displayName"));
  out.url = QTRY(r.string("url"));
  out.online = QTRY(r.boolean("online"));
  out.last_seen = QTRY(r.opt_f64("lastSeen"));
  out.version = QTRY(r.opt_string("version"));
  if (const Node* l = QTRY(r.optional("lifecycle"))) {
    auto lr = QTRY(Record::of(*l, "struct AgentLifecycle"));
    out.lifecycle = QTRY(read_lifecycle(lr));
  }
  return out;
}

}  // namespace store

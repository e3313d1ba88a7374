/*
 * Stores the coordinator settings, with the cached route nested inside them, as one JSON file, and
 * clears them together with the roster. Reading checks the tree field by field and gives up at the
 * first bad one, so callers get complete settings or none. Reads, saves and clears take the same
 * recursive lock, which a caller may also hold across a read and the write that depends on it.
 */
#include "store/files.hpp"
#include "store/store.hpp"

namespace store {
namespace {

using core::json::Node;
using core::json::OrderedJson;
using core::json::Record;

constexpr const char* kCoordinatorFile = "coordinator.json";

std::recursive_mutex& coordinator_mutex() {
  static std::recursive_mutex m;
  return m;
}

core::Result<CachedCellRoute> read_route(const Node& node) {
  auto r = QTRY(Record::of(node, "struct CachedCellRoute"));
  CachedCellRoute out;
  const Node* discovery = QTRY(r.required("discovery"));
  out.discovery = QTRY(cell_contract::read_discovery(*discovery));
  out.selected_kind = QTRY(r.string("selectedKind"));
  out.selected_base_url = QTRY(r.string("selectedBaseUrl"));
  out.data_custody = QTRY(r.string("dataCustody"));
  out.data_transit = QTRY(r.string("dataTransit"));
  out.direct = QTRY(r.boolean("direct"));
  out.refreshed_at = QTRY(r.u64("refreshedAt"));
  return out;
}

core::Result<CoordinatorSettings> read_settings(const Node& node) {
  auto r = QTRY(Record::of(node, "struct CoordinatorSettings"));
  CoordinatorSettings out;
  // base_url stays empty when this lookup yields no node; a node that is not a string fails the
  // whole read.
  if (const Node* base = QTRY(r.present("baseUrl")))
    out.base_url = QTRY(core::json::as_string(*base));
  out.email = QTRY(r.opt_string("email"));
  if (const Node* route = QTRY(r.optional("cellRoute"))) out.cell_route = QTRY(read_route(*route));
  return out;
}

}  // namespace

// The returned object owns the lock, so the caller must keep it in a variable; a discarded result
// unlocks at once.
std::unique_lock<std::recursive_mutex> lock_coordinator() {
  return std::unique_lock<std::recursive_mutex>(coordinator_mutex());
}

core::Result<OrderedJson> to_json(const CoordinatorSettings& s) {
  OrderedJson out = OrderedJson::object();
  out["baseUrl"] = s.base_url;
  out["email"] = s.email ? OrderedJson(*s.email) : OrderedJson(nullptr);
  if (s.cell_route) {
    const CachedCellRoute& c = *s.cell_route;
    OrderedJson route = OrderedJson::object();
    // Writing the discovery is the one step here that reports failure, which is why this overload
    // returns a Result.
    route["discovery"] = QTRY(cell_contract::write_discovery(c.discovery));
    route["selectedKind"] = c.selected_kind;
    route["selectedBaseUrl"] = c.selected_base_url;
    route["dataCustody"] = c.data_custody;
    route["dataTransit"] = c.data_transit;
    route["direct"] = c.direct;
    route["refreshedAt"] = c.refreshed_at;
    out["cellRoute"] = std::move(route);
  } else {
    out["cellRoute"] = nullptr;
  }
  return out;
}

std::optional<CoordinatorSettings> get_coordinator(const Dir& dir) {
  auto guard = lock_coordinator();
  return files::read_record(dir / kCoordinatorFile, files::kCoordinatorCap, read_settings);
}

core::Status save_coordinator(const Dir& dir, const CoordinatorSettings& settings) {
  auto guard = lock_coordinator();
  // Both conversions finish before the file is touched, so a failure in either leaves the stored
  // settings as they were.
  auto json = QTRY(to_json(settings));
  auto bytes = QTRY(files::dump(json, true));
  return files::write(dir, kCoordinatorFile, bytes);
}

core::Status clear_coordinator(const Dir& dir) {
  auto guard = lock_coordinator();
  QTRY_VOID(clear_roster(dir));
  return files::remove(dir / kCoordinatorFile);
}

std::vector<std::string> clear_everything(const Dir& dir) {
  auto guard = lock_coordinator();
  std::vector<std::string> failures;
  for (const auto& path : {dir / "roster.json", dir / kCoordinatorFile})
    if (auto st = files::remove(path); !st)
      failures.push_back(path.string() + " (" + st.error() + ")");
  // A temporary of coordinator.json holds the email as the file did.
  const std::string_view removed[] = {"roster.json", kCoordinatorFile};
  // Runs under the lock that save_coordinator also takes, so it cannot delete a temporary which
  // another thread here is about to rename into coordinator.json.
  local_files::sweep_temporaries(dir, removed, local_files::Leftovers::all);
  return failures;
}

}  // namespace store

/*
 * Turns two configured files, a signed manifest and a store of trusted keys, into the one active
 * environment of the process. `load` does the checking: it reads both files, maps their JSON
 * through `Fields` into plain structs, runs the checks in a fixed order and builds a binding after
 * the signature holds. `initialize` calls it and publishes the outcome once through `g_binding`
 * and `g_set`; `active` and `initialized` then read that state without the mutex. Start-up has to
 * call `initialize` before the readers can report anything.
 */
#include "environment/environment.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <vector>

#include "cell_contract/ed25519.hpp"
#include "core/encoding.hpp"
#include "core/json_reader.hpp"
#include "environment/manifest.hpp"
#include "environment/rfc3339.hpp"

namespace environment {
namespace {

using core::json::Node;

// Members of a record given either as an object (unknown members refused) or,
// as our peers' readers also allow, as an array of the values in order.
class Fields {
 public:
  // `names` does double duty: it lists the members allowed in the object form and fixes the
  // positions of the array form, so callers address both by the same index. The array form needs
  // exactly one item per name, optional members included.
  static core::Result<Fields> of(const Node& node, std::string_view record,
                                 std::vector<std::string_view> names) {
    if (node.kind == Node::Kind::Array) {
      if (node.items.size() != names.size())
        return core::Err("invalid length " + std::to_string(node.items.size()) + ", expected " +
                         std::string(record) + " with " + std::to_string(names.size()) +
                         " elements" + core::json::at(node.end));
      // An empty `record_` marks the array form; the accessors branch on it.
      return Fields(&node, std::nullopt, std::move(names));
    }
    auto rec = QTRY(core::json::Record::of(node, record));
    for (const auto& member : node.members) {
      bool known = false;
      for (auto n : names) known = known || member.key == n;
      if (!known) {
        std::string expected;
        for (std::size_t i = 0; i < names.size(); ++i)
          expected += (i ? ", `" : "`") + std::string(names[i]) + "`";
        return core::Err("unknown field `" + member.key + "`, expected one of " + expected +
                         core::json::at(member.key_end));
      }
    }
    return Fields(&node, rec, std::move(names));
  }

  // Indexing `items` needs no bounds check as long as `index` is a position in `names`, because
  // `of` has matched the two lengths.
  core::Result<const Node*> required(std::size_t index) const {
    if (!record_) return &node_->items[index];
    return record_->required(names_[index]);
  }
  // Null when absent.
  core::Result<const Node*> present(std::size_t index) const {
    // The array form cannot leave a member out, so this is never null there; an unused optional
    // member has to be written as a JSON null.
    if (!record_) return &node_->items[index];
    auto node = QTRY(record_->present(names_[index]));
    return node;
  }
  core::Result<std::string> string(std::size_t index) const {
    const Node* node = QTRY(required(index));
    return core::json::as_string(*node);
  }

 private:
  Fields(const Node* node, std::optional<core::json::Record> record,
         std::vector<std::string_view> names)
      : node_(node), record_(record), names_(std::move(names)) {}
  // Borrowed: the node passed to `of` must outlive this object and the pointers that `required`
  // and `present` hand out.
  const Node* node_;
  std::optional<core::json::Record> record_;
  std::vector<std::string_view> names_;
};

struct Endpoints {
  std::string global, cell, edge, gateway;
};

struct Manifest {
  std::string schema_version, environment_id, environment_class;
  std::uint64_t generation = 0;
  std::string created_at, expires_at, topology;
  Endpoints endpoints;
  Node runtime, fixtures;
  // A `source` written as JSON null is kept as a null node, distinct from no value here; `load`
  // accepts both.
  std::optional<Node> source;  // absent
  std::string signer_key_id, signature;
};

struct TrustStore {
  std::string schema_version;
  std::map<std::string, std::string> keys;
};

core::Result<Endpoints> read_endpoints(const Node& node) {
  auto f = QTRY(Fields::of(node, "struct Endpoints", {"global", "cell", "edge", "gateway"}));
  Endpoints e;
  e.global = QTRY(f.string(0));
  e.cell = QTRY(f.string(1));
  e.edge = QTRY(f.string(2));
  e.gateway = QTRY(f.string(3));
  return e;
}

// The numbers below are positions in this list of names, so adding or moving a name means
// renumbering the reads. A top-level array can pass here, but `canonical_bytes` later refuses any
// document that is not an object.
core::Result<Manifest> read_manifest(const Node& node) {
  auto f = QTRY(Fields::of(node, "struct Manifest",
                           {"schema_version", "environment_id", "environment_class", "generation",
                            "created_at", "expires_at", "topology", "endpoints", "runtime",
                            "fixtures", "source", "signer_key_id", "signature"}));
  Manifest m;
  m.schema_version = QTRY(f.string(0));
  m.environment_id = QTRY(f.string(1));
  m.environment_class = QTRY(f.string(2));
  const Node* generation = QTRY(f.required(3));
  m.generation = QTRY(core::json::as_u64(*generation));
  m.created_at = QTRY(f.string(4));
  m.expires_at = QTRY(f.string(5));
  m.topology = QTRY(f.string(6));
  const Node* endpoints = QTRY(f.required(7));
  m.endpoints = QTRY(read_endpoints(*endpoints));
  // `runtime` and `fixtures` are copied whole and unchecked; `load` tests that they are objects.
  m.runtime = *QTRY(f.required(8));
  m.fixtures = *QTRY(f.required(9));
  if (const Node* source = QTRY(f.present(10))) m.source = *source;
  m.signer_key_id = QTRY(f.string(11));
  m.signature = QTRY(f.string(12));
  return m;
}

core::Result<TrustStore> read_trust_store(std::string_view text) {
  auto node = QTRY(core::json::parse(text));
  auto f = QTRY(Fields::of(node, "struct TrustStore", {"schema_version", "keys"}));
  TrustStore t;
  t.schema_version = QTRY(f.string(0));
  const Node* keys = QTRY(f.required(1));
  // The store itself may come as an array, but `keys` has no positional form: its member names are
  // the key ids.
  if (!keys->is_object())
    return core::Err("invalid type: " + core::json::describe(*keys) + ", expected a map" +
                     core::json::at(keys->end));
  for (const auto& member : keys->members)  // a repeated key id: the later one counts
    t.keys[member.key] = QTRY(core::json::as_string(member.value));
  return t;
}

// Reads in binary mode so the bytes arrive untranslated. An empty file is no error here; it gives
// an empty string, which is left to the parser.
core::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::Err(std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return core::Err(std::strerror(errno));
  return out.str();
}

Instant instant_of(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  // Integer division rounds toward zero, so times before 1970 need a borrow to keep the
  // nanoseconds positive. At -0.5 s, `s` is 0 and `rem` is -500,000,000; they become -1 and
  // 500,000,000, the form that `Instant` comparison relies on.
  if (rem < 0) {
    rem += 1'000'000'000;
    --s;
  }
  return Instant{s, static_cast<std::uint32_t>(rem)};
}

// Ties a class name to the prefix its environment ids must carry, so an id cannot claim one class
// while the manifest states another.
struct ClassRule {
  std::string_view name;
  std::string_view prefix;
};
constexpr ClassRule kClasses[] = {
    {"staging", "stage:"},
    {"production", "prod:"},
    {"development", "dev:"},
    {"certification", "cert:"},
};

std::string trim_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The write-once active environment.
std::mutex g_write;
// Says that `initialize` has succeeded, even when the result was "no environment". `g_binding`
// alone could not tell that from "not run yet".
std::atomic<bool> g_set{false};
// Written once, under `g_write` and before `g_set` turns true, and not changed afterwards. That is
// what lets `active` read it without a lock and hand out a pointer to it.
std::optional<EnvironmentBinding> g_binding;

}  // namespace

// The field checks come before the signature check, so their error texts speak of content not yet
// verified. No binding is returned until the signature has held. A new check belongs before the
// binding is built, and its place decides which error is reported when several things are wrong.
core::Result<std::optional<EnvironmentBinding>> load(const Variables& variables,
                                                     const Clock& clock) {
  using Out = std::optional<EnvironmentBinding>;
  // 1. Both variables or neither.
  auto manifest_path = variables("CORVANE_ENVIRONMENT_MANIFEST");
  auto trust_path = variables("CORVANE_ENVIRONMENT_TRUST");
  if (manifest_path.has_value() != trust_path.has_value())
    return core::Err(
        "CORVANE_ENVIRONMENT_MANIFEST and CORVANE_ENVIRONMENT_TRUST must be set together");
  // The two are known to agree here, so testing one is enough. A variable set to an empty text
  // still counts as set and goes on to the file read.
  if (!manifest_path) return Out{};

  // 2. Both files, whole.
  auto manifest_text = read_file(*manifest_path);
  if (!manifest_text)
    return core::Err("read environment manifest " + *manifest_path + ": " + manifest_text.error());
  auto trust_text = read_file(*trust_path);
  if (!trust_text)
    return core::Err("read environment trust store " + *trust_path + ": " + trust_text.error());
  if (!core::encoding::valid_utf8(*manifest_text))
    return core::Err("read environment manifest " + *manifest_path +
                     ": stream did not contain valid UTF-8");
  if (!core::encoding::valid_utf8(*trust_text))
    return core::Err("read environment trust store " + *trust_path +
                     ": stream did not contain valid UTF-8");

  // 3. One instant for every time check.
  const Instant now = instant_of(clock());

  // 4. The generic document (a repeated member keeps its last value), then the record.
  auto parsed = core::json::parse(*manifest_text);
  if (!parsed) return core::Err("parse environment manifest: " + parsed.error());
  // Both the record below and the signed bytes come from this one value. With a repeated member
  // already reduced to its last value, the fields acted on are the same ones the signature covers.
  const core::json::Json document = parsed->to_json();
  // The temporary node lives until `read_manifest` returns, and the `Manifest` holds copies, so
  // nothing is left pointing into it.
  auto manifest = read_manifest(Node::from_json(document));
  if (!manifest) return core::Err("invalid environment manifest: " + manifest.error());
  const Manifest& m = *manifest;

  // 5.
  auto trust = read_trust_store(*trust_text);
  if (!trust) return core::Err("invalid environment trust store: " + trust.error());

  // 6.-8.
  if (m.schema_version != "corvane.environment/v1" ||
      trust->schema_version != "corvane.environment-trust/v1")
    return core::Err("unsupported environment contract version");
  const ClassRule* rule = nullptr;
  for (const auto& c : kClasses)
    if (c.name == m.environment_class) rule = &c;
  if (!rule) return core::Err("unsupported environment class");
  // For example, class "staging" with id "stage:a" and generation 1 passes, while "prod:a" under
  // the same class fails. Generation 0 is refused, so a binding always carries at least 1.
  if (!m.environment_id.starts_with(rule->prefix) || m.generation == 0)
    return core::Err("environment ID/class/generation mismatch");

  // 9.-10.
  auto expires = parse_rfc3339(m.expires_at);
  if (!expires) return core::Err("environment expiry is invalid");
  // The comparison is strict: a manifest whose expiry equals the current instant is already
  // expired.
  if (!(*expires > now)) return core::Err("environment manifest is expired");
  auto created = parse_rfc3339(m.created_at);
  if (!created) return core::Err("environment creation time is invalid");
  if (!(*expires > *created)) return core::Err("environment expiry must follow creation");

  // 11.
  if (m.topology.empty() || !m.runtime.is_object() || !m.fixtures.is_object() ||
      (m.source && !m.source->is_null() && !m.source->is_object()))
    return core::Err("environment topology/runtime/fixtures/source are invalid");

  // 12.-13.
  const std::string cell = QTRY(parse_url(m.endpoints.cell, m.environment_class, "Cell"));
  // The cell, edge and gateway endpoints must pass the same rules as the global one, but the
  // binding keeps only the global base.
  const std::string edge = QTRY(parse_url(m.endpoints.edge, m.environment_class, "Edge"));
  const std::string gateway = QTRY(parse_url(m.endpoints.gateway, m.environment_class, "gateway"));
  const std::string global = QTRY(parse_url(m.endpoints.global, m.environment_class, "Global"));
  if (m.topology == "monolith" &&
      (trim_slashes(m.endpoints.cell) != global || trim_slashes(m.endpoints.edge) != global ||
       trim_slashes(m.endpoints.gateway) != global))
    return core::Err("monolith environment endpoints must match");

  // 14.-18.
  auto key_text = trust->keys.find(m.signer_key_id);
  if (key_text == trust->keys.end()) return core::Err("environment signer is not trusted");
  const auto key = QTRY(algorithm_value(key_text->second, "environment public key", 32));
  // Having 32 bytes does not make a key: they must also decode to a curve point, which gets its
  // own error before any verification.
  if (!cell_contract::is_curve_point(std::span<const unsigned char, 32>(key.data(), 32)))
    return core::Err("environment public key is invalid");
  // The exact count matters: the fixed-size spans below take 32 and 64 bytes from `data()` without
  // checking the length.
  const auto signature = QTRY(algorithm_value(m.signature, "environment signature", 64));
  // Built from the whole document instead of the `Manifest` struct, so the nested contents of
  // `runtime`, `fixtures` and `source` are covered too.
  const std::string bytes = QTRY(canonical_bytes(document));
  if (!cell_contract::ed25519_verify(std::span<const unsigned char, 32>(key.data(), 32),
                                     std::span<const unsigned char, 64>(signature.data(), 64),
                                     bytes))
    return core::Err("environment signature verification failed");

  // 19.-20.
  EnvironmentBinding binding{m.environment_id, m.environment_class, m.generation, global, {}};
  // Looked up only once a manifest has been verified; without an environment the variable has no
  // effect.
  if (auto session = variables("CORVANE_DEVELOPMENT_SESSION")) {
    if (m.environment_class != "development" && m.environment_class != "certification")
      return core::Err("a development session cannot target staging/production");
    // Only the prefix is tested here; the rest of the token is passed on as it is.
    if (!session->starts_with(kGlobalSessionPrefix))
      return core::Err("CORVANE_DEVELOPMENT_SESSION is invalid");
    binding.development_session = std::move(*session);
  }
  (void)cell, (void)edge, (void)gateway;
  return Out{std::move(binding)};
}

core::Result<std::optional<EnvironmentBinding>> initialize(const Variables& variables,
                                                           const Clock& clock) {
  // Runs outside the lock, so file reads do not hold up other callers. Two threads may both load,
  // and the first to take the lock sets the result. A failure returns here and leaves the shared
  // state untouched, including a binding set earlier.
  auto loaded = QTRY(load(variables, clock));
  std::lock_guard lock(g_write);
  if (!g_set.load(std::memory_order_acquire)) {
    g_binding = std::move(loaded);
    // Must stay after the assignment: the release store pairs with the acquire loads in `active`
    // and `initialized`, so a thread that sees true also sees the finished binding.
    g_set.store(true, std::memory_order_release);
  }
  return g_binding;
}

core::Result<std::optional<EnvironmentBinding>> initialize() {
  Variables process = [](std::string_view name) -> std::optional<std::string> {
    // `getenv` needs a terminated string, which a `string_view` does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    // A value that is not UTF-8 reads as unset. If that befalls one of the two path variables,
    // `load` reports that they must be set together.
    if (!value || !core::encoding::valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
  return initialize(process, [] { return std::chrono::system_clock::now(); });
}

const EnvironmentBinding* active() {
  // The flag is tested first because `g_binding` may be read only after the acquire load has seen
  // true. The pointer given back stays valid while the process runs, since the binding is not
  // replaced.
  if (!g_set.load(std::memory_order_acquire) || !g_binding) return nullptr;
  return &*g_binding;
}

// Can be true while `active` gives null: that is a successful start with no environment
// configured.
bool initialized() {
  return g_set.load(std::memory_order_acquire);
}

}  // namespace environment

/*
 * Turns the coordinator's JSON answers about agents and hosts into complete records, and keeps the
 * last roster in a mutex-guarded cell for short reuse. A fetch runs from list_agents through
 * agents_from_answer to agent_from_answer, where small readers turn missing or mistyped values
 * into absent ones, so a malformed element yields defaults rather than an error. list_agents does
 * not fill the cell: a caller hands the result to remember_verified_roster and must ask fresh or
 * match with the same base and bearer. cached_my_agents takes a separate path, from the stored
 * session to the saved snapshot, and does not consult the cell.
 */
#include "coordinator/roster.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "coordinator/answers.hpp"
#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/urls.hpp"
#include "core/encoding.hpp"
#include "net/status_text.hpp"
#include "store/store.hpp"

namespace coordinator {
namespace {

using core::json::Node;
using core::json::OrderedJson;
using Kind = Node::Kind;

// The member `key` of an object; null for anything else, so malformed
// answers read as absent values.
const Node* member(const Node* node, std::string_view key) {
  return node && node->is_object() ? node->find(key) : nullptr;
}

// Tests presence, not type: a member of the wrong type still counts, which matters where presence
// picks between two sources.
bool has_key(const Node* node, std::string_view key) {
  return member(node, key) != nullptr;
}

std::optional<std::string> text(const Node* node) {
  if (node && node->kind == Kind::String) return node->text;
  return std::nullopt;
}

// Unlike text, treats "" as absent, so a blank label or display name is not shown as a real one.
std::optional<std::string> non_empty_text(const Node* node) {
  auto t = text(node);
  if (t && t->empty()) return std::nullopt;
  return t;
}

// Nothing is coerced: the number 1 or the string "true" reads as absent, which callers then turn
// into their own default.
std::optional<bool> boolean(const Node* node) {
  if (node && node->kind == Kind::Bool) return node->boolean;
  return std::nullopt;
}

// Accepts all three numeric kinds, but a double cannot hold every integer above 2^53, so exact
// counters go through signed_integer instead.
std::optional<double> number(const Node* node) {
  if (!node) return std::nullopt;
  switch (node->kind) {
    case Kind::Int:
      return static_cast<double>(node->integer);
    case Kind::UInt:
      return static_cast<double>(node->unsigned_);
    case Kind::Float:
      return node->number;
    default:
      return std::nullopt;
  }
}

// An integer written without fraction or exponent that fits 64 signed bits.
std::optional<std::int64_t> signed_integer(const Node* node) {
  if (!node) return std::nullopt;
  if (node->kind == Kind::Int) return node->integer;
  // The bound is tested before the cast: 9223372036854775807 is accepted, while
  // 9223372036854775808 reads as absent instead of turning negative.
  if (node->kind == Kind::UInt &&
      node->unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(node->unsigned_);
  return std::nullopt;
}

std::vector<std::string> text_items(const Node* node) {
  std::vector<std::string> out;
  if (!node || node->kind != Kind::Array) return out;
  // Items of other kinds are skipped and the rest keep their order: ["a", 1, "b"] gives a and b.
  for (const Node& item : node->items)
    if (item.kind == Kind::String) out.push_back(item.text);
  return out;
}

// `element` is needed only for the auth_status fallback at the end. Nested blocks may be missing,
// because member accepts null and passes the absence on until a default is taken.
AgentLifecycle lifecycle_from(const Node& lifecycle, const Node& element) {
  AgentLifecycle out;
  const Node* version = member(&lifecycle, "version");
  // Only the unsigned kind is taken; anything else leaves the record's default version.
  if (version && version->kind == Kind::UInt) out.version = version->unsigned_;
  out.phase = text(member(&lifecycle, "phase")).value_or("unknown");

  const Node* readiness = member(&lifecycle, "readiness");
  out.readiness.online = boolean(member(readiness, "online")).value_or(false);
  out.readiness.auth_ready = boolean(member(readiness, "auth_ready")).value_or(false);
  out.readiness.transport_ready = boolean(member(readiness, "transport_ready")).value_or(false);
  // Kept optional, so an admission that was not reported stays distinct from one reported as
  // false.
  out.readiness.turn_admitted = boolean(member(readiness, "turn_admitted"));
  out.readiness.connection_state = text(member(readiness, "connection_state"));
  out.readiness.durability = text(member(readiness, "durability")).value_or("unknown");

  const Node* evidence = member(&lifecycle, "evidence");
  out.evidence.runtime_admission_reason_codes =
      text_items(member(evidence, "runtime_admission_reason_codes"));
  out.evidence.feature_degradation_codes =
      text_items(member(evidence, "feature_degradation_codes"));
  out.evidence.observed_at = number(member(evidence, "observed_at"));
  out.evidence.runtime_boot_id = text(member(evidence, "runtime_boot_id"));
  out.evidence.placement_generation = signed_integer(member(evidence, "placement_generation"));

  const Node* placement = member(&lifecycle, "placement");
  // The generation decides whether there is a placement at all: without a valid one desired_kind
  // is dropped too, while with one desired_kind may still be absent.
  if (auto generation = signed_integer(member(placement, "generation")))
    out.placement = AgentPlacement{text(member(placement, "desired_kind")), *generation};

  // A legacy block that names the status is the authority; otherwise the
  // element's own field.
  const Node* legacy = member(&lifecycle, "legacy");
  // The source is chosen by presence before the type is looked at: a legacy auth_status of 5
  // yields no status even when the element's own field holds a usable string.
  const Node* auth = has_key(legacy, "auth_status") ? member(legacy, "auth_status")
                                                    : member(&element, "auth_status");
  // An oversized status is dropped whole, not cut: 64 bytes are kept, 65 leave the field at its
  // default.
  if (auto status = text(auth); status && !status->empty() && status->size() <= 64)
    out.auth_status = std::move(status);
  return out;
}

// The gateway URL under the fetch base. A name the URL builder refuses ("",
// "." or "..") still gets a URL under the base, never the element's own:
// the empty name an empty segment, the dot names none.
std::optional<std::string> gateway_url(std::string_view base, const std::string& name) {
  if (auto routed = routed_agent_url(base, name)) return routed;
  // The fallback builds a URL with the segment "a" and then extends its path by hand. For the name
  // "" the path ends in a, "", ""; for "." it ends in a, "". None is returned only when the base
  // itself is refused.
  auto u = coordinator_url(base, {"a"});
  if (!u) return std::nullopt;
  if (name.empty()) u->path.push_back("");
  u->path.push_back("");
  return u->href();
}

// Storing and looking up both hash through here; if the two sides differed, no lookup would match.
std::string digest(std::string_view bearer) {
  return core::encoding::sha256(bearer);
}

}  // namespace

// Cannot fail: each field falls back by itself, so one bad value does not cost the rest of the
// element.
MyAgent agent_from_answer(const Node& element, std::string_view base) {
  MyAgent out;
  out.name = text(member(&element, "name")).value_or("");
  if (auto url = gateway_url(base, out.name))
    out.url = std::move(*url);
  else
    out.url = text(member(&element, "url")).value_or("");
  // The camelCase spelling wins by being present: a displayName of "" gives no display name even
  // when display_name is filled in.
  out.display_name = has_key(&element, "displayName")
                         ? non_empty_text(member(&element, "displayName"))
                         : non_empty_text(member(&element, "display_name"));
  out.online = boolean(member(&element, "online")).value_or(false);
  out.last_seen = number(member(&element, "last_seen"));
  out.version = text(member(&element, "version"));
  const Node* lifecycle = member(&element, "lifecycle");
  // Both blocks must be present for the record to have a lifecycle, but their contents may be
  // malformed, since lifecycle_from fills in defaults.
  if (has_key(lifecycle, "readiness") && has_key(lifecycle, "evidence"))
    out.lifecycle = lifecycle_from(*lifecycle, element);
  return out;
}

std::vector<MyAgent> agents_from_answer(const Node& answer, std::string_view base) {
  std::vector<MyAgent> out;
  const Node* agents = member(&answer, "agents");
  if (!agents || agents->kind != Kind::Array) return out;
  out.reserve(agents->items.size());
  // No element is filtered out, so one that is not an object becomes a record with an empty name.
  for (const Node& element : agents->items) out.push_back(agent_from_answer(element, base));
  return out;
}

core::Result<std::vector<MyAgent>> list_agents(std::string_view base, std::string_view bearer) {
  auto request = net::Request::get(std::string(base) + "/me/agents");
  request.bearer(bearer);
  auto answer = send(std::move(request));
  if (!answer) return core::Err("list agents: " + answer.error());
  // Tested before the general failure case, so a rejected bearer gives the fixed kSessionExpired
  // text rather than a message with the status.
  if (answer->status == 401) return core::Err(std::string(kSessionExpired));
  if (!answer->success())
    return core::Err("/me/agents returned " + net::status_text(answer->status));
  // A body that does not parse is an error, but valid JSON without an `agents` array passes as an
  // empty roster.
  auto body = core::json::parse(answer->body);
  if (!body) return core::Err(std::string(kDecodeError));
  return agents_from_answer(*body, base);
}

std::optional<MyAgent> matching_agent(const std::vector<MyAgent>& agents, std::string_view url,
                                      std::string_view name) {
  for (const MyAgent& agent : agents) {
    // The plain text comparison comes first and spares normalising the URLs of agents with other
    // names.
    if (agent.name != name) continue;
    auto normalised = normalize_agent_endpoint_url(agent.url);
    if (normalised && *normalised == url) return agent;
  }
  return std::nullopt;
}

VerifiedRosterCell::VerifiedRosterCell(Clock clock) : clock_(std::move(clock)) {}

void VerifiedRosterCell::remember(std::string_view base, std::string_view bearer,
                                  std::vector<MyAgent> agents) {
  // The copy of the base, the hash and the clock call are all done before the lock is taken, so
  // readers wait only for the exchange. The age therefore counts from this call, not from the
  // start of the fetch.
  Content next{std::string(base), digest(bearer), clock_(), std::move(agents)};
  std::optional<Content> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(content_, std::move(next));
  }
  // The old roster is freed outside the lock.
}

void VerifiedRosterCell::forget() {
  // Declared before the guard on purpose of order: locals are destroyed in reverse, so the mutex
  // is released first and the old roster freed after it. Swapping the two lines would free the
  // roster under the lock.
  std::optional<Content> previous;
  std::lock_guard lock(mutex_);
  previous.swap(content_);
}

bool VerifiedRosterCell::applies(std::string_view base, const std::string& token_digest,
                                 std::chrono::steady_clock::time_point now) const {
  // The base is compared as plain text, so two spellings that differ by a trailing slash are
  // different keys and the copy does not apply.
  if (!content_ || content_->base != base || content_->token_digest != token_digest) return false;
  // The cast drops the fraction: 59.9 s counts as 59 and still applies, 60.0 s does not.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(now - content_->verified_at);
  return elapsed < kVerifiedRosterSeconds;
}

std::optional<std::vector<MyAgent>> VerifiedRosterCell::fresh(std::string_view base,
                                                              std::string_view bearer) const {
  const std::string d = digest(bearer);
  // Read before locking, so a remember that finishes in between can leave verified_at later than
  // `now`. The elapsed time is then negative and the copy still counts as fresh.
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  if (!applies(base, d, now)) return std::nullopt;
  // Returns a copy made under the lock, so the caller can use it while another thread replaces the
  // content.
  return content_->agents;
}

std::optional<std::optional<MyAgent>> VerifiedRosterCell::match(std::string_view base,
                                                                std::string_view bearer,
                                                                std::string_view url,
                                                                std::string_view name) const {
  const std::string d = digest(bearer);
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  if (!applies(base, d, now)) return std::nullopt;
  // The result is wrapped in an engaged outer optional even when no agent matches. That tells the
  // caller "not in the roster", whereas the nullopt above means "fetch and ask again".
  return matching_agent(content_->agents, url, name);
}

VerifiedRosterCell VERIFIED_ROSTER;

void remember_verified_roster(std::string_view base, std::string_view bearer,
                              std::vector<MyAgent> agents) {
  VERIFIED_ROSTER.remember(base, bearer, std::move(agents));
}

void forget_verified_roster() {
  VERIFIED_ROSTER.forget();
}

std::vector<MyHost> host_rows(const Node& hosts) {
  std::vector<MyHost> out;
  if (hosts.kind != Kind::Array) return out;
  out.reserve(hosts.items.size());
  // An element that is not an object still gives a row, with an empty host_id and online false, so
  // rows line up with the input.
  for (const Node& h : hosts.items)
    out.push_back(MyHost{
        text(member(&h, "host_id")).value_or(""), non_empty_text(member(&h, "label")),
        non_empty_text(member(&h, "platform")), boolean(member(&h, "online")).value_or(false)});
  return out;
}

OrderedJson to_json(const MyHost& host) {
  OrderedJson out = OrderedJson::object();
  out["hostId"] = host.host_id;
  // Both branches are spelled as OrderedJson because the conditional needs one common type; the
  // key stays in the output either way.
  out["label"] = host.label ? OrderedJson(*host.label) : OrderedJson(nullptr);
  out["platform"] = host.platform ? OrderedJson(*host.platform) : OrderedJson(nullptr);
  out["online"] = host.online;
  return out;
}

OrderedJson to_json(const std::vector<MyHost>& hosts) {
  OrderedJson out = OrderedJson::array();
  for (const MyHost& h : hosts) out.push_back(to_json(h));
  return out;
}

core::Result<OrderedJson> cached_my_agents(const std::filesystem::path& config_dir) {
  const std::string base = QTRY(coordinator_base(config_dir));
  // A saved roster is withheld without a stored session for this base. That and a missing snapshot
  // give null; an error comes only from working out the base.
  if (!load_session(base)) return OrderedJson(nullptr);
  auto snapshot = store::get_roster(config_dir, base);
  if (!snapshot) return OrderedJson(nullptr);
  return store::to_json(*snapshot);
}

}  // namespace coordinator

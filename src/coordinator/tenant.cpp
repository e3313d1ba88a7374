/*
 * Chooses the base URL and bearer token for a user's requests to their Cell and keeps the choice
 * for reuse. refresh_tenant_session lets one choice per coordinator base run at a time;
 * refresh_locked then tries the stored route, asks for the signed discovery, and settles on the
 * coordinator itself, a direct or private route, or the relay. Only direct and private routes use
 * a Cell-local session, which is obtained through an assertion and checked against the signed
 * assignment before use. Requests pass through route_send, which holds them to one deadline kept
 * per thread while a choice is under way. The vault, coordinator.json and the per-base gates are
 * the shared state.
 */
#include "coordinator/tenant.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/urls.hpp"
#include "debug_log/debug_log.hpp"
#include "net/status_text.hpp"
#include "url/url.hpp"
#include "vault/vault.hpp"

namespace coordinator {
namespace {

using cell_contract::CellAssignment;
using core::json::Node;

// Accepts null, so the result of a `find` can go straight in; `unsigned_` is read only after this
// holds. A number sent as a string, such as "7", does not pass.
bool is_u64(const Node* n) {
  return n && n->kind == Node::Kind::UInt;
}

using Clock = std::chrono::steady_clock;

// One per base. A refresh holds `running` from its read of coordinator.json
// to its write, so a second caller waits for it. The count tells a caller
// that waited whether a refresh ended meanwhile; it then takes that
// refresh's outcome when it was made with the same global session, so a
// coordinator that does not answer costs the commands queued behind it one
// wait in all instead of one each.
struct RefreshGate {
  // Timed, so that a waiting caller can give up at its own deadline.
  std::timed_mutex running;
  // Guards the three fields below and is held only to read or write them, so a newcomer can read
  // the count while a refresh still holds `running`.
  std::mutex m;
  std::uint64_t finished = 0;
  std::string token;  // the global session the latest refresh was made with
  // Failures are kept as well as sessions, which is what spares the waiters a second wait on a
  // silent coordinator.
  std::optional<core::Result<TenantSession>> outcome;  // of the latest refresh
};

// `guard` covers only the map lookup, not the refresh, so different bases do not hold each other
// up. Gates stay in the map for the life of the process, and `std::less<>` lets a string_view be
// looked up without building a string.
std::shared_ptr<RefreshGate> refresh_gate(std::string_view base) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<RefreshGate>, std::less<>> gates;
  std::lock_guard lock(guard);
  auto it = gates.find(base);
  if (it == gates.end())
    it = gates.emplace(std::string(base), std::make_shared<RefreshGate>()).first;
  return it->second;
}

std::string route_overdue_text(std::chrono::milliseconds bound) {
  return "no tenant route within " + std::to_string(bound.count()) +
         " ms: the coordinator did not answer the route choice in time";
}

// The end of the route choice this thread is making, if it is making one:
// every request of the choice is cut to what is left of it.
thread_local std::optional<Clock::time_point> t_route_deadline;
// Used for the error text only, and read only while a deadline is set, so it need not be cleared
// with it.
thread_local std::chrono::milliseconds t_route_bound{0};

// Sets the thread's deadline for one scope. The destructor clears it instead of restoring an
// earlier one, so scopes must not be nested, and a copy would end the deadline too soon; hence no
// copying.
class RouteDeadline {
 public:
  RouteDeadline(Clock::time_point at, std::chrono::milliseconds bound) {
    t_route_deadline = at;
    t_route_bound = bound;
  }
  ~RouteDeadline() { t_route_deadline.reset(); }
  RouteDeadline(const RouteDeadline&) = delete;
  RouteDeadline& operator=(const RouteDeadline&) = delete;
};

// `coordinator::send`, within the route choice under way on this thread.
core::Result<net::Response> route_send(net::Request request) {
  // Outside a route choice, as when sign-out revokes a session, the request keeps its own
  // time-out.
  if (!t_route_deadline) return coordinator::send(std::move(request));
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*t_route_deadline - Clock::now());
  // The cast drops fractions, so less than one whole millisecond left counts as none and nothing
  // is sent.
  if (left.count() <= 0) return core::Err(route_overdue_text(t_route_bound));
  const auto own = request.timeout.value_or(timeouts().request);
  // With 30000 ms of its own and 4000 ms left, a request gets 4000 and counts as cut; with 4000 of
  // its own and 30000 left it keeps 4000, and a time-out is then reported in its own words.
  const bool cut = left < own;
  request.timeout = std::min(own, left);
  auto answer = coordinator::send(std::move(request));
  // A time-out of a request cut to the route's bound is the route's: the
  // client may give up a moment before the deadline, so its words decide.
  if (!answer && cut && answer.error().starts_with("Timeout was reached"))
    return core::Err(route_overdue_text(t_route_bound));
  return answer;
}

store::CachedCellRoute outcome(const cell_contract::CellDiscovery& discovery, std::string kind,
                               std::string base_url, std::string custody, std::string transit,
                               bool direct) {
  // The values are matched by position, so their order must follow the fields of CachedCellRoute.
  // The current time goes in last.
  return {discovery,          std::move(kind), std::move(base_url), std::move(custody),
          std::move(transit), direct,          now_epoch()};
}

// The route is written only when coordinator.json names the coordinator it
// was chosen for. Under an environment the file keeps the stored coordinator's
// settings, and a route of the environment's written there would send that
// coordinator's token down the environment's route on the next plain start.
core::Result<TenantSession> store_outcome(const std::filesystem::path& dir, std::string_view base,
                                          store::CoordinatorSettings settings,
                                          store::CachedCellRoute route, std::string bearer) {
  if (canonical_base(settings.base_url) == base) {
    settings.cell_route = route;
    QTRY_VOID(store::save_coordinator(dir, settings));
  }
  // A failed save has already returned its error above, so no session is handed out for a route
  // that should have been stored and was not.
  return TenantSession{route.selected_base_url, std::move(bearer), route_status(route, false)};
}

// Revokes and forgets the Cell-local session of a cached direct route.
void abandon_cell_session(std::string_view base, const store::CoordinatorSettings& settings) {
  // Routes that are not direct carry the global token as bearer, so there is no Cell-local session
  // to end.
  if (!settings.cell_route || !settings.cell_route->direct) return;
  // The token is read and revoked before the clearing below, which would otherwise remove what the
  // revocation needs.
  if (auto token = cell_local_session(base, settings.cell_route->discovery.assignment))
    revoke_cell_session(settings.cell_route->selected_base_url, *token);
  clear_cached_cell_session(base, settings);
}

core::Result<Node> parse_body(const net::Response& answer) {
  return core::json::parse(answer.body);
}

// Runs with the gate's `running` held and the thread's deadline set. Each way out either returns a
// stored session, writes a new outcome through store_outcome, or gives an error.
core::Result<TenantSession> refresh_locked(const std::filesystem::path& dir, std::string_view base,
                                           std::string_view token) {
  // A route chosen for another base is dropped first, so neither its session nor its discovery can
  // take part below.
  store::CoordinatorSettings settings =
      settings_for_base(store::get_coordinator(dir).value_or(store::CoordinatorSettings{}), base);
  const auto& cached = settings.cell_route;
  const std::uint64_t now = now_epoch();

  if (cached) {
    // The sum is capped at the largest 64-bit value, as a wrapped one would make the route look
    // long expired. If kRouteReuseSeconds were 60, a route stamped 1000 would be reused up to 1059
    // and looked up again at 1060.
    const std::uint64_t until =
        cached->refreshed_at > std::numeric_limits<std::uint64_t>::max() - kRouteReuseSeconds
            ? std::numeric_limits<std::uint64_t>::max()
            : cached->refreshed_at + kRouteReuseSeconds;
    // A current time of 0 counts as within the window.
    if (now == 0 || now < until) {
      if (auto s = cached_tenant_session(base, token, settings, false)) return std::move(*s);
    }
  }

  auto request = net::Request::get(join_base(base, "/v1/cells/discovery"));
  request.bearer(token);
  auto answer = route_send(std::move(request));
  if (!answer) {
    // With no answer at all, a stored route serves even past its reuse window.
    if (auto s = cached_tenant_session(base, token, settings, false)) return std::move(*s);
    return core::Err("reach Cell directory: " + answer.error());
  }
  if (!answer->success()) {
    // The last argument is true only here, where the coordinator did answer but without success.
    if (auto s = cached_tenant_session(base, token, settings, true)) return std::move(*s);
    return core::Err("Cell discovery returned " + net::status_text(answer->status));
  }
  // From here on a stored session is no longer a fallback: a discovery that cannot be read or
  // verified ends the choice with an error.
  auto read = cell_contract::read_discovery(answer->body);
  if (!read) return core::Err("parse Cell discovery: " + read.error());
  auto verified = cell_contract::verify_discovery(
      std::move(*read), cached ? &cached->discovery : nullptr, now_epoch());
  if (!verified) return core::Err("verify Cell discovery: " + verified.error().text());
  const cell_contract::CellDiscovery discovery = std::move(*verified);
  const CellAssignment& a = discovery.assignment;

  if (a.deployment_profile == cell_contract::CellDeploymentProfile::LegacyMonolith) {
    abandon_cell_session(base, settings);
    return store_outcome(dir, base, settings,
                         outcome(discovery, "legacy_monolith", std::string(base),
                                 "corvane-legacy-monolith", "corvane-hosted", false),
                         std::string(token));
  }

  // The user ID is needed to check Cell sessions, and the customer must equal the one in the
  // signed assignment before any session is asked for.
  auto identity = QTRY(me(base, token));
  const Node* user = identity.is_object() ? identity.find("user_id") : nullptr;
  if (!is_u64(user)) return core::Err("Global identity returned no user ID");
  const Node* customer = identity.find("customer_id");
  if (!is_u64(customer) || customer->unsigned_ != a.customer_id)
    return core::Err("Global identity does not match the signed Cell assignment");
  const std::uint64_t user_id = user->unsigned_;

  // Routes are tried in the order the assignment gives. One with an unusable URL or a failed
  // exchange gives way to the next; the relay is skipped because it is the fallback after the
  // loop.
  for (const cell_contract::CellRoute* route : a.ordered_routes()) {
    if (route->kind == cell_contract::RouteKind::Relay) continue;
    auto route_base = http_route_base(route->url);
    if (!route_base) continue;

    std::optional<std::string> local;
    if (cached && cached->direct) {
      const auto& old = cached->discovery.assignment;
      // A stored session is tried again only for the same customer, Cell and generation; a change
      // in any of them calls for a new exchange.
      if (old.customer_id == a.customer_id && old.cell_id == a.cell_id &&
          old.generation == a.generation) {
        if (auto stored = cell_local_session(base, old)) {
          if (verify_direct_cell_identity(*route_base, *stored, user_id, a)) {
            local = std::move(stored);
          } else {
            // Any failed check lands here, one without an answer included. The session is revoked
            // and forgotten, and a new one is requested over the same route.
            revoke_cell_session(*route_base, *stored);
            (void)vault::backend::forget(cell_session_key(base, a.cell_id, a.generation));
          }
        }
      }
    }
    if (!local) {
      auto issued = exchange_direct_cell_session(base, token, *route_base, user_id, a);
      if (!issued) continue;
      local = std::move(*issued);
    }

    // The assignment has moved to another Cell or generation. The old session is revoked at the
    // base it was used with, and its record cleared before the new one is saved.
    if (cached && (cached->discovery.assignment.cell_id != a.cell_id ||
                   cached->discovery.assignment.generation != a.generation)) {
      if (cached->direct) {
        if (auto old = cell_local_session(base, cached->discovery.assignment))
          revoke_cell_session(cached->selected_base_url, *old);
      }
      clear_cached_cell_session(base, settings);
    }
    if (auto saved = save_cell_local_session(base, a, *local); !saved) {
      // A session nobody holds must not stay valid at the Cell.
      revoke_cell_session(*route_base, *local);
      return core::Err(saved.error());
    }
    const bool is_private = route->kind == cell_contract::RouteKind::Private;
    return store_outcome(
        dir, base, settings,
        outcome(discovery, is_private ? "private" : "direct", *route_base, "customer-cell",
                is_private ? "customer-private-network" : "direct-tls", true),
        std::move(*local));
  }

  // No route gave a session, or there were none to try. The relay lives under the coordinator's
  // own base and takes the global token, so a Cell-local session left from before is ended.
  abandon_cell_session(base, settings);
  return store_outcome(dir, base, settings,
                       outcome(discovery, "corvane_relay", join_base(base, "/v1/cells/proxy"),
                               "customer-cell", "corvane-compatibility-relay", false),
                       std::string(token));
}

}  // namespace

// Only the route is dropped; the other settings stay. The comparison is with a canonical form, so
// `base` must already be canonical.
store::CoordinatorSettings settings_for_base(store::CoordinatorSettings settings,
                                             std::string_view base) {
  if (settings.cell_route && canonical_base(settings.base_url) != base) settings.cell_route.reset();
  return settings;
}

core::Result<TenantSession> refresh_tenant_session(const std::filesystem::path& config_dir,
                                                   std::string_view base,
                                                   std::string_view global_token) {
  const auto bound = timeouts().route;
  // Taken before the wait for the gate, so waiting and choosing share one bound: with 10 s in all,
  // 4 s spent waiting leaves 6 s for the requests.
  const auto deadline = Clock::now() + bound;
  auto gate = refresh_gate(base);
  std::uint64_t seen = 0;
  {
    // The count must be read before waiting; read afterwards, it would already include the refresh
    // waited for, and its outcome would never be shared.
    std::lock_guard lock(gate->m);
    seen = gate->finished;
  }
  debug_log::note("waiting for the tenant route of " + std::string(base));
  std::unique_lock hold(gate->running, std::defer_lock);
  if (!hold.try_lock_until(deadline)) {
    debug_log::note("no tenant route: the choice under way took too long");
    return core::Err(route_overdue_text(bound));
  }
  {
    std::lock_guard lock(gate->m);
    // For example, a caller that saw 3 and now finds 4 takes the stored outcome if the tokens
    // match. With another global session it makes its own choice.
    if (gate->finished != seen && gate->outcome && gate->token == global_token) {
      debug_log::note("tenant route shared with the choice it waited for");
      return *gate->outcome;
    }
  }
  // The lambda ends the deadline's scope as soon as the choice is made, so later requests on this
  // thread are not cut by it.
  core::Result<TenantSession> chosen = [&] {
    RouteDeadline within(deadline, bound);
    return refresh_locked(config_dir, base, global_token);
  }();
  {
    // Recorded while `running` is still held, so the next waiter finds the new count and outcome
    // when it gets in.
    std::lock_guard lock(gate->m);
    ++gate->finished;
    gate->token = std::string(global_token);
    gate->outcome = chosen;
  }
  debug_log::note(chosen ? "tenant route " + chosen->base : "no tenant route: " + chosen.error());
  return chosen;
}

// Also usable outside a route choice, where no deadline applies. The path is appended as it
// stands, so a `base` ending in a slash would ask for "//me".
core::Result<Node> me(std::string_view base, std::string_view token) {
  auto request = net::Request::get(std::string(base) + "/me");
  request.bearer(token);
  auto answer = route_send(std::move(request));
  if (!answer) return core::Err("reach coordinator: " + answer.error());
  if (answer->status == 401) return core::Err("session not accepted by the coordinator");
  if (!answer->success()) return core::Err("/me returned " + net::status_text(answer->status));
  return parse_body(*answer);
}

core::Result<std::string> http_route_base(std::string_view route_url) {
  auto parsed = url::parse(route_url);
  if (!parsed) return core::Err("invalid Cell route: " + parsed.error());
  url::Url u = std::move(*parsed);
  // Both sides of each switch are special schemes, so the swap keeps the
  // URL's shape; only the default port changes with it.
  if (u.scheme == "ws") {
    u.scheme = "http";
  } else if (u.scheme == "wss") {
    u.scheme = "https";
  } else if (u.scheme != "http" && u.scheme != "https") {
    return core::Err("Cell route is not HTTP-capable");
  }
  // Compared after the scheme switch: ws with port 80 becomes http without a port, while wss with
  // port 8443 becomes https and keeps it.
  if (u.port && u.port == url::default_port(u.scheme)) u.port.reset();
  u.query.reset();
  u.fragment.reset();
  // Trailing slashes go, so a path of "/cell/" ends as "/cell" and paths that begin with a slash
  // can be added to it.
  std::string text = u.href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Takes two steps: the coordinator issues an assertion for the global session, and the Cell trades
// it for a session of its own. The global token goes only to the coordinator; the Cell receives
// just the assertion.
core::Result<std::string> exchange_direct_cell_session(std::string_view base,
                                                       std::string_view global_token,
                                                       std::string_view route_base,
                                                       std::uint64_t user_id,
                                                       const CellAssignment& assignment) {
  auto mint = net::Request::post(join_base(base, "/v1/cells/session-assertion"));
  mint.bearer(global_token);
  mint.body = std::string();
  mint.header("Content-Length", "0");
  auto minted = route_send(std::move(mint));
  if (!minted) return core::Err("mint Cell identity assertion: " + minted.error());
  if (!minted->success())
    return core::Err("Cell identity assertion returned " + net::status_text(minted->status));
  // Parsed only to make sure it is JSON; the body is then passed on unchanged.
  if (auto parsed = parse_body(*minted); !parsed)
    return core::Err("parse Cell assertion: " + parsed.error());

  auto exchange = net::Request::post(join_base(route_base, "/v1/cell/sessions/exchange"));
  exchange.json(minted->body);
  exchange.timeout = timeouts().cell_exchange;
  auto exchanged = route_send(std::move(exchange));
  if (!exchanged) return core::Err("exchange Cell session: " + exchanged.error());
  if (!exchanged->success())
    return core::Err("Cell session exchange returned " + net::status_text(exchanged->status));
  auto session = parse_body(*exchanged);
  if (!session) return core::Err("parse Cell session: " + session.error());
  const Node* t = session->is_object() ? session->find("session_token") : nullptr;
  // A missing, non-string or wrongly prefixed token is refused before it is used as a bearer.
  if (!t || t->kind != Node::Kind::String || !t->text.starts_with(kCellSessionPrefix))
    return core::Err("Cell session exchange returned no local session");
  std::string token = t->text;

  if (auto checked = verify_direct_cell_identity(route_base, token, user_id, assignment);
      !checked) {
    // The Cell has already issued this session, so it is revoked when its identity does not check
    // out rather than left valid with no holder.
    revoke_cell_session(route_base, token);
    return core::Err(checked.error());
  }
  return token;
}

// Asks the Cell itself who the token belongs to. Success needs an answer in time, a success
// status, readable JSON and a match in all four identity fields.
core::Status verify_direct_cell_identity(std::string_view route_base, std::string_view token,
                                         std::uint64_t user_id, const CellAssignment& assignment) {
  auto request = net::Request::get(join_base(route_base, "/v1/cell/me"));
  request.bearer(token);
  request.timeout = timeouts().cell_identity;
  auto answer = route_send(std::move(request));
  if (!answer) return core::Err("verify Cell identity: " + answer.error());
  if (!answer->success())
    return core::Err("Cell identity verification returned " + net::status_text(answer->status));
  auto identity = parse_body(*answer);
  if (!identity) return core::Err("parse Cell identity: " + identity.error());
  if (!direct_identity_matches(*identity, user_id, assignment.customer_id, assignment.cell_id,
                               assignment.generation))
    return core::Err("Cell identity does not match the signed assignment");
  return {};
}

// Every field must be present with the right type: a missing key, or a generation of "4" as text
// where 4 is wanted, is a mismatch and not an error.
bool direct_identity_matches(const Node& answer, std::uint64_t user_id, std::uint64_t customer_id,
                             std::string_view cell_id, std::uint64_t generation) {
  if (!answer.is_object()) return false;
  auto equals = [&](const char* key, std::uint64_t want) {
    const Node* n = answer.find(key);
    return is_u64(n) && n->unsigned_ == want;
  };
  const Node* cell = answer.find("cell_id");
  return equals("user_id", user_id) && equals("customer_id", customer_id) &&
         equals("generation", generation) && cell && cell->kind == Node::Kind::String &&
         cell->text == cell_id;
}

// The result is dropped, so callers carry on whether or not the Cell answers, after waiting at
// most the revocation's own time-out.
void revoke_cell_session(std::string_view route_base, std::string_view token) {
  net::Request request;
  request.method = "DELETE";
  request.url = join_base(route_base, "/v1/cell/sessions/current");
  request.bearer(token);
  request.timeout = timeouts().cell_revoke;
  (void)route_send(std::move(request));
}

}  // namespace coordinator

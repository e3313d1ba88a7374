#pragma once
// The roster of the signed-in user's agents and hosts as the coordinator
// reports it: the fetch, the lenient conversion of its snake_case answer into
// complete records, a short-lived in-memory copy that spares a second fetch
// right after the roster was shown, and the copy saved in roster.json.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "store/my_agent.hpp"

namespace coordinator {

// The roster answer is read straight into the records `roster.json` keeps.
using store::AgentLifecycle;
using store::AgentPlacement;
using store::MyAgent;

// A roster copy answers for this long after it was stored (whole seconds
// elapsed at most 59).
inline constexpr std::chrono::seconds kVerifiedRosterSeconds{60};

// One element of the coordinator's `agents` answer as a complete record:
// values of the wrong type count as absent and get their defaults; `url` is
// the gateway URL under `base`, whatever the element says, unless `base` is
// not a URL that can hold a path.
MyAgent agent_from_answer(const core::json::Node& element, std::string_view base);

// Every element of the answer's `agents` array, in order; a missing or
// non-array `agents` is an empty roster.
std::vector<MyAgent> agents_from_answer(const core::json::Node& answer, std::string_view base);

// GET <base>/me/agents with the bearer, one attempt, no session refresh.
core::Result<std::vector<MyAgent>> list_agents(std::string_view base, std::string_view bearer);

// The first agent named exactly `name` whose normalised URL equals `url`
// (already normalised by the caller); agents whose URL does not normalise are
// skipped.
std::optional<MyAgent> matching_agent(const std::vector<MyAgent>& agents, std::string_view url,
                                      std::string_view name);

// The lock-protected cell of the last fetched roster, keyed by the base and
// the SHA-256 of the bearer (the token itself is not kept). Age is judged by
// the reader on the monotonic clock.
class VerifiedRosterCell {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit VerifiedRosterCell(Clock clock = &std::chrono::steady_clock::now);

  void remember(std::string_view base, std::string_view bearer, std::vector<MyAgent> agents);
  void forget();

  // The stored roster when it was fetched with this base and token less than
  // 60 s ago; none when the copy does not apply and the caller must fetch.
  std::optional<std::vector<MyAgent>> fresh(std::string_view base, std::string_view bearer) const;
  // The copy's answer to "which of my agents is this?": none when the copy
  // does not apply; otherwise the match, which may itself be none.
  std::optional<std::optional<MyAgent>> match(std::string_view base, std::string_view bearer,
                                              std::string_view url, std::string_view name) const;

 private:
  struct Content {
    std::string base;
    std::string token_digest;  // 32 bytes
    std::chrono::steady_clock::time_point verified_at;
    std::vector<MyAgent> agents;
  };
  // Whether `content_` answers for this base and digest now; lock held.
  bool applies(std::string_view base, const std::string& digest,
               std::chrono::steady_clock::time_point now) const;

  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<Content> content_;
};

// The process-wide cell: filled by every roster fetch, emptied by sign-out
// and by the retirement of a previous identity at sign-in.
extern VerifiedRosterCell VERIFIED_ROSTER;

void remember_verified_roster(std::string_view base, std::string_view bearer,
                              std::vector<MyAgent> agents);
void forget_verified_roster();

// One computer of the user that can offer its desktop.
struct MyHost {
  std::string host_id;
  std::optional<std::string> label;
  std::optional<std::string> platform;
  bool online = false;
  bool operator==(const MyHost&) const = default;
};

// One row per element of the answer's `hosts` value (none when it is not an
// array), none dropped.
std::vector<MyHost> host_rows(const core::json::Node& hosts);
// {hostId, label, platform, online}, absent texts as null.
core::json::OrderedJson to_json(const MyHost& host);
core::json::OrderedJson to_json(const std::vector<MyHost>& hosts);

// The roster saved in roster.json for the current coordinator while its
// global session is still stored; JSON null otherwise. No network.
core::Result<core::json::OrderedJson> cached_my_agents(const std::filesystem::path& config_dir);

}  // namespace coordinator

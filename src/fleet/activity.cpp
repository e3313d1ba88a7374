/*
 * Fetches an agent's usage, threads, timeline, files and episodes and gives back the response
 * bodies as text, without reading them. Each call looks up the agent's session in the shared
 * state, builds an escaped path or URL, and sends it through that session's connection. Episodes
 * have a second road: when no session is found, the user's coordinator session asks the gateway
 * instead.
 */
#include "fleet/activity.hpp"

#include <charconv>
#include <cmath>

#include "coordinator/request.hpp"
#include "fleet/agent_urls.hpp"
#include "net/status_text.hpp"
#include "url/url.hpp"

namespace fleet {
namespace {

// The common read: `path` (already escaped) under the agent base, through
// the connection's own GET with its credential rule and single 401 retry.
core::Result<std::string> read_under_base(app_state::AgentSession& session, std::string_view path) {
  // The same connection supplies the base URL and makes the request, so the two cannot come from
  // different connections.
  auto connection = session.connection.lock();
  return connection->get_text(agent_base(connection->url) + std::string(path));
}

core::Result<std::string> read(app_state::AppState& state, std::string_view agent_id,
                               std::string_view path) {
  auto session = QTRY(state.get(agent_id));
  return read_under_base(*session, path);
}

// The gateway road: the user's coordinator session reads the agent's
// episode without a connection here.
core::Result<std::string> episode_through_gateway(const std::filesystem::path& config_dir,
                                                  std::string_view agent_id,
                                                  const coordinator::Segments& path) {
  auto session = QTRY(coordinator::coord_session(config_dir));
  // Called for its check alone and the escaped result is dropped: `coordinator_url` is given the
  // id as it came.
  QTRY_VOID(segment("agentId", agent_id));
  coordinator::Segments segments{"a", agent_id};
  segments.insert(segments.end(), path.begin(), path.end());
  auto target = coordinator::coordinator_url(session.base, segments);
  if (!target) return core::Err("get episode: " + target.error());
  // The body as it came: the page reads the episode itself.
  auto answer = QTRY(coordinator::send(
      session, {.to = coordinator::WholeUrl{target->href()}, .phrase = "get episode"}));
  // Tested before the general failure so that an expired session gets its own fixed text instead
  // of a status line.
  if (answer.status == 401) return core::Err(std::string(coordinator::kSessionExpired));
  if (!answer.success())
    return core::Err("get episode returned " + net::status_text(answer.status));
  return std::move(answer.body);
}

}  // namespace

// Writes the shortest digits that read back as the same number, without an exponent: 1e21 comes
// out as a 1 and 21 zeros. The longest finite doubles need fewer than 340 characters in this form,
// so the buffer holds them.
std::string plain_decimal(double value) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// The permitted characters include no slash, dot, percent sign or question mark, so an accepted id
// cannot add a path step or begin a query.
bool valid_passage_id(std::string_view id) {
  if (id.size() < 3 || id.size() > kMaxPassageIdBytes || id.substr(0, 3) != "km:") return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
          c == '_' || c == '-'))
      return false;
  return true;
}

core::Result<std::string> timeline_url(std::string_view base, const TimelineQuery& query) {
  auto u = url::parse(std::string(base) + "/timeline");
  if (!u) return core::Err(std::string(kInvalidAgentUrl));
  // These two are sent even when the caller gave nothing: an empty query yields
  // "limit=40&version=1". The remaining parameters are added only when they hold a value.
  u->append_query_pair("limit", std::to_string(query.limit.value_or(40)));
  u->append_query_pair("version", std::to_string(query.version.value_or(1)));
  if (query.before) u->append_query_pair("before", plain_decimal(*query.before));
  if (query.anchor_id) u->append_query_pair("anchor_id", *query.anchor_id);
  if (query.cursor) u->append_query_pair("cursor", *query.cursor);
  if (query.direction) u->append_query_pair("direction", *query.direction);
  return u->href();
}

core::Result<std::string> agent_usage(app_state::AppState& state, std::string_view agent_id) {
  return read(state, agent_id, "/usage");
}

core::Result<std::string> agent_threads(app_state::AppState& state, std::string_view agent_id) {
  return read(state, agent_id, "/threads");
}

core::Result<std::string> agent_thread_messages(app_state::AppState& state,
                                                std::string_view agent_id,
                                                std::string_view session_id) {
  auto session = QTRY(state.get(agent_id));
  // The agent is looked up first, so an unknown agent is reported ahead of a bad session id.
  const std::string id = QTRY(segment("sessionId", session_id));
  return read_under_base(*session, "/threads/" + id + "/messages");
}

core::Result<std::string> agent_timeline(app_state::AppState& state, std::string_view agent_id,
                                         const TimelineQuery& query) {
  auto session = QTRY(state.get(agent_id));
  auto connection = session->connection.lock();
  // The complete URL is built here, since the query values are encoded by the URL type and not by
  // hand.
  const std::string target = QTRY(timeline_url(agent_base(connection->url), query));
  return connection->get_text(target);
}

core::Result<std::string> agent_files(app_state::AppState& state, std::string_view agent_id,
                                      const std::optional<std::string>& session_id) {
  // An empty session id means the same as none and lists files without the filter. Encoding keeps
  // an id such as "a&b" in one parameter.
  if (session_id && !session_id->empty())
    return read(state, agent_id, "/files?session_id=" + url::form_encode(*session_id));
  return read(state, agent_id, "/files");
}

// A passage id takes precedence, and `episode_id` is then not looked at. The target is prepared in
// two forms: an escaped path for the direct connection and raw segments for the gateway. Both are
// ready before the agent is looked up, so a bad id fails the same way on either road.
core::Result<std::string> agent_episode(app_state::AppState& state,
                                        const std::filesystem::path& config_dir,
                                        std::string_view agent_id, std::string_view episode_id,
                                        const std::optional<std::string>& passage_id) {
  std::string path;
  coordinator::Segments gateway_path;
  if (passage_id) {
    if (!valid_passage_id(*passage_id)) return core::Err(std::string(kInvalidSourceId));
    path = "/memory/passage/" + QTRY(segment("passageId", *passage_id));
    gateway_path = {"memory", "passage", *passage_id};
  } else {
    path = "/episode/" + QTRY(segment("episodeId", episode_id));
    gateway_path = {"episode", episode_id};
  }
  auto session = state.get(agent_id);
  // Only a failed session lookup leads to the gateway. Once a session exists, its answer is final,
  // and a failed direct read is returned as the error.
  if (session) return read_under_base(**session, path);
  return episode_through_gateway(config_dir, agent_id, gateway_path);
}

}  // namespace fleet

/*
 * Settles which context an agent's next message belongs to, asking the coordinator when the agent
 * has a name. One function does the coordinator's part. A second wraps it, either calling it
 * directly or running it as a task with a limited wait. Setting a context uses the direct form,
 * then stores the outcome on the connection.
 */
#include "conversations/chat_context.hpp"

#include <condition_variable>
#include <mutex>

#include "conversations/agent_sessions.hpp"
#include "coordinator/chat_contexts.hpp"
#include "coordinator/resolve.hpp"
#include "runtime/runtime.hpp"

namespace conversations {
namespace {

std::optional<std::string> prepare_unbounded(const std::optional<std::filesystem::path>& config_dir,
                                             const std::string& agent_name,
                                             const std::optional<std::string>& context_id,
                                             std::string_view reason,
                                             const coordinator::RequestBounds& bounds) {
  // No configuration directory counts as signed out.
  if (!config_dir) return context_id;
  auto session = coordinator::coord_session(*config_dir);
  // A failed session lookup is treated like being signed out: the given context goes back
  // unchanged and no error is raised.
  if (!session) return context_id;
  if (!context_id) {
    auto reserved = coordinator::reserve_chat_context(session->base, session->token, agent_name,
                                                      reason, bounds);
    // There was no context to begin with, so a failed reservation can only answer with none.
    if (!reserved) return std::nullopt;
    return std::move(*reserved);
  }
  (void)coordinator::chat_warm_intent(session->base, session->token, agent_name, *context_id,
                                      reason, bounds);
  return context_id;
}

}  // namespace

std::optional<std::string> prepare_chat_context(
    const std::optional<std::filesystem::path>& config_dir,
    const std::optional<std::string>& agent_name, const std::optional<std::string>& context_id,
    std::string_view reason, const PrepareBounds& bounds) {
  if (!agent_name) return context_id;
  coordinator::RequestBounds request;
  request.cancel = bounds.cancel;
  // Without a wait the work runs on the calling thread and keeps the default time-out of the
  // requests.
  if (!bounds.wait) return prepare_unbounded(config_dir, *agent_name, context_id, reason, request);

  // The preparation runs as a task of its own; past the wait it is stopped
  // (its coordinator request cancelled) and the send goes on without it.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    // The outer optional says whether the task has finished, the inner one is its answer. A failed
    // reservation is stored as a present result holding none, which still ends the wait.
    std::optional<std::optional<std::string>> result;
  };
  // The caller may leave before the task is done, so both share ownership of this state. For the
  // same reason the task captures copies of the arguments.
  auto shared = std::make_shared<Shared>();
  // A token of its own lets a time-out stop this request without cancelling the caller's token. A
  // cancel from the caller is passed on to it.
  core::CancellationToken stop;
  if (bounds.cancel) bounds.cancel->on_cancel([stop] { stop.cancel(); });
  request.cancel = stop;
  // The request's limit does not include the session lookup before it. With a wait of 4000 ms and
  // a lookup of 1500 ms, the request could run until 5500 ms, but the caller stops waiting at 4000
  // ms and cancels it.
  request.timeout = *bounds.wait;
  runtime::Runtime::global().spawn([shared, config_dir, name = *agent_name, context_id,
                                    reason = std::string(reason),
                                    request](const core::CancellationToken&) {
    auto prepared = prepare_unbounded(config_dir, name, context_id, reason, request);
    std::lock_guard lock(shared->m);
    shared->result.emplace(std::move(prepared));
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->m);
  // The predicate covers a task that finished before the wait began, as well as spurious wake-ups.
  if (shared->cv.wait_for(lock, *bounds.wait, [&] { return shared->result.has_value(); }))
    return std::move(*shared->result);
  // The mutex is released before cancelling so that the task can take it to store its late result,
  // which nobody reads any more.
  lock.unlock();
  stop.cancel();
  // A known context goes ahead unchanged; a reservation that did not arrive
  // leaves the message without one, as a failed reservation does.
  return context_id;
}

std::string_view default_context_reason(const app_state::AgentSession& session) {
  return session.agent_name ? "select" : "direct_select";
}

core::Result<std::optional<std::string>> set_context(
    app_state::AppState& state, const std::optional<std::filesystem::path>& config_dir,
    std::string_view agent_id, std::optional<std::string> context_id,
    std::optional<std::string> reason, const AgentOptions& options) {
  auto session = QTRY(state.get(agent_id));
  const std::string why = reason ? *reason : std::string(default_context_reason(*session));
  // No wait is set, so this lasts as long as the coordinator's requests do. It runs before the
  // connection is locked, which keeps that time from blocking other users of the connection.
  auto prepared = prepare_chat_context(config_dir, session->agent_name, context_id, why);
  {
    // The lock lasts only for this block, as the prewarm task started below needs it too.
    auto connection = session->connection.lock();
    connection->context_id = prepared;
  }
  if (!session->agent_name) start_prewarm(session, options.prewarm_timeout);
  return prepared;
}

}  // namespace conversations

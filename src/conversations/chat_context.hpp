#pragma once
// The context (one topic of a conversation) an agent's next message goes to.
// For workspace agents the coordinator takes part: it reserves new contexts
// and hears a warm intent for a known one, so it can wake the agent ahead of
// the message. Directly connected agents are asked to get ready themselves
// (their prewarm endpoint).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "conversations/agent_options.hpp"
#include "core/cancel.hpp"
#include "core/result.hpp"

namespace conversations {

// How long a send waits for the coordinator's part before it goes ahead with
// the context it has: no coordinator silence may stall a message.
inline constexpr std::chrono::milliseconds kSendPrepareWait{4'000};

struct PrepareBounds {
  // None: the coordinator requests' own time-out; set: the whole preparation,
  // the tenant session included, after which the given context is used.
  std::optional<std::chrono::milliseconds> wait;
  std::optional<core::CancellationToken> cancel;
};

// Never fails. No agent name: the given context unchanged, nothing sent.
// Otherwise, signed in: with no context a reservation (none when it fails),
// with one a warm intent (awaited, its outcome ignored) and the same context.
std::optional<std::string> prepare_chat_context(
    const std::optional<std::filesystem::path>& config_dir,
    const std::optional<std::string>& agent_name, const std::optional<std::string>& context_id,
    std::string_view reason, const PrepareBounds& bounds = {});

// The reason `set_context` sends when the page gives none.
std::string_view default_context_reason(const app_state::AgentSession& session);

// Prepares the context and stores it on the connection (waiting behind a
// running turn for the lock); a directly connected agent is then prewarmed in
// the background. Fails only for an unknown agent id.
core::Result<std::optional<std::string>> set_context(
    app_state::AppState& state, const std::optional<std::filesystem::path>& config_dir,
    std::string_view agent_id, std::optional<std::string> context_id,
    std::optional<std::string> reason, const AgentOptions& options);

}  // namespace conversations

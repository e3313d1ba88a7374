#pragma once
// The coordinator's part in a workspace agent's conversations: reserving a
// new chat context, and the warm intent that tells it which context a
// conversation is about to use so it can wake the agent first.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace coordinator {

// A tighter bound than the coordinator's one-shot time-out, and a way to stop.
struct RequestBounds {
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<core::CancellationToken> cancel;
};

// POST <base>/me/agents/<agent>/contexts {"reason"}; the answer's non-empty
// "context_id".
core::Result<std::string> reserve_chat_context(std::string_view base, std::string_view bearer,
                                               std::string_view agent, std::string_view reason,
                                               const RequestBounds& bounds = {});

// POST <base>/me/agents/<agent>/warm-intents {"context_id","reason","surface":"chat"}.
core::Result<core::json::OrderedJson> chat_warm_intent(
    std::string_view base, std::string_view bearer, std::string_view agent,
    std::string_view context_id, std::string_view reason, const RequestBounds& bounds = {});

}  // namespace coordinator

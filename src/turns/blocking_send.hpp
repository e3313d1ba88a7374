#pragma once
// The send for agents that do not stream: one blocking message/send whose
// answer is the finished task. No events, no ActiveTask: there is nothing
// to stop and no running task to send into.
#include "app_state/app_state.hpp"
#include "core/result.hpp"
#include "turns/streaming_send.hpp"

namespace turns {

// The SendResult of a blocking answer's JSON (the status already checked):
// "parse response Task: …", "agent error <code>: <message>" (even beside a
// result), "empty JSON-RPC result". A Message result is a completed reply
// without a task ("parse response Message: …" when it does not read). On
// success the connection's context follows the agent's recovery context,
// else the task's or the message's.
core::Result<SendResult> read_blocking_answer(a2a::Connection& connection,
                                              const core::json::Json& answer);

core::Result<SendResult> blocking_send(app_state::AppState& state, const SendEnv& env,
                                       const SendArgs& args);

}  // namespace turns

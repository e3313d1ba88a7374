#pragma once
// Warm intents (the user is about to work with one of their agents) and the
// console tickets that admit the terminal tool to an agent's console.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace coordinator {

inline constexpr std::string_view kConsoleProtocol = "corvane.console.v1";
inline constexpr std::string_view kConsoleTicketPrefix = "cvtk_";

// POST <base>/me/agents/<agent>/warm-intents with {"reason","surface":"agent"}.
core::Result<core::json::OrderedJson> warm_agent(std::string_view base, std::string_view bearer,
                                                 std::string_view agent, std::string_view reason);

struct ConsoleTicketInfo {
  std::string protocol;
  std::string websocket_url;
  std::string ticket;
  std::uint64_t expires_at = 0;
  bool operator==(const ConsoleTicketInfo&) const = default;
};

// From the coordinator's answer: an object with the four keys, or an array of
// the four values in order.
core::Result<ConsoleTicketInfo> read_console_ticket(std::string_view json_text);

// Accepts the ticket only for this build's console protocol, unexpired, and
// with a WebSocket address on the coordinator's own origin.
core::Result<ConsoleTicketInfo> validate_console_ticket(std::string_view base,
                                                        const ConsoleTicketInfo& info);
core::Result<ConsoleTicketInfo> validate_console_ticket(std::string_view base,
                                                        const ConsoleTicketInfo& info,
                                                        std::uint64_t now);

}  // namespace coordinator

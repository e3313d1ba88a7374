#pragma once
// The host daemon on this computer, asked over its Unix socket which Agent
// it hosts, so that the page can tell an Agent that runs right here from one
// elsewhere. Absent, silent or odd daemons all mean "no local Agent".
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/command.hpp"

namespace local_host {

inline constexpr std::string_view kDaemonSocket = "/run/corvane-host/host-daemon.sock";
inline constexpr std::size_t kMaxReply = 65'536;
// The whole exchange, from connecting to the last byte read: a daemon that
// trickles its answer cannot hold a thread longer than this.
inline constexpr std::chrono::seconds kExchangeLimit{2};
// 64 bytes: the request line, the host, and the end of the connection.
inline constexpr std::string_view kRequest =
    "GET /host-agent HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The trimmed name of the installed Agent the daemon reports in a reply, or
// none for anything else.
std::optional<std::string> agent_from_reply(std::string_view reply);

// Whether a daemon running as `owner` may speak for this computer: only the
// system or the user. Anything else could be any other account's listener.
bool trusted_daemon(uid_t owner, uid_t user);

// Blocking until `deadline` at the latest: never on the UI thread or a
// worker. Never fails; none for every failure.
std::optional<std::string> local_host_agent_name(std::string_view socket_path,
                                                 std::chrono::steady_clock::time_point deadline);
// The same with the whole exchange limit from now.
std::optional<std::string> local_host_agent_name(std::string_view socket_path = kDaemonSocket);

std::span<const dispatch::Command> commands();

}  // namespace local_host

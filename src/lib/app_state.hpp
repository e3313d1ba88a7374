#pragma once
// The process-wide state every command shares, and three small helpers many
// of them use: the workspace identity, the blank-text filter and the
// configuration directory.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/result.hpp"
#include "runtime/runtime.hpp"

namespace shell {
class App;
}

namespace lib {

// The identity of one workspace: the coordinator base without trailing "/"
// and the SHA-256 digest of the global session token (the token itself is
// never kept).
struct DesktopWorkspace {
  std::string base;
  std::array<std::uint8_t, 32> token_digest{};

  static DesktopWorkspace make(std::string_view base, std::string_view token);
  bool operator==(const DesktopWorkspace&) const = default;
};

// One connected agent. The conversation subsystem adds the connection, its
// context and the active task; the workspace identity is recorded when one of
// the user's own agents is connected.
struct AgentSession {
  std::optional<DesktopWorkspace> workspace;
};

struct AppState {
  std::mutex coord_stream_m;
  std::optional<runtime::TaskHandle> coord_stream;

  std::mutex connections_m;
  std::map<std::string, std::shared_ptr<AgentSession>> connections;

  std::mutex voice_requests_m;
  std::map<std::string, core::CancellationToken> voice_requests;

  std::atomic<bool> coord_stream_started{false};

  // The session of `agent_id`, or "Not connected to {agent_id}.".
  core::Result<std::shared_ptr<AgentSession>> get(std::string_view agent_id);
};

// None for none, empty or all-white-space text (Unicode white space);
// otherwise the text unchanged.
std::optional<std::string> non_empty(std::optional<std::string> value);

// The per-user configuration directory of the application (not created).
core::Result<std::filesystem::path> config_dir(const shell::App& app);

}  // namespace lib

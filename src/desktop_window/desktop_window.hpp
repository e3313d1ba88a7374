#pragma once
// The desktop and ghost windows around `main`: the drag state of an agent
// pulled out of the main window, whether the display can show the ghost
// window, and closing the windows that belong to `main`.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace shell {
class App;
}

namespace desktop_window {

// The agent being dragged out, as the page described it.
struct GhostAgent {
  nlohmann::json record;
};

struct AgentDrag {
  std::atomic<std::uint64_t> counter{0};
  std::mutex m;
  std::optional<GhostAgent> agent;
};

struct GhostSupport {
  std::atomic<bool> supported{false};
};

// True only on an X11 display whose default screen is composited.
void detect_ghost_support(shell::App& app);

// Whether `label` names a window owned by `main`: "desktop-…" or "agent-ghost".
bool is_owned_window(const std::string& label);

// Asks every owned window to close, as a user's close would.
void close_owned_windows(shell::App& app);

}  // namespace desktop_window

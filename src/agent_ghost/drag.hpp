#pragma once
// An Agent dragged out of the main window: the record the ghost carries, the
// drag's generation counter and the ghost commands' steps against a set of
// window operations. The generation is the only coordination between
// concurrent shows, ends, cancels and the delayed hide: each deferred action
// acts only while the counter still holds the value it captured.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace agent_ghost {

inline constexpr std::string_view kGhostLabel = "agent-ghost";
inline constexpr std::string_view kGhostEvent = "agent-ghost";
inline constexpr std::string_view kNoGhost = "no ghost window on this display";
inline constexpr std::chrono::nanoseconds kHideDelay{1'050'000'000};
inline constexpr int kGhostSize = 180;

struct GhostAgent {
  std::string cast_id;
  std::string name;
  std::optional<std::string> mood;
  std::optional<std::string> fleet_name;
  bool operator==(const GhostAgent&) const = default;
};

// castId and name required texts, mood and fleetName optional texts (null
// is absent), other keys ignored, a key given twice refused.
core::Result<GhostAgent> read_agent(const core::json::Node& node);
// {"castId","name","mood","fleetName"}, absent ones as null.
std::string to_json_text(const GhostAgent& agent);
// The event payloads: {"phase":"carry","agent":…}, {"phase":"burst"}, {"phase":"reject"}.
std::string carry_event(const GhostAgent& agent);
std::string phase_event(std::string_view phase);

struct AgentDrag {
  std::atomic<std::uint64_t> generation{0};

  // Starts a new generation and gives its value.
  std::uint64_t next() { return generation.fetch_add(1) + 1; }
  bool still(std::uint64_t g) const { return generation.load() == g; }

  void store(GhostAgent agent);
  std::optional<GhostAgent> current() const;

 private:
  mutable std::mutex m_;
  std::optional<GhostAgent> agent_;
};

struct GhostSupport {
  std::atomic<bool> supported{false};
};

// What the commands ask of the ghost window. The real one posts each to the
// UI thread; a failure is the window error's text.
class GhostWindow {
 public:
  virtual ~GhostWindow() = default;
  virtual bool exists() = 0;
  // Gets the window, creating and configuring it only when there is none.
  virtual core::Status get_or_create() = 0;
  virtual void emit(std::string payload) = 0;
  virtual core::Status show() = 0;
  virtual void hide() = 0;
  // Places the window's top-left corner at this logical point.
  virtual core::Status move_to(double x, double y) = 0;
};

// Runs `fn` once `delay` has passed, off the calling task.
using After = std::function<void(std::chrono::nanoseconds delay, std::function<void()> fn)>;

core::Status show(AgentDrag& drag, bool supported, std::string_view caller, GhostAgent agent,
                  GhostWindow& window);
core::Status move(GhostWindow& window, double x, double y);
// The delayed hide holds its own handles of the drag state and the window.
void end(const std::shared_ptr<AgentDrag>& drag, const std::shared_ptr<GhostWindow>& window,
         const std::optional<std::string>& outcome, const After& after);
void cancel(AgentDrag& drag, GhostWindow& window);
// Why `agent_drag_begin` refuses on this platform.
std::string_view drag_begin_refusal(std::string_view caller);

}  // namespace agent_ghost

/*
 * Reads and writes the dragged agent's record and runs the steps of showing, moving and hiding its
 * ghost. Show stores the agent, takes a generation, gets the window, then sends the agent and
 * makes the window visible. Show, end and cancel each advance the generation, so a step that
 * waited can tell that a later call has overtaken it.
 */
#include "agent_ghost/drag.hpp"

#include <nlohmann/json.hpp>

namespace agent_ghost {

using nlohmann::ordered_json;

core::Result<GhostAgent> read_agent(const core::json::Node& node) {
  auto record = QTRY(core::json::Record::of(node, "struct GhostAgent"));
  GhostAgent a;
  a.cast_id = QTRY(record.string("castId"));
  a.name = QTRY(record.string("name"));
  a.mood = QTRY(record.opt_string("mood"));
  a.fleet_name = QTRY(record.opt_string("fleetName"));
  return a;
}

namespace {

ordered_json agent_json(const GhostAgent& a) {
  auto opt = [](const std::optional<std::string>& s) {
    return s ? ordered_json(*s) : ordered_json(nullptr);
  };
  ordered_json out = ordered_json::object();
  out["castId"] = a.cast_id;
  out["name"] = a.name;
  out["mood"] = opt(a.mood);
  out["fleetName"] = opt(a.fleet_name);
  return out;
}

}  // namespace

std::string to_json_text(const GhostAgent& agent) {
  return agent_json(agent).dump();
}

std::string carry_event(const GhostAgent& agent) {
  ordered_json out = ordered_json::object();
  out["phase"] = "carry";
  out["agent"] = agent_json(agent);
  return out.dump();
}

std::string phase_event(std::string_view phase) {
  ordered_json out = ordered_json::object();
  out["phase"] = phase;
  return out.dump();
}

void AgentDrag::store(GhostAgent agent) {
  std::lock_guard lock(m_);
  agent_ = std::move(agent);
}

std::optional<GhostAgent> AgentDrag::current() const {
  std::lock_guard lock(m_);
  return agent_;
}

core::Status show(AgentDrag& drag, bool supported, std::string_view caller, GhostAgent agent,
                  GhostWindow& window) {
  if (caller != "main" || !supported) return core::Err(std::string(kNoGhost));
  // Stored before the window exists: a ghost page still loading asks for it.
  const GhostAgent shown = agent;
  drag.store(std::move(agent));
  const std::uint64_t g = drag.next();
  QTRY_VOID(window.get_or_create());
  // Getting the window can take a while; if an end, a cancel or another show came in meanwhile,
  // this one stops, reports success and leaves the window to the later call.
  if (!drag.still(g)) return {};
  window.emit(carry_event(shown));
  return window.show();
}

core::Status move(GhostWindow& window, double x, double y) {
  if (!window.exists()) return {};
  // The point is the ghost's centre: for x = 500 the left edge goes to 500 - 90 = 410.
  return window.move_to(x - kGhostSize / 2.0, y - kGhostSize / 2.0);
}

void end(const std::shared_ptr<AgentDrag>& drag, const std::shared_ptr<GhostWindow>& window,
         const std::optional<std::string>& outcome, const After& after) {
  // Advanced even when there is no window yet, so that a show still creating one does not bring it
  // up after the drag is over.
  const std::uint64_t g = drag->next();
  if (!window->exists()) return;
  if (outcome && (*outcome == "burst" || *outcome == "reject")) {
    window->emit(phase_event(*outcome));
    after(kHideDelay, [drag, window, g] {
      // A new show within the 1.05 seconds of delay has moved the counter on, and its ghost must
      // not be hidden by the old drag.
      if (drag->still(g)) window->hide();
    });
    return;
  }
  window->hide();
}

void cancel(AgentDrag& drag, GhostWindow& window) {
  drag.next();
  if (window.exists()) window.hide();
}

std::string_view drag_begin_refusal(std::string_view caller) {
  return caller == "main" ? "native drag tracking is macOS-only"
                          : "an Agent drag starts only in the main window";
}

}  // namespace agent_ghost

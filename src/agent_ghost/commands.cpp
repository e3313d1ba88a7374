/*
 * Connects the page's calls to the ghost window logic: the table at the end names each command,
 * its argument readers and its handler. The handlers fetch the shared drag and support state from
 * the app, wrap the app in a fresh window handle and let show, move, end or cancel do the work.
 * With no drag state, ending and cancelling still answer null, while showing is refused.
 */
#include "agent_ghost/commands.hpp"

#include <thread>

#include "agent_ghost/drag.hpp"
#include "agent_ghost/window.hpp"
#include "dispatch/params.hpp"
#include "shell/app.hpp"

namespace agent_ghost {
namespace {

using dispatch::Call;
using dispatch::Outcome;

// The page's `agent` argument read as a GhostAgent; anything else is refused
// before the command runs, as any argument of the wrong type.
core::Result<GhostAgent> read_agent_record(const core::json::Node& node) {
  const auto record = QTRY(dispatch::detail::read_record(node));
  return read_agent(record);
}
using agent_arg = dispatch::arg<"agent", read_agent_record>;

std::shared_ptr<AgentDrag> drag_of(const Call& call) {
  return call.app ? call.app->state<AgentDrag>() : nullptr;
}

// A short-lived thread of its own: nothing else waits behind the delay.
void after(std::chrono::nanoseconds delay, std::function<void()> fn) {
  // Detached, so the command returns at once and `fn` may run after it has ended; `fn` must own
  // whatever it touches.
  std::thread([delay, fn = std::move(fn)] {
    std::this_thread::sleep_for(delay);
    fn();
  }).detach();
}

Outcome agent_ghost_supported(Call& call) {
  auto support = call.app ? call.app->state<GhostSupport>() : nullptr;
  // Support state that is missing counts as no support.
  return nlohmann::json(support && support->supported.load());
}

Outcome agent_ghost_agent(Call& call) {
  auto drag = drag_of(call);
  auto agent = drag ? drag->current() : std::nullopt;
  if (!agent) return nlohmann::json(nullptr);
  return dispatch::Answer::json_text(to_json_text(*agent));
}

Outcome agent_ghost_show(Call& call, GhostAgent agent) {
  auto drag = drag_of(call);
  auto support = call.app ? call.app->state<GhostSupport>() : nullptr;
  if (!drag || !support) return core::Err(std::string(kNoGhost));
  auto window = ghost_window(*call.app);
  // The window handle only has to live for this call, since show keeps no reference to it.
  auto shown = show(*drag, support->supported.load(), call.window, std::move(agent), *window);
  if (!shown) return core::Err(std::move(shown).error());
  return nlohmann::json(nullptr);
}

Outcome agent_ghost_move(Call& call, double x, double y) {
  if (!call.app) return nlohmann::json(nullptr);
  auto moved = move(*ghost_window(*call.app), x, y);
  if (!moved) return core::Err(std::move(moved).error());
  return nlohmann::json(nullptr);
}

Outcome agent_ghost_end(Call& call, std::optional<std::string> outcome) {
  // A drag is found only when there is an app, so the app can be dereferenced here.
  if (auto drag = drag_of(call)) end(drag, ghost_window(*call.app), outcome, after);
  return nlohmann::json(nullptr);
}

// The agent goes unused, but its reader still runs first, so a malformed one is reported as a bad
// argument and not as this refusal.
Outcome agent_drag_begin(Call& call, GhostAgent) {
  return core::Err(std::string(drag_begin_refusal(call.window)));
}

Outcome agent_drag_cancel(Call& call) {
  if (auto drag = drag_of(call)) cancel(*drag, *ghost_window(*call.app));
  return nlohmann::json(nullptr);
}

}  // namespace

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      sync("agent_ghost_supported", entry<agent_ghost_supported>),
      sync("agent_ghost_agent", entry<agent_ghost_agent>),
      async("agent_ghost_show", entry<agent_ghost_show, agent_arg>),
      async("agent_ghost_move", entry<agent_ghost_move, number<"x">, number<"y">>),
      async("agent_ghost_end", entry<agent_ghost_end, opt_text<"outcome">>),
      async("agent_drag_begin", entry<agent_drag_begin, agent_arg>),
      async("agent_drag_cancel", entry<agent_drag_cancel>),
  });
  return kTable;
}

}  // namespace agent_ghost

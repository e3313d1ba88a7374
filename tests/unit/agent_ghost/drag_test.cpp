// The ghost commands' steps against a window that records what it is asked,
// with the delayed hide held until the test lets it run: no clock involved.
#include "agent_ghost/drag.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "../../support/command_call.hpp"
#include "agent_ghost/commands.hpp"

namespace {

using agent_ghost::AgentDrag;
using agent_ghost::GhostAgent;

// Creating and showing are kept apart: creation only changes `created`, while emits, shows, moves
// and hides go into one log, so a test can check their order across kinds.
class RecordingWindow : public agent_ghost::GhostWindow {
 public:
  bool exists() override { return created > 0; }
  core::Status get_or_create() override {
    // The refusal comes before the count, so after a refused creation `exists()` still answers
    // false.
    if (refuse_creation) return core::Err("window: cannot create");
    if (!created) ++created;
    return {};
  }
  void emit(std::string payload) override { note("emit " + payload); }
  core::Status show() override {
    visible = true;
    note("show");
    return {};
  }
  void hide() override {
    visible = false;
    note("hide");
  }
  core::Status move_to(double x, double y) override {
    // The casts drop any fraction, so the log holds whole coordinates and needs no floating-point
    // formatting.
    note("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    return {};
  }
  // Ends and cancels may race from several threads.
  void note(std::string line) {
    // The lock covers `log` alone. `visible` is atomic for the same racing callers, while
    // `created` and `refuse_creation` are plain and must be set before threads start.
    std::lock_guard lock(m);
    log.push_back(std::move(line));
  }
  std::mutex m;
  int created = 0;
  std::atomic<bool> visible = false;
  bool refuse_creation = false;
  std::vector<std::string> log;
};

// Holds the delayed hides; `run_all` plays them as if 1.05 s had passed.
struct Held {
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> waiting;
  // The returned function keeps a pointer to this object, so `Held` must outlive it. It appends
  // without a lock, so delayed hides may be scheduled from one thread at a time only.
  agent_ghost::After after() {
    return [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      waiting.emplace_back(d, std::move(fn));
    };
  }
  void run_all() {
    // Taking the list out first leaves `waiting` empty for the next round and lets a callback
    // schedule another hide without disturbing the loop.
    auto w = std::move(waiting);
    for (auto& [d, fn] : w) fn();
  }
};

GhostAgent ada() {
  return {"cast-ada", "Ada", "calm", "ada"};
}
// Both optional fields are absent here, so the carry payload has to write them as null.
GhostAgent bob() {
  return {"cast-bob", "Bob", std::nullopt, std::nullopt};
}

class Ghost : public ::testing::Test {
 protected:
  // `end` is handed the shared pointers themselves because its hide runs later; `show`, `cancel`
  // and `move` work on references during the call.
  std::shared_ptr<AgentDrag> drag = std::make_shared<AgentDrag>();
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  Held held;
};

TEST(DragState, StartsWithNothingDragged) {
  AgentDrag drag;
  agent_ghost::GhostSupport ghost;
  EXPECT_EQ(drag.generation.load(), 0u);
  EXPECT_FALSE(drag.current().has_value());
  EXPECT_FALSE(ghost.supported.load());
}

TEST_F(Ghost, ShowsOnlyFromMainOnADisplayThatComposites) {
  // Each case breaks one condition: a wrong caller, an unsupported display, and "mainx", which a
  // mere prefix comparison with "main" would let through.
  for (auto [caller, supported] :
       {std::pair{"desktop-ada", true}, std::pair{"main", false}, std::pair{"mainx", true}}) {
    auto r = agent_ghost::show(*drag, supported, caller, ada(), *window);
    ASSERT_FALSE(r.ok()) << caller;
    EXPECT_EQ(r.error(), "no ghost window on this display");
  }
  // A refused show must leave no trace: the generation, the stored agent and the window are all as
  // they were before the call.
  EXPECT_EQ(drag->generation.load(), 0u);
  EXPECT_FALSE(drag->current());
  EXPECT_EQ(window->created, 0);
}

TEST_F(Ghost, AShowStoresTheAgentCarriesItAndShowsOnce) {
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", bob(), *window));
  EXPECT_EQ(window->created, 1);  // the second show reuses the window
  // The whole log is compared because order matters: the agent is emitted before the window is
  // shown, on the first show and on the reuse alike.
  EXPECT_EQ(
      window->log,
      (std::vector<std::string>{
          R"(emit {"phase":"carry","agent":{"castId":"cast-ada","name":"Ada","mood":"calm","fleetName":"ada"}})",
          "show",
          R"(emit {"phase":"carry","agent":{"castId":"cast-bob","name":"Bob","mood":null,"fleetName":null}})",
          "show"}));
  EXPECT_EQ(drag->current(), bob());
  EXPECT_EQ(drag->generation.load(), 2u);
}

TEST_F(Ghost, AFailedCreationKeepsTheAgentAndTheGeneration) {
  window->refuse_creation = true;
  auto r = agent_ghost::show(*drag, true, "main", ada(), *window);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window: cannot create");
  // The agent is stored and the generation raised before the window is asked for, and a failure
  // rolls neither back.
  EXPECT_EQ(drag->current(), ada());
  EXPECT_EQ(drag->generation.load(), 1u);
}

TEST_F(Ghost, MoveCentresTheWindowOnThePointer) {
  ASSERT_TRUE(agent_ghost::move(*window, 500, 300));
  EXPECT_TRUE(window->log.empty());  // no window yet: nothing to move
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
  ASSERT_TRUE(agent_ghost::move(*window, 500, 300));
  // Half the window's size is taken off each coordinate: 500 - 90 = 410 and 300 - 90 = 210.
  EXPECT_EQ(window->log.back(), "move 410,210");
}

TEST_F(Ghost, EndCancelAndMoveBeforeAnyShowCreateNothing) {
  // Even "burst", which normally schedules a hide, schedules none while no window exists.
  agent_ghost::end(drag, window, std::string("burst"), held.after());
  agent_ghost::cancel(*drag, *window);
  (void)agent_ghost::move(*window, 1, 1);
  EXPECT_EQ(window->created, 0);
  EXPECT_TRUE(window->log.empty());
  EXPECT_TRUE(held.waiting.empty());
  // `end` and `cancel` each raise the generation even without a window, and `move` does not, which
  // gives 2.
  EXPECT_EQ(drag->generation.load(), 2u);
}

TEST_F(Ghost, ABurstPlaysThenHidesAfterTheDelay) {
  for (const char* outcome : {"burst", "reject"}) {
    ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
    agent_ghost::end(drag, window, std::string(outcome), held.after());
    // Exactly one hide may be waiting on each pass; the second pass relies on `run_all` having
    // emptied the list.
    ASSERT_EQ(held.waiting.size(), 1u);
    EXPECT_EQ(held.waiting[0].first, std::chrono::milliseconds(1'050));
    EXPECT_EQ(window->log.back(), std::string(R"(emit {"phase":")") + outcome + "\"}");
    // The window has to stay up while the outcome plays; only the held callback takes it down.
    EXPECT_TRUE(window->visible);
    held.run_all();
    EXPECT_FALSE(window->visible) << outcome;
  }
}

TEST_F(Ghost, AShowWithinTheDelayVoidsThePendingHide) {
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
  agent_ghost::end(drag, window, std::string("burst"), held.after());
  // The first show makes generation 1, the end 2 and this show 3. The waiting hide belongs to 2,
  // so it must do nothing when it finally runs.
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", bob(), *window));
  held.run_all();
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->log.back(), "show");
  EXPECT_EQ(drag->current(), bob());
}

TEST_F(Ghost, ACancelOrAnotherEndVoidsThePendingHideToo) {
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
  agent_ghost::end(drag, window, std::string("reject"), held.after());
  agent_ghost::cancel(*drag, *window);
  // This show brings the window back up, so a stale hide that still took effect would be noticed.
  // The generations run 1, 2, 3, 4, and the hide belongs to 2.
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
  held.run_all();  // the reject's hide belongs to an older generation
  EXPECT_TRUE(window->visible);
}

TEST_F(Ghost, AnyOtherOutcomeHidesAtOnceAndEmitsNothing) {
  // Outcomes are matched exactly and with case: a missing one, an empty one, "Burst" and "REJECT"
  // all take the immediate path.
  for (std::optional<std::string> outcome :
       {std::optional<std::string>(), std::optional<std::string>("Burst"),
        std::optional<std::string>(""), std::optional<std::string>("REJECT")}) {
    ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
    // The show has just logged its emit and "show"; clearing them lets the next check demand that
    // "hide" is the only entry.
    window->log.clear();
    agent_ghost::end(drag, window, outcome, held.after());
    EXPECT_EQ(window->log, std::vector<std::string>{"hide"}) << outcome.value_or("null");
    EXPECT_TRUE(held.waiting.empty());
  }
}

TEST_F(Ghost, RacingShowsAndEndsLeaveOneGenerationPerCall) {
  ASSERT_TRUE(agent_ghost::show(*drag, true, "main", ada(), *window));
  auto quiet = std::make_shared<RecordingWindow>();
  // Setting the count directly makes `exists()` true without a show, so the ends reach this window
  // while the generation is untouched.
  quiet->created = 1;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // A missing outcome hides at once, so no thread appends to `held.waiting`, which has no
      // lock.
      for (int i = 0; i < 500; ++i) agent_ghost::end(drag, quiet, std::nullopt, held.after());
    });
  for (auto& t : threads) t.join();
  // One show plus 8 threads of 500 ends makes 4001. A lost update would leave a smaller number.
  EXPECT_EQ(drag->generation.load(), 1u + 8 * 500);
}

TEST(GhostAgentRecord, ReadsAndWritesItsFourFields) {
  using core::json::parse;
  struct Case {
    const char* in;
    std::optional<std::string> want;  // the JSON written back, none when refused
  };
  // Field order is free, unknown fields are dropped, and the optional ones may be absent or null
  // but not a number. A missing or mistyped required field, a repeated field and an array are
  // refused.
  const Case cases[] = {
      {R"({"castId":"c","name":"Ada"})",
       R"({"castId":"c","name":"Ada","mood":null,"fleetName":null})"},
      {R"({"name":"Ada","fleetName":"ada","castId":"c","mood":null,"x":1})",
       R"({"castId":"c","name":"Ada","mood":null,"fleetName":"ada"})"},
      {R"({"castId":"c"})", std::nullopt},
      {R"({"castId":1,"name":"Ada"})", std::nullopt},
      {R"({"castId":"c","name":"Ada","mood":3})", std::nullopt},
      {R"({"castId":"c","castId":"d","name":"Ada"})", std::nullopt},
      {R"(["c","Ada"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto node = parse(c.in);
    // Parsing must succeed even for the repeated `castId`, so that the refusal comes from
    // `read_agent` and not from the parser.
    ASSERT_TRUE(node.ok()) << c.in;
    auto agent = agent_ghost::read_agent(*node);
    ASSERT_EQ(agent.ok(), c.want.has_value()) << c.in;
    if (agent.ok()) {
      EXPECT_EQ(agent_ghost::to_json_text(*agent), *c.want);
    }
  }
}

// The parse result is used unchecked, so `args` must be valid JSON. `window` is the label of the
// calling window.
dispatch::Outcome call(const std::string& name, const char* args, const std::string& window) {
  return command_call::run(agent_ghost::commands(), name, *core::json::parse(args),
                           {.window = window});
}

TEST(GhostCommands, RunWhereTheyMust) {
  using dispatch::Mode;
  const std::pair<const char*, Mode> want[] = {
      {"agent_ghost_supported", Mode::sync}, {"agent_ghost_agent", Mode::sync},
      {"agent_ghost_show", Mode::async},     {"agent_ghost_move", Mode::async},
      {"agent_ghost_end", Mode::async},      {"agent_drag_begin", Mode::async},
      {"agent_drag_cancel", Mode::async},
  };
  // The size check catches a command added without a row here; the lookups below catch a renamed
  // or missing one.
  ASSERT_EQ(agent_ghost::commands().size(), std::size(want));
  for (auto [name, mode] : want) {
    const auto* c = dispatch::find(agent_ghost::commands(), name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->mode, mode) << name;
  }
}

TEST(GhostCommands, ANativeDragNeverStartsHere) {
  const char* agent = R"({"agent":{"castId":"c","name":"Ada"}})";
  // The three refusals fix an order: another window gets the window error and a malformed agent
  // gets the argument error, so the platform refusal is what remains for a well-formed call from
  // "main".
  EXPECT_EQ(call("agent_drag_begin", agent, "main").error(), "native drag tracking is macOS-only");
  EXPECT_EQ(call("agent_drag_begin", agent, "desktop-ada").error(),
            "an Agent drag starts only in the main window");
  auto bad = call("agent_drag_begin", R"({"agent":{"castId":"c"}})", "main");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(
      bad.error().get<std::string>().find("invalid args `agent` for command `agent_drag_begin`"),
      std::string::npos);
  auto twice =
      call("agent_ghost_show", R"({"agent":{"castId":"c","name":"A","name":"B"}})", "main");
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().get<std::string>().find("duplicate field `name`"), std::string::npos);
}

}  // namespace

// The program with its signal upload task on a short clock: ticks every
// second instead of every five, and every scheduled wait a sixtieth of the
// real one (the first attempt and the pause after an empty or accepted batch
// come after one second). Everything else is the shipping start-up.
#include <csignal>

#include "app/startup.hpp"
#include "signals/signals.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  signals::set_loop_tuning([](signals::LoopDeps& deps) {
    deps.sleep = [sleep = std::move(deps.sleep)](signals::Duration d) { return sleep(d / 5); };
    deps.jitter = [](signals::Duration d) { return d / 60; };
  });
  app::run(app::build_context, app::parse_launch(argc, argv));
}

// A test build of the program whose upload task never writes the signal
// spool on its ticks, so a spool on disk can only come from another writer
// (the flush when the session bus goes away). Everything else is the
// shipping start-up.
#include <csignal>

#include "app/startup.hpp"
#include "signals/signals.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  signals::set_loop_tuning([](signals::LoopDeps& deps) { deps.persist = [] {}; });
  app::run(app::build_context, app::parse_launch(argc, argv));
}

// The program's entry: everything happens in `app::run`, which never returns.
#include <csignal>

#include "app/command_line.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
  // Help and version come before any start-up, so they need no display.
  if (auto status = app::answer_early(argc, argv)) return *status;
  // A write to a closed pipe or socket must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  app::run(app::build_context, app::parse_launch(argc, argv));
}

// The program's entry: everything happens in `lib::run`, which never returns.
#include <csignal>

#include "lib/command_line.hpp"
#include "lib/startup.hpp"

int main(int argc, char** argv) {
  // Help and version come before any start-up, so they need no display.
  if (auto status = lib::answer_early(argc, argv)) return *status;
  // A write to a closed pipe or socket must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  lib::run(lib::build_context, lib::parse_launch(argc, argv));
}

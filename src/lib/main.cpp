// The program's entry: everything happens in `lib::run`, which never returns.
#include <csignal>

#include "lib/startup.hpp"

int main(int argc, char** argv) {
  // A write to a closed pipe or socket must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  lib::run(lib::build_context, lib::parse_launch(argc, argv));
}

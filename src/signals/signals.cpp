#include "signals/signals.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace signals {

// Placeholder until the signal subsystem lands.
void install_panic_hook() {}

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

void init() {}

}  // namespace signals

#pragma once
// Process-wide signal reporting: the panic hook installed first at start-up,
// the one fatal path every start-up stop takes, and the aggregator's start.
#include <string_view>

namespace signals {

// Installs the process panic hook (uncaught exceptions, std::terminate and
// `fatal`); the first thing start-up does.
void install_panic_hook();

// The program's own fatal-error path: passes through the panic hook (which
// records a pending panic once `init` has set its path), prints `message` to
// standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Starts signal aggregation and its upload task; never fails its caller.
void init();

}  // namespace signals

#pragma once
// Process-wide signal reporting: the panic hook installed first at start-up,
// the one fatal path every start-up stop takes, and the start of aggregation
// with its upload task. Reporting itself is `signals::report_detailed`
// (signals/aggregator.hpp).
#include <functional>
#include <string>
#include <string_view>

#include "signals/upload.hpp"

namespace signals {

// Installs the process panic hook (uncaught exceptions, std::terminate, fatal
// signals and `fatal`); the first thing start-up does.
void install_panic_hook();

// The program's own fatal-error path: passes through the panic hook (which
// records a pending panic once `init` has set its path), prints `message` to
// standard error and ends the process with status 101. The caller's file
// and line come from the compiler's builtins rather than
// std::source_location, which clang cannot build against Debian 12's
// standard library, and clang builds the fuzzers and runs the checks.
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned at_line = __builtin_LINE());

// The files signals keep in the data directory: the spool of signals not
// yet sent, and the record of the last panic.
inline constexpr std::string_view kSpoolFileName = "signals.json";
inline constexpr std::string_view kPanicFileName = "signals_panic.json";

struct InitOptions {
  // The application's package version; the build's version when empty.
  std::string package_version;
  // Where uploads go; unset keeps the process default (`set_destination`).
  DestinationFn destination;
  // Whether to start the upload task (tests drive `flush_once` themselves).
  bool start_upload = true;
};

// Starts signal aggregation and its upload task; never fails its caller.
// Only the first call has an effect.
void init();
void init(InitOptions options);

// Adjusts the upload task's dependencies before the task starts. Only test
// builds of the program call it (before start-up), to shorten the timers; the
// program itself keeps the real schedule.
using LoopTuning = std::function<void(LoopDeps&)>;
void set_loop_tuning(LoopTuning tune);

}  // namespace signals

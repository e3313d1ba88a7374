// A program that dies in the way its first argument names, after installing
// the panic hook and starting the signal machinery in $XDG_DATA_HOME; with
// "start <base>" it instead starts, and uploads what it found to <base>.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "signals/aggregator.hpp"
#include "signals/signals.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  signals::install_panic_hook();
  signals::InitOptions options;
  options.start_upload = mode == "run";
  if (mode == "version" && argc >= 3) options.package_version = argv[2];
  if (mode == "start" && argc >= 3) {
    std::string base = argv[2];
    options.destination = [base] { return signals::Destination{base, "panic-test-token"}; };
  }
  signals::init(options);

  if (mode == "run") {
    // Ends normally while the upload task runs; it must be stopped and joined cleanly.
    signals::report_detailed("client.test.exit", signals::Severity::info, std::nullopt, {}, {});
    return 0;
  }
  if (mode == "throw") throw std::runtime_error("uncaught");
  if (mode == "thread_throw") {
    std::thread([] { throw std::logic_error("uncaught on a worker"); }).join();
  }
  if (mode == "terminate") std::terminate();
  if (mode == "fatal") signals::fatal("stopping on purpose");
  if (mode == "abort") std::abort();
  if (mode == "segv") {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  if (mode == "version") {
    // A second start changes nothing.
    signals::InitOptions again;
    again.package_version = "9.9.9";
    again.start_upload = false;
    signals::init(again);
    std::printf("%s\n", signals::context_version().c_str());
    return 0;
  }
  if (mode == "start") {
    auto outcome = signals::flush_once();
    std::printf("%d\n", int(outcome.kind));
    return outcome.kind == signals::FlushOutcome::Kind::Accepted ? 0 : 3;
  }
  return 4;
}

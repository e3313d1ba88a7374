#include "signals/signals.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "lib/paths.hpp"
#include "signals/aggregator.hpp"
#include "signals/panic.hpp"

#ifndef QUILLON_SIGNALS_PACKAGE_VERSION
#define QUILLON_SIGNALS_PACKAGE_VERSION "0.1.0"
#endif

namespace signals {
namespace {

// The upload task lives as long as the process; at exit it is told to stop
// and joined, so it never touches the aggregator after it is destroyed.
struct UploadTask {
  core::CancellationToken cancel;
  std::jthread thread;
  ~UploadTask() {
    cancel.cancel();
    if (thread.joinable()) thread.join();
  }
};

LoopTuning& loop_tuning() {
  static LoopTuning tune;
  return tune;
}

}  // namespace

void set_loop_tuning(LoopTuning tune) {
  loop_tuning() = std::move(tune);
}

void install_panic_hook() {
  install_panic_handlers();
}

void fatal(std::string_view message, std::source_location where) {
  record_final_panic(where.file_name(), where.line());
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

void init() {
  init(InitOptions{});
}

void init(InitOptions options) {
  auto dir = paths::data_dir();
  if (!dir) return;
  std::string version =
      options.package_version.empty() ? QUILLON_SIGNALS_PACKAGE_VERSION : options.package_version;
  if (!valid_version(version)) version = "0.1.0";
  if (!set_context(Context{version, platform(), *dir / "signals.json"})) return;
  set_panic_path(*dir / "signals_panic.json");
  if (options.destination) set_destination(std::move(options.destination));

  std::ifstream in(context()->spool_path, std::ios::binary);
  if (in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    if (auto spool = parse_spool(ss.str())) {
      auto st = state::lock();
      st->load(std::move(*spool));
    }
  }
  take_pending_panic(*dir / "signals_panic.json");
  // The record file is gone now; write the spool at once so a process that
  // dies again before the first upload tick does not lose the panic it took.
  persist_if_dirty();

  if (!options.start_upload) return;
  // The aggregator exists before the task, so it is destroyed after the task is joined.
  (void)state::lock();
  static UploadTask task;
  LoopDeps deps = default_loop_deps(task.cancel);
  if (loop_tuning()) loop_tuning()(deps);
  task.thread = std::jthread([deps = std::move(deps)] { flush_loop(deps); });
}

}  // namespace signals

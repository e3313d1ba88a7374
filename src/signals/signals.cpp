#include "signals/signals.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "paths/paths.hpp"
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

// A missing, unreadable, oversized or corrupt spool loads nothing and is
// left for the next spool write to replace.
void load_previous_run(const std::filesystem::path& spool_path,
                       const std::filesystem::path& panic_path) {
  if (auto spool = read_spool_file(spool_path)) {
    auto st = state::lock();
    st->load(std::move(*spool));
  }
  // Spools what it takes, so a process that dies again before the first
  // upload tick does not lose the previous panic.
  take_pending_panic(panic_path);
}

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

void fatal(std::string_view message, const char* file, unsigned at_line) {
  record_final_panic(file, at_line);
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
  if (!set_context(Context{version, platform(), *dir / kSpoolFileName})) return;
  const std::filesystem::path panic = *dir / kPanicFileName;
  set_panic_path(panic);
  if (options.destination) set_destination(std::move(options.destination));

  // The aggregator exists before the task, so it is destroyed after the task is joined.
  (void)state::lock();
  static UploadTask task;
  std::optional<LoopDeps> loop;
  if (options.start_upload) {
    LoopDeps deps = default_loop_deps(task.cancel);
    if (loop_tuning()) loop_tuning()(deps);
    loop = std::move(deps);
  }
  // The previous run's files are read on the task's thread: start-up goes on
  // at once, and uploads and spool writes wait until they are in.
  begin_startup_load();
  task.thread = std::jthread([loop = std::move(loop), spool = context()->spool_path, panic] {
    run_startup_load([&] { load_previous_run(spool, panic); });
    if (loop) flush_loop(*loop);
  });
}

}  // namespace signals

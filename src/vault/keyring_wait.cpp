#include "vault/keyring_wait.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/runtime.hpp"

namespace vault {
namespace {

struct Watch {
  std::mutex m;
  std::function<void(bool)> report;
  std::chrono::milliseconds after{1000};
  int pending = 0;
  bool reported = false;
  // A new busy stretch gets a new number, so a tick armed for an earlier
  // stretch stops instead of reporting this one early.
  std::uint64_t stretch = 0;
};

// Lives as long as the process: ticks may still be queued at exit.
Watch& watch() {
  static Watch* w = std::make_unique<Watch>().release();
  return *w;
}

// Called with the lock held. The report is made under the lock so a late
// `true` can never overtake the `false` that ended its stretch.
void arm(Watch& w, std::uint64_t stretch) {
  runtime::Runtime::global().after(w.after, [&w, stretch](const core::CancellationToken&) {
    std::lock_guard lock(w.m);
    if (w.stretch != stretch || w.pending == 0) return;
    w.reported = true;
    w.report(true);
    arm(w, stretch);
  });
}

}  // namespace

void watch_keyring_waits(std::function<void(bool)> report, std::chrono::milliseconds after) {
  Watch& w = watch();
  std::lock_guard lock(w.m);
  w.report = std::move(report);
  w.after = after;
  if (w.pending > 0) arm(w, w.stretch);
}

KeyringCall::KeyringCall() {
  Watch& w = watch();
  std::lock_guard lock(w.m);
  if (w.pending++ == 0) {
    ++w.stretch;
    if (w.report) arm(w, w.stretch);
  }
}

KeyringCall::~KeyringCall() {
  Watch& w = watch();
  std::lock_guard lock(w.m);
  if (--w.pending == 0 && w.reported) {
    w.reported = false;
    w.report(false);
  }
}

}  // namespace vault

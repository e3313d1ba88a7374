/*
 * Scales whole seconds by one process-wide atomic length, so a change affects only durations
 * computed afterwards.
 */
#include "voice/timing.hpp"

#include <atomic>

namespace voice {
namespace {
std::atomic<long long> g_second_ms{1000};
}

std::chrono::milliseconds seconds(int count) {
  return std::chrono::milliseconds(g_second_ms.load() * count);
}

void set_second(std::chrono::milliseconds length) {
  g_second_ms.store(length.count());
}

}  // namespace voice

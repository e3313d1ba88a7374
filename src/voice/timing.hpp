#pragma once
// The time-outs of the voice and recording requests, written in whole
// seconds as the service's contract names them, turned into durations here.
// Tests shorten the second so that a silent peer fails in moments.
#include <chrono>

namespace voice {

std::chrono::milliseconds seconds(int count);

// For tests: the length of one of those seconds (1000 ms unless set).
void set_second(std::chrono::milliseconds length);

}  // namespace voice

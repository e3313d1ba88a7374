#pragma once
// Whether a keyring call has been kept waiting: a locked collection whose
// unlock prompt is open, or a Secret Service that does not answer. The page
// tells the user, since nothing else would explain a sign-in that stalls.
//
// Every vault operation is marked from the moment it is called (a call queued
// behind a waiting one waits too) until it returns.
#include <chrono>
#include <functional>

namespace vault {

// `report(true)` once a call has been waiting `after`, again every `after`
// while any is, and `report(false)` as soon as none is left after a `true`.
// Reports come from a runtime task or from the thread whose call ended, one
// at a time and in order. Installed once, at start-up; none before that.
void watch_keyring_waits(std::function<void(bool waiting)> report,
                         std::chrono::milliseconds after = std::chrono::seconds(1));

// Marks one vault operation for its whole lifetime.
class KeyringCall {
 public:
  KeyringCall();
  ~KeyringCall();
  KeyringCall(const KeyringCall&) = delete;
  KeyringCall& operator=(const KeyringCall&) = delete;
};

}  // namespace vault

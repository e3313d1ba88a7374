#pragma once
// Signing out of the coordinator on this device, and the account status the
// page's account menu shows. The per-user work of other subsystems is stopped
// through the callbacks the caller passes in, before any session is cleared.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace coordinator {

struct SignOutContext {
  // The application's configuration directory when empty.
  std::optional<std::filesystem::path> config_dir;
  // Aborts the recording uploads, asks the recorder to clear and empties the
  // recording identity scopes.
  std::function<void()> stop_recordings;
  // Cancels every pending voice request.
  std::function<void()> cancel_voice_requests;
  // Aborts the coordinator event stream and clears its start flag.
  std::function<void()> stop_coordinator_stream;
  // Drops the verified roster kept in memory.
  std::function<void()> forget_verified_roster;
};

// POST <base>/auth/logout with the global session, waiting at most the
// logout's own bound. Whatever the coordinator answers is left unread; only
// a failure to get an answer (offline, silent past the bound) is given back,
// and sign-out goes on after that too.
core::Status logout(std::string_view base, std::string_view token);

// Stops the per-user work, ends the sessions and removes every local trace
// of the identity; answers JSON null. Once the sessions are ended, a trace
// that cannot be removed (no keyring, a directory where a file should be)
// does not stop the rest: the error names each one left behind. A legacy
// credentials file that cannot be read is removed whole, and a notice says so.
core::Result<core::json::OrderedJson> coordinator_sign_out(const SignOutContext& context = {});

// The status record of the effective coordinator, with the notices of
// `with_notices`.
core::Result<core::json::OrderedJson> coordinator_status(
    const std::optional<std::filesystem::path>& config_dir = std::nullopt);

}  // namespace coordinator

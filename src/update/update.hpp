#pragma once
// The update commands: `check_for_update` asks the coordinator's update
// endpoint whether a newer release is offered; `install_update` downloads,
// verifies and installs it, reporting progress as "update://progress"
// events, then restarts the program.
//
// Everything a call needs from the rest of the program comes in through
// `Services`, so each call builds its own updater from the coordinator base,
// headers and session of that moment.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "update/updater.hpp"

namespace update {

inline constexpr std::string_view kManifestPath = "/app-updates/quillon/manifest";
inline constexpr std::string_view kProgressEvent = "update://progress";

struct UpdateCheck {
  bool available = false;
  std::string current_version;
  std::string latest_version;
  std::optional<std::string> notes;
  nlohmann::ordered_json to_json() const;
};

struct Progress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  nlohmann::ordered_json to_json() const;
};

// Empty members allocate nothing, so building one cannot throw.
struct Services {  // NOLINT(bugprone-exception-escape)
  // The coordinator base without a trailing "/", or its error text.
  std::function<core::Result<std::string>()> coordinator_base;
  // The stored global session token of a base, none when there is none.
  std::function<std::optional<std::string>(const std::string& base)> load_session;
  // The client-version headers in order (empty when no version is recorded).
  std::function<std::vector<std::pair<std::string, std::string>>()> client_version_headers;
  // Emits one "update://progress" payload to all windows; failures are the
  // emitter's to swallow.
  std::function<void(const nlohmann::json& payload)> emit_progress;
  // Starts the installed executable in place of this process. In the
  // program it returns only when that failed, with the reason.
  std::function<core::Status(const std::filesystem::path& executable)> restart;
  // The application's package version (`manifest::kVersion`).
  std::string package_version;
  // The updater's compiled-in settings ("endpoints", "pubkey", …).
  nlohmann::json settings;
  // The AppImage this process runs from ($APPIMAGE), none otherwise.
  std::optional<std::filesystem::path> appimage;
  // The HTTP client for the manifest and package requests.
  const net::HttpClient* http = nullptr;
};

// $APPIMAGE when set and not empty.
std::optional<std::filesystem::path> appimage_from_environment();

namespace imp {
core::Result<Updater> updater(const Services& services);
// Whether an error text reads like a missing release ("404", "no release",
// "not found", in any letter case).
bool is_no_release(std::string_view text);
core::Result<UpdateCheck> check_for_update(const Services& services);
// Returns only after a restart that came back (tests) or on failure; a
// failed restart is a failure although the package is in place.
core::Status install_update(const Services& services);
}  // namespace imp

core::Result<nlohmann::json> check_for_update(const Services& services);
core::Result<nlohmann::json> install_update(const Services& services);

}  // namespace update

#pragma once
// Which coordinator the client talks to. The base is not cached: every call
// reads the active environment and coordinator.json again, so a sign-in that
// stores a new base takes effect at the next request.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace coordinator {

inline constexpr std::string_view kDefaultBase = "https://coordinator.corvane.ai";
// An old name of the default coordinator; sessions stored under it move over.
inline constexpr std::string_view kLegacyBase = "https://api.corvane.ai";

// Trims white space and trailing "/"; the legacy base and an empty value
// become the default base. An active environment's endpoint wins over all.
std::string normalize_base(std::optional<std::string_view> requested);
// The same without the environment override: the coordinator a stored
// `baseUrl` names.
std::string canonical_base(std::optional<std::string_view> stored);

// The effective base, migrating a legacy base and its session on the way.
core::Result<std::string> coordinator_base(const std::filesystem::path& config_dir);
// The same in the application's configuration directory.
core::Result<std::string> coordinator_base();

// The coordinator's web console origin for the page to open: an http(s)
// base without credentials, query or fragment, trailing "/" removed.
core::Result<std::string> console_base_url(const std::filesystem::path& config_dir);
core::Result<std::string> console_base_url();

}  // namespace coordinator

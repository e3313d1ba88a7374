#pragma once
// The release manifest served at the update endpoint: `version`, optional
// `notes` and `pub_date`, and the package's `url` and detached `signature`,
// either at the top level or under `platforms` for this platform.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/version.hpp"

namespace update {

inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct Release {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

core::Result<Release> parse_release(std::string_view body);

}  // namespace update

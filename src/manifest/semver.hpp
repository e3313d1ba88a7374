#pragma once
// A semantic version (major.minor.patch[-pre][+build]) as the package
// identity stores it: parsed once, printed back on demand.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace manifest {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers, without the leading '-'
  std::string build;  // build metadata, without the leading '+'

  static core::Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

}  // namespace manifest

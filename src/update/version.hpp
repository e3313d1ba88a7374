#pragma once
// Release versions as the update check compares them: semantic versions
// (major.minor.patch, optional pre-release identifiers, build metadata that
// never affects the order).
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers in order
  std::string build;             // kept for display only

  // Accepts an optional leading "v", as release feeds often write it.
  static core::Result<Version> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence order: a release outranks its pre-releases; pre-release
// identifiers compare left to right, numeric ones as numbers and below
// alphanumeric ones; a longer list wins when all shared ones are equal.
std::strong_ordering compare(const Version& a, const Version& b);

inline bool newer(const Version& candidate, const Version& current) {
  return compare(candidate, current) == std::strong_ordering::greater;
}

}  // namespace update

#pragma once
// What the native program knows about its own build: its version, the commit
// it was built from, whether that tree had uncommitted changes, and when.
// Fixed when the program is built.
#include <nlohmann/json.hpp>
#include <string>

namespace build_info {

struct BuildInfo {
  std::string version;
  std::string git_sha;
  bool dirty = false;
  std::string build_date;  // RFC 3339 with a UTC offset

  // {"version", "gitSha", "dirty", "buildDate"} in that order.
  nlohmann::ordered_json to_json() const;
};

const BuildInfo& current();

// The answer of `app_build_info`; arguments, if any, are not read.
nlohmann::ordered_json app_build_info();

}  // namespace build_info

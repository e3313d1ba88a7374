/*
 * Copies the generated build macros into one record on first use; later calls share it, and its
 * JSON keeps the order in which the keys are inserted.
 */
#include "build_info/build_info.hpp"

#include "build_info_values.hpp"

namespace build_info {

nlohmann::ordered_json BuildInfo::to_json() const {
  nlohmann::ordered_json j;
  j["version"] = version;
  j["gitSha"] = git_sha;
  j["dirty"] = dirty;
  j["buildDate"] = build_date;
  return j;
}

const BuildInfo& current() {
  static const BuildInfo info{QUILLON_BUILD_VERSION, QUILLON_BUILD_GIT_SHA, QUILLON_BUILD_DIRTY,
                              QUILLON_BUILD_DATE};
  return info;
}

nlohmann::ordered_json app_build_info() {
  return current().to_json();
}

}  // namespace build_info

#pragma once
// The catalogue of agent app packages, whose approval is bound to a content
// hash: list, one package with its sources, and a person's review. Records
// pass through unread; the review body is built here from the page's values,
// none of them changed.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "agent_settings/road.hpp"

namespace agent_settings {

struct PackageReview {
  std::string status;
  std::string expected_content_hash;
  std::string note;
  nlohmann::json checklist;
};

// {"checklist","expected_content_hash","note","status"}.
Body review_body(const PackageReview& review);

// GET me/agent-app-packages.
core::Result<Json> list_app_packages(const std::filesystem::path& config_dir);
// GET me/agent-app-packages/<id>.
core::Result<Json> get_app_package(const std::filesystem::path& config_dir,
                                   std::string_view package_id);
// POST me/agent-app-packages/<id>/review.
core::Result<Json> review_app_package(const std::filesystem::path& config_dir,
                                      std::string_view package_id, const PackageReview& review);

}  // namespace agent_settings

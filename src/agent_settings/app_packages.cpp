/*
 * Lists, fetches and reviews app packages, one coordinator request per call. The calls that take a
 * package id check it as one path segment before tenant_request resolves a session, and
 * coordinator::answer_json reads the answers.
 */
#include "agent_settings/app_packages.hpp"

namespace agent_settings {

Body review_body(const PackageReview& review) {
  Body out = Body::object();
  // The checklist goes in as the JSON value it is, with no check of its shape; a null one is sent
  // as null.
  out["checklist"] = review.checklist;
  out["expected_content_hash"] = review.expected_content_hash;
  out["note"] = review.note;
  out["status"] = review.status;
  return out;
}

core::Result<Json> list_app_packages(const std::filesystem::path& config_dir) {
  constexpr std::string_view kLabel = "list Agent App packages";
  return tenant_request(config_dir, "GET", {"me", "agent-app-packages"}, std::nullopt, kLabel,
                        kLabel, coordinator::answer_json);
}

core::Result<Json> get_app_package(const std::filesystem::path& config_dir,
                                   std::string_view package_id) {
  QTRY_VOID(one_segment("App package id", package_id));
  constexpr std::string_view kLabel = "get Agent App package";
  return tenant_request(config_dir, "GET", {"me", "agent-app-packages", package_id}, std::nullopt,
                        kLabel, kLabel, coordinator::answer_json);
}

core::Result<Json> review_app_package(const std::filesystem::path& config_dir,
                                      std::string_view package_id, const PackageReview& review) {
  // The id sits between fixed segments here, so an empty or ".." id is refused before the body is
  // built.
  QTRY_VOID(one_segment("App package id", package_id));
  constexpr std::string_view kLabel = "review Agent App package";
  return tenant_request(config_dir, "POST", {"me", "agent-app-packages", package_id, "review"},
                        review_body(review), kLabel, kLabel, coordinator::answer_json);
}

}  // namespace agent_settings

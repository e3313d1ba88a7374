#pragma once
// The signed environment manifest of non-production deployments.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace environment {

struct EnvironmentBinding {
  std::string environment_id;
  std::string environment_class;
  std::uint64_t generation = 0;
  std::string global_base;  // the global endpoint, a base URL
  std::optional<std::string> development_session;
};

// Loads and verifies the manifest named by CORVANE_ENVIRONMENT_MANIFEST.
// None when no manifest is configured; an error text when it is invalid.
// The first successful binding becomes `active()` for the whole process.
core::Result<std::optional<EnvironmentBinding>> initialize();

// The binding set by `initialize`, if any.
const EnvironmentBinding* active();

}  // namespace environment

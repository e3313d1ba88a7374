#include "environment/environment.hpp"

#include <cstdlib>

namespace environment {

// Placeholder until the manifest verifier lands: a configured manifest is refused.
core::Result<std::optional<EnvironmentBinding>> initialize() {
  if (std::getenv("CORVANE_ENVIRONMENT_MANIFEST") || std::getenv("CORVANE_ENVIRONMENT_TRUST"))
    return core::Err("environment manifests are not supported by this build");
  return std::optional<EnvironmentBinding>{};
}

const EnvironmentBinding* active() { return nullptr; }

}  // namespace environment

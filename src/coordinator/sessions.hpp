#pragma once
// Session entries of the credential vault. (Placeholder until the vault lands:
// saving fails with a clear text.)
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace coordinator {

// Stores `token` as the global session of `base` under "coordinator-session:" + base.
core::Status save_session(std::string_view base, std::string_view token);
// The stored global session of `base`, none when absent or unreadable.
std::optional<std::string> load_session(std::string_view base);

}  // namespace coordinator

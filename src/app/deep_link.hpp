#pragma once
// The arguments of a second launch that are program links.
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr std::string_view kDeepLinkPrefix = "quillon://";

// Keeps, in order, the arguments that begin with "quillon://" (case-sensitive;
// the prefix alone passes too).
void deep_link_args(std::vector<std::string>& args);

}  // namespace app

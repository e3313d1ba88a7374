/*
 * Filters an argument list in place down to the program's links.
 */
#include "app/deep_link.hpp"

#include <algorithm>

namespace app {

void deep_link_args(std::vector<std::string>& args) {
  std::erase_if(args, [](const std::string& a) { return !a.starts_with(kDeepLinkPrefix); });
}

}  // namespace app

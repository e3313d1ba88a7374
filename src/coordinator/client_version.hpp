#pragma once
// The client version sent with every coordinator and agent request, recorded
// once at start-up from the package version.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace coordinator {

// Trims surrounding white space and records the text, unless a version was
// recorded already (later calls change nothing).
void set_client_version(std::string_view version);
// The recorded version, empty when none.
const std::string& client_version();

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// x-corvane-client-version and x-corvane-client-platform ("linux"), in this
// order, when a usable version is recorded; empty otherwise.
HeaderList client_version_headers();

}  // namespace coordinator

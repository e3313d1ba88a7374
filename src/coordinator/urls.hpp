#pragma once
// URL and request builders of the coordinator commands. Ids and names go in
// only as escaped path segments, so no id can add a path level, a query or a
// "..": a segment that is exactly "." or ".." is refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "url/url.hpp"

namespace coordinator {

using Segments = std::vector<std::string_view>;

// base without trailing "/" + "/" + path without leading "/"; nothing escaped.
std::string join_base(std::string_view base, std::string_view path);

// The base with the segments appended (one trailing empty segment of the base
// dropped first). The two differ only in their error texts.
core::Result<url::Url> coordinator_url(std::string_view base, const Segments& segments);
core::Result<url::Url> segment_url(std::string_view base, const Segments& segments);

// base + "/a/<name>/"; none when the base is not a hierarchical URL or the
// name is empty, "." or "..".
std::optional<std::string> routed_agent_url(std::string_view base, std::string_view name);

// Parsed and serialised, with a path that ends in "/".
core::Result<std::string> normalize_agent_endpoint_url(std::string_view endpoint);

// The needs-you answer when it is JSON with an `items` array.
std::optional<core::json::OrderedJson> unified_needs_list(std::string_view bytes);

}  // namespace coordinator

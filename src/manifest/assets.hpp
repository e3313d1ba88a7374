#pragma once
// Answers the requests of the page's own origin from the embedded table: the
// one place that knows the lookup fallbacks, content types and the policy
// header of HTML documents. The `app:` scheme handler only forwards the
// result to WebKit.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest/asset_table.hpp"

namespace manifest {

struct ServedAsset {
  int status = 200;
  std::string mime;
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// `uri_path_and_query` is the request's path with an optional query and
// fragment ("/assets/index-x.js?v=1"); both are ignored for the lookup.
// Unknown paths are answered with "/index.html" (the page routes by hash);
// only a table without "/index.html" yields 404.
ServedAsset serve_asset(const AssetTable& table, std::string_view uri_path_and_query);

// The content type of a served file, chosen by its extension.
std::string mime_type_for(std::string_view path);

}  // namespace manifest

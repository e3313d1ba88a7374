/*
 * Turns a request path into a status, content type, body and headers. The path is stripped and
 * percent-decoded into a table key, which is tried together with a fixed list of fallbacks; the
 * first candidate that yields content is served. The matched candidate, not the requested path,
 * picks the content type and the policy hashes.
 */
#include "manifest/assets.hpp"

#include <array>

#include "core/encoding.hpp"
#include "manifest/security_settings.hpp"

namespace manifest {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  // The comparison is case-sensitive, so "/logo.PNG" falls through to the generic type.
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(path, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

ServedAsset serve_asset(const AssetTable& table, std::string_view uri_path_and_query) {
  std::string_view path = uri_path_and_query;
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  // One slash goes at most: "/docs/" looks up "/docs", and "/" becomes empty and so "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding after the cut keeps an encoded "%3F" as part of the file name instead of the start of
  // a query.
  std::string decoded = core::encoding::percent_decode(path, core::encoding::Decoded::utf8_lossy);
  std::string key;
  if (decoded.empty()) {
    key = "/index.html";
  } else {
    key = decoded.front() == '/' ? decoded : "/" + decoded;
  }

  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html",
                                              "/index.html"};
  for (const auto& candidate : candidates) {
    auto body = table.get(candidate);
    // An entry whose stream does not decode counts as absent, so the next candidate gets its turn.
    if (!body) continue;
    ServedAsset served;
    served.status = 200;
    served.mime = mime_type_for(candidate);
    served.body = std::move(*body);
    if (ends_with(candidate, ".html")) {
      served.headers.emplace_back(
          "Content-Security-Policy",
          policy_with_hashes(kProductionPolicy, table.policy_hashes(candidate)));
    }
    return served;
  }
  ServedAsset missing;
  missing.status = 404;
  missing.mime = "text/plain";
  std::string text = "asset not found: " + key;
  missing.body.assign(text.begin(), text.end());
  return missing;
}

}  // namespace manifest

#pragma once
// The updater: reads the release manifest, decides whether its release is
// newer than the running version, downloads the package with progress,
// checks its minisign signature and installs it over the running AppImage.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "update/release.hpp"
#include "update/version.hpp"

namespace update {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // minisign key file, or its Base64
  bool allow_insecure = false;
  Version current;
  std::optional<std::filesystem::path> executable;  // the AppImage to replace

  // From the updater's settings object ("endpoints", "pubkey",
  // "dangerousInsecureTransportProtocol" or its kebab-case alias).
  static core::Result<UpdaterConfig> from_settings(const nlohmann::json& settings);
};

// Bytes of one received chunk, and the response's Content-Length when it has
// a plain decimal one.
using ChunkProgress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fetches the manifest. None when no release is on offer: the endpoint
  // answered 204 or 404, or its release is not newer than the running one.
  core::Result<std::optional<Release>> check() const;
  // Downloads, verifies and installs; nothing is touched unless all checks pass.
  core::Status download_and_install(const Release& release, const ChunkProgress& on_chunk,
                                    const std::function<void()>& on_finish) const;

 private:
  friend class UpdaterBuilder;
  UpdaterConfig config_;
  net::Headers headers_;
  const net::HttpClient* http_ = nullptr;
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdaterConfig config, const net::HttpClient& http);
  // Refuses endpoints that are not https unless insecure ones are allowed.
  core::Status endpoints(std::vector<std::string> urls);
  // Refuses names that are not HTTP tokens and values with control bytes.
  core::Status header(std::string name, std::string value);
  core::Result<Updater> build() &&;

 private:
  Updater u_;
};

// Content-Length as an unsigned decimal number; a leading "+" allowed.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

}  // namespace update

#pragma once
// The page's files compiled into the program: each stored as one brotli
// stream under its path ("/index.html", "/assets/…"), plus the policy hash
// sources of the scripts that the HTML document is served with.
//
// The table only refers to static data (the generated arrays); copying or
// moving it copies three views.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace manifest {

enum class HashKind { Script = 0, Style = 1 };

// One source of a content security policy, e.g. "'sha256-…='".
struct PolicyHash {
  HashKind kind = HashKind::Script;
  std::string_view source;
};

struct AssetEntry {
  std::string_view path;                 // key: "/" + path inside the page's dist folder
  std::span<const std::uint8_t> stored;  // complete brotli stream of the file
};

// Hash sources that belong to one HTML page alone (its inline scripts).
struct PageHashes {
  std::string_view path;
  std::span<const PolicyHash> hashes;
};

class AssetTable {
 public:
  AssetTable() = default;
  // `assets` and `pages` must be sorted by path (the generator writes them so);
  // `global` is kept in the order given.
  AssetTable(std::span<const AssetEntry> assets, std::span<const PolicyHash> global,
             std::span<const PageHashes> pages)
      : assets_(assets), global_(global), pages_(pages) {}

  // Called once when the shell sets the application up; nothing to prepare.
  void setup() const {}

  // The decompressed content of `path` (exact, case-sensitive key), or none
  // when the key is unknown or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // Every entry with its stored (still compressed) bytes.
  std::span<const AssetEntry> entries() const { return assets_; }

  // The stored entry of `path`, or null.
  const AssetEntry* find(std::string_view path) const;

  // The global hash sources in stored order, then those of `html_path`'s page.
  std::vector<PolicyHash> policy_hashes(std::string_view html_path) const;

  std::span<const PolicyHash> global_hashes() const { return global_; }

 private:
  std::span<const AssetEntry> assets_;
  std::span<const PolicyHash> global_;
  std::span<const PageHashes> pages_;
};

// Decodes one complete brotli stream; none when it is malformed or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace manifest

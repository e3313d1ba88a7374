#pragma once
// What a window's drop grant lets its page see: the manifest of every file
// and folder under the dropped items, and slices of those files read back.
// Refusals are bare codes the page maps to sentences.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop_files/drops.hpp"

namespace desktop_files {

inline constexpr std::size_t kMaxManifestItems = 5'000;
inline constexpr std::uint64_t kMaxManifestBytes = 2'147'483'648;
inline constexpr std::uint32_t kMaxReadSlice = 4'194'304;
inline constexpr std::size_t kMaxRelPath = 4'096;
inline constexpr std::size_t kMaxRelComponent = 255;

// The relative-path rule every path of a drop passes: trailing "/" removed,
// then not empty, no leading "/", no backslash, at most 4,096 bytes, and no
// component empty, "." or "..", over 255 bytes or holding a control
// character. None when the text breaks it.
std::optional<std::string> clean_rel_path(std::string_view text);

struct ManifestItem {
  std::string path;    // relative, "/"-separated, starting with the dropped name
  std::uint64_t size;  // 0 for a folder
  bool dir;
  std::string source;  // the absolute path, invalid UTF-8 replaced by U+FFFD
};

struct DropManifest {
  std::vector<ManifestItem> items;
  std::uint64_t total_bytes = 0;
  std::uint64_t skipped = 0;
  // Entries looked at so far, listed or skipped: the walk's own budget.
  std::size_t looked = 0;
  // More entries were there than the budget lets the walk look at.
  bool over = false;
};

// Reads the names of one folder ("." and ".." left out), at most `max` of
// them; none when the folder cannot be opened.
using ListFolderFn = std::function<std::optional<std::vector<std::string>>(
    const std::filesystem::path&, std::size_t max)>;
std::optional<std::vector<std::string>> list_folder(const std::filesystem::path& folder,
                                                    std::size_t max);

// Lists `path` under its relative path `rel` (already clean): a folder
// before its contents, entries in byte order, symbolic links and anything
// that is neither a file nor a folder counted as skipped. The walk looks at
// no more than 5,001 entries in all, listed or skipped, and reads no more
// names of a folder than that leaves: a drop holding more is marked `over`,
// which the manifest refuses as "too_many", so no partly read folder is ever
// reported and its order never matters.
void walk(const std::filesystem::path& path, const std::string& rel, DropManifest& into,
          const ListFolderFn& list = list_folder);

// The manifest of `roots` (a window's granted roots), or "too_many" /
// "too_large". The summary line goes to `log_dir` when there is one.
core::Result<DropManifest> build_manifest(const std::vector<std::filesystem::path>& roots,
                                          const std::string& label,
                                          const std::optional<std::filesystem::path>& log_dir,
                                          const ListFolderFn& list = list_folder);

// {"items":[{path,size,dir,source}…],"totalBytes":…,"skipped":…}
std::string to_json_text(const DropManifest& manifest);

// Whether `path` is `root` or lies under it, compared by whole components.
bool within(const std::filesystem::path& path, const std::filesystem::path& root);

// Up to min(len, 4 MiB) bytes of `source` from `offset`, when the canonical
// path lies under one of `roots`: "unreadable", "not_granted" or "not_a_file"
// otherwise. Blocking file calls: never on the UI thread.
core::Result<std::vector<std::uint8_t>> read_slice(const std::vector<std::filesystem::path>& roots,
                                                   std::string_view source, std::uint64_t offset,
                                                   std::uint32_t len);

}  // namespace desktop_files

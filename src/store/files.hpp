#pragma once
// File access shared by the store's three files.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "local_files/local_files.hpp"

namespace store::files {

// The most each file may hold; a larger one is unusable. Each is far beyond
// what the program writes: a settings file with one signed discovery is a
// few kilobytes, a roster a few hundred bytes per agent.
inline constexpr std::size_t kCoordinatorCap = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t kRosterCap = std::size_t{16} << 20;      // 16 MiB
inline constexpr std::size_t kAgentsCap = std::size_t{4} << 20;       // 4 MiB

// Creates `dir` with its parents, then replaces `dir/name` with `bytes`.
core::Status write(const std::filesystem::path& dir, const std::string& name,
                   const std::string& bytes);
// Deletes a file; a missing file counts as success, a directory is refused.
core::Status remove(const std::filesystem::path& path);

// Serialises with nlohmann's dump, turning its exceptions into an error text.
core::Result<std::string> dump(const core::json::OrderedJson& value, bool pretty);

// Why the text of a file cannot be used, for `local_files::report_unusable`.
core::Result<core::json::Node> parse_text(const std::filesystem::path& path, std::size_t cap,
                                          bool& missing);

// Reads `path` as one JSON text holding a record `read` accepts. None when
// the file is missing, and also when it is unusable (not a regular file, over
// `cap`, not UTF-8, not JSON, deeper than the JSON reader's cap, not the
// record), which is then reported once.
template <class Reader>
auto read_record(const std::filesystem::path& path, std::size_t cap, Reader read)
    -> std::optional<typename std::invoke_result_t<Reader, const core::json::Node&>::value_type> {
  bool missing = false;
  auto node = parse_text(path, cap, missing);
  if (!node) {
    if (!missing) local_files::report_unusable(path, node.error());
    return std::nullopt;
  }
  auto record = read(*node);
  if (!record) {
    local_files::report_unusable(path, "does not hold what it should (" + record.error() + ")");
    return std::nullopt;
  }
  local_files::clear_report(path);
  return std::move(*record);
}

}  // namespace store::files

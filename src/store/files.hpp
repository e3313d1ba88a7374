#pragma once
// File access shared by the store's three files.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace store::files {

// The whole file when it exists, is readable and is UTF-8 text.
std::optional<std::string> read_text(const std::filesystem::path& path);
// Parses `path` as one JSON text; none when it cannot be read or parsed.
std::optional<core::json::Node> read_json(const std::filesystem::path& path);

// Creates `dir` with its parents, then writes `bytes` to `dir/name`.
// In place: truncate and write. Replace: write `name.tmp`, flush it to disk and
// rename it over `name`.
enum class Mode { InPlace, Replace };
core::Status write(const std::filesystem::path& dir, const std::string& name,
                   const std::string& bytes, Mode mode);
// Deletes a file; a missing file counts as success.
core::Status remove(const std::filesystem::path& path);

// Serialises with nlohmann's dump, turning its exceptions into an error text.
core::Result<std::string> dump(const core::json::OrderedJson& value, bool pretty);

}  // namespace store::files

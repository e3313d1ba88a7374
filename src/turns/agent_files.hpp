#pragma once
// Files an agent offers, turned into bytes through the agent's own
// connection, so its credentials go where they belong and nowhere else:
// saved to a place the user picks, or fetched whole (capped) for an inline
// preview. Both hold the session's connection for the whole transfer.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/app_state.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace turns {

inline constexpr std::size_t kInlineCap = 16'777'216;
inline constexpr std::size_t kSuggestedNameLimit = 200;
inline constexpr std::string_view kOutsideWorkspace =
    "This file is stored outside your workspace; download it to open it.";

// The text without Unicode control characters (Cc), cut after `limit`
// characters (code points) have been copied.
std::string strip_control_chars(std::string_view text, std::size_t limit);

// A safe proposal for the save dialog from an untrusted name: its last
// path part (after "/" or "\"), without control characters, at most 200
// characters, trimmed; "download" when that leaves "", "." or "..".
std::string suggested_file_name(std::string_view name);

// Where the save dialog's answer says to save: the pick's local file name
// when it has one; otherwise its address, of which only a file URL with no
// host or "localhost" is a path here; anything else fails with "save
// location: URL is not a valid path". None when nothing was picked.
core::Result<std::optional<std::filesystem::path>> save_location(
    const std::optional<std::string>& file_name, const std::optional<std::string>& uri);

// Asks where to save a file given a proposed name: a path, none when the
// user cancelled, or the dialog's failure.
using SavePathChooser =
    std::function<core::Result<std::optional<std::filesystem::path>>(const std::string& proposed)>;

// The bytes written, or none when the user cancelled (nothing is sent then).
// The file arrives through a temporary file beside the target and replaces
// it only once complete; a failed download leaves the target as it was. A
// file the agent sent inline (a data: URI) is saved from memory.
core::Result<std::optional<std::uint64_t>> download_file(app_state::AppState& state,
                                                         std::string_view agent_id,
                                                         std::string_view uri,
                                                         std::string_view name,
                                                         const SavePathChooser& choose);

struct InlineFile {
  std::optional<std::string> mime;
  std::string b64;
};
// {"mime","b64"} in that order.
core::json::OrderedJson to_json(const InlineFile& file);

// The media type of a Content-Type value made only of visible ASCII and
// tabs: the part before ";", trimmed; otherwise none.
std::optional<std::string> inline_mime(std::optional<std::string_view> content_type);

// Only files of the agent's own gateway preview, and files it sent inline (a
// data: URI, read from memory); past the cap the body is refused as it
// arrives, before it is held whole.
core::Result<InlineFile> read_file_b64(app_state::AppState& state, std::string_view agent_id,
                                       std::string_view uri, std::size_t cap = kInlineCap);

}  // namespace turns

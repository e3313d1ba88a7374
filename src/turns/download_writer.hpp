#pragma once
// Writing a file the user saves: whatever arrives goes to a fresh temporary
// file beside the chosen path, which replaces the target only once complete
// and synced, so a failed or cut transfer leaves an existing file as it was.
#include <filesystem>
#include <optional>
#include <string_view>

#include "a2a/client.hpp"
#include "core/cancel.hpp"
#include "core/result.hpp"

namespace turns {

// The agent's file at `uri`, fetched through its connection. Failures:
// "create <path>: …", "write <path>: …", and the connection's "GET …" and
// "download read: …" texts.
core::Status download_to(a2a::Connection& connection, std::string_view uri,
                         const std::filesystem::path& path,
                         std::optional<core::CancellationToken> cancel = std::nullopt);

// Bytes already in memory, written the same way.
core::Status save_bytes(std::string_view bytes, const std::filesystem::path& path);

}  // namespace turns

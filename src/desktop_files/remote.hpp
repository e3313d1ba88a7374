#pragma once
// Files arriving from an agent's desktop: drop folders under the
// `remote-drops` cache, written chunk by chunk, and the checks before their
// finished files are offered to a native drag. Every path from the page is
// contained in its drop folder: one rule for relative paths, no symbolic
// link followed at a target, a first chunk that never opens an existing file.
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

// 8 to 64 bytes of ASCII letters, digits, "_" and "-".
bool valid_drop_id(std::string_view id);

// "%" and two hexadecimal digits become that byte, every other byte stays;
// none for a "%" without two digits after it or a result that is no UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

// A header value as the writer may read it: every byte visible ASCII or a
// tab; none otherwise (it then counts as missing).
std::optional<std::string> readable_header(const std::optional<std::string>& value);

// Whether the text holds a Unicode format character (category Cf: the
// bidirectional controls, zero-width characters, the soft hyphen, …), which
// make a name show other than it is ("invoice\u202Efdp.exe" shows as
// "invoiceexe.pdf").
bool has_format_char(std::string_view text);

// The relative-path rule for a name the far side sends, with no format
// character in it and no component starting as a temporary file does;
// none when the text breaks any.
std::optional<std::string> clean_received_path(std::string_view text);

// The system's description of an I/O error and its number: "File exists (os error 17)".
std::string io_error_text(int error_number);

// The cache root, `remote-drops` in the cache directory, or the reason there is none.
core::Result<std::filesystem::path> cache_root();
// Resolves the root only once a request has passed its own checks.
using RootFn = std::function<core::Result<std::filesystem::path>()>;

// Creates root/id/path with its missing parents, each folder made counted
// as an item of the drop: "bad_id", "bad_path", "too_large" or the I/O
// error text. Without `drops` (no application) it refuses once the
// arguments have passed.
core::Status create_drop_dir(RemoteDrops* drops, const RootFn& root, std::string_view id,
                             std::string_view path);

// The largest chunk one write takes: the page cuts what arrives to this, the
// size of the largest slice a read gives the other way, so a file of any
// size never needs more than one such piece held at once.
inline constexpr std::size_t kMaxChunkBytes = 4'194'304;

// One chunk of one file, as the raw-body request carries it.
struct Chunk {
  std::optional<std::string> id;     // x-corvane-id
  std::optional<std::string> path;   // x-corvane-path, percent-encoded
  std::optional<std::string> first;  // x-corvane-first
  std::optional<std::string> last;   // x-corvane-last
  bool json_body = false;            // the page sent JSON, not bytes
  std::vector<std::uint8_t> body;
};

// Checks the chunk, counts it in the drop's tally and writes it: a first
// chunk creates a new file under a temporary name (failing when anything
// exists at the path, or the path is begun already), any other appends to
// the file it began, and the last ("x-corvane-last" exactly "1") moves it
// to its path, never over anything there. "bad_id", "bad_path",
// "bad_body", "too_large", "not_a_file", the cache root's error or the I/O
// error text; "no_space" when the disk would keep less than 256 MiB free.
// Folders it makes are counted as items, as create_drop_dir counts them.
core::Status write_chunk(RemoteDrops& drops, const RootFn& root, const Chunk& chunk);

// The paths a drag-out of `names` in drop `id` carries, in order: each name
// must be one clean component ("bad_path" at once otherwise); a missing one
// or a symbolic link is left out; "bad_request" for a bad id or not 1 to
// 5,000 names, "missing" when nothing is left.
core::Result<std::vector<std::filesystem::path>> drag_paths(const RootFn& root, std::string_view id,
                                                            const std::vector<std::string>& names);

}  // namespace desktop_files

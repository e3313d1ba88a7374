/*
 * Turns a link offered by an agent into bytes, either saved at a path the user picks or returned
 * as base64 for a preview. Both routes look up the session first and try the link as inline data;
 * only when it is not inline do they lock the session's connection and go to the network. The save
 * route cleans the offered name before it asks the chooser for a path, and asks before it takes
 * the lock.
 */
#include "turns/agent_files.hpp"

#include <glib.h>

#include <system_error>

#include "a2a/types.hpp"
#include "core/code_points.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "turns/download_writer.hpp"

namespace turns {
namespace {

using core::code_points::is_control;
constexpr auto next_code_point = core::code_points::next;

}  // namespace

// The decoder moves `i` past one code point and sets `len` to its size in bytes, so `at` must be
// taken first to copy the original bytes. Skipped characters do not count towards the limit:
// "a\tb" with limit 2 gives "ab". As the limit counts code points, the result can hold more bytes
// than `limit`.
std::string strip_control_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0, len = 0; i < text.size() && copied < limit;) {
    const std::size_t at = i;
    if (is_control(next_code_point(text, i, len))) continue;
    out.append(text.substr(at, len));
    ++copied;
  }
  return out;
}

std::string suggested_file_name(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  // Trimming comes before the checks for dots, so that "docs/.. " is cut to ".. ", trimmed to ".."
  // and replaced by "download". A name that ends in a separator leaves nothing and takes the same
  // way out.
  std::string proposal(
      core::text::trim_white_space(strip_control_chars(name, kSuggestedNameLimit)));
  if (proposal.empty() || proposal == "." || proposal == "..") return "download";
  return proposal;
}

core::Result<std::optional<std::filesystem::path>> save_location(
    const std::optional<std::string>& file_name, const std::optional<std::string>& uri) {
  if (file_name) return std::optional<std::filesystem::path>(*file_name);
  if (!uri) return std::optional<std::filesystem::path>();
  // GLib's own reading of a file URL; a host other than this machine's
  // names a file elsewhere, which no path here reaches.
  gchar* host = nullptr;
  // A null result means that GLib could not read the URL as a local file name. On success both
  // strings belong to this function, so the path is copied into `out` before they are freed;
  // g_free accepts null.
  gchar* path = g_filename_from_uri(uri->c_str(), &host, nullptr);
  const bool local = path && (!host || g_ascii_strcasecmp(host, "localhost") == 0);
  std::optional<std::filesystem::path> out;
  if (local) out = std::filesystem::path(path);
  g_free(host);
  g_free(path);
  if (!out) return core::Err(std::string("save location: URL is not a valid path"));
  return out;
}

core::Result<std::optional<std::uint64_t>> download_file(app_state::AppState& state,
                                                         std::string_view agent_id,
                                                         std::string_view uri,
                                                         std::string_view name,
                                                         const SavePathChooser& choose) {
  // The shared pointer keeps the session alive while the dialog is open and during the transfer.
  std::shared_ptr<app_state::AgentSession> session = QTRY(state.get(agent_id));
  // The user picks the place while a turn may still hold the connection.
  std::optional<std::filesystem::path> path = QTRY(choose(suggested_file_name(name)));
  if (!path) return std::optional<std::uint64_t>();
  // The optional says whether the link is inline at all, and the result inside it whether its data
  // could be read. Broken inline data therefore ends in an error here and does not fall through to
  // a network request.
  if (auto inline_file = a2a::inline_file_of(uri)) {
    // A file the agent sent inline is saved from memory; nothing is fetched.
    a2a::InlineBytes file = QTRY(std::move(*inline_file));
    QTRY_VOID(save_bytes(file.bytes, *path));
    return std::optional<std::uint64_t>(file.bytes.size());
  }
  auto connection = session->connection.lock();
  QTRY_VOID(download_to(*connection, uri, *path));
  // The size is read back from the finished file, since the download reports only success or
  // failure. The error_code overload reports a failed lookup without throwing.
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec) return core::Err("write " + path->string() + ": " + ec.message());
  return std::optional<std::uint64_t>(size);
}

core::json::OrderedJson to_json(const InlineFile& file) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  // A missing type is written as an explicit null, so the key is there either way.
  out["mime"] = file.mime ? core::json::OrderedJson(*file.mime) : core::json::OrderedJson(nullptr);
  out["b64"] = file.b64;
  return out;
}

std::optional<std::string> inline_mime(std::optional<std::string_view> content_type) {
  if (!content_type) return std::nullopt;
  // The check covers the parameters too, before they are cut off: one non-ASCII byte after the ";"
  // makes the whole value unusable. " text/html ; charset=utf-8" passes and gives "text/html",
  // while ";x" gives an empty string, not none.
  for (char c : *content_type) {
    const auto u = static_cast<unsigned char>(c);
    if (c != '\t' && (u < 0x20 || u > 0x7E)) return std::nullopt;
  }
  std::string_view media = content_type->substr(0, content_type->find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  return std::string(media);
}

core::Result<InlineFile> read_file_b64(app_state::AppState& state, std::string_view agent_id,
                                       std::string_view uri, std::size_t cap) {
  std::shared_ptr<app_state::AgentSession> session = QTRY(state.get(agent_id));
  if (auto inline_file = a2a::inline_file_of(uri)) {
    // Sent inline by the agent: read from memory, under the same cap.
    a2a::InlineBytes file = QTRY(std::move(*inline_file));
    // A file of exactly `cap` bytes passes. The cap counts raw bytes, and base64 makes the text
    // about a third longer.
    if (file.bytes.size() > cap)
      return core::Err("file exceeds " + std::to_string(cap) + " byte inline cap");
    return InlineFile{inline_mime(std::string_view(file.mime_type)),
                      core::encoding::base64_encode(file.bytes)};
  }
  auto connection = session->connection.lock();
  // Inline previews come only from the agent's own gateway: nothing else is
  // fetched with its credentials, and nothing else is fetched at all.
  if (!connection->credential_allowed(connection->routed_uri(uri)))
    return core::Err(std::string(kOutsideWorkspace));
  a2a::FetchedBytes fetched = QTRY(connection->fetch_bytes(uri, cap));
  InlineFile file;
  // Without a usable media type the preview is still returned, with `mime` left empty.
  if (fetched.media_type) file.mime = inline_mime(std::string_view(*fetched.media_type));
  file.b64 = core::encoding::base64_encode(fetched.bytes);
  return file;
}

}  // namespace turns

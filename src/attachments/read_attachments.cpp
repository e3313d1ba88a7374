/*
 * Turns the paths of one message into attachments, all or nothing. Each path is resolved, checked
 * against the grants, then read up to the cap, and the first failure discards what was already
 * read. One `now` serves the whole list, so every path is judged at the same moment.
 */
#include "attachments/read_attachments.hpp"

#include <filesystem>

#include "local_files/local_files.hpp"

namespace attachments {
namespace {

std::string display_name(const std::filesystem::path& path) {
  const std::string last = path.filename().native();
  return lossy_utf8(last) == last ? last : std::string("file");
}

// Only a regular file is read, never blocking on a named pipe put in its
// place, and never past the cap, however the file grows meanwhile.
core::Result<std::string> read_bounded(const std::filesystem::path& canonical,
                                       const std::string& name, std::size_t max_bytes) {
  auto bytes = local_files::read_regular(canonical, max_bytes);
  if (!bytes.ok()) {
    // This matches the wording of the reader's error, so the two texts must change together. The
    // cap is shown in whole MiB: 268435456 >> 20 gives 256.
    if (bytes.error().starts_with("is larger than"))
      return core::Err(name + " is larger than " + std::to_string(max_bytes >> 20) +
                       " MiB and can't be sent.");
    return core::Err("read " + name + ": " + bytes.error());
  }
  // Success with an empty optional means there was no file to read, so it gets the system's text
  // for a missing one.
  if (!*bytes) return core::Err("read " + name + ": No such file or directory");
  return std::move(**bytes);
}

}  // namespace

core::Result<std::vector<a2a::Attachment>> read_attachments(const AttachmentGrants& grants,
                                                            const std::vector<std::string>& paths,
                                                            AttachmentGrants::Clock::time_point now,
                                                            std::size_t max_bytes) {
  std::vector<a2a::Attachment> out;
  out.reserve(paths.size());
  for (const auto& text : paths) {
    const std::filesystem::path path(text);
    const std::string name = display_name(path);
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec) return core::Err("read " + name + ": " + ec.message());
    // The lookup and the read below both use the canonical path, so a link is judged by the file
    // it leads to.
    auto at = grants.granted_at(canonical);
    // An expired grant can still be in the map, so its presence alone is not enough.
    if (!at || now - *at >= AttachmentGrants::kValidFor)
      return core::Err(name + " can't be sent. Attach it again.");
    auto bytes = read_bounded(canonical, name, max_bytes);
    if (!bytes) return core::Err(std::move(bytes).error());
    out.push_back(a2a::Attachment{name, std::move(*bytes)});
  }
  return out;
}

core::Result<std::vector<a2a::Attachment>> read_attachments(const AttachmentGrants& grants,
                                                            const std::vector<std::string>& paths) {
  return read_attachments(grants, paths, AttachmentGrants::Clock::now());
}

}  // namespace attachments

#pragma once
// Reading the files a message names for sending: only granted files, only
// regular files, each at most a fixed size, in the order given.
#include <cstddef>
#include <string>
#include <vector>

#include "a2a/files.hpp"
#include "attachments/attachment_grants.hpp"
#include "core/result.hpp"

namespace attachments {

// Past this a file is refused rather than read into memory whole; the agent
// protocol uploads anything above its inline limit, which this leaves ample
// room for.
inline constexpr std::size_t kMaxAttachmentBytes = std::size_t(256) << 20;

// The first failure ends the read: "read <name>: <system text>" for a path
// that does not resolve or cannot be read, "<name> can't be sent. Attach it
// again." for one without a valid grant, "<name> is larger than 256 MiB and
// can't be sent." past the cap. <name> is the last path component, or
// "file" when it is not valid UTF-8. Blocking file I/O: run it on a worker.
core::Result<std::vector<a2a::Attachment>> read_attachments(
    const AttachmentGrants& grants, const std::vector<std::string>& paths,
    AttachmentGrants::Clock::time_point now, std::size_t max_bytes = kMaxAttachmentBytes);
core::Result<std::vector<a2a::Attachment>> read_attachments(const AttachmentGrants& grants,
                                                            const std::vector<std::string>& paths);

}  // namespace attachments

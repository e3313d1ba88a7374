#pragma once
// A file sent with a message. Small files travel inside the message as
// Base64; larger ones are uploaded to the agent first and sent by URI
// (Connection::build_file_parts and Connection::upload).
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"

namespace a2a {

struct Attachment {
  std::string name;
  std::string bytes;

  static Attachment from_bytes(std::string_view name, std::string_view bytes) {
    return {std::string(name), std::string(bytes)};
  }
};

// Files of at most this many bytes are sent inline.
inline constexpr std::size_t kInlineFileLimit = 5'242'880;

// {"file":{"bytes":<base64>,"name":…},"kind":"file"}
core::json::Json inline_file_part(const Attachment& attachment);
// {"file":{"name":…,"uri":…},"kind":"file"}
core::json::Json uploaded_file_part(std::string_view name, std::string_view uri);

}  // namespace a2a

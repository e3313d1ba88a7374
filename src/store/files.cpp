/*
 * Reads, replaces and deletes the store's files and turns JSON trees into text, passing failures
 * back as error values.
 */
#include "store/files.hpp"

#include <system_error>

#include "core/encoding.hpp"

namespace store::files {

namespace fs = std::filesystem;

core::Result<core::json::Node> parse_text(const fs::path& path, std::size_t cap, bool& missing) {
  missing = false;
  auto text = QTRY(local_files::read_regular(path, cap));
  if (!text) {
    // Set only here, so read_record stays silent about an absent file but reports one that exists
    // and could not be read.
    missing = true;
    return core::Err(std::string("does not exist"));
  }
  if (!core::encoding::valid_utf8(*text)) return core::Err(std::string("is not UTF-8 text"));
  auto node = core::json::parse(*text);
  if (!node) return core::Err("is not valid JSON (" + node.error() + ")");
  return std::move(*node);
}

core::Status write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A directory that already exists leaves ec clear.
  if (ec) return core::Err(ec.message());
  auto done = local_files::replace(dir, name, bytes, local_files::Access::Shared);
  if (!done) return core::Err(done.error().cause);
  return {};
}

core::Status remove(const fs::path& path) {
  return local_files::remove(path);
}

core::Result<std::string> dump(const core::json::OrderedJson& value, bool pretty) {
  // nlohmann's dump throws when a string is not valid UTF-8.
  try {
    return pretty ? value.dump(2) : value.dump();
  } catch (const std::exception& e) {
    return core::Err(e.what());
  }
}

}  // namespace store::files

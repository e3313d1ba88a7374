/*
 * Reads, rewrites and clears out the legacy credential file in the application's configuration
 * directory. Reading goes through read_map_checked, which tells a missing file from an unusable
 * one; read_map flattens both to an empty map after reporting the second. Changes are made by
 * reading the whole map, editing it and handing it to write_map. Nothing here locks, so a caller
 * must keep others out between its read and its write.
 */
#include "vault/legacy_file.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "core/encoding.hpp"
#include "local_files/local_files.hpp"

namespace vault {
namespace {

namespace fs = std::filesystem;
// The view covers a whole string literal, so data() is null-terminated and can serve as a C
// string.
constexpr const char* kFile = kLegacyFileName.data();

// Error texts are predicates without a subject, meant to follow the file's name. One bad record
// fails the whole file, so no caller gets part of it and writes that part back.
core::Result<CredMap> parse_map(std::string_view text) {
  auto root = core::json::parse(text);
  if (!root) return core::Err("is not valid JSON (" + root.error() + ")");
  if (!root->is_object()) return core::Err(std::string("does not hold a JSON object"));
  CredMap map;
  for (const auto& m : root->members) {
    auto creds = read_creds(m.value);
    if (!creds) return core::Err("does not hold what it should (" + creds.error() + ")");
    // A key given twice makes the whole file unreadable rather than picking one.
    if (!map.emplace(m.key, std::move(*creds)).second)
      return core::Err("does not hold what it should (the key `" + m.key + "` is given twice)");
  }
  return map;
}

}  // namespace

fs::path vault_dir() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && core::encoding::valid_utf8(h)) home = h;
  // XDG_CONFIG_HOME is skipped when it is empty or not UTF-8. With no usable HOME either, the base
  // is the relative path ".config".
  fs::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && core::encoding::valid_utf8(x))
    base = x;
  else
    base = fs::path(home) / ".config";
  return base / "ai.corvane.quillon";
}

core::Result<CredMap> read_map_checked(const fs::path& dir) {
  auto text = QTRY(local_files::read_regular(dir / kFile, kLegacyFileCap));
  // No text means there is no file, which counts as holding no entries.
  if (!text) return CredMap{};
  if (!core::encoding::valid_utf8(*text)) return core::Err(std::string("is not UTF-8 text"));
  return parse_map(*text);
}

CredMap read_map(const fs::path& dir) {
  auto map = read_map_checked(dir);
  if (!map) {
    local_files::report_unusable(dir / kFile, map.error());
    return {};
  }
  local_files::clear_report(dir / kFile);
  return std::move(*map);
}

core::Status write_map(const fs::path& dir, const CredMap& map) {
  if (map.empty()) {
    if (auto st = local_files::remove(dir / kFile); !st)
      return core::Err("remove legacy credentials: " + st.error());
    return {};
  }
  std::error_code ec;
  // A directory that already exists is not an error here; ec is set when it cannot be made.
  fs::create_directories(dir, ec);
  if (ec) return core::Err("mkdir " + dir.string() + ": " + ec.message());
  (void)::chmod(dir.c_str(), 0700);

  std::string bytes;
  // Building and dumping the JSON can throw; the catch turns that into a Status before the file on
  // disk is touched.
  try {
    core::json::OrderedJson out = core::json::OrderedJson::object();
    for (const auto& [key, creds] : map) out[key] = to_json(creds);
    bytes = out.dump(2);
  } catch (const std::exception& e) {
    return core::Err(e.what());
  }
  auto done = local_files::replace(dir, kFile, bytes, local_files::Access::Secret);
  if (!done) {
    const auto& failure = done.error();
    if (failure.stage == local_files::WriteStage::Commit)
      return core::Err("commit creds: " + failure.cause);
    return core::Err("write creds: " + failure.cause);
  }
  return {};
}

core::Result<std::optional<std::string>> purge(const fs::path& dir,
                                               const std::vector<std::string>& keys) {
  // The checked read is needed because read_map would show an unusable file as empty, and its
  // secrets would stay on disk.
  auto map = read_map_checked(dir);
  if (!map) {
    if (auto st = local_files::remove(dir / kFile); !st)
      return core::Err("remove legacy credentials: " + st.error());
    // The reason is returned as a successful value, since the file is gone and the purge has done
    // its work.
    return std::optional<std::string>(std::move(map).error());
  }
  bool changed = false;
  // The compound assignment evaluates erase for every key, even once changed is true. Purging a
  // and b from a file with a, b and c leaves c; from one with just a and b, write_map gets an
  // empty map and deletes the file.
  for (const auto& key : keys) changed |= map->erase(key) > 0;
  if (changed) QTRY_VOID(write_map(dir, *map));
  return std::optional<std::string>{};
}

}  // namespace vault

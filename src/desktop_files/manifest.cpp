/*
 * Lists what a window's drop contains and reads slices of those files. build_manifest names each
 * root, walk descends from it depth first, and both add to one manifest that carries the items,
 * the totals and the budget of entries looked at; only after the walk are the limits judged.
 * Relative paths pass through clean_rel_path before they enter the manifest, while the source
 * beside each is what the page later sends back to read_slice. That call relies on nothing from
 * the walk: it resolves the source again and checks it against the granted roots.
 */
#include "desktop_files/manifest.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <nlohmann/json.hpp>
#include <set>

#include "core/code_points.hpp"
#include "core/encoding.hpp"
#include "desktop_files/beneath.hpp"
#include "desktop_files/diag.hpp"

namespace desktop_files {

namespace {

bool clean_component(std::string_view c) {
  if (c.empty() || c == "." || c == ".." || c.size() > kMaxRelComponent) return false;
  // Decoded by code point rather than by byte, so that control characters of more than one byte
  // are found too; the decoder moves the index on.
  for (std::size_t i = 0, len = 0; i < c.size();)
    if (core::code_points::is_control(core::code_points::next(c, i, len))) return false;
  return true;
}

std::string lossy(const std::string& bytes) {
  return core::encoding::utf8_lossy(bytes);
}

}  // namespace

// Trailing slashes are dropped and nothing else is repaired: "a/b//" gives "a/b", but "a//b" is
// refused for its empty component and "/" because nothing is left. Callers that need a name
// unchanged compare the result with what they passed in.
std::optional<std::string> clean_rel_path(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty() || text.front() == '/' || text.find('\\') != std::string_view::npos ||
      text.size() > kMaxRelPath)
    return std::nullopt;
  for (std::size_t start = 0;;) {
    auto slash = text.find('/', start);
    auto part = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    if (!clean_component(part)) return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(text);
}

std::optional<std::vector<std::string>> list_folder(const std::filesystem::path& folder,
                                                    std::size_t max) {
  DIR* d = opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (names.size() < max) {
    dirent* e = readdir(d);
    if (!e) break;
    std::string_view n = e->d_name;
    // Copied at once, because the entry's buffer may be overwritten by the next readdir.
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(d);
  return names;
}

namespace {

// One entry of the walk's budget: false, and the walk marked over, once it is spent.
bool look(DropManifest& into) {
  // The budget allows one look more than the item limit, and the look after that marks the walk
  // over. A manifest of exactly one item too many is caught by the size check in build_manifest
  // instead.
  if (into.looked > kMaxManifestItems) {
    into.over = true;
    return false;
  }
  ++into.looked;
  return true;
}

}  // namespace

void walk(const std::filesystem::path& path, const std::string& rel, DropManifest& into,
          const ListFolderFn& list) {
  if (!look(into)) return;
  struct stat st {};
  // The entry itself is examined, so a symbolic link is neither folder nor regular file and ends
  // up among the skipped, never followed.
  if (lstat(path.c_str(), &st) != 0) {
    ++into.skipped;
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    // Added before its contents, so a folder comes ahead of what is in it and an empty one is
    // listed as well.
    into.items.push_back({rel, 0, true, lossy(path.string())});
    // One name more than the budget has left, so that a folder too big for
    // it still spends the budget and marks the walk over.
    const std::size_t left = kMaxManifestItems + 1 - into.looked;
    auto names = list(path, left + 1);
    // A folder that cannot be listed remains as an item without contents and is not counted as
    // skipped.
    if (!names) return;
    std::stable_sort(names->begin(), names->end());  // std::string compares bytes as unsigned
    for (const auto& name : *names) {
      // The relative path uses the name as valid UTF-8, while the walk below goes on with the raw
      // bytes, which are what the file system knows.
      auto child = clean_rel_path(rel + "/" + lossy(name));
      if (!child || *child != rel + "/" + lossy(name)) {
        // A refused name spends budget too, so a folder full of such names cannot prolong the
        // walk.
        if (!look(into)) return;
        ++into.skipped;
        continue;
      }
      walk(path / name, *child, into, list);
      // Ends the loop at each level of the recursion once the budget is spent.
      if (into.over) return;
    }
  } else if (S_ISREG(st.st_mode)) {
    into.total_bytes += static_cast<std::uint64_t>(st.st_size);
    into.items.push_back(
        {rel, static_cast<std::uint64_t>(st.st_size), false, lossy(path.string())});
  } else {
    ++into.skipped;
  }
}

core::Result<DropManifest> build_manifest(const std::vector<std::filesystem::path>& roots,
                                          const std::string& label,
                                          const std::optional<std::filesystem::path>& log_dir,
                                          const ListFolderFn& list) {
  DropManifest m;
  std::set<std::string> used;
  for (const auto& root : roots) {
    // The root "/" has no file name; its empty name fails the check below and it is skipped.
    std::string name = root.has_filename() ? lossy(root.filename().string()) : std::string();
    auto clean = clean_rel_path(name);
    // The name is reserved last, only once it is known to be clean. Of two roots /a/x.txt and
    // /b/x.txt the first is listed and the second skipped, since both would be "x.txt".
    if (!clean || *clean != name || !used.insert(name).second) {
      ++m.skipped;
      continue;
    }
    walk(root, name, m, list);
  }
  // Logged before the limits are applied, so a drop refused for its size leaves a line as well.
  if (log_dir)
    diag_to(*log_dir, "manifest window=" + label + " items=" + std::to_string(m.items.size()) +
                          " bytes=" + std::to_string(m.total_bytes) +
                          " skipped=" + std::to_string(m.skipped));
  if (m.over || m.items.size() > kMaxManifestItems) return core::Err("too_many");
  if (m.total_bytes > kMaxManifestBytes) return core::Err("too_large");
  return m;
}

std::string to_json_text(const DropManifest& manifest) {
  // The ordered type keeps the keys as inserted. dump throws on text that is not UTF-8, which is
  // why path and source were converted when the items were made.
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& it : manifest.items) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["path"] = it.path;
    item["size"] = it.size;
    item["dir"] = it.dir;
    item["source"] = it.source;
    items.push_back(std::move(item));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["items"] = std::move(items);
  out["totalBytes"] = manifest.total_bytes;
  out["skipped"] = manifest.skipped;
  return out.dump();
}

// Compares whole components, not characters: /home/ab is not within /home/a, though its text
// begins the same. A path is within itself.
bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A trailing "/" of the root reads as an empty last component.
    if (r->empty() && std::next(r) == root.end()) return true;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

core::Result<std::vector<std::uint8_t>> read_slice(const std::vector<std::filesystem::path>& roots,
                                                   std::string_view source, std::uint64_t offset,
                                                   std::uint32_t len) {
  std::error_code ec;
  const std::filesystem::path given{std::string(source)};
  // Links and ".." are resolved before the comparison with the roots, so a source that starts
  // inside a root but leads out of it is judged by where it ends.
  auto canonical = std::filesystem::canonical(given, ec);
  if (ec) return core::Err("unreadable");
  if (std::none_of(roots.begin(), roots.end(),
                   [&](const auto& root) { return within(canonical, root); }))
    return core::Err("not_granted");
  struct stat st {};
  // This looks at the source as spelled, so a link is "not_a_file" even when its target is
  // granted.
  if (lstat(given.c_str(), &st) != 0) return core::Err("unreadable");
  if (!S_ISREG(st.st_mode)) return core::Err("not_a_file");
  // O_NONBLOCK keeps the open itself from waiting for a writer on a pipe, and O_NOFOLLOW refuses a
  // link that has taken the file's place.
  Fd file{::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (!file) return core::Err("unreadable");
  // What is open is what was looked at: a pipe swapped in between would
  // hold this task at its first read.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return core::Err("not_a_file");
  // Checked before the cast, because a larger value would turn negative as a signed offset.
  if (offset > static_cast<std::uint64_t>(LLONG_MAX) ||
      ::lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return core::Err("unreadable");
  std::vector<std::uint8_t> buf(std::min(len, kMaxReadSlice));
  std::size_t filled = 0;
  // A read may return less than asked, so it repeats until the buffer is full or the file ends. An
  // offset past the end gives an empty slice, not an error.
  while (filled < buf.size()) {
    ssize_t n = ::read(file.get(), buf.data() + filled, buf.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Err("unreadable");
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  buf.resize(filled);
  return buf;
}

}  // namespace desktop_files

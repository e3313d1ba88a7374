/*
 * Takes in files sent in chunks, keeps each drop in its own folder under the cache, and picks out
 * finished items for a drag. A chunk passes its text checks and the RemoteDrops tally before the
 * cache root is resolved or the disk touched; after that, files are reached through directory
 * descriptors. Until its last chunk a file has only a temporary name, held in drops.partial under
 * its drop id and relative path and guarded by drops.m. The chunks of one file must arrive in
 * order, the first one first, because later ones append.
 */
#include "desktop_files/remote.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include "core/code_points.hpp"
#include "core/encoding.hpp"
#include "desktop_files/beneath.hpp"
#include "desktop_files/manifest.hpp"
#include "paths/paths.hpp"

namespace desktop_files {

// The id is used as a folder name as it stands, so the allowed set leaves out "/" and ".": it can
// hold neither a separator nor "..".
bool valid_drop_id(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// UTF-8 is checked after decoding because escapes are plain ASCII before it: "%C3%A9" becomes two
// bytes that form one character and passes, "%FF" decodes to a lone byte and is refused.
std::optional<std::string> percent_decode(std::string_view text) {
  auto decoded = core::encoding::percent_decode_strict(text);
  if (!decoded || !core::encoding::valid_utf8(*decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::string> readable_header(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return value;
}

bool has_format_char(std::string_view text) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kFormat[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  // The loop has no step of its own: i moves on only inside next().
  for (std::size_t i = 0, len = 0; i < text.size();) {
    const char32_t cp = core::code_points::next(text, i, len);
    for (const auto& r : kFormat)
      if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

std::optional<std::string> clean_received_path(std::string_view text) {
  if (has_format_char(text)) return std::nullopt;
  auto clean = clean_rel_path(text);
  if (!clean) return std::nullopt;
  // Folders are tested as well as the last name, so no received name can equal a temporary file's.
  // For "a/b" start is 0, then 2, and the missing slash ends the loop.
  for (std::size_t start = 0; start <= clean->size();) {
    if (std::string_view(*clean).substr(start).starts_with(kPartialPrefix)) return std::nullopt;
    auto slash = clean->find('/', start);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return clean;
}

std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

core::Result<std::filesystem::path> cache_root() {
  auto cache = QTRY(paths::cache_dir());
  return cache / "remote-drops";
}

namespace {

// The drop folder itself is the drop, not one of its items.
core::Status drop_folder_itself() {
  return {};
}

// Each folder a received path makes is an item of its drop.
MayMakeFolder counted(RemoteDrops& drops, const std::string& id) {
  // Holds drops by reference and id by copy, so the callback must not outlive drops.
  return [&drops, id]() -> core::Status {
    if (!drops.count_folder(id)) return core::Err("too_large");
    return {};
  };
}

// The folder of drop `id` beneath the cache root, made when missing.
core::Result<Fd> make_drop_folder(const std::filesystem::path& base, const std::string& id) {
  auto top = QTRY(open_drops_root(base, true));
  return make_dir_beneath(top.get(), id, drop_folder_itself);
}

// The parent folder of `rel` inside the drop, and the last component.
struct Placed {
  Fd folder;
  std::string name;
};

core::Result<Placed> place(int drop, const std::string& rel, const MayMakeFolder& may_make) {
  const auto slash = rel.rfind('/');
  if (slash == std::string::npos) {
    // A file at the top of the drop has the drop folder as its parent. The descriptor is
    // duplicated so that Placed owns one of its own and closing it leaves the caller's open.
    Fd same{::fcntl(drop, F_DUPFD_CLOEXEC, 0)};
    if (!same) return core::Err(io_error_text(errno));
    return Placed{std::move(same), rel};
  }
  // "a/b/c.txt" gives the folder "a/b" and the name "c.txt".
  auto folder = QTRY(make_dir_beneath(drop, std::string_view(rel).substr(0, slash), may_make));
  return Placed{std::move(folder), rel.substr(slash + 1)};
}

// A fresh temporary name: the prefix and sixteen hexadecimal digits from a
// generator seeded once per process from the system's random source.
std::string partial_name() {
  static std::mutex m;
  // C++ runs the seeding once even when threads race to it, but every later draw changes the
  // generator's state and needs this lock.
  static std::mt19937_64 draw{[] {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<std::uint64_t>(::getpid());
    return seed;
  }()};
  std::uint64_t n;
  {
    std::lock_guard lock(m);
    n = draw();
  }
  // Sixteen digits and the ending zero byte; the format pads small values, so 255 ends in "ff"
  // after fourteen zeros.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
  return std::string(kPartialPrefix) + digits;
}

// Gives `from` the name `to` in `folder`, never over anything there; where
// the file system cannot rename so, a hard link and an unlink do the same.
int rename_no_replace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // linkat fails with EEXIST when the name is taken, which keeps the rule that nothing is
  // replaced.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

}  // namespace

core::Status create_drop_dir(RemoteDrops* drops, const RootFn& root, std::string_view id,
                             std::string_view path) {
  if (!valid_drop_id(id)) return core::Err("bad_id");
  auto clean = clean_received_path(path);
  if (!clean) return core::Err("bad_path");
  if (!drops) return core::Err("remote drops: no application");
  auto base = QTRY(root());
  auto drop = QTRY(make_drop_folder(base, std::string(id)));
  // For "a/b" in an empty drop both folders are made and counted; the drop folder is not.
  QTRY_VOID(make_dir_beneath(drop.get(), *clean, counted(*drops, std::string(id))));
  return {};
}

core::Status write_chunk(RemoteDrops& drops, const RootFn& root, const Chunk& chunk) {
  auto id = readable_header(chunk.id);
  if (!id || !valid_drop_id(*id)) return core::Err("bad_id");
  auto encoded = readable_header(chunk.path);
  // A missing or unreadable header, a broken escape and an unclean path all end as the same
  // "bad_path".
  auto decoded = encoded ? percent_decode(*encoded) : std::nullopt;
  auto rel = decoded ? clean_received_path(*decoded) : std::nullopt;
  if (!rel) return core::Err("bad_path");
  // Only the exact text "1" sets a flag. Both may be set: a file of one chunk is then created and
  // moved to its name in a single call.
  const bool first = chunk.first && *chunk.first == "1";
  const bool last = chunk.last && *chunk.last == "1";
  if (chunk.json_body) return core::Err("bad_body");
  // Counted before any folder is made, so a chunk over the limit leaves nothing on disk.
  if (!drops.count(*id, chunk.body.size(), first)) return core::Err("too_large");

  auto base = QTRY(root());
  auto drop = QTRY(make_drop_folder(base, *id));
  auto [folder, name] = QTRY(place(drop.get(), *rel, counted(drops, *id)));
  struct stat st {};
  // This looks at the final name, which a file still being written does not have yet. A regular
  // file found there stops a first chunk now; a later chunk goes on, and the rename at the end
  // refuses to replace it.
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return core::Err("bad_path");
    // A pipe or a device there would hold this task at its open or write.
    if (!first && !S_ISREG(st.st_mode)) return core::Err("not_a_file");
    if (first) return core::Err(io_error_text(EEXIST));
  }
  // The first comparison keeps the unsigned subtraction from wrapping. With 300 MiB free and 256
  // MiB to keep, a chunk may take up to 44 MiB. When the free space is not known, the check is
  // skipped.
  if (auto free = drops.free_bytes(folder.get());
      free && (*free < RemoteDrops::kMinFreeBytes ||
               *free - RemoteDrops::kMinFreeBytes < chunk.body.size()))
    return core::Err("no_space");
  const auto key = std::make_pair(*id, *rel);
  std::string partial;
  {
    // Lookup and insertion share one lock, so of two first chunks for the same path only one can
    // begin the file.
    std::lock_guard lock(drops.m);
    auto begun = drops.partial.find(key);
    if (first && begun != drops.partial.end()) return core::Err(io_error_text(EEXIST));
    if (!first && begun == drops.partial.end()) return core::Err(io_error_text(ENOENT));
    partial = first ? partial_name() : begun->second;
    if (first) drops.partial.emplace(key, partial);
  }
  // O_NOFOLLOW as well: a link put there after the look is still not
  // followed; O_NONBLOCK so that a pipe put there is not waited on.
  const int flags = first ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                          : O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Fd file{::openat(folder.get(), partial.c_str(), flags, 0666)};
  // Kept at once, since later calls may overwrite errno.
  const int open_error = file ? 0 : errno;
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // A file that never began is not left waiting for its next chunk.
    if (first) {
      std::lock_guard lock(drops.m);
      drops.partial.erase(key);
    }
    if (file) return core::Err("not_a_file");
    // ELOOP is how O_NOFOLLOW reports a symbolic link at the name.
    return core::Err(open_error == ELOOP ? std::string("bad_path") : io_error_text(open_error));
  }
  const int fd = file.get();
  std::size_t done = 0;
  while (done < chunk.body.size()) {
    ssize_t n = ::write(fd, chunk.body.data() + done, chunk.body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Err(io_error_text(errno));
    // write may take fewer bytes than it was given, so the next round starts after those it took.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts. release() gives
  // up ownership first, or the descriptor would be closed twice.
  if (::close(file.release()) != 0) return core::Err(io_error_text(errno));
  if (!last) return {};
  {
    std::lock_guard lock(drops.m);
    // The entry goes whether or not the rename works; on failure the temporary file is removed
    // too, so the path can be begun again.
    drops.partial.erase(key);
  }
  if (int e = rename_no_replace(folder.get(), partial, name); e != 0) {
    ::unlinkat(folder.get(), partial.c_str(), 0);
    return core::Err(io_error_text(e));
  }
  return {};
}

core::Result<std::vector<std::filesystem::path>> drag_paths(const RootFn& root, std::string_view id,
                                                            const std::vector<std::string>& names) {
  if (!valid_drop_id(id) || names.empty() || names.size() > RemoteDrops::kMaxFiles)
    return core::Err("bad_request");
  auto base = QTRY(root());
  // The drop folder as it is: when it, or the cache folder, is a link or
  // missing, nothing in it is ours to offer.
  Fd drop;
  // When the folder cannot be opened, drop stays empty and the loop skips each clean name. The
  // names are still checked, so a bad one gives "bad_path" rather than "missing".
  if (auto top = open_drops_root(base, false))
    drop = Fd{::openat(top->get(), std::string(id).c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  std::vector<std::filesystem::path> kept;
  for (const auto& name : names) {
    auto clean = clean_received_path(name);
    if (!clean || clean->find('/') != std::string::npos) return core::Err("bad_path");
    struct stat st {};
    if (!drop || ::fstatat(drop.get(), clean->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode))
      continue;
    // A drag carries paths, not descriptors, so the full path is rebuilt from the root. Folders
    // are kept as well as files.
    kept.push_back(base / std::string(id) / *clean);
  }
  if (kept.empty()) return core::Err("missing");
  return kept;
}

}  // namespace desktop_files

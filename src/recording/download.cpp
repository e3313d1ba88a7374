/*
 * Saves a transcript in stages: the recording's record names the file, the user picks a place, the
 * content streams into a staging folder, and the finished file is copied over the target. The
 * network handlers create the staging file and record why they stopped, and the code after the
 * send reads that reason first. Staging folder names sit in a process-wide set from before the
 * folder exists until it is gone, which is how the sweep of leftovers tells a running download
 * from an abandoned one.
 */
#include "recording/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "coordinator/http.hpp"
#include "core/encoding.hpp"
#include "recording/endpoints.hpp"
#include "recording/requests.hpp"
#include "voice/pending.hpp"
#include "voice/timing.hpp"

namespace recording {
namespace {

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  // Closes the descriptor already held before taking over the other one, and leaves the source at
  // -1 so that only one object closes it.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { close(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // True when nothing was open. The descriptor is forgotten even if closing fails, so the
  // destructor cannot close a number that has since been reused.
  bool close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

// Writes all of `bytes`; false on an error or a write that takes nothing.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The names of the staging folders this run's downloads are using, which
// the sweep of leftovers must not take from under them.
class StagingInUse {
 public:
  void add(const std::string& name) {
    std::lock_guard lock(m_);
    names_.insert(name);
  }
  void remove(const std::string& name) {
    std::lock_guard lock(m_);
    names_.erase(name);
  }
  bool contains(const std::string& name) const {
    std::lock_guard lock(m_);
    return names_.contains(name);
  }

 private:
  mutable std::mutex m_;
  std::set<std::string> names_;
};

// One set for the whole process, created on first use, shared by the downloads and the sweep.
StagingInUse& staging_in_use() {
  static StagingInUse names;
  return names;
}

// "recording-export-" and a UUID as core::encoding::uuid_v4 writes it.
bool staging_name(std::string_view name) {
  if (!name.starts_with(kStagingPrefix)) return false;
  name.remove_prefix(kStagingPrefix.size());
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // The dashes of the 8-4-4-4-12 grouping stand at 8, 13, 18 and 23. Upper-case hexadecimal is
    // refused, so such a folder is left alone.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the staging folder whatever happens after it was made. The name
// is marked in use before the folder exists and until it is gone.
struct Staging {
  std::filesystem::path dir;
  void claim(std::filesystem::path path) {
    staging_in_use().add(path.filename().string());
    dir = std::move(path);
  }
  // The folder goes first and its name second; the other way round, a sweep could meet a folder
  // still being removed and take it for a leftover. A Staging that was never claimed has an empty
  // path and does nothing.
  ~Staging() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    staging_in_use().remove(dir.filename().string());
  }
};

const OJ* find(const OJ& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Errors are swallowed: a cache directory that cannot be read ends the sweep, and a folder that
// cannot be removed is passed over.
void sweep_staging_leftovers(const std::filesystem::path& cache_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(cache_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string name = path.filename().string();
    if (!staging_name(name)) continue;
    // lstat: a link is judged as itself, and never followed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // A name is registered before its folder is created, so a running download's folder found here
    // is already in the set.
    if (staging_in_use().contains(name)) continue;
    std::error_code removed;
    std::filesystem::remove_all(path, removed);
  }
}

core::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return core::Err("open");
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
  std::filesystem::path temp;
  Fd out;
  // Only a name collision is worth another random name; any other error ends the loop at once.
  for (int attempt = 0; attempt < 8 && !out; ++attempt) {
    // The temporary file sits in the target's folder because rename cannot cross file systems. Six
    // random bytes give twelve hex digits, so "notes.md" becomes ".notes.md.", the digits and
    // ".part".
    temp = folder / ("." + to.filename().string() + "." +
                     core::encoding::hex_encode(core::encoding::random_bytes(6)) + ".part");
    // O_EXCL makes certain the file is new. Mode 0666 is cut down by the umask, as for an ordinary
    // new file.
    out = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out && errno != EEXIST) break;
  }
  if (!out) return core::Err("create");
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  // The bytes are synced before the rename, or a crash could leave the new name on incomplete
  // content.
  ok = ok && ::fsync(out.get()) == 0;
  // close() stands first so that it runs even after an earlier failure.
  ok = out.close() && ok;
  ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return core::Err("copy");
  }
  // The new name itself must survive a crash, not only the bytes.
  if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
    (void)::fsync(dir.get());
  return {};
}

core::Status recording_download(const std::string& session_id, const std::string& kind,
                                const DownloadServices& services) {
  if (kind != "transcript") return core::Err("Only transcripts can be saved");
  static voice::PendingCap pending(kMaxPendingDownloads);
  // The place is held until this function returns, so a download waiting in the save dialog counts
  // towards the limit too.
  const auto place = pending.admit();
  if (!place) return core::Err("Recording download is busy");
  auto record = QTRY(recording_request(services.session, "get",
                                       nlohmann::json{{"session_id", session_id}}, std::nullopt));
  const OJ* entry = nullptr;
  if (const OJ* files = find(record, "files"); files && files->is_array())
    for (const auto& f : *files)
      if (const OJ* k = find(f, "kind"); k && k->is_string() && k->get<std::string>() == kind) {
        // The first entry of the wanted kind wins.
        entry = &f;
        break;
      }
  if (!entry) return core::Err("Recording file unavailable");

  const OJ* name = find(*entry, "name");
  auto chosen = QTRY(services.choose(name && name->is_string() ? name->get<std::string>()
                                                               : std::string("transcript.md")));
  if (!chosen) return {};  // cancelled: nothing requested, nothing made

  // The session is asked for again here, after the dialog, which may have stayed open for long.
  auto session = QTRY(services.session());
  const OJ* held = find(record, "session");
  const OJ* room = held ? find(*held, "room_id") : nullptr;
  if (!room || !room->is_string()) return core::Err("Missing Room");
  const OJ* ref = find(*entry, "ref");
  if (!ref || !ref->is_string()) return core::Err("Missing recording");
  const std::string room_id = room->get<std::string>(), file_ref = ref->get<std::string>();
  url::Url endpoint =
      QTRY(recording_url(session.base, {"rooms", room_id, "files", file_ref, "content"}));

  net::Request request = net::Request::get(endpoint.href());
  request.bearer(session.bearer);
  request.timeout = voice::seconds(kDownloadSeconds);
  // Declared before `file`, so on return the descriptor closes first and the folder is removed
  // after it.
  Staging staging;
  Fd file;
  std::uint64_t total = 0;
  // The handlers can only answer go on or stop, so the reason for stopping is left here.
  std::optional<const char*> stopped;
  // Nothing is created on disk until a 2xx status has arrived; a refused request leaves no folder
  // behind.
  request.on_head = [&](long status, const net::ResponseHeaders&) {
    if (status < 200 || status > 299) {
      stopped = "This recording is no longer available to your account";
      return false;
    }
    auto cache = services.cache_dir();
    if (!cache) {
      stopped = "Download storage unavailable";
      return false;
    }
    std::error_code ec;
    // claim() must come before create_directories, or a sweep could remove the new folder in
    // between.
    staging.claim(*cache / (std::string(kStagingPrefix) + core::encoding::uuid_v4()));
    const auto& dir = staging.dir;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      stopped = "Download storage unavailable";
      return false;
    }
    file = Fd(::open((dir / "transcript.md").c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      stopped = "Download storage unavailable";
      return false;
    }
    return true;
  };
  request.on_chunk = [&](std::string_view chunk) {
    if (!file) return true;  // an error answer's body: not kept
    // Counted before writing, so the chunk that crosses the cap is not stored; exactly 500,000,000
    // bytes still pass.
    total += chunk.size();
    if (total > kMaxDownload) {
      stopped = "Recording exceeds the download limit";
      return false;
    }
    if (!write_all(file.get(), chunk)) {
      stopped = "Download storage full";
      return false;
    }
    return true;
  };
  auto sent = coordinator::http().send(request);
  // A handler's own reason is more exact than the general failure of an interrupted send, so it is
  // looked at first.
  if (stopped) return core::Err(*stopped);
  if (!sent) return core::Err("Recording download interrupted");
  if (!sent->success()) return core::Err("This recording is no longer available to your account");
  if (!file) return core::Err("Download storage unavailable");
  const bool synced = ::fsync(file.get()) == 0;
  // Both results count, since a write error may show only at sync or close. The file is closed
  // before replace_file opens it again by path.
  if (!file.close() || !synced) return core::Err("Recording could not be saved");
  // Compared only when the entry gives an unsigned size. With size_bytes 1000 and 990 bytes
  // received, the save fails before the target is touched.
  if (const OJ* size = find(*entry, "size_bytes");
      size && size->is_number_unsigned() && size->get<std::uint64_t>() != total)
    return core::Err("Recording download incomplete");
  if (!replace_file(staging.dir / "transcript.md", *chosen))
    return core::Err("Could not save the recording to this location");
  return {};
}

}  // namespace recording

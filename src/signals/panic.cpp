#include "signals/panic.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "local_files/local_files.hpp"
#include "signals/aggregator.hpp"
#include "signals/record.hpp"
#include "signals/upload.hpp"

#ifndef QUILLON_SIGNALS_SOURCE_ROOT
#define QUILLON_SIGNALS_SOURCE_ROOT ""
#endif

namespace signals {
namespace {

// The record path, also kept as plain bytes for the signal handler, which
// may not allocate. Written once, before `g_path_ready` is published.
char g_path[4096];
char g_tmp_path[4096 + 8];
char g_dir[4096];
std::atomic<bool> g_path_ready{false};
std::once_flag g_path_once;

// Keeps two dying threads from interleaving their read, write and rename. A
// bounded wait: a thread that faults inside the hook must not hang the exit.
std::atomic_flag g_hook_busy = ATOMIC_FLAG_INIT;
// Set once the process is going down through terminate or `fatal`, so the
// SIGABRT that follows std::abort is not counted a second time.
std::atomic<bool> g_dying{false};

bool acquire_hook() {
  for (int i = 0; i < 2000; ++i) {
    if (!g_hook_busy.test_and_set(std::memory_order_acquire)) return true;
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
  return false;
}
void release_hook() {
  g_hook_busy.clear(std::memory_order_release);
}

// A record is one short object; anything much larger is not one of ours.
constexpr std::size_t kMaxPanicRecordBytes = 64 * 1024;

std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kMaxPanicRecordBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// ---- The async-signal-safe path: fixed buffers and system calls only. ----

std::size_t c_len(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Appends to a fixed buffer; `pos` stops growing at the end.
struct Out {
  char* buf;
  std::size_t cap;
  std::size_t pos = 0;
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && pos < cap; ++i) buf[pos++] = s[i];
  }
  void put(const char* s) { put(s, c_len(s)); }
  void put_u64(std::uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    while (n) put(&tmp[--n], 1);
  }
};

// Wall-clock "seconds.fraction" without floating-point formatting.
void put_now(Out& out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) {
    out.put("0.0");
    return;
  }
  out.put_u64(std::uint64_t(ts.tv_sec));
  char frac[10];
  long ns = ts.tv_nsec;
  for (int i = 8; i >= 0; --i) {
    frac[i] = char('0' + ns % 10);
    ns /= 10;
  }
  int n = 9;
  while (n > 1 && frac[n - 1] == '0') --n;
  out.put(".");
  out.put(frac, std::size_t(n));
}

const char* find(const char* hay, std::size_t n, const char* needle) {
  std::size_t m = c_len(needle);
  for (std::size_t i = 0; i + m <= n; ++i)
    if (std::memcmp(hay + i, needle, m) == 0) return hay + i;
  return nullptr;
}

bool number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Raises the record from a fatal signal. The old record is read by a small
// scanner (count and first_ts of an object written by this program); anything
// it cannot read restarts the count, as a corrupt record does.
void record_from_signal_handler() {
  static char old[1024];
  static char text[1024];
  std::size_t n = 0;
  int fd = open(g_path, O_RDONLY | O_CLOEXEC);
  bool have_old = false;
  if (fd >= 0) {
    ssize_t r;
    while (n < sizeof old && (r = read(fd, old + n, sizeof old - n)) > 0) n += std::size_t(r);
    close(fd);
    std::size_t b = 0, e = n;
    while (b < e && (old[b] == ' ' || old[b] == '\n' || old[b] == '\t' || old[b] == '\r')) ++b;
    while (e > b &&
           (old[e - 1] == ' ' || old[e - 1] == '\n' || old[e - 1] == '\t' || old[e - 1] == '\r'))
      --e;
    have_old = n < sizeof old && e - b >= 2 && old[b] == '{' && old[e - 1] == '}';
  }
  std::uint64_t count = 0;
  const char* first = "0.0";
  std::size_t first_len = 3;
  if (have_old) {
    if (const char* c = find(old, n, "\"count\":")) {
      c += 8;
      const char* end = old + n;
      if (c >= end || *c < '0' || *c > '9') have_old = false;
      for (; c < end && *c >= '0' && *c <= '9'; ++c) {
        std::uint64_t d = std::uint64_t(*c - '0');
        count = count > (std::numeric_limits<std::uint64_t>::max() - d) / 10
                    ? std::numeric_limits<std::uint64_t>::max()
                    : count * 10 + d;
      }
    }
    if (const char* f = find(old, n, "\"first_ts\":")) {
      f += 11;
      std::size_t len = 0;
      while (f + len < old + n && number_char(f[len]) && len < 64) ++len;
      if (len == 0) have_old = false;
      first = f;
      first_len = len;
    }
  }
  Out out{text, sizeof text};
  out.put("{\"file\":null,\"line\":0,\"count\":");
  if (have_old) {
    out.put_u64(count == std::numeric_limits<std::uint64_t>::max() ? count : count + 1);
    out.put(",\"first_ts\":");
    out.put(first, first_len);
  } else {
    out.put_u64(1);
    out.put(",\"first_ts\":");
    put_now(out);
  }
  out.put(",\"last_ts\":");
  put_now(out);
  out.put("}");
  if (out.pos >= sizeof text) return;

  // Create the missing directories of the path, one level at a time.
  for (char* c = g_dir + 1; *c; ++c) {
    if (*c != '/') continue;
    *c = '\0';
    mkdir(g_dir, 0777);
    *c = '/';
  }
  mkdir(g_dir, 0777);
  // A link planted at the temporary name is removed, never written through.
  unlink(g_tmp_path);
  fd = open(g_tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < out.pos) {
    ssize_t w = write(fd, text + done, out.pos - done);
    if (w <= 0) {
      close(fd);
      return;
    }
    done += std::size_t(w);
  }
  bool synced = fsync(fd) == 0;
  close(fd);
  if (synced) rename(g_tmp_path, g_path);
}

struct SavedAction {
  int sig;
  struct sigaction old;
};
SavedAction g_saved[] = {{SIGSEGV, {}}, {SIGBUS, {}}, {SIGFPE, {}}, {SIGILL, {}}, {SIGABRT, {}}};

void on_fatal_signal(int sig) {
  int saved_errno = errno;
  if (g_path_ready.load(std::memory_order_acquire) && !g_dying.exchange(true)) {
    if (acquire_hook()) {
      record_from_signal_handler();
      release_hook();
    }
  }
  // Hand over to what was installed before (the default action ends the
  // process once this handler returns and the signal is delivered again).
  for (auto& s : g_saved)
    if (s.sig == sig) sigaction(sig, &s.old, nullptr);
  errno = saved_errno;
  raise(sig);
}

std::terminate_handler g_previous_terminate = nullptr;

void on_terminate() {
  record_final_panic("", 0);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::string encode_panic_record(const PanicRecord& r) {
  OrderedJson out = OrderedJson::object();
  out["file"] = r.file ? OrderedJson(*r.file) : OrderedJson(nullptr);
  out["line"] = r.line;
  out["count"] = r.count;
  out["first_ts"] = r.first_ts;
  out["last_ts"] = r.last_ts;
  return out.dump();
}

core::Result<PanicRecord> parse_panic_record(std::string_view text) {
  auto root = QTRY(core::json::parse(text));
  auto rec = QTRY(core::json::Record::of(root, "struct PanicRecord"));
  PanicRecord r;
  r.file = QTRY(rec.opt_string("file"));
  r.line = QTRY(rec.opt_u32("line")).value_or(0);
  r.count = QTRY(rec.opt_u64("count")).value_or(0);
  r.first_ts = QTRY(rec.opt_f64("first_ts")).value_or(0.0);
  r.last_ts = QTRY(rec.opt_f64("last_ts")).value_or(0.0);
  return r;
}

core::Status atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return core::Err(ec.message());
  }
  auto written = local_files::replace(path.parent_path(), path.filename().string(), bytes,
                                      local_files::Access::Secret);
  if (!written.ok()) return core::Err(written.error().cause);
  return {};
}

std::optional<std::string> panic_file(std::string_view location) {
  std::string p(location);
  for (char& c : p)
    if (c == '\\') c = '/';
  // Our own locations arrive as absolute paths of the source tree it was
  // built from; make them repository-relative first.
  std::string_view root = QUILLON_SIGNALS_SOURCE_ROOT;
  if (!root.empty() && p.size() > root.size() + 1 && p.starts_with(root) && p[root.size()] == '/')
    p.erase(0, root.size() + 1);
  if (p.size() >= 4 && p.starts_with("src/")) {
    if (valid_frame_file(p)) return p;
    return std::nullopt;
  }
  std::string needle = "/" + std::string(kNativeProjectFolder) + "/src/";
  auto at = p.rfind(needle);
  if (at == std::string::npos) return std::nullopt;
  std::string candidate = "src/" + p.substr(at + needle.size());
  if (valid_frame_file(candidate)) return candidate;
  return std::nullopt;
}

void set_panic_path(const std::filesystem::path& path) {
  std::call_once(g_path_once, [&] {
    std::string p = path.string();
    std::filesystem::path tmp = path;
    tmp.replace_extension("json.tmp");
    std::string t = tmp.string();
    std::string d = path.parent_path().string();
    if (p.size() >= sizeof g_path || t.size() >= sizeof g_tmp_path || d.size() >= sizeof g_dir)
      return;
    std::memcpy(g_path, p.c_str(), p.size() + 1);
    std::memcpy(g_tmp_path, t.c_str(), t.size() + 1);
    std::memcpy(g_dir, d.c_str(), d.size() + 1);
    g_path_ready.store(true, std::memory_order_release);
  });
}

core::Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap) {
  auto text = local_files::read_regular(path, cap);
  if (!text.ok()) return core::Err(path.string() + " " + text.error());
  if (!*text) return core::Err(path.string() + ": No such file or directory");
  return std::move(**text);
}

std::optional<std::filesystem::path> panic_path() {
  if (!g_path_ready.load(std::memory_order_acquire)) return std::nullopt;
  return std::filesystem::path(g_path);
}

void record_panic(std::string_view location, std::uint32_t line) {
  if (!g_path_ready.load(std::memory_order_acquire)) return;
  if (!acquire_hook()) return;
  try {
    double t = now();
    PanicRecord r;
    r.file = location.empty() ? std::nullopt : panic_file(location);
    r.line = r.file ? line : 0;
    r.count = 1;
    r.first_ts = t;
    const std::filesystem::path path(g_path);
    if (auto text = read_file(path)) {
      if (auto old = parse_panic_record(*text)) {
        r.count =
            old->count == std::numeric_limits<std::uint64_t>::max() ? old->count : old->count + 1;
        r.first_ts = old->first_ts;
      }
    }
    r.last_ts = t;
    (void)atomic_write(path, encode_panic_record(r));
  } catch (...) {
    // Out of memory or similar while dying: the record is lost, the exit is not.
  }
  release_hook();
}

void take_pending_panic(const std::filesystem::path& path) {
  // Held from the read to the removal, so a panic of this process meanwhile
  // waits and then starts a record of its own instead of raising the one
  // being taken (which would count the old panic twice).
  if (!acquire_hook()) return;
  struct Release {
    ~Release() { release_hook(); }
  } release;
  auto text = read_file(path);
  if (!text) return;
  std::error_code ec;
  auto parsed = parse_panic_record(*text);
  if (!parsed) {
    std::filesystem::remove(path, ec);
    return;
  }
  const PanicRecord& r = *parsed;

  Signal s;
  if (r.file && valid_frame_file(*r.file)) {
    s.frames.push_back(Frame{*r.file, r.line, std::nullopt});
  } else {
    s.attrs.emplace("reason", "dependency");
  }
  double t = now();
  s.component = Component::client_desktop;
  s.code = "client.process.panic";
  s.severity = Severity::fatal;
  s.version = context_version();
  s.platform = platform();
  s.count = r.count == 0 ? 1 : r.count;
  s.first_ts = std::isfinite(r.first_ts) && r.first_ts > 0 ? r.first_ts : t;
  s.last_ts = std::isfinite(r.last_ts) && r.last_ts > 0 ? r.last_ts : t;
  if (auto clean = sanitize(std::move(s))) {
    {
      auto st = state::lock();
      st->record(std::move(*clean));
    }
    // In the spool before the record goes, so a death in between loses nothing.
    persist_if_dirty();
  }
  std::filesystem::remove(path, ec);
}

void record_final_panic(std::string_view location, std::uint32_t line) {
  if (!g_dying.exchange(true)) record_panic(location, line);
}

void install_panic_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous_terminate = std::set_terminate(on_terminate);
    // An alternate stack lets the handler run after a stack overflow of the main thread.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    for (auto& s : g_saved) {
      struct sigaction sa {};
      sa.sa_handler = on_fatal_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_ONSTACK;
      sigaction(s.sig, &sa, &s.old);
    }
  });
}

}  // namespace signals

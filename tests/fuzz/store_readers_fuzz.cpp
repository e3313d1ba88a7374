// Arbitrary bytes as each of the store's three files. A reader never crashes
// on what it finds, and whatever it accepts, the matching writer writes and
// the reader reads back unchanged, so a saved file always reads again.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "local_files/local_files.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
  if (!ok) std::abort();
}

// The files live in memory when the system offers it: every input is written
// and synced several times over.
fs::path scratch() {
  static const fs::path dir = [] {
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    std::string templ = base + "/quillon-store-fuzz-XXXXXX";
    check(::mkdtemp(templ.data()) != nullptr);
    return fs::path(templ);
  }();
  return dir;
}

void put(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0);
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The base a roster is read for: its own globalBase, so the reader's checks
// are what decides.
std::string global_base_of(std::string_view text) {
  auto node = core::json::parse(text);
  if (!node || !node->is_object()) return {};
  const auto* base = node->find("globalBase");
  return base && base->kind == core::json::Node::Kind::String ? base->text : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path in = scratch() / "in";
  const fs::path back = scratch() / "back";
  fs::create_directories(in);
  fs::remove_all(back);
  for (const char* name : {"coordinator.json", "roster.json", "agents.json"}) put(in / name, text);

  if (auto settings = store::get_coordinator(in)) {
    if (store::save_coordinator(back, *settings)) check(store::get_coordinator(back) == settings);
  }
  const std::string base = global_base_of(text);
  if (auto roster = store::get_roster(in, base)) {
    check(roster->global_base == base);
    if (store::save_roster(back, *roster)) check(store::get_roster(back, base) == roster);
  }
  if (auto agents = store::load(in); !agents.empty()) {
    if (store::save_all(back, agents)) check(store::load(back) == agents);
  }
  // Unusable files are reported once each; the fuzzer makes endless new ones.
  (void)local_files::take_notices();
  return 0;
}

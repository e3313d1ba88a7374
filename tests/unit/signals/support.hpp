#pragma once
// Shared helpers of the signal tests: a private data directory for the
// process-wide context, and a way to empty the process-wide aggregator.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "signals/aggregator.hpp"

namespace signals_test {

inline const std::filesystem::path& temp_root() {
  static const std::filesystem::path root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-signals-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    return std::filesystem::path(made ? made : "/tmp/quillon-signals-fallback");
  }();
  return root;
}

// The context every test of this process shares: its spool lies in
// <root>/data/signals.json.
inline const signals::Context& ensure_context() {
  signals::set_context({"1.2.3", "linux-x86_64", temp_root() / "data" / "signals.json"});
  return *signals::context();
}

inline void reset_aggregator() {
  auto st = signals::state::lock();
  st.aggregator = signals::Aggregator{};
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline signals::Signal make(std::string code, double ts = 100, std::uint64_t count = 1) {
  signals::Signal s;
  s.code = std::move(code);
  s.count = count;
  s.first_ts = s.last_ts = ts;
  return s;
}

}  // namespace signals_test

// The manifest of a dropped folder is listed on the UI thread, inside the
// dispatcher: this measures that stall for a drop of 5,000 items (50 folders
// of 99 files) on the local disk, the summary line to the files log
// included, against a bare recursive walk that only reads each entry's
// metadata, in the same run. Then for a folder of 200,000 files, far past
// the limit, which must be refused no slower than the drop at the limit is
// listed: every window waits on it, so a trivial command still answers
// within 100 ms. Prints the medians and worst rounds, the ratios, and the
// bounds with PASS or FAIL. Asserts nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "desktop_files/manifest.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBoundMs = 50.0;
// A drop far past the limit holds the windows no longer than this.
constexpr double kHugeBoundMs = 100.0;
constexpr int kHugeFiles = 200'000;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_ROUNDS");
  const int rounds = std::max(1, env ? std::atoi(env) : 3) * 5;
  std::string tmpl = (fs::temp_directory_path() / "quillon-manifest-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  const fs::path drop = root / "drop";
  for (int d = 0; d < 50; ++d) {
    const fs::path folder = drop / ("folder-" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < 99; ++f)
      std::ofstream(folder / ("file-" + std::to_string(f) + ".txt")) << "content " << f;
  }
  // The drop folder itself: 1 + 50 folders + 4,950 files = 5,001 entries, so
  // leave one file out to list exactly 5,000 items.
  fs::remove(drop / "folder-0" / "file-0.txt");

  std::vector<double> walk, bare;
  std::size_t items = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto m = desktop_files::build_manifest({drop}, "main", root / "logs");
    auto t1 = Clock::now();
    items = m ? m->items.size() : 0;
    walk.push_back(ms(t1 - t0));

    t0 = Clock::now();
    std::size_t seen = 1;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(drop, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      (void)it->symlink_status(ec);
      ++seen;
    }
    t1 = Clock::now();
    bare.push_back(ms(t1 - t0));
    if (seen != items) std::fprintf(stderr, "the bare walk saw %zu entries\n", seen);
  }

  // One folder of 200,000 empty files: the walk gives up at the limit.
  const fs::path huge = root / "huge";
  fs::create_directories(huge);
  for (int f = 0; f < kHugeFiles; ++f) std::ofstream(huge / ("f" + std::to_string(f)));
  std::vector<double> refused;
  bool was_refused = true;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    auto m = desktop_files::build_manifest({huge}, "main", root / "logs");
    refused.push_back(ms(Clock::now() - t0));
    was_refused = was_refused && !m;
  }
  fs::remove_all(root);

  const double w = median(walk), b = median(bare);
  const double worst = *std::max_element(walk.begin(), walk.end());
  std::printf("manifest of %zu items: median %.2f ms, worst %.2f ms over %d rounds\n", items, w,
              worst, rounds);
  std::printf("bare metadata walk of the same tree: median %.2f ms\n", b);
  std::printf("ratio manifest/bare walk: %.2f\n", b > 0 ? w / b : 0.0);
  std::printf("UI-thread stall bound %.0f ms: worst %.2f ms %s\n", kBoundMs, worst,
              worst <= kBoundMs ? "PASS" : "FAIL");
  const double h = median(refused);
  const double hworst = *std::max_element(refused.begin(), refused.end());
  std::printf("folder of %d files (%s): median %.2f ms, worst %.2f ms\n", kHugeFiles,
              was_refused ? "refused" : "NOT refused", h, hworst);
  std::printf("ratio refused/listed at the limit: %.2f\n", w > 0 ? h / w : 0.0);
  std::printf("UI-thread stall bound %.0f ms: worst %.2f ms %s\n", kHugeBoundMs, hworst,
              hworst <= kHugeBoundMs && was_refused ? "PASS" : "FAIL");
  return 0;
}

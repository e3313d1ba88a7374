// Throughput of SseParser::feed on the shapes a turn really produces: many
// small A2A frames (chunked as a network read and as a trickle) and one very
// large event. Each figure is printed with its ratio to a plain memchr pass
// over the same bytes, measured in the same run, so machines compare. When
// bench/sse has its npm packages installed (`npm ci` there), the same cases
// also run through eventsource-parser in Node and the speed-up over it is
// printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "a2a/sse_parser.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string small_frames(int count) {
  std::string body;
  body.reserve(static_cast<std::size_t>(count) * 220);
  for (int i = 0; i < count; ++i) {
    body += "event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"kind\":";
    body += "\"artifact-update\",\"taskId\":\"t-42\",\"contextId\":\"c-7\",\"artifact\":{";
    body += "\"artifactId\":\"response\",\"parts\":[{\"kind\":\"text\",\"text\":\"token ";
    body += std::to_string(i);
    body += " caf\xC3\xA9\"}]},\"append\":true}}\r\n\r\n";
  }
  return body;
}

std::string big_event(std::size_t bytes) {
  std::string body = "data: ";
  body.append(bytes, 'x');
  body += "\n\n";
  return body;
}

// Best of several runs, in seconds.
template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

std::size_t sink = 0;
std::map<std::string, double> ours;  // MB/s by case name

void report(const char* name, std::string_view body, std::size_t chunk, std::size_t events) {
  double reference = best_of(5, [&] {
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      std::size_t n = std::min(chunk, body.size() - at);
      const char* p = body.data() + at;
      const char* end = p + n;
      while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        p = static_cast<const char*>(hit) + 1;
        ++sink;
      }
    }
  });
  std::size_t got = 0;
  double parse = best_of(5, [&] {
    a2a::SseParser parser;
    got = 0;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      got += parser.feed(body.substr(at, std::min(chunk, body.size() - at))).size();
    }
  });
  double mb = static_cast<double>(body.size()) / 1e6;
  ours[name] = mb / parse;
  std::printf("%-34s %8.1f MB/s  (%zu events%s)  memchr pass %8.1f MB/s  ratio %.2f\n", name,
              mb / parse, got, got == events ? "" : " MISMATCH", mb / reference, parse / reference);
}

void compare_with_node() {
  const std::filesystem::path dir = std::filesystem::path(QUILLON_SOURCE_DIR) / "bench" / "sse";
  if (!std::filesystem::exists(dir / "node_modules" / "eventsource-parser")) {
    std::printf("\n(eventsource-parser not installed: run `npm ci` in bench/sse to compare)\n");
    return;
  }
  std::string command = "cd '" + dir.string() + "' && node compare.mjs";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return;
  std::printf("\nagainst eventsource-parser (Node, TextDecoder + feed):\n");
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get())) {
    auto row = nlohmann::json::parse(line, nullptr, false);
    if (row.is_discarded() || !row.contains("name") || !row.contains("mbps")) continue;
    std::string name = row["name"];
    double theirs = row["mbps"];
    auto it = ours.find(name);
    if (it == ours.end()) continue;
    std::printf("%-34s %8.1f MB/s  ours %8.1f MB/s  speed-up %.2f\n", name.c_str(), theirs,
                it->second, it->second / theirs);
  }
}

}  // namespace

int main() {
  const std::string frames = small_frames(100000);
  report("100,000 frames, 16 KiB chunks", frames, 16 * 1024, 100000);
  report("100,000 frames, 64-byte chunks", frames, 64, 100000);
  const std::string big = big_event(std::size_t{16} << 20);
  report("one 16 MiB event, 16 KiB chunks", big, 16 * 1024, 1);
  report("one 16 MiB event, whole", big, big.size(), 1);
  compare_with_node();
  return sink == 0xFFFFFFFF ? 1 : 0;
}

/*
 * Reads the golden files into steps that the tests replay. Each frame line opens a step, and the
 * expectation lines after it attach to the latest step, so line order carries meaning. A malformed
 * line throws with file name and line number.
 */
#include "golden.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace a2a::golden {

namespace {

File load(const std::filesystem::path& path) {
  File file;
  file.name = path.filename().string();
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // A lone ">" throws, while "> " is a frame with empty text.
    if (line.size() < 2 || line[1] != ' ') {
      throw std::runtime_error(file.name + ":" + std::to_string(number) + ": bad directive");
    }
    std::string rest = line.substr(2);
    switch (line[0]) {
      case '>':
        file.steps.push_back(Step{rest, {}, {}, {}, number});
        break;
      case '<':
      case '!':
      case '=':
        if (file.steps.empty()) {
          // Only "=" may come before the first frame, where it describes the starting record.
          if (line[0] != '=') {
            throw std::runtime_error(file.name + ":" + std::to_string(number) + ": no frame yet");
          }
          file.initial_outcomes.push_back(rest);
        } else if (line[0] == '<') {
          file.steps.back().messages.push_back(rest);
        } else if (line[0] == '!') {
          // A second "!" for the same frame replaces the first.
          file.steps.back().failure = rest;
        } else {
          file.steps.back().outcomes.push_back(rest);
        }
        break;
      default:
        throw std::runtime_error(file.name + ":" + std::to_string(number) + ": bad directive");
    }
  }
  return file;
}

}  // namespace

std::vector<File> load_all() {
  std::filesystem::path dir = std::filesystem::path(QUILLON_SOURCE_DIR) / "tests/unit/a2a/golden";
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".golden") paths.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps runs repeatable.
  std::sort(paths.begin(), paths.end());
  std::vector<File> files;
  for (const auto& path : paths) files.push_back(load(path));
  return files;
}

}  // namespace a2a::golden

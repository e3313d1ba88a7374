// Arbitrary bytes through the strict JSON reader, checked against nlohmann's
// parser: both follow the same grammar, so they must accept the same texts
// (within the nesting limit) and read the same value; an error text always
// carries its position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int depth_of(std::string_view text) {
  // An upper bound of the nesting, good enough to skip deep texts.
  int depth = 0, deepest = 0;
  for (char c : text) {
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = core::json::parse(text);
  if (!ours.ok()) check(ours.error().find(" at line ") != std::string::npos);
  // nlohmann stops at a NUL byte as if the text ended there.
  if (depth_of(text) >= 100 || text.find('\0') != std::string_view::npos) return 0;
  auto theirs = core::json::Json::parse(text.begin(), text.end(), nullptr, false);
  check(ours.ok() == !theirs.is_discarded());
  if (ours.ok()) {
    // nlohmann reads -0 as an integer and very large numbers as infinity-free
    // doubles the same way; compare through their text forms.
    auto a = ours->to_json();
    if (a.dump() != theirs.dump()) check(a == theirs);
    (void)core::json::parse_unique(text);
  }
  return 0;
}

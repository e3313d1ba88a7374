// Arbitrary bytes as the body of one IPC call. What the reader accepts is
// exactly one JSON object, in valid UTF-8, nested no deeper than the cap,
// with nothing after it, and it is the value nlohmann's own parser reads
// from the same text; any other JSON object within those rules is accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/encoding.hpp"
#include "shell/ipc.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Lists and objects nested in each other: 0 for a scalar, 1 for {} or [].
std::uint32_t depth(const nlohmann::json& v) {
  if (!v.is_structured()) return 0;
  std::uint32_t inner = 0;
  for (const auto& item : v) inner = std::max(inner, depth(item));
  return inner + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto ours = shell::parse_call_args(body);
  if (body.empty()) {
    check(ours.ok() && ours->to_json() == nlohmann::json::object());
    return 0;
  }
  if (!ours.ok()) check(!ours.error().empty());
  // nlohmann stops at a NUL byte as if the text ended there.
  const bool nul = body.find('\0') != std::string_view::npos;
  if (ours.ok()) {
    check(ours->is_object());
    check(!nul);
    check(core::encoding::valid_utf8(body));
    const nlohmann::json value = ours->to_json();
    check(depth(value) <= shell::kMaxCallDepth);
    auto theirs = nlohmann::json::parse(body, nullptr, false);
    check(!theirs.is_discarded() && theirs == value);
    return 0;
  }
  if (nul) return 0;
  // Refused: then nlohmann must refuse it too, or it is no object, or it is
  // nested deeper than the cap.
  auto theirs = nlohmann::json::parse(body, nullptr, false);
  if (theirs.is_discarded() || !theirs.is_object()) return 0;
  check(depth(theirs) > shell::kMaxCallDepth);
  return 0;
}

#pragma once
// RFC 3339 date-times ("2026-01-02T03:04:05.5+01:00") as instants.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace environment {

struct Instant {
  std::int64_t seconds = 0;  // since the epoch, UTC
  std::uint32_t nanos = 0;   // a leap second (":60") reads as 59 s + 1e9 ns
  auto operator<=>(const Instant&) const = default;
};

// Date, "T" (or "t" or a space), time with optional fraction, and "Z" or an
// offset. None for anything else, an impossible date or an out-of-range field.
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace environment

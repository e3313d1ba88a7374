// Feeds arbitrary bytes to the event-stream reader and checks what must hold
// for any input: the chunking never changes the events, every event is valid
// UTF-8, and the limits are kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "a2a/sse_parser.hpp"

namespace {

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = c < 0x80                 ? 1
                      : c >= 0xC2 && c <= 0xDF ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 0;
    if (len == 0 || n - i < len) return false;
    if (len > 1) {
      unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      if (p[i + 1] < lo || p[i + 1] > hi) return false;
      for (std::size_t k = 2; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return false;
      }
    }
    i += len;
  }
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the chunk sizes, the rest is the body.
  const unsigned seed = data[0];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const a2a::SseParser::Limits limits{64, 96};

  a2a::SseParser whole(limits);
  std::vector<std::string> expected = whole.feed(body);

  a2a::SseParser chunked(limits);
  std::vector<std::string> got;
  std::size_t at = 0;
  unsigned step = seed;
  while (at < body.size()) {
    step = step * 1103515245u + 12345u;
    std::size_t len = (step >> 16) % 9;
    for (auto& e : chunked.feed(body.substr(at, len))) got.push_back(std::move(e));
    at += len;
  }
  check(got == expected);
  check(whole.overflowed() == chunked.overflowed());
  for (const auto& e : expected) {
    check(valid_utf8(e));
    check(e.size() <= limits.max_event);
  }
  return 0;
}

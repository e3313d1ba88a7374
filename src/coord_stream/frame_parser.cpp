#include "coord_stream/frame_parser.hpp"

#include <cstdint>

#include "core/encoding.hpp"
#include "core/json_reader.hpp"

namespace coord_stream {
namespace {

constexpr std::string_view kData = "data:";

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at `s[i]` of valid UTF-8, and its length.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return len = 1, c;
  if ((c >> 5) == 0x6) return len = 2, ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if ((c >> 4) == 0xE) return len = 3, ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  len = 4;
  return ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  // Leading: walk forward over whole characters.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, start, len))) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t first = end - 1;  // back to the first byte of the last character
    while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, first, len))) break;
    end = first;
  }
  return text.substr(start, end - start);
}

std::vector<nlohmann::json> FrameParser::feed(std::string_view chunk) {
  std::vector<nlohmann::json> out;
  while (!overflowed_ && !chunk.empty()) {
    const auto lf = chunk.find('\n');
    if (lf == std::string_view::npos) {
      if (line_.size() + chunk.size() > max_) {
        overflowed_ = true;
        break;
      }
      line_.append(chunk);
      break;
    }
    if (line_.empty()) {
      line(chunk.substr(0, lf), out);  // the usual case: the line lies whole in this chunk
    } else {
      line_.append(chunk.substr(0, lf));
      std::string whole;
      whole.swap(line_);
      line(whole, out);
    }
    chunk.remove_prefix(lf + 1);
  }
  if (overflowed_) {
    line_.clear();
    data_.clear();
  }
  return out;
}

void FrameParser::line(std::string_view raw, std::vector<nlohmann::json>& out) {
  if (raw.size() > max_) {
    overflowed_ = true;
    return;
  }
  while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.empty()) {
    if (data_.empty()) return;
    const auto text = trim_unicode_space(data_);
    core::json::ParseOptions options;
    options.max_bytes = max_;
    if (auto node = core::json::parse(text, options); node.ok()) out.push_back(node->to_json());
    data_.clear();
    return;
  }
  // "data:" is ASCII and decoding never makes ASCII of other bytes, so the
  // field can be matched before the line is decoded.
  if (raw.size() < kData.size() || raw.substr(0, kData.size()) != kData) return;
  std::string_view value = raw.substr(kData.size());
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (core::encoding::valid_utf8(value))
    data_.append(value);
  else
    data_.append(core::encoding::utf8_lossy(value));
  if (data_.size() > max_) overflowed_ = true;
}

}  // namespace coord_stream

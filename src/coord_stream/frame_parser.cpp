/*
 * Cuts a byte stream into lines and collects the `data:` lines until an empty line, when the text
 * is parsed and handed out as one frame. `feed` finds the line ends and keeps an unfinished tail
 * between calls; `line` interprets each whole line. Chunks must be fed in stream order, as both
 * buffers carry over.
 */
#include "coord_stream/frame_parser.hpp"

#include <cstdint>

#include "core/encoding.hpp"
#include "core/json_reader.hpp"
#include "core/text.hpp"

namespace coord_stream {
namespace {

constexpr std::string_view kData = "data:";

}  // namespace

std::vector<nlohmann::json> FrameParser::feed(std::string_view chunk) {
  std::vector<nlohmann::json> out;
  while (!overflowed_ && !chunk.empty()) {
    const auto lf = chunk.find('\n');
    if (lf == std::string_view::npos) {
      // Checked before appending, so the kept tail stays within the cap: with a cap of 10 and 6
      // bytes held, 4 more fit and 5 overflow.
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
      // The swap leaves `line_` empty for the next line; the joined line's length is checked in
      // `line`.
      whole.swap(line_);
      line(whole, out);
    }
    chunk.remove_prefix(lf + 1);
  }
  // Partial input is discarded, so `unfinished` is false after an overflow, while frames completed
  // earlier in this chunk are still returned.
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
    const auto text = core::text::trim_white_space(data_);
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
  // Only one space is removed. The lines `data: {"a":` and `data: 1}` therefore join to `{"a":1}`.
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (core::encoding::valid_utf8(value))
    data_.append(value);
  else
    data_.append(core::encoding::utf8_lossy(value));
  // Measured after decoding, because a replaced byte grows: one invalid byte becomes the three
  // bytes of U+FFFD.
  if (data_.size() > max_) overflowed_ = true;
}

}  // namespace coord_stream

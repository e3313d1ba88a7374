#pragma once
// Reader of the coordinator's event stream: server-sent `data:` lines whose
// frames are JSON values.
//
// Lines end at LF only (any CRs before it are dropped); a frame ends at an
// empty line, and its data lines are joined with nothing in between. Lines
// are decoded as UTF-8 only once they are whole, so a character split
// between two chunks stays one character (invalid bytes become U+FFFD).
// Comment, `event:`, `id:` and `retry:` lines, and any other line, are
// ignored. Frame data that is not JSON is dropped silently.
//
// Both the unfinished line and the frame's data are capped: past the cap the
// reader stops for good (`overflowed`), so the caller can drop the stream
// rather than hold an endless frame in memory.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace coord_stream {

inline constexpr std::size_t kMaxFrameBytes = std::size_t{4} << 20;

class FrameParser {
 public:
  explicit FrameParser(std::size_t max_bytes = kMaxFrameBytes) : max_(max_bytes) {}

  // The frames this chunk completes, in order.
  std::vector<nlohmann::json> feed(std::string_view chunk);

  // A line or a frame went past the cap; nothing more is read.
  bool overflowed() const { return overflowed_; }
  // An unfinished line or collected data that no empty line has ended yet.
  bool unfinished() const { return !line_.empty() || !data_.empty(); }

 private:
  void line(std::string_view raw, std::vector<nlohmann::json>& out);

  std::size_t max_;
  std::string line_;  // raw bytes of the line not ended yet
  std::string data_;  // decoded data of the frame being collected
  bool overflowed_ = false;
};

}  // namespace coord_stream

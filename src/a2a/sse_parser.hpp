#pragma once
// Incremental reader of a server-sent event stream that understands only the
// `data` field: the agent's frames arrive as data lines, and recovery after a
// broken stream happens at the A2A level, so event names, ids, retry hints and
// comments are ignored.
//
// Chunks may be split anywhere (inside a character, between CR and LF); a
// line is decoded as UTF-8 (invalid sequences become U+FFFD) only once it is
// complete. A line or an event longer than the limits ends the stream: `feed`
// sets `overflowed()`, returns the events completed before the overflow and
// from then on ignores its input; the caller treats that as a dropped stream.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace a2a {

class SseParser {
 public:
  struct Limits {
    std::size_t max_line = std::size_t{64} << 20;   // bytes of one line, without its LF
    std::size_t max_event = std::size_t{64} << 20;  // bytes of one event's data text
  };

  SseParser() = default;
  explicit SseParser(Limits limits) : limits_(limits) {}

  // The events this chunk completes, in stream order, each as its data text
  // (data lines joined by a line feed). Usually empty.
  std::vector<std::string> feed(std::string_view chunk);

  // True once a line or an event went past its limit; nothing more is read.
  bool overflowed() const { return overflowed_; }

 private:
  void complete_line(std::string_view line, std::vector<std::string>& events);
  void overflow();

  Limits limits_;
  std::string line_;  // the current line's raw bytes, not yet terminated
  std::string data_;  // the current event's data so far
  bool has_data_ = false;
  bool overflowed_ = false;
};

}  // namespace a2a

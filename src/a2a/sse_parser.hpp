#pragma once
// Incremental reader of a server-sent event stream that understands only the
// `data` field: the agent's frames arrive as data lines, and recovery after a
// broken stream happens at the A2A level, so event names, ids, retry hints and
// comments are ignored.
//
// A line ends at LF, CR or CR LF, as event-stream servers may use any of the
// three; one byte-order mark at the very start of the stream is skipped.
// Chunks may be split anywhere (inside a character, inside the mark, between
// CR and LF); a line is decoded as UTF-8 (invalid sequences become U+FFFD)
// only once it is complete. A line or an event longer than the limits ends the
// stream: `feed` sets `overflowed()`, returns the events completed before the
// overflow and from then on ignores its input; the caller treats that as a
// dropped stream.
//
// Only data lines are kept: of any other line just its length and first bytes
// are held, and a data line's value goes straight into the event's text, so
// a chunk costs one copy of the data it carries, however the stream is cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace a2a {

class SseParser {
 public:
  struct Limits {
    std::size_t max_line = std::size_t{64} << 20;   // bytes of one line, without its line end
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
  enum class Field : std::uint8_t { unknown, data, other };
  static constexpr std::size_t kFieldLength = 5;  // "data:"

  void skip_byte_order_mark(const char*& p, const char* end);
  void whole_line(std::string_view line, std::vector<std::string>& events);
  void line_bytes(std::string_view bytes);
  void grow_for(std::size_t more);
  void start_data_line();
  void end_line(std::vector<std::string>& events);
  void end_event(std::vector<std::string>& events);
  void overflow();

  Limits limits_;
  // The current event's data: the decoded lines so far and, while a data line
  // is open, that line's raw value from `value_start_` on.
  std::string data_;
  std::size_t value_start_ = 0;
  std::size_t line_length_ = 0;   // raw bytes of the open line
  char head_[kFieldLength] = {};  // its first bytes, until the field is known
  Field field_ = Field::unknown;
  bool skip_space_ = false;  // the open data line has not yet had its first value byte
  bool has_data_ = false;
  bool after_cr_ = false;        // the last byte ended a line with CR; an LF next belongs to it
  std::uint8_t mark_bytes_ = 0;  // bytes of a leading byte-order mark matched so far
  bool past_start_ = false;      // the leading byte-order mark is settled
  bool overflowed_ = false;
};

}  // namespace a2a

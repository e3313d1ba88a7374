#include "a2a/sse_parser.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace a2a {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kDataField = "data:";

// One multi-byte sequence at the start of `s` (whose first byte is >= 0x80):
// its length when valid, else the length of the maximal invalid subsequence.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence sequence_at(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  std::size_t good = 1;  // bytes of the sequence that fit so far
  while (good < len && good < n) {
    const unsigned char b = s[good];
    const bool fits = good == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!fits) break;
    ++good;
  }
  return {good, len != 0 && good == len};
}

// How many bytes at the start of `s` are valid UTF-8.
std::size_t valid_prefix(const unsigned char* s, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  while (i < n) {
    // Frames are almost all ASCII: pass over it sixteen bytes at a time.
    while (n - i >= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, s + i, 8);
      std::memcpy(&b, s + i + 8, 8);
      if (((a | b) & kHighBits) != 0) break;
      i += 16;
    }
    if (i == n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence seq = sequence_at(s + i, n - i);
    if (!seq.valid) return i;
    i += seq.length;
  }
  return n;
}

// Appends `bytes` as UTF-8, each maximal invalid subsequence replaced by one
// U+FFFD (the usual "lossy" decoding).
void append_lossy(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (;;) {
    const std::size_t ok = valid_prefix(s + i, n - i);
    out.append(bytes.data() + i, ok);
    i += ok;
    if (i == n) return;
    out.append(kReplacement);
    i += sequence_at(s + i, n - i).length;
  }
}

// Finds the line ends (CR or LF) of one chunk, front to back. Most lines are
// short, so a first stretch is scanned for both bytes at once; past it each
// byte is looked for with memchr and its position kept, so a long line, or a
// stream that never uses one of the two, is not scanned again.
class LineEnds {
 public:
  LineEnds(const char* p, std::size_t n) : p_(p), n_(n) {}

  // Offset of the first CR or LF at or after `at`, or the chunk's size.
  std::size_t next(std::size_t at) {
    if (lf_ >= at && cr_ >= at && lf_ != kUnknown && cr_ != kUnknown) return std::min(lf_, cr_);
    std::size_t from = at;
#if defined(__SSE2__)
    const std::size_t stop = std::min(n_, at + kStretch);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (stop - from >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + from));
      const int hits =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
      if (hits != 0)
        return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      from += 16;
    }
#endif
    if (lf_ == kUnknown || lf_ < from) lf_ = find('\n', from);
    if (cr_ == kUnknown || cr_ < from) cr_ = find('\r', from);
    return std::min(lf_, cr_);
  }

 private:
  static constexpr std::size_t kStretch = 256;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  std::size_t find(char c, std::size_t from) const {
    const void* hit = std::memchr(p_ + from, c, n_ - from);
    return hit == nullptr ? n_ : static_cast<std::size_t>(static_cast<const char*>(hit) - p_);
  }

  const char* p_;
  std::size_t n_;
  std::size_t lf_ = kUnknown;  // the next LF at or after the last search, or n_
  std::size_t cr_ = kUnknown;
};

}  // namespace

std::vector<std::string> SseParser::feed(std::string_view chunk) {
  std::vector<std::string> events;
  if (overflowed_) return events;
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  if (!past_start_) {
    skip_byte_order_mark(p, end);
    if (!past_start_ || overflowed_) return events;
  }
  if (after_cr_ && p != end) {
    if (*p == '\n') ++p;
    after_cr_ = false;
  }

  const std::size_t n = static_cast<std::size_t>(end - p);
  LineEnds line_ends(p, n);
  std::size_t at = 0;
  while (at < n && !overflowed_) {
    const std::size_t eol = line_ends.next(at);
    if (eol == n) {
      line_bytes(std::string_view(p + at, n - at));
      break;
    }
    const std::string_view line(p + at, eol - at);
    if (line_length_ == 0 && field_ == Field::unknown) {
      whole_line(line, events);  // the common case: read in place
    } else {
      line_bytes(line);
      if (!overflowed_) end_line(events);
    }
    at = eol + 1;
    if (p[eol] == '\r') {
      if (at == n) {
        after_cr_ = true;
      } else if (p[at] == '\n') {
        ++at;
      }
    }
  }
  return events;
}

void SseParser::skip_byte_order_mark(const char*& p, const char* end) {
  while (p != end && mark_bytes_ < kByteOrderMark.size()) {
    if (*p != kByteOrderMark[mark_bytes_]) {
      // No mark after all: the bytes taken for one belong to the first line.
      past_start_ = true;
      line_bytes(kByteOrderMark.substr(0, mark_bytes_));
      return;
    }
    ++p;
    ++mark_bytes_;
  }
  if (mark_bytes_ == kByteOrderMark.size()) past_start_ = true;
}

void SseParser::whole_line(std::string_view line, std::vector<std::string>& events) {
  if (line.size() > limits_.max_line) return overflow();
  if (line.empty()) return end_event(events);
  // "data:" is plain ASCII and decoding never turns other bytes into ASCII,
  // so the field name can be matched before the line is decoded.
  if (line.substr(0, kDataField.size()) != kDataField) return;
  std::string_view value = line.substr(kDataField.size());
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (has_data_) data_.push_back('\n');
  has_data_ = true;
  // Decoding only grows a text, so raw bytes past the limit are already too many.
  if (data_.size() > limits_.max_event || value.size() > limits_.max_event - data_.size())
    return overflow();
  append_lossy(data_, value);
  if (data_.size() > limits_.max_event) overflow();
}

void SseParser::line_bytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > limits_.max_line - line_length_) return overflow();
  const std::size_t before = line_length_;
  line_length_ += bytes.size();
  if (field_ == Field::unknown) {
    const std::size_t take = std::min(kFieldLength - before, bytes.size());
    std::memcpy(head_ + before, bytes.data(), take);
    bytes.remove_prefix(take);
    if (before + take < kFieldLength) return;
    if (std::string_view(head_, kFieldLength) != kDataField) {
      field_ = Field::other;
      return;
    }
    start_data_line();
    if (overflowed_) return;
  }
  if (field_ != Field::data || bytes.empty()) return;
  if (skip_space_) {
    skip_space_ = false;
    if (bytes.front() == ' ') bytes.remove_prefix(1);
  }
  if (bytes.size() > limits_.max_event - data_.size()) return overflow();
  grow_for(bytes.size());
  data_.append(bytes);
}

// An event that has reached a mebibyte is one of the rare huge ones (a file
// inline in a frame): it grows in steps of four rather than two, so it is
// copied, and its fresh pages touched, a third as often. The step never
// reserves past the event limit.
void SseParser::grow_for(std::size_t more) {
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  constexpr std::size_t kStep = 4;
  const std::size_t need = data_.size() + more;
  if (need <= data_.capacity() || need < kLarge) return;
  data_.reserve(std::min(std::max(need, data_.size() * kStep), limits_.max_event));
}

void SseParser::start_data_line() {
  field_ = Field::data;
  if (has_data_) data_.push_back('\n');
  has_data_ = true;
  value_start_ = data_.size();
  skip_space_ = true;
  if (data_.size() > limits_.max_event) overflow();
}

void SseParser::end_line(std::vector<std::string>& events) {
  if (line_length_ == 0) {
    end_event(events);
  } else if (field_ == Field::data) {
    // The value went in raw; decode it now that the line is whole, in place
    // unless it holds an invalid sequence.
    const auto* raw = reinterpret_cast<const unsigned char*>(data_.data()) + value_start_;
    const std::size_t size = data_.size() - value_start_;
    const std::size_t ok = valid_prefix(raw, size);
    if (ok != size) {
      const std::string rest = data_.substr(value_start_ + ok);
      data_.resize(value_start_ + ok);
      append_lossy(data_, rest);
      if (data_.size() > limits_.max_event) overflow();
    }
  }
  line_length_ = 0;
  field_ = Field::unknown;
  skip_space_ = false;
}

void SseParser::end_event(std::vector<std::string>& events) {
  if (!has_data_) return;
  events.push_back(std::move(data_));
  data_.clear();  // a moved-from string is valid but unspecified
  has_data_ = false;
}

void SseParser::overflow() {
  overflowed_ = true;
  std::string().swap(data_);
  has_data_ = false;
  line_length_ = 0;
  field_ = Field::unknown;
}

}  // namespace a2a

#include "a2a/sse_parser.hpp"

#include <cstring>

namespace a2a {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Appends `bytes` as UTF-8, each maximal invalid subsequence replaced by one
// U+FFFD (the usual "lossy" decoding).
void append_lossy(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t clean = 0;  // start of the run of valid bytes not yet copied
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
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
    if (len != 0) {
      while (good < len && i + good < n) {
        unsigned char b = s[i + good];
        bool fits = good == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
        if (!fits) break;
        ++good;
      }
    }
    if (len != 0 && good == len) {
      i += len;
      continue;
    }
    out.append(bytes.data() + clean, i - clean);
    out.append(kReplacement);
    i += good;
    clean = i;
  }
  out.append(bytes.data() + clean, n - clean);
}

}  // namespace

std::vector<std::string> SseParser::feed(std::string_view chunk) {
  std::vector<std::string> events;
  const char* p = chunk.data();
  std::size_t rest = chunk.size();
  while (rest != 0 && !overflowed_) {
    const void* found = std::memchr(p, '\n', rest);
    if (found == nullptr) {
      if (line_.size() + rest > limits_.max_line) {
        overflow();
        break;
      }
      line_.append(p, rest);
      break;
    }
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    if (line_.size() + length > limits_.max_line) {
      overflow();
      break;
    }
    if (line_.empty()) {
      // The whole line is inside this chunk: read it in place.
      complete_line(std::string_view(p, length), events);
    } else {
      line_.append(p, length);
      complete_line(line_, events);
      line_.clear();  // keeps its capacity for the next line
    }
    p += length + 1;
    rest -= length + 1;
  }
  return events;
}

void SseParser::complete_line(std::string_view line, std::vector<std::string>& events) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    if (has_data_) {
      events.push_back(std::move(data_));
      data_.clear();
      has_data_ = false;
    }
    return;
  }
  // "data:" is plain ASCII and decoding never turns other bytes into ASCII,
  // so the field name can be matched before the line is decoded.
  constexpr std::string_view kField = "data:";
  if (line.substr(0, kField.size()) != kField) return;
  std::string_view value = line.substr(kField.size());
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (has_data_) data_.push_back('\n');
  append_lossy(data_, value);
  has_data_ = true;
  if (data_.size() > limits_.max_event) overflow();
}

void SseParser::overflow() {
  overflowed_ = true;
  std::string().swap(line_);
  std::string().swap(data_);
  has_data_ = false;
}

}  // namespace a2a

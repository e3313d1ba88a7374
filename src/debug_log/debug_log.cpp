/*
 * Keeps the name of the call being served in a thread-local string and puts it before each debug
 * line. Scopes swap that name in and out, so they must end on the thread that opened them, in
 * reverse order.
 */
#include "debug_log/debug_log.hpp"

#include <glib.h>

#include <atomic>
#include <utility>

namespace debug_log {
namespace {

thread_local std::string t_current;

// Page-given text in a line of its own: at most `max` characters, none that
// could break the line or the terminal.
void append_clean(std::string& out, std::string_view text, std::size_t max) {
  // The cast keeps bytes from 0x80 up, parts of UTF-8 characters, from comparing as negative and
  // turning into "?".
  for (char c : text.substr(0, max))
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
}

}  // namespace

bool enabled() {
  return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kDomain);
}

void note(std::string_view text) {
  if (!enabled()) return;
  std::string line = t_current.empty() ? std::string(text) : t_current + ": " + std::string(text);
  // The text is passed as an argument to "%s", so a percent sign in it is not read as a format.
  g_log(kDomain, G_LOG_LEVEL_DEBUG, "%s", line.c_str());
}

std::uint64_t next_call() {
  static std::atomic<std::uint64_t> counter{0};
  // fetch_add returns the count before the addition, hence the + 1. Relaxed order is enough
  // because the numbers need only be distinct.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string call_name(std::uint64_t number, std::string_view command, std::string_view page_id) {
  std::string out = "call " + std::to_string(number) + " ";
  append_clean(out, command, 128);
  if (page_id.empty()) return out;
  out += " (page ";
  append_clean(out, page_id, 64);
  out += ")";
  return out;
}

const std::string& current() {
  return t_current;
}

CallScope::CallScope(std::string name) : previous_(std::exchange(t_current, std::move(name))) {}

CallScope::~CallScope() {
  t_current = std::move(previous_);
}

}  // namespace debug_log

#pragma once
// The one-shot HTTP listener on 127.0.0.1 that receives the browser's
// redirect after sign-in. It answers every connection with a small page and
// hands back the first authorisation code that arrives on GET /cb; it never
// logs what it reads, since the request line carries the code.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace coordinator {

// Authorisation codes issued by the coordinator begin with this.
inline constexpr std::string_view kAuthCodePrefix = "cvc_";
inline constexpr std::string_view kCallbackPath = "/cb";
inline constexpr std::size_t kMaxLoopbackCodeBytes = 512;
inline constexpr std::size_t kMinCodeBytes = 4;
inline constexpr std::string_view kSignInTimedOut = "sign-in timed out (no callback within 5 min)";

// The page bodies shown in the browser tab.
std::string_view success_page();
std::string_view not_a_result_page();

// "%" + two hex digits become that byte; everything else (a lone "%", "+")
// is kept; the result is read as UTF-8 with invalid sequences replaced.
std::string decode_query_value(std::string_view value);

// The authorisation code when `request` (the bytes read from one connection)
// is a sign-in result, otherwise none.
std::optional<std::string> parse_callback_request(std::string_view request);

// The whole HTTP answer for a sign-in result (200) or anything else (404).
std::string callback_response(bool sign_in_result);

// A listening socket on 127.0.0.1 with a port the system chose; closed when
// the object goes away.
class LoopbackListener {
 public:
  static core::Result<LoopbackListener> bind();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void close();

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct CaptureOptions {
  std::chrono::seconds wait{300};
  std::chrono::milliseconds poll{150};
  // How long one connection may take to send its request head, counted from
  // its accept; connections are read side by side, each against its own.
  std::chrono::seconds read_timeout{5};
  // Injectable for tests; steady clock and a real sleep when empty.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Waits for one sign-in result on `listener`, answering every other request
// with the 404 page; the listener is closed when this returns. A request is
// read until the end of its head, at most 8,192 bytes and the read time-out;
// whatever arrived by then is judged.
core::Result<std::string> capture_callback(LoopbackListener listener,
                                           const CaptureOptions& options = {});

}  // namespace coordinator

#pragma once
// The caret's blinking as the desktop sets it. GTK's own text fields stop
// blinking once the keyboard and pointer have been left alone for the
// desktop's blink time-out (gtk-cursor-blink-timeout) and start again at the
// next key or click. The web engine follows gtk-cursor-blink but not the
// time-out, so a focused text field blinked for as long as it stayed
// focused, and every blink had the web process composite the whole window.
// This follows the time-out for the web views: past it, blinking is turned
// off in the process's GTK settings (which the engine passes on to its web
// processes); the next input turns it on again.
#include <chrono>
#include <functional>

namespace shell {

class CaretBlink {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  // Runs `fn` once after `delay` (on the thread input comes in on).
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;
  // Turns blinking on or off.
  using SetBlink = std::function<void(bool)>;

  // `blinks`: the desktop's own setting; when false, or when `timeout` is
  // not positive, blinking is never touched.
  CaretBlink(bool blinks, std::chrono::milliseconds timeout, SetBlink set, Schedule schedule,
             Now now = &Clock::now);

  // A key, a click or a window gaining focus.
  void input();

 private:
  void arm(std::chrono::milliseconds delay);
  void due();

  bool enabled_;
  std::chrono::milliseconds timeout_;
  SetBlink set_;
  Schedule schedule_;
  Now now_;
  bool blinking_ = true;
  bool armed_ = false;
  Clock::time_point last_;
};

// The one for the program's windows, reading the desktop's settings the
// first time (UI thread).
CaretBlink& desktop_caret_blink();

}  // namespace shell

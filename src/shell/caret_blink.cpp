/*
 * Keeps at most one timer pending and compares it with the time of the last input, so a key press
 * does not restart it. input() notes the time and turns blinking back on; due() waits out the rest
 * or turns blinking off.
 */
#include "shell/caret_blink.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "shell/ui_thread.hpp"

namespace shell {

// `last_` is set by calling `now_`, so `now_` must stay declared before it.
CaretBlink::CaretBlink(bool blinks, std::chrono::milliseconds timeout, SetBlink set,
                       Schedule schedule, Now now)
    : enabled_(blinks && timeout.count() > 0),
      timeout_(timeout),
      set_(std::move(set)),
      schedule_(std::move(schedule)),
      now_(std::move(now)),
      last_(now_()) {
  // The time-out runs from the start too, as from any input.
  if (enabled_) arm(timeout_);
}

void CaretBlink::input() {
  if (!enabled_) return;
  last_ = now_();
  if (!blinking_) {
    blinking_ = true;
    set_(true);
  }
  if (!armed_) arm(timeout_);
}

void CaretBlink::arm(std::chrono::milliseconds delay) {
  armed_ = true;
  // The callback holds `this`, so the object must outlive a pending timer.
  schedule_(delay, [this] { due(); });
}

void CaretBlink::due() {
  armed_ = false;
  const auto since = now_() - last_;
  // With a 10 s time-out and the last input at 4 s, the timer at 10 s finds 6 s gone and waits 4 s
  // more. Rounding up avoids waking a fraction too early.
  if (since < timeout_) return arm(std::chrono::ceil<std::chrono::milliseconds>(timeout_ - since));
  if (blinking_) {
    blinking_ = false;
    set_(false);
  }
}

CaretBlink& desktop_caret_blink() {
  static const std::unique_ptr<CaretBlink> blink = [] {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean blinks = FALSE;
    gint timeout_s = 0;
    if (settings)
      g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout_s,
                   nullptr);
    // G_MAXINT is GTK's "never stop".
    const bool stops = settings && timeout_s > 0 && timeout_s < G_MAXINT;
    return std::make_unique<CaretBlink>(
        blinks != FALSE && stops, std::chrono::seconds(stops ? timeout_s : 0),
        [settings](bool on) {
          g_object_set(settings, "gtk-cursor-blink", on ? TRUE : FALSE, nullptr);
        },
        [](std::chrono::milliseconds delay, std::function<void()> fn) {
          post_to_ui_after(delay, std::move(fn));
        });
  }();
  return *blink;
}

}  // namespace shell

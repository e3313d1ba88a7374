#pragma once
// The desktop's own keys for the program's windows, acted on only when the
// page left the key unhandled (a page that drives another computer keeps
// them): Ctrl+Q quits the program, Ctrl+W closes a window other than the
// main one, whose closing would end the program too.
#include <gdk/gdk.h>

namespace shell {

enum class WindowKey { none, quit, close };

// `state` is the key event's modifier state; only Ctrl alone counts.
WindowKey window_key(guint keyval, GdkModifierType state, bool main_window);

// WebKit takes every key first and, when the page leaves one unhandled,
// sends the same event through the window once more. This tells that second
// sighting apart: true once per event, on the sighting after the first.
class ReturnedKeys {
 public:
  bool returned(guint32 time, guint keyval, guint state);

 private:
  struct Seen {
    guint32 time = 0;
    guint keyval = 0;
    guint state = 0;
    bool operator==(const Seen&) const = default;
  };
  Seen last_;
  bool armed_ = false;
};

}  // namespace shell

#pragma once
// Every GTK and WebKit call happens on the UI thread, the one running the
// default main context. Other threads post their window work here.
#include <chrono>
#include <functional>

namespace shell {

// Runs `fn` on the UI thread: at once when called there, otherwise as soon as
// the main loop is free (g_main_context_invoke_full, default priority).
void post_to_ui(std::function<void()> fn);

// Queues `fn` for the UI thread's next iteration even when called on it (for
// work that must not run inside the current signal handler).
void defer_to_ui(std::function<void()> fn);

// Runs `fn` on the UI thread once `delay` has passed (at once for no delay),
// at default priority, for work paced to the page's frames.
void post_to_ui_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace shell

#pragma once
// Whether the user is looking at the program: some window of it, of any
// label, holds the keyboard focus of the desktop.
#include <chrono>
#include <functional>

namespace shell {
class App;
}

namespace desktop_attention {

// UI thread. True as soon as one window of `app` is the active toplevel.
bool any_window_focused(shell::App& app);

using Post = std::function<void(std::function<void()>)>;

// From a task: runs `query` through `post` on the UI thread and waits for
// its answer at most `bound`. An answer that does not come in time, or a
// query dropped unrun (the loop ended), counts as false.
bool ask_ui(const Post& post, std::function<bool()> query, std::chrono::milliseconds bound);

// How long a task waits for the UI thread's answer about focus.
inline constexpr std::chrono::milliseconds kFocusQueryBound{5000};

}  // namespace desktop_attention

#include "desktop_attention/focus.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace desktop_attention {

bool any_window_focused(shell::App& app) {
  for (shell::Window* w : app.windows()) {
    GtkWidget* widget = w->widget();
    if (widget && GTK_IS_WINDOW(widget) && gtk_window_is_active(GTK_WINDOW(widget))) return true;
  }
  return false;
}

bool ask_ui(const Post& post, std::function<bool()> query, std::chrono::milliseconds bound) {
  // The first to settle the answer wins: the query run on the UI thread, the
  // query dropped unrun (the loop ended), which is false at once, or the
  // bound. The bound runs on the runtime's timers, so a test that holds their
  // time chooses which side of it an answer comes on.
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> value;
    void settle(bool v) {
      {
        std::lock_guard lock(m);
        if (value) return;
        value = v;
      }
      cv.notify_all();
    }
  };
  // Only the posted work holds this: dropped unrun, it settles false; run
  // late, it answers nobody.
  struct Unrun {
    explicit Unrun(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
    Unrun(const Unrun&) = delete;
    Unrun& operator=(const Unrun&) = delete;
    ~Unrun() { answer->settle(false); }
    std::shared_ptr<Answer> answer;
  };
  auto answer = std::make_shared<Answer>();
  // Armed before the query goes out, so the bound counts from the asking.
  const auto passed = runtime::Runtime::global().after(
      bound, [answer](const core::CancellationToken&) { answer->settle(false); });
  post([unrun = std::make_shared<Unrun>(answer), query = std::move(query)] {
    unrun->answer->settle(query());
  });
  bool value = false;
  {
    std::unique_lock lock(answer->m);
    answer->cv.wait(lock, [&] { return answer->value.has_value(); });
    value = *answer->value;
  }
  passed.abort();
  return value;
}

}  // namespace desktop_attention

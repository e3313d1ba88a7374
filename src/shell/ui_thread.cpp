/*
 * Hands functions to GLib's default main context: each is boxed on the heap, run once, and then
 * deleted by destroy_fn.
 */
#include "shell/ui_thread.hpp"

#include <glib.h>

#include <memory>

namespace shell {
namespace {

using Fn = std::function<void()>;

gboolean run_once(gpointer data) {
  (*static_cast<Fn*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) {
  delete static_cast<Fn*>(data);
}

}  // namespace

void post_to_ui(std::function<void()> fn) {
  auto boxed = std::make_unique<Fn>(std::move(fn));
  // Runs fn before returning if the caller already owns that context.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, boxed.release(), destroy_fn);
}

void defer_to_ui(std::function<void()> fn) {
  auto boxed = std::make_unique<Fn>(std::move(fn));
  // An idle source waits for the loop, even when queued from its own thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, boxed.release(), destroy_fn);
}

void post_to_ui_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  // A negative delay would become a huge unsigned one in the cast below.
  if (delay.count() <= 0) return post_to_ui(std::move(fn));
  auto boxed = std::make_unique<Fn>(std::move(fn));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     boxed.release(), destroy_fn);
}

}  // namespace shell

#pragma once
// WebDriver sessions (--automation): the web context accepts automation, and
// a session's first new web view is the main window's, later ones blank
// windows of their own. UI thread only.
#include "shell/app_impl.hpp"

namespace shell {

// Allows automation on the application's web context and answers sessions.
void enable_automation(App::Impl& impl);

}  // namespace shell

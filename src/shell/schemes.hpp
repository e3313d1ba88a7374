#pragma once
// The two URI schemes of the web context: `app:` serves the page's files,
// `ipc:` carries commands as POST requests (the road of raw byte bodies, and
// of pages without the bridge). Both are secure and CORS-enabled; only the
// program's own origin gets an answer it may read.
#include "shell/app_impl.hpp"

namespace shell {

// Registers both schemes on the application's web context (start-up, once).
void register_schemes(App::Impl& impl);

// The CORS headers of an answer to `origin`: a reading grant only for our own page.
Headers cors_headers(const std::string& origin, bool own);

}  // namespace shell

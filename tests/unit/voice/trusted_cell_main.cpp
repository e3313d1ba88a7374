// The shipping start-up, with the web views also trusting one throwaway TLS
// certificate for one host: the fake Cell's, so the page's live
// transcription socket (wss, the only way the page's content policy lets a
// socket out) reaches it in the end-to-end suite. QUILLON_TEST_TLS_CERT names
// the PEM file, QUILLON_TEST_TLS_HOST the host (127.0.0.1 when unset). The
// shipping program trusts the system's certificates alone.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"

namespace {

// False when the certificate named cannot be read.
bool trust_test_certificate() {
  const char* path = std::getenv("QUILLON_TEST_TLS_CERT");
  if (!path || !*path) return true;
  const char* host = std::getenv("QUILLON_TEST_TLS_HOST");
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(path, &error);
  if (!certificate) {
    std::fprintf(stderr, "quillon: cannot read the test certificate %s: %s\n", path,
                 error->message);
    return false;
  }
  // The program's views all use the default context, made here first.
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate,
                                                    host && *host ? host : "127.0.0.1");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (!trust_test_certificate()) return 2;
  app::run(app::build_context, app::parse_launch(argc, argv));
}

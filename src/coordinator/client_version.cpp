/*
 * Keeps one process-wide version text, written at most once, and builds request headers from it.
 */
#include "coordinator/client_version.hpp"

#include <mutex>

#include "core/text.hpp"

namespace coordinator {
namespace {

std::once_flag g_once;
std::string g_version;

bool header_safe(std::string_view v) {
  // Unsigned, because a signed char would make bytes from 0x80 up negative and have them refused.
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e) || c >= 0x80)) return false;
  return true;
}

}  // namespace

void set_client_version(std::string_view version) {
  std::call_once(g_once, [&] { g_version = std::string(core::text::trim(version)); });
}

const std::string& client_version() {
  return g_version;
}

HeaderList client_version_headers() {
  const std::string& v = client_version();
  // A newline inside the version survives trimming, and drops both headers.
  if (v.empty() || !header_safe(v)) return {};
  return {{"x-corvane-client-version", v}, {"x-corvane-client-platform", "linux"}};
}

}  // namespace coordinator

#include "coordinator/client_version.hpp"

#include <mutex>

namespace coordinator {
namespace {

std::once_flag g_once;
std::string g_version;

bool header_safe(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e) || c >= 0x80)) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

void set_client_version(std::string_view version) {
  std::call_once(g_once, [&] { g_version = std::string(trim(version)); });
}

const std::string& client_version() { return g_version; }

HeaderList client_version_headers() {
  const std::string& v = client_version();
  if (v.empty() || !header_safe(v)) return {};
  return {{"x-corvane-client-version", v}, {"x-corvane-client-platform", "linux"}};
}

}  // namespace coordinator

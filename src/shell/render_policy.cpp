#include "shell/render_policy.hpp"

#include <glib.h>

#include <system_error>

namespace shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

void choose_painting() {
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  // The web processes inherit the environment, so this reaches them all.
  if (!has_gpu_render_node()) g_setenv(kCpuPainting, "1", /*overwrite=*/FALSE);
}

}  // namespace shell

#pragma once
// Whether web views should composite on the GPU. Without a GPU render node
// the GL stack falls back to a software rasteriser, where every composited
// frame costs far more than painting in software outright (a second or more
// for the first frame of the page, and a core kept busy by any animation).
#include <filesystem>

namespace shell {

// True when `dri` (normally /dev/dri) holds a render node (renderD*).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace shell

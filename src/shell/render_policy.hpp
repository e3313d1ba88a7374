#pragma once
// How web views paint. Without a GPU render node the GL stack falls back to
// a software rasteriser, and painting through it costs far more than painting
// on the CPU outright: the page's first frames took most of a second. Pages
// are then painted on the CPU and still composited as usual.
#include <filesystem>

namespace shell {

// True when `dri` (normally /dev/dri) holds a render node (renderD*).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Before the first web process starts: chooses CPU painting where there is
// no render node, unless the environment already says how to paint.
void choose_painting();

}  // namespace shell

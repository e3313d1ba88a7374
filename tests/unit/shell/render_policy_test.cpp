/*
 * Looks for a GPU render node in a given directory: a missing or empty directory, or card0 alone,
 * gives false; adding renderD128 gives true.
 */
#include "shell/render_policy.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

TEST(RenderPolicy, OnlyARenderNodeCountsAsAGpu) {
  TempDir none;
  EXPECT_FALSE(shell::has_gpu_render_node(none.path / "missing"));
  EXPECT_FALSE(shell::has_gpu_render_node(none.path));
  none.file("card0");  // a display controller alone renders nothing
  EXPECT_FALSE(shell::has_gpu_render_node(none.path));
  none.file("renderD128");
  EXPECT_TRUE(shell::has_gpu_render_node(none.path));
}

}  // namespace

/*
 * Runs a table of window sizes, optional minimums and work areas through fit_to_work_area and
 * compares the size and the minimum that come back; an absent minimum has to stay absent.
 */
#include "shell/window_fit.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WindowFit, TheFirstSizeAndItsMinimumFitTheWorkArea) {
  struct Case {
    const char* what;
    int width, height;
    std::optional<int> min_width, min_height;
    int area_width, area_height;
    // The expected room is 48 less than the area in each dimension: 960x513 leaves 912x465. From
    // 230 that would leave 182, but 200 is expected; an area under 200 is taken whole.
    int want_width, want_height;
    std::optional<int> want_min_width, want_min_height;
  } cases[] = {
      {"fits already", 1280, 800, 900, 600, 1920, 1040, 1280, 800, 900, 600},
      // 1920x1080 at GDK_SCALE=2: 960x540 logical, less the top bar.
      {"scaled twice", 1280, 800, 900, 600, 960, 513, 912, 465, 900, 465},
      {"exactly the room", 912, 465, std::nullopt, std::nullopt, 960, 513, 912, 465, std::nullopt,
       std::nullopt},
      {"minimum wider than the room", 800, 600, 1000, 700, 960, 513, 800, 465, 800, 465},
      {"unknown work area", 1280, 800, 900, 600, 0, 0, 1280, 800, 900, 600},
      {"a tiny work area", 1280, 800, std::nullopt, std::nullopt, 100, 150, 100, 150, std::nullopt,
       std::nullopt},
      {"a small one", 1280, 800, std::nullopt, std::nullopt, 230, 300, 200, 252, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto f = shell::fit_to_work_area(c.width, c.height, c.min_width, c.min_height,
                                           c.area_width, c.area_height);
    EXPECT_EQ(f.width, c.want_width) << c.what;
    EXPECT_EQ(f.height, c.want_height) << c.what;
    EXPECT_EQ(f.min_width, c.want_min_width) << c.what;
    EXPECT_EQ(f.min_height, c.want_min_height) << c.what;
  }
}

}  // namespace

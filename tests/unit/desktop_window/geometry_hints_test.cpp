// The hints a restyle sets, read back from the X server as a window manager
// would read them. Needs a display; without one there is nothing to set.
#include "desktop_window/geometry_hints.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "../../support/eventually.hpp"

// Last: Xlib's macros (None, Bool) break the test framework's headers.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

using desktop_window::Aspect;

struct Hints {
  long flags = 0;
  int min_width = 0, min_height = 0;
  double min_aspect = 0, max_aspect = 0;
};

Hints read_back(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  XSizeHints x{};
  long supplied = 0;
  Hints out;
  if (!XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &x, &supplied)) return out;
  out.flags = x.flags;
  out.min_width = x.min_width;
  out.min_height = x.min_height;
  if (x.min_aspect.y) out.min_aspect = double(x.min_aspect.x) / x.min_aspect.y;
  if (x.max_aspect.y) out.max_aspect = double(x.max_aspect.x) / x.max_aspect.y;
  return out;
}

class GeometryHints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr) || !GDK_IS_X11_DISPLAY(gdk_display_get_default()))
      GTEST_SKIP() << "no X11 display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1100, 700);
    gtk_widget_realize(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }
  Hints apply(const std::optional<Aspect>& aspect) {
    const auto hints = desktop_window::hints_for(aspect);
    desktop_window::apply_geometry_hints(GTK_WINDOW(window_), hints);
    // GTK hands the hints to the window system on its next layout pass,
    // which the frame clock runs on a timer of its own: the loop runs until
    // the server holds this call's minimum size and aspect flag, however
    // late that pass comes. The tests then check every field.
    gtk_widget_show(window_);
    Hints out;
    EXPECT_TRUE(testing_support::eventually([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      gdk_display_sync(gdk_display_get_default());
      out = read_back(window_);
      return (out.flags & PMinSize) && out.min_width == hints.min_width &&
             out.min_height == hints.min_height &&
             static_cast<bool>(out.flags & PAspect) == hints.fixed_aspect;
    })) << "the window system never got the hints";
    return out;
  }
  GtkWidget* window_ = nullptr;
};

TEST_F(GeometryHints, AValidAspectIsFixedBesideTheMinimumSize) {
  const Hints h = apply(Aspect{1920, 1080});
  EXPECT_TRUE(h.flags & PMinSize);
  EXPECT_EQ(h.min_width, 200);
  EXPECT_EQ(h.min_height, 120);
  ASSERT_TRUE(h.flags & PAspect);
  EXPECT_NEAR(h.min_aspect, 1920.0 / 1080.0, 1e-3);
  EXPECT_NEAR(h.max_aspect, 1920.0 / 1080.0, 1e-3);
}

TEST_F(GeometryHints, ACallWithoutAValidAspectLiftsTheEarlierOneButKeepsTheMinimum) {
  for (const std::optional<Aspect>& none :
       {std::optional<Aspect>{}, std::optional(Aspect{0, 1080})}) {
    ASSERT_TRUE(apply(Aspect{4, 3}).flags & PAspect);
    const Hints h = apply(none);
    EXPECT_FALSE(h.flags & PAspect);
    EXPECT_TRUE(h.flags & PMinSize);
    EXPECT_EQ(h.min_width, 200);
    EXPECT_EQ(h.min_height, 120);
  }
}

}  // namespace

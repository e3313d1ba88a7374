// The owner of GLib references: every owner holds one reference and drops
// it exactly once, whichever way it goes.
#include "glib_ref/glib_ref.hpp"

#include <gtest/gtest.h>

namespace {

using glib_ref::GRef;

// Reads the count field directly, so a test can tell a new reference from one that merely changed
// hands.
guint refs(GObject* o) {
  return o->ref_count;
}

TEST(GRef, EveryOwnerHoldsOneReference) {
  GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  bool gone = false;
  // The weak notify fires when the object is disposed, so `gone` reports the last unref without
  // touching freed memory.
  g_object_weak_ref(
      o, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
  {
    // Adopting takes over the reference that g_object_new returned, so the count stays at 1;
    // sharing adds one.
    auto a = GRef<GObject>::adopt(o);
    EXPECT_EQ(refs(o), 1u);
    {
      auto shared = GRef<GObject>::share(o);
      GRef<GObject> copy = a;
      EXPECT_EQ(refs(o), 3u);
      // The move empties `copy` and leaves the count alone: `a`, `shared` and `moved` make three.
      GRef<GObject> moved = std::move(copy);
      EXPECT_FALSE(copy);
      EXPECT_EQ(moved.get(), o);
      EXPECT_EQ(refs(o), 3u);
      moved.reset();
      EXPECT_EQ(refs(o), 2u);
      moved = shared;  // assigning over an empty owner
      EXPECT_EQ(refs(o), 3u);
      moved = GRef<GObject>();  // and over a full one
      EXPECT_EQ(refs(o), 2u);
    }
    EXPECT_EQ(refs(o), 1u);
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);
}

TEST(GRef, ReleaseHandsTheReferenceOver) {
  GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  auto a = GRef<GObject>::adopt(o);
  // Release gives up ownership without an unref, so the test must drop the reference itself.
  GObject* raw = a.release();
  EXPECT_FALSE(a);
  EXPECT_EQ(refs(raw), 1u);
  g_object_unref(raw);
}

TEST(GRef, BoxedTypesCountWithTheirOwnFunctions) {
  auto bytes = GRef<GBytes>::adopt(g_bytes_new("abc", 3));
  {
    GRef<GBytes> copy = bytes;
    EXPECT_EQ(copy.get(), bytes.get());
  }
  EXPECT_EQ(g_bytes_get_size(bytes.get()), 3u);
  // A new variant is floating; sinking it first gives the owner a full reference to adopt.
  auto variant = GRef<GVariant>::adopt(g_variant_ref_sink(g_variant_new_string("x")));
  GRef<GVariant> other = variant;
  EXPECT_FALSE(g_variant_is_floating(other.get()));
  EXPECT_STREQ(g_variant_get_string(other.get(), nullptr), "x");
  EXPECT_FALSE(GRef<GBytes>::share(nullptr));
}

}  // namespace

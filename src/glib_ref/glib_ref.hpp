#pragma once
// Owners for GLib's objects, so no way out of a function forgets to release
// one or releases it twice. Nothing here knows the program: only GLib.
//
// GRef is an owned reference to a counted object, released when its owner
// goes away:
//
//   auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new());  // a new object
//   auto view = GRef<WebKitWebView>::share(existing);                     // one more owner
//
// Copies share the object (each holds a reference). GObjects, GStreamer's
// objects among them, count with g_object_ref/unref; types with counting of
// their own name it in a GRefTraits specialisation (GLib's below, the other
// libraries' where they are used).
//
// GOwned is the single owner of something that is freed rather than counted
// (a GError, a string from g_strdup): a std::unique_ptr whose deleter is the
// type's GFreeTraits. Only types with a specialisation can be owned, so a
// type is never freed with a function that is not its own.
//
// WebKit and GTK objects must be released on the UI thread: work that carries
// one to another thread moves it back inside the work it posts there, so the
// last reference is never dropped elsewhere.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace glib_ref {

template <class T>
struct GRefTraits {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};

template <>
struct GRefTraits<GBytes> {
  static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
  static void unref(GBytes* p) { g_bytes_unref(p); }
};

// Adopt a variant only once it is no longer floating (g_variant_ref_sink).
template <>
struct GRefTraits<GVariant> {
  static GVariant* ref(GVariant* p) { return g_variant_ref(p); }
  static void unref(GVariant* p) { g_variant_unref(p); }
};

template <>
struct GRefTraits<GHashTable> {
  static GHashTable* ref(GHashTable* p) { return g_hash_table_ref(p); }
  static void unref(GHashTable* p) { g_hash_table_unref(p); }
};

template <>
struct GRefTraits<GArray> {
  static GArray* ref(GArray* p) { return g_array_ref(p); }
  static void unref(GArray* p) { g_array_unref(p); }
};

template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already owns (a "transfer full" return).
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own to an object that someone else owns.
  static GRef share(T* p) { return adopt(p ? GRefTraits<T>::ref(p) : nullptr); }

  GRef(const GRef& other) : p_(other.p_ ? GRefTraits<T>::ref(other.p_) : nullptr) {}
  GRef(GRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GRef() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Drops this owner's reference now.
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) GRefTraits<T>::unref(p);
  }
  // Hands this owner's reference to a function that takes it over.
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// How a type that is freed rather than counted is freed; deliberately
// without a default.
template <class T>
struct GFreeTraits;

template <>
struct GFreeTraits<GError> {
  static void free(GError* p) { g_error_free(p); }
};

// Strings GLib hands over (g_strdup, g_uri_escape_string, string properties).
template <>
struct GFreeTraits<gchar> {
  static void free(gchar* p) { g_free(p); }
};

template <class T>
struct GFreeDeleter {
  void operator()(T* p) const { GFreeTraits<T>::free(p); }
};

template <class T>
using GOwned = std::unique_ptr<T, GFreeDeleter<T>>;

}  // namespace glib_ref

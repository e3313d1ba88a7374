#pragma once
// An owned reference to a GLib object, released when its owner goes away, so
// no way out of a function forgets an unref or does one twice.
//
//   auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new());  // a new object
//   auto view = GRef<WebKitWebView>::share(existing);                     // one more owner
//
// Copies share the object (each holds a reference). GObjects count with
// g_object_ref/unref; types with counting of their own name it in a
// GRefTraits specialisation (GBytes and GVariant below, WebKit's boxed types
// where they are used).
//
// WebKit and GTK objects must be released on the UI thread: work that carries
// one to another thread moves it back inside the work it posts there, so the
// last reference is never dropped elsewhere.
#include <glib-object.h>

#include <utility>

namespace shell {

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

}  // namespace shell

// The image and resources families: decoded RGBA pictures kept as resources
// of the process, known to the page by id until it closes them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <mutex>

#include "builtins/families.hpp"
#include "glib_ref/glib_ref.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::Outcome;
using dispatch::text;
using dispatch::u32;
using dispatch::value;
using nlohmann::json;

// The pixels lie row after row without padding, four bytes to a pixel, so a 2 × 3 picture holds 24
// bytes in rgba.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The mutex guards both the map and the counter; keep, with_image and close take it before
// touching either.
struct Resources {
  std::mutex m;
  std::map<std::uint32_t, Image> images;
  std::uint32_t next = 1;
};
Resources& resources() {
  static Resources r;
  return r;
}

// The id is drawn and the picture stored under one lock, so two callers cannot get the same
// number. Closing does not give an id back: after 1 is closed, the next picture still gets 2.
json keep(Image img) {
  auto& r = resources();
  std::lock_guard lock(r.m);
  const std::uint32_t rid = r.next++;
  r.images.emplace(rid, std::move(img));
  return rid;
}

// An empty handle is how both loaders report failure here, since they ask GLib for no error
// details.
core::Result<Image> from_pixbuf(glib_ref::GRef<GdkPixbuf> loaded) {
  if (!loaded) return core::Err("cannot decode the image");
  // The row copy below counts on four channels. With FALSE no colour is turned transparent, and
  // the three zeros go unused.
  auto pix =
      gdk_pixbuf_get_has_alpha(loaded.get())
          ? loaded
          : glib_ref::GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  Image img;
  img.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pix.get()));
  img.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pix.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pix.get()));
  const guint8* px = gdk_pixbuf_read_pixels(pix.get());
  // Rows in a pixbuf may be padded. At width 3 a row has 12 bytes of pixels; with a stride of 16
  // the second row is read from byte 16 but lands at byte 12 of rgba.
  const std::size_t row = std::size_t{img.width} * 4;
  img.rgba.reserve(row * img.height);
  for (std::size_t y = 0; y < img.height; ++y)
    img.rgba.insert(img.rgba.end(), px + y * stride, px + y * stride + row);
  return img;
}

// One bad element refuses the whole list: -1, 1.5 and 256 all fail, while an empty array gives an
// empty vector.
core::Result<std::vector<std::uint8_t>> bytes_of(const json& v) {
  if (!v.is_array()) return core::Err("expected a list of bytes");
  std::vector<std::uint8_t> out;
  for (const auto& b : v) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
      return core::Err("expected a list of bytes");
    out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return out;
}

Outcome create(Call&, json rgba, std::uint32_t width, std::uint32_t height) {
  auto bytes = bytes_of(rgba);
  if (!bytes) return core::Err("new image: " + bytes.error());
  if (bytes->size() != std::uint64_t(width) * height * 4)
    return core::Err("new image: the pixels do not fill width × height");
  return keep(Image{std::move(*bytes), width, height});
}

Outcome from_bytes(Call&, json data) {
  auto bytes = bytes_of(data);
  if (!bytes) return core::Err("image from bytes: " + bytes.error());
  // GLib copies the bytes here, so the stream does not depend on the vector.
  auto gb = glib_ref::GRef<GBytes>::adopt(g_bytes_new(bytes->data(), bytes->size()));
  auto in = glib_ref::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gb.get()));
  auto img = from_pixbuf(
      glib_ref::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_stream(in.get(), nullptr, nullptr)));
  if (!img) return core::Err("image from bytes: " + img.error());
  return keep(std::move(*img));
}

Outcome from_path(Call&, std::string path) {
  auto img = from_pixbuf(
      glib_ref::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), nullptr)));
  if (!img) return core::Err("image from path: " + img.error());
  return keep(std::move(*img));
}

// Runs fn with the lock held, so a close from another thread cannot drop the picture while it is
// read. fn must not call keep, close or with_image itself, as the mutex is not recursive.
template <class Fn>
Outcome with_image(std::uint32_t rid, Fn fn) {
  auto& r = resources();
  std::lock_guard lock(r.m);
  auto it = r.images.find(rid);
  if (it == r.images.end()) return core::Err("resource id " + std::to_string(rid) + " not found");
  return fn(it->second);
}

// Answers the same flat list of numbers that create takes, so a 1 × 1 picture gives four of them.
Outcome rgba(Call&, std::uint32_t rid) {
  return with_image(rid, [](const Image& i) { return Outcome(json(i.rgba)); });
}
Outcome size(Call&, std::uint32_t rid) {
  return with_image(rid, [](const Image& i) {
    return Outcome(json{{"width", i.width}, {"height", i.height}});
  });
}
// Erasing an unknown id does nothing, so closing twice also answers null.
Outcome close(Call&, std::uint32_t rid) {
  auto& r = resources();
  std::lock_guard lock(r.m);
  r.images.erase(rid);
  return json(nullptr);
}

constexpr auto kImage = dispatch::table(std::array{
    dispatch::sync("from_bytes", entry<from_bytes, value<"bytes">>),
    dispatch::sync("from_path", entry<from_path, text<"path">>),
    dispatch::sync("new", entry<create, value<"rgba">, u32<"width">, u32<"height">>),
    dispatch::sync("rgba", entry<rgba, u32<"rid">>),
    dispatch::sync("size", entry<size, u32<"rid">>),
});

constexpr auto kResources = dispatch::table(std::array{
    dispatch::sync("close", entry<close, u32<"rid">>),
});

}  // namespace

std::span<const dispatch::Command> image_commands() {
  return kImage;
}
std::span<const dispatch::Command> resources_commands() {
  return kResources;
}

}  // namespace builtins

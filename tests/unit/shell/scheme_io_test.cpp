// The body of a scheme request: read whole, or refused when a read fails
// part-way, never handed on cut short.
#include "shell/scheme_io.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "glib_ref/glib_ref.hpp"

namespace {

// A stream that gives its chunks, then fails the next read (or ends, when
// `fail` is false).
struct FailingStream {
  GInputStream parent;
  const std::string* chunks;
  std::size_t count;
  std::size_t next;
  bool fail;
};
struct FailingStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(FailingStream, failing_stream, G_TYPE_INPUT_STREAM)

gssize failing_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                    GError** error) {
  auto* s = reinterpret_cast<FailingStream*>(stream);
  if (s->next < s->count) {
    const std::string& chunk = s->chunks[s->next++];
    const gsize n = std::min<gsize>(count, chunk.size());
    std::copy_n(chunk.data(), n, static_cast<char*>(buffer));
    return static_cast<gssize>(n);
  }
  if (!s->fail) return 0;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the body went away");
  return -1;
}

void failing_stream_class_init(FailingStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = failing_read;
}
void failing_stream_init(FailingStream*) {}

glib_ref::GRef<GInputStream> stream_of(const std::string* chunks, std::size_t count, bool fail) {
  auto* s = static_cast<FailingStream*>(g_object_new(failing_stream_get_type(), nullptr));
  s->chunks = chunks;
  s->count = count;
  s->next = 0;
  s->fail = fail;
  return glib_ref::GRef<GInputStream>::adopt(G_INPUT_STREAM(s));
}

std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(RequestBody, AFailedReadRefusesTheBodyInsteadOfCuttingIt) {
  const std::string chunks[] = {R"({"text":"the first)", R"( half"})"};
  auto whole = shell::read_body(stream_of(chunks, 2, false).get());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(text(*whole), R"({"text":"the first half"})");

  auto cut = shell::read_body(stream_of(chunks, 1, true).get());
  ASSERT_FALSE(cut.ok()) << "handed on: " << text(*cut);
  EXPECT_EQ(cut.error(), "the request body could not be read: the body went away");

  auto at_once = shell::read_body(stream_of(chunks, 0, true).get());
  EXPECT_FALSE(at_once.ok());
}

TEST(RequestBody, NoStreamOrAnEmptyOneIsAnEmptyBody) {
  auto none = shell::read_body(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto empty = shell::read_body(stream_of(nullptr, 0, false).get());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(RequestBody, ABodyLargerThanOneReadArrivesWhole) {
  const std::string big(100000, 'x');
  auto stream = glib_ref::GRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(big.data(), static_cast<gssize>(big.size()), nullptr));
  auto body = shell::read_body(stream.get());
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(text(*body), big);
}

}  // namespace

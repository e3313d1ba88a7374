// The body of a scheme request: judged by what the command may take before
// a byte is read, read whole off the calling thread's loop, refused once it
// grows past its cap or when a read fails part-way, never handed on cut
// short, and never in the way of another call while it trickles in.
#include "shell/scheme_io.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "../../support/eventually.hpp"
#include "glib_ref/glib_ref.hpp"

namespace {

using Body = core::Result<std::vector<std::uint8_t>, shell::BodyRefusal>;

struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool waiting = false;
  void pass() {
    std::unique_lock lock(m);
    waiting = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  bool someone_waiting() {
    std::lock_guard lock(m);
    return waiting;
  }
};

// A stream scripted from the test: its chunks in order, then either the end,
// a failure, or (endless) as many bytes as asked for, forever. A gated
// stream holds each read until the test opens the gate, as a body that
// trickles in does.
struct ScriptedBodyStream {
  GInputStream parent;
  const std::string* chunks;
  std::size_t count;
  std::size_t next;
  bool fail;
  bool endless;
  std::atomic<std::size_t>* served;
  Gate* gate;
};
struct ScriptedBodyStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(ScriptedBodyStream, scripted_body_stream, G_TYPE_INPUT_STREAM)

gssize scripted_body_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                          GError** error) {
  auto* s = reinterpret_cast<ScriptedBodyStream*>(stream);
  if (s->gate) s->gate->pass();
  gsize n = 0;
  if (s->next < s->count) {
    const std::string& chunk = s->chunks[s->next++];
    n = std::min<gsize>(count, chunk.size());
    std::copy_n(chunk.data(), n, static_cast<char*>(buffer));
  } else if (s->endless) {
    std::fill_n(static_cast<char*>(buffer), count, 'x');
    n = count;
  } else if (s->fail) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the body went away");
    return -1;
  }
  if (s->served) *s->served += n;
  return static_cast<gssize>(n);
}

void scripted_body_stream_class_init(ScriptedBodyStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = scripted_body_read;
}
void scripted_body_stream_init(ScriptedBodyStream*) {}

struct Script {
  const std::string* chunks = nullptr;
  std::size_t count = 0;
  bool fail = false;
  bool endless = false;
  std::atomic<std::size_t>* served = nullptr;
  Gate* gate = nullptr;
};

glib_ref::GRef<GInputStream> scripted(const Script& script) {
  auto* s =
      static_cast<ScriptedBodyStream*>(g_object_new(scripted_body_stream_get_type(), nullptr));
  s->chunks = script.chunks;
  s->count = script.count;
  s->next = 0;
  s->fail = script.fail;
  s->endless = script.endless;
  s->served = script.served;
  s->gate = script.gate;
  return glib_ref::GRef<GInputStream>::adopt(G_INPUT_STREAM(s));
}

glib_ref::GRef<GInputStream> memory(const std::string& bytes) {
  return glib_ref::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_data(
      bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The reads answer on the main context that was the thread's default when
// they began: the test's own, which it turns by hand.
class BodyRead : public ::testing::Test {
 protected:
  void SetUp() override { g_main_context_push_thread_default(ctx_); }
  void TearDown() override {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  // Starts a read; the result lands in the returned slot.
  std::shared_ptr<std::optional<Body>> start(GInputStream* stream, std::size_t cap) {
    auto slot = std::make_shared<std::optional<Body>>();
    shell::read_body_async(stream, "c", cap, [slot](Body b) { slot->emplace(std::move(b)); });
    return slot;
  }
  // Turns the loop until `done` holds (the bound only decides how long a
  // broken build takes to fail).
  ::testing::AssertionResult turn_until(const std::function<bool()>& done) {
    return testing_support::eventually([&] {
      while (g_main_context_iteration(ctx_, FALSE)) {
      }
      return done();
    });
  }
  Body read(GInputStream* stream, std::size_t cap) {
    auto slot = start(stream, cap);
    EXPECT_TRUE(turn_until([&] { return slot->has_value(); }));
    if (!slot->has_value()) return core::ErrOf(shell::BodyRefusal{0, "no answer"});
    return std::move(**slot);
  }

  GMainContext* ctx_ = g_main_context_new();
};

TEST_F(BodyRead, AFailedReadRefusesTheBodyInsteadOfCuttingIt) {
  const std::string chunks[] = {R"({"text":"the first)", R"( half"})"};
  auto whole = read(scripted({.chunks = chunks, .count = 2}).get(), 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error().text;
  EXPECT_EQ(text_of(*whole), R"({"text":"the first half"})");

  auto cut = read(scripted({.chunks = chunks, .count = 1, .fail = true}).get(), 1 << 20);
  ASSERT_FALSE(cut.ok()) << "handed on: " << text_of(*cut);
  EXPECT_EQ(cut.error().status, 500);
  EXPECT_EQ(cut.error().text, "command c: the request body could not be read: the body went away");

  auto at_once = read(scripted({.fail = true}).get(), 1 << 20);
  EXPECT_FALSE(at_once.ok());
}

TEST_F(BodyRead, NoStreamOrAnEmptyOneIsAnEmptyBody) {
  auto none = read(nullptr, 10);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  auto empty = read(scripted({}).get(), 10);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto nothing_allowed = read(memory("").get(), 0);
  ASSERT_TRUE(nothing_allowed.ok());
}

TEST_F(BodyRead, ABodyLargerThanOneReadArrivesWhole) {
  const std::string big(300000, 'x');
  auto body = read(memory(big).get(), big.size());
  ASSERT_TRUE(body.ok()) << body.error().text;
  EXPECT_EQ(text_of(*body), big);
}

// Whatever it announced, a body that grows past its cap is refused with the
// same words as one that announced too much.
TEST_F(BodyRead, ABodyPastItsCapIsRefusedAsItGrows) {
  const std::string pieces[] = {"12345", "6789", "01"};  // 11 bytes in three reads
  struct Case {
    const char* what;
    glib_ref::GRef<GInputStream> stream;
    std::size_t cap;
    bool ok;
  } cases[] = {
      {"exactly the cap at once", memory(std::string(10, 'a')), 10, true},
      {"one byte over at once", memory(std::string(11, 'a')), 10, false},
      {"exactly the cap in pieces", scripted({.chunks = pieces, .count = 2}), 9, true},
      {"one byte over in pieces", scripted({.chunks = pieces, .count = 3}), 10, false},
      {"one byte over a large cap", memory(std::string(200001, 'a')), 200000, false},
  };
  for (auto& k : cases) {
    auto body = read(k.stream.get(), k.cap);
    EXPECT_EQ(body.ok(), k.ok) << k.what;
    if (k.ok || body.ok()) continue;
    EXPECT_EQ(body.error().status, 413) << k.what;
    EXPECT_EQ(body.error().text,
              "command c: the body is larger than " + std::to_string(k.cap) + " bytes")
        << k.what;
  }
}

TEST_F(BodyRead, AnEndlessBodyIsReadNoFurtherThanOneBytePastTheCap) {
  std::atomic<std::size_t> served = 0;
  auto body = read(scripted({.endless = true, .served = &served}).get(), 100000);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().status, 413);
  EXPECT_EQ(served.load(), 100001u);
}

// A body that trickles in holds nothing up: while its read waits, another
// call's body is read whole and answered on the same loop.
TEST_F(BodyRead, ATricklingBodyDoesNotHoldUpAnotherCall) {
  Gate gate;
  const std::string slow_chunks[] = {"slow"};
  auto slow_stream = scripted({.chunks = slow_chunks, .count = 1, .gate = &gate});
  auto slow = start(slow_stream.get(), 1 << 20);
  ASSERT_TRUE(testing_support::eventually([&] { return gate.someone_waiting(); }));

  auto quick_stream = memory(R"({"a":1})");
  auto quick = start(quick_stream.get(), 1 << 20);
  ASSERT_TRUE(turn_until([&] { return quick->has_value(); }));
  ASSERT_TRUE((*quick)->ok());
  EXPECT_EQ(text_of(***quick), R"({"a":1})");
  EXPECT_FALSE(slow->has_value()) << "the trickling body was answered before it had come";

  gate.release();
  ASSERT_TRUE(turn_until([&] { return slow->has_value(); }));
  ASSERT_TRUE((*slow)->ok());
  EXPECT_EQ(text_of(***slow), "slow");
}

// The refusals made from the headers alone, before a byte is read.
TEST(BodyCap, TheKindAndTheAnnouncedLengthAreJudgedBeforeReading) {
  constexpr std::size_t kJson = 64u << 20;
  struct Case {
    const char* type;    // null: no Content-Type
    const char* length;  // null: no Content-Length
    std::optional<std::size_t> raw_cap;
    std::optional<std::size_t> cap;  // none: refused
    int status;
    const char* text;
  } cases[] = {
      {"application/octet-stream", nullptr, std::nullopt, std::nullopt, 400,
       "command c takes no raw body"},
      {"application/octet-stream", "0", std::nullopt, std::nullopt, 400,
       "command c takes no raw body"},
      {"Application/Octet-Stream; x=1", nullptr, std::nullopt, std::nullopt, 400,
       "command c takes no raw body"},
      {"application/octet-stream", "11", 10, std::nullopt, 413,
       "command c: the body is larger than 10 bytes"},
      {"application/octet-stream", "99999999999999999999999", 10, std::nullopt, 413,
       "command c: the body is larger than 10 bytes"},
      {"application/octet-stream", "10", 10, 10, 0, ""},
      {"application/octet-stream", nullptr, 10, 10, 0, ""},
      // A length that is no number announces nothing; the reading still counts.
      {"application/octet-stream", "12abc", 10, 10, 0, ""},
      {"application/json", "67108865", 10, std::nullopt, 413,
       "command c: the body is larger than 67108864 bytes"},
      {"application/json", "67108864", std::nullopt, kJson, 0, ""},
      {nullptr, nullptr, std::nullopt, kJson, 0, ""},
      {"text/plain", "5", 10, kJson, 0, ""},
  };
  for (const auto& k : cases) {
    shell::Headers headers;
    if (k.type) headers.emplace_back("content-type", k.type);
    if (k.length) headers.emplace_back("content-length", k.length);
    auto cap = shell::body_cap("c", headers, k.raw_cap);
    const std::string what = std::string(k.type ? k.type : "-") + " " + (k.length ? k.length : "-");
    if (k.cap) {
      ASSERT_TRUE(cap.ok()) << what << ": " << cap.error().text;
      EXPECT_EQ(*cap, *k.cap) << what;
    } else {
      ASSERT_FALSE(cap.ok()) << what;
      EXPECT_EQ(cap.error().status, k.status) << what;
      EXPECT_EQ(cap.error().text, k.text) << what;
    }
  }
}

}  // namespace

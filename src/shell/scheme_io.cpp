#include "shell/scheme_io.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>

#include "core/json_reader.hpp"
#include "glib_ref/glib_ref.hpp"

namespace shell {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void finish_request(WebKitURISchemeRequest* req, int status, const std::string& mime,
                    const std::vector<std::uint8_t>& body, const Headers& headers) {
  auto bytes = glib_ref::GRef<GBytes>::adopt(g_bytes_new(body.data(), body.size()));
  auto stream =
      glib_ref::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto resp = glib_ref::GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(resp.get(), static_cast<guint>(status), nullptr);
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(resp.get(), mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [k, v] : headers) {
    soup_message_headers_append(h, k.c_str(), v.c_str());
    has_type = has_type || lower(k) == "content-type";
  }
  // The header map replaces WebKit's own, so the type goes in as a header too
  // (the page reads it to tell JSON from raw bytes).
  if (!has_type && !mime.empty()) soup_message_headers_append(h, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

Headers request_headers(WebKitURISchemeRequest* req) {
  Headers out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  if (!h) return out;
  soup_message_headers_foreach(
      h,
      [](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(lower(name), value);
      },
      &out);
  return out;
}

namespace {

// A body is read in pieces of at most this much, each one read handed back
// to the loop, so other requests are served between them.
constexpr std::size_t kBodyPiece = 64 * 1024;

std::string body_too_large(std::string_view command, std::size_t cap) {
  return "command " + std::string(command) + ": the body is larger than " + std::to_string(cap) +
         " bytes";
}

// The announced length, when the header is there and a plain decimal
// number; a number past what 64 bits hold is as good as endless.
std::optional<std::uint64_t> announced_length(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::uint64_t n = 0;
    const char* end = value.data() + value.size();
    auto [at, ec] = std::from_chars(value.data(), end, n);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (ec != std::errc() || at != end || value.empty()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// One body being read: owned by the pending read while one is out, handed
// to `done` at the end.
struct PendingBody {
  glib_ref::GRef<GInputStream> stream;
  std::string command;
  std::size_t cap = 0;
  std::vector<std::uint8_t> bytes;
  BodyDone done;

  static void read_next(std::unique_ptr<PendingBody> self) {
    // Never ask for more than one byte past the cap: that byte alone says
    // the body is too large.
    const std::size_t want = std::min(kBodyPiece, self->cap - self->bytes.size() + 1);
    GInputStream* stream = self->stream.get();
    g_input_stream_read_bytes_async(stream, want, G_PRIORITY_DEFAULT, nullptr, &PendingBody::piece,
                                    self.release());
  }

  static void piece(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingBody> self(static_cast<PendingBody*>(data));
    GError* error = nullptr;
    auto got = glib_ref::GRef<GBytes>::adopt(
        g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error));
    if (!got) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      self->done(core::ErrOf(BodyRefusal{
          500, "command " + self->command + ": the request body could not be read: " + why}));
      return;
    }
    gsize n = 0;
    const auto* at = static_cast<const std::uint8_t*>(g_bytes_get_data(got.get(), &n));
    if (n == 0) {
      self->done(std::move(self->bytes));
      return;
    }
    self->bytes.insert(self->bytes.end(), at, at + n);
    if (self->bytes.size() > self->cap) {
      self->done(core::ErrOf(BodyRefusal{413, body_too_large(self->command, self->cap)}));
      return;
    }
    read_next(std::move(self));
  }
};

}  // namespace

core::Result<std::size_t, BodyRefusal> body_cap(std::string_view command, const Headers& headers,
                                                std::optional<std::size_t> raw_cap) {
  std::string type;
  for (const auto& [name, value] : headers)
    if (name == "content-type") type = lower(value);
  std::size_t cap = core::json::ParseOptions{}.max_bytes;
  if (type.starts_with("application/octet-stream")) {
    if (!raw_cap)
      return core::ErrOf(
          BodyRefusal{400, "command " + std::string(command) + " takes no raw body"});
    cap = *raw_cap;
  }
  if (auto announced = announced_length(headers); announced && *announced > cap)
    return core::ErrOf(BodyRefusal{413, body_too_large(command, cap)});
  return cap;
}

void read_body_async(GInputStream* stream, std::string_view command, std::size_t cap,
                     BodyDone done) {
  if (!stream) {
    done(std::vector<std::uint8_t>{});
    return;
  }
  auto pending = std::make_unique<PendingBody>();
  pending->stream = glib_ref::GRef<GInputStream>::share(stream);
  pending->command = std::string(command);
  pending->cap = cap;
  pending->done = std::move(done);
  PendingBody::read_next(std::move(pending));
}

glib_ref::GRef<GInputStream> request_body_stream(WebKitURISchemeRequest* req) {
  return glib_ref::GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(req));
}

}  // namespace shell

#include "shell/scheme_io.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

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

core::Result<std::vector<std::uint8_t>> read_body(GInputStream* stream) {
  std::vector<std::uint8_t> out;
  if (!stream) return out;
  std::uint8_t buf[16384];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, &error);
    if (n == 0) return out;
    if (n < 0) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      return core::Err("the request body could not be read: " + why);
    }
    out.insert(out.end(), buf, buf + n);
  }
}

core::Result<std::vector<std::uint8_t>> request_body(WebKitURISchemeRequest* req) {
  auto stream = glib_ref::GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(req));
  return read_body(stream.get());
}

}  // namespace shell

#pragma once
// Reading a request of one of our URI schemes and answering it: the
// headers, the body, and the finished response. UI thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "glib_ref/glib_ref.hpp"
#include "shell/config.hpp"

typedef struct _GInputStream GInputStream;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace shell {

// Answers the request; the headers replace WebKit's own, and the MIME type
// goes in as Content-Type too unless the headers name one.
void finish_request(WebKitURISchemeRequest* req, int status, const std::string& mime,
                    const std::vector<std::uint8_t>& body, const Headers& headers);

// The request's headers, names in lower case.
Headers request_headers(WebKitURISchemeRequest* req);

// Why a request's body was not taken: the HTTP status of the refusal and
// its text.
struct BodyRefusal {
  int status = 400;
  std::string text;
};

// The most bytes the body of a call of `command` may have. A raw byte body
// (Content-Type application/octet-stream) is only for a command that takes
// one (`raw_cap`, none otherwise), up to its cap; any other body is JSON
// arguments, up to the JSON reader's own cap. Refused before a byte is read
// when the command takes no body of that kind or the announced length
// (Content-Length) is above the cap.
core::Result<std::size_t, BodyRefusal> body_cap(std::string_view command, const Headers& headers,
                                                std::optional<std::size_t> raw_cap);

// Reads a body stream whole with GIO's asynchronous reads, so a slow or
// large body never holds the thread, and answers `done` on the main context
// that was the thread's default when it was called. Never more than
// `cap` + 1 bytes are read: a body that grows past the cap is refused as too
// large, whatever length it announced; a read that fails part-way is an
// error, never a shorter body (the command would otherwise run on a cut-off
// text). No stream is an empty body.
using BodyDone = std::function<void(core::Result<std::vector<std::uint8_t>, BodyRefusal>)>;
void read_body_async(GInputStream* stream, std::string_view command, std::size_t cap,
                     BodyDone done);

// The request's body stream; null when it has none.
glib_ref::GRef<GInputStream> request_body_stream(WebKitURISchemeRequest* req);

// ASCII lower case, for header names and media types.
std::string lower(std::string s);

}  // namespace shell

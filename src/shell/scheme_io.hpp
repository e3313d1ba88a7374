#pragma once
// Reading a request of one of our URI schemes and answering it: the
// headers, the body, and the finished response. UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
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

// The whole body of a request; empty when it has none. A read that fails
// part-way is an error, never a shorter body: the command would otherwise
// run on a cut-off text.
core::Result<std::vector<std::uint8_t>> request_body(WebKitURISchemeRequest* req);

// The same for a body stream already in hand (the reading the above does).
core::Result<std::vector<std::uint8_t>> read_body(GInputStream* stream);

// ASCII lower case, for header names and media types.
std::string lower(std::string s);

}  // namespace shell

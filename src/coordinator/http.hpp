#pragma once
// The one HTTP client all coordinator and Cell requests share, with the
// client-version headers as its default headers and the time-outs below.
#include <chrono>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace coordinator {

struct Timeouts {
  std::chrono::milliseconds connect{15000};
  // Whole one-shot coordinator request, so a stalled coordinator cannot hang
  // a command; streams set their own stall time-out.
  std::chrono::milliseconds request{60000};
  std::chrono::milliseconds cell_exchange{5000};
  std::chrono::milliseconds cell_identity{5000};
  std::chrono::milliseconds cell_revoke{2000};
  std::chrono::milliseconds logout{5000};
  // The longest a command waits for its tenant route, whether it chooses the
  // route itself (every request of the choice counts) or waits for a choice
  // another command is making; past it the command goes on without a fresh
  // route, on the cached one or with the failure.
  std::chrono::milliseconds route{20000};
};

Timeouts timeouts();
// For tests: shorter time-outs. The connect time-out counts only when set
// before the first call of `http`.
void set_timeouts(const Timeouts& values);

// Built on first use with the client-version headers as they are then.
const net::HttpClient& http();

// Sends once on the shared client; a request without a time-out of its own
// gets the coordinator's one-shot time-out (which tests may shorten). The
// client bounds every request itself, so sending on `http()` directly is
// bounded too.
core::Result<net::Response> send(net::Request request);

}  // namespace coordinator

/*
 * Holds the shared time-outs behind a mutex and the one client built from them. The first call of
 * `http` fixes that client's options, while `send` reads the request time-out afresh for each
 * request that has none.
 */
#include "coordinator/http.hpp"

#include <mutex>

#include "coordinator/client_version.hpp"

namespace coordinator {
namespace {

std::mutex& timeouts_mutex() {
  static std::mutex m;
  return m;
}

Timeouts& timeouts_value() {
  static Timeouts t;
  return t;
}

}  // namespace

Timeouts timeouts() {
  // The result is copied out under the lock, so callers never hold a reference into the shared
  // value.
  std::lock_guard lock(timeouts_mutex());
  return timeouts_value();
}

void set_timeouts(const Timeouts& values) {
  std::lock_guard lock(timeouts_mutex());
  timeouts_value() = values;
}

const net::HttpClient& http() {
  static const net::HttpClient client = [] {
    net::ClientOptions options;
    options.connect_timeout = timeouts().connect;
    options.timeout = timeouts().request;
    for (auto& [name, value] : client_version_headers())
      options.default_headers.push_back({name, value, false});
    return net::HttpClient(std::move(options));
  }();
  return client;
}

core::Result<net::Response> send(net::Request request) {
  if (!request.timeout) request.timeout = timeouts().request;
  return http().send(request);
}

}  // namespace coordinator

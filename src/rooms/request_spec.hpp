#pragma once
// One coordinator request of the rooms area, as a value: method, path
// segments (each kept one escaped segment, dot segments refused), query,
// body, and the phrase its failures start with.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "rooms/room_requests.hpp"

namespace rooms::request {

using Query = std::vector<std::pair<std::string, std::string>>;

enum class Builder { segment_url, coordinator_url };

struct Spec {
  const char* method;
  std::vector<std::string_view> segments;
  Query query;
  std::optional<nlohmann::json> body;  // sorted keys
  bool empty_length = false;           // no body, Content-Length 0
  std::string_view phrase;
  std::string_view label = {};  // how `run` names the answer in its errors
  Builder builder = Builder::segment_url;
};

// The URL, or why the segments cannot make one; nothing is sent.
core::Result<std::string> target(const Session& s, const Spec& spec);
// Sends with the session's bearer; transport failures read "<phrase>: …".
core::Result<net::Response> send(const Session& s, const Spec& spec);
// `send`, then the answer read as the rooms read every answer.
core::Result<Json> run(const Session& s, const Spec& spec);

}  // namespace rooms::request

#pragma once
// What the workspace requests of this area share on the one coordinator road
// (coordinator/request): a name checked as one path segment before anything
// is sent, and the tenant session of the configuration directory. Their
// answers are read by the mappers of coordinator/answers or by this area's
// own.
#include <filesystem>
#include <optional>
#include <string_view>

#include "coordinator/request.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace agent_settings {

using Session = coordinator::BaseAndToken;
using Json = core::json::OrderedJson;  // answers keep the coordinator's member order
using Body = core::json::Json;         // bodies are written with sorted keys

// Refuses a name that could not be one path level of its own (empty, "."
// or ".."), so a bad name fails here and not after a session was resolved.
core::Status one_segment(std::string_view what, std::string_view value);

// Session, then one request to `segments` under the tenant base, read by
// `map`. `phrase` starts a transport failure's text.
core::Result<Json> tenant_request(const std::filesystem::path& config_dir, std::string_view method,
                                  const coordinator::Segments& segments,
                                  const std::optional<Body>& body, std::string_view phrase,
                                  std::string_view label, coordinator::AnswerMap map);

}  // namespace agent_settings

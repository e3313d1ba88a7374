#pragma once
// What the requests of this area share: the tenant session, and their shape
// on the one coordinator road (coordinator/request): ids refused with the
// segment texts, answers read by `coordinator::answer_json`, which takes an
// empty 2xx answer as an accepted write.
#include <optional>
#include <string_view>

#include "coordinator/request.hpp"
#include "core/json_reader.hpp"

namespace missions {

using Session = coordinator::BaseAndToken;
using Json = core::json::OrderedJson;  // answers keep the coordinator's member order
using Body = core::json::Json;         // bodies are written with sorted keys

coordinator::Request request(std::string_view method, coordinator::Target to,
                             std::optional<Body> body, std::string_view phrase,
                             std::string_view label,
                             coordinator::PathTexts texts = coordinator::PathTexts::segment);

}  // namespace missions

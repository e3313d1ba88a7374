/*
 * Packs its arguments into a coordinator::Request, sending and checking nothing; the answer
 * mapping is fixed to answer_json.
 */
#include "missions/request.hpp"

namespace missions {

coordinator::Request request(std::string_view method, coordinator::Target to,
                             std::optional<Body> body, std::string_view phrase,
                             std::string_view label, coordinator::PathTexts texts) {
  // Designated initializers must follow the order in which the struct declares its members.
  return {.method = method,
          .to = std::move(to),
          .body = std::move(body),
          .phrase = phrase,
          .label = label,
          .map = coordinator::answer_json,
          .texts = texts};
}

}  // namespace missions

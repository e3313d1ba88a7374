/*
 * Serialises either tree kind on one line, with non-ASCII text left unescaped.
 */
#include "core/json_text.hpp"

namespace core::json {

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace core::json

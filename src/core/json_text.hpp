#pragma once
// Writing a JSON value as compact text without a way to fail: bytes of a
// string that are no UTF-8 are written as U+FFFD instead of throwing.
#include <string>

#include "core/json_reader.hpp"

namespace core::json {

std::string dump(const Json& value);
std::string dump(const OrderedJson& value);

}  // namespace core::json

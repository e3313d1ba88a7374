#pragma once
// Member lookup in a frame's JSON tree, as every extension reader sees it:
// a member of a non-object is never found, a present member may be null,
// and a string member whose value is not a string counts as missing.
#include <optional>
#include <string>

#include "core/json_reader.hpp"

namespace a2a::members {

using Json = core::json::Json;

inline const Json* find(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

inline const std::string* string(const Json& value, const char* key) {
  const Json* m = find(value, key);
  return m != nullptr && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

inline std::optional<std::string> opt_string(const Json& value, const char* key) {
  const std::string* s = string(value, key);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

inline std::string text(const Json& value, const char* key) {
  const std::string* s = string(value, key);
  return s ? *s : std::string();
}

// A null value for paths that run through absent members.
inline const Json& null_json() {
  static const Json kNull;
  return kNull;
}

}  // namespace a2a::members

#pragma once
// Optional fields of a turn's answers, written as JSON null when absent.
#include <optional>
#include <string>

#include "core/json_reader.hpp"

namespace turns {

inline core::json::OrderedJson nullable(const std::optional<std::string>& value) {
  return value ? core::json::OrderedJson(*value) : core::json::OrderedJson(nullptr);
}

inline core::json::OrderedJson nullable(const std::optional<core::json::Json>& value) {
  return value ? core::json::OrderedJson(*value) : core::json::OrderedJson(nullptr);
}

}  // namespace turns

/*
 * Supports command bodies with header lookup, answers that keep their JSON key order, and the
 * wording of argument failures.
 */
#include "dispatch/call.hpp"

#include <algorithm>
#include <cctype>

#include "core/json_text.hpp"

namespace dispatch {

// Ignores case and returns a copy of the first match. The cast to unsigned char is needed because
// `tolower` is undefined for negative values.
std::optional<std::string> Call::header(std::string_view name) const {
  auto same = [&](const std::string& k) {
    return k.size() == name.size() &&
           std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (const auto& [k, v] : headers)
    if (same(k)) return v;
  return std::nullopt;
}

Answer ordered_answer(const core::json::OrderedJson& value) {
  return Answer::json_text(core::json::dump(value));
}

Outcome ordered_answer(core::Result<core::json::OrderedJson> result) {
  if (!result) return core::Err(std::move(result).error());
  return ordered_answer(*result);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(why);
  return out;
}

// Without `kind`, `device_haptic` gives: invalid args `kind` for command `device_haptic`: command
// device_haptic missing required key kind.
std::string missing_arg(std::string_view command, std::string_view key) {
  std::string why = "command ";
  why.append(command).append(" missing required key ").append(key);
  return invalid_args(command, key, why);
}

}  // namespace dispatch

#pragma once
// Failures the page reports about itself, taken only from the page's own
// code families and handed to the same aggregation as native failures.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace signals {

inline constexpr std::size_t kMaxUiFrames = 20;

// Drops codes outside "client.ui." and "client.room." and severities other
// than "info", "warning", "error" and "fatal"; keeps at most 20 usable frames.
void report_ui_signal(std::string_view code, std::string_view severity,
                      std::optional<std::string> error_class,
                      const std::optional<nlohmann::json>& frames,
                      const std::optional<nlohmann::json>& attrs);

}  // namespace signals

/*
 * Filters a failure signal from the page, converts its stack frames and passes it on to the shared
 * aggregation. Rejected signals are dropped silently, since the caller gets no result.
 */
#include "update/ui_signal.hpp"

#include "signals/aggregator.hpp"

namespace signals {

void report_ui_signal(std::string_view code, std::string_view severity,
                      std::optional<std::string> error_class,
                      const std::optional<nlohmann::json>& frames,
                      const std::optional<nlohmann::json>& attrs) {
  if (!code.starts_with("client.ui.") && !code.starts_with("client.room.")) return;
  if (severity != "info" && severity != "warning" && severity != "error" && severity != "fatal")
    return;
  auto level = severity_from(severity);
  if (!level) return;
  std::vector<Frame> kept;
  if (frames && frames->is_array()) {
    for (const auto& element : *frames) {
      // The limit counts converted frames, so unusable elements are skipped without using up a
      // place.
      if (kept.size() >= kMaxUiFrames) break;
      if (auto f = frame_from_json(element)) kept.push_back(std::move(*f));
    }
  }
  report_detailed(code, *level, std::move(error_class), std::move(kept),
                  attrs ? *attrs : Json(nullptr));
}

}  // namespace signals

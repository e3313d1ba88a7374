#pragma once
// The device layer's cleaner for short texts the page hands over to be shown
// by the system (a prompt's reason, a widget's line): nothing in them may
// steer the layout, and they have a length the system can show.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace device {

// Every control character (general category Cc, tab and line breaks
// included) becomes a space; runs of white space become one space and the
// ends are trimmed; then the first `max` characters (code points, not bytes)
// are kept, with no trimming after the cut. Nothing when no character is
// left. Bytes that are not UTF-8 count as U+FFFD.
std::optional<std::string> clean_text(std::string_view text, std::size_t max);

}  // namespace device

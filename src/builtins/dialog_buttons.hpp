#pragma once
// The two labelled buttons a message dialog may carry instead of a lone OK:
// {"ok": "Install", "cancel": "Later"}. The answer is true only when the
// first one was chosen, so closing the dialog counts as the second.
#include <string>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace builtins {

struct MessageButtons {
  std::string ok;
  std::string cancel;
};

// Reads the `buttons` argument; both labels are required texts.
core::Result<MessageButtons> read_message_buttons(const core::json::Node& node);

}  // namespace builtins

#pragma once
// The IPC entries that draw the user's attention: the launcher badge with the
// count of decisions waiting, whether any window of the program has focus
// (so a notification is raised only when the user is elsewhere), and the
// owner check before a payment, which this desktop does not offer.
#include <span>
#include <string_view>

#include "dispatch/command.hpp"

namespace desktop_attention {

// The owner check's answer for `reason`: "denied" when nothing visible is
// left of it after cleaning, else "unavailable".
std::string_view owner_auth(std::string_view reason);

std::span<const dispatch::Command> commands();

}  // namespace desktop_attention

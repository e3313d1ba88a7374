#pragma once
// How the fleet requests name things in an agent's URLs: the agent base, ids
// as single escaped path segments, and where a secret may travel in clear.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace fleet {

// The connection's endpoint with every trailing "/" removed (a run of them
// whole); nothing else is normalised.
std::string agent_base(std::string_view endpoint);

// `value` escaped as one path segment: "/", "?", "#", "%" and "\" stay inside
// it. Empty, "." and ".." would not be a level of their own, so they are
// refused with a text naming `what`.
core::Result<std::string> segment(std::string_view what, std::string_view value);

// True when what is sent to `target` is either encrypted (https) or never
// leaves this machine (plain http to a loopback address).
bool private_transport(std::string_view target);

// `text` without Unicode white space or a byte-order mark at either end.
std::string trim_white_space(std::string_view text);

}  // namespace fleet

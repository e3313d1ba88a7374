#pragma once
// The IPC entries of the peer connections the page drives: opening one with
// the channel its events come back on, the offer/answer steps, candidates,
// transceivers, data channels (sending through the raw-body road), key-frame
// requests, statistics and closing.
#include <span>

#include "dispatch/command.hpp"

namespace peer_connection {

std::span<const dispatch::Command> commands();

}  // namespace peer_connection

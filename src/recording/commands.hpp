#pragma once
// The IPC entries of the recording service: recording_request,
// transcript_request and recording_device, each a task of its own. The
// transcript download needs the save dialog and is declared with the
// program's commands.
#include <span>

#include "dispatch/command.hpp"
#include "recording/device.hpp"
#include "voice/requests.hpp"

namespace recording {

// The signed-in session of the call's application.
voice::SessionSource session_of(const dispatch::Call& call);
// The calls of the program's own recorder plug-in.
Recorder plugin_recorder();

std::span<const dispatch::Command> commands();

}  // namespace recording

#pragma once
// The IPC entries of the voice requests: voice_request (a task of its own),
// cancel_voice_request (synchronous) and transcribe_voice (a task).
#include <filesystem>
#include <span>

#include "coordinator/sessions.hpp"
#include "core/result.hpp"
#include "dispatch/command.hpp"

namespace voice {

// The tenant session of the signed-in user, from the configuration
// directory's coordinator and the stored global session.
core::Result<coordinator::TenantSession> tenant_session(const std::filesystem::path& config_dir);

std::span<const dispatch::Command> commands();

}  // namespace voice

#pragma once
// Jobs: the list, one job, pausing or resuming, stopping, posting a message,
// and creating and starting a job with agents.
#include <string>
#include <string_view>
#include <vector>

#include "missions/request.hpp"

namespace missions {

core::Result<Json> list_jobs(const Session& session);
core::Result<Json> get_job(const Session& session, std::string_view job_id);
// `paused` false resumes the job; the path is the same.
core::Result<Json> pause_job(const Session& session, std::string_view job_id, bool paused);
// The job's cancel route.
core::Result<Json> stop_job(const Session& session, std::string_view job_id,
                            std::string_view reason);
// Always marked with metadata.source "native-chat".
core::Result<Json> post_job_message(const Session& session, std::string_view job_id,
                                    std::string_view text);
// Create, one member request per agent, kickoff; the first failure ends it
// and nothing is undone.
core::Result<Json> create_job(const Session& session, std::string_view title, std::string_view goal,
                              std::string_view kind, std::string_view privacy_boundary,
                              const std::vector<std::string>& agents);

}  // namespace missions

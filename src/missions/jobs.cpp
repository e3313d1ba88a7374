#include "missions/jobs.hpp"

#include "coordinator/answers.hpp"

namespace missions {

core::Result<Json> list_jobs(const Session& session) {
  auto url = QTRY(segments_url(session, {"jobs"}));
  return request(session, "GET", std::move(url), std::nullopt, "list jobs", "/jobs");
}

core::Result<Json> get_job(const Session& session, std::string_view job_id) {
  auto url = QTRY(segments_url(session, {"jobs", job_id}));
  return request(session, "GET", std::move(url), std::nullopt, "get job", "get job");
}

core::Result<Json> pause_job(const Session& session, std::string_view job_id, bool paused) {
  auto url = QTRY(segments_url(session, {"jobs", job_id, "pause"}));
  return request(session, "POST", std::move(url), Body{{"paused", paused}}, "pause Job",
                 "pause Job");
}

core::Result<Json> stop_job(const Session& session, std::string_view job_id,
                            std::string_view reason) {
  auto url = QTRY(segments_url(session, {"jobs", job_id, "cancel"}));
  return request(session, "POST", std::move(url), Body{{"reason", std::string(reason)}},
                 "stop work", "stop work");
}

core::Result<Json> post_job_message(const Session& session, std::string_view job_id,
                                    std::string_view text) {
  auto url = QTRY(segments_url(session, {"jobs", job_id, "messages"}));
  Body body = {{"metadata", {{"source", "native-chat"}}}, {"text", std::string(text)}};
  return request(session, "POST", std::move(url), body, "post Job message", "post Job message");
}

core::Result<Json> create_job(const Session& session, std::string_view title, std::string_view goal,
                              std::string_view kind, std::string_view privacy_boundary,
                              const std::vector<std::string>& agents) {
  return coordinator::create_job(session.base, session.token, title, kind, goal, privacy_boundary,
                                 agents);
}

}  // namespace missions

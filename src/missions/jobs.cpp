/*
 * Lists, reads, pauses, stops and messages jobs with one request each, and creates a job with a
 * chain of them. create_job posts the job, reads the id from the answer, adds the agents in the
 * order given and then posts the kickoff. The later steps put that id in their path, so the order
 * cannot change. QTRY leaves at the first error, so an agent that fails keeps the ones after it
 * and the kickoff from being sent.
 */
#include "missions/jobs.hpp"

#include "core/encoding.hpp"

namespace missions {
namespace {

// Creating a job refuses a path with the coordinator URL texts.
constexpr auto kJobTexts = coordinator::PathTexts::coordinator;

}  // namespace

core::Result<Json> list_jobs(const Session& session) {
  return coordinator::run(
      session, request("GET", coordinator::Segments{"jobs"}, std::nullopt, "list jobs", "/jobs"));
}

core::Result<Json> get_job(const Session& session, std::string_view job_id) {
  return coordinator::run(session, request("GET", coordinator::Segments{"jobs", job_id},
                                           std::nullopt, "get job", "get job"));
}

core::Result<Json> pause_job(const Session& session, std::string_view job_id, bool paused) {
  return coordinator::run(session, request("POST", coordinator::Segments{"jobs", job_id, "pause"},
                                           Body{{"paused", paused}}, "pause Job", "pause Job"));
}

core::Result<Json> stop_job(const Session& session, std::string_view job_id,
                            std::string_view reason) {
  return coordinator::run(session,
                          request("POST", coordinator::Segments{"jobs", job_id, "cancel"},
                                  Body{{"reason", std::string(reason)}}, "stop work", "stop work"));
}

core::Result<Json> post_job_message(const Session& session, std::string_view job_id,
                                    std::string_view text) {
  // The doubled braces make `metadata` an object with one member; a single pair would make it an
  // array of two strings.
  Body body = {{"metadata", {{"source", "native-chat"}}}, {"text", std::string(text)}};
  return coordinator::run(session,
                          request("POST", coordinator::Segments{"jobs", job_id, "messages"}, body,
                                  "post Job message", "post Job message"));
}

core::Result<Json> create_job(const Session& session, std::string_view title, std::string_view goal,
                              std::string_view kind, std::string_view privacy_boundary,
                              const std::vector<std::string>& agents) {
  Body job = Body::object();
  // The goal text is sent twice, here as the definition of done and below as `goal`.
  job["acceptance_tests"] = {{"definition_of_done", std::string(goal)},
                             {"owner_review_required", true}};
  job["budget"] = Body::object();
  // A new UUID on each call, so calling create_job again after a failure sends a different
  // client_ref and does not resume the first job.
  job["client_ref"] = "native:" + core::encoding::uuid_v4();
  job["goal"] = std::string(goal);
  job["kind"] = std::string(kind);
  job["origin_kind"] = "chat";
  job["policy"] = Body::object();
  job["privacy_boundary"] = std::string(privacy_boundary);
  job["title"] = std::string(title);
  job["visibility"] = "members";

  auto created =
      QTRY(coordinator::run(session, request("POST", coordinator::Segments{"jobs"}, std::move(job),
                                             "create job", "POST /jobs", kJobTexts)));
  // find runs only on an object; otherwise end() merely gives `id` a value. The is_object test
  // below must stay first, so that `id` is not compared or read for an array or a bare value. An
  // answer such as {"id": 7} is refused too, since the id has to be a string.
  auto id = created.is_object() ? created.find("id") : created.end();
  if (!created.is_object() || id == created.end() || !id->is_string())
    return core::Err("create job returned no id");
  const std::string job_id = id->get<std::string>();

  // An agent listed twice is posted twice. With no agents the loop sends nothing, and the kickoff
  // still goes out with an empty candidate list.
  for (const auto& agent : agents) {
    Body member = Body::object();
    member["permissions"] = {"read", "comment", "work"};
    member["principal_id"] = agent;
    member["principal_kind"] = "agent";
    member["role"] = "participant";
    QTRY(coordinator::run(
        session, request("POST", coordinator::Segments{"jobs", job_id, "members"},
                         std::move(member), "add Job member", "add Job member", kJobTexts)));
  }

  Body kickoff = Body::object();
  kickoff["candidate_agents"] = agents;
  auto started = QTRY(
      coordinator::run(session, request("POST", coordinator::Segments{"jobs", job_id, "kickoff"},
                                        std::move(kickoff), "start Job", "start Job", kJobTexts)));
  // An answer {"job": X} returns X alone, even when X is null; an object without `job`, or an
  // answer that is no object, is returned whole.
  if (started.is_object()) {
    if (auto j = started.find("job"); j != started.end()) return *j;
  }
  return started;
}

}  // namespace missions

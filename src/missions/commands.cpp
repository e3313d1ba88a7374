/*
 * Exposes the mission operations as named asynchronous commands. The table at the end ties each
 * command name to a small adapter and lists the argument readers that supply its parameters. An
 * adapter asks for the coordinator session, then hands `with_session` a lambda that calls the
 * matching operation with that session and the arguments. Two adapters check the decision word
 * before asking for a session; the others forward their values as they got them. The adapters keep
 * no state between calls.
 */
#include "missions/commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "missions/charter.hpp"
#include "missions/external_actions.hpp"
#include "missions/inbox.hpp"
#include "missions/issue_reports.hpp"
#include "missions/jobs.hpp"
#include "missions/missions.hpp"
#include "missions/needs_you.hpp"

namespace missions {
namespace {

using dispatch::Answer;
using dispatch::Call;
using dispatch::Outcome;
using namespace dispatch;  // argument kinds
using Text = std::string;
using OptText = std::optional<std::string>;

// The session is requested inside the adapter, so each call works with what `coord_session` gives
// at that moment, not with one stored at start-up.
Outcome needs_you_list_cmd(Call&) {
  return with_session(coordinator::coord_session(),
                      [](const Session& s) { return needs_you_list(s); });
}

// Digest and version are optional and are forwarded as they are, so an absent one reaches
// `needs_you_decide` as an empty optional and not as a blank text or zero.
Outcome needs_you_decide_cmd(Call&, Text item, Text decision, OptText digest,
                             std::optional<std::int64_t> version) {
  // Checked before the session is requested, so a misspelt word returns the list of accepted words
  // even when no session could be had.
  if (!needs_you_decision_word(decision)) return core::Err(std::string(kNeedsYouDecisionWords));
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return needs_you_decide(s, item, decision, digest, version);
  });
}

Outcome fetch_inbox_cmd(Call&) {
  return with_session(coordinator::coord_session(),
                      [](const Session& s) { return fetch_inbox(s); });
}

// Agent and room are independent: a caller may give both, one or neither, and the four cases are
// told apart only in `mark_inbox_read`.
Outcome mark_inbox_read_cmd(Call&, OptText agent, OptText room) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return mark_inbox_read(s, agent, room); });
}

// Unlike in `needs_you_decide_cmd`, the digest is required here. The accepted words also come from
// a separate check, so a change to one word list does not carry over to the other.
Outcome decide_inbox_approval_cmd(Call&, Text run, Text approval, Text decision, Text digest) {
  if (!inbox_decision_word(decision)) return core::Err(std::string(kInboxDecisionWords));
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return decide_inbox_approval(s, run, approval, decision, digest);
  });
}

// The spec stays a JSON value from the page to `create_mission`; its fields are not examined at
// this level.
Outcome create_mission_cmd(Call&, Body spec) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return create_mission(s, spec); });
}

// The version is required while the conclusion may be absent. The state word is not checked here,
// so a new state needs no change in this adapter.
Outcome set_mission_state_cmd(Call&, Text mission, Text state, std::int64_t version,
                              OptText conclusion) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return set_mission_state(s, mission, state, version, conclusion);
  });
}

// The amount is a double and goes on without rounding or a range check at this level.
Outcome adjust_mission_budget_cmd(Call&, Text mission, Text domain, double amount, Text purpose) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return adjust_mission_budget(s, mission, domain, amount, purpose);
  });
}

// Mission, approval, decision and note are all plain text, so swapping two of them would still
// compile. Keep their order the same in the signature, the call and the table entry.
Outcome decide_mission_approval_cmd(Call&, Text mission, Text approval, Text decision,
                                    std::int64_t version, Text note) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return decide_mission_approval(s, mission, approval, decision, version, note);
  });
}

// The lambda captures the arguments by reference, here and in the other adapters that take any.
// They are parameters of this function, so the lambda must not be kept or run after it returns.
Outcome verify_action_cmd(Call&, Text mission, Text action, Text state, std::int64_t version,
                          Text note) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return verify_mission_external_action(s, mission, action, state, version, note);
  });
}

Outcome reconcile_action_cmd(Call&, Text mission, Text action, std::int64_t version) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return reconcile_mission_external_action(s, mission, action, version);
  });
}

// The version comes before the reason, in the table entry as well as here.
Outcome reverse_action_cmd(Call&, Text mission, Text action, std::int64_t version, Text reason) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return reverse_mission_external_action(s, mission, action, version, reason);
  });
}

Outcome reconcile_compute_cmd(Call&, Text mission, Text reconciliation) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return reconcile_mission_compute(s, mission, reconciliation);
  });
}

// Takes the same mission and reconciliation ids as `reconcile_compute_cmd`, and adds the
// resolution, the expected version and a note.
Outcome resolve_compute_cmd(Call&, Text mission, Text reconciliation, Text resolution,
                            std::int64_t version, Text note) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return resolve_mission_compute(s, mission, reconciliation, resolution, version, note);
  });
}

Outcome list_proposals_cmd(Call&) {
  return with_session(coordinator::coord_session(),
                      [](const Session& s) { return list_mission_goal_proposals(s); });
}

Outcome decide_proposal_cmd(Call&, Text proposal, Text decision, Text note) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return decide_mission_goal_proposal(s, proposal, decision, note);
  });
}

Outcome get_charter_cmd(Call&) {
  return with_session(coordinator::coord_session(),
                      [](const Session& s) { return get_agency_charter(s); });
}

// The charter is passed on whole as JSON, so a caller that wants to alter one field has to send
// the others too.
Outcome set_charter_cmd(Call&, Body charter, std::int64_t version) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return set_agency_charter(s, charter, version); });
}

Outcome list_jobs_cmd(Call&) {
  return with_session(coordinator::coord_session(), [](const Session& s) { return list_jobs(s); });
}

Outcome get_job_cmd(Call&, Text job) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return get_job(s, job); });
}

// One command serves both directions: `paused` true pauses the job and false resumes it.
Outcome pause_job_cmd(Call&, Text job, bool paused) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return pause_job(s, job, paused); });
}

Outcome stop_job_cmd(Call&, Text job, Text reason) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return stop_job(s, job, reason); });
}

Outcome post_job_message_cmd(Call&, Text job, Text text) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return post_job_message(s, job, text); });
}

// The agents arrive as a list of texts and are passed on in the given order, with no check here
// for an empty list or repeated names.
Outcome create_job_cmd(Call&, Text title, Text goal, Text kind, Text privacy,
                       std::vector<std::string> agents) {
  return with_session(coordinator::coord_session(), [&](const Session& s) {
    return create_job(s, title, goal, kind, privacy, agents);
  });
}

Outcome submit_report_cmd(Call&, Body payload) {
  return with_session(coordinator::coord_session(),
                      [&](const Session& s) { return submit_report(s, payload); });
}

// Argument readers match the adapter's parameters by position after `Call&`, while the quoted
// names are the keys the page sends. For example, `pause_job` with jobId "j1" and paused true
// calls `pause_job_cmd(call, "j1", true)`. Renaming a parameter is harmless, but renaming a key or
// command breaks its callers. Some keys differ from the parameter they fill, such as
// "privacyBoundary" for `privacy`.
constexpr auto kCommands = table(std::array{
    async("needs_you_list", entry<needs_you_list_cmd>),
    async("needs_you_decide", entry<needs_you_decide_cmd, text<"itemId">, text<"decision">,
                                    opt_text<"bindingDigest">, opt_i64<"expectedVersion">>),
    async("fetch_inbox", entry<fetch_inbox_cmd>),
    async("mark_inbox_read", entry<mark_inbox_read_cmd, opt_text<"agent">, opt_text<"roomId">>),
    async("decide_inbox_approval",
          entry<decide_inbox_approval_cmd, text<"runId">, text<"approvalId">, text<"decision">,
                text<"bindingDigest">>),
    async("create_mission", entry<create_mission_cmd, value<"spec">>),
    async("set_mission_state", entry<set_mission_state_cmd, text<"missionId">, text<"state">,
                                     i64<"expectedVersion">, opt_text<"conclusion">>),
    async("adjust_mission_budget", entry<adjust_mission_budget_cmd, text<"missionId">,
                                         text<"domain">, number<"amount">, text<"purpose">>),
    async("decide_mission_approval",
          entry<decide_mission_approval_cmd, text<"missionId">, text<"approvalId">,
                text<"decision">, i64<"expectedVersion">, text<"note">>),
    async("verify_mission_external_action",
          entry<verify_action_cmd, text<"missionId">, text<"actionId">, text<"state">,
                i64<"expectedVersion">, text<"note">>),
    async("reconcile_mission_external_action",
          entry<reconcile_action_cmd, text<"missionId">, text<"actionId">, i64<"expectedVersion">>),
    async("reverse_mission_external_action",
          entry<reverse_action_cmd, text<"missionId">, text<"actionId">, i64<"expectedVersion">,
                text<"reason">>),
    async("reconcile_mission_compute",
          entry<reconcile_compute_cmd, text<"missionId">, text<"reconciliationId">>),
    async("resolve_mission_compute",
          entry<resolve_compute_cmd, text<"missionId">, text<"reconciliationId">,
                text<"resolution">, i64<"expectedVersion">, text<"note">>),
    async("list_mission_goal_proposals", entry<list_proposals_cmd>),
    async("decide_mission_goal_proposal",
          entry<decide_proposal_cmd, text<"proposalId">, text<"decision">, text<"note">>),
    async("get_agency_charter", entry<get_charter_cmd>),
    async("set_agency_charter", entry<set_charter_cmd, value<"charter">, i64<"expectedVersion">>),
    async("list_jobs", entry<list_jobs_cmd>),
    async("get_job", entry<get_job_cmd, text<"jobId">>),
    async("pause_job", entry<pause_job_cmd, text<"jobId">, flag<"paused">>),
    async("stop_job", entry<stop_job_cmd, text<"jobId">, text<"reason">>),
    async("post_job_message", entry<post_job_message_cmd, text<"jobId">, text<"text">>),
    async("create_job", entry<create_job_cmd, text<"title">, text<"goal">, text<"kind">,
                              text<"privacyBoundary">, texts<"agents">>),
    async("submit_report", entry<submit_report_cmd, value<"payload">>),
});

}  // namespace

// The span only views `kCommands`, which has static storage, so it stays valid for the whole run
// and callers need not copy it.
std::span<const dispatch::Command> commands() {
  return kCommands;
}

}  // namespace missions

// The program's own command table as start-up installs it.
#include "program_commands/program_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/reply_probe.hpp"
#include "dispatch/run.hpp"
#include "program_commands/handler.hpp"

namespace {

TEST(ProgramCommands, PlatformCapabilitiesAnswersSynchronously) {
  // The expected text below has selfUpdate false, which holds only while APPIMAGE is unset; a
  // value inherited from the shell would change the answer.
  unsetenv("APPIMAGE");
  probe::Answers answers;
  // The command takes no arguments, and a key it does not know must neither be refused nor show up
  // in the answer.
  auto inv = probe::call(answers, "platform_capabilities", nlohmann::json{{"ignored", 1}});
  ASSERT_TRUE(dispatch::run(program_commands::table(), nullptr, inv));
  // Nothing waits between run and this count, so the answer has to be there when run returns. That
  // is what makes the command synchronous.
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(
      answers.body(0),
      R"({"os":"linux","arch":"x86_64","mobile":false,"primaryModifier":"control","windowChrome":"native","credentialStore":"secret-service","accessibilityApi":"at-spi2","externalOpener":"xdg-open","selfUpdate":false,"singleInstance":true,"xdgPortals":true,"sameDeviceDesktop":false})");
}

TEST(ProgramCommands, SignalFromThePageNeedsItsCodeAndNothingElse) {
  probe::Answers answers;
  auto missing = probe::call(answers, "report_ui_signal", nlohmann::json{{"severity", "error"}});
  // run returns true although the call fails: the result tells that the name was found, while the
  // failure itself travels as the answer.
  ASSERT_TRUE(dispatch::run(program_commands::table(), nullptr, missing));
  // An optional key may be sent as null as well as left out: errorClass and frames are null here
  // and absent from the call above, whose only complaint is about the code.
  auto ok = probe::call(answers, "report_ui_signal",
                        nlohmann::json{{"code", "client.ui.test"},
                                       {"severity", "error"},
                                       {"errorClass", nullptr},
                                       {"frames", nullptr}});
  ASSERT_TRUE(dispatch::run(program_commands::table(), nullptr, ok));
  // Both calls share one probe, so body(0) is the refusal and body(1) the success, in the order
  // they were run. A signal that is accepted answers with plain null.
  ASSERT_EQ(answers.count(), 2u);
  EXPECT_EQ(
      answers.body(0),
      R"("invalid args `code` for command `report_ui_signal`: command report_ui_signal missing required key code")");
  EXPECT_EQ(answers.body(1), "null");
}

TEST(ProgramCommands, NamesMatchExactly) {
  probe::Answers answers;
  // Each name is a near miss of a declared one: a capital first letter, a trailing space, a
  // trailing newline. The lookup must neither fold case nor trim.
  for (const char* name :
       {"Console_base_url", "Platform_capabilities", "send_message_stream ", "ping_agent\n"}) {
    auto inv = probe::call(answers, name, nlohmann::json::object());
    EXPECT_FALSE(dispatch::run(program_commands::table(), nullptr, inv)) << name;
  }
}

// Every name each area declares, so an area dropped from the joined table
// (or a command dropped from an area) fails here by name.
TEST(ProgramCommands, EveryDeclaredNameOfEveryAreaIsInTheTable) {
  // The area names are labels for the failure message; only the command names are compared with
  // the table.
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> areas = {
      {"program",
       {"platform_capabilities", "console_base_url", "app_build_info", "report_ui_signal",
        "mobile_login_url", "cached_my_agents", "coordinator_sign_in", "google_sign_in",
        "coordinator_complete_sign_in", "coordinator_sign_out", "coordinator_status",
        "remember_window_background", "check_for_update", "install_update"}},
      {"conversations",
       {"ping_agent", "disconnect", "connect", "preview_agent", "list_saved_agents",
        "load_saved_credentials", "forget_agent", "connect_my_agent", "set_context",
        "pick_attachments"}},
      {"fleet",
       {"list_apps", "app_token", "delete_app", "vault_store_secret", "agent_usage",
        "agent_threads", "agent_thread_messages", "agent_timeline", "agent_files", "agent_episode",
        "console_info"}},
      {"agent settings",
       {"agent_settings_read", "agent_rename", "agent_set_working_hours", "agent_rest",
        "agent_wake", "agent_inference_budget", "reset_agent_inference_budget",
        "agent_ai_connection", "agent_capabilities", "model_proposal", "decide_model_proposal",
        "manage_agent_memory", "wipe_agent_memory", "list_agent_app_packages",
        "get_agent_app_package", "review_agent_app_package"}},
      {"connection setup", {"connection_request", "cancel_connection_task"}},
      {"scheduled tasks",
       {"scheduled_tasks", "create_scheduled_task", "update_scheduled_task",
        "cancel_scheduled_task"}},
      {"roster", {"list_my_agents", "warm_agents"}},
      {"turns",
       {"send_message_stream", "send_message", "send_message_during_task", "cancel_task",
        "cancel_remote_task", "download_file", "read_file_b64"}},
      {"missions",
       {"needs_you_list",
        "needs_you_decide",
        "fetch_inbox",
        "mark_inbox_read",
        "decide_inbox_approval",
        "create_mission",
        "set_mission_state",
        "adjust_mission_budget",
        "decide_mission_approval",
        "verify_mission_external_action",
        "reconcile_mission_external_action",
        "reverse_mission_external_action",
        "reconcile_mission_compute",
        "resolve_mission_compute",
        "list_mission_goal_proposals",
        "decide_mission_goal_proposal",
        "get_agency_charter",
        "set_agency_charter",
        "list_jobs",
        "get_job",
        "pause_job",
        "stop_job",
        "post_job_message",
        "create_job",
        "submit_report"}},
      {"rooms",
       {"start_coord_stream",
        "list_rooms",
        "create_room",
        "get_room",
        "rename_room",
        "close_room",
        "hard_delete_room",
        "archive_room",
        "unarchive_room",
        "pause_room",
        "unpause_room",
        "edit_room_members",
        "post_room_message",
        "get_room_messages",
        "cancel_room_turn",
        "get_room_scene",
        "get_room_decisions",
        "update_room_obligation",
        "room_catchup",
        "list_room_sessions",
        "get_room_session_capabilities",
        "create_room_session",
        "approve_room_session_capture",
        "end_room_session"}},
      {"room live",
       {"room_presence", "room_typing", "me_presence", "me_typing", "chat_live_turns",
        "get_focus_scene", "list_archived_threads", "archive_thread", "unarchive_thread"}},
      {"desktop attention", {"desktop_set_badge", "desktop_app_focused", "desktop_authenticate"}},
      {"device",
       {"device_capabilities", "device_posture", "device_haptic", "device_authenticate",
        "device_set_badge", "device_take_open_link", "device_widget_snapshot",
        "device_activity_start", "device_activity_update", "device_activity_end", "device_reset",
        "apns_device_token", "take_cell_wake", "register_push_token",
        "register_live_activity_token", "unregister_live_activity_token"}},
      {"voice", {"voice_request", "cancel_voice_request", "transcribe_voice"}},
      {"recording",
       {"recording_request", "transcript_request", "recording_device", "recording_download"}},
      {"desktop files",
       {"file_drop_manifest", "file_drop_read", "remote_dir_create", "remote_file_write",
        "start_file_drag", "desktop_files_log"}},
      {"agent ghost",
       {"agent_ghost_supported", "agent_ghost_agent", "agent_ghost_show", "agent_ghost_move",
        "agent_ghost_end", "agent_drag_begin", "agent_drag_cancel"}},
      {"desktop windows", {"desktop_window_style", "agent_connected"}},
      {"local host", {"local_host_agent"}},
      {"viewer tokens",
       {"livekit_token", "livekit_host_token", "livekit_fallback", "livekit_host_fallback",
        "livekit_diagnostics", "livekit_host_diagnostics"}},
      {"desktop routes", {"local_desktop_route", "desktop_recovery", "list_my_hosts"}},
      {"peer connections",
       {"peer_open", "peer_create_offer", "peer_create_answer", "peer_set_description",
        "peer_add_candidate", "peer_add_transceiver", "peer_create_channel", "peer_channel_send",
        "peer_close_channel", "peer_request_keyframe", "peer_stats", "peer_close"}},
  };
  // The two sets are compared in both directions. A set swallows duplicates, so a name declared
  // twice would not show here; the join of the tables stops the program for that, as the death
  // test below shows.
  std::set<std::string_view> installed;
  for (const auto& c : program_commands::table()) installed.insert(c.name);
  std::set<std::string_view> declared;
  for (const auto& [area, names] : areas)
    for (auto name : names) {
      declared.insert(name);
      EXPECT_TRUE(installed.contains(name)) << area << ": " << name;
    }
  // The reverse direction: a command added to an area fails here until it is also listed above, so
  // the list has to grow together with the table.
  for (auto name : installed) EXPECT_TRUE(declared.contains(name)) << "unlisted: " << name;

  // And a call reaches an area's code, not just its name.
  probe::Answers answers;
  // The empty object lacks the agent's id, so the command's own argument check has to answer, and
  // its text names the key `agentId`. A table entry wired to other code would be unlikely to
  // mention it.
  auto inv = probe::call(answers, "ping_agent", nlohmann::json::object());
  ASSERT_TRUE(dispatch::run(program_commands::table(), nullptr, inv));
  // Unlike the synchronous commands above, this one may answer after run has returned, so the test
  // waits for one answer before reading it.
  ASSERT_TRUE(answers.wait(1));
  EXPECT_NE(answers.body(0).find("agentId"), std::string::npos) << answers.body(0);
}

// A handler body for the two clashing tables in the death test. The clash stops the program while
// the tables are joined, so the handler is never called there.
dispatch::Outcome nothing(dispatch::Call&) {
  return nlohmann::json(nullptr);
}

// The shell refuses a raw body to every other command, and a longer one to
// these: a file chunk no larger than the largest slice, a data channel
// message no larger than a channel carries.
TEST(ProgramCommands, OnlyTheRawBodyCommandsTakeARawBodyUpToTheirCap) {
  // No cap means a raw body is refused outright, which differs from a cap of zero. The two caps
  // are 4 MiB (4 * 1024 * 1024) and 256 KiB (256 * 1024). The neighbours file_drop_read and
  // remote_dir_create show that belonging to the same area grants nothing, and the last two rows
  // that a built-in or unknown name gets the same plain refusal.
  struct Case {
    const char* name;
    std::optional<std::size_t> cap;
  } cases[] = {
      {"remote_file_write", 4'194'304},      {"peer_channel_send", 262'144},
      {"file_drop_read", std::nullopt},      {"remote_dir_create", std::nullopt},
      {"plugin:event|listen", std::nullopt}, {"no_such_command", std::nullopt},
  };
  // The optionals are compared as a whole, so an absent cap and a wrong number both fail, with the
  // command's name in the message.
  for (const auto& k : cases) EXPECT_EQ(program_commands::raw_body_cap(k.name), k.cap) << k.name;
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child process is
// started before other tests have left threads running.
TEST(ProgramCommandsDeathTest, ANameDeclaredByTwoAreasStopsTheProgram) {
  // One table declares the name synchronous and the other asynchronous. The clash is on the name
  // alone, so a differing kind does not make the two commands distinct.
  static constexpr auto a =
      dispatch::table(std::array{dispatch::sync("same", dispatch::entry<nothing>)});
  static constexpr auto b =
      dispatch::table(std::array{dispatch::async("same", dispatch::entry<nothing>)});
  // The statement runs in a child process that must die, and the text is matched against what the
  // child wrote to stderr. The message has to carry the name, since that is how a maintainer finds
  // the clash.
  EXPECT_DEATH(dispatch::join({a, b}), "same is declared twice");
}

}  // namespace

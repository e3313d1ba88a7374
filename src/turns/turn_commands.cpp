#include "turns/turn_commands.hpp"

#include <gtk/gtk.h>

#include <future>

#include "a2a/stream_msg.hpp"
#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "attachments/attachment_grants.hpp"
#include "builtins/file_dialog.hpp"
#include "builtins/target.hpp"
#include "core/json_text.hpp"
#include "glib_ref/glib_ref.hpp"
#include "shell/app.hpp"
#include "shell/ui_thread.hpp"
#include "turns/agent_files.hpp"
#include "turns/blocking_send.hpp"
#include "turns/cancel_task.hpp"
#include "turns/mid_task.hpp"
#include "turns/streaming_send.hpp"
#include "turns/turn_pacer.hpp"

namespace turns::commands {
namespace {

using dispatch::Call;
using dispatch::Outcome;
using OJ = core::json::OrderedJson;

// Events of a turn go to every window, each with its keys in order.
EventSink sink_of(const Call& call) {
  shell::App* app = call.app;
  return [app](const a2a::StreamEvt& evt) {
    if (app) app->emit_text(std::string(kStreamEvent), core::json::dump(a2a::to_json(evt)));
  };
}

SendEnv send_env(const Call& call) {
  SendEnv env;
  if (call.app) {
    if (auto grants = call.app->state<attachments::AttachmentGrants>()) env.grants = grants.get();
    if (auto dir = app_dirs::config_dir(*call.app)) env.config_dir = *dir;
  }
  return env;
}

}  // namespace

// The save dialog, parented to the calling window: it runs on the UI thread
// and answers once through its channel, while this task waits for it.
core::Result<std::optional<std::filesystem::path>> choose_save_path(const Call& call,
                                                                    const std::string& proposed) {
  struct Answer {
    bool has_window = false;
    std::optional<std::string> file_name;  // a pick on this machine
    std::optional<std::string> uri;        // any other pick, by its address
  };
  auto channel = std::make_shared<std::promise<Answer>>();
  auto answer = channel->get_future();
  shell::post_to_ui([channel, &call, proposed] {
    Answer a;
    auto window = builtins::target_window(call, std::nullopt);
    if (window.ok()) {
      a.has_window = true;
      auto dialog = glib_ref::GRef<GtkFileChooserNative>::adopt(
          gtk_file_chooser_native_new(nullptr, GTK_WINDOW((*window)->widget()),
                                      GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
      builtins::prepare_save_chooser(chooser, proposed, builtins::save_dialog_folder());
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
        auto take = [](char* text) {
          std::optional<std::string> out;
          if (text) out = text;
          g_free(text);
          return out;
        };
        a.file_name = take(gtk_file_chooser_get_filename(chooser));
        if (!a.file_name) a.uri = take(gtk_file_chooser_get_uri(chooser));
      }
    }
    channel->set_value(std::move(a));
  });
  Answer a;
  try {
    a = answer.get();
  } catch (const std::future_error&) {
    return std::optional<std::filesystem::path>();  // the dialog never ran
  }
  if (!a.has_window) return core::Err(std::string("save location: no window to ask in"));
  return turns::save_location(a.file_name, a.uri);
}

namespace {

// What both sends take from the page, read once into the sends' own
// arguments; keys are read in this order, so the first bad one is the call's
// rejection.
struct send_request {
  using type = SendArgs;
  using from = dispatch::params<dispatch::text<"agentId">, dispatch::text<"text">,
                                dispatch::opt_texts<"attachments">, dispatch::opt_text<"contextId">,
                                dispatch::opt_text<"deviceId">, dispatch::opt_text<"locale">,
                                dispatch::opt_text<"originMessageId">,
                                dispatch::opt_value<"voiceContext">, dispatch::opt_text<"taskId">>;
  static constexpr auto keys = from::keys;
  static core::Result<SendArgs> read(const Call& call) {
    auto [agent_id, text, attachments, context_id, device_id, locale, origin_message_id,
          voice_context, task_id] = QTRY(from::read(call));
    SendArgs a;
    a.agent_id = std::move(agent_id);
    a.text = std::move(text);
    a.attachments = std::move(attachments).value_or(std::vector<std::string>{});
    a.context_id = std::move(context_id);
    a.device_id = std::move(device_id);
    a.locale = std::move(locale);
    a.origin_message_id = std::move(origin_message_id);
    a.voice_context = std::move(voice_context);
    a.task_id = std::move(task_id);
    return a;
  }
};

// What a message during a running task takes from the page, read once in
// this order like the sends' arguments.
struct mid_task_request {
  using type = MidTaskArgs;
  using from =
      dispatch::params<dispatch::text<"agentId">, dispatch::text<"text">,
                       dispatch::text<"activeTaskId">, dispatch::text<"clientMsgId">,
                       dispatch::opt_value<"voiceContext">, dispatch::opt_text<"contextId">,
                       dispatch::opt_text<"deviceId">, dispatch::opt_text<"locale">>;
  static constexpr auto keys = from::keys;
  static core::Result<MidTaskArgs> read(const Call& call) {
    auto [agent_id, text, active_task_id, client_msg_id, voice_context, context_id, device_id,
          locale] = QTRY(from::read(call));
    MidTaskArgs a;
    a.agent_id = std::move(agent_id);
    a.text = std::move(text);
    a.active_task_id = std::move(active_task_id);
    a.client_msg_id = std::move(client_msg_id);
    a.voice_context = std::move(voice_context);
    a.context_id = std::move(context_id);
    a.device_id = std::move(device_id);
    a.locale = std::move(locale);
    return a;
  }
};

// The entries are named for the turn they run; the page knows them by the
// IPC names of the table below.
Outcome streamed_turn(Call& call, SendArgs args) {
  const auto state = QTRY(app_state::required(call));
  const TurnPacer pacer(sink_of(call), shell::post_to_ui_after);
  auto result = turns::streaming_send(*state, send_env(call), args, pacer.sink());
  // Every event of the turn reaches the page before its result does.
  pacer.finish();
  if (!result) return core::Err(std::move(result).error());
  return dispatch::ordered_answer(to_json(*result));
}

Outcome blocking_turn(Call& call, SendArgs args) {
  const auto state = QTRY(app_state::required(call));
  auto result = turns::blocking_send(*state, send_env(call), args);
  if (!result) return core::Err(std::move(result).error());
  return dispatch::ordered_answer(to_json(*result));
}

Outcome send_message_during_task(Call& call, MidTaskArgs args) {
  const auto state = QTRY(app_state::required(call));
  const TurnPacer pacer(sink_of(call), shell::post_to_ui_after);
  auto result = turns::send_message_during_task(*state, args, pacer.sink());
  pacer.finish();
  if (!result) return core::Err(std::move(result).error());
  return dispatch::ordered_answer(to_json(*result));
}

Outcome cancel_task(Call& call, std::string agent_id) {
  const auto state = app_state::of(call);
  if (!state) return nlohmann::json(nullptr);
  if (auto s = turns::cancel_task(*state, agent_id); !s.ok()) return core::Err(s.error());
  return nlohmann::json(nullptr);
}

Outcome cancel_remote_task(Call& call, std::string agent_id, std::string task_id) {
  const auto state = QTRY(app_state::required(call));
  if (auto s = turns::cancel_remote_task(*state, agent_id, task_id); !s.ok())
    return core::Err(s.error());
  return nlohmann::json(nullptr);
}

Outcome download_file(Call& call, std::string agent_id, std::string uri, std::string name) {
  const auto state = QTRY(app_state::required(call));
  auto written = turns::download_file(*state, agent_id, uri, name, [&call](const std::string& p) {
    return choose_save_path(call, p);
  });
  if (!written) return core::Err(std::move(written).error());
  return *written ? nlohmann::json(**written) : nlohmann::json(nullptr);
}

Outcome read_file_b64(Call& call, std::string agent_id, std::string uri) {
  const auto state = QTRY(app_state::required(call));
  auto file = turns::read_file_b64(*state, agent_id, uri);
  if (!file) return core::Err(std::move(file).error());
  return dispatch::ordered_answer(to_json(*file));
}

}  // namespace

std::span<const dispatch::Command> turn_commands() {
  using namespace dispatch;
  static constexpr auto kTable = table(std::array{
      // All wait on an agent (a whole turn, a stop's polling, a transfer) or
      // a dialog, so each runs as a task of its own.
      async("send_message_stream", entry<streamed_turn, send_request>),
      async("send_message", entry<blocking_turn, send_request>),
      async("send_message_during_task", entry<send_message_during_task, mid_task_request>),
      async("cancel_task", entry<cancel_task, text<"agentId">>),
      async("cancel_remote_task", entry<cancel_remote_task, text<"agentId">, text<"taskId">>),
      async("download_file", entry<download_file, text<"agentId">, text<"uri">, text<"name">>),
      async("read_file_b64", entry<read_file_b64, text<"agentId">, text<"uri">>),
  });
  return kTable;
}

}  // namespace turns::commands

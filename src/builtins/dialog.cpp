// The dialog family: a message box and GTK's native file chooser. Each runs
// as a task that waits for the user while the dialog lives on the UI thread.
#include <gtk/gtk.h>

#include <future>

#include "builtins/dialog_buttons.hpp"
#include "builtins/families.hpp"
#include "builtins/file_dialog.hpp"
#include "builtins/target.hpp"
#include "glib_ref/glib_ref.hpp"
#include "shell/ui_thread.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::opt_flag;
using dispatch::opt_text;
using dispatch::Outcome;
using dispatch::text;
using nlohmann::json;

GtkWindow* parent_of(const Call& call) {
  auto w = target_window(call, std::nullopt);
  return w ? GTK_WINDOW((*w)->widget()) : nullptr;
}

// Runs `fn` on the UI thread and waits for its answer (called from a task).
template <class Fn>
json on_ui(Fn fn) {
  std::promise<json> done;
  auto answer = done.get_future();
  shell::post_to_ui([&] { done.set_value(fn()); });
  return answer.get();
}

// `buttons`: optional, {ok, cancel} labels; null counts as absent.
using opt_buttons = dispatch::opt_arg<"buttons", read_message_buttons>;

Outcome message(Call& call, std::string text, std::optional<std::string> title,
                std::optional<std::string> kind, std::optional<MessageButtons> buttons) {
  return on_ui([&]() -> json {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (kind == "warning") type = GTK_MESSAGE_WARNING;
    if (kind == "error") type = GTK_MESSAGE_ERROR;
    GtkWidget* d =
        gtk_message_dialog_new(parent_of(call), GTK_DIALOG_MODAL, type,
                               buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", text.c_str());
    if (buttons) {
      // GTK lays buttons out in the order added: the choice that answers
      // true goes last, where the desktop puts the affirmative one.
      gtk_dialog_add_button(GTK_DIALOG(d), buttons->cancel.c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(d), buttons->ok.c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    }
    if (title) gtk_window_set_title(GTK_WINDOW(d), title->c_str());
    const int response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return response == GTK_RESPONSE_OK;
  });
}

json choose(const Call& call, GtkFileChooserAction action, const std::optional<std::string>& title,
            const std::optional<std::string>& default_path, bool multiple) {
  auto c = glib_ref::GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title ? title->c_str() : nullptr, parent_of(call), action, nullptr, nullptr));
  GtkFileChooser* fc = GTK_FILE_CHOOSER(c.get());
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    prepare_save_chooser(fc, default_path, save_dialog_folder());
  } else if (default_path) {
    if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(fc, default_path->c_str());
    else
      gtk_file_chooser_set_filename(fc, default_path->c_str());
  }
  json out = nullptr;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(c.get())) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(fc);
    json list = json::array();
    for (GSList* f = files; f; f = f->next) list.push_back(static_cast<char*>(f->data));
    g_slist_free_full(files, g_free);
    if (multiple)
      out = std::move(list);
    else if (!list.empty())
      out = list.front();
  }
  return out;
}

Outcome open(Call& call, std::optional<bool> multiple, std::optional<bool> directory,
             std::optional<std::string> title, std::optional<std::string> default_path) {
  const auto action = directory.value_or(false) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
  return on_ui([&] { return choose(call, action, title, default_path, multiple.value_or(false)); });
}

Outcome save(Call& call, std::optional<std::string> title,
             std::optional<std::string> default_path) {
  return on_ui(
      [&] { return choose(call, GTK_FILE_CHOOSER_ACTION_SAVE, title, default_path, false); });
}

constexpr auto kDialogCommands = dispatch::table(std::array{
    dispatch::async(
        "message",
        entry<message, text<"message">, opt_text<"title">, opt_text<"kind">, opt_buttons>),
    dispatch::async("open", entry<open, opt_flag<"multiple">, opt_flag<"directory">,
                                  opt_text<"title">, opt_text<"defaultPath">>),
    dispatch::async("save", entry<save, opt_text<"title">, opt_text<"defaultPath">>),
});

}  // namespace

std::span<const dispatch::Command> dialog_commands() {
  return kDialogCommands;
}

core::Result<std::vector<std::string>> choose_files(const dispatch::Call& call) {
  // A one-shot channel: the UI side answers once, and a dialog that never
  // runs (the loop is gone) breaks the promise, which reads as no choice.
  struct Answer {
    bool has_window = false;
    std::vector<std::string> paths;
  };
  auto channel = std::make_shared<std::promise<Answer>>();
  auto answer = channel->get_future();
  shell::post_to_ui([channel, &call] {
    Answer a;
    if (auto w = target_window(call, std::nullopt); w.ok()) {
      a.has_window = true;
      json chosen = choose(call, GTK_FILE_CHOOSER_ACTION_OPEN, std::nullopt, std::nullopt, true);
      if (chosen.is_array())
        for (const auto& p : chosen) a.paths.push_back(p.get<std::string>());
    }
    channel->set_value(std::move(a));
  });
  Answer a;
  try {
    a = answer.get();
  } catch (const std::future_error&) {
    return std::vector<std::string>{};
  }
  if (!a.has_window) return core::Err(std::string("no window to open the file dialog in"));
  return std::move(a.paths);
}

}  // namespace builtins

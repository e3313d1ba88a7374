/*
 * Checks a menu description from the page, builds a GTK menu from it and blocks the calling task
 * until there is an answer. popup_menu validates on the task, then posts show to the UI thread,
 * with a promise to carry the result back. The promise moves into a Shown tied to the menu widget:
 * activating an item stores its id there, and deactivating the menu schedules the turn of the loop
 * that answers and tears it down. popup_menu must not run on the UI thread, which it would keep
 * from ever showing the menu.
 */
#include "builtins/menu_popup.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <future>
#include <memory>
#include <optional>

#include "builtins/target.hpp"
#include "shell/ui_thread.hpp"

namespace builtins {
namespace {

using nlohmann::json;

// Shared by reference through all levels, so the limit covers the whole tree: 300 entries on top
// and 213 in a submenu make 513 and are refused.
struct Budget {
  std::size_t items = 0;
};

// The limit counts bytes, not characters: 600 letters of two bytes each make 1200 and fail.
core::Result<std::string> bounded_text(const core::json::Record& r, std::string_view key) {
  auto t = r.string(key);
  if (!t) return core::Err(std::move(t).error());
  if (t->size() > kPopupMaxText)
    return core::Err(std::string(key) + " is longer than " + std::to_string(kPopupMaxText) +
                     " bytes");
  return std::move(t).value();
}

// The top level has depth 1, so with a limit of 3 a submenu within a submenu still passes and one
// more level fails. The check comes before the items are read, which also bounds the recursion.
core::Result<std::vector<PopupItem>> read_level(const core::json::Node& node, std::size_t depth,
                                                Budget& budget) {
  if (node.kind != core::json::Node::Kind::Array)
    return core::Err(std::string("items: expected an array"));
  if (depth > kPopupMaxDepth)
    return core::Err("submenus nest deeper than " + std::to_string(kPopupMaxDepth) + " levels");
  std::vector<PopupItem> out;
  for (const core::json::Node& n : node.items) {
    // Counted before the kind is known, so separators and submenus use up the budget too.
    if (++budget.items > kPopupMaxItems)
      return core::Err("more than " + std::to_string(kPopupMaxItems) + " menu items");
    auto r = core::json::Record::of(n, "struct PopupItem");
    if (!r) return core::Err(std::move(r).error());
    PopupItem item;
    auto sep = r->opt_boolean("separator");
    if (!sep) return core::Err(std::move(sep).error());
    if (sep->value_or(false)) {
      item.separator = true;
      out.push_back(std::move(item));
      continue;
    }
    auto text = bounded_text(*r, "text");
    if (!text) return core::Err(std::move(text).error());
    item.text = std::move(text).value();
    auto sub = r->optional("items");
    if (!sub) return core::Err(std::move(sub).error());
    // A null counts as absent and leaves a plain item. An empty array still makes a submenu, which
    // fill later recognises by its empty id.
    if (*sub && !(*sub)->is_null()) {
      auto items = read_level(**sub, depth + 1, budget);
      if (!items) return core::Err(std::move(items).error());
      item.items = std::move(items).value();
    } else {
      auto id = bounded_text(*r, "id");
      if (!id) return core::Err(std::move(id).error());
      // fill takes an item without an id for a submenu, so a choosable one must have it.
      if (id->empty()) return core::Err(std::string("id: an item needs a non-empty id"));
      item.id = std::move(id).value();
      auto checked = r->opt_boolean("checked");
      if (!checked) return core::Err(std::move(checked).error());
      item.checked = checked->value_or(false);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// One per choosable item, with its own copy of the id, so the menu does not need the PopupItem
// list once built.
struct Chosen {
  std::string id;
  void (*chosen)(const std::string&, void*);
  void* data;
};

void on_item(GtkMenuItem*, gpointer user) {
  auto* c = static_cast<Chosen*>(user);
  c->chosen(c->id, c->data);
}

// Runs when the signal handler goes away, at the latest with its menu item.
void free_chosen(gpointer user, GClosure*) {
  std::unique_ptr<Chosen>{static_cast<Chosen*>(user)};
}

void fill(GtkMenuShell* shell, const std::vector<PopupItem>& items,
          void (*chosen)(const std::string&, void*), void* data) {
  for (const PopupItem& item : items) {
    GtkWidget* w = nullptr;
    if (item.separator) {
      w = gtk_separator_menu_item_new();
    } else if (!item.items.empty() || item.id.empty()) {
      w = gtk_menu_item_new_with_label(item.text.c_str());
      GtkWidget* sub = gtk_menu_new();
      fill(GTK_MENU_SHELL(sub), item.items, chosen, data);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    } else {
      w = gtk_check_menu_item_new_with_label(item.text.c_str());
      // Setting the check activates the item, so it is set before the item
      // is listened to.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
      // Ownership passes to the signal connection, whose destroy notify is free_chosen.
      auto* c = std::make_unique<Chosen>(Chosen{item.id, chosen, data}).release();
      g_signal_connect_data(w, "activate", G_CALLBACK(on_item), c, free_chosen, GConnectFlags{});
    }
    // Labels are the page's plain text, never markup or mnemonics.
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(w)); GTK_IS_LABEL(label))
      gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
    gtk_menu_shell_append(shell, w);
  }
}

// One shown menu, owned by the menu widget as its data: answered once, with
// the chosen id or null, and freed when the menu is.
struct Shown {
  std::promise<json> answer;
  // Stays empty when the menu is dismissed, which finish turns into null.
  std::optional<std::string> chosen;
  // A promise throws when it is set twice, and both close_after_choice and free_shown call finish.
  bool answered = false;
  // Set once teardown has begun, so a second deactivation cannot schedule another
  // close_after_choice and drop references twice.
  bool closing = false;
  void finish() {
    if (answered) return;
    answered = true;
    answer.set_value(chosen ? json(*chosen) : json(nullptr));
  }
};
constexpr char kShownKey[] = "quillon-popup";

// A menu destroyed by some other path still answers here, so the waiting task is released.
void free_shown(gpointer user) {
  std::unique_ptr<Shown> s{static_cast<Shown*>(user)};
  s->finish();
}

Shown* shown_of(GtkWidget* menu) {
  return static_cast<Shown*>(g_object_get_data(G_OBJECT(menu), kShownKey));
}

void remember_choice(const std::string& id, void* user) {
  static_cast<Shown*>(user)->chosen = id;
}

// The item's activation comes after the menu's deactivation, so the answer
// waits a turn of the loop. Holds the menu's last two references: the
// popup's own and the one taken for this turn.
gboolean close_after_choice(gpointer user) {
  auto* menu = static_cast<GtkWidget*>(user);
  // The answer goes first, because the last unref below frees the Shown.
  if (Shown* s = shown_of(menu)) s->finish();
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

void on_deactivate(GtkMenuShell* shell, gpointer) {
  Shown* s = shown_of(GTK_WIDGET(shell));
  if (!s || s->closing) return;
  s->closing = true;
  g_idle_add(close_after_choice, g_object_ref(shell));
}

// UI thread: shows the menu at (x, y) of the window's page, or answers at
// once when it cannot be shown.
void show(const dispatch::Call& call, const std::vector<PopupItem>& items, double x, double y,
          std::promise<json> answer) {
  auto w = target_window(call, std::nullopt);
  // Until the promise moves into the Shown, each early exit has to answer it here, or the task
  // would get no value.
  if (!w) return answer.set_value(json(nullptr));
  GtkWidget* view = GTK_WIDGET((*w)->web_view());
  GtkWidget* top = (*w)->widget();
  if (!view || !gtk_widget_get_realized(top)) return answer.set_value(json(nullptr));

  auto shown = std::make_unique<Shown>();
  shown->answer = std::move(answer);
  Shown* s = shown.get();
  GtkWidget* menu = build_popup_menu(items, remember_choice, s);
  // Takes over the floating reference; close_after_choice or the failure branch below gives it
  // back.
  g_object_ref_sink(menu);
  g_object_set_data_full(G_OBJECT(menu), kShownKey, shown.release(), free_shown);
  gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_deactivate), nullptr);
  gtk_widget_show_all(menu);

  int tx = 0, ty = 0;
  // The point is relative to the web view, while the popup is placed relative to the top-level
  // window. With the view 40 pixels below the window's origin, (10, 20) becomes (10, 60).
  gtk_widget_translate_coordinates(view, top, static_cast<int>(x), static_cast<int>(y), &tx, &ty);
  GdkRectangle at{tx, ty, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(top), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  if (!gtk_widget_get_mapped(menu) && !s->closing) {
    // Never shown (no grab to be had): nothing will deactivate it.
    s->closing = true;
    // No idle callback was scheduled on this path, so only the reference taken in show is dropped.
    s->finish();
    gtk_widget_destroy(menu);
    g_object_unref(menu);
  }
}

}  // namespace

core::Result<std::vector<PopupItem>> read_popup_items(const core::json::Node& node) {
  Budget budget;
  return read_level(node, 1, budget);
}

// All items, submenus included, share the one data pointer, so it must stay valid as long as the
// menu can be activated.
GtkWidget* build_popup_menu(const std::vector<PopupItem>& items,
                            void (*chosen)(const std::string& id, void* data), void* data) {
  GtkWidget* menu = gtk_menu_new();
  fill(GTK_MENU_SHELL(menu), items, chosen, data);
  return menu;
}

dispatch::Outcome popup_menu(dispatch::Call& call, nlohmann::json items, double x, double y) {
  auto read = read_popup_items(core::json::Node::from_json(items));
  if (!read) return core::Err("invalid menu: " + read.error());
  // show converts both to int, and NaN or infinity has no int value.
  if (!std::isfinite(x) || !std::isfinite(y))
    return core::Err(std::string("invalid menu position"));
  // A promise can only be moved; behind a shared pointer the posted lambda stays copyable.
  auto answer = std::make_shared<std::promise<json>>();
  auto chosen = answer->get_future();
  auto entries = std::make_shared<std::vector<PopupItem>>(std::move(read).value());
  // The call outlives the menu: this task waits for its answer.
  shell::post_to_ui(
      [&call, entries, x, y, answer] { show(call, *entries, x, y, std::move(*answer)); });
  return chosen.get();
}

}  // namespace builtins

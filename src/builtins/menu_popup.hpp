#pragma once
// A context menu the page pops up at a point of its own window: check items,
// separators and submenus, answered with the id of the item the user chose.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "dispatch/call.hpp"

typedef struct _GtkWidget GtkWidget;

namespace builtins {

struct PopupItem {
  std::string id;    // empty for a separator and for a submenu
  std::string text;  // empty for a separator
  bool checked = false;
  bool separator = false;
  std::vector<PopupItem> items;  // a submenu's items
  bool operator==(const PopupItem&) const = default;
};

// A menu is small: every bound is far above what a picker lists, and holds a
// page's mistake away from the UI thread.
inline constexpr std::size_t kPopupMaxItems = 512;
inline constexpr std::size_t kPopupMaxDepth = 3;
inline constexpr std::size_t kPopupMaxText = 1024;  // bytes of an item's text or id

// `[{id, text, checked?} | {separator: true} | {text, items: [...]}]`.
core::Result<std::vector<PopupItem>> read_popup_items(const core::json::Node& node);

// Builds the GTK menu; `chosen` is called with an item's id when it is
// activated, never while the menu is being built. UI thread only; the menu
// is floating, for the caller to sink or attach.
GtkWidget* build_popup_menu(const std::vector<PopupItem>& items,
                            void (*chosen)(const std::string& id, void* data), void* data);

// The menu family's `popup`: `items` as above, at (`x`, `y`) in CSS pixels of
// the calling window's page. Answers the chosen item's id, or null when the
// menu was dismissed or could not be shown. Runs as a task that waits for
// the user while the menu lives on the UI thread.
dispatch::Outcome popup_menu(dispatch::Call& call, nlohmann::json items, double x, double y);

}  // namespace builtins

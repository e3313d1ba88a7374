// The command families of the shell and their default sets, written the way
// the permission tables read. Each family lists its commands in name order and
// its default set in the order it is stored; the permissions themselves are
// generated from the command names by the pair rule.
#include "permissions/families.hpp"

#include <array>
#include <string_view>

namespace permissions {
namespace {

using namespace std::string_view_literals;

// The count is written out, so it must change together with its list. Too many names do not
// compile, but too few leave empty names at the end: an empty command would produce the
// permissions `allow-` and `deny-`, and an empty member would make the expansion of its set fail.
template <std::size_t N>
using Names = std::array<std::string_view, N>;

// ---- core: the aggregate of the nine core default sets -------------------

constexpr Names<9> core_default{
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// ---- core:app ------------------------------------------------------------

constexpr Names<16> app_commands{
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "exit",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "toolkit_version",  // the shell-version query
    "version",
};
// Half of the sixteen commands are here. The others, such as `exit`, `app_hide` and
// `remove_data_store`, need a permission of their own like `core:app:allow-exit`. Neither
// capability of the program names one, so calls to them are refused.
constexpr Names<8> app_default{
    "allow-version",         "allow-name",
    "allow-toolkit-version", "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows",
};

// ---- core:event ----------------------------------------------------------

constexpr Names<4> event_commands{"emit", "emit_to", "listen", "unlisten"};
// Members are identifiers, not command names: `allow-emit-to` must match what the pair rule makes
// of `emit_to`, or expanding the set fails. Both capabilities reach this set, the ghost one
// directly and the main one through `core:default`, so each of the four commands gets two grants.
constexpr Names<4> event_default{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// ---- core:image ----------------------------------------------------------

constexpr Names<5> image_commands{"from_bytes", "from_path", "new", "rgba", "size"};
// Covers all five commands. The order here is the order in which expansion yields the permissions;
// it does not affect which calls pass.
constexpr Names<5> image_default{"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                 "allow-size"};

// ---- core:menu -----------------------------------------------------------

constexpr Names<22> menu_commands{
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
// Covers all 22 commands, but only because each is listed. A command added above gets its allow
// and deny permissions by itself, yet stays out of the default set until its `allow-` name is
// added here and both counts are raised. `set_as_window_menu` and `set_as_windows_menu_for_nsapp`
// are separate commands with separate entries.
constexpr Names<22> menu_default{
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

// ---- core:path -----------------------------------------------------------

constexpr Names<8> path_commands{"basename", "dirname",   "extname", "is_absolute",
                                 "join",     "normalize", "resolve", "resolve_directory"};
// Covers all eight commands. `resolve` and `resolve_directory` each need their entry, because
// table keys are compared whole: a grant for `plugin:path|resolve` does not reach
// `plugin:path|resolve_directory`.
constexpr Names<8> path_default{
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// ---- core:resources ------------------------------------------------------

constexpr Names<1> resources_commands{"close"};
// core:window has a `close` command too. The family in the key keeps them apart, as
// `plugin:resources|close` and `plugin:window|close`, and only this one belongs to its family's
// default set.
constexpr Names<1> resources_default{"allow-close"};

// ---- core:tray -----------------------------------------------------------

constexpr Names<12> tray_commands{
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
// Covers all twelve commands, and `core:default` passes them on to the main capability. To
// withdraw a single one there, a capability can name its deny permission, such as
// `core:tray:deny-set-icon`, since a fitting denial is found before the grant.
constexpr Names<12> tray_default{
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

// ---- core:webview --------------------------------------------------------

constexpr Names<18> webview_commands{
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Only four of the eighteen commands are here. The main capability adds `create_webview_window` by
// name, which leaves thirteen, among them `create_webview`, `webview_close` and
// `set_webview_zoom`, without a grant.
constexpr Names<4> webview_default{"allow-get-all-webviews", "allow-webview-position",
                                   "allow-webview-size", "allow-internal-toggle-devtools"};

// ---- core:window ---------------------------------------------------------

constexpr Names<79> window_commands{
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_fullscreen_on_monitor",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Holds 28 of the 79 commands. The main capability names eight more, among them `close`, `show`
// and `start_dragging`, so 36 are granted and 43 are refused. `internal_toggle_maximize` is in the
// set while `toggle_maximize` is not; they are separate commands, and a grant for one says nothing
// about the other.
constexpr Names<28> window_default{
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

// ---- deep-link -----------------------------------------------------------

constexpr Names<4> deep_link_commands{"get_current", "is_registered", "register", "unregister"};
// Only reading the current link is a default. `register`, `unregister` and `is_registered` have
// permissions but need to be named. The family's hyphen is kept in the key, as in
// `plugin:deep-link|get_current`.
constexpr Names<1> deep_link_default{"allow-get-current"};

// ---- dialog --------------------------------------------------------------

constexpr Names<3> dialog_commands{"message", "open", "save"};
// The set allows all three commands, so naming `dialog:default` in a capability would also open
// `open` and `save`. The main capability names `dialog:allow-message` instead, which grants
// `message` alone.
constexpr Names<3> dialog_default{"allow-message", "allow-save", "allow-open"};
// The ask and confirm dialogs are message dialogs: their permissions govern `message`.
constexpr std::array<AliasPair, 2> dialog_aliases{{{"ask", "message"}, {"confirm", "message"}}};

// ---- notification --------------------------------------------------------

constexpr Names<16> notification_commands{
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};
// Covers all sixteen commands. `check_permissions`, `is_permission_granted` and `permission_state`
// are three commands with a key each, and so are `notify` and `show`. `register_listener` also
// exists in core:app, where its key is `plugin:app|register_listener` instead of
// `plugin:notification|register_listener`.
constexpr Names<16> notification_default{
    "allow-is-permission-granted",
    "allow-request-permission",
    "allow-notify",
    "allow-register-action-types",
    "allow-register-listener",
    "allow-cancel",
    "allow-get-pending",
    "allow-remove-active",
    "allow-get-active",
    "allow-check-permissions",
    "allow-show",
    "allow-batch",
    "allow-list-channels",
    "allow-delete-channel",
    "allow-create-channel",
    "allow-permission-state",
};

// ---- opener --------------------------------------------------------------

constexpr Names<3> opener_commands{"open_path", "open_url", "reveal_item_in_dir"};
// The last member is not made from a command but is the URL scope permission defined below.
// Expanding the set gives three permissions: two yield grants, for `open_url` and
// `reveal_item_in_dir`, and the third yields only global scope values. `open_path` is left out and
// needs `opener:allow-open-path`.
constexpr Names<3> opener_default{"allow-open-url", "allow-reveal-item-in-dir",
                                  "allow-default-urls"};
// Each pattern is stored as text in a map with the single key `url`. authorize does not compare
// them with anything; it hands them over as the global scope of any allowed opener call,
// `reveal_item_in_dir` included.
constexpr Names<4> opener_default_urls{"mailto:*", "tel:*", "http://*", "https://*"};
// The identifier is taken as written, without the change from underscores to hyphens, so it must
// equal the member in opener_default letter for letter. It must also differ from the names the
// pair rule makes: `allow-open-url` here would replace the permission that allows the command.
constexpr std::array<UrlScopePermission, 1> opener_url_scopes{
    {{"allow-default-urls", opener_default_urls}}};

// ---- updater -------------------------------------------------------------

constexpr Names<4> updater_commands{"check", "download", "download_and_install", "install"};
// Covers all four commands, but neither capability names the updater family, so no page gets a
// grant for them from this set as things stand. `download_and_install` has its own key and is not
// implied by `allow-download` together with `allow-install`.
constexpr Names<4> updater_default{"allow-check", "allow-download", "allow-install",
                                   "allow-download-and-install"};

// ---- the catalogue, in key order -----------------------------------------

const std::array<FamilyTable, 17> tables{{
    {"core", true, {}, core_default},
    {"core:app", true, app_commands, app_default},
    {"core:event", true, event_commands, event_default},
    {"core:image", true, image_commands, image_default},
    {"core:menu", true, menu_commands, menu_default},
    {"core:path", true, path_commands, path_default},
    {"core:resources", true, resources_commands, resources_default},
    {"core:tray", true, tray_commands, tray_default},
    {"core:webview", true, webview_commands, webview_default},
    {"core:window", true, window_commands, window_default},
    {"deep-link", true, deep_link_commands, deep_link_default},
    {"device", false, {}, {}},  // the program's own plug-in: its commands are the program's
    {"dialog", true, dialog_commands, dialog_default, dialog_aliases},
    {"notification", true, notification_commands, notification_default},
    {"opener", true, opener_commands, opener_default, {}, opener_url_scopes},
    {"recorder", false, {}, {}},  // likewise
    {"updater", true, updater_commands, updater_default},
}};

}  // namespace

// The span views a static array, so callers need not copy it. The row order is for readers only,
// because the catalogue sorts by key, and a repeated key would replace the earlier row's manifest.
// The rows `device` and `recorder` give empty manifests: the families are known, but expanding any
// permission of theirs fails.
std::span<const FamilyTable> family_tables() {
  return tables;
}

}  // namespace permissions

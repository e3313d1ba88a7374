// Menus and tray icons: the program configures no application, window or
// tray menu, so those commands answer that they are unavailable instead of
// pretending to have done something. The one menu the page has is a popup,
// built and shown in a single call.
#include "builtins/families.hpp"
#include "builtins/menu_popup.hpp"

namespace builtins {
namespace {

using dispatch::Call;
using dispatch::entry;
using dispatch::number;
using dispatch::Outcome;
using dispatch::value;

Outcome no_menus(Call& call) {
  return core::Err("menus are not available in this program (" + call.command + ")");
}
Outcome no_tray(Call& call) {
  return core::Err("the tray icon is not available in this program (" + call.command + ")");
}

#define M(name) dispatch::sync(name, entry<no_menus>)
constexpr auto kMenu = dispatch::table(std::array{
    M("append"),
    M("create_default"),
    M("get"),
    M("insert"),
    M("is_checked"),
    M("is_enabled"),
    M("items"),
    M("new"),
    dispatch::async("popup", entry<popup_menu, value<"items">, number<"x">, number<"y">>),
    M("prepend"),
    M("remove"),
    M("remove_at"),
    M("set_accelerator"),
    M("set_as_app_menu"),
    M("set_as_help_menu_for_nsapp"),
    M("set_as_window_menu"),
    M("set_as_windows_menu_for_nsapp"),
    M("set_checked"),
    M("set_enabled"),
    M("set_icon"),
    M("set_text"),
    M("text"),
});
#undef M
#define T(name) dispatch::sync(name, entry<no_tray>)
constexpr auto kTray = dispatch::table(std::array{
    T("get_by_id"),
    T("new"),
    T("remove_by_id"),
    T("set_icon"),
    T("set_icon_as_template"),
    T("set_icon_with_as_template"),
    T("set_menu"),
    T("set_show_menu_on_left_click"),
    T("set_temp_dir_path"),
    T("set_title"),
    T("set_tooltip"),
    T("set_visible"),
});
#undef T

}  // namespace

std::span<const dispatch::Command> menu_commands() {
  return kMenu;
}
std::span<const dispatch::Command> tray_commands() {
  return kTray;
}

}  // namespace builtins

/*
 * Reads the settings of one window from a parsed JSON object and supplies the built-in settings of
 * the main window. A static table links each accepted key and its aliases to a reader that checks
 * the value and writes one member. The entry function walks the object's members, looks up their
 * rows, refuses unknown and repeated keys and stops at the first failure; keys that do not occur
 * leave their member as a fresh WindowSettings has it. The key list in the error message is built
 * from the same table, so a new row is both accepted and reported.
 */
#include "manifest/window_settings.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

namespace manifest {
namespace {

using core::json::Node;
using Kind = Node::Kind;

using core::json::invalid_type;
using core::json::invalid_value;

// The message quotes `v.text`, so callers first make sure that the node is a string.
std::string unknown_variant(const Node& v, std::string_view expected) {
  return "unknown variant `" + v.text + "`, expected " + std::string(expected) +
         core::json::at(core::json::error_pos(v));
}

core::Result<bool> read_bool(const Node& v) {
  if (v.kind != Kind::Bool) return core::Err(invalid_type(v, "a boolean"));
  return v.boolean;
}

core::Result<std::string> read_text(const Node& v) {
  if (v.kind != Kind::String) return core::Err(invalid_type(v, "a string"));
  return v.text;
}

// Whole numbers are accepted as well as fractions; an integer beyond 2^53 may be rounded by the
// conversion to double.
core::Result<double> read_number(const Node& v) {
  switch (v.kind) {
    case Kind::Int:
      return static_cast<double>(v.integer);
    case Kind::UInt:
      return static_cast<double>(v.unsigned_);
    case Kind::Float:
      return v.number;
    default:
      return core::Err(invalid_type(v, "f64"));
  }
}

// A number that does not fit and a value of another kind give different errors: 256 or a negative
// integer is an invalid value, while 1.0 or a text is an invalid type.
core::Result<std::uint8_t> read_byte(const Node& v) {
  if (v.kind == Kind::UInt && v.unsigned_ <= 255) return static_cast<std::uint8_t>(v.unsigned_);
  if (v.kind == Kind::UInt || v.kind == Kind::Int) return core::Err(invalid_value(v, "u8"));
  return core::Err(invalid_type(v, "u8"));
}

// The two accepting branches test one bound each: UInt against 2147483647 from above, Int against
// -2147483648 from below. This relies on non-negative integers arriving as UInt and negative ones
// as Int.
core::Result<std::int32_t> read_i32(const Node& v) {
  if (v.kind == Kind::UInt && v.unsigned_ <= 0x7fffffffu) {
    return static_cast<std::int32_t>(v.unsigned_);
  }
  // The LL suffix matters: a plain 0x80000000 is unsigned where int has 32 bits, and negating it
  // would leave it positive.
  if (v.kind == Kind::Int && v.integer >= -0x80000000LL) {
    return static_cast<std::int32_t>(v.integer);
  }
  if (v.kind == Kind::UInt || v.kind == Kind::Int) return core::Err(invalid_value(v, "i32"));
  return core::Err(invalid_type(v, "i32"));
}

// The fields of a small nested object by name; a repeated or unknown name fails.
core::Result<std::vector<const Node*>> nested_fields(const Node& v, std::string_view what,
                                                     const std::vector<std::string_view>& names,
                                                     std::size_t required) {
  if (v.kind != Kind::Object) return core::Err(invalid_type(v, what));
  // One slot per entry of `names`, in that order. The pointers refer into `v`, so the result must
  // not outlive the node.
  std::vector<const Node*> found(names.size(), nullptr);
  for (const auto& m : v.members) {
    auto it = std::find(names.begin(), names.end(), m.key);
    if (it == names.end()) {
      std::string list;
      for (auto n : names) list += (list.empty() ? "`" : ", `") + std::string(n) + "`";
      return core::Err("unknown field `" + m.key + "`, expected one of " + list +
                       core::json::at(m.key_end));
    }
    auto index = static_cast<std::size_t>(it - names.begin());
    if (found[index]) {
      return core::Err("duplicate field `" + m.key + "`" + core::json::at(m.key_end));
    }
    found[index] = &m.value;
  }
  // The required names must come first in `names`. On success the first `required` slots are
  // non-null, while later ones are null when the field is absent. A field written as JSON null
  // counts as present.
  for (std::size_t i = 0; i < required; ++i) {
    if (!found[i]) {
      return core::Err("missing field `" + std::string(names[i]) + "`" +
                       core::json::at(core::json::error_pos(v)));
    }
  }
  return found;
}

// Takes three forms of the same colour: "#2dd4bf", the list [45, 212, 191], or a record with red,
// green and blue. Alpha is optional in each; a six-digit text sets it to 255, the other two forms
// leave the default of Color.
core::Result<Color> read_color(const Node& v) {
  Color c;
  if (v.kind == Kind::String) {
    std::string_view s = v.text;
    auto hex = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // `all_of` is true for an empty text, so the length test is what refuses "" and "#". Both
    // tests must precede `at`, which indexes in pairs and would turn the -1 of a non-digit into a
    // wrong byte.
    bool digits = std::all_of(s.begin(), s.end(), [&](char ch) { return hex(ch) >= 0; });
    if (!digits || (s.size() != 6 && s.size() != 8)) {
      return core::Err(invalid_value(v, "a color as a hex text, a list or a record"));
    }
    // Combines the two digits starting at `i`: "d4" gives 13 * 16 + 4 = 212.
    auto at = [&](std::size_t i) {
      return static_cast<std::uint8_t>(hex(s[i]) * 16 + hex(s[i + 1]));
    };
    c = Color{at(0), at(2), at(4), s.size() == 8 ? at(6) : std::uint8_t{255}};
    return c;
  }
  if (v.kind == Kind::Array) {
    if (v.items.size() != 3 && v.items.size() != 4) {
      return core::Err(invalid_value(v, "a list of 3 or 4 bytes"));
    }
    c.red = QTRY(read_byte(v.items[0]));
    c.green = QTRY(read_byte(v.items[1]));
    c.blue = QTRY(read_byte(v.items[2]));
    if (v.items.size() == 4) c.alpha = QTRY(read_byte(v.items[3]));
    return c;
  }
  if (v.kind == Kind::Object) {
    // Three required fields make the first three slots valid to dereference; only alpha needs the
    // null test.
    auto f = QTRY(nested_fields(v, "struct Color", {"red", "green", "blue", "alpha"}, 3));
    c.red = QTRY(read_byte(*f[0]));
    c.green = QTRY(read_byte(*f[1]));
    c.blue = QTRY(read_byte(*f[2]));
    if (f[3]) c.alpha = QTRY(read_byte(*f[3]));
    return c;
  }
  return core::Err(invalid_type(v, "a color as a hex text, a list or a record"));
}

using Reader = std::function<core::Status(const Node&, WindowSettings&)>;

// One accepted setting. The aliases share the row of the main name, so all spellings count as the
// same key when duplicates are looked for.
struct Field {
  std::string_view name;
  std::vector<std::string_view> aliases;
  Reader read;
};

// The member is a template argument, so each instantiation is an ordinary function that fits
// Reader without capturing anything. JSON null is refused, since a plain bool has no empty state.
template <bool WindowSettings::*M>
core::Status set_bool(const Node& v, WindowSettings& w) {
  w.*M = QTRY(read_bool(v));
  return {};
}

// An explicit null clears the member, whereas the plain variant above reports it as a type error.
template <std::optional<bool> WindowSettings::*M>
core::Status set_opt_bool(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.*M = std::nullopt;
  } else {
    w.*M = QTRY(read_bool(v));
  }
  return {};
}

// Only the kind is checked; the range of the number is not restricted here.
template <double WindowSettings::*M>
core::Status set_number(const Node& v, WindowSettings& w) {
  w.*M = QTRY(read_number(v));
  return {};
}

template <std::optional<double> WindowSettings::*M>
core::Status set_opt_number(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.*M = std::nullopt;
  } else {
    w.*M = QTRY(read_number(v));
  }
  return {};
}

template <std::string WindowSettings::*M>
core::Status set_text(const Node& v, WindowSettings& w) {
  w.*M = QTRY(read_text(v));
  return {};
}

// An empty text is stored as a present value and stays distinct from null, which clears the
// member.
template <std::optional<std::string> WindowSettings::*M>
core::Status set_opt_text(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.*M = std::nullopt;
  } else {
    w.*M = QTRY(read_text(v));
  }
  return {};
}

// "http:"/"https:" addresses are external pages, other absolute addresses a
// custom protocol, anything else a path in the embedded assets.
WindowUrl classify_url(const std::string& text) {
  // The part before the first colon must look like a scheme: a letter, then letters, digits, '+',
  // '-' or '.'. "page.html?t=1:2" fails at the '?' and is an embedded path, while "data:text/html"
  // has the scheme "data". A colon in first place is no scheme either.
  auto scheme_end = text.find(':');
  bool absolute = scheme_end != std::string::npos && scheme_end > 0 &&
                  std::isalpha(static_cast<unsigned char>(text[0]));
  for (std::size_t i = 1; absolute && i < scheme_end; ++i) {
    char c = text[i];
    // The cast keeps bytes above 127 from becoming negative arguments, for which the character
    // functions are undefined.
    absolute = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  if (!absolute) return WindowUrl{WindowUrl::Kind::App, text};
  std::string scheme = text.substr(0, scheme_end);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  bool web = scheme == "http" || scheme == "https";
  return WindowUrl{web ? WindowUrl::Kind::External : WindowUrl::Kind::CustomProtocol, text};
}

// Any text is accepted, since whatever lacks a scheme counts as an embedded path; null is an
// error.
core::Status read_url(const Node& v, WindowSettings& w) {
  w.url = classify_url(QTRY(read_text(v)));
  return {};
}

core::Status read_proxy_url(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.proxy_url = std::nullopt;
    return {};
  }
  std::string text = QTRY(read_text(v));
  if (classify_url(text).kind == WindowUrl::Kind::App) {
    return core::Err("relative URL without a base" + core::json::at(core::json::error_pos(v)));
  }
  w.proxy_url = std::move(text);
  return {};
}

// Null and false both mean no limit, true means a default LogicalSize, and an object gives the
// margin itself, with both sides required as 32-bit integers.
core::Status read_prevent_overflow(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.prevent_overflow = std::nullopt;
  } else if (v.kind == Kind::Bool) {
    // The optional is spelled out because a LogicalSize and `nullopt` share no common type for the
    // conditional.
    w.prevent_overflow = v.boolean ? std::optional<LogicalSize>(LogicalSize{}) : std::nullopt;
  } else if (v.kind == Kind::Object) {
    auto f = QTRY(nested_fields(v, "struct PreventOverflowMargin", {"width", "height"}, 2));
    w.prevent_overflow = LogicalSize{QTRY(read_i32(*f[0])), QTRY(read_i32(*f[1]))};
  } else {
    return core::Err(invalid_type(v, "a boolean or a margin with width and height"));
  }
  return {};
}

// The names are matched exactly, so "Dark" is an error and not the dark theme.
core::Status read_theme(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.theme = std::nullopt;
    return {};
  }
  std::string text = QTRY(read_text(v));
  if (text == "light") {
    w.theme = Theme::Light;
  } else if (text == "dark") {
    w.theme = Theme::Dark;
  } else {
    return core::Err(unknown_variant(v, "`light` or `dark`"));
  }
  return {};
}

// More lenient than the other named choices: case is ignored, and an unknown text selects Visible
// instead of failing. A value that is not a text, null included, still fails.
core::Status read_title_bar_style(const Node& v, WindowSettings& w) {
  std::string text = QTRY(read_text(v));
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  w.title_bar_style = text == "transparent" ? TitleBarStyle::Transparent
                      : text == "overlay"   ? TitleBarStyle::Overlay
                                            : TitleBarStyle::Visible;
  return {};
}

// Both coordinates are required and must be numbers; null is allowed only for the position as a
// whole.
core::Status read_traffic_light_position(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.traffic_light_position = std::nullopt;
    return {};
  }
  auto f = QTRY(nested_fields(v, "struct LogicalPosition", {"x", "y"}, 2));
  w.traffic_light_position = LogicalPosition{QTRY(read_number(*f[0])), QTRY(read_number(*f[1]))};
  return {};
}

// Only the list of effects is required. Its names are stored as given, without a check against
// known effects.
core::Status read_window_effects(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.window_effects = std::nullopt;
    return {};
  }
  auto f = QTRY(
      nested_fields(v, "struct WindowEffectsConfig", {"effects", "state", "radius", "color"}, 1));
  // Collected in a local value and moved over at the end, so a failure halfway leaves `w` as it
  // was.
  WindowEffects e;
  if (f[0]->kind != Kind::Array) return core::Err(invalid_type(*f[0], "a sequence"));
  for (const auto& item : f[0]->items) e.effects.push_back(QTRY(read_text(item)));
  // An absent field is a null pointer and a field set to null is a null node; both leave the
  // default. The pointer must be tested first.
  if (f[1] && !f[1]->is_null()) e.state = QTRY(read_text(*f[1]));
  if (f[2] && !f[2]->is_null()) e.radius = QTRY(read_number(*f[2]));
  if (f[3] && !f[3]->is_null()) e.color = QTRY(read_color(*f[3]));
  w.window_effects = std::move(e);
  return {};
}

core::Status read_background_color(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.background_color = std::nullopt;
  } else {
    w.background_color = QTRY(read_color(v));
  }
  return {};
}

// Null clears the choice; a text must match one of the three names exactly, including case.
core::Status read_background_throttling(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.background_throttling = std::nullopt;
    return {};
  }
  std::string text = QTRY(read_text(v));
  if (text == "disabled") {
    w.background_throttling = BackgroundThrottling::Disabled;
  } else if (text == "suspend") {
    w.background_throttling = BackgroundThrottling::Suspend;
  } else if (text == "throttle") {
    w.background_throttling = BackgroundThrottling::Throttle;
  } else {
    return core::Err(unknown_variant(v, "one of `disabled`, `suspend`, `throttle`"));
  }
  return {};
}

core::Status read_data_store_identifier(const Node& v, WindowSettings& w) {
  if (v.is_null()) {
    w.data_store_identifier = std::nullopt;
    return {};
  }
  if (v.kind != Kind::Array) return core::Err(invalid_type(v, "an array of length 16"));
  // The loop below indexes 16 items, so the length has to be settled first. A list of another
  // length is an invalid value, anything but a list an invalid type.
  if (v.items.size() != 16) return core::Err(invalid_value(v, "an array of length 16"));
  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < 16; ++i) id[i] = QTRY(read_byte(v.items[i]));
  w.data_store_identifier = id;
  return {};
}

// There is no empty state here: null fails, and the default style is chosen by leaving the key out
// or by writing "default".
core::Status read_scroll_bar_style(const Node& v, WindowSettings& w) {
  std::string text = QTRY(read_text(v));
  if (text == "default") {
    w.scroll_bar_style = ScrollBarStyle::Default;
  } else if (text == "fluentOverlay") {
    w.scroll_bar_style = ScrollBarStyle::FluentOverlay;
  } else {
    return core::Err(unknown_variant(v, "`default` or `fluentOverlay`"));
  }
  return {};
}

using W = WindowSettings;

// Built on the first call and kept for the life of the process. A spelling may occur in one row
// only, because the lookup takes the first match. The row order also sets the order of the names
// in the unknown-key message.
const std::vector<Field>& fields() {
  static const std::vector<Field> table{
      {"label", {}, set_text<&W::label>},
      {"create", {}, set_bool<&W::create>},
      {"url", {}, read_url},
      {"userAgent", {"user-agent"}, set_opt_text<&W::user_agent>},
      {"dragDropEnabled", {"drag-drop-enabled"}, set_bool<&W::drag_drop_enabled>},
      {"center", {}, set_bool<&W::center>},
      {"x", {}, set_opt_number<&W::x>},
      {"y", {}, set_opt_number<&W::y>},
      {"width", {}, set_number<&W::width>},
      {"height", {}, set_number<&W::height>},
      {"minWidth", {"min-width"}, set_opt_number<&W::min_width>},
      {"minHeight", {"min-height"}, set_opt_number<&W::min_height>},
      {"maxWidth", {"max-width"}, set_opt_number<&W::max_width>},
      {"maxHeight", {"max-height"}, set_opt_number<&W::max_height>},
      {"preventOverflow", {"prevent-overflow"}, read_prevent_overflow},
      {"resizable", {}, set_bool<&W::resizable>},
      {"maximizable", {}, set_bool<&W::maximizable>},
      {"minimizable", {}, set_bool<&W::minimizable>},
      {"closable", {}, set_bool<&W::closable>},
      {"title", {}, set_opt_text<&W::title>},
      {"fullscreen", {}, set_bool<&W::fullscreen>},
      {"focus", {}, set_bool<&W::focus>},
      {"focusable", {}, set_bool<&W::focusable>},
      {"transparent", {}, set_bool<&W::transparent>},
      {"maximized", {}, set_bool<&W::maximized>},
      {"visible", {}, set_bool<&W::visible>},
      {"decorations", {}, set_bool<&W::decorations>},
      {"alwaysOnBottom", {"always-on-bottom"}, set_bool<&W::always_on_bottom>},
      {"alwaysOnTop", {"always-on-top"}, set_bool<&W::always_on_top>},
      {"visibleOnAllWorkspaces",
       {"visible-on-all-workspaces"},
       set_bool<&W::visible_on_all_workspaces>},
      {"contentProtected", {"content-protected"}, set_bool<&W::content_protected>},
      {"skipTaskbar", {"skip-taskbar"}, set_bool<&W::skip_taskbar>},
      {"windowClassname", {}, set_opt_text<&W::window_classname>},
      {"noRedirectionBitmap", {"no-redirection-bitmap"}, set_bool<&W::no_redirection_bitmap>},
      {"theme", {}, read_theme},
      {"titleBarStyle", {"title-bar-style"}, read_title_bar_style},
      {"trafficLightPosition", {"traffic-light-position"}, read_traffic_light_position},
      {"hiddenTitle", {"hidden-title"}, set_bool<&W::hidden_title>},
      {"acceptFirstMouse", {"accept-first-mouse"}, set_bool<&W::accept_first_mouse>},
      {"tabbingIdentifier", {"tabbing-identifier"}, set_opt_text<&W::tabbing_identifier>},
      {"additionalBrowserArgs",
       {"additional-browser-args"},
       set_opt_text<&W::additional_browser_args>},
      {"shadow", {}, set_bool<&W::shadow>},
      {"windowEffects", {"window-effects"}, read_window_effects},
      {"incognito", {}, set_bool<&W::incognito>},
      {"parent", {}, set_opt_text<&W::parent>},
      {"proxyUrl", {"proxy-url"}, read_proxy_url},
      {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, set_bool<&W::zoom_hotkeys_enabled>},
      {"browserExtensionsEnabled",
       {"browser-extensions-enabled"},
       set_bool<&W::browser_extensions_enabled>},
      {"useHttpsScheme", {"use-https-scheme"}, set_bool<&W::use_https_scheme>},
      {"devtools", {}, set_opt_bool<&W::devtools>},
      {"backgroundColor", {"background-color"}, read_background_color},
      {"backgroundThrottling", {"background-throttling"}, read_background_throttling},
      {"javascriptDisabled", {"javascript-disabled"}, set_bool<&W::javascript_disabled>},
      {"allowLinkPreview", {"allow-link-preview"}, set_bool<&W::allow_link_preview>},
      {"disableInputAccessoryView",
       {"disable-input-accessory-view", "disable_input_accessory_view"},
       set_bool<&W::disable_input_accessory_view>},
      {"dataDirectory", {"data-directory"}, set_opt_text<&W::data_directory>},
      {"dataStoreIdentifier", {"data-store-identifier"}, read_data_store_identifier},
      {"scrollBarStyle", {"scroll-bar-style"}, read_scroll_bar_style},
      {"limitNavigationsToAppBoundDomains",
       {"limit-navigations-to-app-bound-domains"},
       set_bool<&W::limit_navigations_to_app_bound_domains>},
      {"activityName", {"activity-name"}, set_opt_text<&W::activity_name>},
      {"createdByActivityName",
       {"created-by-activity-name"},
       set_opt_text<&W::created_by_activity_name>},
      {"requestedBySceneIdentifier",
       {"requested-by-scene-identifier"},
       set_opt_text<&W::requested_by_scene_identifier>},
      {"generalAutofillEnabled",
       {"general-autofill-enabled"},
       set_bool<&W::general_autofill_enabled>},
  };
  return table;
}

// Put together once, when the first unknown key is met. The text begins "`label`, `create`, `url`,
// `userAgent`, `user-agent`", with each alias after its main name.
const std::string& unknown_field_list() {
  static const std::string list = [] {
    std::string out;
    for (auto name : window_setting_names()) {
      out += (out.empty() ? "`" : ", `") + std::string(name) + "`";
    }
    return out;
  }();
  return list;
}

}  // namespace

// A position needs both coordinates; with just one of them set the result is none.
std::optional<LogicalPosition> WindowSettings::position() const {
  if (!x || !y) return std::nullopt;
  return LogicalPosition{*x, *y};
}

// The views point to the literals of the static table, so they stay valid for the life of the
// process.
const std::vector<std::string_view>& window_setting_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& f : fields()) {
      out.push_back(f.name);
      out.insert(out.end(), f.aliases.begin(), f.aliases.end());
    }
    return out;
  }();
  return names;
}

core::Result<WindowSettings> read_window_settings(const core::json::Node& object) {
  if (!object.is_object()) return core::Err(invalid_type(object, "struct WindowSettings"));
  const auto& table = fields();
  // Marks are kept per row, not per spelling: with "minWidth" followed by "min-width", the second
  // finds row 10 already marked and is reported as a duplicate of `minWidth`.
  std::vector<bool> seen(table.size(), false);
  WindowSettings out;
  for (const auto& member : object.members) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Field& f) {
      return f.name == member.key ||
             std::find(f.aliases.begin(), f.aliases.end(), member.key) != f.aliases.end();
    });
    if (it == table.end()) {
      return core::Err("unknown field `" + member.key + "`, expected one of " +
                       unknown_field_list() + core::json::at(member.key_end));
    }
    auto index = static_cast<std::size_t>(it - table.begin());
    if (seen[index]) {
      return core::Err("duplicate field `" + std::string(it->name) + "`" +
                       core::json::at(member.key_end));
    }
    seen[index] = true;
    // Readers run in the order of the object's members. The first error is returned in place of
    // `out`, so a caller never receives half-read settings.
    QTRY_VOID(it->read(member.value, out));
  }
  return out;
}

// Sets only what differs from a fresh WindowSettings and does not pass through the table or its
// checks. The minimum of 860 by 620 lies within the starting size of 1180 by 780; keep it so when
// changing either.
WindowSettings main_window_settings() {
  WindowSettings w;
  w.center = true;
  w.width = 1180;
  w.height = 780;
  w.min_width = 860;
  w.min_height = 620;
  w.title = std::string("Corvane");
  return w;
}

}  // namespace manifest

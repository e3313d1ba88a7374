// The strict window-settings reader: what a page may send as a new window's
// options, and the configured window `main`.
#include "manifest/window_settings.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using manifest::WindowSettings;

// Runs both steps a request goes through. Only syntax errors get the `parse: ` prefix, so a test
// that expects a reader message cannot pass on broken JSON.
core::Result<WindowSettings> read(std::string_view json) {
  auto node = core::json::parse(json);
  if (!node.ok()) return core::Err("parse: " + node.error());
  return manifest::read_window_settings(*node);
}

// A failure is recorded but does not stop the test: the caller goes on with default settings, so
// later checks may fail as a result of the first. ASSERT cannot be used in a function that returns
// a value.
WindowSettings must_read(std::string_view json) {
  auto r = read(json);
  EXPECT_TRUE(r.ok()) << json << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : WindowSettings{};
}

// Returns the error text for the caller to compare. If the read wrongly succeeds the text is
// empty, so those comparisons fail too.
std::string must_fail(std::string_view json) {
  auto r = read(json);
  EXPECT_FALSE(r.ok()) << json;
  return r.ok() ? std::string() : r.error();
}

TEST(WindowSettingsReader, EmptyObjectGivesTheDefaults) {
  WindowSettings w = must_read("{}");
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url.kind, manifest::WindowUrl::Kind::App);
  EXPECT_EQ(w.url.value, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable && w.decorations && w.visible && w.focus && w.drag_drop_enabled);
  EXPECT_TRUE(w.shadow && w.allow_link_preview && w.general_autofill_enabled);
  EXPECT_FALSE(w.transparent || w.fullscreen || w.maximized || w.always_on_top);
  EXPECT_FALSE(w.title);  // the shell's own default title
  EXPECT_FALSE(w.min_width || w.max_width || w.position());
  EXPECT_EQ(w.title_bar_style, manifest::TitleBarStyle::Visible);
  EXPECT_EQ(w.scroll_bar_style, manifest::ScrollBarStyle::Default);
  // The whole comparison covers the fields not named above and keeps the reader's defaults equal
  // to those of the struct.
  EXPECT_EQ(w, WindowSettings{});
}

TEST(WindowSettingsReader, AcceptsOneHundredAndOneDistinctNames) {
  const auto& names = manifest::window_setting_names();
  // The count includes aliases, not just main names, so a new field with a second spelling adds
  // two. The set shows that no name is listed twice.
  EXPECT_EQ(names.size(), 101u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 101u);
  EXPECT_EQ(names.front(), "label");
  EXPECT_EQ(names.back(), "general-autofill-enabled");
}

TEST(WindowSettingsReader, AliasesReadTheSameField) {
  struct Case {
    const char* main;
    const char* alias;
  };
  const Case cases[]{
      {R"({"minWidth":300})", R"({"min-width":300})"},
      {R"({"maxHeight":900.5})", R"({"max-height":900.5})"},
      {R"({"userAgent":"ua"})", R"({"user-agent":"ua"})"},
      {R"({"skipTaskbar":true})", R"({"skip-taskbar":true})"},
      {R"({"dragDropEnabled":false})", R"({"drag-drop-enabled":false})"},
      {R"({"titleBarStyle":"overlay"})", R"({"title-bar-style":"overlay"})"},
      {R"({"disableInputAccessoryView":true})", R"({"disable-input-accessory-view":true})"},
      {R"({"disableInputAccessoryView":true})", R"({"disable_input_accessory_view":true})"},
      {R"({"generalAutofillEnabled":false})", R"({"general-autofill-enabled":false})"},
  };
  for (const auto& c : cases) {
    WindowSettings a = must_read(c.main), b = must_read(c.alias);
    EXPECT_EQ(a, b) << c.alias;
    // Without this check a pair of names that the reader ignored would pass, since both sides
    // would be the defaults and so equal.
    EXPECT_NE(a, WindowSettings{}) << c.main << " changed nothing";
  }
  EXPECT_EQ(must_read(R"({"min-width":300})").min_width, 300);
}

TEST(WindowSettingsReader, AFieldGivenTwiceIsRejectedUnderAnyOfItsNames) {
  // Equal values do not excuse the repeat, and neither does the order of name and alias. The
  // `width` case also needs a parser that keeps repeated keys, as the reader could not see the
  // second one otherwise.
  const char* cases[]{
      R"({"minWidth":300,"min-width":300})",
      R"({"min-width":1,"minWidth":2})",
      R"({"width":1,"width":1})",
      R"({"disable-input-accessory-view":true,"disable_input_accessory_view":false})",
  };
  for (const char* json : cases) {
    std::string error = must_fail(json);
    EXPECT_TRUE(error.starts_with("duplicate field `")) << error;
  }
  // The message gives the main name even though the alias came second. Column 27 is the closing
  // quote of that second key: the first pair and its comma end at column 16, and "min-width" with
  // its quotes takes 11 more.
  EXPECT_EQ(must_fail(R"({"minWidth":300,"min-width":300})"),
            "duplicate field `minWidth` at line 1 column 27");
}

TEST(WindowSettingsReader, AnUnknownKeyRejectsTheWholeRequest) {
  std::string error = must_fail(R"({"title":"x","icon":"a.png"})");
  EXPECT_TRUE(
      error.starts_with("unknown field `icon`, expected one of `label`, `create`, `url`, "
                        "`userAgent`, `user-agent`, "))
      << error;
  // The message must offer every accepted name, aliases included, so a name added to the list has
  // to appear here as well.
  for (auto name : manifest::window_setting_names()) {
    EXPECT_NE(error.find("`" + std::string(name) + "`"), std::string::npos) << name;
  }
  // Column 19 is the closing quote of "icon", so the error points at the key and not at its value.
  EXPECT_TRUE(error.ends_with(" at line 1 column 19")) << error;
}

TEST(WindowSettingsReader, WrongKindsAreRejected) {
  struct Case {
    const char* json;
    const char* error_start;
  };
  // Only the start of each message is compared. Null is refused for `width` and `label`, though
  // some optional fields accept it, and a colour channel must fit in a byte, so 300 fails.
  const Case cases[]{
      {R"({"width":null})", "invalid type: null, expected f64"},
      {R"({"height":"600"})", "invalid type: string \"600\", expected f64"},
      {R"({"center":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"title":3})", "invalid type: integer `3`, expected a string"},
      {R"({"label":null})", "invalid type: null, expected a string"},
      {R"({"minWidth":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"theme":"blue"})", "unknown variant `blue`, expected `light` or `dark`"},
      {R"({"scrollBarStyle":"fancy"})", "unknown variant `fancy`"},
      {R"({"preventOverflow":{"width":1}})", "missing field `height`"},
      {R"({"dataStoreIdentifier":[1,2,3]})", "invalid value"},
      {R"({"backgroundColor":[1,2,300]})", "invalid value: integer `300`, expected u8"},
      {R"({"proxyUrl":"just/a/path"})", "relative URL without a base"},
  };
  for (const auto& c : cases) {
    std::string error = must_fail(c.json);
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.json << " -> " << error;
  }
  // Settings must be an object; even an empty array is refused.
  EXPECT_FALSE(read("[]").ok());
}

TEST(WindowSettingsReader, ValuesAreReadAsGiven) {
  // The adjacent literals join into one JSON text. Null leaves `x` and `devtools` unset instead of
  // failing.
  WindowSettings w = must_read(
      R"({"width":1180.5,"x":null,"y":40,"titleBarStyle":"OVERLAY","theme":"dark",)"
      R"("preventOverflow":true,"backgroundColor":"#10203040","url":"https://corvane.ai/x",)"
      R"("devtools":null,"parent":"main","trafficLightPosition":{"x":1,"y":2.5}})");
  EXPECT_EQ(w.width, 1180.5);
  EXPECT_FALSE(w.x);
  EXPECT_EQ(w.y, 40);
  EXPECT_FALSE(w.position());  // only together with x
  EXPECT_EQ(w.title_bar_style, manifest::TitleBarStyle::Overlay);
  EXPECT_EQ(w.theme, manifest::Theme::Dark);
  // `true` stands for a default size, `false` for none, and an object gives the size itself; the
  // last checks of this test cover the other two.
  EXPECT_EQ(w.prevent_overflow, manifest::LogicalSize{});
  // Each pair of hex digits is one channel, in the order written.
  EXPECT_EQ(w.background_color, (manifest::Color{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(w.url.kind, manifest::WindowUrl::Kind::External);
  EXPECT_FALSE(w.devtools);
  EXPECT_EQ(w.parent, "main");
  EXPECT_EQ(w.traffic_light_position, (manifest::LogicalPosition{1, 2.5}));

  EXPECT_EQ(must_read(R"({"x":10,"y":20})").position(), (manifest::LogicalPosition{10, 20}));
  // An unknown title bar style quietly becomes Visible, while an unknown theme is an error. Known
  // styles match whatever their case.
  EXPECT_EQ(must_read(R"({"titleBarStyle":"Fancy"})").title_bar_style,
            manifest::TitleBarStyle::Visible);
  EXPECT_EQ(must_read(R"({"titleBarStyle":"Transparent"})").title_bar_style,
            manifest::TitleBarStyle::Transparent);
  EXPECT_FALSE(must_read(R"({"preventOverflow":false})").prevent_overflow);
  EXPECT_EQ(must_read(R"({"preventOverflow":{"width":10,"height":20}})").prevent_overflow,
            (manifest::LogicalSize{10, 20}));
}

TEST(WindowSettingsReader, UrlKinds) {
  using Kind = manifest::WindowUrl::Kind;
  // The scheme decides: no scheme means a page of the app, with or without a leading slash; http
  // and https are external, in capitals too; another scheme such as `app` is a custom protocol.
  const std::pair<const char*, Kind> cases[]{
      {R"({"url":"index.html#/agent-ghost"})", Kind::App},
      {R"({"url":"/desktop.html"})", Kind::App},
      {R"({"url":"http://localhost:1420/"})", Kind::External},
      {R"({"url":"HTTPS://corvane.ai"})", Kind::External},
      {R"({"url":"app://localhost/index.html"})", Kind::CustomProtocol},
  };
  for (const auto& [json, kind] : cases) EXPECT_EQ(must_read(json).url.kind, kind) << json;
}

TEST(MainWindow, IsCentredWithItsMinimumSizeAndTitle) {
  WindowSettings w = manifest::main_window_settings();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url.kind, manifest::WindowUrl::Kind::App);
  EXPECT_EQ(w.url.value, "index.html");
  EXPECT_EQ(w.width, 1180);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 860);
  EXPECT_EQ(w.min_height, 620);
  EXPECT_FALSE(w.max_width || w.max_height || w.position());
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.title, "Corvane");
  // Everything else is the default.
  WindowSettings expected;
  expected.center = true;
  expected.width = 1180;
  expected.height = 780;
  expected.min_width = 860;
  expected.min_height = 620;
  expected.title = "Corvane";
  // Catches a change to a setting that the checks above do not name.
  EXPECT_EQ(w, expected);
}

}  // namespace

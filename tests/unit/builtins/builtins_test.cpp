// The built-in families as the page calls them, without a display: routing
// by key, the path and app answers, the opener's argument vector and URL
// rule, window requests, and the desktop entry of the link scheme.
#include "builtins/builtins.hpp"

#include <gtest/gtest.h>

#include "builtins/deep_link.hpp"
#include "builtins/opener.hpp"
#include "builtins/window_create.hpp"
#include "dispatch/reply_probe.hpp"
#include "manifest/app_context.hpp"
#include "permissions/authority.hpp"
#include "temp_dir.hpp"

namespace {

using nlohmann::json;

// Sends one command through the same dispatch the page's calls take and returns the parsed body.
// An answer must have arrived before its status and body are read, hence the wait. Refusals come
// back as JSON too, so callers compare error texts the same way as results and ask for the status
// only where it matters.
json call(const std::string& key, json args, int* status = nullptr) {
  probe::Answers answers;
  auto inv = probe::call(answers, key, std::move(args));
  EXPECT_TRUE(builtins::dispatch_in(builtins::families(), nullptr, inv));
  EXPECT_TRUE(answers.wait(1));
  if (status) *status = answers.status(0);
  return json::parse(answers.body(0));
}

TEST(Builtins, KeysRouteToFamilyAndCommand) {
  struct Case {
    const char* key;
    const char* text;
  };
  // Command names are matched by exact case, so Join isn't join. An empty command leaves two
  // spaces in its message, and a key without "|" can't be split and is answered as not allowed.
  // All four end in 400.
  for (const Case& c : std::vector<Case>{
           {"plugin:updater|check", "plugin updater not found"},
           {"plugin:path|Join", "Command Join not found"},
           {"plugin:path|", "Command  not found"},
           {"plugin:opener", "Command plugin:opener not allowed by ACL"},
       }) {
    int status = 0;
    EXPECT_EQ(call(c.key, json::object(), &status), c.text) << c.key;
    EXPECT_EQ(status, 400);
  }
}

TEST(Builtins, PathFamily) {
  struct Case {
    const char* command;
    json args;
    json want;
  };
  // Paths are worked out as text, and none of these files has to exist. "b/../c" folds to "c"
  // inside a join, extname gives only the last part ("gz" of tar.gz), a null ext counts as none
  // given, and an empty path normalises to ".".
  for (const Case& c : std::vector<Case>{
           {"basename", {{"path", "/a/b/report.txt"}}, "report.txt"},
           {"basename", {{"path", "/a/b/report.txt"}, {"ext", ".txt"}}, "report"},
           {"basename", {{"path", "/a/b/report.txt"}, {"ext", nullptr}}, "report.txt"},
           {"dirname", {{"path", "/a/b/c"}}, "/a/b"},
           {"extname", {{"path", "x/archive.tar.gz"}}, "gz"},
           {"is_absolute", {{"path", "/x"}}, true},
           {"is_absolute", {{"path", "x"}}, false},
           {"join", {{"paths", {"a", "b/../c", "d"}}}, "a/c/d"},
           {"join", {{"paths", {"/a", "b"}}}, "/a/b"},
           {"normalize", {{"path", "/a/./b//c/.."}}, "/a/b"},
           {"normalize", {{"path", ""}}, "."},
       }) {
    int status = 0;
    EXPECT_EQ(call(std::string("plugin:path|") + c.command, c.args, &status), c.want)
        << c.command << " " << c.args.dump();
    EXPECT_EQ(status, 200);
  }
  int status = 0;
  // A name without an extension is an error, not an empty string.
  call("plugin:path|extname", {{"path", "/a/noext"}}, &status);
  EXPECT_EQ(status, 400);
  // rfind from position 0 only matches at the start, so this pins the prefix of the message and
  // leaves the parser's own wording after it open.
  EXPECT_EQ(call("plugin:path|join", {{"paths", "a"}}, &status)
                .get<std::string>()
                .rfind("invalid args `paths` for command `join`: ", 0),
            0u);
}

TEST(Builtins, AppFamilyNamesTheProgram) {
  EXPECT_EQ(call("plugin:app|name", json::object()), "Corvane");
  EXPECT_EQ(call("plugin:app|identifier", json::object()), "ai.corvane.quillon");
  EXPECT_EQ(call("plugin:app|version", json::object()), std::string(manifest::kVersion));
  EXPECT_TRUE(
      call("plugin:app|toolkit_version", json::object()).get<std::string>().starts_with("gtk 3."));
  auto icon = call("plugin:app|default_window_icon", json::object());
  // Four bytes for each pixel of a 32 by 32 icon, 4096 in all.
  EXPECT_EQ(icon["rgba"].size(), 32u * 32u * 4u);
}

TEST(Opener, TargetIsOneUnchangedArgument) {
  const std::string url = "https://example.com/a b?x=1&y=$(rm -rf ~);`id`";
  // Spaces, quotes and shell characters must come through untouched, because the address is one
  // element of an argument vector and no shell reads it.
  EXPECT_EQ(builtins::open_argv(url, std::nullopt, false),
            (std::vector<std::string>{"xdg-open", url}));
  // With the flag set, a target starting with a hyphen gets "./" in front; otherwise xdg-open
  // would take it for an option.
  EXPECT_EQ(builtins::open_argv("-rf", std::nullopt, true),
            (std::vector<std::string>{"xdg-open", "./-rf"}));
}

// Three things are decided here: the scheme, the program and the window. Schemes are compared by
// exact case, so HTTPS is refused where https passes. Naming a program refuses the address and
// adds the program to the message. A window outside the permission list gets the ACL text instead.
TEST(Opener, UrlRuleFollowsTheScopeAndTheWindow) {
  EXPECT_TRUE(builtins::check_open_url("main", "https://corvane.ai/x", std::nullopt).ok());
  EXPECT_TRUE(builtins::check_open_url("desktop-a1", "mailto:a@b.c", std::nullopt).ok());
  for (const char* url : {"file:///etc/passwd", "HTTPS://corvane.ai", "javascript:alert(1)"}) {
    auto s = builtins::check_open_url("main", url, std::nullopt);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), std::string("Not allowed to open url ") + url);
  }
  auto with = builtins::check_open_url("main", "https://a.b", std::string("firefox"));
  ASSERT_FALSE(with.ok());
  EXPECT_EQ(with.error(), "Not allowed to open url https://a.b with firefox");
  auto ghost = builtins::check_open_url("agent-ghost", "https://a.b", std::nullopt);
  ASSERT_FALSE(ghost.ok());
  EXPECT_EQ(ghost.error(), "Command plugin:opener|open_url not allowed by ACL");
}

TEST(Windows, RequestsMapToOwnPagesOnly) {
  manifest::WindowSettings s;
  s.label = "desktop-a1";
  s.url = {manifest::WindowUrl::Kind::App, "index.html#/desktop/a1"};
  // The window takes whole pixels, and the fraction is cut off: 640.5 becomes 640.
  s.width = 640.5;
  s.min_width = 300;
  auto wc = builtins::window_config(s);
  ASSERT_TRUE(wc.ok());
  EXPECT_EQ(wc->label, "desktop-a1");
  EXPECT_EQ(wc->url, "index.html#/desktop/a1");
  EXPECT_EQ(wc->width, 640);
  EXPECT_EQ(wc->min_width, 300);
  // No title was set above, so the program's own name is filled in.
  EXPECT_EQ(wc->title, "Corvane");
  s.url = {manifest::WindowUrl::Kind::External, "https://evil.example"};
  // Only the kind of address has changed since the request that succeeded, so that alone causes
  // the refusal.
  EXPECT_FALSE(builtins::window_config(s).ok());
}

TEST(Windows, CreateRejectsBadOptionsBeforeOpening) {
  int status = 0;
  // A label alone would do, but the icon given as a string can't be read, and the whole call fails
  // with 400 while parsing its arguments. No window is opened, which lets this run without a
  // display.
  auto text = call("plugin:window|create", {{"options", {{"label", "x"}, {"icon", "a"}}}}, &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(text.get<std::string>().rfind("invalid args `options` for command `create`: ", 0), 0u);
  // The message names the command that was called, and a missing options object is reported as
  // such, not as a bad value.
  text = call("plugin:webview|create_webview_window", json::object(), &status);
  EXPECT_EQ(text,
            "invalid args `options` for command `create_webview_window`: command "
            "create_webview_window missing required key options");
}

TEST(DeepLink, LinksAndDesktopEntry) {
  // The program's path and unknown flags are dropped, and the scheme has to be in lower case.
  EXPECT_EQ(builtins::links_in({"/usr/bin/quillon", "--x", "quillon://auth?code=1", "QUILLON://a"}),
            (std::vector<std::string>{"quillon://auth?code=1"}));
  const std::string entry = builtins::desktop_entry("/opt/my apps/quillon");
  // The space in the path forces the quotes. %u stays outside them, because the desktop puts the
  // link in its place at launch.
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/quillon\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quillon;\n"), std::string::npos);
  EXPECT_EQ(builtins::exec_quote("/usr/bin/quillon"), "/usr/bin/quillon");
  // The text is "/a/\\$x" in quotes: one backslash escapes the dollar sign within the quotes, and
  // that backslash is doubled because the value is itself a string in the desktop entry. A path
  // without special characters stays bare.
  EXPECT_EQ(builtins::exec_quote("/a/$x"), "\"/a/\\\\$x\"");
}

// The entry goes through the shared safe writer: whatever sits at the fixed
// temporary name older builds wrote through is neither followed nor written
// into, and the entry that lands is whole.
TEST(DeepLink, TheDesktopEntryIsWrittenSafely) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto victim = dir.file("victim", "keep me");
  const auto entry = dir.path / builtins::kDesktopFileName;
  const auto fixed_tmp = fs::path(entry.string() + ".tmp");
  // The link points at a file whose content is known, so a write through the old temporary name
  // would show up as a changed victim.
  fs::create_symlink(victim, fixed_tmp);
  dir.file(std::string(builtins::kDesktopFileName), "[Desktop Entry]\nExec=/old %u\n");

  ASSERT_TRUE(builtins::write_desktop_entry(dir.path, "/opt/quillon").ok());
  EXPECT_EQ(read_file(victim), "keep me");
  // symlink_status doesn't follow links, so this also fails if the entry has itself become a link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
  EXPECT_EQ(read_file(entry), builtins::desktop_entry("/opt/quillon"));
  for (const auto& e : fs::directory_iterator(dir.path)) {
    const auto name = e.path().filename().string();
    // The writer's own temporary has to be gone after a success; the planted ".tmp" has no further
    // dot and isn't matched.
    EXPECT_FALSE(name.starts_with(std::string(builtins::kDesktopFileName) + ".tmp.")) << name;
  }

  // A folder that cannot take the file fails with the command's own words.
  auto failed = builtins::write_desktop_entry(dir.path / "missing", "/opt/quillon");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("register quillon links: ")) << failed.error();
}

}  // namespace

namespace {

// Walks the permission table and looks up each key's family and command, so a command that is
// granted but not implemented fails here and not in front of the page. A new grant outside the
// event family needs both its command and a new total below.
TEST(Builtins, EveryGrantedKeyHasACommand) {
  auto authority = permissions::CommandAuthority::build();
  ASSERT_TRUE(authority.ok());
  std::size_t checked = 0;
  for (const auto& [key, grants] : authority->table().allowances) {
    auto k = builtins::split_key(key);
    ASSERT_TRUE(k) << key;
    if (k->family == "event") continue;  // served by the shell itself
    const builtins::Family* family = nullptr;
    for (const auto& f : builtins::families())
      if (f.name == k->family) family = &f;
    ASSERT_NE(family, nullptr) << key;
    EXPECT_NE(dispatch::find(family->commands, k->command), nullptr) << key;
    ++checked;
  }
  // The exact count keeps the loop from passing on an empty or shortened table.
  EXPECT_EQ(checked, 117u);
}

TEST(Builtins, ImagesLiveUntilClosed) {
  // Two pixels by one at four bytes each make the eight values given. The answer is a number that
  // stands for the image in later calls.
  const json rid =
      call("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}), (json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(call("plugin:image|rgba", {{"rid", rid}}), (json{1, 2, 3, 4, 5, 6, 7, 8}));
  // Closing goes through the resources family, not the image one, and answers null. After it the
  // same number is unknown, and asking for the size fails with 400.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), nullptr);
  int status = 0;
  call("plugin:image|size", {{"rid", rid}}, &status);
  EXPECT_EQ(status, 400);
  // Three bytes can't fill two pixels, which need eight, so no image is made.
  call("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}}, &status);
  EXPECT_EQ(status, 400);
}

}  // namespace

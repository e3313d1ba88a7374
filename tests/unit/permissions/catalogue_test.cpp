/*
 * Pins down the permission catalogue: which families it holds, how many commands and permissions
 * each has, and the order of their default sets. The tests read one shared catalogue and compare
 * it with literal lists and totals, so a new command means changing the family's row and the
 * totals together. Other tests follow names through the lookups: a qualified name is split into
 * family and identifier, the identifier is found inside one manifest, and sets are expanded into
 * single permissions whose commands form the keys.
 */
#include "permissions/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "permissions/families.hpp"

namespace permissions {
namespace {

using Names = std::vector<std::string>;

// Built once and handed out by reference, so a pointer into it, such as the one set() returns for
// a default set, stays valid across the tests.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue c = build_catalogue();
  return c;
}

// Every command name a manifest's permissions allow or deny.
std::set<std::string> commands_of(const PermissionManifest& m) {
  // A set is used because allow- and deny- twins name the same command: allow-new and deny-new add
  // new only once.
  std::set<std::string> out;
  for (const auto& [id, p] : m.permissions) {
    out.insert(p.allowed_commands.begin(), p.allowed_commands.end());
    out.insert(p.denied_commands.begin(), p.denied_commands.end());
  }
  return out;
}

TEST(Catalogue, HoldsSeventeenKeysInByteOrder) {
  // Byte order puts core before its own longer keys, and deep-link before device because e sorts
  // before v. The literal list must keep that order, as the comparison is by position.
  const Names expected{"core",      "core:app",       "core:event", "core:image",   "core:menu",
                       "core:path", "core:resources", "core:tray",  "core:webview", "core:window",
                       "deep-link", "device",         "dialog",     "notification", "opener",
                       "recorder",  "updater"};
  Names keys;
  for (const auto& [key, m] : catalogue()) keys.push_back(key);
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(catalogue().contains("linux-media"));
  EXPECT_FALSE(catalogue().contains("single-instance"));
  // The family key keeps its core: prefix here, although command_key drops it when it forms
  // plugin:window|set_focus.
  EXPECT_FALSE(catalogue().contains("window"));
}

TEST(Catalogue, CountsCommandsAndPermissions) {
  std::size_t commands = 0, permissions = 0;
  for (const auto& [key, m] : catalogue()) {
    commands += commands_of(m).size();
    permissions += m.permissions.size();
  }
  EXPECT_EQ(commands, 195u);
  // 195 commands with an allow- and a deny- permission each make 390; dialog's ask and confirm
  // pairs add 4 and opener's allow-default-urls adds 1, giving 395.
  EXPECT_EQ(permissions, 395u);
}

// One expected row: key selects the manifest, commands counts distinct command names, permissions
// counts allow- and deny- entries together, and default_members lists the default set in stored
// order.
struct FamilyCase {
  std::string key;
  std::size_t commands;
  std::size_t permissions;
  Names default_members;
};

// Fifteen of the seventeen families have a row; device and recorder have no default set and get
// their own test. The core row has no commands, only references to the default sets of nine
// sub-families. In the other rows permissions is twice commands, except for dialog with 3 and 10
// and opener with 3 and 7.
const std::vector<FamilyCase> family_cases = {
    {"core",
     0,
     0,
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     16,
     32,
     {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
      "allow-supports-multiple-windows"}},
    {"core:event", 4, 8, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     5,
     10,
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     22,
     44,
     {"allow-new",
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
      "allow-set-icon"}},
    {"core:path",
     8,
     16,
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", 1, 2, {"allow-close"}},
    {"core:tray",
     12,
     24,
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     18,
     36,
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window", 79, 158, {"allow-get-all-windows",    "allow-scale-factor",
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
                              "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
    {"deep-link", 4, 8, {"allow-get-current"}},
    {"dialog", 3, 10, {"allow-message", "allow-save", "allow-open"}},
    {"notification",
     16,
     32,
     {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
      "allow-register-action-types", "allow-register-listener", "allow-cancel", "allow-get-pending",
      "allow-remove-active", "allow-get-active", "allow-check-permissions", "allow-show",
      "allow-batch", "allow-list-channels", "allow-delete-channel", "allow-create-channel",
      "allow-permission-state"}},
    {"opener", 3, 7, {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    {"updater",
     4,
     8,
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

TEST(Catalogue, EachFamilyHasItsCountsAndDefaultSetInStoredOrder) {
  for (const FamilyCase& c : family_cases) {
    SCOPED_TRACE(c.key);
    auto it = catalogue().find(c.key);
    // ASSERT ends the test here because the next line dereferences the iterator.
    ASSERT_NE(it, catalogue().end());
    const PermissionManifest& m = it->second;
    EXPECT_EQ(commands_of(m).size(), c.commands);
    EXPECT_EQ(m.permissions.size(), c.permissions);
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    // Vectors compare element by element, so a default set with the right members in another order
    // fails.
    EXPECT_EQ(m.default_set->members, c.default_members);
    // Compares addresses, not contents: set() must hand out the stored default set itself rather
    // than a copy.
    EXPECT_EQ(m.set("default"), &*m.default_set);
    // Members of a family's own set name its allow- permissions, never a deny-.
    if (c.key != "core") {
      for (const std::string& member : c.default_members) {
        // These members are bare names that resolve in the same manifest. Core is left out since
        // its members, such as core:path:default, point at sets in other families.
        const Permission* p = m.permission(member);
        ASSERT_NE(p, nullptr) << member;
        EXPECT_TRUE(p->denied_commands.empty()) << member;
      }
    }
  }
}

// The rule: a permission governs exactly one command, on the side its prefix names, and its
// identifier is that prefix plus the command with underscores turned into hyphens. So
// allow-set-focus governs set_focus and has the twin deny-set-focus.
TEST(Catalogue, PermissionsFollowThePairRule) {
  for (const auto& [key, m] : catalogue()) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.version || p.description || p.denied_scope || p.platforms);
      // This entry carries a scope and no command, and it has no deny- twin, so the checks below
      // would fail on it.
      if (id == "allow-default-urls") continue;
      EXPECT_FALSE(p.allowed_scope.has_value());
      const bool allow = id.starts_with("allow-");
      // Must hold before the substr calls below, which cut a fixed number of characters on the
      // strength of this prefix.
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      const auto& governs = allow ? p.allowed_commands : p.denied_commands;
      const auto& other = allow ? p.denied_commands : p.allowed_commands;
      ASSERT_EQ(governs.size(), 1u);
      EXPECT_TRUE(other.empty());
      std::string word = governs[0];
      for (char& ch : word)
        if (ch == '_') ch = '-';
      // allow- is six characters and deny- five, so allow-close becomes deny-close and the other
      // way round.
      const std::string twin = allow ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_NE(m.permission(twin), nullptr);
      // These identifiers differ from their command: the rule would turn message into
      // allow-message, not allow-ask.
      if (key == "dialog" && (id.ends_with("-ask") || id.ends_with("-confirm"))) {
        EXPECT_EQ(governs[0], "message");
      } else {
        EXPECT_EQ(id, (allow ? "allow-" : "deny-") + word);
      }
    }
  }
}

TEST(Catalogue, NamesAreLookedUpExactlyWithinTheirFamily) {
  const PermissionManifest& menu = catalogue().at("core:menu");
  // Of the four spellings tried, only the hyphenated one with its prefix is found; the command
  // name remove_at does not work as an identifier.
  EXPECT_NE(menu.permission("allow-remove-at"), nullptr);
  EXPECT_EQ(menu.permission("allow-remove_at"), nullptr);
  EXPECT_EQ(menu.permission("remove_at"), nullptr);
  EXPECT_EQ(menu.permission("remove-at"), nullptr);
  // allow-remove is also the start of allow-remove-at, so this shows that the shorter name does
  // not pull in the longer one's command.
  EXPECT_EQ(menu.permission("allow-remove")->allowed_commands, Names{"remove"});
  EXPECT_EQ(menu.permission("allow-text")->allowed_commands, Names{"text"});
  // Sets and permissions are separate lookups: allow-new is a permission and no set, while default
  // further down is a set and no permission.
  EXPECT_EQ(menu.set("allow-new"), nullptr);
  EXPECT_EQ(catalogue().at("core:webview").permission("allow-webview-size")->allowed_commands,
            Names{"webview_size"});
  EXPECT_EQ(catalogue().at("core:window").permission("allow-set-focus")->allowed_commands,
            Names{"set_focus"});
  EXPECT_NE(catalogue().at("core:window").permission("allow-toggle-maximize"), nullptr);
  EXPECT_EQ(catalogue().at("core:window").permission("default"), nullptr);
  // Bare names repeat across families; each family's permission is its own.
  for (const char* family : {"core:image", "core:menu", "core:tray"})
    EXPECT_EQ(catalogue().at(family).permission("allow-new")->allowed_commands, Names{"new"});
}

TEST(Catalogue, DialogAskAndConfirmGovernMessage) {
  // Three identifiers share one command, which is how dialog comes to ten permissions over three
  // commands: five allow- and five deny-.
  const PermissionManifest& dialog = catalogue().at("dialog");
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"})
    EXPECT_EQ(dialog.permission(id)->allowed_commands, Names{"message"}) << id;
  for (const char* id : {"deny-ask", "deny-confirm", "deny-message"})
    EXPECT_EQ(dialog.permission(id)->denied_commands, Names{"message"}) << id;
  EXPECT_EQ(commands_of(dialog), (std::set<std::string>{"message", "open", "save"}));
}

TEST(Catalogue, OpenerDefaultUrlsCarriesFourPatternsAndNoTwin) {
  const PermissionManifest& opener = catalogue().at("opener");
  const Permission* p = opener.permission("allow-default-urls");
  ASSERT_NE(p, nullptr);
  // With no command on either side, this permission opens no call by itself; it only contributes
  // URL patterns as scope.
  EXPECT_TRUE(p->allowed_commands.empty());
  EXPECT_TRUE(p->denied_commands.empty());
  EXPECT_EQ(opener.permission("deny-default-urls"), nullptr);
  ASSERT_TRUE(p->allowed_scope.has_value());
  std::vector<std::string> urls;
  for (const ScopeDatum& d : *p->allowed_scope) {
    ASSERT_NE(d.as_map(), nullptr);
    ASSERT_EQ(d.as_map()->size(), 1u);
    // Each scope entry is a map whose single key is url, and the patterns are compared in stored
    // order.
    urls.push_back(*d.as_map()->at("url").as_text());
  }
  EXPECT_EQ(urls, (Names{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Catalogue, LocalPluginsHaveEmptyManifestsWithoutADefaultSet) {
  // Both keys exist in the catalogue although their manifests are empty, so at() finds them;
  // without a default set, set() returns null rather than an empty set.
  for (const char* key : {"device", "recorder"}) {
    const PermissionManifest& m = catalogue().at(key);
    EXPECT_FALSE(m.default_set.has_value()) << key;
    EXPECT_EQ(m.set("default"), nullptr) << key;
    EXPECT_TRUE(m.permissions.empty()) << key;
    EXPECT_TRUE(m.permission_sets.empty()) << key;
    EXPECT_FALSE(m.global_scope_schema.has_value()) << key;
  }
}

TEST(Catalogue, CoreDefaultSetExpandsToNinetyTwoCoreAllowances) {
  auto expanded = expand(catalogue(), "core", "default");
  ASSERT_TRUE(expanded.ok()) << expanded.error();
  // Sum of the nine default sets in core's order: path 8, event 4, window 28, webview 4, app 8,
  // image 5, resources 1, menu 22, tray 12.
  EXPECT_EQ(expanded->size(), 92u);
  std::set<std::string> distinct;
  for (const ExpandedPermission& e : *expanded) {
    EXPECT_TRUE(e.family.starts_with("core:")) << e.family;
    EXPECT_TRUE(e.permission->identifier.starts_with("allow-"));
    EXPECT_EQ(e.permission->allowed_commands.size(), 1u);
    EXPECT_TRUE(e.permission->denied_commands.empty());
    distinct.insert(command_key(e.family, e.permission->allowed_commands[0]));
  }
  // As many distinct keys as entries means that no command is granted twice across the families.
  EXPECT_EQ(distinct.size(), 92u);
  // The first member set, path, leads in its own stored order.
  EXPECT_EQ((*expanded)[0].permission->identifier, "allow-resolve-directory");
}

TEST(Catalogue, ExpandingAnUnknownNameFails) {
  // Three separate failures: a known family without that permission, an unknown family, and a
  // known family with no default set.
  EXPECT_FALSE(expand(catalogue(), "core:window", "allow-fly").ok());
  EXPECT_FALSE(expand(catalogue(), "linux-media", "default").ok());
  EXPECT_FALSE(expand(catalogue(), "device", "default").ok());
}

TEST(Catalogue, QualifiedNamesSplitAtTheLastColon) {
  auto q = split_qualified("core:window:default");
  ASSERT_TRUE(q.has_value());
  // Splitting at the first colon would give core and window:default, so the colon inside the
  // family name has to survive.
  EXPECT_EQ(q->family, "core:window");
  EXPECT_EQ(q->identifier, "default");
  // Without a colon there is no family to look in, so the result is empty.
  EXPECT_FALSE(split_qualified("default").has_value());
  EXPECT_EQ(command_key("core:window", "set_focus"), "plugin:window|set_focus");
  EXPECT_EQ(command_key("dialog", "message"), "plugin:dialog|message");
}

TEST(Catalogue, ShellVersionQuerySortsBetweenItsNeighbours) {
  // The test below demands strictly ascending command lists; this constant's place is between
  // these two names in byte order.
  EXPECT_GT(shell_version_command, std::string_view("supports_multiple_windows"));
  EXPECT_LT(shell_version_command, std::string_view("version"));
  EXPECT_NE(catalogue().at("core:app").permission("allow-toolkit-version"), nullptr);
}

TEST(Catalogue, FamilyTablesListCommandsSortedAndOnce) {
  for (const FamilyTable& t : family_tables()) {
    // Strict less-than rejects duplicates as well as disorder. Starting at 1 lets empty and
    // one-command tables pass without reading before the start.
    for (std::size_t i = 1; i < t.commands.size(); ++i)
      EXPECT_LT(t.commands[i - 1], t.commands[i]) << t.key;
  }
}

}  // namespace
}  // namespace permissions

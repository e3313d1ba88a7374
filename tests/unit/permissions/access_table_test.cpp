/*
 * Checks the access table built from the permission catalogue, and how resolve treats small
 * hand-made capabilities. Tests of the finished table share one instance through table(), which
 * they only read, and take the long expected lists from expected_table.hpp. The last two tests
 * call resolve on a fresh catalogue, so their outcomes never touch the shared instance.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "expected_table.hpp"
#include "permissions/capabilities.hpp"

namespace permissions {
namespace {

using Names = std::vector<std::string>;

// The table is built on the first call and kept for the whole run, so the tests can run in
// whatever order.
const ResolvedAccessTable& table() {
  static const ResolvedAccessTable t = [] {
    auto built = build_access_table(build_catalogue());
    EXPECT_TRUE(built.ok()) << built.error();
    return std::move(built).value();
  }();
  return t;
}

Names glob_texts(const std::vector<Glob>& globs) {
  Names out;
  for (const Glob& g : globs) out.push_back(g.text());
  return out;
}

TEST(AccessTable, EqualsTheWrittenOutTableGrantOrderIncluded) {
  ASSERT_EQ(table().allowances.size(), std::size(testdata::expected_allowances));
  // Both sequences are walked in step, so the expected list must follow the table's iteration
  // order; the size check above keeps actual from running past the end.
  auto actual = table().allowances.begin();
  for (const testdata::ExpectedEntry& expected : testdata::expected_allowances) {
    ASSERT_EQ(actual->first, expected.key);
    SCOPED_TRACE(actual->first);
    const auto& grants = actual->second;
    ASSERT_EQ(grants.size(), expected.grants.size());
    for (std::size_t i = 0; i < grants.size(); ++i) {
      EXPECT_TRUE(grants[i].origin.is_local());
      EXPECT_TRUE(grants[i].webview_globs.empty());
      EXPECT_FALSE(grants[i].scope_id.has_value());
      // Each character of expected.grants stands for one grant: 'G' means the agent-ghost window
      // alone, another letter the desktop-* and main pair. Position counts, so the same grants in
      // a different order fail.
      const Names windows =
          expected.grants[i] == 'G' ? Names{"agent-ghost"} : Names{"desktop-*", "main"};
      EXPECT_EQ(glob_texts(grants[i].window_globs), windows);
    }
    ++actual;
  }
}

TEST(AccessTable, HasNoDenialsNoCommandScopesAndOneGlobalScope) {
  EXPECT_TRUE(table().denials.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_FALSE(table().own_manifest);
  ASSERT_EQ(table().global_scopes.size(), 1u);
  const ScopeRecord& opener = table().global_scopes.at("opener");
  EXPECT_TRUE(opener.denied.empty());
  ASSERT_EQ(opener.allowed.size(), std::size(testdata::expected_opener_urls));
  for (std::size_t i = 0; i < opener.allowed.size(); ++i) {
    const ScopeDatum::Map* map = opener.allowed[i].as_map();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ(*map->at("url").as_text(), testdata::expected_opener_urls[i]);
  }
}

TEST(AccessTable, LeavesSeventyFourCatalogueCommandsWithoutAnEntry) {
  const PermissionCatalogue catalogue = build_catalogue();
  std::set<std::string> ungranted;
  for (const auto& [family, m] : catalogue)
    for (const auto& [id, p] : m.permissions)
      for (const std::string& c : p.allowed_commands) {
        const std::string key = command_key(family, c);
        // The set counts a key once even when several permissions allow it, as dialog's ask,
        // confirm and message do. The catalogue test counts 195 commands, so 74 left out means 121
        // have an entry.
        if (!table().allowances.contains(key)) ungranted.insert(key);
      }
  EXPECT_EQ(ungranted.size(), 74u);
  for (const char* key :
       {"plugin:window|minimize", "plugin:dialog|open", "plugin:opener|open_path",
        "plugin:updater|check", "plugin:app|exit", "plugin:webview|set_webview_zoom"})
    EXPECT_TRUE(ungranted.contains(key)) << key;
  for (const auto& [key, grants] : table().allowances) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    EXPECT_FALSE(key.starts_with("plugin:updater|") || key.starts_with("plugin:device|") ||
                 key.starts_with("plugin:recorder|"))
        << key;
  }
}

TEST(AccessTable, ResolutionFailsOnANameTheCatalogueLacks) {
  constexpr std::string_view windows[] = {"main"};
  // This name ends in a doubled s; the next one exists in core:window but has no family in front,
  // so neither resolves.
  constexpr std::string_view misspelt[] = {"core:window:allow-set-focuss"};
  constexpr std::string_view unqualified[] = {"allow-set-focus"};
  const Capability bad[] = {{"bad", windows, misspelt}};
  const Capability bare[] = {{"bare", windows, unqualified}};
  const PermissionCatalogue catalogue = build_catalogue();
  EXPECT_FALSE(resolve(catalogue, bad).ok());
  EXPECT_FALSE(resolve(catalogue, bare).ok());
}

TEST(AccessTable, ResolutionTurnsDenyingPermissionsIntoRefusals) {
  constexpr std::string_view windows[] = {"main"};
  constexpr std::string_view names[] = {"core:window:deny-close", "core:window:allow-close"};
  const Capability caps[] = {{"mixed", windows, names}};
  auto resolved = resolve(build_catalogue(), caps);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  // A command both denied and allowed stays in both maps; resolving does not cancel one against
  // the other.
  EXPECT_EQ(resolved->denials.size(), 1u);
  EXPECT_TRUE(resolved->denials.contains("plugin:window|close"));
  EXPECT_EQ(resolved->allowances.size(), 1u);
}

}  // namespace
}  // namespace permissions

// The values the rest of the program reads from the application context.
#include "manifest/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

namespace {

class Context : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so a test may edit its context without
  // affecting the others.
  manifest::ApplicationContext ctx = manifest::build_app_context(manifest::embedded_assets());
};

TEST_F(Context, Identity) {
  EXPECT_EQ(ctx.config.identifier, "ai.corvane.quillon");
  EXPECT_EQ(ctx.config.version, std::string(manifest::kVersion));
  EXPECT_EQ(ctx.package_info.version.to_string(), std::string(manifest::kVersion));
  // The version is repeated here as plain numbers, so a change of kVersion must be made here too.
  EXPECT_EQ(ctx.package_info.version, (manifest::SemVer{0, 8, 146, "", ""}));
  EXPECT_EQ(ctx.package_info.authors, "Corvane");
  EXPECT_EQ(ctx.package_info.description, "Corvane, the Corvane agent workspace");
  EXPECT_EQ(ctx.package_info.crate_name, "quillon");
  EXPECT_FALSE(ctx.app_icon);
  EXPECT_FALSE(ctx.plugin_page_scripts);
  EXPECT_FALSE(ctx.config.app.enable_gtk_app_id);
  EXPECT_FALSE(ctx.config.app.with_global_page_interface);
}

TEST_F(Context, NameProductAndTitleAreEqualButSeparateCopies) {
  ASSERT_EQ(ctx.config.app.windows.size(), 1u);
  // Taken by reference: the write below goes into the configuration itself, which the lookup of
  // `main` then reads back.
  auto& title = ctx.config.app.windows[0].title;
  ASSERT_TRUE(title && ctx.config.product_name);
  EXPECT_EQ(ctx.package_info.name, "Corvane");
  EXPECT_EQ(*ctx.config.product_name, "Corvane");
  EXPECT_EQ(*title, "Corvane");
  // Two of the three equal texts are changed and the third must stay as it was. If any of them
  // shared storage, one edit would show up in another.
  ctx.package_info.name += "!";
  *title = "Other";
  EXPECT_EQ(*ctx.config.product_name, "Corvane");
  EXPECT_EQ(ctx.package_info.name, "Corvane!");
  EXPECT_EQ(ctx.config.window("main")->title, "Other");
}

TEST_F(Context, DefaultWindowIconIsOpaque32By32Rgba) {
  ASSERT_TRUE(ctx.default_window_icon);
  const auto& icon = *ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The fourth byte of each pixel is its alpha, hence the start at 3 and the step of 4: 32 x 32 x
  // 4 = 4096 bytes, so 1024 alpha values are checked.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
  // A borrowed view of static pixels, not a copy per context.
  auto other = manifest::build_app_context(manifest::AssetTable{});
  EXPECT_EQ(other.default_window_icon->rgba.data(), icon.rgba.data());
}

TEST_F(Context, WindowsSecurityAndBuild) {
  const manifest::WindowSettings* main = ctx.config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(*main, manifest::main_window_settings());
  // A label that is not configured gives null rather than a default window, so callers must check
  // the pointer.
  EXPECT_EQ(ctx.config.window("desktop-1"), nullptr);

  const auto& sec = ctx.config.app.security;
  EXPECT_EQ(sec.csp, manifest::kProductionPolicy);
  EXPECT_EQ(sec.dev_csp, manifest::kDevelopmentPolicy);
  // The lengths pin the exact policy texts: adding or removing even one character in a policy
  // means updating its number here.
  EXPECT_EQ(manifest::kProductionPolicy.size(), 406u);
  EXPECT_EQ(manifest::kDevelopmentPolicy.size(), 442u);
  EXPECT_FALSE(sec.headers);
  EXPECT_FALSE(sec.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(sec.asset_protocol.enable);
  EXPECT_FALSE(sec.freeze_prototype);
  EXPECT_EQ(manifest::pattern_name(sec.pattern), "brownfield");

  ASSERT_TRUE(ctx.config.build.dev_url);
  EXPECT_EQ(ctx.config.build.dev_url->to_string(), "http://localhost:1420/");
  EXPECT_EQ(ctx.config.build.dev_url->port, 1420);
  ASSERT_TRUE(ctx.config.build.frontend_dist);
  EXPECT_EQ(ctx.config.build.frontend_dist->kind, manifest::FrontendDist::Kind::Directory);
  ASSERT_EQ(ctx.config.bundle.icon.size(), 5u);
  EXPECT_EQ(ctx.config.bundle.icon.front(), "icons/32x32.png");
  EXPECT_EQ(ctx.config.bundle.android_min_sdk_version, 24u);
}

TEST_F(Context, TheAssetTableMovesIntoTheContext) {
  ASSERT_TRUE(ctx.assets);
  EXPECT_TRUE(ctx.assets->get("/index.html"));
}

TEST_F(Context, PluginSettings) {
  const auto& plugins = ctx.config.plugins;
  EXPECT_EQ(plugins.entries.size(), 2u);
  // A plugin without settings gives null, not an empty object.
  EXPECT_EQ(plugins.get("opener"), nullptr);
  ASSERT_NE(plugins.get("deep-link"), nullptr);
  // The dump has no whitespace, so the whole value can be compared as one text, and an extra key
  // would fail the test.
  EXPECT_EQ(plugins.get("deep-link")->dump(), R"({"desktop":{"schemes":["quillon"]}})");

  const nlohmann::json* updater = plugins.get("updater");
  ASSERT_NE(updater, nullptr);
  ASSERT_EQ((*updater)["endpoints"].size(), 1u);
  EXPECT_EQ((*updater)["endpoints"][0],
            "https://coordinator.corvane.ai/app-updates/quillon/manifest");
  EXPECT_EQ(updater->begin().key(), "endpoints");

  std::string pubkey = (*updater)["pubkey"];
  ASSERT_EQ(pubkey.size(), 152u);
  // Base64 text is longer than what it decodes to, here at most 152 / 4 x 3 = 114 bytes, so a
  // buffer of the text's own size is large enough.
  std::string decoded(pubkey.size(), '\0');
  std::size_t len = 0;
  // With a null end pointer libsodium returns 0 only if it consumed the whole text, so stray
  // characters after the key fail here.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              pubkey.data(), pubkey.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  // Without this cut the unused tail of zero bytes would stay in the string, and the check for a
  // final newline would fail.
  decoded.resize(len);
  // A minisign public-key file: comment line, then "RW…" (Ed25519 key, 42 bytes).
  auto newline = decoded.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key "));
  std::string key_line = decoded.substr(newline + 1);
  ASSERT_TRUE(key_line.ends_with("\n"));
  key_line.pop_back();
  // 56 Base64 characters are 14 groups of three bytes, which gives the 42 bytes with no padding.
  EXPECT_EQ(key_line.size(), 56u);
  EXPECT_TRUE(key_line.starts_with("RW"));
}

}  // namespace

/*
 * Drives AttachmentGrants over real files in temporary folders. grant resolves each path to its
 * canonical form, leaves out what it can't resolve and notes the time; is_granted resolves the
 * asked path the same way and compares the grant's age with kValidFor. The time is passed in, so a
 * day can go by without waiting.
 */
#include "attachments/attachment_grants.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using attachments::AttachmentGrants;

TEST(AttachmentGrants, GrantsResolvablePathsAndReturnsTheirCanonicalForm) {
  TempDir dir;
  auto a = dir.file("a.txt");
  fs::create_symlink(a, dir.path / "link");
  const auto canonical = fs::canonical(a).string();
  AttachmentGrants grants;
  auto now = AttachmentGrants::Clock::now();
  auto granted =
      grants.grant({a, dir.path / "missing", dir.path / "link", dir.path / "." / "a.txt"}, now);
  // One entry for each path that resolved, in the order given and with repeats kept; the missing
  // file simply has none.
  EXPECT_EQ(granted, (std::vector<std::string>{canonical, canonical, canonical}));
  // Three given forms, one canonical file.
  EXPECT_EQ(grants.size(), 1u);
  EXPECT_TRUE(grants.is_granted(dir.path / "link", now));
  EXPECT_FALSE(grants.is_granted(dir.path / "missing", now));
}

TEST(AttachmentGrants, RelativePathsResolveFromTheCurrentDirectory) {
  TempDir dir;
  dir.file("rel.txt");
  auto old = fs::current_path();
  fs::current_path(dir.path);
  AttachmentGrants grants;
  auto granted = grants.grant({"rel.txt"});
  // The working directory belongs to the whole process, so it is put back right after the grant.
  // The grant still holds afterwards because it was stored under the absolute path.
  fs::current_path(old);
  EXPECT_EQ(granted, std::vector<std::string>{fs::canonical(dir.path / "rel.txt").string()});
  EXPECT_TRUE(grants.is_granted(dir.path / "rel.txt", AttachmentGrants::Clock::now()));
}

TEST(AttachmentGrants, ADayOldGrantExpiresAndIsDroppedAtTheNextGrant) {
  TempDir dir;
  auto a = dir.file("a");
  auto b = dir.file("b");
  AttachmentGrants grants;
  auto t0 = AttachmentGrants::Clock::now();
  (void)grants.grant({a}, t0);
  EXPECT_TRUE(grants.is_granted(a, t0 + AttachmentGrants::kValidFor - std::chrono::seconds(1)));
  // The end is exclusive: an age of exactly kValidFor is already too old.
  EXPECT_FALSE(grants.is_granted(a, t0 + AttachmentGrants::kValidFor));
  (void)grants.grant({b}, t0 + AttachmentGrants::kValidFor);
  EXPECT_EQ(grants.size(), 1u);  // a's grant was removed
  // Granting again refreshes the time.
  (void)grants.grant({b}, t0 + 2 * AttachmentGrants::kValidFor - std::chrono::seconds(10));
  // The grant is ten seconds old here. Had the second grant kept the first time, its age would be
  // exactly kValidFor and this would fail.
  EXPECT_TRUE(grants.is_granted(b, t0 + 2 * AttachmentGrants::kValidFor));
}

TEST(AttachmentGrants, InvalidUtf8InAGivenPathIsReplaced) {
  TempDir dir;
  auto odd = dir.file("bad\xff.txt");
  AttachmentGrants grants;
  auto granted = grants.grant({odd});
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0], (fs::canonical(dir.path) / "bad\xEF\xBF\xBD.txt").string());
}

TEST(LossyUtf8, ReplacesEachBrokenSequence) {
  EXPECT_EQ(attachments::lossy_utf8("plain é"), "plain é");
  EXPECT_EQ(attachments::lossy_utf8("a\xff"
                                    "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A sequence cut short gives one replacement character, not one for each byte; the three bytes
  // of the surrogate below also give just one.
  EXPECT_EQ(attachments::lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(attachments::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD");  // a surrogate
}

}  // namespace

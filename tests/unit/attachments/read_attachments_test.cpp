// Reading granted files for a send: the day's boundary, links, deleted and
// odd files, and the size cap.
#include "attachments/read_attachments.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using attachments::AttachmentGrants;
using attachments::read_attachments;

// The clock value is handed in, so one grant can be read at four ages. One millisecond under the
// day still reads, the day itself is refused, and the message asks for the file to be attached
// again.
TEST(ReadAttachments, ValidForJustUnderADayAndRefusedAtTheDay) {
  TempDir dir;
  auto a = dir.file("notes.txt", "hello");
  AttachmentGrants grants;
  const auto t0 = AttachmentGrants::Clock::now();
  (void)grants.grant({a}, t0);
  const auto day = AttachmentGrants::kValidFor;
  struct Case {
    AttachmentGrants::Clock::duration after;
    bool ok;
  } cases[] = {{{}, true},
               {day - std::chrono::milliseconds(1), true},
               {day, false},
               {day + std::chrono::hours(1), false}};
  for (const auto& c : cases) {
    // The path is passed as a plain string, as a send would name it, and is matched with the grant
    // again on each read.
    auto read = read_attachments(grants, {a.string()}, t0 + c.after);
    ASSERT_EQ(read.ok(), c.ok) << std::chrono::duration<double>(c.after).count();
    if (c.ok) {
      ASSERT_EQ(read->size(), 1u);
      EXPECT_EQ((*read)[0].name, "notes.txt");
      EXPECT_EQ((*read)[0].bytes, "hello");
    } else {
      EXPECT_EQ(read.error(), "notes.txt can't be sent. Attach it again.");
    }
  }
  // Reading does not use the grant up.
  EXPECT_TRUE(read_attachments(grants, {a.string()}, t0).ok());
}

// Grants are held by canonical path, so one given through the link also covers the target and a
// spelling with "." in it.
TEST(ReadAttachments, AGrantThroughALinkCoversEveryPathToTheSameFile) {
  TempDir dir;
  auto real = dir.file("real.bin", "data");
  fs::create_symlink(real, dir.path / "via-link");
  AttachmentGrants grants;
  const auto now = AttachmentGrants::Clock::now();
  (void)grants.grant({dir.path / "via-link"}, now);
  auto read = read_attachments(
      grants,
      {real.string(), (dir.path / "." / "real.bin").string(), (dir.path / "via-link").string()},
      now);
  ASSERT_TRUE(read.ok()) << read.error();
  // Three paths to one file give three attachments: repeats aren't merged, and each is read in
  // full.
  ASSERT_EQ(read->size(), 3u);
  // Named by the path as given, in the order given.
  EXPECT_EQ((*read)[0].name, "real.bin");
  EXPECT_EQ((*read)[2].name, "via-link");
  for (const auto& att : *read) EXPECT_EQ(att.bytes, "data");
}

// Two kinds of failure are told apart. A path without a grant gets the request to attach it again;
// a granted one that can't be read gets "read", its name and the reason.
TEST(ReadAttachments, FailuresNameTheFileAndStopTheRead) {
  TempDir dir;
  auto kept = dir.file("kept.txt");
  auto gone = dir.file("gone.txt");
  auto never = dir.file("never.txt");
  // This name isn't valid UTF-8, so the message says "file" in its place.
  auto odd = dir.file("odd\xff.txt");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  AttachmentGrants grants;
  const auto now = AttachmentGrants::Clock::now();
  (void)grants.grant({kept, gone, dir.path / "pipe"}, now);
  // Removed only after the grant, so the grant is still found and the failure comes from opening
  // the file.
  fs::remove(gone);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {gone.string(), "read gone.txt: No such file or directory"},
      {never.string(), "never.txt can't be sent. Attach it again."},
      {odd.string(), "file can't be sent. Attach it again."},
      // A named pipe is refused without blocking on it.
      {(dir.path / "pipe").string(), "read pipe: is a named pipe"},
  };
  for (const auto& c : cases) {
    // The readable file goes first in each case, so a later failure has to discard what was
    // already read instead of returning part of it.
    auto read = read_attachments(grants, {kept.string(), c.path}, now);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error(), c.error);
  }
  // With nothing to attach the read succeeds, so a send without files needs no special case.
  EXPECT_TRUE(read_attachments(grants, {}, now).ok());
}

TEST(ReadAttachments, RefusesAFilePastTheCapWithoutReadingIt) {
  TempDir dir;
  auto big = dir.path / "big.iso";
  {
    // A sparse file: large on paper, nothing on disk.
    std::ofstream(big, std::ios::binary).close();
    // 3 shifted by 30 bits is 3 GiB, well past the default cap of 256 MiB. The cast comes first
    // because the result doesn't fit a 32-bit int.
    fs::resize_file(big, (std::uintmax_t(3) << 30));
  }
  auto small = dir.file("small.txt", std::string(2048, 'x'));
  AttachmentGrants grants;
  const auto now = AttachmentGrants::Clock::now();
  (void)grants.grant({big, small}, now);
  auto read = read_attachments(grants, {big.string()}, now);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "big.iso is larger than 256 MiB and can't be sent.");
  // The cap counts bytes: a file of exactly the cap is read, one byte more is not.
  EXPECT_TRUE(read_attachments(grants, {small.string()}, now, 2048).ok());
  // The last argument replaces the default cap, so 2048 bytes are enough to try the boundary: a
  // cap of 2048 takes the file and 2047 refuses it.
  auto over = read_attachments(grants, {small.string()}, now, 2047);
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().find("small.txt is larger than"), std::string::npos);
}

}  // namespace

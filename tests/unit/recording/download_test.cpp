// The transcript download: refusals before anything is asked, the dialog,
// the content streamed into a staging folder under the cap and checked
// against its announced size, the safe replace of the chosen file, and the
// staging folder gone on every path.
#include "recording/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "eventually.hpp"
#include "recording_fixture.hpp"
#include "temp_dir.hpp"
#include "voice/timing.hpp"

namespace {

using namespace recording_test;
using namespace std::chrono_literals;

// 21 bytes long: 12 for the heading, 2 line ends, 6 for `Hello.` and a last line end. The default
// size in transcript_file has to agree with it.
const std::string kContent = "# Transcript\n\nHello.\n";

// The slash in the room id is deliberate: it has to be escaped when the id becomes part of a path.
J saved_record(J files) {
  return {{"session", {{"id", kSession}, {"state", "saved"}, {"room_id", "room/1"}}},
          {"files", std::move(files)}};
}
// A null name leaves the key out, while any other value is put in as it is, which lets a test send
// a name that is not a string. The space in the ref must be escaped too.
J transcript_file(J size = 21, J name = "Stand-up.md") {
  J f = {{"kind", "transcript"}, {"ref", "file 1"}, {"size_bytes", std::move(size)}};
  if (!name.is_null()) f["name"] = std::move(name);
  return f;
}

// Keeps the chosen file and the cache in one temporary folder, and records the names proposed to
// the dialog.
class Download : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    // The parent folder is made here because a download does not create it; a missing parent is an
    // error, tested further down.
    target_ = tmp_.path / "out" / "Stand-up.md";
    std::filesystem::create_directories(target_.parent_path());
  }
  recording::DownloadServices services() {
    recording::DownloadServices s;
    s.session = source();
    // An empty optional stands for a cancelled dialog, which is not an error. The proposal is
    // recorded first, so a cancelled dialog is seen as well.
    s.choose =
        [this](const std::string& proposed) -> core::Result<std::optional<std::filesystem::path>> {
      proposals_.push_back(proposed);
      if (cancel_) return std::optional<std::filesystem::path>();
      return std::optional<std::filesystem::path>(target_);
    };
    // The folder is only named here, not created, so its existence later tells whether a download
    // got as far as staging.
    s.cache_dir = [this]() -> core::Result<std::filesystem::path> { return tmp_.path / "cache"; };
    return s;
  }
  // A cancelled dialog and a saved file both come out as ok with null, so the tests look at the
  // disk and the requests to tell them apart.
  J download(const std::string& kind = "transcript") {
    auto r = recording::recording_download(kSession, kind, services());
    return r ? J{{"ok", nullptr}} : J{{"error", r.error()}};
  }
  // What the cache holds: staging folders that were left behind.
  std::size_t staging_left() {
    std::error_code ec;
    std::size_t n = 0;
    // With the error code, a cache folder that does not exist gives an empty walk and a count of 0
    // instead of an exception.
    for (auto& e : std::filesystem::directory_iterator(tmp_.path / "cache", ec))
      n += e.is_directory();
    return n;
  }
  std::size_t content_requests() {
    std::size_t n = 0;
    // Content is fetched below /rooms/ and the record below /me/, so the prefix tells the two
    // apart.
    for (auto& r : cell().requests()) n += r["path"].get<std::string>().starts_with("/rooms/");
    return n;
  }

  TempDir tmp_;
  std::filesystem::path target_;
  std::vector<std::string> proposals_;
  bool cancel_ = false;
};

TEST_F(Download, OnlyTranscriptsAndNothingAskedBeforeTheRecordSays) {
  // The kind is checked before the record is fetched and is matched exactly, so a capital letter
  // is enough to be refused.
  for (const char* kind : {"audio", "Transcript", ""})
    EXPECT_EQ(download(kind), error("Only transcripts can be saved"));
  EXPECT_TRUE(cell().requests().empty());
  record_is(saved_record(J::array({{{"kind", "audio"}, {"ref", "a"}}})));
  EXPECT_EQ(download(), error("Recording file unavailable"));
  // Here `files` is a string instead of a list, and it is treated like a list without a
  // transcript.
  record_is(saved_record("files"));
  EXPECT_EQ(download(), error("Recording file unavailable"));
  EXPECT_TRUE(proposals_.empty());
  // The server's own detail is carried into the message after a fixed prefix.
  cell().script({{"method", "GET"},
                 {"path", std::string("/me/recordings/") + kSession},
                 {"status", 404},
                 {"body", {{"detail", "Recording not found"}}}});
  EXPECT_EQ(download(), error("Access changed: Recording not found"));
  auto r = recording::recording_download("rs_1", "transcript", services());
  EXPECT_EQ(r.error(), "Invalid recording");
}

TEST_F(Download, ACancelledDialogRequestsNothingAndMakesNothing) {
  record_is(saved_record(J::array({transcript_file()})));
  cancel_ = true;
  EXPECT_EQ(download(), (J{{"ok", nullptr}}));
  EXPECT_EQ(proposals_, std::vector<std::string>{"Stand-up.md"});
  EXPECT_EQ(content_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(tmp_.path / "cache"));
}

TEST_F(Download, TheProposedNameFallsBackToTranscriptMd) {
  // The name is absent in the first round and a number in the second; neither can be proposed as a
  // file name.
  for (J name : {J(nullptr), J(5)}) {
    record_is(saved_record(J::array({transcript_file(21, name)})));
    cancel_ = true;
    (void)download();
  }
  EXPECT_EQ(proposals_, (std::vector<std::string>{"transcript.md", "transcript.md"}));
}

TEST_F(Download, SavesTheContentAndReplacesTheOldFile) {
  write_file(target_, "old transcript");
  // The audio entry comes first, so the file has to be picked by its kind and not by its position.
  record_is(saved_record(J::array({{{"kind", "audio"}, {"ref", "a"}}, transcript_file()})));
  EXPECT_EQ(download(), (J{{"ok", nullptr}}));
  EXPECT_EQ(read_file(target_), kContent);
  EXPECT_EQ(staging_left(), 0u);
  // Nothing but the saved file is left beside it.
  std::size_t beside = 0;
  // The condition holds for each entry, so this counts everything in the folder; a temporary copy
  // left behind would make it 2.
  for (auto& e : std::filesystem::directory_iterator(target_.parent_path()))
    beside += !e.path().empty();
  EXPECT_EQ(beside, 1u);
  auto sent = cell().requests();
  // Each id is escaped as one path segment: the slash in `room/1` becomes %2F and the space in
  // `file 1` becomes %20. Left as it is, the slash would split the room id into two segments.
  EXPECT_EQ(sent.back()["path"], "/rooms/room%2F1/files/file%201/content");
  EXPECT_EQ(sent.back()["headers"]["authorization"], "Bearer cvcel_tenant");
}

TEST_F(Download, TheRecordMustNameItsRoomAndFile) {
  // The first record has no room_id; the one after it has a ref that is a number instead of a
  // string. Both stop the download before any content is requested.
  record_is({{"session", {{"id", kSession}}}, {"files", J::array({transcript_file()})}});
  EXPECT_EQ(download(), error("Missing Room"));
  record_is(saved_record(J::array({{{"kind", "transcript"}, {"ref", 3}}})));
  EXPECT_EQ(download(), error("Missing recording"));
  EXPECT_EQ(content_requests(), 0u);
}

TEST_F(Download, TheAnnouncedSizeIsChecked) {
  // The server sends 21 bytes where 22 were announced, so the download counts as incomplete and
  // nothing reaches the target.
  record_is(saved_record(J::array({transcript_file(22)})));
  EXPECT_EQ(download(), error("Recording download incomplete"));
  EXPECT_FALSE(std::filesystem::exists(target_));
  // A size given as a string is not taken as an announcement, so there is nothing to compare with:
  // the 5 bytes of `short` are saved although the record says 21.
  record_is(saved_record(J::array({transcript_file("21")})));
  cell().script({{"path", "/rooms/*"}, {"body", "short"}});
  EXPECT_EQ(download(), (J{{"ok", nullptr}}));
  EXPECT_EQ(read_file(target_), "short");
  EXPECT_EQ(staging_left(), 0u);
}

TEST_F(Download, RefusalsAndHostilePeersLeaveNothingBehind) {
  write_file(target_, "old transcript");
  // 403 and 404 share one message whatever their body holds. A server that stalls, cuts the
  // connection or sends too slowly gives the interrupted message instead.
  struct Case {
    J rule;
    std::string text;
  } cases[] = {
      {{{"status", 404}, {"body", "<html>"}},
       "This recording is no longer available to your account"},
      {{{"status", 403}, {"body", {{"detail", "x"}}}},
       "This recording is no longer available to your account"},
      {{{"stall", "head"}}, "Recording download interrupted"},
      {{{"stall", "body"}, {"body", kContent}}, "Recording download interrupted"},
      {{{"cut", true}, {"body", std::string(100000, 'a')}}, "Recording download interrupted"},
      {{{"trickle", {{"data", kContent}, {"interval_ms", 100}}}}, "Recording download interrupted"},
  };
  // The length of a second is shared by the whole process, so it is set back to 50 ms after the
  // loop.
  voice::set_second(5ms);  // 300 s made 1.5 s
  for (auto c : cases) {
    cell().reset();
    record_is(saved_record(J::array({transcript_file()})));
    c.rule["path"] = "/rooms/*";
    cell().script(c.rule);
    EXPECT_EQ(download(), error(c.text)) << c.rule.dump().substr(0, 100);
    EXPECT_EQ(staging_left(), 0u) << c.rule.dump().substr(0, 100);
    // The old file is replaced only after the content is complete, so each failure leaves it with
    // its old text.
    EXPECT_EQ(read_file(target_), "old transcript");
  }
  voice::set_second(50ms);
}

TEST_F(Download, TheSweepOfLeftoversSparesADownloadInProgress) {
  record_is(saved_record(J::array({transcript_file()})));
  // The content comes slowly, so the download is still writing its staging
  // folder when the sweep runs.
  cell().script({{"path", "/rooms/*"}, {"trickle", {{"data", kContent}, {"interval_ms", 400}}}});
  // The download needs its own thread, because the sweep has to run while it is still going.
  auto running = std::async(std::launch::async, [this] { return download(); });
  // Without this wait the sweep could run before the staging folder exists, and the test would
  // prove nothing.
  ASSERT_TRUE(testing_support::eventually([&] { return staging_left() == 1; }));
  recording::sweep_staging_leftovers(tmp_.path / "cache");
  EXPECT_EQ(staging_left(), 1u);
  // get waits for the download to end, so the checks after it see its final state.
  EXPECT_EQ(running.get(), (J{{"ok", nullptr}}));
  EXPECT_EQ(read_file(target_), kContent);
  EXPECT_EQ(staging_left(), 0u);
}

TEST_F(Download, NoStorageNoDownload) {
  record_is(saved_record(J::array({transcript_file()})));
  // With a plain file in its place, the cache folder cannot be created. A cache path that cannot
  // be determined at all, as below, gives the same message.
  write_file(tmp_.path / "cache", "a file where the folder should be");
  EXPECT_EQ(download(), error("Download storage unavailable"));
  auto s = services();
  s.cache_dir = [] {
    return core::Result<std::filesystem::path>(core::Err(std::string("cache dir: no home")));
  };
  auto r = recording::recording_download(kSession, "transcript", s);
  EXPECT_EQ(r.error(), "Download storage unavailable");
}

TEST_F(Download, AFolderThatCannotBeWrittenGetsNothing) {
  record_is(saved_record(J::array({transcript_file()})));
  // The content arrives, but its destination folder does not exist. The staging folder must still
  // be removed.
  target_ = tmp_.path / "no such folder" / "Stand-up.md";
  EXPECT_EQ(download(), error("Could not save the recording to this location"));
  EXPECT_EQ(staging_left(), 0u);
}

TEST_F(Download, AFolderWithoutWritePermissionKeepsItsFile) {
  // Root is not held back by the permission bits, so the write would succeed. For others, mode
  // 0500 allows listing and entering the folder but not creating a file in it.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  write_file(target_, "old transcript");
  record_is(saved_record(J::array({transcript_file()})));
  ::chmod(target_.parent_path().c_str(), 0500);
  EXPECT_EQ(download(), error("Could not save the recording to this location"));
  ::chmod(target_.parent_path().c_str(), 0700);
  EXPECT_EQ(read_file(target_), "old transcript");
  EXPECT_EQ(staging_left(), 0u);
}

TEST_F(Download, ReplacingFailsAtTheRenameTheOldFileStays) {
  // A folder where the file should go: the temporary copy is written, the
  // rename fails, and both it and the folder stay as they were.
  std::filesystem::create_directories(target_ / "inside");
  write_file(tmp_.path / "src", "new");
  EXPECT_FALSE(recording::replace_file(tmp_.path / "src", target_).ok());
  EXPECT_TRUE(std::filesystem::is_directory(target_ / "inside"));
  std::size_t beside = 0;
  for (auto& e : std::filesystem::directory_iterator(target_.parent_path()))
    beside += !e.path().empty();
  // The one entry is the folder at the target, so the temporary copy is gone after the failed
  // rename.
  EXPECT_EQ(beside, 1u);
}

TEST_F(Download, ExactlyTheCapIsSavedOneByteMoreIsNot) {
  // A transfer as large as the cap needs real time, so a second is a full second here; the
  // shortened one could end it as too slow.
  voice::set_second(1000ms);
  for (std::uint64_t size : {recording::kMaxDownload, recording::kMaxDownload + 1}) {
    cell().reset();
    // Removes the file saved by the first round, so that the check for its absence speaks about
    // this round.
    std::filesystem::remove(target_);
    // The announced size is the true size in both rounds, so the size check passes and the limit
    // alone decides.
    record_is(saved_record(J::array({transcript_file(size)})));
    cell().behave({{"content_bytes", size}});
    auto r = download();
    if (size == recording::kMaxDownload) {
      EXPECT_EQ(r, (J{{"ok", nullptr}}));
      EXPECT_EQ(std::filesystem::file_size(target_), size);
    } else {
      EXPECT_EQ(r, error("Recording exceeds the download limit"));
      EXPECT_FALSE(std::filesystem::exists(target_));
    }
    EXPECT_EQ(staging_left(), 0u);
  }
  voice::set_second(50ms);
}

}  // namespace

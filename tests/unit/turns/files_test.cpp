// Agent files: the save dialog comes first and a cancelled one sends
// nothing; a download replaces the chosen file only when complete; inline
// previews come only from the agent's own origin and stop at their cap.
#include <gtest/gtest.h>

#include <fstream>

#include "../../support/temp_dir.hpp"
#include "core/encoding.hpp"
#include "support.hpp"
#include "turns/agent_files.hpp"

namespace {

using namespace turns_test;

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesTest : public TurnTest {
 protected:
  TempDir dir;
  std::vector<std::string> proposed;
  // Stands in for the save dialog: it notes the name it was offered and gives a fixed answer,
  // where nullopt means the user cancelled. The lambda holds `this`, so it must not outlive the
  // fixture, while the answer is its own copy.
  turns::SavePathChooser chooser(std::optional<std::filesystem::path> answer) {
    return [this,
            answer](const std::string& name) -> core::Result<std::optional<std::filesystem::path>> {
      proposed.push_back(name);
      return answer;
    };
  }
};

TEST_F(FilesTest, ACancelledDialogSendsNothing) {
  connect();
  // The agent's name for the file carries a path, "../x/a.txt"; only the last part, "a.txt", may
  // reach the dialog.
  auto r = turns::download_file(state, id(), agent().url("/files/a.txt"), "../x/a.txt",
                                chooser(std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  // A cancel is a success with no value, which keeps it apart from a failed download.
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(proposed, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(agent().recorded("/files/a.txt").empty());
  // The agent is looked up before the dialog opens: `proposed` must still hold just the one name
  // from the call above.
  auto unknown = turns::download_file(state, "nobody", "u", "n", chooser(dir.path / "f"));
  EXPECT_EQ(unknown.error(), "Not connected to nobody.");
  EXPECT_TRUE(proposed.size() == 1u) << "a dialog was shown for an unknown agent";
}

TEST_F(FilesTest, ADownloadReplacesTheFileOnlyWhenItArrivedWhole) {
  connect();
  const auto target = dir.path / "saved.txt";
  std::ofstream(target) << "old content";
  auto r = turns::download_file(state, id(), agent().url("/files/report.txt"), "report.txt",
                                chooser(target));
  ASSERT_TRUE(r.ok()) << r.error();
  // The first star opens the Result, the second the optional inside it; the value is the number of
  // bytes saved.
  EXPECT_EQ(**r, std::string("content of report.txt").size());
  EXPECT_EQ(read(target), "content of report.txt");

  // A refused download and one cut mid-body both leave the file as it was,
  // with nothing partial beside it.
  agent().script(
      {{"method", "GET"}, {"path", "/files/gone.txt"}, {"status", 404}, {"body", "nope"}});
  auto refused =
      turns::download_file(state, id(), agent().url("/files/gone.txt"), "g", chooser(target));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "GET " + agent().url("/files/gone.txt") + ": HTTP 404 Not Found: nope");
  // The connection drops before the body is complete, so the failure comes while reading, after a
  // good status has already been accepted.
  agent().script({{"method", "GET"},
                  {"path", "/files/cut.txt"},
                  {"body", std::string(4096, 'c')},
                  {"cut", true}});
  auto cut = turns::download_file(state, id(), agent().url("/files/cut.txt"), "c", chooser(target));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("download read: ", 0), 0u) << cut.error();
  EXPECT_EQ(read(target), "content of report.txt");
  // Counts the entries of the folder: one means the target alone, with no partial file from either
  // failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST_F(FilesTest, InlinePreviewsStayInsideTheAgentsOriginAndUnderTheCap) {
  connect();
  // A second fake agent with an origin of its own, asked for a path that the connected agent would
  // serve.
  const auto other = a2a_test::FakeAgent::other().url("/files/a.txt");
  auto refused = turns::read_file_b64(state, id(), other);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), turns::kOutsideWorkspace);
  // The refusal comes before any request: the other server has recorded nothing at all.
  EXPECT_TRUE(a2a_test::FakeAgent::other().recorded().empty());

  auto small = turns::read_file_b64(state, id(), agent().url("/files/a.txt"));
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(a2a::dump(turns::to_json(*small)),
            R"({"mime":"text/plain","b64":")" + core::encoding::base64_encode("content of a.txt") +
                R"("})");

  // At the cap it previews; one byte more is refused as it arrives.
  const std::size_t cap = 100'000;
  auto exact = turns::read_file_b64(state, id(), agent().url("/files/x?size=100000"), cap);
  ASSERT_TRUE(exact.ok()) << exact.error();
  // Base64 turns every 3 bytes, or a last incomplete group, into 4 characters. For 100000 bytes
  // that is (100000 + 2) / 3 = 33334 groups, so 133336 characters.
  EXPECT_EQ(exact->b64.size(), (cap + 2) / 3 * 4);
  auto over = turns::read_file_b64(state, id(), agent().url("/files/x?size=100001"), cap);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "file exceeds 100000 byte inline cap");
  // A body without an end: the call can come back with the cap error only if it stops reading at
  // the cap instead of collecting everything first.
  auto endless_rule = json{{"method", "GET"}, {"path", "/files/endless"}, {"endless", "y"}};
  agent().script(endless_rule);
  auto endless = turns::read_file_b64(state, id(), agent().url("/files/endless"), cap);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error(), "file exceeds 100000 byte inline cap");
}

// A file the agent sent inline travels as a data: URI: previewed and saved
// from memory under the same cap and the same safe write, never fetched.
TEST_F(FilesTest, AFileSentInlineIsReadAndSavedFromMemory) {
  connect();
  const std::string notes = "inline notes\n";
  const std::string uri = "data:text/plain;base64," + core::encoding::base64_encode(notes);
  auto preview = turns::read_file_b64(state, id(), uri);
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(a2a::dump(turns::to_json(*preview)),
            R"({"mime":"text/plain","b64":")" + core::encoding::base64_encode(notes) + R"("})");
  // The note is 13 bytes long, so this cap of 12 is one byte too small.
  auto over = turns::read_file_b64(state, id(), uri, notes.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "file exceeds " + std::to_string(notes.size() - 1) + " byte inline cap");
  // The '#' is outside the Base64 alphabet, so decoding fails and no partial preview is returned.
  auto broken = turns::read_file_b64(state, id(), "data:text/plain;base64,a#k=");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "inline file: not valid Base64");
  // Even a file that needs no request is read only for a connected agent.
  EXPECT_EQ(turns::read_file_b64(state, "nobody", uri).error(), "Not connected to nobody.");

  const auto target = dir.path / "notes.txt";
  std::ofstream(target) << "old content";
  auto saved = turns::download_file(state, id(), uri, "notes.txt", chooser(target));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The count is of the decoded bytes, 13, not of the longer Base64 text in the URI.
  EXPECT_EQ(**saved, notes.size());
  EXPECT_EQ(read(target), notes);
  // The dialog gives a path here, yet a payload that does not decode must not create the file.
  auto unsaved = turns::download_file(state, id(), "data:text/plain;base64,a#k=", "x.txt",
                                      chooser(dir.path / "x.txt"));
  ASSERT_FALSE(unsaved.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x.txt"));
  // Covers the whole test: neither the previews nor the saves may have turned into a GET to the
  // agent.
  for (const auto& r : agent().recorded()) EXPECT_NE(r["method"], "GET") << r.dump();
}

}  // namespace

namespace {

// The save dialog's pick: a local file name is the path; otherwise only a
// file URL of this machine converts, and any other address is refused with
// the text the page shows, never taken as a cancel.
TEST(SaveLocation, APickIsAPathACancelOrARefusal) {
  // One pick and what it becomes. A filled `error` means refusal; otherwise `path` holds the
  // result, and neither of them means the dialog was cancelled.
  struct Case {
    std::optional<std::string> file_name;
    std::optional<std::string> uri;
    std::optional<std::string> path;  // none: cancelled, or `error`
    std::string error;
  };
  const std::string refused = "save location: URL is not a valid path";
  // A local file name wins even beside an sftp address. Without one, "%20" in a file URL is
  // decoded to a space, and the host may be empty or localhost in either case. A file URL naming
  // another host is refused just like a foreign scheme.
  const std::vector<Case> cases = {
      {"/home/u/a.txt", std::nullopt, "/home/u/a.txt", ""},
      {"/home/u/a.txt", "sftp://host/a.txt", "/home/u/a.txt", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, "file:///home/u/b%20c.txt", "/home/u/b c.txt", ""},
      {std::nullopt, "file://localhost/home/u/d.txt", "/home/u/d.txt", ""},
      {std::nullopt, "file://LOCALHOST/home/u/d.txt", "/home/u/d.txt", ""},
      {std::nullopt, "file://fileserver/share/e.txt", std::nullopt, refused},
      {std::nullopt, "sftp://host/home/u/f.txt", std::nullopt, refused},
      {std::nullopt, "smb://nas/g.txt", std::nullopt, refused},
      {std::nullopt, "not a url", std::nullopt, refused},
  };
  for (const auto& c : cases) {
    // Names the pick in any failure message, since all cases share the assertions below.
    SCOPED_TRACE(c.file_name.value_or("-") + " " + c.uri.value_or("-"));
    auto got = turns::save_location(c.file_name, c.uri);
    // Refusals are settled first, because an empty `path` alone would read as a cancel further
    // down.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    if (c.path) {
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ(**got, std::filesystem::path(*c.path));
    } else {
      // A cancel has to be a success without a path, as download_file reports it too.
      EXPECT_FALSE(got->has_value());
    }
  }
}

}  // namespace

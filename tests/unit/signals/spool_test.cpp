/*
 * Exercises the path of recorded signals from the aggregator to a spool file and back. Signals are
 * grouped by an Aggregator, copied out as a Spool, encoded to JSON, written with atomic_write,
 * then read, parsed and loaded again. The format tests work on text in memory, while the file
 * tests use paths under a temporary root. The last test instead goes through the shared aggregator
 * and context, so it has to reset both before it starts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>

#include "signals/aggregator.hpp"
#include "signals/panic.hpp"
#include "signals/upload.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using signals::Component;
using signals::Signal;
using signals_test::make;

// Encoding the parsed spool again and comparing texts covers the written fields at once, including
// a frame without a function and an overflow count of zero.
TEST(SpoolFormat, RoundTrip) {
  signals::Aggregator a;
  Signal s = make("client.stream.dropped", 1734000000.125);
  s.last_ts = 1734000001.5;
  s.error_class = "IoError";
  s.frames = {{"src/a.cpp", 3, "run"}, {"assets/App.js", 0, std::nullopt}};
  s.attrs = {{"attempt", 2}, {"duration_ms", 12.5}, {"retryable", true}};
  s.version = "1.2.3-beta+7";
  s.platform = "linux-x86_64";
  s.count = 4;
  a.record(s);
  a.record(make("client.other", 5));
  signals::Spool spool = a.spool();
  spool.overflow = {{Component::client_desktop, 2}, {Component::client_ios, 0}};

  std::string text = signals::encode_spool(spool);
  // None of the values contains a space, so one found here could only come from the JSON layout.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Groups come out in key order, not recording order: client.other was recorded second but sorts
  // before client.stream.dropped, which is why the checks below look at groups[1].
  EXPECT_TRUE(text.starts_with(R"({"groups":[{"component":"client_desktop","code":"client.other")"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("overflow":{"client_desktop":2,"client_ios":0}})")) << text;

  auto back = signals::parse_spool(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(signals::encode_spool(*back), text);
  // The fraction .125 is exact in binary, so plain equality is a fair test that no digits were
  // lost.
  EXPECT_EQ(back->groups[1].first_ts, 1734000000.125);
  EXPECT_EQ(back->groups[1].attrs.at("duration_ms"), 12.5);
}

// Unlike the optional fields of a signal, the two top-level keys are written even when empty.
TEST(SpoolFormat, EmptyFormsAreWritten) {
  EXPECT_EQ(signals::encode_spool({}), R"({"groups":[],"overflow":{}})");
}

// Missing top-level keys and unknown keys are accepted. A missing or mistyped field, an unknown
// component or severity, or a repeated key refuses the whole text, even when a good group stands
// beside the bad one. Repeats are checked at three levels: top level, group and overflow.
TEST(SpoolFormat, ReadingRules) {
  const char* group = R"({"component":"client_desktop","code":"client.a","severity":"info",)"
                      R"("count":1,"first_ts":1,"last_ts":2})";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {std::string(R"({"groups":[)") + group + "]}", true},
      {std::string(R"({"groups":[)") + group + R"(],"extra":1,"overflow":{"client_ios":3}})", true},
      {R"({"groups":[{"component":"client_desktop","code":"client.a","severity":"info","first_ts":1,"last_ts":2}]})",
       false},
      {R"({"overflow":{"client_web":1}})", false},
      {R"({"overflow":{"client_ios":-1}})", false},
      {R"({"overflow":{"client_ios":1.5}})", false},
      {R"({"overflow":{"client_ios":1,"client_ios":2}})", false},
      {R"({"groups":[],"groups":[]})", false},
      {std::string(R"({"groups":[)") + group + "," +
           R"({"component":"client_desktop","code":"client.a","severity":"loud","count":1,"first_ts":1,"last_ts":2}]})",
       false},
      {R"({"groups":[{"component":"client_desktop","code":"client.a","severity":"info","count":2.0,"first_ts":1,"last_ts":2}]})",
       false},
      {R"({"groups":[{"component":"client_desktop","code":"client.a","severity":"info","count":1,"count":1,"first_ts":1,"last_ts":2}]})",
       false},
      {R"({"groups":[{"component":"client_desktop","code":"client.a","severity":"info","count":1,"first_ts":1,"last_ts":2,"frames":[{"file":"src/a.rs","line":4294967296}]}]})",
       false},
      {"not json", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(signals::parse_spool(c.text).ok(), c.ok) << c.text;
}

// A code that breaks the naming rule is no parse error. The text parses, and load() then skips
// client.Bad for its capital letter and keeps the other group. This differs from a malformed
// field, which refuses the entire spool.
TEST(SpoolFormat, RefusedCodeSkipsOnlyThatGroup) {
  auto spool = signals::parse_spool(
      R"({"groups":[{"component":"client_desktop","code":"client.Bad","severity":"info","count":1,"first_ts":1,"last_ts":2},)"
      R"({"component":"client_ios","code":"client.good","severity":"fatal","count":3,"first_ts":1,"last_ts":2}]})");
  ASSERT_TRUE(spool.ok()) << spool.error();
  signals::Aggregator a;
  a.load(std::move(*spool));
  ASSERT_EQ(a.groups().size(), 1u);
  EXPECT_EQ(a.groups().begin()->first, "client_ios|client.good||");
}

// The fullest spool the writer can produce: 200 groups whose every field is
// at its longest. It must load, with room to spare under the cap.
TEST(SpoolFile, TheLargestSpoolWeWriteIsRead) {
  signals::Aggregator a;
  // The number in the prefix makes each code distinct, so the 200 signals do not merge into fewer
  // groups.
  for (int g = 0; g < 200; ++g) {
    Signal s;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "client.g%03d", g);
    // The prefix is 11 characters long for every g from 0 to 199, so 85 fillers bring the code to
    // its 96-byte limit.
    s.code = prefix + std::string(96 - std::strlen(prefix), 'x');
    s.severity = signals::Severity::fatal;
    s.error_class = "E" + std::string(79, 'x');
    // Each path is 4 + 192 + 4 = 200 bytes, the longest a frame file may be, and each name has the
    // full 80 characters.
    for (int f = 0; f < 20; ++f)
      s.frames.push_back({"src/" + std::string(192, 'a') + ".tsx", 1000000, std::string(80, 'f')});
    const std::string word48 = "w" + std::string(47, 'x'), text160(160, 'm');
    // Twelve keys fill the attribute cap. Values are picked for printed length, not size: false is
    // longer than true, -1024 longer than 1024, and the duration needs 17 digits plus an exponent.
    s.attrs = {{"attempt", 1000000},
               {"consecutive_failures", 1000000},
               {"duration_ms", 1.2345678901234567e-300},
               {"exit_code", -1024},
               {"framework", word48},
               {"http_status", 999},
               {"model", text160},
               {"phase", word48},
               {"provider", text160},
               {"reason", word48},
               {"retryable", false},
               {"signal", word48}};
    s.version = std::string(64, '9');
    s.platform = std::string(32, 'p');
    s.count = 1000000;
    s.first_ts = 1.2345678901234567e+300;
    s.last_ts = 1.2345678901234569e+300;
    // Sanitizing shows whether the values are within the limits. A frame or attribute over its
    // limit would be dropped quietly and the spool would no longer be the largest, so the counts
    // are asserted.
    auto clean = signals::sanitize(s);
    ASSERT_TRUE(clean);
    ASSERT_EQ(clean->frames.size(), 20u);
    ASSERT_EQ(clean->attrs.size(), 12u);
    a.record(std::move(*clean));
  }
  ASSERT_EQ(a.groups().size(), 200u);
  signals::Spool spool = a.spool();
  spool.overflow = {{Component::client_desktop, 1000000}, {Component::client_ios, 1000000}};
  const std::string text = signals::encode_spool(spool);
  // Requires the fullest spool to stay under half of the cap. Raising a field limit or the group
  // count can break this before real files become unreadable.
  EXPECT_LT(text.size() * 2, signals::kMaxSpoolBytes) << text.size();

  fs::path file = signals_test::temp_root() / "largest" / "signals.json";
  ASSERT_TRUE(signals::atomic_write(file, text).ok());
  auto back = signals::read_spool_file(file);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->groups.size(), 200u);
}

// What the start-up load refuses without reading it: anything larger than
// the cap, and anything that is not a regular file. A FIFO with no writer
// must not block the reader.
TEST(SpoolFile, OversizedAndSpecialFilesAreUnreadable) {
  fs::path dir = signals_test::temp_root() / "spool-files";
  fs::create_directories(dir);
  // Builds valid JSON of an exact size, so size alone separates the accepted file from the refused
  // one; the unknown pad key is ignored. Head and tail take 20 + 2 bytes, so size must be at least
  // 22 or the unsigned subtraction wraps.
  auto padded = [](std::size_t size) {
    std::string head = R"({"groups":[],"pad":")";
    std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  ASSERT_TRUE(signals::atomic_write(dir / "at-cap.json", padded(signals::kMaxSpoolBytes)).ok());
  ASSERT_TRUE(
      signals::atomic_write(dir / "over-cap.json", padded(signals::kMaxSpoolBytes + 1)).ok());
  {
    // Sparse: the size the report came with, without writing 44 MB.
    std::ofstream(dir / "huge.json").close();
    fs::resize_file(dir / "huge.json", 44u * 1024 * 1024);
  }
  // mkfifo fails if the path already exists, so this needs a fresh directory.
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);

  struct Case {
    const char* name;
    fs::path path;
    bool ok;
    std::string error_part;
  } cases[] = {
      {"at the cap", dir / "at-cap.json", true, ""},
      {"one byte over", dir / "over-cap.json", false, "is larger than 4 MiB"},
      {"44 MB", dir / "huge.json", false, "is larger than 4 MiB"},
      {"a FIFO", dir / "fifo.json", false, "is a named pipe"},
      {"a directory", dir, false, "is a directory"},
      {"missing", dir / "none.json", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    // Reads on another thread, so a blocked open shows up as a timeout instead of hanging the test
    // run.
    auto reading = std::async(std::launch::async, [&] { return signals::read_spool_file(c.path); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release a reader stuck on the FIFO before failing.
      int w = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      // Opening the write end lets the blocked reader go on, and closing it gives end of file.
      // Without this, leaving through FAIL would hang, because the future from std::async waits
      // for its thread when destroyed. The open can fail when no reader is there, hence the check.
      if (w >= 0) ::close(w);
      FAIL() << c.name << ": the read did not return";
    }
    auto r = reading.get();
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!r.ok()) {
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
  }
  // Refusing the FIFO must leave it in place, neither removed nor replaced.
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.json"));
}

// The directory is not created here, so the first write also shows that atomic_write makes missing
// parents. The second shows that an existing target is replaced.
TEST(AtomicWrite, ReplacesThroughPrivateTemporaryFile) {
  fs::path dir = signals_test::temp_root() / "atomic" / "deeper";
  fs::path target = dir / "signals_panic.json";
  ASSERT_TRUE(signals::atomic_write(target, "first").ok());
  ASSERT_TRUE(signals::atomic_write(target, "second").ok());
  EXPECT_EQ(signals_test::read_text(target), "second");
  EXPECT_FALSE(fs::exists(dir / "signals_panic.json.tmp"));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions, which must be read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted at the old fixed temporary name is never written through.
  fs::path victim = dir / "victim";
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // link is made.
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, dir / "signals_panic.json.tmp");
  ASSERT_TRUE(signals::atomic_write(target, "third").ok());
  EXPECT_EQ(signals_test::read_text(victim), "keep");
  EXPECT_EQ(signals_test::read_text(target), "third");
}

// A regular file stands where a parent directory is needed, so the write cannot succeed. The
// failure must arrive as a result, not as an exception.
TEST(AtomicWrite, FailureIsReturned) {
  fs::path blocker = signals_test::temp_root() / "blocker";
  ASSERT_TRUE(signals::atomic_write(blocker, "a file").ok());
  auto r = signals::atomic_write(blocker / "signals.json", "x");
  EXPECT_FALSE(r.ok());
}

// Follows the dirty flag through a clean call, a failed write, a successful retry and another
// clean call. The steps build on each other, so their order matters.
TEST(PersistIfDirty, WritesOnlyWhenDirtyAndRetriesAfterFailure) {
  const auto& ctx = signals_test::ensure_context();
  signals_test::reset_aggregator();
  // Clears whatever is at the data directory's path, so that a spool file found later was written
  // by this test and the rename below has a free target.
  fs::remove_all(ctx.spool_path.parent_path());

  signals::persist_if_dirty();  // clean: nothing written
  EXPECT_FALSE(fs::exists(ctx.spool_path));

  signals::report_detailed("client.a", signals::Severity::info, std::nullopt, {}, {});
  // The data directory cannot be created: the write fails, the aggregator stays dirty.
  ASSERT_TRUE(signals::atomic_write(signals_test::temp_root() / "data.json", "x").ok());
  // Puts a regular file where the directory belongs, which makes the next write fail.
  fs::rename(signals_test::temp_root() / "data.json", ctx.spool_path.parent_path());
  signals::persist_if_dirty();
  // Clearing the flag on a failed write would lose the report, since later calls would find
  // nothing to do.
  EXPECT_TRUE(signals::state::lock()->dirty());

  // With the blocking file gone, the retry creates the directory, writes the same report and
  // clears the flag.
  fs::remove(ctx.spool_path.parent_path());
  signals::persist_if_dirty();
  EXPECT_FALSE(signals::state::lock()->dirty());
  auto spool = signals::parse_spool(signals_test::read_text(ctx.spool_path));
  ASSERT_TRUE(spool.ok()) << spool.error();
  ASSERT_EQ(spool->groups.size(), 1u);
  EXPECT_EQ(spool->groups[0].code, "client.a");

  // The file is deleted so that an unneeded write would be visible as its return.
  fs::remove(ctx.spool_path);
  signals::persist_if_dirty();  // nothing changed since: not rewritten
  EXPECT_FALSE(fs::exists(ctx.spool_path));
}

}  // namespace

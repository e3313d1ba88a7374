/*
 * Follows a panic from the moment it is recorded until it is uploaded. The first tests work in
 * this process on the record's text form, on the rules for naming a source file, and on the step
 * that turns a leftover record into one fatal signal. The later ones start a helper program that
 * really dies, each with its own data directory, and then read the record it left behind. Where a
 * fake coordinator takes part, a further start of the helper has to deliver the panic, and the
 * peer's request log shows what was sent.
 */
#include "signals/panic.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "manifest/app_context.hpp"
#include "net/http_client.hpp"
#include "peer_process.hpp"
#include "signals/aggregator.hpp"
#include "support.hpp"

// POSIX leaves it to the program to declare this variable. run_child copies it so the child gets
// the same environment apart from one entry.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The path is set again on each call, so a test that asks for it also makes sure that record_panic
// writes there. The file is shared between tests, and each one must first bring it into the state
// it needs.
const fs::path& panic_file_path() {
  static const fs::path p = signals_test::temp_root() / "panic" / "signals_panic.json";
  signals::set_panic_path(p);
  return p;
}

json read_json(const fs::path& p) {
  return json::parse(signals_test::read_text(p));
}

TEST(PanicFile, LocationsOfOurOwnSources) {
  // Only a path inside the project's src directory is kept, cut down to start at src/. If the
  // project's directory occurs twice, the last one counts, so /a/quillon/src/x/quillon/src/y.rs
  // gives src/y.rs. Backslashes become slashes. Test files, system headers and registry sources
  // give no file, which keeps foreign paths out of the reports.
  struct Case {
    std::string location;
    std::optional<std::string> file;
  } cases[] = {
      {"src/update.rs", "src/update.rs"},
      {"/build/x/quillon/src/coordinator.rs", "src/coordinator.rs"},
      {"/a/quillon/src/x/quillon/src/y.rs", "src/y.rs"},
      {"src\\signals.rs", "src/signals.rs"},
      {"src/a.test.ts", std::nullopt},
      {"src/a.test.ts/quillon/src/b.rs", std::nullopt},
      {"/usr/include/c++/12/bits/shared_ptr.h", std::nullopt},
      {"/home/u/.cargo/registry/src/x/lib.rs", std::nullopt},
      {std::string(QUILLON_SOURCE_DIR) + "/src/signals/panic.cpp", "src/signals/panic.cpp"},
      {std::string(QUILLON_SOURCE_DIR) + "/tests/unit/signals/panic_child.cpp", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signals::panic_file(c.location), c.file) << c.location;
}

TEST(PanicRecord, FormAndReadingRules) {
  signals::PanicRecord r{"src/update.rs", 42, 1, 1.5, 2.5};
  EXPECT_EQ(signals::encode_panic_record(r),
            R"({"file":"src/update.rs","line":42,"count":1,"first_ts":1.5,"last_ts":2.5})");
  EXPECT_EQ(signals::encode_panic_record({}),
            R"({"file":null,"line":0,"count":0,"first_ts":0.0,"last_ts":0.0})");
  // Missing keys take their defaults and unknown ones are ignored, but a repeated key or a wrong
  // type refuses the whole record. The number limits are those of the fields: count may be the
  // largest 64-bit value, while a line of 4294967296 is one more than 32 bits can hold.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {R"({"file":null,"other":[1]})", true},
      {R"({"count":18446744073709551615})", true},
      {R"({"count":1,"count":2})", false},
      {R"({"line":1.5})", false},
      {R"({"line":-1})", false},
      {R"({"line":4294967296})", false},
      {R"({"count":"1"})", false},
      {R"({"file":3})", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(signals::parse_panic_record(c.text).ok(), c.ok) << c.text;
}

TEST(PanicHook, RecordsAndRaisesTheCount) {
  const fs::path& p = panic_file_path();
  // Without this the count could start from a record left by an earlier test, and the first panic
  // would not give 1.
  fs::remove(p);
  double before = signals::now();
  signals::record_panic("src/update.rs", 42);
  json first = read_json(p);
  EXPECT_EQ(first["file"], "src/update.rs");
  EXPECT_EQ(first["line"], 42);
  EXPECT_EQ(first["count"], 1);
  EXPECT_GE(first["first_ts"].get<double>(), before);
  EXPECT_EQ(first["first_ts"], first["last_ts"]);

  signals::record_panic(std::string(QUILLON_SOURCE_DIR) + "/src/lib.cpp", 7);
  json second = read_json(p);
  // A later panic replaces the file and line but keeps the first time and raises the count, so one
  // record covers them all and names the latest place.
  EXPECT_EQ(second["file"], "src/lib.cpp");
  EXPECT_EQ(second["line"], 7);
  EXPECT_EQ(second["count"], 2);
  EXPECT_EQ(second["first_ts"], first["first_ts"]);
  EXPECT_GE(second["last_ts"].get<double>(), first["last_ts"].get<double>());

  signals::record_panic("/usr/include/c++/12/x.h", 9);
  json third = read_json(p);
  // The location outside the project also clears the earlier file and line. Keeping them would
  // blame src/lib.cpp for a panic that happened elsewhere.
  EXPECT_TRUE(third["file"].is_null());
  EXPECT_EQ(third["line"], 0);
  // No temporary file may stay next to the record once it is written.
  EXPECT_FALSE(fs::exists(p.parent_path() / "signals_panic.json.tmp"));
}

TEST(PanicHook, CorruptEmptyAndSaturatedRecords) {
  const fs::path& p = panic_file_path();
  // Text that cannot be parsed is treated as no record, so counting starts again at 1.
  ASSERT_TRUE(signals::atomic_write(p, "not json").ok());
  signals::record_panic("src/a.rs", 1);
  EXPECT_EQ(read_json(p)["count"], 1);

  // An empty object is a valid record with count 0 and first time 0.0. It therefore counts up to 1
  // but keeps its zero time, unlike a corrupt one.
  ASSERT_TRUE(signals::atomic_write(p, "{}").ok());
  signals::record_panic("src/a.rs", 1);
  EXPECT_EQ(read_json(p)["count"], 1);
  EXPECT_EQ(read_json(p)["first_ts"], 0.0);

  // The count is already at the largest 64-bit value, so one more must leave it there and not wrap
  // round to 0.
  ASSERT_TRUE(signals::atomic_write(p, R"({"count":18446744073709551615,"first_ts":5})").ok());
  signals::record_panic("src/a.rs", 1);
  EXPECT_EQ(read_json(p)["count"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(read_json(p)["first_ts"], 5.0);
}

TEST(TakePendingPanic, BecomesOneFatalSignal) {
  fs::path p = signals_test::temp_root() / "take" / "signals_panic.json";
  signals_test::reset_aggregator();
  double before = signals::now();

  // The two times are in the wrong order on purpose; the signal has to come out with 100 first and
  // 200 last.
  ASSERT_TRUE(signals::atomic_write(
                  p, R"({"file":"src/update.rs","line":42,"count":3,"first_ts":200,"last_ts":100})")
                  .ok());
  signals::take_pending_panic(p);
  EXPECT_FALSE(fs::exists(p));
  {
    // The lock is held by st, so it lives in its own block and is released before the aggregator
    // is reset and used again.
    auto st = signals::state::lock();
    ASSERT_EQ(st->groups().size(), 1u);
    const auto& s = st->groups().begin()->second;
    EXPECT_EQ(s.code, "client.process.panic");
    EXPECT_EQ(s.severity, signals::Severity::fatal);
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0], (signals::Frame{"src/update.rs", 42, std::nullopt}));
    EXPECT_TRUE(s.attrs.empty());
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.first_ts, 100);
    EXPECT_EQ(s.last_ts, 200);
    EXPECT_EQ(s.platform, std::optional<std::string>("linux-x86_64"));
  }

  signals_test::reset_aggregator();
  // The empty record is still reported. A count of 0 is raised to 1, the missing time becomes the
  // present one, and as no source file is known the signal has no frames and gives "dependency" as
  // its reason.
  ASSERT_TRUE(signals::atomic_write(p, "{}").ok());
  signals::take_pending_panic(p);
  {
    auto st = signals::state::lock();
    ASSERT_EQ(st->groups().size(), 1u);
    const auto& s = st->groups().begin()->second;
    EXPECT_TRUE(s.frames.empty());
    EXPECT_EQ(s.attrs.at("reason"), "dependency");
    EXPECT_EQ(s.count, 1u);
    EXPECT_GE(s.first_ts, before);
  }
}

TEST(TakePendingPanic, UnreadableRecordIsRemovedFirst) {
  fs::path p = signals_test::temp_root() / "take2" / "signals_panic.json";
  signals_test::reset_aggregator();
  // The text breaks off in the middle. Such a record is deleted without a signal, so it cannot
  // come up again at each start.
  ASSERT_TRUE(signals::atomic_write(p, "{\"count\":").ok());
  signals::take_pending_panic(p);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(signals::state::lock()->empty());
  signals::take_pending_panic(p);  // no file: nothing to do
  EXPECT_TRUE(signals::state::lock()->empty());
}

// ---- Processes that really die ----

struct Exit {
  // The defaults describe a child that could not be started: no signal and code -1, which matches
  // none of the outcomes expected in the tests.
  bool signalled = false;
  int code = -1;  // exit status or signal number
  bool timed_out = false;
};

Exit run_child(const fs::path& data_home, const std::vector<std::string>& args,
               const fs::path& out = "/dev/null") {
  std::vector<std::string> env_s;
  // The inherited data directory is left out, since a second entry with the same name would leave
  // it open which one the child sees.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env_s.emplace_back(*e);
  env_s.push_back("XDG_DATA_HOME=" + data_home.string());
  std::vector<char*> envp;
  // The pointers are taken only after the list is complete. Adding another string later could move
  // the strings and leave the earlier pointers dangling. The arguments below follow the same
  // order.
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{PANIC_CHILD};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The output file is truncated, so a repeated run into the same file leaves only its own text.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, PANIC_CHILD, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  // A child that hangs is killed after a minute (it should take well under a second).
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so the loop looks every 20 ms and gives
  // up after 3000 rounds, about a minute.
  for (int waited_ms = 0; waitpid(pid, &status, WNOHANG) == 0; waited_ms += 20) {
    if (waited_ms >= 60000) {
      kill(pid, SIGKILL);
      // The killed child still has to be waited for, or it would stay behind as a zombie.
      waitpid(pid, &status, 0);
      return {true, SIGKILL, true};
    }
    usleep(20000);
  }
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

// This has to match the place the child works out from XDG_DATA_HOME; the tests both read records
// here and put them here.
fs::path record_of(const fs::path& data_home) {
  return data_home / "ai.corvane.quillon" / "signals_panic.json";
}

TEST(PanicProcess, EveryRecordableDeathLeavesOneRecord) {
  // An uncaught exception, a terminate and an abort all end in SIGABRT, and a bad write keeps its
  // own SIGSEGV, so the hook must not hide the real cause of death. Only the fatal call exits
  // normally, with status 101.
  struct Case {
    const char* mode;
    Exit exit;
  } cases[] = {
      {"throw", {true, SIGABRT}}, {"thread_throw", {true, SIGABRT}}, {"terminate", {true, SIGABRT}},
      {"abort", {true, SIGABRT}}, {"segv", {true, SIGSEGV}},         {"fatal", {false, 101}},
  };
  for (const auto& c : cases) {
    // Each way of dying gets its own data directory; in a shared one the second child would raise
    // the first one's count and the expected 1 would fail.
    fs::path home = signals_test::temp_root() / (std::string("die-") + c.mode);
    Exit e = run_child(home, {c.mode});
    EXPECT_EQ(e.signalled, c.exit.signalled) << c.mode;
    EXPECT_EQ(e.code, c.exit.code) << c.mode;
    fs::path rec = record_of(home);
    ASSERT_TRUE(fs::exists(rec)) << c.mode;
    auto parsed = signals::parse_panic_record(signals_test::read_text(rec));
    ASSERT_TRUE(parsed.ok()) << c.mode << ": " << parsed.error();
    EXPECT_EQ(parsed->count, 1u) << c.mode;  // SIGABRT after terminate is not a second panic
    EXPECT_GT(parsed->first_ts, 0) << c.mode;
    EXPECT_LE(parsed->first_ts, parsed->last_ts) << c.mode;
  }
}

// A std::thread that is destroyed without being joined calls terminate. That would show up here as
// a signal and a leftover record.
TEST(Init, ProcessWithUploadTaskEndsCleanly) {
  fs::path home = signals_test::temp_root() / "run";
  Exit e = run_child(home, {"run"});
  EXPECT_FALSE(e.signalled);
  EXPECT_EQ(e.code, 0);
  EXPECT_FALSE(fs::exists(record_of(home)));
}

TEST(Init, VersionRuleAndSecondCall) {
  // The space and the length of 65 characters each make a version invalid, and the built-in one is
  // used in its place. The child also calls init a second time with 9.9.9, so the output shows too
  // that the first call's version stays.
  struct Case {
    std::string version, used;
  } cases[] = {
      {"1.2.3-beta+7", "1.2.3-beta+7"},
      {"1.2 beta", "0.1.0"},
      {std::string(65, '1'), "0.1.0"},
  };
  for (const auto& c : cases) {
    fs::path home = signals_test::temp_root() / "version";
    fs::path out = signals_test::temp_root() / "version.out";
    Exit e = run_child(home, {"version", c.version}, out);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(signals_test::read_text(out), c.used + "\n") << c.version;
  }
}

// A spool that is too large or not a regular file is passed over at start-up
// (left for the next spool write to replace) and never waited on; the rest of
// the start, here the previous run's panic, goes on.
TEST(Init, AnOversizedOrSpecialSpoolIsPassedOver) {
  auto peer = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                       "/tests/peers/fake-coordinator.mjs");
  ASSERT_TRUE(peer.ok()) << peer.error();
  // This group is well formed and would be loaded from a normal spool, so its absence from the
  // upload shows that the file was passed over for its size.
  const std::string group =
      R"({"component":"client_desktop","code":"client.from.spool","severity":"error",)"
      R"("count":1,"first_ts":1,"last_ts":2})";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make_spool;
  } cases[] = {
      {"a readable spool over the cap",
       [&](const fs::path& p) {
         // The text is complete, valid JSON. The padding alone is as long as the cap, so the rest
         // of the text pushes the file over it.
         std::string text = R"({"groups":[)" + group + R"(],"pad":")";
         text += std::string(signals::kMaxSpoolBytes, 'x') + "\"}";
         ASSERT_TRUE(signals::atomic_write(p, text).ok());
       }},
      {"44 MB",
       [](const fs::path& p) {
         std::ofstream(p).close();
         // Growing an empty file this way fills it with zero bytes without having to write them
         // one by one.
         fs::resize_file(p, 44u * 1024 * 1024);
       }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path home = signals_test::temp_root() / ("bad-spool-" + std::to_string(n++));
    fs::path data = home / "ai.corvane.quillon";
    fs::create_directories(data);
    c.make_spool(data / "signals.json");
    signals::PanicRecord previous{"src/app/startup.cpp", 7, 1, 1765000000, 1765000000};
    ASSERT_TRUE(
        signals::atomic_write(record_of(home), signals::encode_panic_record(previous)).ok());
    // One peer serves all the cases, so its request log is cleared before each child starts.
    ASSERT_TRUE(net::HttpClient().send(net::Request::post(peer->base_url() + "/__reset")).ok());

    Exit started = run_child(home, {"start", peer->base_url()});
    // This is what catches a start that waits on the FIFO: nobody writes to it, so a blocking open
    // would never return and run_child would kill the child.
    ASSERT_FALSE(started.timed_out);
    EXPECT_FALSE(started.signalled);
    // In this mode the child returns 0 only if its upload was accepted.
    EXPECT_EQ(started.code, 0);

    auto got = net::HttpClient().send(net::Request::get(peer->base_url() + "/__requests"));
    ASSERT_TRUE(got.ok()) << got.error();
    json requests = json::parse(got->body);
    ASSERT_EQ(requests.size(), 1u);
    json body = json::parse(requests[0]["body"].get<std::string>());
    ASSERT_EQ(body["signals"].size(), 1u) << body;
    EXPECT_EQ(body["signals"][0]["code"], "client.process.panic");
    // The panic's spool write replaced the bad file with a good one.
    auto spool = signals::read_spool_file(data / "signals.json");
    ASSERT_TRUE(spool.ok()) << spool.error();
    ASSERT_EQ(spool->groups.size(), 1u);
    EXPECT_EQ(spool->groups[0].code, "client.process.panic");
  }
}

TEST(PanicProcess, NextStartReportsOneFatalSignal) {
  auto peer = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                       "/tests/peers/fake-coordinator.mjs");
  ASSERT_TRUE(peer.ok()) << peer.error();
  fs::path home = signals_test::temp_root() / "die-twice";
  // The second run dies before or after its start-up has moved the first
  // record into the spool: either the record counts both panics, or it holds
  // the second and the spool the first. Neither panic is lost.
  run_child(home, {"segv"});
  run_child(home, {"throw"});
  const auto count = signals::parse_panic_record(signals_test::read_text(record_of(home)))->count;
  ASSERT_TRUE(count == 2u ||
              (count == 1u && fs::exists(home / "ai.corvane.quillon" / "signals.json")))
      << count;

  // The base ends in a slash here, and the request must still go to /v1/signals without a doubled
  // one.
  Exit started = run_child(home, {"start", peer->base_url() + "/"});
  EXPECT_FALSE(started.signalled);
  EXPECT_EQ(started.code, 0);
  EXPECT_FALSE(fs::exists(record_of(home)));

  auto got = net::HttpClient().send(net::Request::get(peer->base_url() + "/__requests"));
  ASSERT_TRUE(got.ok()) << got.error();
  json requests = json::parse(got->body);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/v1/signals");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer panic-test-token");
  json body = json::parse(requests[0]["body"].get<std::string>());
  ASSERT_EQ(body["signals"].size(), 1u);
  const json& s = body["signals"][0];
  EXPECT_EQ(s["code"], "client.process.panic");
  EXPECT_EQ(s["severity"], "fatal");
  // The total is 2 whichever way the second run went: one record with count 2, or one panic in the
  // spool and one in the record. Both are without a source file of the project, so they share a
  // key and merge.
  EXPECT_EQ(s["count"], 2);
  EXPECT_EQ(s["attrs"], json({{"reason", "dependency"}}));
  EXPECT_EQ(s["version"], std::string(manifest::kVersion));
}

}  // namespace

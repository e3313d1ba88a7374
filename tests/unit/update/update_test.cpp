// The update commands against a real HTTP peer (the fake coordinator), with
// packages signed at test time by the minisign tool and a throwaway key pair.
#include "update/update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/encoding.hpp"
#include "manifest/plugin_settings.hpp"
#include "peer_process.hpp"
#include "signals/aggregator.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::PeerProcess;

// What load_session hands out; requests to the coordinator must carry it as a bearer token.
constexpr const char* kToken = "cvs1_session";
// The version the updater takes itself to be. An offer of 0.9.0 is newer, 0.8.100 is older.
constexpr const char* kRunning = "0.8.146";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode keeps the bytes as they are, since packages and signatures are compared exactly. A
  // file that cannot be opened reads as empty text.
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, std::string_view text) {
  // The stream is flushed and closed on return, so a tool started right afterwards sees the whole
  // file.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

int run(const std::string& command) {
  // Gives the raw status of std::system: 0 means that the command ran and succeeded. Its output is
  // discarded, so a failing test shows the status alone.
  return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string quote(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

fs::path make_temp_dir(const char* stem) {
  // mkdtemp replaces the X's in place and returns a pointer into this buffer, so the buffer must
  // be writable and the path is built before it goes away.
  std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return fs::path(mkdtemp(tmpl.data()));
}

// Holds the paths of the key files, not the keys: minisign is given file names, and the tests read
// the public file when they need its text.
struct KeyPair {
  fs::path pub;
  fs::path sec;
};

KeyPair make_keys(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes a secret key without a password; otherwise minisign would stop to ask for one.
  EXPECT_EQ(run("minisign -G -W -p " + quote(k.pub) + " -s " + quote(k.sec)), 0);
  return k;
}

// Signs `bytes` as file `name`; returns the Base64 of the signature file, the
// form the release manifest carries.
std::string sign(const fs::path& dir, const KeyPair& key, const std::string& name,
                 std::string_view bytes, const std::string& trusted, bool legacy = false) {
  // The name on disk gets a prefix and plays no part in the checks. The package name that the
  // updater compares is the one in the trusted comment.
  fs::path file = dir / ("sign-" + name);
  write_text(file, bytes);
  fs::path sig = dir / ("sign-" + name + ".minisig");
  // Removes a signature left by an earlier call with the same name, so that a failed run cannot
  // pass off the old one as new.
  fs::remove(sig);
  EXPECT_EQ(run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + quote(key.sec) +
                " -m " + quote(file) + " -x " + quote(sig) + " -t " + quote(trusted)),
            0);
  return core::encoding::base64_encode(read_text(sig));
}

std::size_t signals_with(std::string_view code) {
  auto st = signals::state::lock();
  std::size_t n = 0;
  // Reports of the same kind can share a group, so the counts are added up instead of counting
  // groups: two failed installs in one test must give 2.
  for (const auto& [key, s] : st->groups())
    if (s.code == code) n += s.count;
  return n;
}

// The suite shares two peers and two key pairs, while each test gets its own folder with an old
// AppImage and freshly wired services. The second peer stands for a foreign host, and the second
// key pair for a signer whose key is not in the settings. The service callbacks capture the
// fixture and read its fields when a command runs, so a test may change those fields after SetUp.
class UpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto a = PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                     "/tests/peers/fake-coordinator.mjs");
    auto b = PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                     "/tests/peers/fake-coordinator.mjs");
    // Stops here if either peer failed to start, before value() is taken from the results below.
    ASSERT_TRUE(a.ok() && b.ok());
    coord_ = new PeerProcess(std::move(a).value());
    foreign_ = new PeerProcess(std::move(b).value());
    keys_dir_ = new fs::path(make_temp_dir("quillon-update-keys"));
    good_ = new KeyPair(make_keys(*keys_dir_, "good"));
    other_ = new KeyPair(make_keys(*keys_dir_, "other"));
  }
  static void TearDownTestSuite() {
    delete coord_;
    delete foreign_;
    fs::remove_all(*keys_dir_);
    delete keys_dir_;
    delete good_;
    delete other_;
  }

  // Also called by hand for each case in the table tests. It renews the peers, the signals, the
  // folder and the services, but leaves progress_, restarted_, session_ and version_headers_ as
  // they are, so those carry over from case to case.
  void SetUp() override {
    post(*coord_, "/__reset", "{}");
    post(*foreign_, "/__reset", "{}");
    {
      auto st = signals::state::lock();
      st.aggregator = signals::Aggregator{};
    }
    if (!dir_.empty()) fs::remove_all(dir_);  // loops over cases call SetUp again
    dir_ = make_temp_dir("quillon-update");
    appimage_ = dir_ / "Quillon.AppImage";
    write_text(appimage_, kOld);
    // An unusual mode on purpose: a new file with a common default such as 0644 or 0755 would not
    // match it, so the test can tell whether the mode was carried over.
    fs::permissions(appimage_, fs::perms(0750));

    services_.coordinator_base = [this]() -> core::Result<std::string> {
      return coord_->base_url();
    };
    // Notes which base the session was asked for, so a test can check that it was the coordinator
    // in use.
    services_.load_session = [this](const std::string& base) -> std::optional<std::string> {
      last_session_base_ = base;
      if (!session_) return std::nullopt;
      return std::string(kToken);
    };
    services_.client_version_headers = [this] {
      std::vector<std::pair<std::string, std::string>> h;
      if (version_headers_) {
        h.emplace_back("x-corvane-client-version", kRunning);
        h.emplace_back("x-corvane-client-platform", "linux");
      }
      return h;
    };
    services_.emit_progress = [this](const json& p) { progress_.push_back(p); };
    // Records the path and reports success, so the test process goes on running.
    // AFailedRestartIsReported puts the real restart in its place.
    services_.restart = [this](const fs::path& p) {
      restarted_.push_back(p);
      return core::Status{};
    };
    services_.package_version = kRunning;
    // The requests go to coordinator_base with the path of this endpoint, not to the host written
    // here. The key is the Base64 of the whole public key file. The insecure flag is needed
    // because the peers speak plain http, which is refused without it.
    services_.settings = {
        {"endpoints", {"https://coordinator.example/app-updates/quillon/manifest"}},
        {"pubkey", core::encoding::base64_encode(read_text(good_->pub))},
        {"dangerousInsecureTransportProtocol", true}};
    services_.appimage = appimage_;
    services_.http = &http_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void post(const PeerProcess& peer, const std::string& path, const std::string& body) {
    auto r = http_.send(net::Request::post(peer.base_url() + path).json(body));
    // A fatal failure here leaves just this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(r.ok() && r->success()) << path;
  }
  void script(const PeerProcess& peer, const json& rule) { post(peer, "/__script", rule.dump()); }

  json requests(const PeerProcess& peer) {
    auto r = http_.send(net::Request::get(peer.base_url() + "/__requests"));
    EXPECT_TRUE(r.ok());
    // Falls back to an empty list, so callers that loop over the result or take its size still
    // work after a failed request.
    return r.ok() ? json::parse(r->body) : json::array();
  }
  json requests_to(const PeerProcess& peer, const std::string& path) {
    json out = json::array();
    for (const auto& r : requests(peer))
      if (r["path"] == path) out.push_back(r);
    return out;
  }

  // Offers `version` with a package at `url` and the given signature.
  void offer(const std::string& version, const std::string& url, const std::string& signature,
             json notes = nullptr) {
    // The form with one entry per platform. CheckAnswersUpToDateOnlyForATypedNoRelease also uses
    // the flat form, with `url` and `signature` at the top level.
    json manifest{{"version", version},
                  {"notes", notes},
                  {"pub_date", "2026-10-01T00:00:00Z"},
                  {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    script(*coord_,
           {{"method", "GET"}, {"path", "/app-updates/quillon/manifest"}, {"body", manifest}});
  }
  // Serves a package in the given pieces. With `content_length` the header holds the sum of their
  // sizes; without it the client cannot know the total in advance.
  void serve(const PeerProcess& peer, const std::string& path,
             const std::vector<std::string>& chunks, bool content_length) {
    json rule{{"method", "GET"}, {"path", path}, {"chunks", json::array()}};
    std::size_t total = 0;
    for (const auto& c : chunks) {
      rule["chunks"].push_back({{"data", c}});
      total += c.size();
    }
    rule["headers"] = json::object();
    if (content_length) rule["headers"]["content-length"] = std::to_string(total);
    script(peer, rule);
  }
  // Makes a signature that the updater accepts for this version: the trusted comment names both
  // the file and the version, and both are compared with the offer. Passing another version or
  // file gives a signature that is genuine but does not fit.
  std::string signed_for(const std::string& bytes, const std::string& version,
                         const std::string& file = "Quillon.AppImage") {
    return sign(*keys_dir_, *good_, file, bytes,
                "timestamp:1 file:" + file + " version:" + version);
  }

  static constexpr std::string_view kOld = "#!/bin/sh\necho old\n";
  static constexpr std::string_view kNew = "#!/bin/sh\necho new release\n";

  static PeerProcess* coord_;
  static PeerProcess* foreign_;
  static fs::path* keys_dir_;
  static KeyPair* good_;
  static KeyPair* other_;

  // Declared before services_, which keeps a pointer to it, so it is destroyed after services_.
  net::HttpClient http_;
  update::Services services_;
  fs::path dir_;
  fs::path appimage_;
  // Clearing this makes load_session find no session; version_headers_ does the same for the two
  // client headers.
  bool session_ = true;
  bool version_headers_ = true;
  std::string last_session_base_;
  std::vector<json> progress_;
  std::vector<fs::path> restarted_;
};

PeerProcess* UpdateTest::coord_ = nullptr;
PeerProcess* UpdateTest::foreign_ = nullptr;
fs::path* UpdateTest::keys_dir_ = nullptr;
KeyPair* UpdateTest::good_ = nullptr;
KeyPair* UpdateTest::other_ = nullptr;

TEST_F(UpdateTest, GoodPackageReplacesTheAppImageAndReportsProgress) {
  std::string pkg(kNew);
  offer("0.9.0", coord_->base_url() + "/pkg/Quillon.AppImage", signed_for(pkg, "0.9.0"));
  // The 27 bytes go out in pieces of 5, 10 and 12. The test does not count the events, because the
  // client may read the pieces joined or split.
  serve(*coord_, "/pkg/Quillon.AppImage", {pkg.substr(0, 5), pkg.substr(5, 10), pkg.substr(15)},
        false);

  auto r = update::install_update(services_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(appimage_), pkg);
  EXPECT_EQ(fs::status(appimage_).permissions() & fs::perms::all, fs::perms(0750));
  ASSERT_EQ(restarted_.size(), 1u);
  EXPECT_EQ(restarted_[0], appimage_);
  // No Content-Length: chunked transfer, so every event says total null.
  ASSERT_FALSE(progress_.empty());
  // Starting from 0 with a strict comparison means that the first event must report at least one
  // byte and that no event may repeat a count.
  std::uint64_t last = 0;
  for (const auto& p : progress_) {
    EXPECT_EQ(p.dump().find("\"downloaded\""), 1u);  // key order: downloaded, total
    EXPECT_TRUE(p["total"].is_null());
    EXPECT_GT(p["downloaded"].get<std::uint64_t>(), last);
    last = p["downloaded"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, pkg.size());
  // Nothing but the new file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_EQ(signals_with("client.update.install_failed"), 0u);

  auto manifest = requests_to(*coord_, "/app-updates/quillon/manifest");
  // One request for the manifest: the install works from a single answer and does not ask again
  // before the download.
  ASSERT_EQ(manifest.size(), 1u);
  EXPECT_EQ(manifest[0]["headers"]["x-corvane-client-version"], kRunning);
  EXPECT_EQ(manifest[0]["headers"]["x-corvane-client-platform"], "linux");
  EXPECT_EQ(manifest[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(last_session_base_, coord_->base_url());
  auto download = requests_to(*coord_, "/pkg/Quillon.AppImage");
  ASSERT_EQ(download.size(), 1u);
  EXPECT_EQ(download[0]["headers"]["accept"], "application/octet-stream");
  EXPECT_EQ(download[0]["headers"]["x-corvane-client-version"], kRunning);
  // Same scheme, host and port as the endpoint: the session goes along.
  EXPECT_EQ(download[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
}

// The package is in place but the program cannot start it again: the page
// must hear of it rather than wait for a restart that never comes.
TEST_F(UpdateTest, AFailedRestartIsReported) {
  std::string pkg(kNew);
  struct Case {
    const char* name;
    fs::perms mode;
    bool remove_before_restart;
    std::string reason;
  } cases[] = {
      {"not executable", fs::perms(0640), false, "Permission denied"},
      {"gone", fs::perms(0750), true, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The mode of the old file is carried over to the new one. With 0640 the installed package is
    // therefore not executable, and starting it is refused.
    fs::permissions(appimage_, c.mode);
    offer("0.9.0", coord_->base_url() + "/pkg/Quillon.AppImage", signed_for(pkg, "0.9.0"));
    serve(*coord_, "/pkg/Quillon.AppImage", {pkg}, true);
    // Runs the real restart on the installed file. In the second case the file is deleted first,
    // after the install has finished, so the start finds nothing at that path.
    services_.restart = [&](const fs::path& p) {
      if (c.remove_before_restart) fs::remove(p);
      return update::restart_executable(p);
    };
    auto r = update::install_update(services_);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), "update installed, but restarting failed: cannot start " +
                             appimage_.string() + ": " + c.reason)
        << c.name;
    // In the other case the callback has deleted the file, so there is nothing to compare.
    if (!c.remove_before_restart) {
      EXPECT_EQ(read_text(appimage_), pkg) << c.name;
    }
    TearDown();
  }
  SetUp();
}

TEST_F(UpdateTest, ContentLengthIsTheTotalOfEveryEvent) {
  std::string pkg(kNew);
  offer("0.9.0", coord_->base_url() + "/pkg/Quillon.AppImage", signed_for(pkg, "0.9.0"));
  // Two pieces, so an event sent after the first one must already give the full size of 27 as its
  // total.
  serve(*coord_, "/pkg/Quillon.AppImage", {pkg.substr(0, 7), pkg.substr(7)}, true);
  ASSERT_TRUE(update::install_update(services_).ok());
  ASSERT_FALSE(progress_.empty());
  for (const auto& p : progress_) EXPECT_EQ(p["total"], pkg.size());
  EXPECT_EQ(progress_.back()["downloaded"], pkg.size());
}

TEST_F(UpdateTest, SessionNeverLeavesTheEndpointsOrigin) {
  std::string pkg(kNew);
  struct Case {
    const char* name;
    bool redirect;
  };
  // The foreign peer has a base URL of its own and so counts as another origin. It is reached once
  // directly from the manifest and once through a redirect, where the first request still goes to
  // the coordinator.
  for (Case c : {Case{"package on another host", false}, Case{"redirect to another host", true}}) {
    SetUp();
    write_text(appimage_, kOld);
    std::string foreign_url = foreign_->base_url() + "/cdn/Quillon.AppImage";
    if (c.redirect) {
      offer("0.9.0", coord_->base_url() + "/pkg/Quillon.AppImage", signed_for(pkg, "0.9.0"));
      // The client follows this itself, so the session header has to be dropped between the two
      // requests and not just when the first is built.
      script(*coord_, {{"method", "GET"},
                       {"path", "/pkg/Quillon.AppImage"},
                       {"status", 302},
                       {"headers", {{"location", foreign_url}}}});
    } else {
      offer("0.9.0", foreign_url, signed_for(pkg, "0.9.0"));
    }
    serve(*foreign_, "/cdn/Quillon.AppImage", {pkg}, true);
    auto r = update::install_update(services_);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(read_text(appimage_), pkg) << c.name;
    auto got = requests_to(*foreign_, "/cdn/Quillon.AppImage");
    ASSERT_EQ(got.size(), 1u) << c.name;
    // Just the session is held back: the version header still goes to the other host.
    EXPECT_FALSE(got[0]["headers"].contains("authorization")) << c.name;
    EXPECT_EQ(got[0]["headers"]["x-corvane-client-version"], kRunning) << c.name;
    TearDown();
  }
}

TEST_F(UpdateTest, RefusedPackagesLeaveTheAppImageUntouched) {
  std::string pkg(kNew);
  // `served` is what the peer sends and `signature` what the manifest carries; they are separate
  // so that a case can spoil either one.
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error_part;
  };
  std::string file = "Quillon.AppImage";
  // Each entry breaks one link between key, file, name and version and expects the message for
  // that link. The signatures are made before the loop and stay valid, since the keys live in the
  // suite's folder, which SetUp does not touch. The forged entry must stay last: its signature is
  // filled in through cases.back().
  std::vector<Case> cases{
      {"wrong key", pkg, sign(*keys_dir_, *other_, file, pkg, "file:" + file + " version:0.9.0"),
       "expected key"},
      {"tampered file", pkg + "# extra\n", signed_for(pkg, "0.9.0"),
       "signature does not match the package"},
      {"replayed old package", pkg, signed_for(pkg, "0.8.100"),
       "signed version 0.8.100 is not the offered version 0.9.0"},
      {"comment names another file", pkg, signed_for(pkg, "0.9.0", "Other.AppImage"),
       "does not name the package file Quillon.AppImage"},
      {"comment without version", pkg, sign(*keys_dir_, *good_, file, pkg, "file:" + file),
       "names no version"},
      {"legacy signature", pkg,
       sign(*keys_dir_, *good_, file, pkg, "file:" + file + " version:0.9.0", true),
       "legacy signature"},
      {"forged trusted comment", pkg, "", "trusted comment signature does not verify"},
  };
  {
    // Swap the trusted comment of a genuine signature for a different one.
    std::string sig = *core::encoding::base64_decode(signed_for(pkg, "0.9.0"));
    auto at = sig.find("version:0.9.0");
    // 13 is the length of "version:0.9.0". The signature over the package still holds; what breaks
    // is the second one, which covers the trusted comment.
    sig.replace(at, 13, "version:0.9.1");
    cases.back().signature = core::encoding::base64_encode(sig);
  }
  for (const auto& c : cases) {
    SetUp();
    offer("0.9.0", coord_->base_url() + "/pkg/" + file, c.signature);
    serve(*coord_, "/pkg/" + file, {c.served}, true);
    auto r = update::install_update(services_);
    ASSERT_FALSE(r.ok()) << c.name;
    // Finding the text at position 0 makes this a test of how the message begins.
    EXPECT_EQ(r.error().rfind("update install failed: ", 0), 0u) << c.name << ": " << r.error();
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    EXPECT_EQ(read_text(appimage_), kOld) << c.name;
    // One entry means that the refused download left no partial file beside the AppImage.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << c.name;
    // SetUp emptied the aggregator, so each case must add exactly one signal.
    EXPECT_EQ(signals_with("client.update.install_failed"), 1u) << c.name;
    EXPECT_TRUE(restarted_.empty()) << c.name;
    TearDown();
  }
}

TEST_F(UpdateTest, OtherInstallFailures) {
  std::string pkg(kNew);
  // The download itself fails.
  offer("0.9.0", coord_->base_url() + "/pkg/Quillon.AppImage", signed_for(pkg, "0.9.0"));
  // The manifest is fine here, so the failure comes from the package request, and its status line
  // ends up in the message.
  script(*coord_, {{"method", "GET"}, {"path", "/pkg/Quillon.AppImage"}, {"status", 503}});
  auto r = update::install_update(services_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "update install failed: package download answered 503 Service Unavailable");
  EXPECT_EQ(read_text(appimage_), kOld);

  // Not running from an AppImage.
  services_.appimage.reset();
  // The manifest rule is still in place and the package can now be had, which leaves the unset
  // AppImage path as the reason to fail.
  serve(*coord_, "/pkg/Quillon.AppImage", {pkg}, true);
  r = update::install_update(services_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("update install failed: not running from an AppImage", 0), 0u);
  // There is no SetUp between the two installs, so their signals add up.
  EXPECT_EQ(signals_with("client.update.install_failed"), 2u);
}

TEST_F(UpdateTest, InstallWithoutANewerReleaseInstallsNothing) {
  std::string pkg(kNew);
  // An older version, the running one and a pre-release of it. In semantic versioning 0.8.146-rc.1
  // comes before 0.8.146, so none of them is newer.
  for (const char* version : {"0.8.100", "0.8.146", "0.8.146-rc.1"}) {
    offer(version, coord_->base_url() + "/pkg/Quillon.AppImage", signed_for(pkg, version));
    serve(*coord_, "/pkg/Quillon.AppImage", {pkg}, true);
    auto r = update::install_update(services_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no update available") << version;
    EXPECT_EQ(read_text(appimage_), kOld);
  }
  // The decision falls on the manifest alone: the package was on offer in each round and was not
  // requested.
  EXPECT_TRUE(requests_to(*coord_, "/pkg/Quillon.AppImage").empty());
  EXPECT_EQ(signals_with("client.update.check_failed"), 0u);
}

TEST_F(UpdateTest, CheckAnswersInKeyOrder) {
  // "sig" is no usable signature, yet the check succeeds: verifying is left to the install, which
  // has the package bytes.
  offer("0.9.0", coord_->base_url() + "/pkg/Quillon.AppImage", "sig", "Faster sign-in.");
  auto r = update::check_for_update(services_);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(
      r->dump(),
      R"({"available":true,"currentVersion":"0.8.146","latestVersion":"0.9.0","notes":"Faster sign-in."})");
  // The typed result must turn into the same JSON as the command's answer. This asks the peer a
  // second time.
  EXPECT_EQ(update::imp::check_for_update(services_)->to_json().dump(), r->dump());
}

TEST_F(UpdateTest, CheckAnswersUpToDateOnlyForATypedNoRelease) {
  struct Case {
    const char* name;
    json rule;
    bool up_to_date;
    std::string error;
  };
  const std::string path = "/app-updates/quillon/manifest";
  // A 204, a 404 and a version that is not newer count as up to date. The 500 says "release not
  // found" in its body and must still be an error, so the status decides and not the text. The
  // last two offer 1.0.0 without a package that this platform could use.
  std::vector<Case> cases{
      {"204", {{"status", 204}}, true, ""},
      {"404 from the endpoint", {{"status", 404}, {"body", {{"detail", "Not Found"}}}}, true, ""},
      {"not newer",
       {{"body", {{"version", "0.8.146"}, {"url", "https://x/p"}, {"signature", "s"}}}},
       true,
       ""},
      {"500 whose body says not found",
       {{"status", 500}, {"body", {{"detail", "release not found"}}}},
       false,
       "update check failed: update manifest answered 500 Internal Server Error"},
      {"manifest without a package",
       {{"body", {{"version", "1.0.0"}}}},
       false,
       "update check failed: release manifest: missing `url`"},
      {"no package for this platform",
       {{"body", {{"version", "1.0.0"}, {"platforms", {{"darwin-aarch64", {{"url", "u"}}}}}}}},
       false,
       "update check failed: release manifest: no package for linux-x86_64"},
  };
  for (const auto& c : cases) {
    SetUp();
    // Copied because the case is const; method and path are the same in each case and are added
    // here.
    json rule = c.rule;
    rule["method"] = "GET";
    rule["path"] = path;
    script(*coord_, rule);
    auto r = update::check_for_update(services_);
    if (c.up_to_date) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      // With nothing to install, latestVersion repeats the running version and notes is null, so
      // the page finds the same four keys as with an update.
      EXPECT_EQ(
          r->dump(),
          R"({"available":false,"currentVersion":"0.8.146","latestVersion":"0.8.146","notes":null})")
          << c.name;
      EXPECT_EQ(signals_with("client.update.check_failed"), 0u) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
      EXPECT_EQ(signals_with("client.update.check_failed"), 1u) << c.name;
    }
    TearDown();
  }
  SetUp();
}

TEST_F(UpdateTest, TransportFailureIsAnErrorNotUpToDate) {
  // Replaces the base after SetUp; the command calls this function when it runs.
  services_.coordinator_base = []() -> core::Result<std::string> {
    return std::string("http://127.0.0.1:1");  // nothing listens there
  };
  auto r = update::check_for_update(services_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("update check failed: update manifest request failed: ", 0), 0u)
      << r.error();
  EXPECT_EQ(signals_with("client.update.check_failed"), 1u);
  // install_update reports the same way.
  r = update::install_update(services_);
  ASSERT_FALSE(r.ok());
  // The install fails at the check, so it is counted under the check's code: one signal per
  // command makes two.
  EXPECT_EQ(signals_with("client.update.check_failed"), 2u);
}

TEST_F(UpdateTest, RequestsCarryOnlyWhatIsRecorded) {
  // Without a session the header must be missing altogether, not sent with an empty token.
  session_ = false;
  version_headers_ = false;
  script(*coord_, {{"method", "GET"}, {"path", "/app-updates/quillon/manifest"}, {"status", 204}});
  ASSERT_TRUE(update::check_for_update(services_).ok());
  auto got = requests_to(*coord_, "/app-updates/quillon/manifest");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0]["headers"].contains("authorization"));
  EXPECT_FALSE(got[0]["headers"].contains("x-corvane-client-version"));
  EXPECT_FALSE(got[0]["headers"].contains("x-corvane-client-platform"));
}

TEST_F(UpdateTest, EndpointProblemsFailBeforeAnyRequestAndWithoutASignal) {
  struct Case {
    const char* name;
    std::function<core::Result<std::string>()> base;
    bool insecure_allowed;
    std::string error;
  };
  std::string http_base = coord_->base_url();
  // The last two cases allow plain http, so that the https rule is not what stops them. The first
  // is a valid http address that fails on that rule alone.
  std::vector<Case> cases{
      {"http base", [&]() -> core::Result<std::string> { return http_base; }, false,
       "the update endpoint must use https: " + http_base + "/app-updates/quillon/manifest"},
      {"base unavailable",
       []() -> core::Result<std::string> { return core::Err("config dir: no home"); }, true,
       "config dir: no home"},
      {"not a URL", []() -> core::Result<std::string> { return std::string("nonsense"); }, true,
       "bad update endpoint nonsense/app-updates/quillon/manifest: "},
  };
  for (const auto& c : cases) {
    services_.coordinator_base = c.base;
    services_.settings["dangerousInsecureTransportProtocol"] = c.insecure_allowed;
    // Both commands have the same signature and must stop at the same point with the same message,
    // without the install's own prefix.
    for (auto* command : {&update::check_for_update, &update::install_update}) {
      auto r = (*command)(services_);
      ASSERT_FALSE(r.ok()) << c.name;
      // Compares just the beginning, because the text for a malformed URL goes on with the
      // parser's own detail.
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.name << ": " << r.error();
    }
  }
  // Covers the six calls of three cases and two commands together.
  EXPECT_TRUE(requests(*coord_).empty());
  EXPECT_EQ(signals_with("client.update.check_failed"), 0u);
  EXPECT_EQ(signals_with("client.update.install_failed"), 0u);
}

TEST_F(UpdateTest, KeyAndSignatureReadInBothForms) {
  std::string key_file = read_text(good_->pub);
  auto from_text = update::minisign::PublicKey::parse(key_file);
  auto from_base64 = update::minisign::PublicKey::parse(core::encoding::base64_encode(key_file));
  ASSERT_TRUE(from_text.ok() && from_base64.ok());
  // The settings carry the key file in Base64, while the tool writes it as text; both must give
  // the same key and the same key id.
  EXPECT_EQ(from_text->key, from_base64->key);
  EXPECT_EQ(from_text->key_id, from_base64->key_id);
  for (const char* bad : {"", "untrusted comment: x\nAAAA\n", "bm90IGEga2V5"})
    EXPECT_FALSE(update::minisign::PublicKey::parse(bad).ok()) << bad;

  std::string sig_file = *core::encoding::base64_decode(signed_for(std::string(kNew), "0.9.0"));
  auto sig = update::minisign::Signature::parse(sig_file);
  ASSERT_TRUE(sig.ok()) << sig.error();
  // "ED" marks a signature over a hash of the file. The legacy form is marked "Ed", so letter case
  // matters here.
  EXPECT_EQ(sig->algorithm, "ED");
  EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:Quillon.AppImage version:0.9.0");
  // On success verify returns the trusted comment, so the name and version can be taken from text
  // that the signature covers.
  auto comment = update::minisign::verify(*from_text, *sig, kNew);
  ASSERT_TRUE(comment.ok()) << comment.error();
  EXPECT_EQ(*comment, sig->trusted_comment);
  // A signature cut short.
  EXPECT_FALSE(update::minisign::Signature::parse(sig_file.substr(0, sig_file.size() / 2)).ok());
}

// The updater settings exactly as the update commands take them from the
// compiled-in configuration: the pointer outlives the call that gave it, and
// the key in it is a usable minisign key.
TEST(UpdateSettings, TheCompiledInSettingsMakeAnUpdater) {
  const nlohmann::json* settings = manifest::configured_plugin_settings().get("updater");
  ASSERT_NE(settings, nullptr);
  // Read in a later statement, after temporaries from the line above are gone, so the settings
  // must live in lasting storage.
  const nlohmann::json copy = *settings;
  auto config = update::UpdaterConfig::from_settings(copy);
  ASSERT_TRUE(config.ok()) << config.error();
  // The flag that the other tests switch on for their http peers must be off in the compiled-in
  // settings.
  EXPECT_FALSE(config->allow_insecure);
  EXPECT_EQ(config->endpoints, std::vector<std::string>{std::string(manifest::kUpdateEndpoint)});
  EXPECT_TRUE(update::minisign::PublicKey::parse(config->public_key).ok());
}

TEST(UpdateNoRelease, MarkersInAnyLetterCase) {
  struct Case {
    const char* text;
    bool no_release;
  };
  // The markers are found inside longer text whatever their letter case, also after letters
  // outside ASCII. A transport error such as "Could not resolve host" contains none and stays an
  // error.
  for (Case c : {Case{"status 404", true}, Case{"NO RELEASE available", true},
                 Case{"Release NOT FOUND", true}, Case{"ÉTAT not found", true},
                 Case{"500 Internal Server Error", false}, Case{"Could not resolve host", false},
                 Case{"", false}}) {
    EXPECT_EQ(update::imp::is_no_release(c.text), c.no_release) << c.text;
  }
}

TEST(UpdateContentLength, PlainUnsignedDecimalOnly) {
  EXPECT_EQ(update::parse_content_length("1234"), std::optional<std::uint64_t>(1234));
  EXPECT_EQ(update::parse_content_length("+7"), std::optional<std::uint64_t>(7));
  EXPECT_EQ(update::parse_content_length("0"), std::optional<std::uint64_t>(0));
  // The whole text must be digits after an optional plus: blanks, a minus, an exponent or trailing
  // letters give no value. The last entry has 20 digits and exceeds the 64-bit maximum of
  // 18446744073709551615, so it is refused instead of wrapping round.
  for (const char* bad : {"", "+", "-1", "12a", " 12", "1e3", "99999999999999999999"})
    EXPECT_FALSE(update::parse_content_length(bad)) << bad;
}

}  // namespace

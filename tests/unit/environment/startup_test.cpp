// The real program with a signed environment: a bad manifest stops it with
// status 101 and the reason; a good one with a development session prints the
// environment line and stores the session in the keyring.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace envtest;

// The program checks expiry against the real clock.
J lasting_manifest() {
  J m = base_manifest();
  m["expires_at"] = "2099-01-01T00:00:00Z";
  return m;
}

const fs::path kProgram = fs::path(QUILLON_BUILD_DIR) / "quillon";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << kProgram << " is not built";
    char tmpl[] = "/tmp/quillon_startup_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (auto sub : {"config", "data", "cache", "runtime", "home"})
      fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Private XDG folders, the two manifest variables and any `extra` ones.
  std::string env_prefix(const J& manifest, const std::string& extra = "") {
    std::ofstream(dir_ / "manifest.json") << manifest.dump(2);
    std::ofstream(dir_ / "trust.json") << base_trust().dump(2);
    return "env -u DBUS_SESSION_BUS_ADDRESS HOME=" + quote((dir_ / "home").string()) +
           " XDG_CONFIG_HOME=" + quote((dir_ / "config").string()) +
           " XDG_DATA_HOME=" + quote((dir_ / "data").string()) +
           " XDG_CACHE_HOME=" + quote((dir_ / "cache").string()) +
           " XDG_RUNTIME_DIR=" + quote((dir_ / "runtime").string()) +
           " CORVANE_ENVIRONMENT_MANIFEST=" + quote((dir_ / "manifest.json").string()) +
           " CORVANE_ENVIRONMENT_TRUST=" + quote((dir_ / "trust.json").string()) + " " + extra;
  }

  fs::path dir_;
};

TEST_F(Startup, BadManifestRefusesToStart) {
  J changed = signed_manifest(lasting_manifest());
  changed["generation"] = 8;  // no longer what was signed
  std::string cmd = env_prefix(changed) + " dbus-run-session -- " + quote(kProgram.string()) +
                    " >/dev/null 2>" + quote((dir_ / "stderr.txt").string());
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(slurp(dir_ / "stderr.txt")
                .find("refusing to start with an invalid Corvane environment: "
                      "environment signature verification failed"),
            std::string::npos)
      << slurp(dir_ / "stderr.txt");
}

TEST_F(Startup, GoodManifestPrintsTheEnvironmentAndStoresTheSession) {
  // Inside one private bus: an unlocked keyring, the program until it has
  // printed its environment line (then it is stopped), and a lookup of the
  // stored session.
  const std::string script = R"(
echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
"$PROGRAM" >/dev/null 2>"$DIR/stderr.txt" &
pid=$!
i=0
while [ $i -lt 600 ]; do
  grep -q "Corvane environment:" "$DIR/stderr.txt" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
  i=$((i+1))
done
kill $pid 2>/dev/null
wait $pid 2>/dev/null
secret-tool lookup service ai.corvane.quillon username "coordinator-session:$BASE" >"$DIR/session.txt" 2>&1
exit 0
)";
  std::ofstream(dir_ / "run.sh") << script;
  std::string cmd = env_prefix(signed_manifest(lasting_manifest()),
                               "CORVANE_DEVELOPMENT_SESSION=cvs1_startup_token PROGRAM=" +
                                   quote(kProgram.string()) + " DIR=" + quote(dir_.string()) +
                                   " BASE=https://global.dev.example") +
                    " dbus-run-session -- sh " + quote((dir_ / "run.sh").string());
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::string err = slurp(dir_ / "stderr.txt");
  EXPECT_NE(err.find("Corvane environment: dev:alice class=development generation=7 "
                     "global=https://global.dev.example\n"),
            std::string::npos)
      << err;
  EXPECT_NE(slurp(dir_ / "session.txt").find("cvs1_startup_token"), std::string::npos)
      << "stored session: " << slurp(dir_ / "session.txt") << "\nstderr: " << err;
}

}  // namespace

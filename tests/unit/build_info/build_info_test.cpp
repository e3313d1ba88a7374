/*
 * Checks the build record from both ends. The first tests read the values compiled into this
 * program and hold them to their form, since commit and date differ from build to build. The last
 * one runs the CMake script that writes such values, in an empty folder with a fixed clock, where
 * the results can be compared exactly.
 */
#include "build_info/build_info.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace {

TEST(BuildInfo, KeysInOrderAndValuesOfTheirForm) {
  auto j = build_info::app_build_info();
  std::vector<std::string> keys;
  // The members come out in stored order, so this needs a JSON type that keeps insertion order; a
  // sorting one would put buildDate first.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "gitSha", "dirty", "buildDate"}));
  EXPECT_EQ(j["version"], "0.1.0");
  EXPECT_TRUE(j["dirty"].is_boolean());
  std::string sha = j["gitSha"];
  EXPECT_TRUE(sha == "unknown" || std::regex_match(sha, std::regex("[0-9a-f]{7,40}"))) << sha;
  std::string date = j["buildDate"];
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << date;
}

TEST(BuildInfo, EveryCallAnswersTheSameRecord) {
  EXPECT_EQ(build_info::app_build_info().dump(), build_info::app_build_info().dump());
  // Same address, so the record is one shared object and not built anew for each call.
  EXPECT_EQ(&build_info::current(), &build_info::current());
}

}  // namespace

namespace {

// A file that can't be opened gives an empty string, which then fails the searches in the test
// below.
std::string slurp(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The generator outside any repository: the commit is unknown, the tree not
// dirty, and the date comes from SOURCE_DATE_EPOCH so rebuilds agree.
TEST(BuildInfoGenerator, WithoutGitUsesUnknownAndTheSourceDateEpoch) {
  // mkdtemp writes the real name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/quillon-build-info-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string out = dir + "/values.hpp";
  // The ceiling keeps git from searching above /tmp for a repository. 1790000000 is 51200 seconds
  // past a UTC midnight, which is the 14:13:20 expected below.
  std::string command = "GIT_CEILING_DIRECTORIES=/tmp SOURCE_DATE_EPOCH=1790000000 '" +
                        std::string(CMAKE_COMMAND) + "' -DSOURCE_DIR=" + dir + " -DOUT=" + out +
                        " -DVERSION=0.1.0 -P '" + std::string(QUILLON_SOURCE_DIR) +
                        "/src/build_info/generate.cmake' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string text = slurp(out);
  EXPECT_NE(text.find("QUILLON_BUILD_GIT_SHA \"unknown\""), std::string::npos) << text;
  EXPECT_NE(text.find("QUILLON_BUILD_DIRTY false"), std::string::npos) << text;
  EXPECT_NE(text.find("QUILLON_BUILD_DATE \"2026-09-21T14:13:20+00:00\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("QUILLON_BUILD_VERSION \"0.1.0\""), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace

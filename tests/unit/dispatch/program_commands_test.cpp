// The program's own command table as start-up installs it.
#include "dispatch/program_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch/reply_probe.hpp"
#include "dispatch/run.hpp"

namespace {

TEST(ProgramCommands, PlatformCapabilitiesAnswersSynchronously) {
  // Cleared so that a value inherited from the environment of the test run cannot influence the
  // answer.
  unsetenv("APPIMAGE");
  probe::Answers answers;
  auto inv = probe::call(answers, "platform_capabilities", nlohmann::json{{"ignored", 1}});
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, inv));
  ASSERT_EQ(answers.count(), 1u);
  // Compared as text, so the order of the members is pinned along with their values. The unknown
  // argument sent along has no effect.
  EXPECT_EQ(
      answers.body(0),
      R"({"os":"linux","arch":"x86_64","mobile":false,"primaryModifier":"control","windowChrome":"native","credentialStore":"secret-service","accessibilityApi":"at-spi2","externalOpener":"xdg-open","selfUpdate":false,"singleInstance":true,"xdgPortals":true,"sameDeviceDesktop":false})");
}

TEST(ProgramCommands, SignalFromThePageNeedsItsCodeAndNothingElse) {
  probe::Answers answers;
  auto missing = probe::call(answers, "report_ui_signal", nlohmann::json{{"severity", "error"}});
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, missing));
  // The two nulls stand for absent optional values, so the call is accepted and answers with a
  // JSON null.
  auto ok = probe::call(answers, "report_ui_signal",
                        nlohmann::json{{"code", "client.ui.test"},
                                       {"severity", "error"},
                                       {"errorClass", nullptr},
                                       {"frames", nullptr}});
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, ok));
  // Both answers are counted without a wait, so this command has to stay synchronous.
  ASSERT_EQ(answers.count(), 2u);
  EXPECT_EQ(
      answers.body(0),
      R"("invalid args `code` for command `report_ui_signal`: command report_ui_signal missing required key code")");
  EXPECT_EQ(answers.body(1), "null");
}

TEST(ProgramCommands, NamesMatchExactly) {
  probe::Answers answers;
  // Each differs from a plain lower-case name only by a capital first letter, a trailing space or
  // a newline.
  for (const char* name :
       {"Console_base_url", "Platform_capabilities", "send_message_stream ", "ping_agent\n"}) {
    auto inv = probe::call(answers, name, nlohmann::json::object());
    EXPECT_FALSE(dispatch::run(dispatch::program_commands(), nullptr, inv)) << name;
  }
}

TEST(ProgramCommands, EveryAreaTableIsReachable) {
  probe::Answers answers;
  auto inv = probe::call(answers, "ping_agent", nlohmann::json::object());
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, inv));
  // Waits because the answer may come from a task. The check after it looks only for "agentId"
  // somewhere in the body, not at the status.
  ASSERT_TRUE(answers.wait(1));
  EXPECT_NE(answers.body(0).find("agentId"), std::string::npos) << answers.body(0);
}

// Body for tables that are joined but never run.
dispatch::Outcome nothing(dispatch::Call&) {
  return nlohmann::json(nullptr);
}

// One table declares the name as synchronous and the other as asynchronous, so the clash is on the
// name alone. EXPECT_DEATH runs the join in a child process and matches the message against its
// standard error.
TEST(ProgramCommandsDeathTest, ANameDeclaredByTwoAreasStopsTheProgram) {
  static constexpr auto a = dispatch::table(std::array{dispatch::sync("same", nothing)});
  static constexpr auto b = dispatch::table(std::array{dispatch::async("same", nothing)});
  EXPECT_DEATH(dispatch::join({a, b}), "same is declared twice");
}

}  // namespace

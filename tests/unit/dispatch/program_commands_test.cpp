// The program's own command table as start-up installs it.
#include "dispatch/program_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dispatch/reply_probe.hpp"
#include "dispatch/run.hpp"

namespace {

TEST(ProgramCommands, PlatformCapabilitiesAnswersSynchronously) {
  unsetenv("APPIMAGE");
  probe::Answers answers;
  auto inv = probe::call(answers, "platform_capabilities", nlohmann::json{{"ignored", 1}});
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, inv));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(
      answers.body(0),
      R"({"os":"linux","arch":"x86_64","mobile":false,"primaryModifier":"control","windowChrome":"native","credentialStore":"secret-service","accessibilityApi":"at-spi2","externalOpener":"xdg-open","selfUpdate":false,"singleInstance":true,"xdgPortals":true,"sameDeviceDesktop":false})");
}

TEST(ProgramCommands, SignalFromThePageNeedsItsCodeAndNothingElse) {
  probe::Answers answers;
  auto missing = probe::call(answers, "report_ui_signal", nlohmann::json{{"severity", "error"}});
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, missing));
  auto ok = probe::call(answers, "report_ui_signal",
                        nlohmann::json{{"code", "client.ui.test"}, {"severity", "error"},
                                       {"errorClass", nullptr}, {"frames", nullptr}});
  ASSERT_TRUE(dispatch::run(dispatch::program_commands(), nullptr, ok));
  ASSERT_EQ(answers.count(), 2u);
  EXPECT_EQ(answers.body(0),
            R"("invalid args `code` for command `report_ui_signal`: command report_ui_signal missing required key code")");
  EXPECT_EQ(answers.body(1), "null");
}

TEST(ProgramCommands, CommandsWhoseServiceIsNotBuiltAreUnknown) {
  probe::Answers answers;
  for (const char* name : {"Console_base_url", "Platform_capabilities", "send_message_stream"}) {
    auto inv = probe::call(answers, name, nlohmann::json::object());
    EXPECT_FALSE(dispatch::run(dispatch::program_commands(), nullptr, inv)) << name;
  }
}

}  // namespace

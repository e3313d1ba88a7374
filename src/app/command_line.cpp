/*
 * Builds the help and version texts and answers a command line that asks for either. The arguments
 * are scanned in order and the first such option decides, so "--version --help" prints only the
 * version. The caller exits with the returned status, or goes on to start-up when there is none.
 */
#include "app/command_line.hpp"

#include <cstdio>
#include <string_view>

#include "app/deep_link.hpp"
#include "manifest/app_context.hpp"

namespace app {

std::string usage_text() {
  std::string text;
  text += "Usage: quillon [OPTION...] [";
  text += kDeepLinkPrefix;
  text +=
      "LINK...]\n"
      "\n"
      "Corvane, the agent workspace, on the Linux desktop.\n"
      "\n"
      "Options:\n"
      "  -h, --help       Show this help and exit\n"
      "      --version    Show the version and exit\n"
      "      --automation Start a separate window for a WebDriver session\n"
      "\n"
      "A link given while the program runs opens in its window; other arguments\n"
      "are ignored.\n"
      "\n"
      "The coordinator is the baseUrl of coordinator.json in\n"
      "${XDG_CONFIG_HOME:-~/.config}/";
  text += manifest::kIdentifier;
  text +=
      ", or the global endpoint\n"
      "of the signed environment that CORVANE_ENVIRONMENT_MANIFEST and\n"
      "CORVANE_ENVIRONMENT_TRUST name. Sessions are kept in the desktop keyring\n"
      "(Secret Service).\n";
  return text;
}

std::string version_text() {
  return "quillon " + std::string(manifest::kVersion) + "\n";
}

std::optional<int> answer_early(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's own name.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    std::string text;
    if (a == "--help" || a == "-h")
      text = usage_text();
    else if (a == "--version")
      text = version_text();
    else
      continue;
    // Output is buffered, so a full disk may show only at the flush; if either step fails, the
    // exit status is 1.
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace app

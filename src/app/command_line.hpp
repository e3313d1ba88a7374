#pragma once
// The options a user asks of the program itself, answered before anything
// else starts: no display, session bus or keyring is touched, so they work
// over SSH, in a container and with a broken configuration alike.
#include <optional>
#include <string>

namespace app {

// The usage and the version texts, as printed.
std::string usage_text();
std::string version_text();

// `--help`/`-h` prints the usage and `--version` the version on standard
// output; the answer is then the exit status (0). Every other command line
// gives none and goes on to start-up unchanged: a second launch hands all of
// its arguments to the running window, which keeps only its links, so an
// option this program does not know is no error. Nothing after `--` counts
// as an option.
std::optional<int> answer_early(int argc, char** argv);

}  // namespace app

// The shipping start-up, with every call of a device command written down
// as it arrives (its name and a line feed), so an end-to-end test can count
// what the page asked of the device layer. Without QUILLON_TEST_DEVICE_LOG
// nothing is written.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "app/startup.hpp"
#include "device/commands.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (const char* path = std::getenv("QUILLON_TEST_DEVICE_LOG"); path && *path) {
    // One write per line on a descriptor opened for appending, so lines of
    // concurrent calls never interleave.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
      device::observe_commands([fd](std::string_view command) {
        const std::string line = std::string(command) + "\n";
        (void)!::write(fd, line.data(), line.size());
      });
  }
  app::run(app::build_context, app::parse_launch(argc, argv));
}

// A test build of the program that WebDriver can drive while it is also the
// single instance on the session bus, so a second launch of the real program
// reaches a page the test can watch.
#include "app/startup.hpp"

int main(int argc, char** argv) {
  auto options = app::parse_launch(argc, argv);
  if (options.mode == shell::InstanceMode::automation)
    options.mode = shell::InstanceMode::automation_unique;
  app::run(app::build_context, std::move(options));
}

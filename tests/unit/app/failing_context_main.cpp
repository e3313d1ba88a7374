// A test build of the program whose context builder fails, to check that
// start-up stops with status 101 before anything else happens.
#include <stdexcept>

#include "app/startup.hpp"

int main(int argc, char** argv) {
  app::run(
      []() -> manifest::ApplicationContext {
        throw std::runtime_error("context builder failed on purpose");
      },
      app::parse_launch(argc, argv));
}

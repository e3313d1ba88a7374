// The reference of the start-up benchmark: a bare WebKitGTK window showing
// one small page.
#include "bare_window.hpp"

int main(int argc, char** argv) {
  return bench::run_bare_window(argc, argv, "bare",
                                "<!doctype html><html><head><title>bare</title></head>"
                                "<body><div id=\"root\"><h1>bare</h1></div></body></html>");
}

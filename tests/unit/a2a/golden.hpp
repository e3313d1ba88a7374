#pragma once
// Golden files of streamed turns: frames in, page messages out.
//
// One directive per line:
//   # comment
//   > the data text of one frame, handed to the interpreter as is
//   < a message the frame above must emit, byte for byte, in order
//   ! the failure text the frame above must end with
//   = a JSON object of turn-record fields that must hold at this point
#include <string>
#include <vector>

namespace a2a::golden {

struct Step {
  std::string frame;
  std::vector<std::string> messages;
  std::string failure;                // empty: the frame succeeds
  std::vector<std::string> outcomes;  // "=" lines after the frame's messages
  int line = 0;
};

struct File {
  std::string name;
  std::vector<std::string> initial_outcomes;  // "=" lines before the first frame
  std::vector<Step> steps;
};

// Every *.golden file of tests/unit/a2a/golden, sorted by name.
std::vector<File> load_all();

}  // namespace a2a::golden

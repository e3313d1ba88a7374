#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "dispatch/command.hpp"

namespace dispatch {

std::vector<Command> join(std::initializer_list<std::span<const Command>> tables) {
  std::vector<Command> all;
  for (auto t : tables) all.insert(all.end(), t.begin(), t.end());
  std::unordered_set<std::string_view> names;
  for (const Command& c : all) {
    if (names.insert(c.name).second) continue;
    // Two areas claiming one name is a build mistake; no call could tell
    // which of them it reaches.
    std::fprintf(stderr, "quillon: the command %.*s is declared twice\n",
                 static_cast<int>(c.name.size()), c.name.data());
    std::abort();
  }
  return all;
}

}  // namespace dispatch

#pragma once
// One declaration per command: its exact name, its mode and its entry, which
// reads the declared arguments in order and runs the body only when all of
// them were read. The mode decides where the entry runs (on the calling UI
// thread, or as a task of its own), so name, mode and handler come from the
// same line and cannot disagree:
//
//   sync("platform_capabilities", entry<capabilities>),
//   async("rename_room", entry<rename, text<"roomId">, text<"name">>),
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "dispatch/call.hpp"
#include "dispatch/params.hpp"

namespace dispatch {

enum class Mode { sync, async };

using Entry = Outcome (*)(Call&);

struct Command {
  std::string_view name;
  Mode mode;
  Entry entry;
};

constexpr Command sync(std::string_view name, Entry e) {
  return {name, Mode::sync, e};
}
constexpr Command async(std::string_view name, Entry e) {
  return {name, Mode::async, e};
}

// Reads the parameters P... in order; the first failure is the call's
// rejection and `Body` never runs. Body: Outcome(Call&, P::type...).
template <auto Body, class... P>
Outcome entry(Call& call) {
  std::tuple<std::optional<typename P::type>...> values;
  std::optional<std::string> failure;
  auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    [[maybe_unused]] auto read_one = [&]<std::size_t J>() {
      using Param = std::tuple_element_t<J, std::tuple<P...>>;
      auto v = Param::read(call);
      if (!v) {
        failure = std::move(v).error();
        return false;
      }
      std::get<J>(values).emplace(std::move(v).value());
      return true;
    };
    return (read_one.template operator()<I>() && ...);
  };
  if (!read_all(std::index_sequence_for<P...>{})) return core::Err(std::move(*failure));
  return std::apply([&](auto&... v) { return Body(call, std::move(*v)...); }, values);
}

// A closed table of commands with distinct names, checked when it is built.
template <std::size_t N>
consteval std::array<Command, N> table(std::array<Command, N> commands) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (commands[i].name == commands[j].name) throw "two commands with the same name";
  return commands;
}

// Exact, case-sensitive match of the whole name; nothing trimmed or decoded.
inline const Command* find(std::span<const Command> commands, std::string_view name) {
  for (const Command& c : commands)
    if (c.name == name) return &c;
  return nullptr;
}

// The tables joined into one, in order; a name declared twice stops the
// program at its first call, before any page could reach either.
std::vector<Command> join(std::initializer_list<std::span<const Command>> tables);

}  // namespace dispatch

#pragma once
// One declaration per command: its exact name, its mode and its entry, which
// reads the declared arguments in order and runs the body only when all of
// them were read. The mode decides where the entry runs (on the calling UI
// thread, or as a task of its own), so name, mode and handler come from the
// same line and cannot disagree:
//
//   sync("platform_capabilities", entry<capabilities>),
//   async("rename_room", entry<rename, text<"roomId">, text<"name">>),
//
// The same line gives the command's argument keys as data (`Command::keys`),
// which is what the page's own list of commands is checked against.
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

// An entry with the keys it reads, in the order it reads them.
struct Handler {
  Entry run;
  std::span<const ArgKey> keys;
  Outcome operator()(Call& call) const { return run(call); }
};

struct Command {
  std::string_view name;
  Mode mode;
  Entry entry;
  std::span<const ArgKey> keys;
};

constexpr Command sync(std::string_view name, Handler h) {
  return {name, Mode::sync, h.run, h.keys};
}
constexpr Command async(std::string_view name, Handler h) {
  return {name, Mode::async, h.run, h.keys};
}

namespace detail {

template <auto Body, class... P>
Outcome run_entry(Call& call) {
  auto values = params<P...>::read(call);
  if (!values) return core::Err(std::move(values).error());
  return std::apply([&](auto&... v) { return Body(call, std::move(v)...); }, *values);
}

}  // namespace detail

// Reads the parameters P... in order; the first failure is the call's
// rejection and `Body` never runs. Body: Outcome(Call&, P::type...).
template <auto Body, ArgKind... P>
inline constexpr Handler entry{&detail::run_entry<Body, P...>, keys_of<P...>};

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

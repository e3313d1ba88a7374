#pragma once
// Runs a command of a table by name the way the dispatcher runs it (a call
// with the command's name, its arguments and the calling window), and reads
// its answer back in the forms the tests compare.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command.hpp"

namespace command_call {

// Where a call comes from: the calling window's label, and the application
// it came through (none for a test that has none).
struct From {
  std::string window;
  shell::App* app = nullptr;
};

// The outcome of the command `name` of `table`. A name the table lacks fails
// the test and is rejected with "no command <name>".
inline dispatch::Outcome run(std::span<const dispatch::Command> table, std::string_view name,
                             core::json::Node args, const From& from = {}) {
  const dispatch::Command* command = dispatch::find(table, name);
  EXPECT_NE(command, nullptr) << "no command " << name;
  if (!command) return core::Err("no command " + std::string(name));
  dispatch::Call call;
  call.command = std::string(name);
  call.args = std::move(args);
  call.window = from.window;
  call.app = from.app;
  return command->entry(call);
}

// The same with JSON arguments, in their order or sorted.
template <class Json = nlohmann::json>
dispatch::Outcome run(std::span<const dispatch::Command> table, std::string_view name,
                      const Json& args = Json::object(), const From& from = {}) {
  return run(table, name, core::json::Node::from_json(args), from);
}

// The answer as the page reads it: JSON text as it was written, a value
// dumped; a rejection is "error: " and its text (a structured one dumped).
template <class Json = nlohmann::json>
std::string answer_text(std::span<const dispatch::Command> table, std::string_view name,
                        const Json& args = Json::object()) {
  const dispatch::Outcome out = run(table, name, args);
  if (!out) {
    const nlohmann::json& e = out.error();
    return "error: " + (e.is_string() ? e.get<std::string>() : e.dump());
  }
  return out->kind == dispatch::Answer::Kind::json_text ? out->text : out->value.dump();
}

// The answer as JSON in the order it was written: {"ok": value} or
// {"error": rejection}.
template <class Json>
nlohmann::ordered_json answer_json(std::span<const dispatch::Command> table, std::string_view name,
                                   const Json& args) {
  const dispatch::Outcome out = run(table, name, args);
  if (!out) return {{"error", out.error()}};
  if (out->kind == dispatch::Answer::Kind::json_text)
    return {{"ok", nlohmann::ordered_json::parse(out->text)}};
  return {{"ok", nlohmann::ordered_json(out->value)}};
}

}  // namespace command_call

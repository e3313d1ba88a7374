/*
 * Turns the JSON node of the buttons argument into a pair of labels, ok before cancel; the first
 * reader error is passed on, so no half-filled pair gets out.
 */
#include "builtins/dialog_buttons.hpp"

namespace builtins {

core::Result<MessageButtons> read_message_buttons(const core::json::Node& node) {
  auto record = core::json::Record::of(node, "struct MessageButtons");
  if (!record) return core::Err(std::move(record).error());
  auto ok = record->string("ok");
  if (!ok) return core::Err(std::move(ok).error());
  auto cancel = record->string("cancel");
  if (!cancel) return core::Err(std::move(cancel).error());
  return MessageButtons{std::move(ok).value(), std::move(cancel).value()};
}

}  // namespace builtins

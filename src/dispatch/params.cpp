/*
 * Turns the JSON arguments of a call into C++ values. `member` finds the node of a key, a `read_`
 * function converts it, and the `required` and `optional` templates of the header join the two.
 * The readers return bare errors, since those templates add the command and key.
 */
#include "dispatch/params.hpp"

namespace dispatch::detail {

using core::json::Node;

core::Result<const Node*> member(const Call& call, std::string_view key, bool null_is_absent) {
  // Arguments that are no object count as having no members: a required key is then reported
  // missing, an optional one is empty.
  if (!call.args.is_object()) return static_cast<const Node*>(nullptr);
  auto rec = core::json::Record::of(call.args, "arguments");
  if (!rec) return core::Err(invalid_args(call.command, key, rec.error()));
  // For {"name": null}, an optional argument comes back as absent, while a required one hands the
  // null node to its reader to judge.
  auto m = null_is_absent ? rec->optional(key) : rec->present(key);
  if (!m) return core::Err(invalid_args(call.command, key, m.error()));
  return *m;
}

core::Result<std::string> read_text(const Node& n) {
  return core::json::as_string(n);
}
core::Result<bool> read_flag(const Node& n) {
  return core::json::as_bool(n);
}
core::Result<std::int64_t> read_i64(const Node& n) {
  return core::json::as_i64(n);
}
core::Result<std::uint64_t> read_u64(const Node& n) {
  return core::json::as_u64(n);
}
core::Result<std::uint32_t> read_u32(const Node& n) {
  return core::json::as_u32(n);
}
core::Result<double> read_number(const Node& n) {
  return core::json::as_f64(n);
}

// The first item that is no string fails the whole list; an empty list gives an empty vector.
core::Result<std::vector<std::string>> read_texts(const Node& n) {
  auto list = core::json::as_list(n);
  if (!list) return core::Err(std::move(list).error());
  std::vector<std::string> out;
  for (const Node& item : **list) {
    auto s = core::json::as_string(item);
    if (!s) return core::Err(std::move(s).error());
    out.push_back(std::move(s).value());
  }
  return out;
}

core::Result<nlohmann::json> read_value(const Node& n) {
  return n.to_json();
}

core::Result<Node> read_record(const Node& n) {
  if (!n.is_object()) return core::Err(core::json::invalid_type(n, "a map"));
  return n;
}

core::Result<Node> read_node(const Node& n) {
  return n;
}

core::Result<core::json::OrderedJson> read_ordered(const Node& n) {
  return n.to_ordered_json();
}

// {"__QUILLON_CHANNEL__": <u32>}: the form the page's bridge gives a channel.
core::Result<std::uint32_t> read_channel_id(const Node& n) {
  constexpr std::string_view kField = "__QUILLON_CHANNEL__";
  if (!n.is_object()) return core::Err(core::json::invalid_type(n, "a channel"));
  const Node* id = n.find(kField);
  // The error describes the whole object, because without this field it is no channel at all.
  if (!id) return core::Err(core::json::invalid_type(n, "a channel"));
  return core::json::as_u32(*id);
}

}  // namespace dispatch::detail

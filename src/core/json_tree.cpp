// The Node tree beside nlohmann's trees: lookups, and conversion both ways,
// with duplicate keys either kept last or refused.
#include "core/json_reader.hpp"

namespace core::json {
namespace {

// Builds a Node from either nlohmann tree by recursion, one call per value. Null and the other
// types without a case of their own leave the node as it was constructed.
template <class J>
Node node_of(const J& value) {
  Node node;
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      node.kind = Node::Kind::Bool;
      node.boolean = value.template get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto v = value.template get<std::int64_t>();
      // nlohmann may hold a non-negative number as signed, so the sign picks the kind: -5 becomes
      // Int, while 5 becomes UInt just as it does from number_unsigned.
      if (v < 0) {
        node.kind = Node::Kind::Int;
        node.integer = v;
      } else {
        node.kind = Node::Kind::UInt;
        node.unsigned_ = static_cast<std::uint64_t>(v);
      }
      break;
    }
    case nlohmann::json::value_t::number_unsigned:
      node.kind = Node::Kind::UInt;
      node.unsigned_ = value.template get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      node.kind = Node::Kind::Float;
      node.number = value.template get<double>();
      break;
    case nlohmann::json::value_t::string:
      node.kind = Node::Kind::String;
      node.text = value.template get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      node.kind = Node::Kind::Array;
      node.items.reserve(value.size());
      for (const auto& item : value) node.items.push_back(node_of(item));
      break;
    case nlohmann::json::value_t::object:
      node.kind = Node::Kind::Object;
      node.members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        node.members.push_back(Member{it.key(), Pos{}, node_of(it.value())});
      }
      break;
    default:
      break;
  }
  return node;
}

// Converts while refusing the first repeated key in text order.
bool unique_json(const Node& node, Json& out, std::string& error) {
  switch (node.kind) {
    case Node::Kind::Null:
      out = nullptr;
      return true;
    case Node::Kind::Bool:
      out = node.boolean;
      return true;
    case Node::Kind::Int:
      out = node.integer;
      return true;
    case Node::Kind::UInt:
      out = node.unsigned_;
      return true;
    case Node::Kind::Float:
      out = node.number;
      return true;
    case Node::Kind::String:
      out = node.text;
      return true;
    case Node::Kind::Array:
      out = Json::array();
      for (const Node& item : node.items) {
        // The slot is added first and filled in place; nothing more is pushed to this array until
        // the recursive call is done, so out.back() stays valid.
        out.push_back(Json());
        if (!unique_json(item, out.back(), error)) return false;
      }
      return true;
    case Node::Kind::Object: {
      out = Json::object();
      auto& object = out.get_ref<Json::object_t&>();
      for (const Member& m : node.members) {
        // try_emplace adds a null value for a new key and leaves the old value alone for a
        // repeated one. The key is checked before its value is entered, so
        // {"a":{"b":1,"b":2},"a":3} is refused for the second b, not the second a.
        auto [it, inserted] = object.try_emplace(m.key);
        if (!inserted) {
          error = "duplicate field `" + m.key + "`" + at(m.key_end);
          return false;
        }
        // A failure further down passes straight up with `error` set; `out` is then only half
        // filled.
        if (!unique_json(m.value, it->second, error)) return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace

const Node* Node::find(std::string_view key) const {
  const Node* found = nullptr;
  // Runs to the end instead of stopping at the first match, so lookups agree with to_json on
  // duplicates: for {"a":1,"a":2} both give 2. The pointer leads into this node and is null when
  // the key is absent.
  for (const Member& m : members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

namespace {

// Either tree kind of nlohmann's; of duplicate keys the last one wins, and an
// ordered tree keeps a key where it first stood.
template <class J>
J tree_of(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Bool:
      return n.boolean;
    case Node::Kind::Int:
      return n.integer;
    case Node::Kind::UInt:
      return n.unsigned_;
    case Node::Kind::Float:
      return n.number;
    case Node::Kind::String:
      return n.text;
    case Node::Kind::Array: {
      J out = J::array();
      for (const Node& item : n.items) out.push_back(tree_of<J>(item));
      return out;
    }
    case Node::Kind::Object: {
      J out = J::object();
      // Assigning through operator[] lets a repeat overwrite: {"a":1,"b":2,"a":3} ends as a=3 and
      // b=2, and an ordered tree still lists a before b.
      for (const Member& m : n.members) out[m.key] = tree_of<J>(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Json Node::to_json() const {
  return tree_of<Json>(*this);
}

OrderedJson Node::to_ordered_json() const {
  return tree_of<OrderedJson>(*this);
}

Node Node::object() {
  Node n;
  n.kind = Kind::Object;
  return n;
}

Node Node::from_json(const Json& value) {
  return node_of(value);
}
Node Node::from_json(const OrderedJson& value) {
  return node_of(value);
}

Result<Json> parse_unique(std::string_view text, const ParseOptions& options) {
  // The text goes through a Node because its member list can still hold repeated keys, which a
  // Json object would have merged before unique_json saw them.
  Node node = QTRY(parse(text, options));
  Json out;
  std::string error;
  if (!unique_json(node, out, error)) return Err(std::move(error));
  return out;
}

}  // namespace core::json

/*
 * Converts credential records to and from JSON for storage, and to a separate view for the page.
 * The stored form uses the same snake_case keys in to_json and read_creds, so a renamed or added
 * field must change in both or saved records lose it. Reading stops at the first field of the
 * wrong type and returns no partial record. The page view has its own camelCase keys and leaves
 * out issued_at.
 */
#include "vault/stored_creds.hpp"

namespace vault {
namespace {

using core::json::Node;
using core::json::OrderedJson;

core::Result<std::optional<std::string>> text_field(const core::json::Record& rec,
                                                    std::string_view key) {
  const Node* node = QTRY(rec.optional(key));
  if (!node) return std::optional<std::string>{};
  // The node is known not to be a string when invalid_type describes it, so no string value
  // reaches the message.
  if (node->kind != Node::Kind::String) return core::Err(rec.invalid_type(*node, "a string"));
  return std::optional<std::string>{node->text};
}

}  // namespace

OrderedJson to_json(const StoredCreds& creds) {
  OrderedJson out = OrderedJson::object();
  if (creds.bearer_token) out["bearer_token"] = *creds.bearer_token;
  if (creds.client_id) out["client_id"] = *creds.client_id;
  if (creds.client_secret) out["client_secret"] = *creds.client_secret;
  if (creds.issued_at) out["issued_at"] = *creds.issued_at;
  return out;
}

// Dumping can throw, so callers that work with results should use this instead of calling dump on
// to_json.
core::Result<std::string> to_compact_json(const StoredCreds& creds) {
  try {
    return to_json(creds).dump();
  } catch (const std::exception& e) {
    return core::Err(e.what());
  }
}

core::Result<StoredCreds> read_creds(const Node& node) {
  // Strings are turned away before Record::of sees them, so the message is built from the kind and
  // position alone.
  if (node.kind == Node::Kind::String)
    return core::Err("invalid type: string, expected struct StoredCreds" +
                     core::json::at(node.end));
  auto rec = QTRY(core::json::Record::of(node, "struct StoredCreds"));
  StoredCreds out;
  out.bearer_token = QTRY(text_field(rec, "bearer_token"));
  out.client_id = QTRY(text_field(rec, "client_id"));
  out.client_secret = QTRY(text_field(rec, "client_secret"));
  const Node* issued = QTRY(rec.optional("issued_at"));
  if (issued) {
    // A quoted number such as "1700" is refused too; the check comes before as_u64 so that the
    // text is not passed on.
    if (issued->kind == Node::Kind::String)
      return core::Err("invalid type: string, expected u64" + core::json::at(issued->end));
    out.issued_at = QTRY(core::json::as_u64(*issued));
  }
  return out;
}

core::Result<StoredCreds> parse_creds(std::string_view text) {
  auto node = QTRY(core::json::parse(text));
  return read_creds(node);
}

OrderedJson page_credentials(const StoredCreds& creds) {
  // Makes the null explicit, so an absent value still gets its key in the object.
  auto opt = [](const std::optional<std::string>& v) {
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
  };
  OrderedJson out = OrderedJson::object();
  out["bearerToken"] = opt(creds.bearer_token);
  out["clientId"] = opt(creds.client_id);
  out["clientSecret"] = opt(creds.client_secret);
  return out;
}

}  // namespace vault

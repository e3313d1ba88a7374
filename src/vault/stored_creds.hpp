#pragma once
// The one record kept in the credential vault: agent credentials, sessions and
// pending sign-in verifiers all share it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace vault {

struct StoredCreds {
  std::optional<std::string> bearer_token;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::uint64_t> issued_at;

  bool operator==(const StoredCreds&) const = default;
};

// The record as an ordered JSON object; absent fields are left out.
core::json::OrderedJson to_json(const StoredCreds& creds);
// Compact JSON text, the form kept as a keyring item's secret.
core::Result<std::string> to_compact_json(const StoredCreds& creds);

// Reads a record from an already parsed node. Error texts never quote a
// string value, since a misplaced token would otherwise end up in a message.
core::Result<StoredCreds> read_creds(const core::json::Node& node);
// Parses a whole JSON text as one record (white space only after it).
core::Result<StoredCreds> parse_creds(std::string_view text);

// The page's view of an agent record: {"bearerToken":…,"clientId":…,"clientSecret":…},
// every key present, null when absent.
core::json::OrderedJson page_credentials(const StoredCreds& creds);

}  // namespace vault

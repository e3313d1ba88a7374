#pragma once
// The rules of the signed environment manifest, one function per rule, so
// `initialize` reads as the list of steps it runs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace environment {

// One endpoint of an environment of `environment_class`; gives the text with
// its trailing "/" removed, or the error naming `label` ("Cell", "Global" …).
core::Result<std::string> parse_url(std::string_view url, std::string_view environment_class,
                                    std::string_view label);

// "ed25519:" + unpadded base64url of exactly `count` bytes.
core::Result<std::vector<unsigned char>> algorithm_value(std::string_view text,
                                                         std::string_view label, std::size_t count);

// The first number that signed JSON cannot carry (fractions, exponents,
// integers beyond 2^53 - 1), depth first in key order; none when all fit.
std::optional<std::string> validate_signed_json(const core::json::Json& value);

// The bytes the manifest's signature covers: the document without its
// top-level `signature`, canonical JSON.
core::Result<std::string> canonical_bytes(const core::json::Json& document);

}  // namespace environment

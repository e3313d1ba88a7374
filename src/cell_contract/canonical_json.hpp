#pragma once
// The compact, key-sorted JSON form that our signers sign: no white space,
// object members in ascending byte order of their keys at every depth, the
// short escapes for quote, backslash, \b \t \n \f \r, \u00xx for the other
// control characters, everything else (solidus, U+007F, non-ASCII) as raw
// UTF-8, integers in plain decimal. Floating-point numbers and strings that
// are not UTF-8 cannot be written and fail with a short reason.
#include <string>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace cell_contract {

core::Result<std::string> canonical_json(const core::json::Json& value);

}  // namespace cell_contract

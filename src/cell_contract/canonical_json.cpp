/*
 * Writes a JSON value as the one byte string its signature is computed over. A recursive writer
 * appends each value to a shared buffer and stops at the first one that has no canonical form. The
 * buffer may then hold half a document, so it is handed out only on success.
 */
#include "cell_contract/canonical_json.hpp"

#include "core/encoding.hpp"

namespace cell_contract {
namespace {

core::Status write_string(std::string& out, const std::string& s) {
  // Checked before anything is appended, as bytes from 0x80 up are copied raw below.
  if (!core::encoding::valid_utf8(s)) return core::Err("string is not valid UTF-8");
  static const char* hex = "0123456789abcdef";
  out += '"';
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass the `c < 0x20` test.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return {};
}

core::Status write(std::string& out, const core::json::Json& v) {
  using T = core::json::Json::value_t;
  switch (v.type()) {
    case T::null:
      out += "null";
      return {};
    case T::boolean:
      out += v.get<bool>() ? "true" : "false";
      return {};
    case T::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return {};
    case T::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return {};
    case T::number_float:
      return core::Err("floating-point numbers have no canonical form");
    case T::string:
      return write_string(out, v.get_ref<const std::string&>());
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        QTRY_VOID(write(out, item));
      }
      out += ']';
      return {};
    }
    case T::object: {
      // The sorted map of Json orders keys by their bytes, as signers do.
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        // Keys take the same path as string values, so a key that is not UTF-8 also fails.
        QTRY_VOID(write_string(out, key));
        out += ':';
        QTRY_VOID(write(out, item));
      }
      out += '}';
      return {};
    }
    default:
      return core::Err("value has no JSON form");
  }
}

}  // namespace

core::Result<std::string> canonical_json(const core::json::Json& value) {
  std::string out;
  QTRY_VOID(write(out, value));
  return out;
}

}  // namespace cell_contract

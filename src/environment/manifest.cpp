/*
 * Holds the checks that `load` applies to single values of the manifest: endpoint URLs, prefixed
 * key and signature texts, and the JSON the signature covers. The functions share no state and
 * report failures as error texts. `canonical_bytes` runs `validate_signed_json` over the whole
 * document before it serializes anything.
 */
#include "environment/manifest.hpp"

#include "cell_contract/canonical_json.hpp"
#include "cell_contract/cell_contract.hpp"
#include "url/url.hpp"

namespace environment {
namespace {

std::string str(std::string_view s) {
  return std::string(s);
}

// Decides which hosts may use plain HTTP. It judges the written host alone and resolves no names.
bool local_or_private(const url::Url& u) {
  const std::string host = u.hostname();  // already lower case
  if (host == "localhost" || host == "host.docker.internal") return true;
  switch (u.host_kind) {
    case url::HostKind::Domain:
      return host.ends_with(".local");
    case url::HostKind::IPv4: {
      const std::uint32_t a = u.ipv4;
      return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) ||
             (a >> 16) == ((192u << 8) | 168);
    }
    case url::HostKind::IPv6: {
      const auto& p = u.ipv6;
      const bool loopback = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0 &&
                            p[5] == 0 && p[6] == 0 && p[7] == 1;
      return loopback || (p[0] & 0xfe00) == 0xfc00;
    }
    default:
      return false;
  }
}

constexpr std::int64_t kMaxSafe = 9007199254740991;  // 2^53 - 1

}  // namespace

core::Result<std::string> parse_url(std::string_view text, std::string_view environment_class,
                                    std::string_view label) {
  auto parsed = url::parse(text);
  if (!parsed) return core::Err("invalid " + str(label) + " environment URL: " + parsed.error());
  const url::Url& u = *parsed;
  if (!u.host || u.host->empty() || !u.username.empty() || !u.password.empty())
    return core::Err("invalid " + str(label) + " environment authority");
  if (u.opaque_path || u.pathname() != "/" || u.query || u.fragment)
    return core::Err(str(label) + " environment endpoint must be an origin");
  // Any other class name falls under the looser rule, so the caller must have settled the class
  // first, as `load` does.
  const bool https_only = environment_class == "production" || environment_class == "staging";
  if (u.scheme != "https" && (https_only || u.scheme != "http"))
    return core::Err("invalid " + str(label) + " scheme for " + str(environment_class));
  if (u.scheme == "http" && !local_or_private(u))
    return core::Err("HTTP " + str(label) + " endpoint must be local/private");
  // The result is the caller's own text, not the parser's normalized form.
  std::string out(text);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

core::Result<std::vector<unsigned char>> algorithm_value(std::string_view text,
                                                         std::string_view label,
                                                         std::size_t count) {
  constexpr std::string_view kPrefix = "ed25519:";
  if (!text.starts_with(kPrefix)) return core::Err(str(label) + " uses an unsupported algorithm");
  std::string_view rest = text.substr(kPrefix.size());
  if (rest.find('=') != std::string_view::npos)
    return core::Err(str(label) + " is not canonical base64url");
  auto bytes = cell_contract::decode_base64url(rest);
  if (!bytes) return core::Err(str(label) + " is not base64url");
  // Encoding again catches texts that differ but decode alike: 32 bytes take 43 characters, or 258
  // bits, leaving 2 spare bits in the last one.
  if (bytes->size() != count || cell_contract::encode_base64url(*bytes) != rest)
    return core::Err(str(label) + " has the wrong length or encoding");
  return std::move(*bytes);
}

std::optional<std::string> validate_signed_json(const core::json::Json& v) {
  using T = core::json::Json::value_t;
  switch (v.type()) {
    case T::number_float:
      return "environment manifest contains a floating-point value";
    case T::number_integer: {
      const std::int64_t n = v.get<std::int64_t>();
      if (n > kMaxSafe || n < -kMaxSafe) return "environment integer exceeds the signed JSON range";
      return std::nullopt;
    }
    case T::number_unsigned:
      // Compared as unsigned, since a value above the signed 64-bit maximum would turn negative in
      // a cast and slip under the limit.
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxSafe))
        return "environment integer exceeds the signed JSON range";
      return std::nullopt;
    case T::array:
      for (const auto& item : v)
        if (auto fault = validate_signed_json(item)) return fault;
      return std::nullopt;
    case T::object:  // members come in key order
      for (const auto& [key, item] : v.items())
        if (auto fault = validate_signed_json(item)) return fault;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

core::Result<std::string> canonical_bytes(const core::json::Json& document) {
  if (auto fault = validate_signed_json(document)) return core::Err(*fault);
  // Has to precede `erase`, which works by key on objects only.
  if (!document.is_object()) return core::Err("environment manifest must be an object");
  // Works on a copy, so the caller's document keeps its signature.
  core::json::Json unsigned_part = document;
  unsigned_part.erase("signature");
  auto bytes = cell_contract::canonical_json(unsigned_part);
  if (!bytes) return core::Err("canonicalize environment: " + bytes.error());
  return std::move(bytes).value();
}

}  // namespace environment

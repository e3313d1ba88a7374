#pragma once
// What the embedded page may load and run: the two content security policies
// and the shell's security switches. All values are constants of the program.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_table.hpp"

namespace manifest {

// The policy sent with every HTML document of the embedded page.
inline constexpr std::string_view kProductionPolicy =
    "default-src 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'; "
    "form-action 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' asset: http://asset.localhost data: blob:; "
    "media-src 'self' asset: http://asset.localhost blob:; "
    "connect-src 'self' ipc: http://ipc.localhost https: wss: blob:; "
    "frame-src 'self' https: blob:; worker-src 'self' blob:";

// Carried for the development tools; this build never sends it.
inline constexpr std::string_view kDevelopmentPolicy =
    "default-src 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'; "
    "form-action 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; img-src 'self' asset: http://asset.localhost data: blob:; "
    "media-src 'self' asset: http://asset.localhost blob:; "
    "connect-src 'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:* https: "
    "wss: blob:; frame-src 'self' https: blob:; worker-src 'self' blob:";

enum class IsolationPattern { Brownfield };

struct AssetProtocolSettings {
  std::vector<std::string> scope;  // allowed file paths: none
  bool enable = false;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;  // none added
  std::vector<std::string> capabilities;  // inline capabilities: none
  // Off: the shell may extend every directive with nonces and hashes.
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  IsolationPattern pattern = IsolationPattern::Brownfield;
  bool freeze_prototype = false;
};

SecuritySettings configured_security_settings();

// The name the shell's page script receives for the isolation pattern.
inline constexpr std::string_view pattern_name(IsolationPattern) {
  return "brownfield";
}

// `policy` with the hash sources added: script hashes to "script-src", style
// hashes to "style-src" (each created if missing and given "'self'" first).
// A directive that gains nothing is written back exactly as it was.
std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes);

}  // namespace manifest

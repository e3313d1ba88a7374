#pragma once
// Where a command call comes from. The shell judges this per calling frame
// from what the page cannot forge (the frame's security origin as the engine
// reports it, or the Origin header the engine sets on an IPC request), never
// from anything the page sends in the call itself.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace permissions {

struct Origin {
  enum class Kind { local, remote };

  // Anything not known to be the program's own page is foreign.
  Kind kind = Kind::remote;
  std::string url;

  static Origin local_page(std::string url = {}) { return {Kind::local, std::move(url)}; }
  static Origin remote_page(std::string url) { return {Kind::remote, std::move(url)}; }
  bool is_local() const { return kind == Kind::local; }
};

// Classifies the calling frame's origin or URL against the origins the
// program serves its own pages from (such as "app://localhost"). Local only
// when scheme, host and port agree exactly (the scheme ignoring case); a
// missing, empty or opaque ("null") origin, one with user information, or
// anything that does not parse is foreign.
Origin classify_origin(std::optional<std::string_view> frame_origin,
                       std::span<const std::string_view> own_origins);

}  // namespace permissions

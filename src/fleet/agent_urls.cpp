#include "fleet/agent_urls.hpp"

#include "core/code_points.hpp"
#include "core/text.hpp"
#include "url/url.hpp"

namespace fleet {
namespace {

// The white space an agent trims a label with: Unicode White_Space and the
// byte-order mark.
bool label_space(char32_t c) {
  return core::code_points::is_white_space(c) || c == 0xFEFF;
}

}  // namespace

std::string agent_base(std::string_view endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string(endpoint);
}

core::Result<std::string> segment(std::string_view what, std::string_view value) {
  if (value.empty() || value == "." || value == "..")
    return core::Err("invalid " + std::string(what) + " \"" + std::string(value) +
                     "\": it must name one path segment");
  url::Url scratch;
  scratch.scheme = "http";  // special, so "\" is escaped as well
  scratch.path = {"x"};
  scratch.push_segment(value);
  return scratch.path.back();
}

bool private_transport(std::string_view target) {
  auto u = url::parse(target);
  if (!u) return false;
  return u->scheme == "https" || (u->scheme == "http" && url::is_loopback(*u));
}

std::string trim_white_space(std::string_view text) {
  return std::string(core::text::trim_if(text, label_space));
}

}  // namespace fleet

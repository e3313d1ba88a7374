/*
 * Builds request addresses by parsing the base into a `url::Url`, editing its list of path levels
 * and serialising it again, so an id is escaped rather than pasted in as text. `coordinator_url`
 * and `segment_url` both run through `build`, and `routed_agent_url` goes through the first of
 * them; `join_base` is the exception, joining plain text with nothing parsed. No state is kept
 * between calls, and a refused input comes back as an error text or as none.
 */
#include "coordinator/urls.hpp"

namespace coordinator {
namespace {

struct Texts {
  const char* parse_prefix;
  const char* no_path;
  const char* dot_segment;
};

constexpr Texts kCoordinatorTexts{
    "invalid coordinator URL: ", "coordinator URL cannot hold path segments",
    "coordinator URL cannot hold the path segment "};
constexpr Texts kSegmentTexts{"coordinator url: ", "coordinator url cannot take a path",
                              "coordinator url cannot take the path segment "};

// The URL module's segment escaping, without its rule that a lone empty
// segment is replaced (an empty id must still be a path level of its own).
std::string encode_segment(const url::Url& like, std::string_view segment) {
  // With the placeholder level in front, the pushed segment is never the lone one, so an empty id
  // comes back empty.
  url::Url scratch;
  scratch.scheme = like.scheme;
  scratch.path = {"x"};
  scratch.push_segment(segment);
  return scratch.path.back();
}

void drop_trailing_empty(url::Url& u) {
  if (!u.path.empty() && u.path.back().empty()) u.path.pop_back();
}

core::Result<url::Url> build(std::string_view base, const Segments& segments, const Texts& texts) {
  auto parsed = url::parse(base);
  if (!parsed) return core::Err(texts.parse_prefix + parsed.error());
  url::Url u = std::move(*parsed);
  if (u.opaque_path) return core::Err(texts.no_path);
  // Refused rather than escaped: URL parsers resolve dot segments even when written as %2e, which
  // would move the request to another path.
  for (auto s : segments)
    if (s == "." || s == "..")
      return core::Err(texts.dot_segment + std::string("\"") + std::string(s) + "\"");
  drop_trailing_empty(u);
  for (auto s : segments) u.path.push_back(encode_segment(u, s));
  return u;
}

}  // namespace

std::string join_base(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(base) + "/" + std::string(path);
}

core::Result<url::Url> coordinator_url(std::string_view base, const Segments& segments) {
  return build(base, segments, kCoordinatorTexts);
}

core::Result<url::Url> segment_url(std::string_view base, const Segments& segments) {
  return build(base, segments, kSegmentTexts);
}

std::optional<std::string> routed_agent_url(std::string_view base, std::string_view name) {
  // The empty name has to be stopped here, since `build` accepts an empty segment.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto u = coordinator_url(base, {"a", name});
  if (!u) return std::nullopt;
  u->path.push_back("");
  return u->href();
}

core::Result<std::string> normalize_agent_endpoint_url(std::string_view endpoint) {
  auto parsed = url::parse(endpoint);
  if (!parsed) return core::Err("invalid agent endpoint URL: " + parsed.error());
  url::Url u = std::move(*parsed);
  if (u.path.empty() || !u.path.back().empty()) {
    if (u.opaque_path) return core::Err("agent endpoint URL cannot hold path segments");
    u.path.push_back("");
  }
  return u.href();
}

std::optional<core::json::OrderedJson> unified_needs_list(std::string_view bytes) {
  auto node = core::json::parse(bytes);  // capped before anything recurses
  if (!node || !node->is_object()) return std::nullopt;
  const core::json::Node* items = node->find("items");
  // The whole object is returned, not just the array; an empty array passes and its elements are
  // not looked at.
  if (!items || items->kind != core::json::Node::Kind::Array) return std::nullopt;
  return node->to_ordered_json();
}

}  // namespace coordinator

/*
 * Adds hash sources to a content security policy. The policy text is split at semicolons into
 * directives, the hashes are divided into script and style sources and appended to their
 * directives, and the list is joined again in the same order. A flag on each directive decides
 * whether its original text or a rebuilt one is written.
 */
#include "manifest/security_settings.hpp"

#include <algorithm>

namespace manifest {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
  std::string original;  // written back unchanged when nothing is added
  bool changed = false;
};

std::string_view trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  // The `<=` admits a start equal to the size, as after a closing ';'; that last part is empty and
  // skipped.
  while (start <= policy.size()) {
    std::size_t semi = policy.find(';', start);
    std::string_view part =
        trim(policy.substr(start, semi == std::string_view::npos ? policy.npos : semi - start));
    if (!part.empty()) {
      auto words = split_words(part);
      Directive d;
      // A trimmed, non-empty part holds at least one word, so `front` is valid here.
      d.name = words.front();
      d.sources.assign(words.begin() + 1, words.end());
      d.original = std::string(part);
      out.push_back(std::move(d));
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

void add_sources(std::vector<Directive>& policy, std::string_view name,
                 const std::vector<std::string_view>& sources) {
  // Without this return, a kind that has no hashes would still gain a directive or a "'self'".
  if (sources.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back(Directive{std::string(name), {}, {}, false});
    // The insertion may have moved the elements, so the iterator is taken anew.
    it = policy.end() - 1;
  }
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  for (auto s : sources) it->sources.emplace_back(s);
  it->changed = true;
}

}  // namespace

SecuritySettings configured_security_settings() {
  SecuritySettings s;
  s.csp = std::string(kProductionPolicy);
  s.dev_csp = std::string(kDevelopmentPolicy);
  return s;
}

std::string policy_with_hashes(std::string_view policy, std::span<const PolicyHash> hashes) {
  std::vector<std::string_view> scripts, styles;
  for (const auto& h : hashes) (h.kind == HashKind::Script ? scripts : styles).push_back(h.source);
  // With no hashes the text skips the split and join, which would normalise its separators.
  if (scripts.empty() && styles.empty()) return std::string(policy);
  auto directives = parse_policy(policy);
  add_sources(directives, "script-src", scripts);
  add_sources(directives, "style-src", styles);
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    if (!d.changed) {
      out += d.original;
      continue;
    }
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace manifest

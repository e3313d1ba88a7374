/*
 * Decides which coordinator requests the page may make and whether a presence record is well
 * formed. A request passes in one of three ways: as a GET equal to a listed string, as a GET for
 * setup-status whose query holds a single context_id, or as a path whose segments fit a fixed
 * pattern for its method. Whatever fits none of these is refused, so a new route needs an entry
 * here to pass. The name checks fill the variable segments of the patterns, and the provider check
 * also serves the presence record.
 */
#include "connection_setup/allow_list.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace connection_setup {
namespace {

using namespace std::literals;

constexpr std::array kProviders{
    "zoom"sv,
    "meta"sv,
    "slack"sv,
    "google"sv,
    "openai"sv,
    "vercel"sv,
    "stripe"sv,
    "tiktok"sv,
    "mistral"sv,
    "meta_ai"sv,
    "shopify"sv,
    "together"sv,
    "anthropic"sv,
    "google_ai"sv,
    "google_ads"sv,
    "google_meet"sv,
    "microsoft_teams"sv,
};
constexpr std::array kServices{"zoom"sv, "slack"sv, "google"sv, "google_meet"sv,
                               "microsoft_teams"sv};
// Compared with the query included, so adding "&x=1" to an entry stops it matching. These paths
// split into three or four pieces, too few for the segment patterns, so this list is their only
// way through.
constexpr std::array kWholeGets{
    "/me/shopify"sv,
    "/me/provider-keys"sv,
    "/fleet/ad-accounts"sv,
    "/me/google-oauth-app"sv,
    "/me/collaboration/integrations"sv,
    "/me/service-connections?provider=vercel"sv,
    "/me/service-connections?provider=stripe"sv,
};

constexpr std::size_t kMaxAgentName = 200;
constexpr std::size_t kMaxContextId = 512;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view s) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// "/me/x" gives "", "me" and "x", which is why the patterns start at index 1. The pieces are views
// into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto cut = s.find('/');
    out.push_back(s.substr(0, cut));
    if (cut == std::string_view::npos) return out;
    s.remove_prefix(cut + 1);
  }
}

// application/x-www-form-urlencoded fields, as a browser's URLSearchParams
// reads them: empty pieces skipped, "+" as a space, escapes decoded.
std::vector<std::pair<std::string, std::string>> form_fields(std::string_view query) {
  auto decode = [](std::string_view s) {
    std::string plus(s);
    // Done before decoding so that an escaped plus survives: "a%2Bb+c" becomes "a+b c".
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return url::percent_decode(plus);
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    const auto cut = query.find('&');
    const auto piece = query.substr(0, cut);
    if (!piece.empty()) {
      // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
      const auto eq = piece.find('=');
      out.emplace_back(decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    if (cut == std::string_view::npos) return out;
    query.remove_prefix(cut + 1);
  }
}

// `/me/agents/{agent}/setup-status?context_id=…`: the query is read the way
// the coordinator will read it, so what passes here is exactly one context.
bool status_query(std::string_view path, std::string_view name, std::string_view query) {
  // A "#" would end the query for the parser, leaving the text after it unchecked.
  if (path.find('#') != std::string_view::npos) return false;
  if (!agent(name)) return false;
  auto u = url::parse("https://setup.invalid?" + std::string(query));
  if (!u) return false;
  const auto fields = form_fields(u->query.value_or(""));
  // Counting the fields refuses a repeated context_id as well as extra names. The limit applies to
  // decoded bytes, so "%41" counts as one.
  return fields.size() == 1 && fields[0].first == "context_id" && !fields[0].second.empty() &&
         fields[0].second.size() <= kMaxContextId;
}

bool fleet_agent(const std::vector<std::string_view>& s) {
  return s[1] == "fleet" && s[2] == "agents" && agent(s[3]);
}

bool connect_or_cancel(std::string_view s) {
  return s == "connect" || s == "cancel";
}

bool get_by_segments(const std::vector<std::string_view>& s) {
  switch (s.size()) {
    case 5:
      return fleet_agent(s) && (s[4] == "google" || s[4] == "zoom");
    case 6:
      return fleet_agent(s) && ((s[4] == "workplace" && s[5] == "accounts") ||
                                (s[4] == "introspect" && s[5] == "activity"));
    default:
      return false;
  }
}

bool post_by_segments(const std::vector<std::string_view>& s) {
  switch (s.size()) {
    case 5:
      // The guide takes the wider provider list, the longer "connections" path only services:
      // "/me/connections/stripe/guide" passes, "/fleet/agents/a1/connections/stripe/continue" does
      // not.
      return s[1] == "me" && s[2] == "connections" && s[4] == "guide" && provider(s[3]);
    case 6:
      return fleet_agent(s) && (s[4] == "google" || s[4] == "zoom") && connect_or_cancel(s[5]);
    case 7:
      return fleet_agent(s) && s[4] == "connections" && s[6] == "continue" && service(s[5]);
    case 8:
      return fleet_agent(s) && s[4] == "workplace" && s[5] == "accounts" && service(s[6]) &&
             connect_or_cancel(s[7]);
    default:
      return false;
  }
}

bool non_negative_integer(const nlohmann::json& v) {
  // The JSON library stores signed and unsigned integers apart, so a 5 built from an int passes by
  // the second test. 5.0 is a float and is refused.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

bool text_of(const nlohmann::json& v, std::initializer_list<std::string_view> values) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return std::find(values.begin(), values.end(), s) != values.end();
}

}  // namespace

bool provider(std::string_view name) {
  return one_of(kProviders, name);
}

bool service(std::string_view name) {
  return one_of(kServices, name);
}

bool agent(std::string_view name) {
  if (name.empty() || name.size() > kMaxAgentName) return false;
  // No "/", "?", "%" or "." gets through, so a name cannot add a segment, a query or an escape to
  // the path.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

bool allowed(std::string_view path, std::string_view method) {
  const bool get = method == "GET";
  if (!get && method != "POST") return false;
  if (get && one_of(kWholeGets, path)) return true;
  // A setup-status path without a query skips the inner check and is refused further down, as no
  // GET pattern there begins with "me".
  if (get) {
    const auto q = path.find('?');
    if (q != std::string_view::npos) {
      const auto s = split(path.substr(0, q));
      if (s.size() == 5 && s[0].empty() && s[1] == "me" && s[2] == "agents" &&
          s[4] == "setup-status")
        return status_query(path, s[3], path.substr(q + 1));
    }
  }
  // A query on any other path stays in its last segment, and a trailing "/"
  // adds an empty one: neither matches a pattern below.
  const auto s = split(path);
  if (s.size() < 5 || s.size() > 8 || !s[0].empty()) return false;
  return get ? get_by_segments(s) : post_by_segments(s);
}

bool validate_presence(const nlohmann::json& value) {
  if (value.is_null()) return true;
  if (!value.is_object() || value.size() != 8) return false;
  auto has = [&](const char* key) { return value.contains(key); };
  // With exactly eight members, finding these eight names leaves no room for an unknown one. This
  // has to come before the lookups below, because operator[] on a const object requires the key to
  // exist.
  for (const char* key : {"provider", "kind", "mode", "paused", "screen_connected",
                          "human_controlling", "window_id", "interaction_seq"})
    if (!has(key)) return false;
  const auto& p = value["provider"];
  return p.is_string() && provider(p.get_ref<const std::string&>()) &&
         text_of(value["kind"], {"account", "workspace"}) &&
         text_of(value["mode"], {"ask", "assist", "guide"}) && value["paused"].is_boolean() &&
         value["screen_connected"].is_boolean() && value["human_controlling"].is_boolean() &&
         non_negative_integer(value["window_id"]) && non_negative_integer(value["interaction_seq"]);
}

}  // namespace connection_setup

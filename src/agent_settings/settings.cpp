/*
 * Reads an agent's settings, renames it, sets its working hours and sends it to rest or wakes it,
 * with failures reduced to codes such as kInvalid and kUnavailable. An operation checks its input,
 * resolves a session, builds a whole URL through agent_url and sends it with coded_request;
 * coded_answer turns the reply into JSON or a code. Reading joins two requests made at once. Rest
 * and wake use the global session, the other operations the tenant one.
 */
#include "agent_settings/settings.hpp"

#include <future>
#include <optional>

#include "core/encoding.hpp"

namespace agent_settings {
namespace {

core::Unexpected<std::string> fail(std::string_view code) {
  return core::Err(std::string(code));
}

// Plain ranges, independent of the locale; the bytes of a letter such as "é" do not match.
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Code points of valid UTF-8 (command arguments always are).
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow: none below 0x80, one below 0xE0, two below 0xF0,
    // else three.
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // The shifted mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For "é" (C3 A9), C3 leaves 3, and 3 << 6 with 0x29 added is 0xE9.
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// The inverse of code_points: 0xE9 is below 0x800 and is written as 0xC0 | 3 and 0x80 | 0x29,
// which is C3 A9 again.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// General category Cc.
bool control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The Unicode White_Space property.
bool white_space(char32_t c) {
  // Tab, line feed and 0x85 are controls as well; clean_display_name tests for controls first, so
  // they refuse a name and are not folded into a space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Null passes here, in mode and in home_tz, and is sent on as null.
bool hour(const nlohmann::json& v) {
  if (v.is_null()) return true;
  // is_number_integer also holds for unsigned values, so these are taken first and compared
  // without becoming signed.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= 23;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 23;
  return false;  // a fraction, even 5.0, is not an hour
}

bool mode(const nlohmann::json& v) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s == "custom" || s == "human" || s == "robot" || s == "low_sleep";
}

// Checks the form only, not whether such a zone exists: "Europe/Berlin" passes, while "/Berlin",
// "a..b" and names with a space fail. At most 64 bytes.
bool home_tz(const nlohmann::json& v) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() > 64 || s.find("..") != std::string::npos || (!s.empty() && s.front() == '/'))
    return false;
  for (char c : s)
    if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '/' && c != '_')
      return false;
  return true;
}

core::Result<std::string> agent_url(std::string_view base, std::string_view id,
                                    std::string_view last) {
  if (!valid_agent_id(id)) return fail(kInvalid);
  // An empty last part means the agent's own address, which rename_url needs; no empty segment is
  // appended.
  if (last.empty()) return url(base, {"fleet", "agents", id});
  return url(base, {"fleet", "agents", id, last});
}

// One request on the coordinator road; no answer is "unavailable".
core::Result<Json> coded_request(const Session& session, std::string_view method,
                                 std::string target, std::optional<Body> body) {
  auto answer = coordinator::send(
      session,
      {.method = method, .to = coordinator::WholeUrl{std::move(target)}, .body = std::move(body)});
  // The transport's own text is dropped, since callers expect a code.
  if (!answer) return fail(kUnavailable);
  return coded_answer(*answer);
}

// Every session failure reads the same to the sheet.
core::Result<Session> tenant(const std::filesystem::path& config_dir) {
  auto session = coordinator::coord_session(config_dir);
  if (!session) return fail(kSessionExpired);
  return std::move(*session);
}

core::Result<Json> lifecycle_command(const std::filesystem::path& config_dir, std::string_view id,
                                     Lifecycle action) {
  // Checked first: a bad id must not cost a request of any kind.
  if (!valid_agent_id(id)) return fail(kInvalid);
  // The base and token come from the global session here, not from tenant as for reading, renaming
  // and working hours.
  auto session = coordinator::global_coord_session(config_dir);
  if (!session) return fail(kSessionExpired);
  return lifecycle(*session, id, action);
}

}  // namespace

// One to 64 characters, starting with a letter: "a-1" passes, "1a" and "a.b" do not. Without dots,
// slashes or percent signs an id cannot alter the path it is put into. The empty test comes first
// because front() needs a character.
bool valid_agent_id(std::string_view id) {
  if (id.empty() || id.size() > 64 || !ascii_letter(id.front())) return false;
  for (char c : id)
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_' && c != '-') return false;
  return true;
}

// Trims the name and folds each run of white space into one space: "  Ann   Lee " becomes "Ann
// Lee", counted as 7.
core::Result<std::string> clean_display_name(std::string_view name) {
  const auto points = code_points(name);
  // The whole name is searched before anything is built, so a control character refuses it
  // wherever it stands.
  for (char32_t c : points)
    if (control(c)) return fail(kInvalid);
  std::string out;
  std::size_t count = 0;
  bool gap = false;
  for (char32_t c : points) {
    if (white_space(c)) {
      // A gap is only noted once something has been written, which drops leading space. It is
      // written when the next visible character comes, so trailing space never is.
      gap = count > 0;
      continue;
    }
    if (gap) {
      out += ' ';
      // The joining space counts towards the limit of 64.
      ++count;
      gap = false;
    }
    append_utf8(out, c);
    ++count;
  }
  // The count is of code points, not bytes: 64 times "é" passes with 128 bytes. A name of spaces
  // alone counts 0 and is refused.
  if (count < 1 || count > 64) return fail(kInvalid);
  return out;
}

// All or nothing: one unknown key or bad value refuses the whole profile, and an empty object is
// refused too.
core::Result<Body> clean_working_hours(const nlohmann::json& profile) {
  if (!profile.is_object() || profile.empty()) return fail(kInvalid);
  Body out = Body::object();
  for (const auto& [key, value] : profile.items()) {
    const bool ok = key == "mode"                                          ? mode(value)
                    : key == "home_tz"                                     ? home_tz(value)
                    : key == "night_start_hour" || key == "night_end_hour" ? hour(value)
                                                                           : false;
    if (!ok) return fail(kInvalid);
    // Each hour is judged alone and the two are not compared, so a night from 22 to 6 passes.
    out[key] = value;
  }
  return out;
}

core::Result<std::string> url(std::string_view base, const coordinator::Segments& segments) {
  auto u = coordinator::coordinator_url(base, segments);
  // The address error's text is replaced by a code, as for a failed request.
  if (!u) return fail(kUnavailable);
  return u->href();
}

core::Result<std::string> effective_settings_url(std::string_view base, std::string_view id) {
  return agent_url(base, id, "effective-settings");
}
core::Result<std::string> directory_profile_url(std::string_view base, std::string_view id) {
  return agent_url(base, id, "directory-profile");
}
core::Result<std::string> rename_url(std::string_view base, std::string_view id) {
  return agent_url(base, id, "");
}
core::Result<std::string> policy_settings_url(std::string_view base, std::string_view id) {
  return agent_url(base, id, "policy-settings");
}
core::Result<std::string> lifecycle_url(std::string_view base, std::string_view id,
                                        Lifecycle action) {
  return agent_url(base, id, action == Lifecycle::sleep ? "sleep" : "wake");
}

// The body matters only for 409; every other status is decided by its number.
std::string error_code(long status, std::string_view body) {
  switch (status) {
    case 400:
    case 422:
      return std::string(kInvalid);
    case 401:
      return std::string(kSessionExpired);
    case 403:
    case 404:
      return std::string(kNotAllowed);
    case 409:
      // A plain text search, so the marker is found wherever it stands in the body, whether or not
      // that is JSON.
      return std::string(body.find("display_name_taken") != std::string_view::npos ? kNameTaken
                                                                                   : kConflict);
    default:
      return std::string(kUnavailable);
  }
}

core::Result<Json> coded_answer(const net::Response& answer) {
  const std::string body = core::encoding::utf8_lossy(answer.body);
  // The status is judged before parsing, so an error page that is not JSON still yields its code.
  if (!answer.success()) return core::Err(error_code(answer.status, body));
  // One reading of the body, by the strict reader; a body that is no JSON
  // reads as null, one nested past its cap fails.
  auto doc = QTRY(coordinator::read_body_capped(body));
  return doc ? std::move(*doc) : Json();
}

core::Result<Json> lifecycle(const Session& session, std::string_view id, Lifecycle action) {
  // The id is checked inside lifecycle_url, so a caller that already holds a session is covered
  // too.
  std::string target = QTRY(lifecycle_url(session.base, id, action));
  return coded_request(session, "POST", std::move(target), Body{{"reason", "manual"}});
}

core::Result<Json> read(const std::filesystem::path& config_dir, std::string_view id) {
  if (!valid_agent_id(id)) return fail(kInvalid);
  const Session session = QTRY(tenant(config_dir));
  const std::string settings_target = QTRY(effective_settings_url(session.base, id));
  const std::string profile_target = QTRY(directory_profile_url(session.base, id));
  // Both at once; neither is cancelled when the other fails.
  auto profile = std::async(std::launch::async, [&] {
    return coded_request(session, "GET", profile_target, std::nullopt);
  });
  auto settings = coded_request(session, "GET", settings_target, std::nullopt);
  // Collected before the settings result is looked at, so the error return below also comes after
  // both requests have ended.
  auto profile_answer = profile.get();
  Json effective;
  if (settings) {
    effective = std::move(*settings);
  } else if (settings.error() != kNotAllowed) {
    return core::Err(std::move(settings).error());
  }
  // Taken before effective is moved into the result below. A successful answer that reads as null
  // also counts as not manageable.
  const bool manageable = !effective.is_null();
  Json out = Json::object();
  // A failed profile request does not fail the read; the member is null instead.
  out["directory_profile"] = profile_answer ? std::move(*profile_answer) : Json();
  out["effective_settings"] = std::move(effective);
  out["manageable"] = manageable;
  return out;
}

core::Result<Json> rename(const std::filesystem::path& config_dir, std::string_view id,
                          std::string_view display_name) {
  if (!valid_agent_id(id)) return fail(kInvalid);
  // The trimmed and folded name is what gets sent. A refused one ends here, before a session is
  // resolved.
  const std::string name = QTRY(clean_display_name(display_name));
  const Session session = QTRY(tenant(config_dir));
  const std::string target = QTRY(rename_url(session.base, id));
  return coded_request(session, "PATCH", target, Body{{"display_name", name}});
}

core::Result<Json> set_working_hours(const std::filesystem::path& config_dir, std::string_view id,
                                     const nlohmann::json& profile) {
  if (!valid_agent_id(id)) return fail(kInvalid);
  Body accepted = QTRY(clean_working_hours(profile));
  const Session session = QTRY(tenant(config_dir));
  const std::string target = QTRY(policy_settings_url(session.base, id));
  // Only accepted members are sent, nested one level: {"mode":"robot"} goes out as
  // {"temporal_profile":{"mode":"robot"}}.
  return coded_request(session, "PATCH", target, Body{{"temporal_profile", std::move(accepted)}});
}

// Rest is called sleep on the coordinator, so the request goes to the address ending in "sleep".
core::Result<Json> rest(const std::filesystem::path& config_dir, std::string_view id) {
  return lifecycle_command(config_dir, id, Lifecycle::sleep);
}

core::Result<Json> wake(const std::filesystem::path& config_dir, std::string_view id) {
  return lifecycle_command(config_dir, id, Lifecycle::wake);
}

}  // namespace agent_settings

/*
 * Turns the body of an update manifest into a `Release`. The text goes through the strict reader
 * first and is then converted for field lookups; the version is parsed at once, so a release with
 * an unreadable version is refused here. The package fields come from one object, either this
 * platform's entry or the top level.
 */
#include "update/release.hpp"

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"

namespace update {
namespace {

// Keeps three cases apart: a missing or null field gives an empty optional, a string gives its
// text even when empty, and another type is an error.
core::Result<std::optional<std::string>> optional_text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return core::Err(std::string("release manifest: `") + key + "` is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

// An empty string counts as missing. `where` is appended to the message to tell which object
// lacked the field.
core::Result<std::string> required_text(const nlohmann::json& obj, const char* key,
                                        std::string_view where) {
  auto value = QTRY(optional_text(obj, key));
  if (!value || value->empty())
    return core::Err("release manifest: missing `" + std::string(key) + "`" + std::string(where));
  return *value;
}

}  // namespace

core::Result<Release> parse_release(std::string_view body) {
  // The strict reader refuses a too deep manifest before anything recurses into it.
  auto parsed = core::json::parse(body);
  if (!parsed) return core::Err("release manifest is not a JSON object: " + parsed.error());
  const nlohmann::json doc = parsed->to_json();
  if (!doc.is_object()) return core::Err("release manifest is not a JSON object");
  Release r;
  r.version_text = QTRY(required_text(doc, "version", ""));
  r.version = QTRY(Version::parse(r.version_text));
  r.notes = QTRY(optional_text(doc, "notes"));
  r.pub_date = QTRY(optional_text(doc, "pub_date"));

  // Points into `doc`, which must therefore stay alive and unchanged until the fields are read.
  const nlohmann::json* package = &doc;
  std::string where;
  if (auto p = doc.find("platforms"); p != doc.end() && !p->is_null()) {
    if (!p->is_object()) return core::Err("release manifest: `platforms` is not an object");
    auto mine = p->find(std::string(kPlatformKey));
    // Without an entry for this platform, a top-level `url` still serves as the package; only when
    // that is absent too does parsing fail.
    if (mine != p->end()) {
      if (!mine->is_object())
        return core::Err("release manifest: platform " + std::string(kPlatformKey) +
                         " is not an object");
      package = &*mine;
      where = " for " + std::string(kPlatformKey);
    } else if (!doc.contains("url")) {
      return core::Err("release manifest: no package for " + std::string(kPlatformKey));
    }
  }
  // Both fields are read from the same object, so a platform entry without a signature fails and
  // does not borrow the top-level one.
  r.url = QTRY(required_text(*package, "url", where));
  r.signature = QTRY(required_text(*package, "signature", where));
  return r;
}

}  // namespace update

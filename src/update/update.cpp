/*
 * Implements the two update commands on top of the updater. Each command builds a fresh `Updater`
 * from `Services`, runs its check, and either describes the offer or goes on to download, install
 * and restart. Failures of the check or the installation are reported as signals and also returned
 * as error text. The outer functions only turn the results of the `imp` functions into JSON.
 */
#include "update/update.hpp"

#include <glib.h>

#include <cstdlib>

#include "signals/aggregator.hpp"
#include "url/url.hpp"

namespace update {

nlohmann::ordered_json UpdateCheck::to_json() const {
  nlohmann::ordered_json j;
  j["available"] = available;
  j["currentVersion"] = current_version;
  j["latestVersion"] = latest_version;
  // A missing value is written as null, so the key is present in either case.
  j["notes"] = notes ? nlohmann::ordered_json(*notes) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json Progress::to_json() const {
  nlohmann::ordered_json j;
  j["downloaded"] = downloaded;
  j["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  return j;
}

std::optional<std::filesystem::path> appimage_from_environment() {
  const char* v = std::getenv("APPIMAGE");
  if (!v || !*v) return std::nullopt;
  return std::filesystem::path(v);
}

namespace {

// Passes on only the code and severity; the error text goes to the caller and not into the signal.
void report(std::string_view code, signals::Severity severity) {
  signals::report_detailed(code, severity, std::nullopt, {}, signals::Json::object());
}

// The running version as a semantic version; an unreadable package version
// counts as 0.0.0 so that any release is newer, never the reverse.
Version running_version(const Services& s) {
  auto v = Version::parse(s.package_version);
  return v.ok() ? *v : Version{};
}

}  // namespace

namespace imp {

core::Result<Updater> updater(const Services& s) {
  std::string base = QTRY(s.coordinator_base());
  // The endpoint comes from the coordinator base of this call. It replaces any list read from the
  // settings when it is handed to the builder below.
  std::string endpoint = base + std::string(kManifestPath);
  if (auto parsed = url::parse(endpoint); !parsed.ok())
    return core::Err("bad update endpoint " + endpoint + ": " + parsed.error());

  UpdaterConfig config = QTRY(UpdaterConfig::from_settings(s.settings));
  config.current = running_version(s);
  config.executable = s.appimage;
  // The updater keeps only a pointer to its client, so the fallback must outlive this function.
  // Being static, it is built once, on first use, and shared by later calls.
  static const net::HttpClient fallback = [] {
    net::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(15);
    return net::HttpClient(std::move(o));
  }();
  UpdaterBuilder builder(std::move(config), s.http ? *s.http : fallback);
  QTRY_VOID(builder.endpoints({endpoint}));
  if (s.client_version_headers) {
    for (auto& [name, value] : s.client_version_headers()) QTRY_VOID(builder.header(name, value));
  }
  if (s.load_session) {
    // The token is looked up by the same base the endpoint was built from, so it belongs to the
    // server being asked.
    if (auto token = s.load_session(base))
      QTRY_VOID(builder.header("Authorization", "Bearer " + *token));
  }
  return std::move(builder).build();
}

bool is_no_release(std::string_view text) {
  // The lowered copy must be freed with `g_free`, and only after the searches, because `l` is a
  // view into it.
  gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string_view l(lower ? lower : "");
  bool found =
      l.find("404") != l.npos || l.find("no release") != l.npos || l.find("not found") != l.npos;
  g_free(lower);
  return found;
}

core::Result<UpdateCheck> check_for_update(const Services& s) {
  // Goes through the parsed version, so the text shown is the one compared: an unreadable package
  // version appears as 0.0.0.
  std::string current = running_version(s).to_string();
  Updater u = QTRY(updater(s));
  auto offered = u.check();
  if (!offered.ok()) {
    // A missing release is the updater's typed answer; an error here is a
    // real failure whatever its wording.
    report("client.update.check_failed", signals::Severity::warning);
    return core::Err("update check failed: " + offered.error());
  }
  // With nothing on offer, the running version is also given as the latest one.
  if (!*offered) return UpdateCheck{false, current, current, std::nullopt};
  const Release& r = **offered;
  return UpdateCheck{true, current, r.version_text, r.notes};
}

// Makes its own check and does not rely on an earlier `check_for_update`, so the release installed
// is the one offered now.
core::Status install_update(const Services& s) {
  Updater u = QTRY(updater(s));
  auto offered = u.check();
  if (!offered.ok()) {
    report("client.update.check_failed", signals::Severity::warning);
    return core::Err("update check failed: " + offered.error());
  }
  if (!*offered) return core::Err("no update available");
  // The updater reports the size of each chunk, while the page gets the running sum: chunks of
  // 1000 and 500 bytes are emitted as 1000 and then 1500.
  std::uint64_t downloaded = 0;
  auto installed = u.download_and_install(
      **offered,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        downloaded += chunk;
        if (s.emit_progress) s.emit_progress(Progress{downloaded, total}.to_json());
      },
      [] {});
  if (!installed.ok()) {
    report("client.update.install_failed", signals::Severity::error);
    return core::Err("update install failed: " + installed.error());
  }
  // `appimage` has a value here: `updater` copied it into the configuration, and the download
  // refuses to run without it. With no `restart` set, the call ends in success once the package is
  // installed.
  if (s.restart) {
    if (auto restarted = s.restart(*s.appimage); !restarted)
      return core::Err("update installed, but restarting failed: " + restarted.error());
  }
  return {};
}

}  // namespace imp

core::Result<nlohmann::json> check_for_update(const Services& s) {
  auto r = QTRY(imp::check_for_update(s));
  return nlohmann::json(r.to_json());
}

core::Result<nlohmann::json> install_update(const Services& s) {
  QTRY_VOID(imp::install_update(s));
  return nlohmann::json(nullptr);
}

}  // namespace update

#include "coordinator/sign_out.hpp"

#include "coordinator/base.hpp"
#include "coordinator/http.hpp"
#include "coordinator/resolve.hpp"
#include "coordinator/sessions.hpp"
#include "coordinator/sign_in.hpp"
#include "coordinator/tenant.hpp"
#include "coordinator/urls.hpp"
#include "local_files/local_files.hpp"
#include "paths/paths.hpp"
#include "store/store.hpp"
#include "vault/vault.hpp"

namespace coordinator {
namespace {

core::Result<std::filesystem::path> dir_of(const std::optional<std::filesystem::path>& dir) {
  if (dir) return *dir;
  return paths::config_dir();
}

core::Result<std::string> base_of(const std::optional<std::filesystem::path>& dir) {
  if (dir) return coordinator_base(*dir);
  return coordinator_base();
}

void run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

core::Status logout(std::string_view base, std::string_view token) {
  auto request = net::Request::post(join_base(base, "/auth/logout"));
  request.bearer(token);
  request.header("Content-Length", "0");
  // Telling the coordinator is a courtesy: a silent one must not keep the
  // user's secrets on this machine, so sign-out waits only briefly.
  request.timeout = timeouts().logout;
  auto answer = http().send(request);
  if (!answer) return core::Err(answer.error());
  return {};
}

core::Result<core::json::OrderedJson> coordinator_sign_out(const SignOutContext& context) {
  run(context.stop_recordings);
  run(context.cancel_voice_requests);
  run(context.stop_coordinator_stream);
  auto base = QTRY(base_of(context.config_dir));
  auto dir = QTRY(dir_of(context.config_dir));
  store::CoordinatorSettings settings =
      store::get_coordinator(dir).value_or(store::CoordinatorSettings{});
  if (auto token = load_session(base)) {
    auto again = QTRY(dir_of(context.config_dir));
    auto cached = load_cached_tenant_session(base, *token, again);
    // The Cell-local session goes first, while the global one still backs it.
    if (cached && cached->route.direct) revoke_cell_session(cached->base, cached->bearer);
  }
  // Offline, refused or silent past the bound: sign-out goes on.
  if (auto token = load_session(base)) (void)logout(base, *token);
  clear_cached_cell_session(base, settings);
  run(context.forget_verified_roster);
  forget_pending_sign_in(base);

  // From here on a step that fails does not stop the next one: sign-out
  // removes what it can and then names what it could not.
  std::vector<std::string> left;
  if (auto st = vault::backend::forget(global_session_key(base)); !st)
    left.push_back("the session in the keyring (" + st.error() + ")");
  // Without a keyring the vault never reaches the legacy file, and a legacy
  // file it cannot read would keep its tokens: sign-out sees to it itself.
  std::vector<std::string> keys{global_session_key(base), pkce_key(base)};
  if (settings.cell_route) {
    const auto& a = settings.cell_route->discovery.assignment;
    keys.push_back(cell_session_key(base, a.cell_id, a.generation));
  }
  const auto legacy_dir = vault::vault_dir();
  const auto legacy = (legacy_dir / "credentials.json").string();
  if (auto purged = vault::purge(legacy_dir, keys); !purged)
    left.push_back(legacy + " (" + purged.error() + ")");
  else if (*purged)
    local_files::notice("Removed " + legacy + " at sign-out: it " + **purged +
                        ", so the tokens it may hold could not be removed one by one.");
  // Temporaries of the legacy file hold tokens as the file did.
  const std::string_view legacy_names[] = {vault::kLegacyFileName};
  local_files::sweep_temporaries(legacy_dir, legacy_names, local_files::Leftovers::all);
  auto last = QTRY(dir_of(context.config_dir));
  for (auto& failure : store::clear_everything(last)) left.push_back(std::move(failure));
  if (left.empty()) return core::json::OrderedJson(nullptr);
  std::string text = "Signed out, but could not remove ";
  for (std::size_t i = 0; i < left.size(); ++i) text += (i ? "; " : "") + left[i];
  return core::Err(text + ".");
}

core::Result<core::json::OrderedJson> coordinator_status(
    const std::optional<std::filesystem::path>& config_dir) {
  auto base = QTRY(base_of(config_dir));
  auto dir = QTRY(dir_of(config_dir));
  store::CoordinatorSettings settings =
      store::get_coordinator(dir).value_or(store::CoordinatorSettings{});
  auto token = load_session(base);
  std::optional<CellRouteStatus> cell;
  if (token) {
    if (auto tenant = resolve_tenant_session(dir, base, *token); tenant.ok()) cell = tenant->route;
  }
  return with_notices(
      status_record(base, settings.email, token.has_value(), fetch_auth_providers(base), cell));
}

}  // namespace coordinator

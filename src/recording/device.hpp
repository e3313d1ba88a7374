#pragma once
// The page's door to a native background recorder, and the three tables
// that belong to it: the identity scope of each signed-in account, the
// upload task of each natively recorded session and each session's last
// upload error. This platform's recorder refuses every call, so the bridge
// answers "available" itself (false) and no upload task ever starts; the
// tables are still kept, read and cleared as the contract says.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "recording/endpoints.hpp"
#include "runtime/runtime.hpp"
#include "voice/requests.hpp"

namespace recording {

inline constexpr int kIdentitySeconds = 10;

// Each table has its own lock, held for one lookup, insertion or removal
// and never across a network wait.
struct Tables {
  std::mutex scopes_m;
  std::map<std::string, std::string> scopes;  // account key -> identity scope
  std::mutex workers_m;
  std::map<std::string, runtime::TaskHandle> workers;  // session id -> upload task
  std::mutex errors_m;
  std::map<std::string, std::string> errors;  // session id -> last upload error
};
Tables& tables();

// The coordinator base and global session a scope is looked up with.
struct Account {
  std::string base;
  std::string token;  // never logged
};
using AccountSource = std::function<core::Result<Account>()>;
// Calls the recorder plug-in with one arguments object.
using Recorder = std::function<core::Result<nlohmann::json>(const nlohmann::json& arguments)>;

// SHA-256 of base, "\n", token, in lower-case hexadecimal.
std::string account_key(std::string_view base, std::string_view token);
// SHA-256 of base, "\n", customer id, "\n", user id.
std::string scope_of(std::string_view base, std::uint64_t customer_id, std::uint64_t user_id);

// From the table, or from the coordinator's /me once per account.
core::Result<std::string> identity_scope(const AccountSource& account);

struct DeviceServices {
  AccountSource account;
  voice::SessionSource session;  // for reading the recording at "start"
  Recorder recorder;
};

core::Result<nlohmann::json> recording_device(const std::string& operation,
                                              const nlohmann::json& payload,
                                              const DeviceServices& services);

// Sign-out: aborts and drops every upload task, tells the recorder to clear
// (its answer ignored), then empties the scope table. Upload errors stay.
void clear_for_sign_out(const Recorder& recorder);

}  // namespace recording

#pragma once
// The signed environment manifest of non-production deployments: checked
// once at start-up and then the process-wide, write-once active environment.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace environment {

struct EnvironmentBinding {
  std::string environment_id;
  std::string environment_class;
  std::uint64_t generation = 0;
  std::string global_base;  // the global endpoint without trailing "/"
  std::optional<std::string> development_session;

  bool operator==(const EnvironmentBinding&) const = default;
};

// The coordinator's global session tokens begin with this; a development
// session must too.
inline constexpr std::string_view kGlobalSessionPrefix = "cvs1_";

// Looks one variable up: none when unset (or not valid UTF-8).
using Variables = std::function<std::optional<std::string>(std::string_view name)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

// Reads and verifies the manifest named by CORVANE_ENVIRONMENT_MANIFEST with
// the trust store named by CORVANE_ENVIRONMENT_TRUST. None when neither is
// set; an error text when anything is wrong. Touches no process state.
core::Result<std::optional<EnvironmentBinding>> load(const Variables& variables,
                                                     const Clock& clock);

// `load`, then the result becomes the active environment. The active
// environment is written once: a later successful call leaves it as it is
// and gives back what is active. A failure leaves it unset.
core::Result<std::optional<EnvironmentBinding>> initialize(const Variables& variables,
                                                           const Clock& clock);
// The same with the process environment and the system clock.
core::Result<std::optional<EnvironmentBinding>> initialize();

// The active binding; null while unset or when no environment is configured.
const EnvironmentBinding* active();
// Whether `initialize` has succeeded in this process.
bool initialized();

}  // namespace environment

/*
 * Offers the two connection setup operations as async commands. Each entry finds the configuration
 * directory, hands it with the command's arguments to the module function of the same name and
 * turns the result into an outcome. The first error ends the command and is returned, so without a
 * directory the module function is not called.
 */
#include "connection_setup/commands.hpp"

#include <optional>
#include <string>

#include "app_dirs/app_dirs.hpp"
#include "connection_setup/requests.hpp"
#include "dispatch/call.hpp"
#include "dispatch/params.hpp"
#include "shell/app.hpp"

namespace connection_setup {
namespace {

using dispatch::Answer;
using dispatch::Call;
using dispatch::Outcome;

}  // namespace

// Named as their commands, apart from the module functions they call.
namespace entries {
namespace {

Outcome connection_request(Call& call, std::string path, std::string method,
                           std::optional<nlohmann::json> body) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  // The qualifier is needed: the bare name would find this entry itself.
  auto answer = connection_setup::connection_request(*dir, path, method, body);
  if (!answer) return core::Err(std::move(answer).error());
  // The coordinator's text travels as it was written.
  return Answer::json_text(std::move(answer).value());
}

Outcome cancel_connection_task(Call& call, std::string agent_name, std::string task_id) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  auto done = connection_setup::cancel_connection_task(*dir, agent_name, task_id);
  if (!done) return core::Err(std::move(done).error());
  // Success carries no data, so the answer is JSON null.
  return nlohmann::json(nullptr);
}

}  // namespace
}  // namespace entries

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  // Static because the returned span still refers to it after the call. The parameter names stand
  // in the order of each entry function's arguments after the Call.
  static constexpr auto kTable = table(std::array{
      async("connection_request",
            entry<entries::connection_request, text<"path">, text<"method">, opt_value<"body">>),
      async("cancel_connection_task",
            entry<entries::cancel_connection_task, text<"agentName">, text<"taskId">>),
  });
  return kTable;
}

}  // namespace connection_setup

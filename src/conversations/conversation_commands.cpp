/*
 * Adapts the page's calls to the conversation functions. Each entry gathers what its function
 * needs, such as the application state, the configuration directory or the standard options, then
 * calls it and turns the result into JSON or an error. The functions hold no state of their own.
 * The table at the end binds each command name to its function and its argument names.
 */
#include "conversations/conversation_commands.hpp"

#include "app_dirs/app_dirs.hpp"
#include "app_state/of_call.hpp"
#include "attachments/attachment_grants.hpp"
#include "builtins/file_dialog.hpp"
#include "conversations/agent_connect.hpp"
#include "conversations/agent_sessions.hpp"
#include "conversations/chat_context.hpp"
#include "conversations/saved_agents.hpp"
#include "conversations/workspace_agents.hpp"
#include "coordinator/base.hpp"
#include "shell/app.hpp"

namespace conversations::commands {

using core::json::Node;

// Accepts the object form or an array in the fixed order bearer token, client id, client secret.
// For example ["t", null, null] gives only a bearer token, while an array of two fails with
// "invalid length 2, expected struct Credentials with 3 elements".
core::Result<a2a::Credentials> read_creds(const Node& node) {
  if (node.kind != Node::Kind::Array) return a2a::credentials_from_node(node);
  if (node.items.size() != 3)
    return core::Err("invalid length " + std::to_string(node.items.size()) +
                     ", expected struct Credentials with 3 elements");
  std::optional<std::string> values[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const Node& item = node.items[i];
    // A null leaves its slot without a value, which differs from an empty string. An item that
    // cannot be read as a string fails the whole read.
    if (item.is_null()) continue;
    values[i] = QTRY(core::json::as_string(item));
  }
  return a2a::Credentials{values[0], values[1], values[2]};
}

Outcome ping_agent(Call&, std::string agent_id) {
  auto pinged = conversations::ping_agent(agent_id, AgentOptions::standard());
  if (!pinged) return core::Err(std::move(pinged).error());
  // Success carries no data: the card was fetched only to see whether the agent answers.
  return nlohmann::json(nullptr);
}

Outcome disconnect(Call& call, std::string agent_id) {
  // Missing application state is not an error here, unlike in connect. Without state there is no
  // session to remove, so the page gets the same null answer.
  if (auto state = app_state::of(call)) conversations::disconnect(*state, agent_id);
  return nlohmann::json(nullptr);
}

Outcome connect(Call& call, std::string url, a2a::Credentials creds, bool remember) {
  const auto state = QTRY(app_state::required(call));
  // The directory is handed over as a result, not unpacked, because only remembering needs it. A
  // connect without `remember` therefore works even when the directory could not be found.
  auto info = conversations::connect(*state, url, creds, remember, app_dirs::config_dir(call),
                                     AgentOptions::standard());
  if (!info) return core::Err(std::move(info).error());
  return dispatch::ordered_answer(a2a::to_json(*info));
}

Outcome preview_agent(Call&, std::string url) {
  // Needs neither state nor directory, since a preview registers and saves nothing.
  auto info = conversations::preview_agent(url, AgentOptions::standard());
  if (!info) return core::Err(std::move(info).error());
  return dispatch::ordered_answer(a2a::to_json(*info));
}

Outcome list_saved_agents(Call& call) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  // The coordinator's base is needed to recognise the workspace's own gateways in the list, so the
  // command fails when it cannot be determined.
  auto base = coordinator::coordinator_base(*dir);
  if (!base) return core::Err(std::move(base).error());
  return dispatch::ordered_answer(
      store::to_json(conversations::list_saved_agents(*dir, *base, AgentOptions::standard())));
}

Outcome load_saved_credentials(Call& call, std::string url) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  auto creds = conversations::load_saved_credentials(*dir, url, AgentOptions::standard());
  if (!creds) return core::Err(std::move(creds).error());
  return dispatch::ordered_answer(*creds);
}

Outcome forget_agent(Call& call, std::string url) {
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  // The answer is the list after the removal, so the page needs no second call to refresh it.
  auto left = conversations::forget_agent(*dir, url, AgentOptions::standard());
  if (!left) return core::Err(std::move(left).error());
  return dispatch::ordered_answer(store::to_json(*left));
}

Outcome connect_my_agent(Call& call, std::string url, std::string agent_name) {
  // Here the directory is required in any case, so its error ends the command before anything is
  // sent.
  const auto state = QTRY(app_state::required(call));
  auto dir = app_dirs::config_dir(call);
  if (!dir) return core::Err(std::move(dir).error());
  auto info =
      conversations::connect_my_agent(*state, *dir, url, agent_name, AgentOptions::standard());
  if (!info) return core::Err(std::move(info).error());
  return dispatch::ordered_answer(a2a::to_json(*info));
}

Outcome set_context(Call& call, std::string agent_id, std::optional<std::string> context_id,
                    std::optional<std::string> reason) {
  const auto state = QTRY(app_state::required(call));
  // Without a directory no coordinator session can be found; the context
  // is then kept as given, as when signed out.
  auto dir = app_dirs::config_dir(call);
  auto prepared = conversations::set_context(*state, dir ? std::optional(*dir) : std::nullopt,
                                             agent_id, std::move(context_id), std::move(reason),
                                             AgentOptions::standard());
  if (!prepared) return core::Err(std::move(prepared).error());
  // Two layers are unpacked: the result was checked above, and the optional inside may still be
  // empty. A given context "c1" comes back as "c1", and a failed reservation as null.
  return *prepared ? nlohmann::json(**prepared) : nlohmann::json(nullptr);
}

Outcome pick_attachments(Call& call) {
  auto chosen = builtins::choose_files(call);
  if (!chosen) return core::Err(std::move(chosen).error());
  std::vector<std::filesystem::path> paths(chosen->begin(), chosen->end());
  // Stays empty unless the grants can record the files. Without an application or its grants the
  // page receives [] and not the chosen paths.
  std::vector<std::string> granted;
  if (call.app)
    if (auto grants = call.app->state<attachments::AttachmentGrants>())
      granted = grants->grant(paths);
  return nlohmann::json(granted);
}

// The span points into a table with static storage, so it stays valid after the return.
std::span<const dispatch::Command> conversation_commands() {
  using namespace dispatch;
  // The argument descriptors follow the order of the function's parameters after the call itself.
  // When a parameter is added or moved, its descriptor must change with it; two swapped text
  // arguments have the same type and could go unnoticed.
  static constexpr auto kTable = table(std::array{
      // Conversations: all run as tasks, since each waits on an agent, the
      // coordinator, the keyring, a file or a dialog.
      async("ping_agent", entry<ping_agent, text<"agentId">>),
      async("disconnect", entry<disconnect, text<"agentId">>),
      async("connect", entry<connect, text<"url">, creds_arg, flag<"remember">>),
      async("preview_agent", entry<preview_agent, text<"url">>),
      async("list_saved_agents", entry<list_saved_agents>),
      async("load_saved_credentials", entry<load_saved_credentials, text<"url">>),
      async("forget_agent", entry<forget_agent, text<"url">>),
      async("connect_my_agent", entry<connect_my_agent, text<"url">, text<"agentName">>),
      async("set_context",
            entry<set_context, text<"agentId">, opt_text<"contextId">, opt_text<"reason">>),
      async("pick_attachments", entry<pick_attachments>),
  });
  return kTable;
}

}  // namespace conversations::commands

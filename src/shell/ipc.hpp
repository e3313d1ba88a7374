#pragma once
// One IPC call from a page: the command, its arguments, who called, and the
// reply handle through which exactly one answer goes back.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "shell/config.hpp"

namespace shell {

// What travels back to the page: an HTTP status, a MIME type and a body.
struct Reply {
  int status = 200;
  std::string mime;
  std::vector<std::uint8_t> body;
};

// The reply handle. Copies share one call; the first answer wins and later
// ones are dropped. It may be answered from any thread. A call whose last
// handle goes away unanswered is rejected, so a page never waits forever.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;
  Responder(std::string command, Sink sink);

  void resolve(const nlohmann::json& value) const;
  // Resolves with JSON text written by the command (for a fixed key order).
  void resolve_json_text(std::string text) const;
  // Rejects with a JSON value: usually a text, sometimes a structured error.
  void reject(const nlohmann::json& error) const;
  void resolve_bytes(std::vector<std::uint8_t> bytes) const;
  // Sends a prepared reply (status, type, body) as it is.
  void send(Reply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

struct Invoke {
  std::string command;
  // The JSON body as the strict reader read it (members in text order, with
  // their positions, a repeated key kept twice); {} for a raw body.
  core::json::Node args = core::json::Node::object();
  std::vector<std::uint8_t> body;  // the body as sent
  Headers headers;                 // names in lower case
  std::string window;              // label of the calling window
  std::string origin;              // the Origin WebKit stated, "" when none
  bool own_origin = false;         // the caller is the program's own page
  Responder reply;

  std::optional<std::string> header(std::string_view name) const;
};

// The command name of an IPC URL ("ipc://localhost/plugin%3Aevent%7Clisten"
// gives "plugin:event|listen"); none when the URL is not an IPC URL or its
// escapes are malformed.
std::optional<std::string> command_from_url(std::string_view url);

// Calls nested deeper than this are refused before anything recurses over them.
inline constexpr std::uint32_t kMaxCallDepth = 256;

// The arguments of one call from its JSON text: exactly one JSON object
// (nothing after it, not even a NUL), nested at most kMaxCallDepth deep, in
// valid UTF-8, within the reader's size cap. An empty text is no arguments
// ({}). The tree goes to the command as it is, so argument failures name
// their place in the text and a repeated key is refused where it is read.
core::Result<core::json::Node> parse_call_args(std::string_view body);

// The error body a rejected call carries: the JSON value, serialised.
Reply error_reply(int status, const nlohmann::json& error);

}  // namespace shell

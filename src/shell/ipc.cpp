/*
 * Decodes the command name and arguments of a page's call and sends one answer back. Copies of a
 * Responder share a State; each answering method builds a Reply and hands it to State::answer,
 * which passes the first to the sink and drops the rest. If none came, the State's destructor
 * sends a 500 itself.
 */
#include "shell/ipc.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "core/encoding.hpp"
#include "core/json_reader.hpp"
#include "core/json_text.hpp"

namespace shell {

struct Responder::State {
  std::string command;
  Sink sink;
  std::atomic<bool> done{false};

  void answer(Reply r) {
    // Reading and setting the flag is one atomic step, so of two threads answering at once only
    // one reaches the sink.
    if (done.exchange(true)) return;
    sink(std::move(r));
  }
  ~State() {
    // An empty sink is skipped because calling it would throw, and a throw out of a destructor
    // ends the program.
    if (!done.load() && sink)
      sink(error_reply(500, "command " + command + " ended without an answer"));
  }
};

Responder::Responder(std::string command, Sink sink) : s_(std::make_shared<State>()) {
  s_->command = std::move(command);
  s_->sink = std::move(sink);
}

namespace {
std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}
}  // namespace

Reply error_reply(int status, const nlohmann::json& error) {
  return Reply{status, "application/json", bytes_of(core::json::dump(error))};
}

void Responder::resolve(const nlohmann::json& value) const {
  s_->answer(Reply{200, "application/json", bytes_of(core::json::dump(value))});
}

void Responder::resolve_json_text(std::string text) const {
  s_->answer(Reply{200, "application/json", bytes_of(text)});
}

void Responder::reject(const nlohmann::json& error) const {
  s_->answer(error_reply(400, error));
}

void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) const {
  s_->answer(Reply{200, "application/octet-stream", std::move(bytes)});
}

void Responder::send(Reply reply) const {
  s_->answer(std::move(reply));
}

bool Responder::answered() const {
  return s_->done.load();
}

std::optional<std::string> Invoke::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Equal lengths come first: std::equal reads as many characters of name as k has.
    if (k.size() != name.size()) continue;
    if (std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  }
  return std::nullopt;
}

core::Result<core::json::Node> parse_call_args(std::string_view body) {
  if (body.empty()) return core::json::Node::object();
  core::json::ParseOptions options;
  options.max_depth = kMaxCallDepth + 1;  // the reader refuses its limit itself
  auto node = core::json::parse(body, options);
  if (!node.ok()) return core::Err(std::move(node).error());
  if (!node->is_object()) return core::Err("expected a JSON object");
  return std::move(node).value();
}

std::optional<std::string> command_from_url(std::string_view url) {
  if (!url.starts_with(kIpcPrefix)) return std::nullopt;
  std::string_view rest = url.substr(kIpcPrefix.size());
  // For "ping?a#b" the finds give 4 and 6, so "ping" stays; a missing mark gives npos, the largest
  // value, and cuts nothing.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  return core::encoding::percent_decode_strict(rest);
}

}  // namespace shell

#pragma once
// What a command body sees of one IPC call, and what it gives back.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "shell/config.hpp"

namespace shell {
class App;
}

namespace dispatch {

// A channel the page handed over as an argument: messages sent through it go
// to the web view that made the call, and to no other. JSON and raw byte
// messages reach the page in the order they were sent.
class Channel {
 public:
  using Sink = std::function<void(const nlohmann::json& message)>;
  // Gives false once the page's side is known to be gone.
  using BytesSink = std::function<bool(std::string_view bytes)>;
  Channel(std::uint32_t id, Sink sink, BytesSink bytes = {})
      : id_(id), sink_(std::move(sink)), bytes_(std::move(bytes)) {}

  std::uint32_t id() const { return id_; }
  // Any thread. Dropped when the web view is gone or shows another page.
  void send(const nlohmann::json& message) const {
    if (sink_) sink_(message);
  }
  // Any thread: one raw byte message (a `Uint8Array` on the page). False
  // when the web view the channel belongs to is gone or shows another page,
  // so a sender can stop; a message sent just before that is dropped.
  bool send_bytes(std::string_view bytes) const { return bytes_ && bytes_(bytes); }

 private:
  std::uint32_t id_;
  Sink sink_;
  BytesSink bytes_;
};

// Makes the channel with the page's id, bound to the calling web view.
using ChannelOpener = std::function<Channel(std::uint32_t id)>;

// A successful answer: a JSON value, JSON text written in a fixed key order,
// or raw bytes.
struct Answer {
  enum class Kind { json, json_text, bytes };
  Kind kind = Kind::json;
  nlohmann::json value;
  std::string text;
  std::vector<std::uint8_t> bytes;

  // Empty members allocate nothing, so this cannot throw.
  Answer() = default;  // NOLINT(bugprone-exception-escape)
  Answer(nlohmann::json v) : value(std::move(v)) {}
  static Answer json_text(std::string t) {
    Answer a;
    a.kind = Kind::json_text;
    a.text = std::move(t);
    return a;
  }
  static Answer raw(std::vector<std::uint8_t> b) {
    Answer a;
    a.kind = Kind::bytes;
    a.bytes = std::move(b);
    return a;
  }
};

// The error is a JSON value: a text as a rule, a structured object for the
// few commands that answer with one. `core::Err("text")` converts, and so
// does a plain JSON result.
class Outcome : public core::Result<Answer, nlohmann::json> {
 public:
  using Base = core::Result<Answer, nlohmann::json>;
  Outcome(Answer a) : Base(std::move(a)) {}
  Outcome(nlohmann::json v) : Base(Answer(std::move(v))) {}
  template <class U>
  requires std::is_constructible_v<nlohmann::json, U> Outcome(core::Unexpected<U> e)
      : Base(std::move(e)) {}
};

// One call as the command sees it. The arguments are read from `args`; the
// rest are inputs the shell supplies, which the page cannot set.
struct Call {
  std::string command;
  core::json::Node args;           // the arguments object (empty for a raw body)
  std::vector<std::uint8_t> body;  // the raw body as sent
  shell::Headers headers;          // names in lower case
  std::string window;              // label of the calling window
  shell::App* app = nullptr;       // null only in tests
  ChannelOpener open_channel;      // null when the call came without a web view

  std::optional<std::string> header(std::string_view name) const;
};

// A value passed on as JSON text with its members in the order they were
// written (a coordinator's answer, a record of fixed key order); text that is
// no UTF-8 is written with replacement characters rather than failing.
Answer ordered_answer(const core::json::OrderedJson& value);
// The same for a result; a failure stays the command's failure.
Outcome ordered_answer(core::Result<core::json::OrderedJson> result);

// Runs `request` on the session a command's prologue found and answers with
// the JSON it gives through `form`, by default as text in the order it was
// written. The prologue's failure, and then the request's, is the command's.
template <class Session, class Request, class Form = Answer (*)(const core::json::OrderedJson&)>
Outcome with_session(core::Result<Session> session, Request&& request, Form form = ordered_answer) {
  const auto found = QTRY(std::move(session));
  const auto value = QTRY(std::forward<Request>(request)(found));
  return form(value);
}

// "invalid args `<key>` for command `<command>`: <why>", the text every
// argument failure rejects with.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view why);
// The same for a required argument that was not sent.
std::string missing_arg(std::string_view command, std::string_view key);

}  // namespace dispatch

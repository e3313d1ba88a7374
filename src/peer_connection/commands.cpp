/*
 * Lets the page of a window open and drive peer connections through named commands. Each handler
 * receives the Call and its decoded arguments, finds the peer by window and id, calls it and
 * answers with JSON or an error. peer_open has to come first, since the id it returns is what the
 * other commands take; what the peer reports later travels through the channel given at opening.
 * The table at the end ties names, handlers and argument decoders together.
 */
#include "peer_connection/commands.hpp"

#include <charconv>

#include "peer_connection/registry.hpp"
#include "shell/app.hpp"

namespace peer_connection {
namespace {

using dispatch::Call;
using dispatch::Outcome;

// The media engine answers in milliseconds; a peer that does not answer in
// this long is stuck, and the page hears so rather than waiting forever.
constexpr std::chrono::seconds kAnswerTimeout{10};

std::shared_ptr<PeerConnections> registry(const Call& call) {
  return call.app ? call.app->state<PeerConnections>() : nullptr;
}

// The lookup takes the calling window along with the id, so an id is only meaningful together with
// its window.
core::Result<std::shared_ptr<Peer>> peer_of(const Call& call, std::uint32_t id) {
  auto peers = registry(call);
  if (!peers) return core::Err("peer connections: no application");
  return peers->find(call.window, id);
}

// For numbers that arrive as header text. The whole text must be digits that fit 32 bits: "12"
// gives 12, while "12a", "-1", an empty text and "4294967296" are refused with an error naming the
// header.
core::Result<std::uint32_t> number_header(const Call& call, std::string_view text,
                                          std::string_view name) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return core::Err(dispatch::invalid_args(call.command, name, "expected a whole number"));
  return v;
}

nlohmann::json description_json(const Description& d) {
  return {{"type", sdp_type_name(d.type)}, {"sdp", d.sdp}};
}

// UI thread: a pipeline starts quickly; GStreamer itself was started on the
// blocking pool when the program started.
Outcome peer_open(Call& call, std::optional<nlohmann::json> config, dispatch::Channel events) {
  auto peers = registry(call);
  if (!peers) return core::Err("peer connections: no application");
  // Asked before the configuration is read and the peer created, so a refused window costs no
  // pipeline.
  if (auto admitted = peers->admit(call.window); !admitted) return core::Err(admitted.error());
  auto cfg = read_config(config.value_or(nullptr));
  if (!cfg) return core::Err(dispatch::invalid_args(call.command, "config", cfg.error()));
  // Both callbacks hold their own copy of the channel, because they are called after this handler
  // has returned.
  PeerEvents sink{[events](const nlohmann::json& e) { events.send(e); },
                  [events](std::string_view b) { return events.send_bytes(b); }};
  auto peer = Peer::create(*cfg, std::move(sink));
  if (!peer) return core::Err(std::move(peer).error());
  // This step can fail even though admit agreed; the page then gets the error and no id.
  auto id = peers->add(call.window, std::shared_ptr<Peer>(std::move(*peer)));
  if (!id) return core::Err(std::move(id).error());
  return nlohmann::json{{"id", *id}};
}

Outcome peer_create_offer(Call& call, std::uint32_t id) {
  auto peer = QTRY(peer_of(call, id));
  auto d = QTRY(peer->create_offer(kAnswerTimeout));
  return description_json(d);
}

Outcome peer_create_answer(Call& call, std::uint32_t id) {
  auto peer = QTRY(peer_of(call, id));
  auto d = QTRY(peer->create_answer(kAnswerTimeout));
  return description_json(d);
}

Outcome peer_set_description(Call& call, std::uint32_t id, bool local, std::string type,
                             std::string sdp) {
  // Parsed before the peer is looked up, so a wrong type is reported as such even when the id is
  // unknown.
  auto t = parse_sdp_type(type);
  if (!t) return core::Err(dispatch::invalid_args(call.command, "type", t.error()));
  auto peer = QTRY(peer_of(call, id));
  QTRY_VOID(peer->set_description(local, *t, sdp, kAnswerTimeout));
  return nlohmann::json(nullptr);
}

Outcome peer_add_candidate(Call& call, std::uint32_t id, std::uint32_t mline,
                           std::string candidate) {
  auto peer = QTRY(peer_of(call, id));
  QTRY_VOID(peer->add_candidate(mline, candidate));
  return nlohmann::json(nullptr);
}

Outcome peer_add_transceiver(Call& call, std::uint32_t id, std::string kind,
                             std::string direction) {
  auto peer = QTRY(peer_of(call, id));
  QTRY_VOID(peer->add_transceiver(kind, direction));
  return nlohmann::json(nullptr);
}

// Tells three cases apart: a missing or null key gives an empty optional, a whole number from 0 to
// 65535 gives its value, and anything else is an error. A float such as 3.0 is refused as well.
core::Result<std::optional<int>> small_int(const nlohmann::json& o, const char* key) {
  if (!o.contains(key) || o[key].is_null()) return std::optional<int>();
  // The range is checked on 64 bits before narrowing to int, so 70000 or a far larger number
  // cannot slip through as a small one.
  if (!o[key].is_number_integer() || o[key].get<std::int64_t>() < 0 ||
      o[key].get<std::int64_t>() > 65535)
    return core::Err(std::string(key) + " must be a whole number from 0 to 65535");
  return std::optional<int>(o[key].get<int>());
}

Outcome peer_create_channel(Call& call, std::uint32_t id, std::string label,
                            std::optional<nlohmann::json> options) {
  ChannelOptions o;
  const nlohmann::json opts = options.value_or(nlohmann::json::object());
  if (!opts.is_object())
    return core::Err(dispatch::invalid_args(call.command, "options", "expected an object"));
  // Wrapped in a lambda so that the failures of all three numbers leave by one way and get the
  // same "options" label. Flags and protocol of the wrong type are skipped and keep their
  // defaults, but a bad number fails the call: with "ordered" as a text and "id" 70000, only the
  // id is reported.
  auto read = [&]() -> core::Status {
    if (opts.contains("ordered") && opts["ordered"].is_boolean()) o.ordered = opts["ordered"];
    if (opts.contains("negotiated") && opts["negotiated"].is_boolean())
      o.negotiated = opts["negotiated"];
    if (opts.contains("protocol") && opts["protocol"].is_string()) o.protocol = opts["protocol"];
    o.max_retransmits = QTRY(small_int(opts, "maxRetransmits"));
    o.max_packet_lifetime = QTRY(small_int(opts, "maxPacketLifeTime"));
    o.id = QTRY(small_int(opts, "id"));
    return {};
  };
  if (auto r = read(); !r)
    return core::Err(dispatch::invalid_args(call.command, "options", r.error()));
  auto peer = QTRY(peer_of(call, id));
  auto key = QTRY(peer->create_channel(label, o));
  return nlohmann::json{{"channel", key}};
}

// The raw-body road: the message's bytes as the body, the peer, the channel
// and whether it is binary in headers.
Outcome peer_channel_send(Call& call, std::string id_text, std::string channel_text,
                          std::optional<std::string> binary, std::vector<std::uint8_t> body) {
  auto id = QTRY(number_header(call, id_text, "x-peer-id"));
  auto channel = QTRY(number_header(call, channel_text, "x-peer-channel"));
  auto peer = QTRY(peer_of(call, id));
  // A view of the body without a copy, valid only until this handler returns.
  const std::string_view data(reinterpret_cast<const char*>(body.data()), body.size());
  // Only the exact value "0" marks a text message; a missing header, or one holding "false", means
  // binary.
  QTRY_VOID(peer->send(channel, data, binary.value_or("1") != "0"));
  return nlohmann::json(nullptr);
}

Outcome peer_close_channel(Call& call, std::uint32_t id, std::uint32_t channel) {
  auto peer = QTRY(peer_of(call, id));
  QTRY_VOID(peer->close_channel(channel));
  return nlohmann::json(nullptr);
}

Outcome peer_request_keyframe(Call& call, std::uint32_t id, std::uint32_t mline) {
  auto peer = QTRY(peer_of(call, id));
  // Gives no result to check: the page's null says that the peer was found, not that a keyframe
  // will come.
  peer->request_keyframe(mline);
  return nlohmann::json(nullptr);
}

Outcome peer_stats(Call& call, std::uint32_t id) {
  auto peer = QTRY(peer_of(call, id));
  return QTRY(peer->stats(kAnswerTimeout));
}

// Does not go through peer_of, so closing answers null even when there is no application.
Outcome peer_close(Call& call, std::uint32_t id) {
  auto peers = registry(call);
  if (peers) peers->close(call.window, id);
  return nlohmann::json(nullptr);
}

using namespace dispatch;
// The decoders after each handler are listed in the order of its parameters following Call, and
// the two must be changed together. The four handlers that may wait up to kAnswerTimeout are
// registered with async, the others with sync; a new handler that waits belongs with the first
// group.
constexpr auto kCommands = table(std::array{
    sync("peer_open", entry<peer_open, opt_value<"config">, channel<"events">>),
    async("peer_create_offer", entry<peer_create_offer, u32<"id">>),
    async("peer_create_answer", entry<peer_create_answer, u32<"id">>),
    async("peer_set_description",
          entry<peer_set_description, u32<"id">, flag<"local">, text<"type">, text<"sdp">>),
    sync("peer_add_candidate",
         entry<peer_add_candidate, u32<"id">, u32<"mline">, text<"candidate">>),
    sync("peer_add_transceiver",
         entry<peer_add_transceiver, u32<"id">, text<"kind">, text<"direction">>),
    sync("peer_create_channel",
         entry<peer_create_channel, u32<"id">, text<"label">, opt_value<"options">>),
    sync("peer_channel_send",
         entry<peer_channel_send, header<"x-peer-id">, header<"x-peer-channel">,
               opt_header<"x-peer-binary">, raw_body<kMaxMessageBytes>>),
    sync("peer_close_channel", entry<peer_close_channel, u32<"id">, u32<"channel">>),
    sync("peer_request_keyframe", entry<peer_request_keyframe, u32<"id">, u32<"mline">>),
    async("peer_stats", entry<peer_stats, u32<"id">>),
    sync("peer_close", entry<peer_close, u32<"id">>),
});

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const dispatch::Command> commands() {
  return kCommands;
}

}  // namespace peer_connection

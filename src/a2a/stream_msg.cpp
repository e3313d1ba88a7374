/*
 * Turns the events of an agent turn into the JSON the page reads. MidTaskEmitter takes an event,
 * has stream_event_to_msg pair it with the task id known at that moment, and passes on a
 * StreamEvt, whose to_json builds the envelope around that of the message. For the message two
 * visitors run over the same variant: TypeName for the kind, then Writer for its members.
 * Assignment order is member order in the output, so reordering lines changes what the page
 * receives.
 */
#include "a2a/stream_msg.hpp"

namespace a2a {

namespace {

using OJ = core::json::OrderedJson;

// An absent text becomes null, so its member stays in the object. A present but empty text stays
// "" and remains distinct from null.
OJ opt(const std::optional<std::string>& text) {
  return text ? OJ(*text) : OJ(nullptr);
}

// Values from agents keep the members of every object in ascending key
// order; converting the sorted value preserves that order.
OJ value(const Json& v) {
  return OJ(v);
}

// Adds one event kind's members to `out`, which already holds "type". There is no catch-all
// overload, so a kind added to StreamEvent without one here fails to compile instead of reaching
// the page without its members.
struct Writer {
  OJ& out;
  void operator()(const event::Chunk& e) const { out["text"] = e.text; }
  void operator()(const event::ReplaceText& e) const { out["text"] = e.text; }
  void operator()(const event::Status& e) const { out["text"] = e.text; }
  void operator()(const event::Voice& e) const { out["text"] = e.text; }
  void operator()(const event::Error& e) const { out["text"] = e.text; }
  void operator()(const event::Progress& e) const { out["info"] = value(e.info); }
  void operator()(const event::TurnReceipt& e) const { out["info"] = value(e.info); }
  void operator()(const event::ProviderError& e) const {
    // Here info precedes text; swapping the two would change the member order.
    out["info"] = value(e.info);
    out["text"] = e.text;
  }
  void operator()(const event::Files& e) const {
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    OJ files = OJ::array();
    for (const FileLink& link : e.files) files.push_back(to_json(link));
    out["files"] = std::move(files);
  }
  void operator()(const event::Disposition& e) const { out["info"] = to_json(e.info); }
  void operator()(const event::Consult& e) const { out["info"] = to_json(e.info); }
  void operator()(const event::Recall& e) const {
    OJ refs = OJ::array();
    for (const RecallRef& ref : e.refs) refs.push_back(to_json(ref));
    out["refs"] = std::move(refs);
  }
  void operator()(const event::AppCard& e) const { out["card"] = to_json(e.card); }
  void operator()(const event::PanelCard& e) const { out["card"] = to_json(e.card); }
  void operator()(const event::CapabilityHelp& e) const { out["card"] = to_json(e.card); }
  void operator()(const event::ModelAction& e) const { out["card"] = to_json(e.card); }
  void operator()(const event::Engine& e) const {
    const EngineTexts& t = e.texts;
    out["framework"] = t.framework;
    out["model"] = t.model;
    out["provider"] = t.provider;
    out["label"] = t.label;
    out["model_ref"] = t.model_ref;
    out["runtime_role"] = t.runtime_role;
    out["placement_generation"] = t.placement_generation;
    out["software_revision"] = t.software_revision;
    out["task"] = t.task;
    out["source"] = t.source;
    // These three are written only when the agent supplied them.
    if (!t.trust_class.empty()) out["trust_class"] = t.trust_class;
    if (!t.provider_label.empty()) out["provider_label"] = t.provider_label;
    if (!t.attribution.empty()) out["attribution"] = t.attribution;
  }
};

struct TypeName {
  const char* operator()(const event::Chunk&) const { return "chunk"; }
  const char* operator()(const event::ReplaceText&) const { return "replace_text"; }
  const char* operator()(const event::Status&) const { return "status"; }
  const char* operator()(const event::Voice&) const { return "voice"; }
  const char* operator()(const event::Progress&) const { return "progress"; }
  const char* operator()(const event::TurnReceipt&) const { return "turn_receipt"; }
  const char* operator()(const event::ProviderError&) const { return "provider_error"; }
  const char* operator()(const event::Files&) const { return "files"; }
  const char* operator()(const event::Error&) const { return "error"; }
  const char* operator()(const event::Disposition&) const { return "disposition"; }
  const char* operator()(const event::Consult&) const { return "consult"; }
  const char* operator()(const event::Recall&) const { return "recall"; }
  const char* operator()(const event::AppCard&) const { return "app_card"; }
  const char* operator()(const event::PanelCard&) const { return "panel_card"; }
  const char* operator()(const event::CapabilityHelp&) const { return "capability_help"; }
  const char* operator()(const event::ModelAction&) const { return "model_action"; }
  const char* operator()(const event::Engine&) const { return "engine"; }
};

}  // namespace

const char* type_name(const StreamEvent& event) {
  return std::visit(TypeName{}, event);
}

OJ to_json(const StreamMsg& msg) {
  OJ out = OJ::object();
  // Has to run before the visit so that "type" leads: a Chunk with text "hi" gives
  // {"type":"chunk","text":"hi"}.
  out["type"] = type_name(msg.content);
  std::visit(Writer{out}, msg.content);
  return out;
}

OJ to_json(const DispositionInfo& info) {
  OJ out = OJ::object();
  out["client_msg_id"] = opt(info.client_msg_id);
  out["decision"] = info.decision;
  out["reason"] = opt(info.reason);
  out["interrupted_task_id"] = opt(info.interrupted_task_id);
  out["resume_hint"] = opt(info.resume_hint);
  return out;
}

OJ to_json(const ConsultInfo& info) {
  OJ out = OJ::object();
  out["kind"] = info.kind;
  out["conversation_id"] = opt(info.conversation_id);
  out["from_agent"] = opt(info.from_agent);
  out["to_agent"] = opt(info.to_agent);
  // Tests for presence, not value: a seq of 0 is written as 0, and only a missing one becomes
  // null.
  out["seq"] = info.seq ? OJ(*info.seq) : OJ(nullptr);
  out["text"] = info.text;
  return out;
}

OJ to_json(const AppCardInfo& card) {
  OJ out = OJ::object();
  out["slug"] = card.slug;
  out["title"] = card.title;
  out["agent"] = opt(card.agent);
  return out;
}

OJ to_json(const PanelCardInfo& card) {
  OJ out = OJ::object();
  out["action"] = card.action;
  out["agent"] = opt(card.agent);
  out["window_id"] = card.window_id;
  out["window_title"] = card.window_title;
  out["slug"] = card.slug;
  out["path"] = card.path;
  out["note"] = card.note;
  return out;
}

OJ to_json(const CapabilityHelpInfo& card) {
  OJ out = OJ::object();
  out["capability_id"] = card.capability_id;
  out["agent"] = opt(card.agent);
  out["origin_context_id"] = opt(card.origin_context_id);
  out["origin_message_id"] = opt(card.origin_message_id);
  return out;
}

OJ to_json(const ModelActionInfo& card) {
  OJ out = OJ::object();
  out["proposal_id"] = card.proposal_id;
  out["agent"] = opt(card.agent);
  return out;
}

OJ to_json(const StreamEvt& evt) {
  OJ out = OJ::object();
  out["agentId"] = evt.agent_id;
  out["originMessageId"] = opt(evt.origin_message_id);
  if (evt.task_id) out["taskId"] = *evt.task_id;
  out["msg"] = to_json(evt.msg);
  return out;
}

std::pair<std::optional<std::string>, StreamMsg> stream_event_to_msg(StreamEvent event,
                                                                     const StreamControl& control) {
  // The id is read at the moment of conversion. consume_sse fills the cell only after handling all
  // events of a chunk, so events emitted from the chunk that first brings the id still go out
  // without it.
  return {control.task_id->get(), StreamMsg{std::move(event)}};
}

void MidTaskEmitter::operator()(StreamEvent event) const {
  // Set for every event, whatever its kind. The flag and `control_` are references to the caller's
  // objects, which must outlive this emitter and its copies.
  event_seen_ = true;
  // This check must come before the event is moved from below, since `d` points into it. It also
  // puts the switch of the active task ahead of the emit, so stop already acts on this stream when
  // the interrupt is passed on.
  if (const auto* d = std::get_if<event::Disposition>(&event);
      d != nullptr && d->info.decision == "interrupt") {
    // The agent dropped its running task for this message: from now on stop
    // must act on this stream. The old task is replaced, not cancelled.
    make_active_(control_);
  }
  auto [task_id, msg] = stream_event_to_msg(std::move(event), control_);
  // The agent and message ids are copied, not moved, because the emitter is called again for later
  // events.
  emit_event_(StreamEvt{agent_id_, message_id_, std::move(task_id), std::move(msg)});
}

}  // namespace a2a

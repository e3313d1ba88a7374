#pragma once
// The typed messages of an agent turn as the page receives them, and their
// JSON form. That form is the contract with the page (web/src/a2a/
// streamMsg.ts mirrors it): kinds, member names, member order and value
// types are fixed.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "a2a/frames.hpp"
#include "a2a/turn.hpp"
#include "core/json_reader.hpp"
#include "core/json_text.hpp"

namespace a2a {

// The same seventeen kinds as the frame interpreter's events.
struct StreamMsg {
  StreamEvent content;
};

// "type" first, then the kind's members in their fixed order.
core::json::OrderedJson to_json(const StreamMsg& msg);
core::json::OrderedJson to_json(const DispositionInfo& info);
core::json::OrderedJson to_json(const ConsultInfo& info);
core::json::OrderedJson to_json(const AppCardInfo& card);
core::json::OrderedJson to_json(const PanelCardInfo& card);
core::json::OrderedJson to_json(const CapabilityHelpInfo& card);
core::json::OrderedJson to_json(const ModelActionInfo& card);

// The page's name of a message kind ("chunk", "replace_text", …).
const char* type_name(const StreamEvent& event);

// Converts an event, labelled with the task id the send has published so
// far (none before the reader learned it).
std::pair<std::optional<std::string>, StreamMsg> stream_event_to_msg(StreamEvent event,
                                                                     const StreamControl& control);

// The payload of the page event "a2a://stream".
struct StreamEvt {
  std::string agent_id;
  std::optional<std::string> origin_message_id;
  std::optional<std::string> task_id;
  StreamMsg msg;
};

// {"agentId","originMessageId"(null when absent)[,"taskId"],"msg"}.
core::json::OrderedJson to_json(const StreamEvt& evt);

// Compact text of a JSON value; invalid UTF-8 is replaced rather than thrown.
using core::json::dump;

// The emitter of a message sent while a task runs. Besides passing events
// to the page it notes that the agent answered, and when the agent says it
// interrupted its running task for this message, it makes this send the
// session's active task so that stop acts on it.
//
// `make_active` belongs to the conversation commands: under the session's
// active-task lock it drops the active task there (without cancelling it)
// and stores a new one built from its captured values and the given control.
class MidTaskEmitter {
 public:
  MidTaskEmitter(bool& event_seen, std::function<void(const StreamControl&)> make_active,
                 const StreamControl& control, std::function<void(StreamEvt)> emit_event,
                 std::string agent_id, std::string message_id)
      : event_seen_(event_seen),
        make_active_(std::move(make_active)),
        control_(control),
        emit_event_(std::move(emit_event)),
        agent_id_(std::move(agent_id)),
        message_id_(std::move(message_id)) {}

  void operator()(StreamEvent event) const;

 private:
  bool& event_seen_;
  std::function<void(const StreamControl&)> make_active_;
  const StreamControl& control_;
  std::function<void(StreamEvt)> emit_event_;
  std::string agent_id_;
  std::string message_id_;
};

}  // namespace a2a

#pragma once
// What every follower of an agent turn shares: the control record of a
// running send, the test for a final task state, and the rule that finds
// the context to continue with after the agent lost a conversation's source.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/json_reader.hpp"

namespace a2a {

// The first task id a running send learned. Shared by the reader that fills
// it, the stop command that addresses the remote task, and the labelling of
// every stream message; the lock is held only for a check or a copy.
class TaskIdCell {
 public:
  std::optional<std::string> get() const;
  // Stores `id` only while the cell is empty; true when it was stored.
  bool set_if_empty(std::string id);

 private:
  mutable std::mutex m_;
  std::optional<std::string> id_;
};

// The handle of one running send. Copies share the token and the cell.
struct StreamControl {
  core::CancellationToken token;
  std::shared_ptr<TaskIdCell> task_id = std::make_shared<TaskIdCell>();

  // Whether `other` is a copy of this control (the same task-id cell).
  bool same_as(const StreamControl& other) const { return task_id == other.task_id; }
};

// States after which an agent does no more work on a task without new input
// (a task that waits for the user's answer or sign-in among them).
bool is_terminal(std::string_view state);

// The context id to continue with when a failed task or final task event
// reports that the retained source of its conversation is unavailable.
std::optional<std::string> recovery_context(const core::json::Json& value);

// Whether `text` is a UUID in hyphenated, simple, braced or URN form.
bool is_uuid_text(std::string_view text);

}  // namespace a2a

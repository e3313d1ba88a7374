#pragma once
// The A2A records the client reads from an agent's answers, and the file
// link it writes to the page.
//
// Readers skip every key a record does not list (agents send full A2A
// objects) but refuse a whole record when a listed key breaks its rule, so a
// half-read task never reaches the turn record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace a2a {

using Json = core::json::Json;

// One downloadable file of a reply.
struct FileLink {
  std::string name;
  std::string uri;
  std::optional<std::string> mime_type;
  std::optional<std::string> ref_id;  // "sha256:<64 lower-case hex>"

  bool operator==(const FileLink&) const = default;
};

// {"name","uri","mime_type"(null when absent)[,"ref_id"]}, in that order.
core::json::OrderedJson to_json(const FileLink& link);

// The key under which a file counts once: its digest, else its whole URI.
const std::string& link_key(const FileLink& link);

struct FilePart {
  std::optional<std::string> name;
  std::optional<std::string> mime_type;
  std::optional<std::string> uri;
  std::optional<std::string> bytes;  // the content in Base64, when sent inline
};

struct Part {
  struct Text {
    std::string text;
  };
  struct File {
    FilePart file;
  };
  struct Data {
    Json data;  // null counts as a value
  };
  struct Unknown {};
  std::variant<Text, File, Data, Unknown> value;
};

// The text of every text part, in order, joined with nothing between.
std::string parts_text(const std::vector<Part>& parts);

// The file parts of a list with a uri or inline bytes, each file once (by
// digest when it has one).
std::vector<FileLink> parts_files(const std::vector<Part>& parts);

struct MessageObj {
  std::vector<Part> parts;
  std::string text() const { return parts_text(parts); }
  std::vector<FileLink> files() const { return parts_files(parts); }
};

struct Artifact {
  std::optional<std::string> artifact_id;
  std::optional<std::string> name;
  std::vector<Part> parts;
  std::optional<Json> metadata;

  std::string text() const { return parts_text(parts); }
  std::vector<FileLink> files() const { return parts_files(parts); }
};

struct TaskStatus {
  std::string state;
  std::optional<MessageObj> message;
};

struct Task {
  std::string id;
  std::optional<std::string> context_id;
  TaskStatus status;
  std::vector<Artifact> artifacts;

  // Response artifacts first, then all artifacts, then the status message.
  std::string reply_text() const;
  // The reply text joined by the words of the status that ended the task,
  // when they are not already part of it.
  std::string answer_text() const;
  // Every file of the task once, at its first place.
  std::vector<FileLink> file_links() const;
};

// `reply` with the words of the status that ended its turn after it (a blank
// line between), unless the reply already holds them.
std::string joined_reply(std::string reply, std::string_view final_status);

struct JsonRpcError {
  std::int64_t code = 0;
  std::string message;
  std::optional<Json> data;
};

struct JsonRpcResponse {
  std::optional<Task> result;
  std::optional<JsonRpcError> error;
};

struct RecallRef {
  std::string episode_id;
  std::optional<std::string> passage_id;
  std::string title;
  std::optional<double> ts;
};

// {"episode_id"[,"passage_id"],"title","ts"(null when absent or not finite)}.
core::json::OrderedJson to_json(const RecallRef& ref);

// A file sent inline, as its data: URI holds it.
struct InlineBytes {
  std::string mime_type;
  std::string bytes;
};
// The content of a data: URI; none when `uri` is no data: URI, an error when
// it is one that does not hold Base64.
std::optional<core::Result<InlineBytes>> inline_file_of(std::string_view uri);

// The reference id of a file URI: the segment after the first "/artifacts/"
// when it is a sha256 digest (its colon possibly percent-encoded).
std::optional<std::string> file_ref_id(std::string_view uri);

// Reads one JSON text (a `tasks/get` body): nothing but white space may
// follow the value, nesting is bounded, repeated keys are refused.
core::Result<JsonRpcResponse> read_json_rpc_response(std::string_view text);

// Readers of values parsed before; repeated keys were merged by the parse.
core::Result<JsonRpcResponse> json_rpc_response_from_value(const Json& value);
core::Result<MessageObj> message_from_value(const Json& value);
core::Result<Artifact> artifact_from_value(const Json& value);
core::Result<std::vector<RecallRef>> recall_refs_from_value(const Json& value);

}  // namespace a2a

/*
 * Turns JSON from an agent into typed task, message, artifact and recall records, and derives the
 * reply text and file links from them. The public readers hand nodes to the private read_
 * functions, which nest from response to task to artifact to part; QTRY passes the first failure
 * straight up, so a caller gets a whole record or an error. The text and link helpers work on the
 * finished records, with is_terminal deciding whether a status message belongs to the answer.
 */
#include "a2a/types.hpp"

#include <cmath>
#include <set>

#include "a2a/turn.hpp"
#include "core/encoding.hpp"

namespace a2a {

namespace cj = core::json;
using cj::Node;
using cj::Record;
using core::Result;

namespace {

Result<std::vector<Part>> read_parts(const Record& rec, std::string_view key);

// A listed list field: missing gives an empty list, anything but an array
// (null included) fails the record.
Result<const std::vector<Node>*> list_field(const Record& rec, std::string_view key) {
  // Static because the caller gets a pointer: an empty list local to this call would be gone by
  // the time it is looped over.
  static const std::vector<Node> kEmpty;
  const Node* node = QTRY(rec.present(key));
  if (node == nullptr) return &kEmpty;
  return cj::as_list(*node);
}

Result<std::optional<Json>> opt_any(const Record& rec, std::string_view key) {
  const Node* node = QTRY(rec.optional(key));
  if (node == nullptr) return std::optional<Json>{};
  return std::optional<Json>{node->to_json()};
}

Result<FilePart> read_file_part(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct FilePart"));
  FilePart file;
  file.name = QTRY(rec.opt_string("name"));
  file.mime_type = QTRY(rec.opt_string("mimeType"));
  file.uri = QTRY(rec.opt_string("uri"));
  // Inline content is taken when it is text and passed over otherwise, as
  // it was before it was read at all.
  if (const Node* bytes = QTRY(rec.present("bytes")); bytes && bytes->kind == Node::Kind::String)
    file.bytes = bytes->text;
  return file;
}

// The text in `kind` picks the variant, and only the key that variant needs is read. A kind not
// handled here becomes Unknown instead of an error, so one unfamiliar part does not cost the whole
// message; a missing or non-text kind still does.
Result<Part> read_part(const Node& node) {
  Record rec = QTRY(Record::of(node, "internally tagged enum Part"));
  const Node* kind = QTRY(rec.required("kind"));
  if (kind->kind != Node::Kind::String) {
    return core::Err(rec.invalid_type(*kind, "variant identifier"));
  }
  if (kind->text == "text") {
    return Part{Part::Text{QTRY(rec.string("text"))}};
  }
  if (kind->text == "file") {
    const Node* file = QTRY(rec.required("file"));
    return Part{Part::File{QTRY(read_file_part(*file))}};
  }
  if (kind->text == "data") {
    // Asked for with present because a null here is a value to keep: {"kind":"data","data":null}
    // gives a Data part holding null, and only a missing key is an error.
    const Node* data = QTRY(rec.present("data"));
    if (data == nullptr) return core::Err(rec.missing("data"));
    return Part{Part::Data{data->to_json()}};
  }
  return Part{Part::Unknown{}};
}

Result<std::vector<Part>> read_parts(const Record& rec, std::string_view key) {
  const std::vector<Node>* items = QTRY(list_field(rec, key));
  std::vector<Part> parts;
  parts.reserve(items->size());
  for (const Node& item : *items) parts.push_back(QTRY(read_part(item)));
  return parts;
}

Result<MessageObj> read_message(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct MessageObj"));
  return MessageObj{QTRY(read_parts(rec, "parts"))};
}

Result<Artifact> read_artifact(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct Artifact"));
  Artifact artifact;
  artifact.artifact_id = QTRY(rec.opt_string("artifactId"));
  artifact.name = QTRY(rec.opt_string("name"));
  artifact.parts = QTRY(read_parts(rec, "parts"));
  artifact.metadata = QTRY(opt_any(rec, "metadata"));
  return artifact;
}

Result<TaskStatus> read_status(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct TaskStatus"));
  TaskStatus status;
  status.state = QTRY(rec.string("state"));
  const Node* message = QTRY(rec.optional("message"));
  if (message != nullptr) status.message = QTRY(read_message(*message));
  return status;
}

Result<Task> read_task(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct Task"));
  Task task;
  // Required keys first, in field order, so a record missing both names `id`.
  task.id = QTRY(rec.string("id"));
  task.context_id = QTRY(rec.opt_string("contextId"));
  const Node* status = QTRY(rec.required("status"));
  task.status = QTRY(read_status(*status));
  const std::vector<Node>* items = QTRY(list_field(rec, "artifacts"));
  task.artifacts.reserve(items->size());
  for (const Node& item : *items) task.artifacts.push_back(QTRY(read_artifact(item)));
  return task;
}

Result<JsonRpcError> read_error(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct JsonRpcError"));
  JsonRpcError error;
  error.code = QTRY(rec.i64("code"));
  error.message = QTRY(rec.string("message"));
  error.data = QTRY(opt_any(rec, "data"));
  return error;
}

Result<JsonRpcResponse> read_response(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct JsonRpcResponse"));
  JsonRpcResponse response;
  // Result and error are read independently: a response may come back with both or with neither,
  // so a caller must test each one.
  const Node* result = QTRY(rec.optional("result"));
  if (result != nullptr) response.result = QTRY(read_task(*result));
  const Node* error = QTRY(rec.optional("error"));
  if (error != nullptr) response.error = QTRY(read_error(*error));
  return response;
}

Result<RecallRef> read_recall_ref(const Node& node) {
  Record rec = QTRY(Record::of(node, "struct RecallRef"));
  RecallRef ref;
  ref.episode_id = QTRY(rec.string("episode_id"));
  ref.passage_id = QTRY(rec.opt_string("passage_id"));
  const Node* title = QTRY(rec.present("title"));
  if (title != nullptr) ref.title = QTRY(rec.string("title"));
  ref.ts = QTRY(rec.opt_f64("ts"));
  return ref;
}

// Searches on from behind the inserted text, so a replacement that contains `from` is not replaced
// again. `from` must not be empty, since an empty text matches everywhere and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

const std::string& link_key(const FileLink& link) {
  return link.ref_id ? *link.ref_id : link.uri;
}

std::string parts_text(const std::vector<Part>& parts) {
  std::string text;
  for (const Part& part : parts) {
    if (const auto* t = std::get_if<Part::Text>(&part.value)) text += t->text;
  }
  return text;
}

// Takes the segment up to the next slash, undoes an encoded colon and lower-cases the digest. For
// "/artifacts/sha256%3AAB…/raw" with 64 hex digits, the segment becomes "sha256:AB…" and the
// result "sha256:ab…".
std::optional<std::string> file_ref_id(std::string_view uri) {
  constexpr std::string_view kMarker = "/artifacts/";
  constexpr std::string_view kPrefix = "sha256:";
  std::size_t at = uri.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(at + kMarker.size());
  std::string segment(rest.substr(0, rest.find('/')));
  replace_all(segment, "%3A", ":");
  replace_all(segment, "%3a", ":");
  // Exactly 7 + 64 = 71 characters must remain. A query or fragment is not cut off, so a digest
  // followed by "?x" is too long and gives no id.
  if (segment.size() != kPrefix.size() + 64 || !segment.starts_with(kPrefix)) return std::nullopt;
  std::string id(kPrefix);
  for (char c : std::string_view(segment).substr(kPrefix.size())) {
    if (core::encoding::hex_digit(c) < 0) return std::nullopt;
    // One spelling per digest: the id serves as the duplicate key, and the same file written in
    // upper and lower case must compare equal.
    id += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return id;
}

namespace {

constexpr std::string_view kDataScheme = "data:";
constexpr std::string_view kBase64Marker = ";base64,";
constexpr std::string_view kAnyMedia = "application/octet-stream";

// Leaves out ';' and ',', which separate the fields of a data: URI, so an accepted type cannot be
// mistaken for the start of the Base64 marker.
bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// A bare "type/subtype", which can stand in a data: URI as it is.
bool plain_media_type(std::string_view type) {
  // Both sides of the first slash need a character, so "/png" and "image/" fail; a second slash
  // fails as no token character. "text/plain;charset=utf-8" fails too, at its semicolon.
  const auto slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i)
    if (i != slash && !token_char(type[i])) return false;
  return true;
}

// The link of one file part: its URI, else its inline bytes as a data: URI.
std::optional<FileLink> link_of(const FilePart& file) {
  const std::string name = file.name.value_or("file");
  if (file.uri) return FileLink{name, *file.uri, file.mime_type, file_ref_id(*file.uri)};
  if (!file.bytes) return std::nullopt;
  // A type with parameters or stray characters is replaced only inside the URI; the link's own
  // mime_type keeps what the agent sent.
  const std::string_view media =
      file.mime_type && plain_media_type(*file.mime_type) ? *file.mime_type : kAnyMedia;
  std::string uri;
  uri.reserve(kDataScheme.size() + media.size() + kBase64Marker.size() + file.bytes->size());
  uri.append(kDataScheme).append(media).append(kBase64Marker).append(*file.bytes);
  return FileLink{name, std::move(uri), file.mime_type, std::nullopt};
}

}  // namespace

// An empty optional means another scheme, so a caller can tell that from a data: URI that fails to
// decode. "data:text/plain;base64,SGk=" gives the type "text/plain" and the bytes "Hi"; an empty
// type is passed on as empty text.
std::optional<core::Result<InlineBytes>> inline_file_of(std::string_view uri) {
  if (!uri.starts_with(kDataScheme)) return std::nullopt;
  const auto marker = uri.find(kBase64Marker);
  if (marker == std::string_view::npos)
    return core::Result<InlineBytes>(core::Err(std::string("inline file: not a Base64 data URI")));
  auto bytes = core::encoding::base64_decode(uri.substr(marker + kBase64Marker.size()));
  if (!bytes)
    return core::Result<InlineBytes>(core::Err(std::string("inline file: not valid Base64")));
  std::string media(uri.substr(kDataScheme.size(), marker - kDataScheme.size()));
  return core::Result<InlineBytes>(InlineBytes{std::move(media), std::move(*bytes)});
}

std::vector<FileLink> parts_files(const std::vector<Part>& parts) {
  std::set<std::string> seen;
  std::vector<FileLink> links;
  for (const Part& part : parts) {
    const auto* file = std::get_if<Part::File>(&part.value);
    if (file == nullptr) continue;
    std::optional<FileLink> link = link_of(file->file);
    if (!link || !seen.insert(link_key(*link)).second) continue;
    links.push_back(std::move(*link));
  }
  return links;
}

// Each stage is used only if the one before gave no text, so a "response" artifact holding nothing
// but files does not hide the text of the others. An artifact that matches by both name and id is
// still added once.
std::string Task::reply_text() const {
  std::string text;
  for (const Artifact& artifact : artifacts) {
    if (artifact.name == "response" || artifact.artifact_id == "response") text += artifact.text();
  }
  if (!text.empty()) return text;
  for (const Artifact& artifact : artifacts) text += artifact.text();
  if (!text.empty()) return text;
  return status.message ? status.message->text() : std::string();
}

std::string joined_reply(std::string reply, std::string_view final_status) {
  // A reply that contains the status text anywhere is left alone. Otherwise "Done." gains two line
  // breaks, "Done.\n" one and "Done.\n\n" none; an empty reply becomes the status text by itself.
  if (final_status.empty() || reply.find(final_status) != std::string::npos) return reply;
  // A blank line between the two, however the reply ended.
  if (!reply.empty() && !reply.ends_with("\n\n")) reply += reply.ends_with('\n') ? "\n" : "\n\n";
  reply += final_status;
  return reply;
}

std::string Task::answer_text() const {
  std::string reply = reply_text();
  // The message of a task still running is left out unless reply_text had nothing else. When that
  // fallback already returned the terminal status message, joined_reply finds it there and does
  // not repeat it.
  if (!status.message || !is_terminal(status.state)) return reply;
  return joined_reply(std::move(reply), status.message->text());
}

std::vector<FileLink> Task::file_links() const {
  std::set<std::string> seen;
  std::vector<FileLink> links;
  // files() drops repeats only within one list; this outer set drops them across artifacts and the
  // status message. `found` is taken by value so its links can be moved out.
  auto add = [&](std::vector<FileLink> found) {
    for (FileLink& link : found)
      if (seen.insert(link_key(link)).second) links.push_back(std::move(link));
  };
  for (const Artifact& artifact : artifacts) add(artifact.files());
  // The status that ended the task is part of its reply, its files too.
  if (status.message && is_terminal(status.state)) add(status.message->files());
  return links;
}

core::json::OrderedJson to_json(const FileLink& link) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["name"] = link.name;
  out["uri"] = link.uri;
  out["mime_type"] = link.mime_type ? core::json::OrderedJson(*link.mime_type) : nullptr;
  if (link.ref_id) out["ref_id"] = *link.ref_id;
  return out;
}

core::json::OrderedJson to_json(const RecallRef& ref) {
  core::json::OrderedJson out = core::json::OrderedJson::object();
  out["episode_id"] = ref.episode_id;
  if (ref.passage_id) out["passage_id"] = *ref.passage_id;
  out["title"] = ref.title;
  // JSON has no notation for NaN or infinity, so such a time is written as null, like an absent
  // one.
  if (ref.ts && std::isfinite(*ref.ts)) {
    out["ts"] = *ref.ts;
  } else {
    out["ts"] = nullptr;
  }
  return out;
}

Result<JsonRpcResponse> read_json_rpc_response(std::string_view text) {
  // The reader's default bound admits 127 nested arrays and objects, as our
  // peers do; a deeper body is refused rather than walked without end.
  Node node = QTRY(cj::parse(text));
  return read_response(node);
}

Result<JsonRpcResponse> json_rpc_response_from_value(const Json& value) {
  return read_response(Node::from_json(value));
}

Result<MessageObj> message_from_value(const Json& value) {
  return read_message(Node::from_json(value));
}

Result<Artifact> artifact_from_value(const Json& value) {
  return read_artifact(Node::from_json(value));
}

Result<std::vector<RecallRef>> recall_refs_from_value(const Json& value) {
  // Kept in a named variable because `items` points into it for the whole loop.
  Node node = Node::from_json(value);
  const std::vector<Node>* items = QTRY(cj::as_list(node));
  std::vector<RecallRef> refs;
  refs.reserve(items->size());
  for (const Node& item : *items) refs.push_back(QTRY(read_recall_ref(item)));
  return refs;
}

}  // namespace a2a

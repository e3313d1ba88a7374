/*
 * Hands the page's file requests to the drop, manifest and drag code and turns what comes back
 * into an answer. Each handler gets its arguments already decoded, fetches shared state from the
 * application when the call carries one, passes a failure on as an error and answers success with
 * JSON text, raw bytes or JSON null. Manifest and slice reads go by the calling window's live
 * grant, so a drop must have been recorded for it first; folder creation, chunk writes and
 * drag-out go by drop id under the cache root.
 */
#include "desktop_files/commands.hpp"

#include <iostream>

#include "desktop_files/diag.hpp"
#include "desktop_files/drag_out.hpp"
#include "desktop_files/drops.hpp"
#include "desktop_files/manifest.hpp"
#include "desktop_files/remote.hpp"
#include "dispatch/params.hpp"
#include "paths/paths.hpp"
#include "shell/app.hpp"

namespace desktop_files {
namespace {

using dispatch::Call;
using dispatch::Outcome;

std::optional<std::filesystem::path> log_dir() {
  auto dir = paths::log_dir();
  return dir ? std::optional(*dir) : std::nullopt;
}

template <class T>
std::shared_ptr<T> state(const Call& call) {
  // Null without an application, and callers must cope: roots_of falls back to no roots,
  // remote_file_write refuses.
  return call.app ? call.app->state<T>() : nullptr;
}

std::vector<std::filesystem::path> roots_of(const Call& call) {
  auto grants = state<DropGrants>(call);
  // These are copies, so the walk or read that follows holds no lock and is unaffected when a new
  // drop replaces the grant.
  return grants ? grants->granted_roots(call.window, Clock::now())
                : std::vector<std::filesystem::path>{};
}

// UI thread, as the drop itself: the walk of a local drop is quick.
Outcome file_drop_manifest(Call& call) {
  auto manifest = build_manifest(roots_of(call), call.window, log_dir());
  if (!manifest) return core::Err(std::move(manifest).error());
  return dispatch::Answer::json_text(to_json_text(*manifest));
}

Outcome file_drop_read(Call& call, std::string source, std::uint64_t offset, std::uint32_t len) {
  // Without a live grant the roots are empty, and read_slice then answers "not_granted" for a
  // source that resolves.
  auto bytes = read_slice(roots_of(call), source, offset, len);
  if (!bytes) return core::Err(std::move(bytes).error());
  return dispatch::Answer::raw(std::move(*bytes));
}

Outcome remote_dir_create(Call& call, std::string id, std::string path) {
  auto drops = state<RemoteDrops>(call);
  auto made = create_drop_dir(drops.get(), cache_root, id, path);
  if (!made) return core::Err(std::move(made).error());
  return nlohmann::json(nullptr);
}

Outcome remote_file_write(Call& call, std::optional<std::string> id,
                          std::optional<std::string> path, std::optional<std::string> first,
                          std::optional<std::string> last, std::vector<std::uint8_t> body) {
  auto drops = state<RemoteDrops>(call);
  if (!drops) return core::Err("remote drops: no application");
  // A missing header counts like a foreign type: only a value beginning with
  // application/octet-stream, parameters after it included, clears the flag in the chunk.
  const auto type = call.header("content-type").value_or("");
  Chunk chunk{std::move(id),
              std::move(path),
              std::move(first),
              std::move(last),
              !type.starts_with("application/octet-stream"),
              std::move(body)};
  auto written = write_chunk(*drops, cache_root, chunk);
  if (!written) return core::Err(std::move(written).error());
  return nlohmann::json(nullptr);
}

Outcome start_file_drag(Call& call, std::string id, std::vector<std::string> names) {
  // Resolved before the post, so a bad id or name still reaches the page as an error; once posted,
  // a failure can only go to stderr.
  auto files = drag_paths(cache_root, id, names);
  if (!files) return core::Err(std::move(files).error());
  if (!call.app) return core::Err("start_file_drag: no application");
  shell::App* app = call.app;
  // After this command has answered: the drag needs the UI thread free.
  app->post([app, label = call.window, files = std::move(*files)] {
    // Looked up again by label, because the window may have closed since the command answered.
    shell::Window* window = app->window(label);
    if (!window) return;
    if (!start_drag_out(*window, files)) std::cerr << "start_file_drag failed\n";
  });
  return nlohmann::json(nullptr);
}

Outcome desktop_files_log(Call& call, std::string line) {
  diag("[" + call.window + "] " + line);
  return nlohmann::json(nullptr);
}

}  // namespace

std::span<const dispatch::Command> commands() {
  using namespace dispatch;
  // The decoders in an entry must stand in the order of the handler's parameters after the call.
  // The table is static because the returned span points into it.
  static constexpr auto kTable = table(std::array{
      sync("file_drop_manifest", entry<file_drop_manifest>),
      async("file_drop_read", entry<file_drop_read, text<"source">, u64<"offset">, u32<"len">>),
      sync("remote_dir_create", entry<remote_dir_create, text<"id">, text<"path">>),
      async("remote_file_write", entry<remote_file_write, opt_header<"x-corvane-id">,
                                       opt_header<"x-corvane-path">, opt_header<"x-corvane-first">,
                                       opt_header<"x-corvane-last">, raw_body<kMaxChunkBytes>>),
      sync("start_file_drag", entry<start_file_drag, text<"id">, texts<"names">>),
      sync("desktop_files_log", entry<desktop_files_log, text<"line">>),
  });
  return kTable;
}

}  // namespace desktop_files

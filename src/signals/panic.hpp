#pragma once
// The pending panic record, signals_panic.json: written at once by the panic
// hook on the thread that dies, turned into one fatal signal later (at the
// next upload tick, or at the next start when the process ended).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace signals {

struct PanicRecord {
  std::optional<std::string> file;
  std::uint32_t line = 0;
  std::uint64_t count = 0;
  double first_ts = 0;
  double last_ts = 0;
};

// Compact {"file":…|null,"line":…,"count":…,"first_ts":…,"last_ts":…}.
std::string encode_panic_record(const PanicRecord& record);
core::Result<PanicRecord> parse_panic_record(std::string_view text);

// The whole of `path` when it is a regular file of at most `cap` bytes.
// Never blocks on a FIFO or a device: those, like a larger file, are errors.
core::Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap);

// Replaces `path` by `bytes` through a fresh private temporary beside it (0600, synced, renamed);
// missing parent directories are created first.
core::Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

// The frame file of a panic location, none when it is not one of ours.
std::optional<std::string> panic_file(std::string_view location);

// Records the record file's path once (later calls change nothing); the hook
// writes nothing before it.
void set_panic_path(const std::filesystem::path& path);
std::optional<std::filesystem::path> panic_path();

// Writes or raises the pending record for a panic at `location`:`line`
// (an empty location when it is not known). Silent; never throws.
void record_panic(std::string_view location, std::uint32_t line);

// The same for a panic that ends the process (terminate, `fatal`, a fatal
// signal): only the first of them is recorded, so the SIGABRT that follows
// std::terminate does not count twice.
void record_final_panic(std::string_view location, std::uint32_t line);

// Turns a present record file into one fatal signal in the aggregator, writes
// the spool, then removes the file (an unreadable one at once).
void take_pending_panic(const std::filesystem::path& path);

// Installs the terminate handler and the handlers of fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT), each recording the panic and then handing
// over to what was installed before.
void install_panic_handlers();

}  // namespace signals

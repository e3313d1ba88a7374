#pragma once
// Signal records: one kind of failure with its count, the rules that clean a
// signal before it is kept, and its JSON form (spool file and upload body).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace signals {

using Json = core::json::Json;
using OrderedJson = core::json::OrderedJson;

enum class Severity { info, warning, error, fatal };  // ordered, lowest first
enum class Component { client_desktop, client_ios };

std::string_view to_string(Severity s);
std::string_view to_string(Component c);
std::optional<Severity> severity_from(std::string_view name);
std::optional<Component> component_from(std::string_view name);

struct Frame {
  std::string file;
  std::uint32_t line = 0;
  std::optional<std::string> function;
  bool operator==(const Frame&) const = default;
};

struct Signal {
  Component component = Component::client_desktop;
  std::string code;
  Severity severity = Severity::error;
  std::optional<std::string> error_class;
  std::vector<Frame> frames;
  std::map<std::string, Json> attrs;  // ordered by key bytes
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::uint64_t count = 1;
  double first_ts = 0;
  double last_ts = 0;
};

// The folder of the native project inside the repository; frame files may
// start with it followed by "/src/".
inline constexpr std::string_view kNativeProjectFolder = "quillon";

// "linux-x86_64".
std::string platform();
// Wall-clock seconds since the Unix epoch with a fraction; 0.0 before the epoch.
double now();

bool valid_frame_file(std::string_view file);
std::optional<Frame> sanitize_frame(Frame frame);
std::optional<Signal> sanitize(Signal signal);
// A cleaned frame from a JSON value, none when the value is not a usable frame.
std::optional<Frame> frame_from_json(const Json& value);

// Field rules shared with the aggregator and the start-up context.
bool valid_version(std::string_view v);
bool valid_platform(std::string_view p);

// JSON form: fields in record order (spool) or keys sorted (upload body).
OrderedJson to_ordered_json(const Signal& s);
Json to_sorted_json(const Signal& s);

// Reads one signal object by the shared reading rules; no cleaning.
core::Result<Signal> signal_from_node(const core::json::Node& node);

}  // namespace signals

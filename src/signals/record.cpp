/*
 * Turns signals into JSON and back, and cleans them by fixed allowlists of characters, lengths and
 * ranges. Reading and cleaning are separate steps: signal_from_node reports malformed structure as
 * an error but applies none of the limits, while sanitize applies the limits and reports no
 * reason. The small validators in the unnamed namespace hold one rule each, and sanitize and
 * sanitize_frame combine them. Nothing here keeps state between calls; now() is the one input from
 * outside, used to fill in unusable timestamps.
 */
#include "signals/record.hpp"

#include <sys/utsname.h>

#include <chrono>
#include <cmath>

namespace signals {
namespace {

// Plain ASCII ranges, independent of the locale; bytes of a multi-byte UTF-8 character fail every
// one of these tests.
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_letter(char c) {
  return is_lower(c) || is_upper(c);
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_word(char c) {
  return is_letter(c) || is_digit(c) || c == '-' || c == '_';
}

// True for an empty string, so callers that need content test for emptiness themselves.
template <class Pred>
bool all_of(std::string_view s, Pred p) {
  for (char c : s)
    if (!p(c)) return false;
  return true;
}

// Accepts two to six dot-separated segments of lower-case letters, digits and underscores, the
// first being "client". "client.upload.failed" has three segments and passes; "client." has the
// right prefix but ends in an empty segment and fails.
bool valid_code(std::string_view code) {
  if (code.size() < 7 || code.size() > 96 || !code.starts_with("client.")) return false;
  int segments = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = code.find('.', start);
    std::string_view seg = code.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (seg.empty()) return false;
    if (!all_of(seg, [](char c) { return is_lower(c) || is_digit(c) || c == '_'; })) return false;
    ++segments;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The first segment is "client", which begins with a letter.
  return segments >= 2 && segments <= 6;
}

// The first character is held to a narrower set than the rest, so a name cannot begin with a
// digit, '.' or '>'. "<anonymous>" and "Foo.bar" pass; "std::move" fails at the colon.
bool valid_function(std::string_view f) {
  if (f.empty() || f.size() > 80) return false;
  char first = f.front();
  if (!(is_letter(first) || first == '$' || first == '<' || first == '_')) return false;
  return all_of(f, [](char c) {
    return is_letter(c) || is_digit(c) || c == '$' || c == '.' || c == '<' || c == '>' || c == '_';
  });
}

// A single identifier, without dots or colons: "TypeError" passes, "std::bad_alloc" does not.
bool valid_error_class(std::string_view e) {
  if (e.empty() || e.size() > 80) return false;
  if (!(is_letter(e.front()) || e.front() == '_')) return false;
  return all_of(e, [](char c) { return is_letter(c) || is_digit(c) || c == '_'; });
}

// Limits the value to one lower-case word, which keeps free text out of these attributes:
// "timed_out" passes, "Timed out" fails.
bool valid_word_attr(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > 48 || !is_lower(s.front())) return false;
  return all_of(s, [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

// Looser than the word rule: capitals, a leading digit and separators such as '/' and ':' are
// allowed, but spaces are not.
bool valid_name_attr(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > 160) return false;
  return all_of(s, [](char c) {
    return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.' || c == '/' ||
           c == ':' || c == '@' || c == '_';
  });
}

// A JSON number written without fraction or exponent, within [lo, hi].
bool integer_in(const Json& v, std::int64_t lo, std::int64_t hi) {
  // Unsigned values are compared as unsigned, so one above INT64_MAX is not misread as negative.
  // The bounds are cast only once known not to be negative: with lo = -1024 the cast would give a
  // huge number and refuse an exit code of 5, so lo <= 0 settles that side first.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    return hi >= 0 && n <= std::uint64_t(hi) && (lo <= 0 || n >= std::uint64_t(lo));
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return n >= lo && n <= hi;
  }
  return false;
}

// The key decides which rule the value must meet. A key not named here is refused whatever its
// value, so a new attribute has to be added here or sanitize drops it.
bool valid_attr(std::string_view key, const Json& v) {
  if (key == "stage" || key == "phase" || key == "state" || key == "reason" || key == "signal" ||
      key == "framework")
    return valid_word_attr(v);
  if (key == "provider" || key == "model") return valid_name_attr(v);
  if (key == "attempt" || key == "consecutive_failures") return integer_in(v, 0, 1000000);
  if (key == "exit_code") return integer_in(v, -1024, 1024);
  if (key == "http_status") return integer_in(v, 0, 999);
  // Fractions are allowed here, unlike in the integer attributes. The upper bound of 604800000 ms
  // is seven days (7 * 86400 * 1000).
  if (key == "duration_ms") {
    if (!v.is_number()) return false;
    double d = v.get<double>();
    return std::isfinite(d) && d >= 0 && d <= 604800000.0;
  }
  if (key == "retryable") return v.is_boolean();
  return false;
}

// NaN, the infinities and negative times are unusable; zero is accepted.
bool usable_ts(double t) {
  return std::isfinite(t) && !(t < 0);
}

template <class J>
J frame_json(const Frame& f) {
  J out = J::object();
  out["file"] = f.file;
  out["line"] = f.line;
  if (f.function) out["function"] = *f.function;
  return out;
}

// One body serves both forms: with OrderedJson the order of these statements is the order of the
// fields in the text, with Json the keys come out sorted. Unset optionals and empty lists or maps
// are left out rather than written as null.
template <class J>
J signal_json(const Signal& s) {
  J out = J::object();
  out["component"] = std::string(to_string(s.component));
  out["code"] = s.code;
  out["severity"] = std::string(to_string(s.severity));
  if (s.error_class) out["error_class"] = *s.error_class;
  if (!s.frames.empty()) {
    J frames = J::array();
    for (const auto& f : s.frames) frames.push_back(frame_json<J>(f));
    out["frames"] = std::move(frames);
  }
  if (!s.attrs.empty()) {
    J attrs = J::object();
    // Attributes are held as Json, so each is converted to J, which may be the ordered type.
    for (const auto& [k, v] : s.attrs) attrs[k] = J(v);
    out["attrs"] = std::move(attrs);
  }
  if (s.version) out["version"] = *s.version;
  if (s.platform) out["platform"] = *s.platform;
  out["count"] = s.count;
  out["first_ts"] = s.first_ts;
  out["last_ts"] = s.last_ts;
  return out;
}

// QTRY hands the first failure back to the caller, so no partly filled frame gets out. The path
// and the line limit are not checked here.
core::Result<Frame> frame_from_node(const core::json::Node& node) {
  auto rec = QTRY(core::json::Record::of(node, "struct Frame"));
  Frame f;
  f.file = QTRY(rec.string("file"));
  f.line = QTRY(rec.u32("line"));
  f.function = QTRY(rec.opt_string("function"));
  return f;
}

}  // namespace

// These names are written to the JSON and must stay in step with severity_from, or a written
// signal could not be read back.
std::string_view to_string(Severity s) {
  switch (s) {
    case Severity::info:
      return "info";
    case Severity::warning:
      return "warning";
    case Severity::error:
      return "error";
    case Severity::fatal:
      return "fatal";
  }
  return "error";
}

std::string_view to_string(Component c) {
  return c == Component::client_ios ? "client_ios" : "client_desktop";
}

// Exact, case-sensitive match; "Error" gives none.
std::optional<Severity> severity_from(std::string_view n) {
  if (n == "info") return Severity::info;
  if (n == "warning") return Severity::warning;
  if (n == "error") return Severity::error;
  if (n == "fatal") return Severity::fatal;
  return std::nullopt;
}

std::optional<Component> component_from(std::string_view n) {
  if (n == "client_desktop") return Component::client_desktop;
  if (n == "client_ios") return Component::client_ios;
  return std::nullopt;
}

std::string platform() {
  // The build's operating system and processor, lower-cased.
#if defined(__x86_64__)
  std::string arch = "x86_64";
#elif defined(__aarch64__)
  std::string arch = "aarch64";
#else
  std::string arch = "unknown";
#endif
  return "linux-" + arch;
}

// Whole seconds and the remainder are converted apart and then added: 1.5 s after the epoch
// becomes 1 plus 500000000 / 1e9.
double now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return double(secs.count()) + double(nanos.count()) / 1e9;
}

// Accepts a relative path under one of three roots, made of plain folders and a known source
// extension. "src/signals/record.cpp" loses "src/", then the folder "signals", and leaves stem
// "record" with extension "cpp".
bool valid_frame_file(std::string_view file) {
  if (file.size() > 200) return false;
  std::string native_prefix = std::string(kNativeProjectFolder) + "/src/";
  std::string_view rest;
  if (file.starts_with(native_prefix)) {
    rest = file.substr(native_prefix.size());
  } else if (file.starts_with("src/")) {
    rest = file.substr(4);
  } else if (file.starts_with("assets/")) {
    rest = file.substr(7);
  } else {
    return false;
  }
  std::size_t slash;
  while ((slash = rest.find('/')) != std::string_view::npos) {
    std::string_view folder = rest.substr(0, slash);
    // A dot is not a word character, so "." and ".." fail here and a path cannot climb out of its
    // root; a doubled slash fails as an empty folder.
    if (folder.empty() || !all_of(folder, is_word)) return false;
    rest.remove_prefix(slash + 1);
  }
  // Splits at the last dot, and the stem may hold no other: "a.test.ts" gives the stem "a.test"
  // and is refused.
  std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view stem = rest.substr(0, dot), ext = rest.substr(dot + 1);
  if (stem.empty() || !all_of(stem, is_word)) return false;
  // The C++ sources of this program count as native files beside the rest.
  static constexpr std::string_view kExtensions[] = {"rs",    "ts",  "js", "py",  "mm", "tsx",
                                                     "swift", "cpp", "cc", "hpp", "h"};
  for (auto e : kExtensions)
    if (ext == e) return true;
  return false;
}

// A bad path or line costs the whole frame, a bad function name only the name.
std::optional<Frame> sanitize_frame(Frame frame) {
  if (!valid_frame_file(frame.file) || frame.line > 1000000) return std::nullopt;
  if (frame.function && !valid_function(*frame.function)) frame.function.reset();
  return frame;
}

std::optional<Frame> frame_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto line = value.find("line");
  auto file = value.find("file");
  // Non-negative integers are held as unsigned; fractions, exponents and signs are not.
  if (line == value.end() || !line->is_number_unsigned()) return std::nullopt;
  if (file == value.end() || !file->is_string()) return std::nullopt;
  std::uint64_t n = line->get<std::uint64_t>();
  if (n > 4294967295ull) return std::nullopt;
  Frame f;
  f.file = file->get<std::string>();
  f.line = std::uint32_t(n);
  // A function of another type is ignored and the frame kept without it.
  if (auto fn = value.find("function"); fn != value.end() && fn->is_string())
    f.function = fn->get<std::string>();
  return sanitize_frame(std::move(f));
}

bool valid_version(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  return all_of(v, [](char c) {
    return is_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

// Narrower than the version rule: no capitals, '.' or '+'.
bool valid_platform(std::string_view p) {
  if (p.empty() || p.size() > 32) return false;
  return all_of(p, [](char c) { return is_lower(c) || is_digit(c) || c == '_' || c == '-'; });
}

// Only a bad code rejects the signal; every other field is dropped, replaced or clamped, so a
// failure is still counted when its details are unusable.
std::optional<Signal> sanitize(Signal s) {
  if (!valid_code(s.code)) return std::nullopt;

  double t = now();
  // first_ts is repaired before last_ts borrows it, and both must be usable numbers before they
  // are compared, because comparisons with NaN are false. Times of 20 and 10 end up as 10 and 20.
  if (!usable_ts(s.first_ts)) s.first_ts = t;
  if (!usable_ts(s.last_ts)) s.last_ts = s.first_ts;
  if (s.last_ts < s.first_ts) std::swap(s.first_ts, s.last_ts);

  if (s.error_class && !valid_error_class(*s.error_class)) s.error_class.reset();

  std::vector<Frame> frames;
  for (auto& f : s.frames) {
    // The limit counts kept frames, so refused ones take no slot and the first 20 usable frames
    // survive in their order.
    if (frames.size() == 20) break;
    if (auto clean = sanitize_frame(std::move(f))) frames.push_back(std::move(*clean));
  }
  s.frames = std::move(frames);

  std::map<std::string, Json> attrs;
  for (auto& [k, v] : s.attrs) {
    // The map is walked in key order, so the cap favours keys that sort first: if all fourteen
    // known keys are valid, "stage" and "state" are the two dropped.
    if (attrs.size() == 12) break;
    if (valid_attr(k, v)) attrs.emplace(k, std::move(v));
  }
  s.attrs = std::move(attrs);

  if (s.version && !valid_version(*s.version)) s.version.reset();
  if (s.platform && !valid_platform(*s.platform)) s.platform.reset();
  // A signal stands for at least one occurrence, so zero becomes one.
  if (s.count == 0) s.count = 1;
  if (s.count > 1000000) s.count = 1000000;
  return s;
}

OrderedJson to_ordered_json(const Signal& s) {
  return signal_json<OrderedJson>(s);
}
Json to_sorted_json(const Signal& s) {
  return signal_json<Json>(s);
}

// Stops at the first error in the order the fields are read here. A signal from this function may
// still break the limits above until it goes through sanitize.
core::Result<Signal> signal_from_node(const core::json::Node& node) {
  auto rec = QTRY(core::json::Record::of(node, "struct Signal"));
  Signal s;
  {
    const auto* n = QTRY(rec.required("component"));
    auto name = QTRY(core::json::as_string(*n));
    auto c = component_from(name);
    // An unknown name is an error, not a fallback to the default component.
    if (!c) return core::Err(rec.invalid_value(*n, "client_desktop or client_ios"));
    s.component = *c;
  }
  s.code = QTRY(rec.string("code"));
  {
    const auto* n = QTRY(rec.required("severity"));
    auto name = QTRY(core::json::as_string(*n));
    auto v = severity_from(name);
    if (!v) return core::Err(rec.invalid_value(*n, "info, warning, error or fatal"));
    s.severity = *v;
  }
  s.error_class = QTRY(rec.opt_string("error_class"));
  if (const auto* frames = QTRY(rec.present("frames"))) {
    const auto* list = QTRY(core::json::as_list(*frames));
    for (const auto& f : *list) s.frames.push_back(QTRY(frame_from_node(f)));
  }
  if (const auto* attrs = QTRY(rec.present("attrs"))) {
    if (!attrs->is_object()) return core::Err(rec.invalid_type(*attrs, "a map"));
    for (const auto& m : attrs->members) {
      // The map would silently keep the first of two equal keys, so a repeat is reported, with its
      // position in the text.
      if (s.attrs.contains(m.key))
        return core::Err("duplicate field `" + m.key + "`" + core::json::at(m.key_end));
      s.attrs.emplace(m.key, m.value.to_json());
    }
  }
  s.version = QTRY(rec.opt_string("version"));
  s.platform = QTRY(rec.opt_string("platform"));
  s.count = QTRY(rec.u64("count"));
  s.first_ts = QTRY(rec.f64("first_ts"));
  s.last_ts = QTRY(rec.f64("last_ts"));
  return s;
}

}  // namespace signals

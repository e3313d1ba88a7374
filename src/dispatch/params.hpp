#pragma once
// The argument kinds a command declares, each a type naming its key:
//   text<"agentId">, opt_text<"baseUrl">, flag<"force">, opt_flag<…>,
//   i64<…>, u64<…>, u32<…> (and opt_ forms), number<…>, opt_number<…>,
//   texts<…>, opt_texts<…>, value<…>, opt_value<…>, record<…>, opt_record<…>,
//   channel<"onChunk">, header<"x-corvane-id">, opt_header<…>, raw_body.
// An optional argument sent as null is absent. Members nobody asks for are
// ignored. Each `read` gives the value or the rejection text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/call.hpp"

namespace dispatch {

// A string literal usable as a template argument.
template <std::size_t N>
struct Key {
  char chars[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

namespace detail {

// The member of `key`: none when absent, or when null and `null_is_absent`.
core::Result<const core::json::Node*> member(const Call& call, std::string_view key,
                                             bool null_is_absent);

template <class T>
using Reader = core::Result<T> (*)(const core::json::Node&);

template <class T>
core::Result<T> required(const Call& call, std::string_view key, Reader<T> read) {
  auto m = member(call, key, false);
  if (!m) return core::Err(std::move(m).error());
  if (!*m) return core::Err(missing_arg(call.command, key));
  auto v = read(**m);
  if (!v) return core::Err(invalid_args(call.command, key, v.error()));
  return std::move(v).value();
}

template <class T>
core::Result<std::optional<T>> optional(const Call& call, std::string_view key, Reader<T> read) {
  auto m = member(call, key, true);
  if (!m) return core::Err(std::move(m).error());
  if (!*m) return std::optional<T>();
  auto v = read(**m);
  if (!v) return core::Err(invalid_args(call.command, key, v.error()));
  return std::optional<T>(std::move(v).value());
}

core::Result<std::string> read_text(const core::json::Node& n);
core::Result<bool> read_flag(const core::json::Node& n);
core::Result<std::int64_t> read_i64(const core::json::Node& n);
core::Result<std::uint64_t> read_u64(const core::json::Node& n);
core::Result<std::uint32_t> read_u32(const core::json::Node& n);
core::Result<double> read_number(const core::json::Node& n);
core::Result<std::vector<std::string>> read_texts(const core::json::Node& n);
core::Result<nlohmann::json> read_value(const core::json::Node& n);
core::Result<core::json::Node> read_record(const core::json::Node& n);
core::Result<std::uint32_t> read_channel_id(const core::json::Node& n);

}  // namespace detail

#define QUILLON_ARG_KIND(kind, T, reader)              \
  template <Key K>                                     \
  struct kind {                                        \
    using type = T;                                    \
    static core::Result<type> read(const Call& c) {    \
      return detail::required<T>(c, K.view(), reader); \
    }                                                  \
  };                                                   \
  template <Key K>                                     \
  struct opt_##kind {                                  \
    using type = std::optional<T>;                     \
    static core::Result<type> read(const Call& c) {    \
      return detail::optional<T>(c, K.view(), reader); \
    }                                                  \
  };

QUILLON_ARG_KIND(text, std::string, detail::read_text)
QUILLON_ARG_KIND(flag, bool, detail::read_flag)
QUILLON_ARG_KIND(i64, std::int64_t, detail::read_i64)
QUILLON_ARG_KIND(u64, std::uint64_t, detail::read_u64)
QUILLON_ARG_KIND(u32, std::uint32_t, detail::read_u32)
QUILLON_ARG_KIND(number, double, detail::read_number)
QUILLON_ARG_KIND(texts, std::vector<std::string>, detail::read_texts)
QUILLON_ARG_KIND(value, nlohmann::json, detail::read_value)
QUILLON_ARG_KIND(record, core::json::Node, detail::read_record)
#undef QUILLON_ARG_KIND

// The page's channel object ({"__QUILLON_CHANNEL__": id}). The channel is
// bound here, from the call, to the web view that made it; nothing the page
// sends can aim it at another one.
template <Key K>
struct channel {
  using type = Channel;
  static core::Result<type> read(const Call& c) {
    auto id = detail::required<std::uint32_t>(c, K.view(), detail::read_channel_id);
    if (!id) return core::Err(std::move(id).error());
    if (!c.open_channel)
      return core::Err(invalid_args(c.command, K.view(), "no web view to send channel data to"));
    return c.open_channel(*id);
  }
};

// Parameters of the raw-body road, carried in request headers.
template <Key K>
struct header {
  using type = std::string;
  static core::Result<type> read(const Call& c) {
    auto h = c.header(K.view());
    if (!h) return core::Err(missing_arg(c.command, K.view()));
    return *h;
  }
};
template <Key K>
struct opt_header {
  using type = std::optional<std::string>;
  static core::Result<type> read(const Call& c) { return c.header(K.view()); }
};
struct raw_body {
  using type = std::vector<std::uint8_t>;
  static core::Result<type> read(const Call& c) { return c.body; }
};

}  // namespace dispatch

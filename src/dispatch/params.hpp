#pragma once
// The argument kinds a command declares, each a type naming its key:
//   text<"agentId">, opt_text<"baseUrl">, flag<"force">, opt_flag<…>,
//   i64<…>, u64<…>, u32<…> (and opt_ forms), number<…>, opt_number<…>,
//   texts<…>, opt_texts<…>, value<…>, opt_value<…>, record<…>, opt_record<…>,
//   node<…>, ordered<…> (and opt_ forms),
//   channel<"onChunk">, header<"x-corvane-id">, opt_header<…>, raw_body<max>.
// A kind of its own reads one key with a reader of its own
// (`arg<"aspect", read_aspect>`, `opt_arg<…>`) or several through `params`.
// An optional argument sent as null is absent. Members nobody asks for are
// ignored. Each `read` gives the value or the rejection text, and each kind
// names the keys it reads in `keys`, so a table can say what its commands
// take without running them.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// One key a command reads: where it is carried (a member of the arguments
// object, a request header of the raw-body road, or that road's body, which
// has no name) and whether the call may leave it out.
struct ArgKey {
  enum class Place { args, header, body };
  std::string_view name;
  bool optional = false;
  Place place = Place::args;
  // The body's largest size in bytes (the body only): the shell refuses a
  // longer one before the command sees it.
  std::size_t max_bytes = 0;
};

// An argument kind: the value it gives, how it reads it, and its keys.
template <class P>
concept ArgKind = requires(const Call& call) {
  typename P::type;
  { P::read(call) } -> std::same_as<core::Result<typename P::type>>;
  std::span<const ArgKey>(P::keys);
};

// The keys of the kinds P..., in the order they are read.
template <class... P>
inline constexpr auto keys_of = [] {
  std::array<ArgKey, (P::keys.size() + ... + 0)> all{};
  [[maybe_unused]] auto at = all.begin();
  ((at = std::copy(P::keys.begin(), P::keys.end(), at)), ...);
  return all;
}();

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
core::Result<core::json::Node> read_node(const core::json::Node& n);
core::Result<core::json::OrderedJson> read_ordered(const core::json::Node& n);
core::Result<std::uint32_t> read_channel_id(const core::json::Node& n);

}  // namespace detail

// The value type of a reader, core::Result<T>(const Node&).
template <class T>
struct reader_value;
template <class T>
struct reader_value<core::Result<T> (*)(const core::json::Node&)> {
  using type = T;
};

// The member `K` read by `Read`: required (`arg`), or absent when missing or
// null (`opt_arg`).
template <Key K, auto Read>
struct arg {
  using type = typename reader_value<decltype(Read)>::type;
  static constexpr std::array keys{ArgKey{K.view()}};
  static core::Result<type> read(const Call& c) {
    return detail::required<type>(c, K.view(), Read);
  }
};
template <Key K, auto Read>
struct opt_arg {
  using value_type = typename reader_value<decltype(Read)>::type;
  using type = std::optional<value_type>;
  static constexpr std::array keys{ArgKey{K.view(), true}};
  static core::Result<type> read(const Call& c) {
    return detail::optional<value_type>(c, K.view(), Read);
  }
};

template <Key K>
using text = arg<K, detail::read_text>;
template <Key K>
using opt_text = opt_arg<K, detail::read_text>;
template <Key K>
using flag = arg<K, detail::read_flag>;
template <Key K>
using opt_flag = opt_arg<K, detail::read_flag>;
template <Key K>
using i64 = arg<K, detail::read_i64>;
template <Key K>
using opt_i64 = opt_arg<K, detail::read_i64>;
template <Key K>
using u64 = arg<K, detail::read_u64>;
template <Key K>
using opt_u64 = opt_arg<K, detail::read_u64>;
template <Key K>
using u32 = arg<K, detail::read_u32>;
template <Key K>
using opt_u32 = opt_arg<K, detail::read_u32>;
template <Key K>
using number = arg<K, detail::read_number>;
template <Key K>
using opt_number = opt_arg<K, detail::read_number>;
template <Key K>
using texts = arg<K, detail::read_texts>;
template <Key K>
using opt_texts = opt_arg<K, detail::read_texts>;
template <Key K>
using value = arg<K, detail::read_value>;
template <Key K>
using opt_value = opt_arg<K, detail::read_value>;
template <Key K>
using record = arg<K, detail::read_record>;
template <Key K>
using opt_record = opt_arg<K, detail::read_record>;
// The member as the reader holds it, whatever its type.
template <Key K>
using node = arg<K, detail::read_node>;
template <Key K>
using opt_node = opt_arg<K, detail::read_node>;
// The member as the page wrote it, object members in their order.
template <Key K>
using ordered = arg<K, detail::read_ordered>;
template <Key K>
using opt_ordered = opt_arg<K, detail::read_ordered>;

// The page's channel object ({"__QUILLON_CHANNEL__": id}). The channel is
// bound here, from the call, to the web view that made it; nothing the page
// sends can aim it at another one.
template <Key K>
struct channel {
  using type = Channel;
  static constexpr std::array keys{ArgKey{K.view()}};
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
  static constexpr std::array keys{ArgKey{K.view(), false, ArgKey::Place::header}};
  static core::Result<type> read(const Call& c) {
    auto h = c.header(K.view());
    if (!h) return core::Err(missing_arg(c.command, K.view()));
    return *h;
  }
};
template <Key K>
struct opt_header {
  using type = std::optional<std::string>;
  static constexpr std::array keys{ArgKey{K.view(), true, ArgKey::Place::header}};
  static core::Result<type> read(const Call& c) { return c.header(K.view()); }
};
// The body as sent, of at most Max bytes: the largest the command has any
// use for, so that nobody can make the program hold more.
template <std::size_t Max>
struct raw_body {
  using type = std::vector<std::uint8_t>;
  static constexpr std::array keys{ArgKey{{}, false, ArgKey::Place::body, Max}};
  static core::Result<type> read(const Call& c) { return c.body; }
};

// The kinds P... read in order into one tuple; the first failure is the
// rejection and nothing after it is read.
template <ArgKind... P>
struct params {
  using type = std::tuple<typename P::type...>;
  static constexpr auto keys = keys_of<P...>;
  static core::Result<type> read(const Call& call) {
    std::tuple<std::optional<typename P::type>...> values;
    std::optional<std::string> failure;
    auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
      [[maybe_unused]] auto read_one = [&]<std::size_t J>() {
        using Param = std::tuple_element_t<J, std::tuple<P...>>;
        auto v = Param::read(call);
        if (!v) {
          failure = std::move(v).error();
          return false;
        }
        std::get<J>(values).emplace(std::move(v).value());
        return true;
      };
      return (read_one.template operator()<I>() && ...);
    };
    if (!read_all(std::index_sequence_for<P...>{})) return core::Err(std::move(*failure));
    return std::apply([](auto&... v) { return type(std::move(*v)...); }, values);
  }
};

}  // namespace dispatch

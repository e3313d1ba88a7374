#pragma once
// Result<T>: a value or an error text, the program's way of reporting failure
// without exceptions. Errors are plain texts because that is what reaches the
// page and the logs; modules that need more carry a richer error type as E.
//
// Taking the value of a failed result (or the error of a successful one) is
// a mistake in the program, checked in every build: it is never an exception
// that some caller might swallow or that escapes a command unseen. It ends
// the process as a crash, with one line on standard error that says what
// was taken and, for a text error, what the error was.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

namespace detail {
// Writes "quillon: <what>[: <error>]" to standard error and aborts: a crash,
// so the fatal-signal handler records it like any other.
[[noreturn]] inline void bad_result_access(std::string_view what, std::string_view error) {
  std::string line = "quillon: ";
  line.append(what);
  if (!error.empty()) line.append(": ").append(error);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

template <class E>
[[noreturn]] void value_of_failed(const E& error) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>)
    bad_result_access("the value of a failed result was taken", error);
  else
    bad_result_access("the value of a failed result was taken", {});
}
[[noreturn]] inline void error_of_successful() {
  bad_result_access("the error of a successful result was taken", {});
}
}  // namespace detail

template <class E>
struct Unexpected {
  E error;
};

inline Unexpected<std::string> Err(std::string message) {
  return {std::move(message)};
}

template <class E>
Unexpected<std::decay_t<E>> ErrOf(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  requires std::is_constructible_v<E, U> Result(Unexpected<U> e)
      : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok()) [[unlikely]]
      detail::value_of_failed(*std::get_if<1>(&v_));
    return *std::get_if<0>(&v_);
  }
  const T& value() const& {
    if (!ok()) [[unlikely]]
      detail::value_of_failed(*std::get_if<1>(&v_));
    return *std::get_if<0>(&v_);
  }
  T&& value() && {
    if (!ok()) [[unlikely]]
      detail::value_of_failed(*std::get_if<1>(&v_));
    return std::move(*std::get_if<0>(&v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    if (ok()) [[unlikely]]
      detail::error_of_successful();
    return *std::get_if<1>(&v_);
  }
  E&& error() && {
    if (ok()) [[unlikely]]
      detail::error_of_successful();
    return std::move(*std::get_if<1>(&v_));
  }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U>
  requires std::is_constructible_v<E, U> Result(Unexpected<U> e)
      : error_(std::move(e.error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const& {
    if (ok_) [[unlikely]]
      detail::error_of_successful();
    return error_;
  }
  E&& error() && {
    if (ok_) [[unlikely]]
      detail::error_of_successful();
    return std::move(error_);
  }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace core

// Propagates the error of an expression that yields a Result; evaluates to its value.
#define QTRY(expr)                                                           \
  ({                                                                         \
    auto _q_result = (expr);                                                 \
    if (!_q_result.ok()) return ::core::ErrOf(std::move(_q_result).error()); \
    std::move(_q_result).value();                                            \
  })

// The same for Result<void> / Status.
#define QTRY_VOID(expr)                                                      \
  do {                                                                       \
    auto _q_result = (expr);                                                 \
    if (!_q_result.ok()) return ::core::ErrOf(std::move(_q_result).error()); \
  } while (0)

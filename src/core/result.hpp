#pragma once
// Result<T>: a value or an error text, the program's way of reporting failure
// without exceptions. Errors are plain texts because that is what reaches the
// page and the logs; modules that need more carry a richer error type as E.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

template <class E>
struct Unexpected {
  E error;
};

inline Unexpected<std::string> Err(std::string message) { return {std::move(message)}; }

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
    requires std::is_constructible_v<E, U>
  Result(Unexpected<U> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U>
    requires std::is_constructible_v<E, U>
  Result(Unexpected<U> e) : error_(std::move(e.error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const& { assert(!ok_); return error_; }
  E&& error() && { assert(!ok_); return std::move(error_); }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace core

// Propagates the error of an expression that yields a Result; evaluates to its value.
#define QTRY(expr)                                                \
  ({                                                              \
    auto _q_result = (expr);                                      \
    if (!_q_result.ok()) return ::core::ErrOf(std::move(_q_result).error()); \
    std::move(_q_result).value();                                 \
  })

// The same for Result<void> / Status.
#define QTRY_VOID(expr)                                           \
  do {                                                            \
    auto _q_result = (expr);                                      \
    if (!_q_result.ok()) return ::core::ErrOf(std::move(_q_result).error()); \
  } while (0)

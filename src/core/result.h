/*
 * Carries either a value or an Error message out of each fallible operation, with Result<void> for
 * operations that return nothing. Callers test ok() or the bool conversion first: value(),
 * operator* and operator-> use std::get, so on an error they throw std::bad_variant_access, as
 * error() does on a success.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvadel {

// The error side of every fallible operation: one human-readable text.
struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Moves the value out of an rvalue Result, as in std::move(r).value(), so a large value is taken
  // without a copy.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // Only this constructor sets failed_, so a default-constructed Result<void>, as made by `return
  // {};`, is a success whose error() is empty.
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace corvadel

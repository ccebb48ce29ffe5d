// Result<T>: a value or an error text. Command bodies answer one of these;
// nothing throws across the command boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarvo {

// What kind of failure an error is, for the few callers that must tell them
// apart (a missing credential entry, a time-out); everything else is `other`.
enum class ErrorKind { other, not_found, timeout };

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;
};

inline Error fail(std::string text, ErrorKind kind = ErrorKind::other) { return Error{std::move(text), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  ErrorKind error_kind() const { return std::get<1>(state_).kind; }
  Error take_error() { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Result of an operation that has no value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }
  ErrorKind error_kind() const { return error_.kind; }
  Error take_error() { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tarvo

// The error type of the whole system and the rule by which layers add context to it.
//
// Every failure is an EKDError carrying an English message. A layer that catches an error and
// names what it was doing raises a new error "<context>; <inner message>", so that a message
// reads from the outermost operation down to the system's own text. Descriptor and USB queries
// put the inner text into a "( %s )" placeholder instead. Only the message survives a wrap; the
// class of the caught error is not kept.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kd {

class EKDError : public std::runtime_error {
 public:
  explicit EKDError(const std::string& message) : std::runtime_error(message) {}
};

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<context>; <inner>", or <inner> alone when the context is empty.
std::string ContextMessage(std::string_view context, std::string_view inner);

// Raises EKDError(ContextMessage(context, inner.what())).
[[noreturn]] void RaiseWithContext(std::string_view context, const std::exception& inner);

// Raises EKDError with the inner message put in place of the "%s" of a "... ( %s )" template.
[[noreturn]] void RaiseWithPlaceholder(std::string_view templ, const std::exception& inner);

// The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int error);

// Raises EKDError(SystemErrorText(error)).
[[noreturn]] void RaiseSystemError(int error);

// Runs f(); if it throws, raises the error again wrapped by the context rule.
template <class F>
auto WithContext(std::string_view context, F&& f) -> decltype(f()) {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    RaiseWithContext(context, e);
  }
}

}  // namespace kd

// The message of the error a piece of test code raises, for comparing with the expected text.
#pragma once

#include <exception>
#include <string>

namespace kd::test {

// What MessageOf returns when f returns normally.
inline constexpr const char* kNoError = "(no error)";

// The message of the exception f() throws (EKDError and the standard ones), or kNoError.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return kNoError;
}

}  // namespace kd::test

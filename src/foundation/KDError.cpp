/*
 * Builds the messages of EKDError: printf-style formatting into a string, the "; " joining of a
 * context with an inner message, filling of a "%s" placeholder, and the system's text for an errno
 * value. Each Raise function throws one EKDError made from these.
 */
#include "foundation/KDError.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kd {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measures with a copy, because vsnprintf uses up the va_list it is given and the second call
  // needs args unused.
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  // A zero count (empty output) or a negative one (formatting failure) leaves the result empty.
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    result.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
  return result;
}

std::string ContextMessage(std::string_view context, std::string_view inner) {
  if (context.empty()) return std::string(inner);
  std::string message(context);
  message += "; ";
  message += inner;
  return message;
}

void RaiseWithContext(std::string_view context, const std::exception& inner) {
  throw EKDError(ContextMessage(context, inner.what()));
}

void RaiseWithPlaceholder(std::string_view templ, const std::exception& inner) {
  std::string message(templ);
  // Only the first "%s" is filled: template "Query failed ( %s )" with inner "timeout" gives
  // "Query failed ( timeout )". Without a "%s", the template alone is raised and the inner text is
  // dropped.
  const auto at = message.find("%s");
  if (at == std::string::npos) {
    throw EKDError(message);
  }
  message.replace(at, 2, inner.what());
  throw EKDError(message);
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : Format("System error %d", error);
}

void RaiseSystemError(int error) { throw EKDError(SystemErrorText(error)); }

}  // namespace kd

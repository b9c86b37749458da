// A command that devbroker refused because the user may not change the drive (Authority.h of the
// broker). It is not a failure of the way to the drive: callers that try one carrier after
// another stop at it and show its text, which says what was refused.
#pragma once

#include <string>
#include <string_view>

#include "foundation/KDError.h"

namespace kd {

class ENotAuthorized : public EKDError {
 public:
  using EKDError::EKDError;
};

// How every refusal text of the broker begins.
inline constexpr std::string_view kNotAuthorizedText = "Not authorized to change the drive's state";

// Raises the error text of a service reply: ENotAuthorized for a refusal, EKDError otherwise.
[[noreturn]] inline void RaiseServiceError(const std::string& text) {
  if (text.compare(0, kNotAuthorizedText.size(), kNotAuthorizedText) == 0) {
    throw ENotAuthorized(text);
  }
  throw EKDError(text);
}

}  // namespace kd

// The error of a failed system call below the transport seam.
//
// Its message is the system's own text (strerror), exactly what RaiseSystemError gives, so callers
// that only read messages see no difference. It also keeps errno, so that the layer which decides
// what to do about a refusal (the kernel refuses some commands to an ordinary user with EPERM or
// EACCES, and those go through the privileged broker instead) can recognise the case. Like every
// error class, it does not survive a context wrap: recognise it before wrapping.
#pragma once

#include <cerrno>

#include "foundation/KDError.h"

namespace kd {

class ESystemCallError : public EKDError {
 public:
  explicit ESystemCallError(int error) : EKDError(SystemErrorText(error)), ErrorCode(error) {}

  // True when the kernel refused the call for lack of rights rather than failing it.
  bool IsPermissionRefusal() const { return ErrorCode == EPERM || ErrorCode == EACCES; }

  const int ErrorCode;
};

}  // namespace kd

// The way a settings file reaches the privileged service when the program may not read or write
// it directly. The foundation only knows this interface; the channel installs the real one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kd {

class IIniService {
 public:
  virtual ~IIniService() = default;
  // Asks the service for one value; raises EKDError with the service's or the channel's text.
  virtual std::string ReadString(const std::string& fileName, const std::string& section,
                                 const std::string& key, const std::string& defaultValue) = 0;
  // Asks the service to write one value; raises EKDError with the service's or the channel's text.
  virtual void WriteString(const std::string& fileName, const std::string& section,
                           const std::string& key, const std::string& value) = 0;
};

using TIniServiceFactory = std::function<std::unique_ptr<IIniService>()>;

// Installs the process-wide factory (the channel does this; tests install fakes). An empty
// factory means "no service": a failed direct access raises its own error.
void SetIniServiceFactory(TIniServiceFactory factory);

// A new service client from the installed factory, or nullptr when none is installed.
std::unique_ptr<IIniService> CreateIniService();

}  // namespace kd

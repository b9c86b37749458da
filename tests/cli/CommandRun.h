// One run of a rodar-report command inside a test: its exit status and what it wrote to each
// stream.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ReportCommand.h"

namespace kd::clitest {

struct TCommandRun {
  int Status;
  std::string Out, Err;
};

using TCommandMain = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

inline TCommandRun RunCommand(TCommandMain command, const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = command(arguments, out, err);
  return {status, out.str(), err.str()};
}

// rodar-report with these arguments, as its main runs it.
inline TCommandRun Report(const std::vector<std::string>& arguments) {
  return RunCommand(RunReportCommand, arguments);
}

}  // namespace kd::clitest

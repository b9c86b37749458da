// Golden files: a report's text compared byte for byte with a file under tests/data/readers/.
// Run the tests with RODAR_UPDATE_GOLDEN=1 to write the files anew after a deliberate change,
// then read the difference before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../device_model/DriveFakes.h"

namespace kd::testing {

inline ::testing::AssertionResult MatchesGolden(const std::string& text, const std::string& name) {
  const std::string path = DataPath("readers/" + name);
  if (std::getenv("RODAR_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return ::testing::AssertionSuccess() << "rewrote " << path;
  }
  std::string expected;
  try {
    expected = ReadWholeFile(path);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << e.what();
  }
  if (text == expected) return ::testing::AssertionSuccess();
  // Point at the first line that differs.
  size_t line = 1, at = 0;
  while (at < text.size() && at < expected.size() && text[at] == expected[at]) {
    if (text[at] == '\n') ++line;
    ++at;
  }
  return ::testing::AssertionFailure()
         << name << " differs from line " << line << ":\n"
         << text.substr(text.rfind('\n', at) + 1, 130) << "\nexpected:\n"
         << expected.substr(expected.rfind('\n', at) + 1, 130);
}

}  // namespace kd::testing

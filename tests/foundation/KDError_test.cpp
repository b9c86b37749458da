#include "foundation/KDError.h"
#include "../support/ErrorText.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace kd {
namespace {

using test::MessageOf;

TEST(KDError, ContextChainsReadOutermostFirst) {
  const std::string message = MessageOf([] {
    WithContext("Short self-test exec error", [] {
      WithContext("S.M.A.R.T. execute off-line immediate error", [] {
        WithContext("SAT command sending error",
                    [] { throw EKDError("Device error detected 51/04 (ABR)"); });
      });
    });
  });
  EXPECT_EQ(message,
            "Short self-test exec error; S.M.A.R.T. execute off-line immediate error; "
            "SAT command sending error; Device error detected 51/04 (ABR)");
}

TEST(KDError, EmptyContextKeepsTheInnerMessageAndAnyErrorClassBecomesEKDError) {
  try {
    WithContext("", [] { throw std::out_of_range("inner"); });
    FAIL();
  } catch (const EKDError& e) {
    EXPECT_STREQ(e.what(), "inner");
  }
}

TEST(KDError, PlaceholderForm) {
  EXPECT_EQ(MessageOf([] {
              RaiseWithPlaceholder("Storage device descriptor reading error ( %s )",
                                   EKDError("Permission denied"));
            }),
            "Storage device descriptor reading error ( Permission denied )");
}

TEST(KDError, SystemTextAndFormat) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(Format("Read sectors error (LBA : %llu)", 0x100000005ULL),
            "Read sectors error (LBA : 4294967301)");
}

}  // namespace
}  // namespace kd

// The version name that picks the windows' layouts ("7": the Windows 7 ones), as the running system gives
// it. The test names what it expects in ZVX_EXPECT_OS_VERSION (the prefix it runs in plays that version).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pulib/SysUtils.h"

namespace {
TEST(OsVersion, TheNameIsTheRunningSystemsVersion) {
  const char* expected = std::getenv("ZVX_EXPECT_OS_VERSION");
  if (expected == nullptr) GTEST_SKIP() << "ZVX_EXPECT_OS_VERSION names the version the system plays";
  EXPECT_EQ(PULIB::GetOsVersionName(), expected);
}
}  // namespace

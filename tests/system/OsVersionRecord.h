// Compares the numbers of two extended version records, field by field.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

// Each field gets its own EXPECT_EQ, so a mismatch names that field and the test goes on to check
// the rest. The size field, the service-pack string and the reserved byte are not compared.
inline void ExpectSameVersionNumbers(const OSVERSIONINFOEXA& found,
                                     const OSVERSIONINFOEXA& expected) {
    EXPECT_EQ(found.dwPlatformId, expected.dwPlatformId);
    EXPECT_EQ(found.dwMajorVersion, expected.dwMajorVersion);
    EXPECT_EQ(found.dwMinorVersion, expected.dwMinorVersion);
    EXPECT_EQ(found.dwBuildNumber, expected.dwBuildNumber);
    EXPECT_EQ(found.wServicePackMajor, expected.wServicePackMajor);
    EXPECT_EQ(found.wServicePackMinor, expected.wServicePackMinor);
    EXPECT_EQ(found.wSuiteMask, expected.wSuiteMask);
    EXPECT_EQ(found.wProductType, expected.wProductType);
}

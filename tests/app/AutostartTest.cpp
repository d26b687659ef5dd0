// Autostart against a Run key in a registry of the test's own (HKEY_CURRENT_USER redirected).
#include "app/autostart/Autostart.h"

#include "RegistryScratch.h"

#include <gtest/gtest.h>

namespace {

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's own setting of whoever runs the tests must never be touched.
        if (!RegistryScratch::RunningUnderWine()) GTEST_SKIP() << "runs in the build tree's wine prefix only";
        registry_.Redirect();
    }

    void CreateRunKey() {
        HKEY run = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kAutoRunKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &run, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(run);
    }

    static bool RunKeyExists() {
        HKEY run = nullptr;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, kAutoRunKey, 0, KEY_READ, &run) != ERROR_SUCCESS) return false;
        ::RegCloseKey(run);
        return true;
    }

    RegistryScratch registry_;
    const std::string path_ = "C:\\Program Files\\Quillbox\\Quillbox.exe";
};

TEST_F(AutostartTest, SwitchingOnWritesTheExactPathAndOffDeletesIt) {
    CreateRunKey();
    EXPECT_EQ(SwitchAutoRun(kAutoRunOffImage, path_), kAutoRunOnImage);
    std::string read;
    ReadAutoRun(read);
    EXPECT_EQ(read, path_);  // no quotes, no arguments

    EXPECT_EQ(SwitchAutoRun(kAutoRunOnImage, path_), kAutoRunOffImage);
    ReadAutoRun(read);
    EXPECT_EQ(read, "");
}

TEST_F(AutostartTest, OnOverwritesAnOlderCopysPath) {
    CreateRunKey();
    ASSERT_TRUE(WriteAutoRun("D:\\old\\Quillbox.exe"));
    EXPECT_TRUE(WriteAutoRun(path_));
    std::string read;
    ReadAutoRun(read);
    EXPECT_EQ(read, path_);
}

TEST_F(AutostartTest, OffWhenTheValueIsAlreadyGoneKeepsThePictureOn) {
    CreateRunKey();
    EXPECT_FALSE(DeleteAutoRun());
    EXPECT_EQ(SwitchAutoRun(kAutoRunOnImage, path_), kAutoRunOnImage);
}

TEST_F(AutostartTest, WithoutTheRunKeyOnFailsAndCreatesNothing) {
    EXPECT_EQ(SwitchAutoRun(kAutoRunOffImage, path_), kAutoRunOffImage);
    EXPECT_FALSE(RunKeyExists());
    std::string read = "stale";
    ReadAutoRun(read);
    EXPECT_EQ(read, "");
}

}  // namespace

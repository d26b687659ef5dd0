// Autostart against a Run key in a registry of the test's own (HKEY_CURRENT_USER redirected).
#include "app/autostart/Autostart.h"

#include "RegistryScratch.h"
#include "system/PathText.h"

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
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kAutoRunKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &run, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(run);
    }

    static bool RunKeyExists() {
        HKEY run = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kAutoRunKey, 0, KEY_READ, &run) != ERROR_SUCCESS) return false;
        ::RegCloseKey(run);
        return true;
    }

    // The value as the registry holds it.
    static std::wstring StoredValue() {
        wchar_t value[MAX_PATH] = {};
        DWORD size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, kAutoRunKey, kAutoRunValue, RRF_RT_REG_SZ, nullptr, value, &size) !=
            ERROR_SUCCESS)
            return {};
        return value;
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

// The next sign-in starts what the value names: the path letter for letter, also a letter outside
// the code page, and a name's lone surrogate.
TEST_F(AutostartTest, TheValueHoldsThePathAsTheSystemGaveIt) {
    CreateRunKey();
    for (const std::wstring& wide : {std::wstring(L"C:\\\u0141ukasz\\Quillbox.exe"),
                                     std::wstring(L"C:\\\u65e5\\\xD800.exe")}) {
        const std::string path = Utf8Path(wide);
        EXPECT_EQ(SwitchAutoRun(kAutoRunOffImage, path), kAutoRunOnImage);
        EXPECT_EQ(StoredValue(), wide);
        std::string read;
        ReadAutoRun(read);
        EXPECT_EQ(read, path);
    }
}

// What the registry can't hold as the text given is written, read back, found unlike the path,
// and the switch stays off: a zero inside, bytes of no UTF-8 form.
TEST_F(AutostartTest, APathTheValueCantHoldAsGivenLeavesTheSwitchOff) {
    CreateRunKey();
    for (const std::string& path :
         {std::string("C:\\a") + '\0' + "b\\Quillbox.exe", std::string("C:\\\xFF\\Quillbox.exe")}) {
        EXPECT_FALSE(WriteAutoRun(path));
        EXPECT_EQ(SwitchAutoRun(kAutoRunOffImage, path), kAutoRunOffImage);
    }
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

// Autostart on the window: the Run value read at start-up and the tray's "Stay on Corner", in
// the test's own HKEY_CURRENT_USER.
#include "app/form/FeatureFixture.h"
#include "app/autostart/Autostart.h"

#include <gtest/gtest.h>

namespace {

bool RunKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kAutoRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// The value as the registry holds it; empty when it is missing.
std::wstring RunValue() {
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, kAutoRunKey, kAutoRunValue, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return {};
    return value;
}

void SetRunValue(const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kAutoRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     DWORD((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

TEST_F(FormTest, AnAutostartValueOfAnyPathSendsTheWindowToTheTrayAtStart) {
    SetRunValue(kAutoRunValue, L"C:\\older copy\\Quillbox.exe");
    TfrmMainForm& form = StartForm();
    EXPECT_TRUE(form.startMinimized);
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
    EXPECT_FALSE(::IsWindowVisible(form.Handle()));
}

TEST_F(FormTest, StayOnCornerWritesTheProgramsPathAndRemovesIt) {
    // The Run key exists, the value does not.
    SetRunValue(L"Other", L"x");
    TfrmMainForm& form = StartForm();
    ASSERT_FALSE(form.startMinimized);
    ASSERT_EQ(form.pmCancel->imageIndex, kAutoRunOffImage);
    ASSERT_TRUE(form.pmCancel->enabled);

    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
    EXPECT_EQ(RunValue(), App().ExePath());

    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOffImage);
    EXPECT_EQ(RunValue(), L"");

    // Removed by someone else meanwhile: switching off fails and the picture stays on.
    form.PopupMenu1.Click("pmCancel");
    ASSERT_TRUE(DeleteAutoRun());
    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
}

// The next sign-in starts what the value names: the program's own path, letter for letter, also
// where a letter lies outside the code page.
TEST_F(FormTest, FromAFolderNamedOutsideTheCodePageStayOnCornerWritesTheRealPath) {
    const std::wstring program = UseFolderNamedOutsideTheCodePage() + L"\\Quillbox.exe";
    SetRunValue(L"Other", L"x");
    TfrmMainForm& form = StartForm();
    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
    EXPECT_EQ(RunValue(), program);
}

TEST_F(FormTest, WithoutTheRunKeyStayOnCornerChangesNothing) {
    TfrmMainForm& form = StartForm();
    ASSERT_FALSE(RunKeyExists());
    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOffImage);
    EXPECT_FALSE(RunKeyExists());
}

}  // namespace

// Autostart on the window: the Run value read at start-up and the tray's "Stay on Corner", in
// the test's own HKEY_CURRENT_USER.
#include "app/form/FeatureFixture.h"
#include "app/autostart/Autostart.h"

#include <gtest/gtest.h>

namespace {

std::string ProgramPath() {
    char path[MAX_PATH * 2] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

bool RunKeyExists() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kAutoRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

std::string RunValue() {
    std::string path;
    ReadAutoRun(path);
    return path;
}

TEST_F(FormTest, AnAutostartValueOfAnyPathSendsTheWindowToTheTrayAtStart) {
    testsupport::ScopedUserHive::SetString(kAutoRunKey, kAutoRunValue, "C:\\older copy\\Quillbox.exe");
    TfrmMainForm& form = StartForm();
    EXPECT_TRUE(form.startMinimized);
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
    EXPECT_FALSE(::IsWindowVisible(form.Handle()));
}

TEST_F(FormTest, StayOnCornerWritesTheProgramsPathAndRemovesIt) {
    // The Run key exists, the value does not.
    testsupport::ScopedUserHive::SetString(kAutoRunKey, "Other", "x");
    TfrmMainForm& form = StartForm();
    ASSERT_FALSE(form.startMinimized);
    ASSERT_EQ(form.pmCancel->imageIndex, kAutoRunOffImage);
    ASSERT_TRUE(form.pmCancel->enabled);

    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
    EXPECT_EQ(RunValue(), ProgramPath());

    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOffImage);
    EXPECT_EQ(RunValue(), "");

    // Removed by someone else meanwhile: switching off fails and the picture stays on.
    form.PopupMenu1.Click("pmCancel");
    ASSERT_TRUE(DeleteAutoRun());
    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOnImage);
}

TEST_F(FormTest, WithoutTheRunKeyStayOnCornerChangesNothing) {
    TfrmMainForm& form = StartForm();
    ASSERT_FALSE(RunKeyExists());
    form.PopupMenu1.Click("pmCancel");
    EXPECT_EQ(form.pmCancel->imageIndex, kAutoRunOffImage);
    EXPECT_FALSE(RunKeyExists());
}

}  // namespace

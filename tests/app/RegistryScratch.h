// A registry key of one test's own under HKEY_CURRENT_USER "Software\Quillbox\Tests", removed
// with everything under it when the test ends. ctest runs test programs in parallel on one wine
// prefix, so no two tests share a key. Redirect() makes it the process's HKEY_CURRENT_USER until
// the test ends (child processes still see the real one).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

class RegistryScratch {
public:
    RegistryScratch() {
        static std::atomic<int> serial{0};
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::string("Software\\Quillbox\\Tests\\") + test->name() + "-" +
                std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++);
        ::RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key_, nullptr);
    }
    ~RegistryScratch() {
        if (redirected_) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (key_ != nullptr) ::RegCloseKey(key_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    RegistryScratch(const RegistryScratch&) = delete;
    RegistryScratch& operator=(const RegistryScratch&) = delete;

    // The key's path under the real HKEY_CURRENT_USER.
    const std::string& Path() const { return path_; }
    HKEY Key() const { return key_; }

    void Redirect() {
        ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, key_), ERROR_SUCCESS);
        redirected_ = true;
    }

    static bool RunningUnderWine() {
        return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    }

private:
    std::string path_;
    HKEY key_ = nullptr;
    bool redirected_ = false;
};

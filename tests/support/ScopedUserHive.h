// Gives the test process a HKEY_CURRENT_USER of its own for as long as it lives: a fresh key
// under the real one stands in for it, so that settings a test reads or writes neither come from
// nor reach the user's, nor another test's running at the same time.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace testsupport {

class ScopedUserHive {
public:
    ScopedUserHive() {
        static int serial = 0;
        name_ = "Software\\QuillboxTests\\" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++serial);
        ::RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        ::RegOverridePredefKey(HKEY_CURRENT_USER, key_);
    }
    ~ScopedUserHive() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(key_);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    }
    ScopedUserHive(const ScopedUserHive&) = delete;
    ScopedUserHive& operator=(const ScopedUserHive&) = delete;

    // Writes a string value under `subkey` of the stand-in.
    static void SetString(const char* subkey, const char* value, const std::string& text) {
        HKEY key = nullptr;
        ::RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        ::RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
        ::RegCloseKey(key);
    }
    // The same with a text of any characters, or a value of another type (a DWORD).
    static void SetWideString(const char* subkey, const char* value, const std::wstring& text) {
        SetValue(subkey, value, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    static void SetDword(const char* subkey, const char* value, DWORD number) {
        SetValue(subkey, value, REG_DWORD, &number, sizeof number);
    }

private:
    static void SetValue(const char* subkey, const char* value, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ::RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        const std::wstring name(value, value + std::strlen(value));
        ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        ::RegCloseKey(key);
    }

    std::string name_;
    HKEY key_ = nullptr;
};

}  // namespace testsupport

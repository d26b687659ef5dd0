#include "app/autostart/Autostart.h"

#include "system/PathText.h"

#include <windows.h>

#include <vector>

namespace {

// The Run key, opened for reading and writing but never created; null when it doesn't open.
class RunKey {
public:
    RunKey() {
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kAutoRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RunKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The value's text as the registry holds it; empty when the key or the value is missing.
std::wstring ReadAutoRunValue() {
    RunKey run;
    if (run.Get() == nullptr) return {};
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(run.Get(), kAutoRunValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // A value stored without its ending zero, or of an odd size, still ends.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(run.Get(), kAutoRunValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &size) != ERROR_SUCCESS)
        return {};
    return data.data();
}

}  // namespace

bool WriteAutoRun(const std::string& executablePath) {
    const std::wstring path = WidePath(executablePath);
    {
        RunKey run;
        if (run.Get() == nullptr) return false;
        if (::RegSetValueExW(run.Get(), kAutoRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
            return false;
    }
    // What the registry now holds, wide, against the path given: a path it can't hold as one text
    // (a zero inside, bytes of no UTF-8 form) would start something else at the next sign-in.
    return Utf8Path(ReadAutoRunValue()) == executablePath;
}

bool DeleteAutoRun() {
    RunKey run;
    return run.Get() != nullptr && ::RegDeleteValueW(run.Get(), kAutoRunValue) == ERROR_SUCCESS;
}

void ReadAutoRun(std::string& path) { path = Utf8Path(ReadAutoRunValue()); }

int SwitchAutoRun(int imageIndex, const std::string& executablePath) {
    if (imageIndex != kAutoRunOnImage)
        return WriteAutoRun(executablePath) ? kAutoRunOnImage : imageIndex;
    return DeleteAutoRun() ? kAutoRunOffImage : imageIndex;
}

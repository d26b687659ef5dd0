#include "app/autostart/Autostart.h"

#include <windows.h>

#include <vector>

namespace {

// The Run key, opened for reading and writing but never created; null when it doesn't open.
class RunKey {
public:
    RunKey() {
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, kAutoRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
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

}  // namespace

bool WriteAutoRun(const std::string& executablePath) {
    {
        RunKey run;
        if (run.Get() == nullptr) return false;
        if (::RegSetValueExA(run.Get(), kAutoRunValue, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(executablePath.c_str()),
                             static_cast<DWORD>(executablePath.size() + 1)) != ERROR_SUCCESS)
            return false;
    }
    std::string written;
    ReadAutoRun(written);
    return written == executablePath;
}

bool DeleteAutoRun() {
    RunKey run;
    return run.Get() != nullptr && ::RegDeleteValueA(run.Get(), kAutoRunValue) == ERROR_SUCCESS;
}

void ReadAutoRun(std::string& path) {
    path.clear();
    RunKey run;
    if (run.Get() == nullptr) return;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(run.Get(), kAutoRunValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return;
    std::vector<char> data(size + 1, '\0');  // a value stored without its ending zero still ends
    if (::RegQueryValueExA(run.Get(), kAutoRunValue, nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return;
    path.assign(data.data());
}

int SwitchAutoRun(int imageIndex, const std::string& executablePath) {
    if (imageIndex != kAutoRunOnImage)
        return WriteAutoRun(executablePath) ? kAutoRunOnImage : imageIndex;
    return DeleteAutoRun() ? kAutoRunOffImage : imageIndex;
}

// What a test that shows windows or touches the registry keeps to itself, since ctest runs test
// programs in parallel on one wine prefix: HKEY_CURRENT_USER redirected to a key of its own, its
// own TEMP folder and its own program folder (where "data.dat" would lie). Restored on destruction.
#pragma once

#include "support/ScopedUserHive.h"

#include <windows.h>

#include <string>

namespace testsupport {

class Isolation {
public:
    Isolation();
    ~Isolation();
    Isolation(const Isolation&) = delete;
    Isolation& operator=(const Isolation&) = delete;

    const std::wstring& ProgramFolder() const { return program_; }

private:
    ScopedUserHive hive_;
    std::wstring root_, temp_, program_;
    std::wstring oldTemp_, oldTmp_;
};

}  // namespace testsupport

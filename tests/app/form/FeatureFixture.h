// What the update, TRIM and autostart tests of the window share: the form on a machine with a
// Korvane drive (item 0) and another maker's disk (item 1), and a loop that lets the window run
// until a condition holds.
#pragma once

#include "app/form/FormFixture.h"
#include "app/Language.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The Korvane drive's TRIM property is `trim` ("yes" or "no").
inline std::string MakerAndOtherMachine(const std::string& trim = "no") {
    std::string machine = SourceText("tests/fixtures/form-maker-and-other.machine");
    machine.replace(machine.find("@TRIM@"), 6, trim);
    return machine;
}

// Pumps the window's messages until `done` holds or `limitMilliseconds` of real time have passed.
inline bool RunUntil(ui::Application& app, const std::function<bool()>& done, DWORD limitMilliseconds = 20000) {
    const ULONGLONG end = ::GetTickCount64() + limitMilliseconds;
    while (!done()) {
        if (::GetTickCount64() > end) return false;
        app.ProcessMessages();
        ::Sleep(5);
    }
    return true;
}

inline std::string WinePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

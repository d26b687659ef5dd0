// What the update, TRIM and autostart tests of the window share: the form on a machine with a
// Korvane drive (item 0) and another maker's disk (item 1), and a loop that lets the window run
// until a condition holds.
#pragma once

#include "app/form/FormFixture.h"
#include "app/Language.h"
#include "support/UnixLinks.h"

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

inline bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An earlier run's folder left with tens of thousands of files, which took a sweep on the
// window's thread ten seconds and more.
constexpr int kManyFiles = 20000;
// How long the sweep of such a folder may take on a loaded machine.
constexpr DWORD kManyFilesSweepMilliseconds = 90000;

// Makes `folder` (one an interrupted test left may be there) with `count` empty files in it, the last
// named "done". The host makes them: through wine each would cost as much as its removal.
inline bool MakeFolderOfFiles(const std::string& folder, int count) {
    const bool made = ::CreateDirectoryA(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
    const std::string unixFolder = made ? testsupport::UnixPath(folder) : "";
    return !unixFolder.empty() &&
           testsupport::RunHost("/bin/sh", "-c \"cd '" + unixFolder + "' && seq 2 " + std::to_string(count) +
                                               " | xargs touch && touch done\"") &&
           testsupport::WaitFor([&] { return Exists(folder + "\\done"); });
}

inline std::string WinePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

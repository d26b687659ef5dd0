#include "app/scan/DiagnosticScan.h"

#include "system/PathText.h"

#include <cmath>
#include <cstdio>

namespace {

template <class Function>
Function Export(HMODULE library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// A ring position from a percentage the library reported: truncated, kept within 0 to 100.
int RingPosition(double percent) {
    if (!(percent > 0)) return 0;  // also NaN
    return percent >= 100 ? 100 : int(percent);
}

}  // namespace

std::string SpeedTestLibraryPath(const std::string& programFolder) {
    std::string path = programFolder;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + kSpeedTestLibraryName;
}

std::array<wchar_t, 4> ScanRootArgument(const std::string& root) {
    std::array<wchar_t, 4> argument{};
    // c_str() holds the terminating zero, so one byte past a short root is still the string's.
    for (size_t i = 0; i < argument.size() && i <= root.size(); ++i)
        argument[i] = wchar_t(int16_t(static_cast<signed char>(root.c_str()[i])));
    return argument;
}

void ReleaseSpeedTest(HMODULE& speedTestDll) {
    if (speedTestDll) ::FreeLibrary(speedTestDll);
    speedTestDll = nullptr;
}

int StartSpeedTest(HMODULE& speedTestDll, const std::string& libraryPath, const wchar_t* root) {
    ReleaseSpeedTest(speedTestDll);
    speedTestDll = ::LoadLibraryW(WidePath(libraryPath).c_str());
    // A library without any one of the three is not a scan library: without the status the tab
    // would wait for ever, without the stop a cancel would release it while it writes on.
    const auto start = Export<SpeedTestStartFunction>(speedTestDll, kSpeedTestStartExport);
    if (!start || !Export<SpeedTestStatusFunction>(speedTestDll, kSpeedTestStatusExport) ||
        !Export<SpeedTestStopFunction>(speedTestDll, kSpeedTestStopExport)) {
        ReleaseSpeedTest(speedTestDll);
        return -1;
    }
    return start(root) != 0 ? 1 : 0;
}

int GetSpeedTestStatus(HMODULE speedTestDll, SpeedTestStatusRecord* record) {
    const auto status = Export<SpeedTestStatusFunction>(speedTestDll, kSpeedTestStatusExport);
    return status ? status(record) : -1;
}

int StopSpeedTest(HMODULE& speedTestDll) {
    if (const auto stop = Export<SpeedTestStopFunction>(speedTestDll, kSpeedTestStopExport)) stop();
    ReleaseSpeedTest(speedTestDll);
    return -1;
}

RingColors Repaint(RingPaint paint, RingColors colors) {
    switch (paint) {
        case RingPaint::Unchanged: return colors;
        case RingPaint::Fresh: return RingColors{};
        case RingPaint::Green:
            return {kRingProgressColor, kRingProgressColor, kRingProgressColor, kRingProgressColor};
        case RingPaint::Grey: colors.inactive = kRingInactiveColor; return colors;
    }
    return colors;
}

ScanLook ScanStartingLook() {
    ScanLook look;
    look.read = look.write = {0, -1, RingPaint::Fresh};
    look.speedsShown = 0;
    look.busyKind = 1;
    return look;
}

ScanLook ScanStartedLook() {
    ScanLook look;
    look.read = {0, 1, RingPaint::Unchanged};
    look.write = {0, -1, RingPaint::Unchanged};
    look.readWord = {L"SCANNING", kScanWordColor};
    look.writeWord = {L"WAITING", kScanWordColor};
    look.timer = 1;
    return look;
}

ScanLook ScanStoppedLook() {
    ScanLook look;
    look.read = look.write = {0, 0, RingPaint::Grey};
    look.readWord = look.writeWord = {L"STOP", kScanWordColor};
    look.busyKind = 0;
    look.timer = 0;
    look.idle = true;
    return look;
}

ScanLook ScanIdleLook() {
    ScanLook look;
    look.read = look.write = {0, 0, RingPaint::Fresh};
    look.readWord = look.writeWord = {L"STOP", kScanWordColor};
    look.speedsShown = 0;
    return look;
}

ScanLook ScanPollLook(int status, const SpeedTestStatusRecord& record) {
    ScanLook look;
    look.timer = 0;  // every poll disables the timer first
    if (status == 1) {
        if (record.Progress <= 50) {
            look.read.position = RingPosition(record.Progress * 2);
            look.writeWord = {L"WAITING", kScanWordColor};
        } else {
            look.readWord = {L"PASS", kScanPassColor};
            look.read = {100, -1, RingPaint::Green};
            look.write = {RingPosition((record.Progress - 50) * 2), 1, RingPaint::Unchanged};
            look.busyKind = 2;
            look.writeWord = {L"SCANNING", kScanWordColor};
        }
        look.timer = 1;
        return look;
    }
    if (status != 0) return look;  // no answer: the tab stays as it is until the user cancels

    if (record.Progress == 100 && record.ReadSpeed > 0) {
        look.speedsShown = 1;
        look.readSpeedText = FormatScanSpeed(record.ReadSpeed);
        look.writeSpeedText = FormatScanSpeed(record.WriteSpeed);
        look.releaseLibrary = true;
        look.readWord = look.writeWord = {L"PASS", kScanPassColor};
        look.read = look.write = {100, 0, RingPaint::Green};
        look.busyKind = 0;
        look.idle = true;
        return look;
    }
    return ScanStoppedLook();
}

std::wstring FormatScanSpeed(double megabytesPerSecond) {
    // A library's figure is bounded before it is printed.
    if (!std::isfinite(megabytesPerSecond) || megabytesPerSecond < 0) megabytesPerSecond = 0;
    if (megabytesPerSecond > 1e9) megabytesPerSecond = 1e9;
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f MB/s", megabytesPerSecond);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

bool IsScanLabelLanguage(uint16_t langBase) {
    for (uint16_t base : {39000, 41000, 42000, 43000, 44000})
        if (langBase == base) return true;
    return false;
}

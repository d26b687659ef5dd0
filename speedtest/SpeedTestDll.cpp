// The diagnostic scan library (see SpeedTestDll.h). One scan at a time: a worker thread of the
// library's own does the I/O, the exports only start, poll and stop it.
#include "speedtest/SpeedTestDll.h"

#include "speedtest/ScanFileSize.h"

#include <windows.h>

#include <cwchar>
#include <string>

#define SPEEDTEST_EXPORT extern "C" __declspec(dllexport)

SPEEDTEST_EXPORT uint8_t __cdecl SpeedTestStart(const wchar_t* root);
SPEEDTEST_EXPORT uint8_t __cdecl SpeedTestStatus(SpeedTestStatusRecord* record);
SPEEDTEST_EXPORT void __cdecl SpeedTestStop();

namespace {

struct Scan {
    SRWLOCK statusLock = SRWLOCK_INIT;  // guards status and running
    SpeedTestStatusRecord status = {};
    bool running = false;

    SRWLOCK controlLock = SRWLOCK_INIT;  // serialises start, stop and the closing of `thread`
    HANDLE thread = nullptr;             // the worker, until its end is seen (see CloseEndedWorker)
    HANDLE file = INVALID_HANDLE_VALUE;  // owned by the worker once it runs
    uint64_t bytes = 0;
    HMODULE self = nullptr;              // the worker's own reference on this library
    volatile LONG stopRequested = 0;
};
Scan scan;

// True for exactly three characters: a letter, ':' and '\'.
bool IsPlainRoot(const wchar_t* root) {
    if (root == nullptr) return false;
    const wchar_t letter = root[0];
    const bool isLetter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
    return isLetter && root[1] == L':' && root[2] == L'\\' && root[3] == L'\0';
}

void SetProgress(double progress) {
    ::AcquireSRWLockExclusive(&scan.statusLock);
    scan.status.Progress = progress;
    ::ReleaseSRWLockExclusive(&scan.statusLock);
}

// The pattern word at `index` of the stream of `seed`: every word of every chunk differs, so a
// chunk read from the wrong place does not pass either.
uint64_t PatternWord(uint64_t seed, uint64_t index) {
    uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void FillChunk(uint64_t* words, uint64_t seed, uint64_t chunk) {
    const uint64_t count = kSpeedTestChunkBytes / sizeof(uint64_t);
    for (uint64_t i = 0; i < count; ++i) words[i] = PatternWord(seed, chunk * count + i);
}

bool ChunkMatches(const uint64_t* words, uint64_t seed, uint64_t chunk) {
    const uint64_t count = kSpeedTestChunkBytes / sizeof(uint64_t);
    for (uint64_t i = 0; i < count; ++i)
        if (words[i] != PatternWord(seed, chunk * count + i)) return false;
    return true;
}

double Now() {
    LARGE_INTEGER counter, frequency;
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

bool Rewind(HANDLE file) {
    LARGE_INTEGER zero = {};
    return ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) != 0;
}

// One pass over the whole file, chunk by chunk, moving the progress from `from` to `to`.
// Writing fills each chunk with the pattern first; reading checks each chunk after. Only the
// I/O calls count towards `ioSeconds`. False on a stop, an I/O error or a mismatch.
bool Pass(uint64_t* buffer, uint64_t seed, bool write, double from, double to, double& ioSeconds) {
    if (!Rewind(scan.file)) return false;
    const uint64_t chunks = scan.bytes / kSpeedTestChunkBytes;
    for (uint64_t chunk = 0; chunk < chunks; ++chunk) {
        if (scan.stopRequested) return false;
        if (write) FillChunk(buffer, seed, chunk);
        DWORD done = 0;
        const double start = Now();
        const BOOL ok = write ? ::WriteFile(scan.file, buffer, DWORD(kSpeedTestChunkBytes), &done, nullptr)
                              : ::ReadFile(scan.file, buffer, DWORD(kSpeedTestChunkBytes), &done, nullptr);
        ioSeconds += Now() - start;
        if (!ok || done != kSpeedTestChunkBytes) return false;
        if (!write && !ChunkMatches(buffer, seed, chunk)) return false;
        SetProgress(from + (to - from) * double(chunk + 1) / double(chunks));
    }
    return true;
}

// MB/s of `bytes` moved in `seconds`; the clock's resolution bounds a very fast pass.
double Speed(uint64_t bytes, double seconds) {
    return double(bytes) / 1e6 / (seconds > 1e-6 ? seconds : 1e-6);
}

// The scan itself: 1 when every pass completed and checked.
bool RunScan(uint64_t* buffer) {
    const uint64_t seedRead = PatternWord(uint64_t(::GetTickCount64()), uint64_t(::GetCurrentProcessId()));
    const uint64_t seedWrite = PatternWord(seedRead, 1);

    double fillSeconds = 0, readSeconds = 0;
    if (!Pass(buffer, seedRead, true, 0, 25, fillSeconds)) return false;
    if (!Pass(buffer, seedRead, false, 25, 50, readSeconds)) return false;
    ::AcquireSRWLockExclusive(&scan.statusLock);
    scan.status.ReadSpeed = Speed(scan.bytes, readSeconds);
    ::ReleaseSRWLockExclusive(&scan.statusLock);

    double writeSeconds = 0, checkSeconds = 0;
    if (!Pass(buffer, seedWrite, true, 50, 75, writeSeconds)) return false;
    const double flushStart = Now();
    if (!::FlushFileBuffers(scan.file)) return false;
    writeSeconds += Now() - flushStart;
    ::AcquireSRWLockExclusive(&scan.statusLock);
    scan.status.WriteSpeed = Speed(scan.bytes, writeSeconds);
    ::ReleaseSRWLockExclusive(&scan.statusLock);
    return Pass(buffer, seedWrite, false, 75, 100, checkSeconds);
}

DWORD WINAPI Worker(void*) {
    // Unbuffered I/O wants sector-aligned memory: whole pages.
    void* buffer = ::VirtualAlloc(nullptr, kSpeedTestChunkBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // Progress reaches 100 only when the last chunk has been checked.
    if (buffer) RunScan(static_cast<uint64_t*>(buffer));
    if (buffer) ::VirtualFree(buffer, 0, MEM_RELEASE);
    // Closing deletes the file: it is gone before anyone can read the end of the scan.
    ::CloseHandle(scan.file);
    scan.file = INVALID_HANDLE_VALUE;

    ::AcquireSRWLockExclusive(&scan.statusLock);
    scan.running = false;
    ::ReleaseSRWLockExclusive(&scan.statusLock);
    // The program may release the library as soon as it reads the end; this reference keeps
    // the code mapped until the thread has left it.
    ::FreeLibraryAndExitThread(scan.self, 0);
    return 0;
}

// Closes the worker's handle once the worker has ended, so that no handle outlives a scan: the
// program may release the library right after it has read the end, without a stop. Called with
// the control lock held; `running` false means the worker is past its work and only leaving.
void CloseEndedWorker() {
    if (!scan.thread) return;
    ::AcquireSRWLockShared(&scan.statusLock);
    const bool running = scan.running;
    ::ReleaseSRWLockShared(&scan.statusLock);
    if (running) return;
    ::WaitForSingleObject(scan.thread, INFINITE);
    ::CloseHandle(scan.thread);
    scan.thread = nullptr;
}

}  // namespace

// The library's unload: a worker's handle that nobody closed yet goes with it. The unload may
// come from the worker's own last reference, on the worker's thread: it is closed, not waited for.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_DETACH && scan.thread) {
        ::CloseHandle(scan.thread);
        scan.thread = nullptr;
    }
    return TRUE;
}

SPEEDTEST_EXPORT uint8_t __cdecl SpeedTestStart(const wchar_t* root) {
    if (!IsPlainRoot(root)) return 0;
    ::AcquireSRWLockExclusive(&scan.controlLock);
    uint8_t started = 0;
    do {
        // The last one, if it has ended its work and is only leaving, is let go.
        CloseEndedWorker();
        if (scan.thread) break;  // one scan at a time
        const uint64_t bytes = ScanFileBytes();
        ULARGE_INTEGER available = {};
        if (bytes == 0 || !::GetDiskFreeSpaceExW(root, &available, nullptr, nullptr) ||
            available.QuadPart < bytes + kSpeedTestSpareBytes)
            break;

        // A name no earlier run can have left, so that CREATE_NEW never meets a file of ours.
        static LONG runs = 0;
        wchar_t name[96];
        std::swprintf(name, sizeof name / sizeof name[0], L"%lsQuillboxScan-%lu-%llu-%ld.tmp", root,
                      ::GetCurrentProcessId(), static_cast<unsigned long long>(::GetTickCount64()),
                      ::InterlockedIncrement(&runs));
        const HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE |
                                              FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH,
                                          nullptr);
        if (file == INVALID_HANDLE_VALUE) break;

        HMODULE self = nullptr;
        if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&SpeedTestStart), &self)) {
            ::CloseHandle(file);
            break;
        }
        ::AcquireSRWLockExclusive(&scan.statusLock);
        scan.status = {};
        scan.running = true;
        ::ReleaseSRWLockExclusive(&scan.statusLock);
        scan.file = file;
        scan.bytes = bytes;
        scan.self = self;
        scan.stopRequested = 0;
        scan.thread = ::CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
        if (!scan.thread) {
            ::CloseHandle(file);
            scan.file = INVALID_HANDLE_VALUE;
            ::FreeLibrary(self);
            ::AcquireSRWLockExclusive(&scan.statusLock);
            scan.running = false;
            ::ReleaseSRWLockExclusive(&scan.statusLock);
            break;
        }
        started = 1;
    } while (false);
    ::ReleaseSRWLockExclusive(&scan.controlLock);
    return started;
}

SPEEDTEST_EXPORT uint8_t __cdecl SpeedTestStatus(SpeedTestStatusRecord* record) {
    ::AcquireSRWLockShared(&scan.statusLock);
    const SpeedTestStatusRecord status = scan.status;
    const bool running = scan.running;
    ::ReleaseSRWLockShared(&scan.statusLock);
    if (record) *record = status;
    if (!running) {
        ::AcquireSRWLockExclusive(&scan.controlLock);
        CloseEndedWorker();
        ::ReleaseSRWLockExclusive(&scan.controlLock);
    }
    return running ? 1 : 0;
}

SPEEDTEST_EXPORT void __cdecl SpeedTestStop() {
    ::AcquireSRWLockExclusive(&scan.controlLock);
    if (scan.thread) {
        ::InterlockedExchange(&scan.stopRequested, 1);
        ::WaitForSingleObject(scan.thread, INFINITE);
        ::CloseHandle(scan.thread);
        scan.thread = nullptr;
    }
    ::ReleaseSRWLockExclusive(&scan.controlLock);
}

// The update tests' helpers (UpdateFixture.h).
#include "UpdateFixture.h"

#include <zip.h>

#include <algorithm>
#include <random>

namespace updatetest {

// Turns every forward slash into a backslash, so "C:/a/b" becomes "C:\a\b" and can be passed to
// the Windows calls.
std::string WinePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// With no backslash, npos + 1 wraps to 0 and the whole path is returned; "C:\x\tool.zip" gives
// "tool.zip".
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

bool Gone(const std::string& path) {
    // Polls every 20 ms and gives up once 20000 ms of sleeps have passed, about a thousand looks.
    for (int waited = 0; ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; waited += 20) {
        if (waited >= 20000) return false;
        ::Sleep(20);
    }
    return true;
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ScratchFolder::Read(path);
    return {bytes.begin(), bytes.end()};
}

std::string Incompressible(size_t size) {
    // Seeded with the size, so equal sizes give equal bytes on every run; each char keeps the low
    // 8 bits of a 32-bit draw, which deflate can't shrink.
    std::mt19937 random(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Writes `count` zero bytes into the open entry.
static void WriteZeros(zipFile zip, uint64_t count) {
    // One 1 MiB buffer of zeros is reused: 2.5 MiB is written as 1 MiB, 1 MiB, then 0.5 MiB, and
    // each size fits in unsigned.
    const std::vector<char> piece(1 << 20, '\0');
    for (uint64_t left = count; left > 0;) {
        const unsigned size = static_cast<unsigned>(std::min<uint64_t>(left, piece.size()));
        zipWriteInFileInZip(zip, piece.data(), size);
        left -= size;
    }
}

std::string MakeZip(const std::string& scratchPath, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(scratchPath.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        if (entry.zeros > 0) {
            // Zero entries are deflated at level 1, so even gigabytes stay a few MiB in the
            // archive.
            EXPECT_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, 1),
                      ZIP_OK);
            WriteZeros(zip, entry.zeros);
            zipCloseFileInZip(zip);
            continue;
        }
        // Raw writing takes the checksum as given: the wrong one makes a damaged entry.
        EXPECT_EQ(zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1),
                  ZIP_OK);
        zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), entry.bytes.size());
        // The announced size adds missingBytes to what was written; a bad checksum differs from
        // the real one in its lowest bit.
        zipCloseFileInZipRaw(zip, entry.bytes.size() + entry.missingBytes, entry.badChecksum ? crc ^ 1 : crc);
    }
    zipClose(zip, nullptr);
    // The archive is returned as its bytes, read back from the scratch file.
    return ReadText(scratchPath);
}

std::vector<std::string> g_opened;
std::vector<std::string> g_programs;
// From `x /select,"C:\a.zip"` it records `C:\a.zip`; a line without that form or a closing quote
// is recorded as "unexpected: …". Reports the start as succeeded.
bool RecordExplorer(const std::string& program, const std::string& commandLine) {
    g_programs.push_back(program);
    const std::string select = " /select,\"";
    const size_t at = commandLine.find(select);
    g_opened.push_back(at == std::string::npos || commandLine.back() != '"'
                           ? "unexpected: " + commandLine
                           : commandLine.substr(at + select.size(), commandLine.size() - at - select.size() - 1));
    return true;
}
HWND SomeShellWindow() { return ::GetDesktopWindow(); }
HWND NoShellWindow() { return nullptr; }

Endpoints TestEndpoints(const std::string& server) {
    Endpoints endpoints{"", nullptr, "", server, QB_TEST_UPDATE_SIGNER};
    endpoints.updateSignerKeys = {QB_TEST_UPDATE_SIGNER_KEY};
    return endpoints;
}

std::vector<WPARAM> g_doneMessages;

static LRESULT CALLBACK DoneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the done message is recorded; every message still reaches DefWindowProcA.
    if (message == kDoneMessage) g_doneMessages.push_back(wParam);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND DoneWindow() {
    // The class is registered once per process by the static's initializer; later calls reuse the
    // atom.
    static const ATOM windowClass = [] {
        WNDCLASSA description{};
        description.lpfnWndProc = &DoneWindowProc;
        description.hInstance = ::GetModuleHandleA(nullptr);
        description.lpszClassName = "QuillboxTestDownloadDone";
        return ::RegisterClassA(&description);
    }();
    // HWND_MESSAGE makes a message-only window: never shown, yet it gets posted messages.
    return ::CreateWindowExA(0, MAKEINTATOM(windowClass), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
}

}  // namespace updatetest

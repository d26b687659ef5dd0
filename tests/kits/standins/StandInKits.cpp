/*
 * Connects the test program to the kit libraries loaded from beside it. The two exported functions
 * route a port access of 1, 2 or 4 bytes to the matching platform::Api call, so kit code in
 * another module reaches the simulated ports. UseStandInKits reads the six kit files into buffers
 * at file scope and makes views of them the stored kit files in force. Those views point into the
 * buffers and copy nothing.
 */
#include "kits/standins/StandInKits.h"

#include "kits/standins/KitHost.h"
#include "platform/Platform.h"
#include "support/ProgramFolder.h"
#include "system/KitInstall.h"

#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

extern "C" {

__declspec(dllexport) DWORD KitHostPortRead(WORD port, int bytes) {
    const platform::Ops& api = platform::Api();
    // Any width other than 1 or 2 is treated as a dword access.
    switch (bytes) {
        case 1: return api.PortReadByte(port);
        case 2: return api.PortReadWord(port);
        default: return api.PortReadDword(port);
    }
}

__declspec(dllexport) void KitHostPortWrite(WORD port, int bytes, DWORD value) {
    const platform::Ops& api = platform::Api();
    switch (bytes) {
        // The value is narrowed to the width of the access, so higher bits are dropped.
        case 1: api.PortWriteByte(port, static_cast<BYTE>(value)); break;
        case 2: api.PortWriteWord(port, static_cast<WORD>(value)); break;
        default: api.PortWriteDword(port, value); break;
    }
}

}  // extern "C"

// These checks fail the build if the exported signatures stop matching the pointer types the
// libraries look up.
static_assert(std::is_same_v<decltype(&KitHostPortRead), KitHostPortReadFn>);
static_assert(std::is_same_v<decltype(&KitHostPortWrite), KitHostPortWriteFn>);

namespace {

// The file names the build gives the stand-ins beside the program.
const char* const kFileNames[] = {"ntport.dll",  "zntport-x86.sys", "zntport-x64.sys",
                                  "memacc.dll",  "memacc-x86.sys",  "memacc-x64.sys"};

// The views in g_files point into these vectors, so the vectors must not change while the set is
// in force.
std::vector<uint8_t> g_bytes[6];
StoredKitFiles g_files;

// Builds a view, not a copy: the result stays valid only as long as the vector's storage does.
StoredFile Stored(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

}  // namespace

bool UseStandInKits() {
    const std::string folder = testsupport::ProgramFolder() + "\\";
    // All six files are read into locals first, so a failure on any of them leaves the earlier set
    // and buffers untouched.
    std::vector<uint8_t> bytes[6];
    for (int i = 0; i < 6; ++i) {
        std::ifstream file(folder + kFileNames[i], std::ios::binary);
        bytes[i].assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // A read error other than reaching the end of the file fails the whole call, and so does
        // an empty or missing file.
        if (!file.good() && !file.eof()) return false;
        if (bytes[i].empty()) return false;
    }
    // The buffers are replaced only after all six files were read, and the views are taken after
    // the move.
    for (int i = 0; i < 6; ++i) g_bytes[i] = std::move(bytes[i]);
    g_files.ntPort = {Stored(g_bytes[0]), Stored(g_bytes[1]), Stored(g_bytes[2])};
    g_files.memAcc = {Stored(g_bytes[3]), Stored(g_bytes[4]), Stored(g_bytes[5])};
    SetStoredKitFiles(&g_files);
    return true;
}

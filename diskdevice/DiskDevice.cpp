/*
 * Manages the working memory of a DiskDevice: a read buffer, a request buffer, an array of
 * transfer buffers whose selected entry is mirrored in the Write fields, and a save buffer that
 * grows along with the write buffer. Init allocates them through the replaceable Allocate pointer,
 * and the destructor frees them with Release. The random fills use a xorshift state that is
 * reseeded from the clock on every fill. The error helpers turn the platform's last error into the
 * log lines pushed by the ATA layer.
 */
#include "diskdevice/DiskDevice.h"

#include "platform/Platform.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

namespace {

// With nothrow, a failed allocation yields nullptr, which callers check instead of catching an
// exception.
uint8_t* AllocateNoThrow(uint32_t size) { return new (std::nothrow) uint8_t[size]; }

// The class library's Randomize/Random pair: a generator seeded from the clock.
uint32_t g_librarySeed = 0;
void RandomizeFromClock() {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    g_librarySeed = static_cast<uint32_t>(counter.QuadPart) ^ ::GetTickCount();
}
// A linear congruential step followed by a scale: the high 32 bits of seed times range fall in [0,
// range); for example, a seed of 0x80000000 with a range of 10 gives 5.
uint32_t LibraryRandom(uint32_t range) {
    g_librarySeed = g_librarySeed * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(g_librarySeed) * range) >> 32);
}

// Demangles the dynamic type name and falls back to the mangled name when demangling fails; the
// result is freed with std::free.
std::string ClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

}  // namespace

// This is a function pointer so that the allocator can be replaced; every buffer is obtained
// through it and freed through Release.
uint8_t* (*DiskDevice::Allocate)(uint32_t size) = &AllocateNoThrow;
void DiskDevice::Release(uint8_t* buffer) { delete[] buffer; }

DiskDevice::DiskDevice(std::string name) { Init(std::move(name)); }

DiskDevice::~DiskDevice() {
    ReleaseFormatLibraries();
    // delete[] on null does nothing, so buffers whose allocation failed need no check.
    Release(ReadBuffer);
    for (TransferBuffer& entry : TransferBuffers) Release(entry.Data);
    Release(SaveBuffer);
    Release(RequestBuffer);
}

void DiskDevice::Init(std::string name) {
    ProductCode = -1;
    Name = std::move(name);

    // On success both capacity and size are set to kBufferSize; on failure both are 0.
    auto allocate = [](uint8_t*& data, uint32_t& capacity, uint32_t& size) {
        data = Allocate(kBufferSize);
        capacity = size = data ? kBufferSize : 0;
    };
    allocate(ReadBuffer, ReadCapacity, ReadSize);
    for (TransferBuffer& entry : TransferBuffers) allocate(entry.Data, entry.Capacity, entry.Size);
    TransferIndex = 0;
    // The Write fields mirror the selected entry, so every change to an entry is followed by
    // SelectTransferEntry.
    SelectTransferEntry();

    // The save buffer is sized to the write capacity just selected; if it cannot be allocated, the
    // selected transfer entry is dropped as well, so the write and save buffers fail together.
    SaveBuffer = Allocate(WriteCapacity);
    if (SaveBuffer) {
        SaveCapacity = SaveSize = WriteCapacity;
    } else {
        SaveCapacity = SaveSize = 0;
        TransferBuffer& entry = TransferBuffers[TransferIndex];
        Release(entry.Data);
        entry = {};
        SelectTransferEntry();
    }

    allocate(RequestBuffer, RequestCapacity, RequestSize);
    // Both are tried, whatever the first gives; a missing library has shown its box.
    LoadFormatEx();
    LoadShFormatDrive();
    SeedRandom();
    VuScheme = 1;
}

void DiskDevice::SelectTransferEntry() {
    const TransferBuffer& entry = TransferBuffers[TransferIndex];
    WriteBuffer = entry.Data;
    WriteCapacity = entry.Capacity;
    WriteSize = entry.Size;
}

// --- buffers ----------------------------------------------------------------------------------

namespace {

// The shared rule of the read and request buffers: reuse and clear `size` bytes, or replace the
// buffer by a cleared one of exactly `size` bytes.
bool ReserveCleared(uint8_t*& data, uint32_t& capacity, uint32_t& used, uint32_t size) {
    // For example, with capacity 4096 and size 512, the buffer is reused and 512 bytes are
    // cleared; with size 8192, it is replaced, and a failed allocation leaves data null and both
    // counts at 0.
    if (capacity >= size) {
        used = size;
        if (size) std::memset(data, 0, size);
        return true;
    }
    DiskDevice::Release(data);
    data = DiskDevice::Allocate(size);
    if (!data) {
        used = capacity = 0;
        return false;
    }
    used = capacity = size;
    std::memset(data, 0, size);
    return true;
}

}  // namespace

bool DiskDevice::ReserveReadBuffer(uint32_t size) {
    return ReserveCleared(ReadBuffer, ReadCapacity, ReadSize, size);
}

bool DiskDevice::ReserveRequestBuffer(uint32_t size) {
    return ReserveCleared(RequestBuffer, RequestCapacity, RequestSize, size);
}

bool DiskDevice::ReserveWriteBuffer(uint32_t size) {
    TransferBuffer& entry = TransferBuffers[TransferIndex];
    // Unlike the read and request buffers, a reused write buffer is not cleared and keeps its
    // contents.
    if (WriteCapacity >= size) {
        WriteSize = entry.Size = size;
        return true;
    }
    uint8_t* grown = Allocate(size);
    if (!grown) {
        Release(entry.Data);
        entry = {};
        SelectTransferEntry();
        return false;
    }
    // A grown buffer keeps the old bytes at its start.
    if (entry.Data && entry.Capacity) std::memcpy(grown, entry.Data, entry.Capacity);
    Release(entry.Data);
    entry = {grown, size, size};
    SelectTransferEntry();

    // The save buffer must keep up with the write buffer; if it cannot grow, the newly grown write
    // entry is released too, and false is returned.
    if (SaveCapacity < size) {
        Release(SaveBuffer);
        SaveBuffer = Allocate(size);
        if (!SaveBuffer) {
            SaveSize = SaveCapacity = 0;
            Release(entry.Data);
            entry = {};
            SelectTransferEntry();
            return false;
        }
        std::memset(SaveBuffer, 0, size);
        SaveSize = SaveCapacity = size;
    }
    return true;
}

// --- random fills -----------------------------------------------------------------------------

uint32_t DiskDevice::NextRandom() {
    XorShiftState& s = RandomState;
    // A xorshift step over four words with shifts of 11, 19 and 8; each call advances the state
    // and returns the new w.
    const uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

void DiskDevice::SeedRandom() {
    // Before each word, the library generator is reseeded from the clock, and one value below
    // 0x7FFFFFFF is drawn.
    for (uint32_t* word : {&RandomState.x, &RandomState.y, &RandomState.z, &RandomState.w}) {
        RandomizeFromClock();
        *word = LibraryRandom(0x7FFFFFFF);
    }
}

bool DiskDevice::FillRandom(uint8_t* buffer, uint32_t length) {
    if (!buffer) return false;
    SeedRandom();
    // Each pair of bytes gets the low byte of one draw; for example, a length of 5 fills bytes 0
    // to 3 and leaves byte 4 unchanged.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint8_t value = static_cast<uint8_t>(NextRandom());
        buffer[i] = buffer[i + 1] = value;
    }
    return true;
}

bool DiskDevice::FillWriteBufferRandom() {
    if (!WriteBuffer) return false;
    return FillRandom(WriteBuffer, WriteSize);
}

bool DiskDevice::FillWriteBufferPattern() {
    // Pattern gets a fresh random fill and is then tiled over the write buffer; a tail shorter
    // than Pattern is left as it was.
    if (!FillRandom(Pattern, sizeof Pattern) || !WriteBuffer) return false;
    for (uint32_t offset = 0; offset + sizeof Pattern <= WriteSize; offset += sizeof Pattern)
        std::memcpy(WriteBuffer + offset, Pattern, sizeof Pattern);
    return true;
}

// --- message log and errors -------------------------------------------------------------------

std::string SystemMessageText(DWORD code) {
    char* message = nullptr;
    // The system allocates the text, which LocalFree releases; the result is an empty string when
    // no text is found.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = (length && message) ? std::string(message, length) : std::string();
    if (message) ::LocalFree(message);
    return text;
}

// For example, code 5 with the text "X\r\n" gives "Error Code : <5> -- X".
std::string FormatErrorCodeText(DWORD code, const char* message) {
    std::string text = message ? message : "";
    // The system's texts end in a line break of two characters; drop at most those two, and
    // never more than the text holds.
    for (int i = 0; i < 2 && !text.empty() && (text.back() == '\n' || text.back() == '\r'); ++i)
        text.pop_back();
    return "Error Code : <" + std::to_string(code) + "> -- " + text;
}

// The string is written into the caller's storage and returned, so it can be used inline, as
// OpenDriveWithRetries does with LastErrorText.
std::string& DiskDevice::GetLastErrorText(std::string& text) {
    const DWORD code = platform::Api().GetLastError();
    text = FormatErrorCodeText(code, SystemMessageText(code).c_str());
    return text;
}

void DiskDevice::AppendMessageLines(MessageLog* messages, std::vector<std::string>& lines,
                                    uint32_t color) {
    // Each line is moved into the log, so the list is cleared afterwards.
    for (std::string& line : lines) PushMessage(messages, std::move(line), color);
    lines.clear();
}

uint8_t DiskDevice::LogException(MessageLog* messages, const char* label) {
    return LogExceptionLine(messages, std::string(label) + " Exception Error : ");
}

// The line is also kept in ErrorMessage and LastErrorText; it is pushed only when messages is not
// null, and the result is always ExceptionOccur.
uint8_t DiskDevice::LogExceptionLine(MessageLog* messages, const std::string& prefix) {
    GetLastErrorText(LastErrorText);
    ErrorMessage.Color = LogColor::Error;
    ErrorMessage.Text = prefix + LastErrorText;
    if (messages) messages->push_back(ErrorMessage);
    return ResultCode::ExceptionOccur;
}

void DiskDevice::LogClassLibraryException(MessageLog* messages, const char* label,
                                          const std::exception& e) {
    PushMessage(messages, std::string(label) + " VCL Exception Error : " + ClassName(e) + " - " + e.what(),
                LogColor::Error);
}

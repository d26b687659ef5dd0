// DiskDevice: the drive command layer. One instance serves any number of drives in turn; every
// operation takes the drive, the caller's message log and the drive's transport facts, opens and
// closes the drive itself and answers with a result code (ResultCodes.h).
#pragma once

#include "diskdevice/MessageLog.h"
#include "diskdevice/ResultCodes.h"
#include "system/HiTimer.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class DiskDevice {
public:
    static constexpr uint32_t kBufferSize = 0x40000;
    static constexpr int kTransferBufferCount = 5;

    explicit DiskDevice(std::string name);
    ~DiskDevice();
    DiskDevice(const DiskDevice&) = delete;
    DiskDevice& operator=(const DiskDevice&) = delete;

    // --- buffers ---------------------------------------------------------------------------
    bool ReserveReadBuffer(uint32_t size);
    bool ReserveWriteBuffer(uint32_t size);
    bool ReserveRequestBuffer(uint32_t size);
    uint8_t* GetReadBuffer() const { return ReadBuffer; }

    // --- random fills of outgoing data -----------------------------------------------------
    bool FillWriteBufferRandom();
    bool FillWriteBufferPattern();
    bool FillRandom(uint8_t* buffer, uint32_t length);
    void SeedRandom();
    uint32_t NextRandom();

    // --- message log and errors ------------------------------------------------------------
    // "Error Code : <code> -- text" for the calling thread's last system error.
    std::string& GetLastErrorText(std::string& text);
    static void AppendMessageLines(MessageLog* messages, std::vector<std::string>& lines,
                                   uint32_t color);

    // Runs one step of an operation; an exception that escapes it becomes result 119 with the
    // step label's lines in the log. With `classLibraryLine` a std::exception first gets the
    // " VCL Exception Error : " line with its class name and message.
    template <class Step>
    uint8_t Guarded(MessageLog* messages, const char* label, bool classLibraryLine, Step&& step) {
        try {
            return step();
        } catch (const std::exception& e) {
            if (classLibraryLine) LogClassLibraryException(messages, label, e);
            return LogException(messages, label);
        } catch (...) {
            return LogException(messages, label);
        }
    }
    uint8_t LogException(MessageLog* messages, const char* label);
    void LogClassLibraryException(MessageLog* messages, const char* label, const std::exception& e);

    // --- data --------------------------------------------------------------------------------
    struct TransferBuffer {
        uint8_t* Data = nullptr;
        uint32_t Capacity = 0;
        uint32_t Size = 0;
    };
    TransferBuffer TransferBuffers[kTransferBufferCount];
    int32_t TransferIndex = 0;

    uint8_t* ReadBuffer = nullptr;
    uint8_t* WriteBuffer = nullptr;
    uint8_t* SaveBuffer = nullptr;
    uint8_t* RequestBuffer = nullptr;
    uint32_t ReadSize = 0, WriteSize = 0, SaveSize = 0;
    uint32_t ReadCapacity = 0, WriteCapacity = 0, SaveCapacity = 0;
    uint32_t RequestSize = 0, RequestCapacity = 0;

    struct XorShiftState {
        uint32_t x = 0, y = 0, z = 0, w = 0;
    } RandomState;

    uint8_t CurrentTaskFile[8] = {};
    uint8_t PreviousTaskFile[8] = {};

    std::string Name;
    int32_t ProductCode = -1;

    // Formatting libraries; whether they loaded is recorded and never read.
    HMODULE FmifsModule = nullptr;
    HMODULE Shell32Module = nullptr;
    HMODULE ReservedModule = nullptr;
    FARPROC FormatEx = nullptr;
    FARPROC EnableVolumeCompression = nullptr;
    FARPROC SHFormatDrive = nullptr;
    bool FormatExLoaded = false, EnableVolumeCompressionLoaded = false, SHFormatDriveLoaded = false;

    uint8_t Pattern[512] = {};
    std::string LastErrorText;
    _MESSAGE_REPLY ErrorMessage;
    int32_t VuScheme = 1;

    HiTimer Timer;

    // Every buffer comes from here (tests replace it to make an allocation fail).
    static uint8_t* (*Allocate)(uint32_t size);
    static void Release(uint8_t* buffer);

private:
    void Init(std::string name);
    void SelectTransferEntry();
    void LoadFormattingLibraries();
};

// The system-error line: "Error Code : <" + code + "> -- " + message less its line end. A null
// or empty message leaves the line ending in "> -- ".
std::string FormatErrorCodeText(DWORD code, const char* message);

// The system's own message text for `code`, as FormatMessage gives it (line end included).
std::string SystemMessageText(DWORD code);

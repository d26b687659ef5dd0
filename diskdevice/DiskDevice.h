// DiskDevice: the drive command layer. One instance serves any number of drives in turn; every
// operation takes the drive, the caller's message log and the drive's transport facts, opens and
// closes the drive itself and answers with a result code (ResultCodes.h).
#pragma once

#include "diskdevice/AtaBytes.h"
#include "diskdevice/Identify.h"
#include "diskdevice/MessageLog.h"
#include "diskdevice/PassThroughRequests.h"
#include "diskdevice/ResultCodes.h"
#include "diskdevice/SecureErase.h"
#include "diskdevice/Smart.h"
#include "diskdevice/VendorPages.h"
#include "system/HiTimer.h"

#include <windows.h>
// winbase.h keeps a 16-bit Windows macro of this name; the drive layer's operation takes it.
#undef GetFreeSpace

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

// --- ATA command entry: shared types ----------------------------------------------------------

// The drive-target values that every drive operation takes, filled by callers from the drive's
// record. CommandPort, ControlPort and DeviceSelect belong to a port-I/O transport the program
// does not have; nothing reads them.
struct _ATA_TARGET {
    uint8_t* PreviousRegs = nullptr;  // out: the previous (high-order) task file after a command
    uint8_t* CurrentRegs = nullptr;   // out: the current task file after a command
    int32_t CommandPort = 0;
    int32_t ControlPort = 0;
    uint8_t DeviceSelect = 0;
    int32_t TimeoutSec = 0;           // 0 or less: 60
    int32_t Buffered = 0;             // 1: the data travels inside the request
    int32_t CmdIdeMiniport = 0;       // 1: SCSI miniport request "CMD_IDE "
    int32_t PortIo = 0;               // 1: port-I/O transport (not implemented: result 0)
    const SCSI_ADDRESS* ScsiAddress = nullptr;  // read by the two miniport transports
    int32_t OsCode = 0;               // below 6: IDE pass-through
    int32_t SatPassThrough = 0;       // 1: SCSI pass-through carrying SAT ATA PASS-THROUGH
    int32_t LsiMiniport = 0;          // 1: SCSI miniport request "LSILOGIC"
};

// Data direction of a command, in the values of the SCSI pass-through's DataIn field.
enum AtaDataDirection : int32_t {
    AtaDataOut = SCSI_IOCTL_DATA_OUT,
    AtaDataIn = SCSI_IOCTL_DATA_IN,
    AtaNoData = SCSI_IOCTL_DATA_UNSPECIFIED,
};

// How a path overload opens its drive: `Attempts` opens with `WaitSeconds` between failed ones,
// the whole text before the system error text of an exception while opening, and the label of
// the exception lines of the command step.
struct OpenRetries {
    int Attempts;
    double WaitSeconds;
    const char* OpenLinePrefix;     // e.g. "DiskDevice-Identify(CreateFile) Exception Error : "
    const char* StepLabel;          // e.g. "DiscDevice-Identify(Identify)"
    bool StepLibraryLine = false;   // the step also logs the class-library exception line
};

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
    // The same with the line's whole text before the system error text.
    uint8_t LogExceptionLine(MessageLog* messages, const std::string& prefix);
    void LogClassLibraryException(MessageLog* messages, const char* label, const std::exception& e);

    // --- ATA command entry and pass-through transports ----------------------------------------

    // Sends one ATA command: builds the task file, checks the data against the command, picks
    // the transport from the target and returns its result (4 when the data does not fit).
    // Data in lands in ReadBuffer; data out is taken from WriteBuffer.
    uint8_t ATA(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint32_t Command,
                uint16_t Features, uint16_t SectorCount, uint16_t LbaLow, uint16_t LbaMid,
                uint16_t LbaHigh, uint8_t Device, int32_t InLength, int32_t OutLength,
                int32_t RandomFill = 0, int32_t PortIoValue = 0, int32_t PortIoOption = 0,
                int32_t PatternFill = 0, int32_t Force48Bit = 0, int32_t Force28Bit = 0,
                int32_t SkipCheck = 0);
    // The bytes the last command's data out moved when its transport reported them short.
    std::optional<uint32_t> ShortDataOutMoved;
    // Whether the last command's answer carried the drive's own registers (the returned task
    // file, or the ATA Status Return descriptor of the sense) and they show the drive aborted it:
    // ERR in the status, ABRT in the error register. A bridge's own SCSI status or sense, a
    // time-out or a failed request never does: the drive may be acting on the command still.
    bool DriveAborted = false;

    // The transports. Each takes the caller's register outputs and the command as ATA prepared
    // it, sends it once and returns its own result codes.
    uint8_t AtaPassThroughDirect(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                 uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                 const uint8_t* currentTaskFile, AtaDataDirection direction,
                                 uint32_t length, int32_t randomFill, bool is48Bit,
                                 int32_t timeoutSec, int32_t patternFill);
    uint8_t AtaPassThrough(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                           uint8_t* currentRegs, const uint8_t* previousTaskFile,
                           const uint8_t* currentTaskFile, AtaDataDirection direction,
                           uint32_t length, int32_t randomFill, bool is48Bit, int32_t timeoutSec,
                           int32_t patternFill);
    // Data in only, at most 512 bytes.
    uint8_t IdePassThrough(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                           uint8_t* currentRegs, const uint8_t* currentTaskFile, int32_t inLength,
                           int32_t patternFill);
    uint8_t ScsiPassThroughDirect(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                  uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                  const uint8_t* currentTaskFile, AtaDataDirection direction,
                                  uint32_t length, int32_t randomFill, bool is48Bit,
                                  int32_t timeoutSec, int32_t patternFill, int32_t satProtocol,
                                  int32_t senseLength);
    uint8_t ScsiPassThrough(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                            uint8_t* currentRegs, const uint8_t* previousTaskFile,
                            const uint8_t* currentTaskFile, AtaDataDirection direction,
                            uint32_t length, int32_t randomFill, bool is48Bit, int32_t timeoutSec,
                            int32_t patternFill, int32_t satProtocol, int32_t senseLength);
    uint8_t ScsiMiniportCmdIde(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                               uint8_t* currentRegs, const uint8_t* previousTaskFile,
                               const uint8_t* currentTaskFile, AtaDataDirection direction,
                               uint32_t length, int32_t randomFill, bool is48Bit,
                               int32_t timeoutSec, int32_t patternFill,
                               const SCSI_ADDRESS* scsiAddress);
    uint8_t ScsiMiniportLsi(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                            uint8_t* currentRegs, const uint8_t* previousTaskFile,
                            const uint8_t* currentTaskFile, AtaDataDirection direction,
                            uint32_t length, int32_t randomFill, bool is48Bit, int32_t timeoutSec,
                            int32_t patternFill, int32_t satProtocol, int32_t senseLength,
                            const SCSI_ADDRESS* scsiAddress);

    // Task-file lines ("Out :" sent, " In :" returned): one line for a 28-bit command, three for
    // a 48-bit one. The IDE pass-through's registers always take one line.
    static void LogTaskFile(const uint8_t* previous, const uint8_t* current, bool returned,
                            MessageLog* messages, bool is48Bit);
    static void LogIdeRegisters(const uint8_t* registers, bool returned, MessageLog* messages);
    // Copies each 8-byte source to its output when both are non-null.
    static void CopyTaskFiles(uint8_t* previousOut, uint8_t* currentOut, const uint8_t* previous,
                              const uint8_t* current);
    // The returned registers of a "CMD_IDE " reply (its 16-byte register block).
    static void CopyMiniportRegisters(uint8_t* previousOut, uint8_t* currentOut,
                                      const uint8_t* block);
    // The 8-bit sum of 512 IDENTIFY bytes, with its "Check Sum" line; not 0 means a wrong sum.
    static uint8_t CheckIdentifyChecksum(MessageLog* messages, const uint8_t* data);
    // "Sense Information : " and the lines of `senseLength` sense bytes with their hex dump.
    static void LogSenseData(const uint8_t* sense, int senseLength, std::vector<std::string>& lines);

    // The open-with-retries frame of the path overloads: opens `path` (plan.Attempts tries,
    // plan.WaitSeconds apart), clears the caller's log once it is open, runs step(handle) under
    // the step's exception guard and closes the handle. 10 when every open failed, 119 for an
    // exception while opening.
    template <class Step>
    uint8_t OnOpenDrive(const std::string& path, MessageLog* messages, const OpenRetries& plan,
                        Step&& step) {
        HANDLE drive = INVALID_HANDLE_VALUE;
        const uint8_t opened = OpenDriveWithRetries(path, messages, plan, drive);
        if (opened != ResultCode::ExecutionPass) return opened;
        if (messages) messages->clear();
        const uint8_t result = Guarded(messages, plan.StepLabel, plan.StepLibraryLine,
                                       [&]() -> uint8_t { return step(drive); });
        CloseDrive(drive);
        return result;
    }
    uint8_t OpenDriveWithRetries(const std::string& path, MessageLog* messages,
                                 const OpenRetries& plan, HANDLE& drive);
    // One open of the drive for reading and writing, shared with other handles.
    static HANDLE OpenDrive(const std::string& path);
    static void CloseDrive(HANDLE drive);

    // --- identity (Identify.cpp) ----------------------------------------------------------
    // IDENTIFY DEVICE, decoded into `identify` and the identity strings. Up to four commands
    // are sent; the path overload opens the drive with up to four attempts 3 s apart.
    uint8_t Identify(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                     int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit, _IDENTIFY* identify);
    uint8_t Identify(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                     int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit, _IDENTIFY* identify);
    // Decodes the IDENTIFY page in ReadBuffer into `identify` and the identity strings, with the
    // report lines in the log.
    uint8_t IdentifyTable(MessageLog* messages, _IDENTIFY* identify);
    // The 512-byte page at the start of ReadBuffer; throws when the buffer holds none.
    std::span<const uint8_t, 512> ReadBufferPage() const;
    std::string GetModelName() const { return ModelName; }
    std::string GetFirmwareRevision() const { return FirmwareRevision; }
    std::string GetVendorId() const { return VID; }
    std::string GetProductId() const { return PID; }
    // The firmware name at the start of the last data-in page.
    std::string GetVuFirmware();

    // The page being decoded, and the identity strings of the last successful decode.
    const uint8_t* IdentifyData = nullptr;
    std::string ModelName, FirmwareRevision, FirmwareVersion, SerialNumber, VID, PID, WorldWideName;
    std::string VuFirmware;

    // --- S.M.A.R.T. attributes (Smart.cpp) -------------------------------------------------
    // The three S.M.A.R.T. commands; the pages land in ReadBuffer.
    uint8_t SmartEnableOperations(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target);
    uint8_t SmartReadData(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target);
    uint8_t SmartReadAttributeThresholds(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target);
    // The attribute table as rows (emptied first) and as text lines in the log. `ProductCode` and
    // `CapacityClass` (nominal GB) choose the unit of attribute 0xF1. The path overload opens
    // the drive with up to four attempts 10 s apart.
    uint8_t GetSmartAttributeData(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                  std::vector<_SMART_ATTRIBUTE_DATA>* rows, int ModelType,
                                  int CapacityClass, int ProductCode);
    uint8_t GetSmartAttributeData(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                  std::vector<_SMART_ATTRIBUTE_DATA>* rows, int ModelType,
                                  int CapacityClass, int ProductCode);
    // One S.M.A.R.T. command with its features, under the guard of its own label.
    uint8_t SmartCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint8_t features,
                         int32_t inLength, const char* label);

    // --- ATA security erase (SecureErase.cpp) -----------------------------------------------
    // A password setting that can't be sent as it is: 214, nothing sent. Then IDENTIFY, and
    // refusals with nothing more sent: another unit than `expected` (209), no security feature set
    // (210), frozen (0), security already enabled or locked (208), password attempts expired
    // (211). Then SMART READ DATA, SET PASSWORD, IDENTIFY to see security enabled in both words,
    // ERASE PREPARE and ERASE UNIT with the user password of the setting (`watch` sees it sent),
    // then IDENTIFY until security shows disabled: 1, whatever ERASE UNIT reported. Every page
    // read from SET PASSWORD on must be the erasing drive's (the first page's identity): another
    // unit's counts as not read. Every other end after SET PASSWORD takes the password off
    // wherever the drive took it (UNLOCK when it is locked, DISABLE PASSWORD) unless a password
    // command could only cost an attempt or reach another unit (SET PASSWORD moved short, the
    // count expired, another unit's page in the drive's place), and says what stays: the
    // failure's own result when the password is seen gone (DISABLE PASSWORD passed, or a page
    // that showed it shows it no more), else 207 the password may be kept, 212 the drive locked,
    // 213 the drive unreadable after an ERASE UNIT that may have started (a try the drive's own
    // registers did not show refused), 215 security still shown after ERASE UNIT passed on a
    // page that a DISABLE PASSWORD the drive refused left unchanged. EraseFacts
    // holds what the outcome's words need beyond that. The path overload opens the drive with
    // up to four attempts 3 s apart.
    uint8_t SecureErase(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                        const DriveIdentity* expected = nullptr, EraseUnitWatch* watch = nullptr);
    uint8_t SecureErase(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                        const DriveIdentity* expected = nullptr, EraseUnitWatch* watch = nullptr);
    // The security commands, SET PASSWORD, PREPARE and ERASE UNIT tried up to twice (a retried
    // ERASE UNIT after a new ERASE PREPARE, which takes `prepareTimeoutSec` when it is above 0,
    // the erase's time-out otherwise), UNLOCK and DISABLE PASSWORD once; a pass clears the log.
    // A command that carries a password to compare is not sent when it could spend the drive's
    // last password attempt (the drive's five, less those this object saw refused).
    uint8_t SecuritySetPassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, bool levelHigh,
                                bool levelMaximum, bool master, bool user, const std::string& password,
                                uint16_t masterPasswordIdentifier);
    uint8_t SecurityErasePrepare(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target);
    uint8_t SecurityEraseUnit(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, bool normalErase,
                              bool enhancedErase, bool master, bool user, const std::string& password,
                              int32_t prepareTimeoutSec = 0);
    uint8_t SecurityDisablePassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, bool master,
                                    bool user, const std::string& password);
    uint8_t SecurityUnlock(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, bool master, bool user,
                           const std::string& password);
    // Password commands the drive failed since the last erase began: each may have cost an attempt.
    int PasswordRefusals = 0;
    EraseEndFacts EraseFacts;

    // The data of the last security command sent, and the IDENTIFY data of the last erase.
    _SECURITY_PASSWORD_BLOCK PasswordBlock = {};
    _IDENTIFY IdentifyInfo;

    // --- volumes, capacity and TRIM (VolumeQueries.cpp) ------------------------------------
    // Adds the free bytes of every readable volume root ("C:\") to freeBytes, appending lines to
    // the log (it clears nothing): 1 when every root answered, 132 without roots, 0 when a root
    // could not be read (freeBytes then holds only the readable roots' sum, as logged) or after an
    // exception.
    uint8_t GetFreeSpace(MessageLog* messages, const std::vector<std::string>& roots, int64_t* freeBytes);
    // IOCTL_DISK_GET_DRIVE_GEOMETRY on the path: 1, 0 when refused or all zero, 10, 119.
    uint8_t GetDriveGeometry(const std::string& path, DISK_GEOMETRY* geometry);
    // The geometry and its capacity class in decimal GB (-1 for none); the geometry's result.
    uint8_t GetNominalCapacity(const std::string& path, DISK_GEOMETRY* geometry, int* capacityGB);
    // Whether Windows has TRIM enabled for the drive: 1 or 0, -1 when it cannot tell.
    int GetTrimEnabled(const char* path);
    // Load the format libraries and look up their functions; a missing one shows a message box.
    bool LoadFormatEx();
    bool LoadShFormatDrive();

    // --- vendor-unique commands and the maker's pages (VendorCommands.cpp) --------------------
    // One vendor-unique request: the command block (0xFF/0xFC, 512 bytes out from the start of
    // WriteBuffer, whose first `length` bytes are kept in SaveBuffer and put back afterwards),
    // then the data phase (0xFF/0xFD) of `length` bytes, a whole number of 512-byte blocks:
    // `direction` 1 data in (to ReadBuffer), 0 data out (from WriteBuffer), any other no data.
    // A request that passes leaves the log empty. A length the sector count or the buffers
    // cannot carry is refused with result 4 before anything is sent.
    uint8_t VuByVendorCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                              const VuCommandBytes& command, int32_t direction, uint32_t length);
    uint8_t VU(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, const VuCommandBytes& command,
               int32_t direction, uint32_t length);
    // Opens the drive once (no retries; 10 without a line when it cannot).
    uint8_t VU(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
               const VuCommandBytes& command, int32_t direction, uint32_t length);

    // Reads the drive-information page into the members below: 2 (platform "TREVALO"),
    // 3 ("QUASK") or 178. The log is left empty, except by a path overload whose opens failed.
    int32_t GetHardwareModel(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target);
    int32_t GetHardwareModel(const std::string& path, MessageLog* messages, const _ATA_TARGET& target);
    // 1 with `info` filled for a known platform, 178 otherwise, 0 when the copy failed.
    uint8_t GetHardwareInfo(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                            _SSD_HARDWARE_INFO* info);

    // The link-speed code and the available reserved space in percent, from the tagged reply
    // pages; the path overloads open with up to four attempts 10 s apart.
    uint8_t ReadSataSpeed(const std::string& path, MessageLog* messages, const _ATA_TARGET& target, int* speedCode);
    uint8_t ReadSataSpeed(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, int* speedCode);
    uint8_t GetAvailableReservedSpace(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                      int* percent);
    uint8_t GetAvailableReservedSpace(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, int* percent);
    // The firmware name the update server knows the drive by; empty unless the result is 1.
    uint8_t GetFirmwareName(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                            std::string* name);

    // The EEPROM page into ReadBuffer, through the READ BUFFER pair, from a drive whose
    // drive-information page names a known platform (178 otherwise). At most four commands of
    // the pair may fail. The path overload opens with up to four attempts 10 s apart.
    uint8_t ReadEEPROM(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                       uint16_t Features, uint16_t SectorCount);
    uint8_t ReadEEPROM(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint16_t Features,
                       uint16_t SectorCount);
    // The identity fields of a 512-byte EEPROM page of `kind` (22); false when they could not be
    // taken. Blanks and 0xFF bytes of the text fields become zero bytes in the page.
    bool ParseEEPROM(int kind, uint8_t* page, _R9L_EEPROM_TABLE* table);

    // The last drive-information page read: its first bytes and what was parsed from it (the
    // platform code also goes to ProductCode).
    uint8_t InfoPage[kInfoPageCopySize] = {};
    DriveInformation HardwareInfo;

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

    // Request blocks of the direct ATA, buffered SCSI and direct SCSI transports.
    ATA_PASS_THROUGH_DIRECT AptDirect = {};
    SCSI_PASS_THROUGH_WITH_BUFFERS SptBuffer = {};
    SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER SptdBuffer = {};

    std::string Name;
    int32_t ProductCode = -1;
    // The path whose drive-information page set ProductCode (empty after a read by handle): a
    // caller that reads another drive does not take this drive's code for its own.
    std::string ProductCodePath;

    // Format libraries, loaded while the object is made and released with it; nothing calls
    // their functions.
    HMODULE FmifsModule = nullptr;
    HMODULE Shell32Module = nullptr;
    FARPROC FormatEx = nullptr;
    FARPROC EnableVolumeCompression = nullptr;
    FARPROC SHFormatDrive = nullptr;

    uint8_t Pattern[512] = {};
    std::string LastErrorText;
    _MESSAGE_REPLY ErrorMessage;
    int32_t VuScheme = 1;

    HiTimer Timer;

    // Every buffer comes from here (tests replace it to make an allocation fail).
    static uint8_t* (*Allocate)(uint32_t size);
    static void Release(uint8_t* buffer);

private:
    // Whether data out was reported moved short; ShortDataOutMoved then holds the bytes moved.
    bool DataOutMovedShort(AtaDataDirection direction, uint32_t returnedLength, uint32_t length);
    // One request sent and timed: DeviceIoControl with the same buffer in and out.
    struct SentRequest {
        bool ok = false;
        DWORD returned = 0;
        double elapsedSeconds = 0.0;
        std::string errorText;  // the system error of a failed call, taken at once
    };
    SentRequest SendRequest(HANDLE drive, DWORD code, void* request, DWORD size);
    // A tagged reply page read by `command`: its value into `value`, its report line from `line`.
    uint8_t ReadVuReplyValue(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                             const VuCommandBytes& command, int* value, std::string (*line)(int32_t));
    // Data out: the write buffer reserved for `length` bytes and filled as asked.
    bool PrepareWriteData(uint32_t length, int32_t randomFill, int32_t patternFill);

    struct PasswordData {
        uint16_t control;
        const std::string& password;
        uint16_t masterPasswordIdentifier;
    };
    // One security command (`data`: its password block; null: no data), under its own label.
    uint8_t SecurityCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint8_t command,
                            const char* label, const PasswordData* data, int32_t prepareTimeoutSec = 0,
                            int tries = kSecurityTries);
    // ERASE UNIT with the password taken, then the state read until security shows disabled
    // (1) or the deadline passes (then EndAfterEraseUnit).
    uint8_t EraseUnitAndVerify(HANDLE drive, MessageLog* messages, const _ATA_TARGET& direct,
                               const std::string& password, EraseUnitWatch* watch);
    // The erase's end after SET PASSWORD, when it was not seen to complete: before ERASE UNIT
    // (nothing runs: DISABLE PASSWORD is sent even to a drive that shows no password), or after
    // it, with the state read there. `cause` is the line that says why, or null.
    uint8_t EndBeforeEraseUnit(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                               const std::string& password, uint8_t failure, const char* cause = nullptr);
    uint8_t EndAfterEraseUnit(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                              const std::string& password, uint8_t eraseUnitResult, bool mayBeErasing,
                              bool read, const _IDENTIFY& state);
    // What an end saw: the page before its commands (or another unit's in its place), whether it
    // sent them at all, whether they took the password off as reported (DISABLE PASSWORD passed)
    // or the drive itself refused DISABLE PASSWORD, and the page after them.
    struct EndEvidence {
        bool readBefore = false;
        bool otherUnitBefore = false;
        _IDENTIFY before;
        bool removalSent = false;
        bool removalPassed = false;
        bool disableRefused = false;
        bool readAfter = false;
        _IDENTIFY after;
    };
    // Takes the password off as the page before (`evidence.before`) allows, then reads the state
    // again, and says what stays (EraseEndResult).
    uint8_t RecoverErasePassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                 const std::string& password, uint8_t failure, const char* cause,
                                 bool eraseUnitPassed, EndEvidence& evidence);
    // UNLOCK and DISABLE PASSWORD for a drive read locked, else DISABLE PASSWORD; what they came
    // to goes to `evidence`.
    void RemoveErasePassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                             const std::string& password, bool locked, EndEvidence& evidence);
    // What stays: `failure` when the password is seen gone, else 207, 212 or 215.
    uint8_t EraseEndResult(MessageLog* messages, uint8_t failure, const char* cause, bool eraseUnitPassed,
                           const EndEvidence& evidence);
    // One IDENTIFY attempt into `state`; true when it passed with a page of the erasing drive that
    // shows the security feature set. OtherUnitAnswered tells whether another unit's page came.
    bool ReadSecurityState(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, _IDENTIFY& state);
    // Reads the state until one read passes or `deadlineSeconds` have passed on the clock, each
    // read's time-out held within what is left.
    bool ReadSecurityStateUntil(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                double deadlineSeconds, _IDENTIFY& state);
    // Whether the page in ReadBuffer is the erasing drive's; another unit's gets its line.
    bool PageOfErasingDrive(MessageLog* messages);

    // What the tries of the last security command came to. A try counts as sent from the moment
    // it may have left (an exception or a time-out may follow), and as acted on unless the drive
    // itself refused it (DriveAborted).
    struct SecurityTries {
        int sent = 0;
        int notRefusedByDrive = 0;
        bool AllRefusedByDrive() const { return sent > 0 && notRefusedByDrive == 0; }
    };
    SecurityTries LastSecurityTries;
    // The identity of the drive being erased, from its first page (the confirmed drive's): every
    // later page that decides the erase's end must be this drive's.
    DriveIdentity ErasingIdentity;
    bool OtherUnitAnswered = false;  // the last state read got another unit's page

    void Init(std::string name);
    void SelectTransferEntry();
    void ReleaseFormatLibraries();
};

// The nominal capacity class of a disk of `totalBytes` bytes: 64, 120, 128, 250, 256, 512, 768 or
// 1024 GB when the total lies from N x 10^9 to (N + 1) x 10^9 bytes, else -1.
int NominalCapacityClass(uint64_t totalBytes);

// The system-error line: "Error Code : <" + code + "> -- " + message less its line end. A null
// or empty message leaves the line ending in "> -- ".
std::string FormatErrorCodeText(DWORD code, const char* message);

// The system's own message text for `code`, as FormatMessage gives it (line end included).
std::string SystemMessageText(DWORD code);

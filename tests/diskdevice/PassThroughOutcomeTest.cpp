// What each transport makes of the drive's answer: its own result codes, its lines and the
// registers it hands back, against simulated drives with scripted faults.
#include "AtaTestSupport.h"
#include "sim/Drive.h"

#include <algorithm>
#include <optional>

namespace {

enum Transport { AtaDirect, AtaBuffered, Ide, ScsiDirect, ScsiBuffered, CmdIde, Lsi, kTransports };

const char* const kTransportNames[kTransports] = {"direct ATA", "buffered ATA", "IDE", "direct SCSI",
                                                  "buffered SCSI", "CMD_IDE", "LSILOGIC"};

void Select(Transport transport, _ATA_TARGET& target) {
    switch (transport) {
    case AtaDirect: break;
    case AtaBuffered: target.Buffered = 1; break;
    case Ide: target.OsCode = 5; break;
    case ScsiDirect: target.SatPassThrough = 1; break;
    case ScsiBuffered: target.SatPassThrough = 1; target.Buffered = 1; break;
    case CmdIde: target.CmdIdeMiniport = 1; break;
    case Lsi: target.LsiMiniport = 1; break;
    default: break;
    }
}

enum class Command { Identify, SmartReadData };

class PassThroughOutcome : public AtaDriveTest {
protected:
    void SetUp() override {}  // every test describes its own drive

    void StartWith(const std::string& keys) {
        log.clear();
        Start(std::string("[drive]\npath = \\\\.\\PhysicalDrive0\n") + keys);
    }

    // Every reply reaches the caller `seconds` after the drive answered in time.
    void SlowReplies(double seconds) {
        sim::Machine& machine = Machine();
        machine.FindAs<sim::Drive>(kDrivePath)->TestAnswer = [&machine, seconds](sim::AtaExchange&) {
            machine.Clock().AdvanceSeconds(seconds);
        };
    }

    uint8_t Send(Transport transport, Command command) {
        _ATA_TARGET target = Target();
        Select(transport, target);
        if (command == Command::Identify)
            return Device().ATA(Drive(), &log, target, 0xEC, 0, 0, 0, 0, 0, 0, 512, 0);
        return Device().ATA(Drive(), &log, target, 0xB0, 0xD0, 0, 0, 0x4F, 0xC2, 0, 512, 0);
    }
};

struct Outcome {
    const char* name;
    const char* keys;  // description keys of the drive
    Command command;
    uint8_t results[kTransports];  // direct ATA, buffered ATA, IDE, direct SCSI, buffered SCSI, CMD_IDE, LSILOGIC
};

const Outcome kOutcomes[] = {
    {"ioctl fails", "fault = 0xB0 ioctl-error 31\n", Command::SmartReadData, {39, 34, 30, 165, 153, 98, 98}},
    // The port driver gives up on a command past the request's time-out (60 s here); the IDE
    // request has none, and its driver gives every command 10 s.
    {"past the time-out", "command-time = 60.5\n", Command::SmartReadData, {39, 34, 30, 165, 153, 98, 98}},
    {"time-out exactly met", "command-time = 60\n", Command::SmartReadData, {1, 1, 30, 1, 1, 1, 1}},
    {"IDE driver's time-out exactly met", "command-time = 10\n", Command::SmartReadData, {1, 1, 1, 1, 1, 1, 1}},
    {"error bit", "fault = 0xB0 error 0x51 0x04\n", Command::SmartReadData, {40, 35, 31, 170, 158, 99, 170}},
    {"data left as marked", "fault = 0xB0 no-data\n", Command::SmartReadData, {41, 36, 32, 167, 155, 100, 100}},
    {"marks followed by data", "identify-signature = no\nidentify-word = 0 0xCFCF\nidentify-word = 1 0xCFCF\n",
     Command::Identify, {1, 1, 1, 1, 1, 1, 1}},
    {"IDENTIFY signed with a bad sum", "fault = 0xEC bad-checksum 0x5A\n", Command::Identify,
     {41, 1, 1, 1, 1, 1, 1}},
    {"IDENTIFY unsigned with the error bit", "identify-signature = no\nfault = 0xEC error 0x51 0x04\n",
     Command::Identify, {41, 35, 31, 170, 158, 99, 170}},
    {"IDENTIFY unsigned", "identify-signature = no\n", Command::Identify, {1, 1, 1, 1, 1, 1, 1}},
    {"IDENTIFY", "", Command::Identify, {1, 1, 1, 1, 1, 1, 1}},
    {"SMART READ DATA", "", Command::SmartReadData, {1, 1, 1, 1, 1, 1, 1}},
};

bool HasLine(const MessageLog& log, const std::string& text) {
    for (const _MESSAGE_REPLY& line : log)
        if (line.Text == text) return true;
    return false;
}

TEST_F(PassThroughOutcome, ResultTable) {
    for (const Outcome& outcome : kOutcomes) {
        for (int t = 0; t < kTransports; ++t) {
            SCOPED_TRACE(std::string(outcome.name) + " through " + kTransportNames[t]);
            StartWith(outcome.keys);
            const uint8_t result = Send(Transport(t), outcome.command);
            EXPECT_EQ(result, outcome.results[t]);
            EXPECT_EQ(Requests().size(), 1u);
            if (result == ResultCode::ExecutionPass && outcome.command == Command::Identify) {
                // The page reached the caller: its model text, in ATA string order.
                uint8_t model[18];
                std::memcpy(model, Device().ReadBuffer + 54, sizeof model);
                SwapWordBytes(model, sizeof model);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(model), sizeof model), "SIMULATED SATA SSD");
            }
            TearDown();
        }
    }
}

TEST_F(PassThroughOutcome, IoctlFailureLine) {
    // A scripted error, and the port driver's own for a command past its time-out.
    const struct {
        const char* keys;
        const char* error;
    } cases[] = {{"fault = 0xB0 ioctl-error 31\n", "Error Code : <31> -- "},
                 {"command-time = 61\n", "Error Code : <121> -- "}};
    for (const auto& [keys, error] : cases) {
        for (int t = 0; t < kTransports; ++t) {
            SCOPED_TRACE(std::string(kTransportNames[t]) + ": " + keys);
            StartWith(keys);
            Send(Transport(t), Command::SmartReadData);
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back().Text.rfind(error, 0), 0u) << log.back().Text;
            EXPECT_EQ(log.back().Color, LogColor::Error);
            TearDown();
        }
    }
}

// A reply that came back, but later than the time-out by the caller's stopwatch: each transport's
// time-out result (the IDE pass-through does not time its request).
TEST_F(PassThroughOutcome, ReplyMeasuredTooSlow) {
    const uint8_t results[kTransports] = {43, 38, 1, 169, 157, 102, 102};
    for (int t = 0; t < kTransports; ++t) {
        SCOPED_TRACE(kTransportNames[t]);
        StartWith("");
        SlowReplies(60.5);
        EXPECT_EQ(Send(Transport(t), Command::SmartReadData), results[t]);
        TearDown();
    }
}

TEST_F(PassThroughOutcome, IdentifyChecksumLineOnlyThroughDirectAta) {
    StartWith("");
    EXPECT_EQ(Send(AtaDirect, Command::Identify), 1);
    EXPECT_TRUE(HasLine(log, "Check Sum = 00"));
    TearDown();

    StartWith("fault = 0xEC bad-checksum 0x5A\n");
    EXPECT_EQ(Send(AtaDirect, Command::Identify), 41);
    EXPECT_EQ(log.back().Text, "Check Sum = 5A");
    EXPECT_EQ(log.back().Color, LogColor::Trace);
    TearDown();

    StartWith("identify-signature = no\n");
    EXPECT_EQ(Send(AtaDirect, Command::Identify), 1);
    for (const _MESSAGE_REPLY& line : log) EXPECT_EQ(line.Text.rfind("Check Sum", 0), std::string::npos);
}

TEST_F(PassThroughOutcome, MiniportTimeOutLines) {
    StartWith("");
    SlowReplies(60.5);
    EXPECT_EQ(Send(CmdIde, Command::SmartReadData), ResultCode::ScsiMiniportIoctlTimeout);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].Text, "Timeout Spec. : 60 Sec.");
    EXPECT_EQ(log.back().Text, "DeviceIoControl Command Time : 60.50 Sec.");
    EXPECT_EQ(log.back().Color, LogColor::Trace);
}

// The lines of a S.M.A.R.T. READ DATA that the drive ends with status 0x51, error 0x04.
TEST_F(PassThroughOutcome, LinesOfAnAtaError) {
    const std::string sent = "Out : CMD=0xb0,  FR=0xd0, SC=0x00, SN=0x00, CL=0x4f, CH=0xc2, DEV=0x00";
    const std::string returned = " In : STS=0x51, ERR=0x04, SC=0x00, SN=0x00, CL=0x4f, CH=0xc2, DEV=0x00";
    const std::string sentAsReturned = " In : STS=0xb0, ERR=0xd0, SC=0x00, SN=0x00, CL=0x4f, CH=0xc2, DEV=0x00";
    struct Expected {
        Transport transport;
        std::vector<std::string> lines;  // the whole log, or its head for the SCSI transports
        bool senseFollows = false;
    };
    const Expected table[] = {
        {AtaDirect, {sent, returned}},
        {AtaBuffered, {sent, sent, returned}},
        {Ide, {sent, returned}},
        {CmdIde, {sent, returned}},
        {ScsiDirect, {sent, sentAsReturned, "SCSI Status : Check Condition", "Sense Information : "}, true},
        {ScsiBuffered, {sent, sentAsReturned, "SCSI Status : Check Condition", "Sense Information : "}, true},
        // A 64-bit program cannot give the LSILOGIC driver a sense address: no sense lines.
        {Lsi, {sent, sentAsReturned, "SCSI Status : Check Condition"}},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(kTransportNames[e.transport]);
        StartWith("fault = 0xB0 error 0x51 0x04\n");
        Send(e.transport, Command::SmartReadData);
        std::vector<std::string> texts = Texts(log);
        if (e.senseFollows) {
            ASSERT_GT(texts.size(), e.lines.size()) << "sense lines follow";
            texts.resize(e.lines.size());
        }
        EXPECT_EQ(texts, e.lines);
        const bool scsi = e.transport == ScsiDirect || e.transport == ScsiBuffered || e.transport == Lsi;
        for (size_t i = 0; i < log.size(); ++i)
            EXPECT_EQ(log[i].Color, scsi && i >= 2 ? LogColor::Error : LogColor::Trace) << log[i].Text;
        TearDown();
    }
}

TEST_F(PassThroughOutcome, DirectScsiKeepsStatusAndSenseOfAPassedCommand) {
    StartWith("");
    EXPECT_EQ(Send(ScsiDirect, Command::SmartReadData), 1);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[2].Text, "SCSI Status : Good");
    EXPECT_EQ(log[3].Text, "Sense Information : ");
    for (size_t i = 2; i < log.size(); ++i) EXPECT_EQ(log[i].Color, LogColor::Trace) << log[i].Text;
    TearDown();

    // The buffered one says nothing more.
    StartWith("");
    EXPECT_EQ(Send(ScsiBuffered, Command::SmartReadData), 1);
    EXPECT_EQ(log.size(), 2u);
}

// What the caller's register outputs hold after a command the drive failed with 0x51/0x04.
TEST_F(PassThroughOutcome, RegistersHandedBack) {
    struct Expected {
        Transport transport;
        uint8_t status;        // current[6]
        bool previousWritten;  // previous[0..4] replaced
    };
    const Expected table[] = {
        {AtaDirect, 0x51, true}, {AtaBuffered, 0x51, true}, {Ide, 0x51, false}, {CmdIde, 0x51, true},
        // SCSI requests return no task file: the caller gets the registers as sent.
        {ScsiDirect, 0xB0, true}, {ScsiBuffered, 0xB0, true}, {Lsi, 0xB0, true},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(kTransportNames[e.transport]);
        StartWith("fault = 0xB0 error 0x51 0x04\n");
        std::memset(previous, 0xEE, sizeof previous);
        std::memset(current, 0xEE, sizeof current);
        Send(e.transport, Command::SmartReadData);
        EXPECT_EQ(current[6], e.status);
        EXPECT_EQ(current[3], 0x4F);
        EXPECT_EQ(previous[0] != 0xEE, e.previousWritten) << Hex(previous, 8);
        if (e.transport == CmdIde) {
            EXPECT_EQ(previous[5], 0xEE) << "bytes the reply has no place for stay";
        }
        TearDown();
    }
}

// IDENTIFY carries 64 bytes of sense, S.M.A.R.T. 32: four or two lines of hex dump.
TEST_F(PassThroughOutcome, SenseLengthFollowsTheCommand) {
    struct Case {
        Transport transport;
        Command command;
        size_t dumpLines;
    };
    const Case cases[] = {{ScsiDirect, Command::SmartReadData, 2}, {ScsiDirect, Command::Identify, 4},
                          {ScsiBuffered, Command::SmartReadData, 2}, {ScsiBuffered, Command::Identify, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kTransportNames[c.transport]) +
                     (c.command == Command::Identify ? " IDENTIFY" : " SMART"));
        StartWith("identify-signature = no\nfault = 0xB0 error 0x51 0x04\nfault = 0xEC error 0x51 0x04\n");
        Send(c.transport, c.command);
        const std::vector<std::string> texts = Texts(log);
        const auto dump = std::find(texts.begin(), texts.end(), "Raw sense data (in hex):");
        ASSERT_NE(dump, texts.end());
        EXPECT_EQ(size_t(texts.end() - dump - 1), c.dumpLines);
        TearDown();
    }
}

// --- what the drive refuses and how little it sends ------------------------------------------------

// A command framed with a data phase that contradicts its protocol, straight through the direct
// ATA and the SAT transport (past ATA's own check): the drive aborts it and moves nothing, and
// neither transport reports it as passed.
TEST_F(PassThroughOutcome, PhaseMismatchesAreFailures) {
    const struct {
        const char* name;
        uint8_t command, features;
        AtaDataDirection direction;
    } cases[] = {
        {"IDENTIFY without data", 0xEC, 0, AtaNoData},
        {"IDENTIFY with data out", 0xEC, 0, AtaDataOut},
        {"READ DATA without data", 0xB0, 0xD0, AtaNoData},
        {"READ DATA with data out", 0xB0, 0xD0, AtaDataOut},
        {"ENABLE OPERATIONS with data in", 0xB0, 0xD8, AtaDataIn},
        {"ENABLE OPERATIONS with data out", 0xB0, 0xD8, AtaDataOut},
    };
    for (const auto& c : cases) {
        for (Transport transport : {AtaDirect, ScsiDirect}) {
            SCOPED_TRACE(std::string(c.name) + " through " + kTransportNames[transport]);
            StartWith("");
            const uint8_t smart = c.command == 0xB0;
            const uint8_t taskFile[8] = {c.features, 0, 0, uint8_t(smart ? 0x4F : 0), uint8_t(smart ? 0xC2 : 0), 0,
                                         c.command, 0};
            const uint8_t high[8] = {};
            const uint32_t length = c.direction == AtaNoData ? 0 : 512;
            const int32_t protocol = c.direction == AtaDataIn ? 4 : c.direction == AtaDataOut ? 5 : 3;
            const uint8_t result =
                transport == AtaDirect
                    ? Device().AtaPassThroughDirect(Drive(), &log, previous, current, high, taskFile, c.direction,
                                                    length, 0, false, 60, 0)
                    : Device().ScsiPassThroughDirect(Drive(), &log, previous, current, high, taskFile, c.direction,
                                                     length, 0, false, 60, 0, protocol, 32);
            EXPECT_EQ(result, transport == AtaDirect ? ResultCode::AtaPassThroughDirectAtaCommandFailed
                                                     : ResultCode::ScsiPassThroughDirectScsiStatusError);
            const std::vector<sim::AtaRecord>& received = Machine().FindAs<sim::Drive>(kDrivePath)->AtaLog();
            EXPECT_EQ(received.size(), 1u) << "the drive, not the translator, refused it";
            if (c.direction == AtaDataIn) {
                EXPECT_EQ(Hex(Device().ReadBuffer, 5), "CF CF CF CF 00 ") << "no data moved";
            }
            TearDown();
        }
    }
}

// `short-data 100`: the ATA and SCSI requests and both miniport blocks hand back the bytes moved,
// and a short page is missing data with a line that says how short; the IDE request's byte count
// shows it too.
TEST_F(PassThroughOutcome, ShortTransfers) {
    const struct {
        Transport transport;
        uint8_t result;
        const char* line;  // the last line, or null
    } cases[] = {
        {AtaDirect, 41, "IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing : 100 of 512 bytes"},
        {AtaBuffered, 36, "IOCTL_ATA_PASS_THROUGH - Data Missing : 100 of 512 bytes"},
        {Ide, 32, nullptr},
        {ScsiDirect, 167, "IOCTL_SCSI_PASS_THROUGH_DIRECT - Data Missing : 100 of 512 bytes"},
        {ScsiBuffered, 155, "IOCTL_SCSI_PASS_THROUGH - Data Missing : 100 of 512 bytes"},
        {CmdIde, 100, "IOCTL_SCSI_MINIPORT - Data Missing : 100 of 512 bytes"},
        {Lsi, 100, "IOCTL_SCSI_MINIPORT - Data Missing : 100 of 512 bytes"},
    };
    for (Command command : {Command::Identify, Command::SmartReadData}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kTransportNames[c.transport]) +
                         (command == Command::Identify ? " IDENTIFY" : " SMART"));
            StartWith("fault = 0xEC short-data 100\nfault = 0xB0 short-data 100\n");
            EXPECT_EQ(Send(c.transport, command), c.result);
            if (c.line) {
                EXPECT_EQ(log.back().Text, c.line);
                EXPECT_EQ(log.back().Color, LogColor::Error);
            }
            // Identify retries, and decodes a page only where the transport let one through.
            _IDENTIFY identify;
            log.clear();
            _ATA_TARGET target = Target();
            Select(c.transport, target);
            const uint8_t identified = Device().Identify(Drive(), &log, target, 0, 0, 0, &identify);
            EXPECT_EQ(identified, c.result);
            EXPECT_EQ(identify.Valid, c.result == ResultCode::ExecutionPass);
            TearDown();
        }
    }
}

// Data out reported short is data missing as well, on every transport that reports a length: the
// drive holds only the bytes that came (SET PASSWORD's block cut after 20 bytes keeps 18 of its 32
// password bytes). One that leaves the length as sent can't tell.
TEST_F(PassThroughOutcome, ShortDataOut) {
    const struct {
        Transport transport;
        uint8_t result;
        const char* line;
    } cases[] = {
        {AtaDirect, 41, "IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing : 20 of 512 bytes"},
        {AtaBuffered, 36, "IOCTL_ATA_PASS_THROUGH - Data Missing : 20 of 512 bytes"},
        {ScsiDirect, 167, "IOCTL_SCSI_PASS_THROUGH_DIRECT - Data Missing : 20 of 512 bytes"},
        {ScsiBuffered, 155, "IOCTL_SCSI_PASS_THROUGH - Data Missing : 20 of 512 bytes"},
        {CmdIde, 100, "IOCTL_SCSI_MINIPORT - Data Missing : 20 of 512 bytes"},
        {Lsi, 100, "IOCTL_SCSI_MINIPORT - Data Missing : 20 of 512 bytes"},
    };
    const std::string password = "0123456789abcdefghijklmnopqrstuv";
    for (const auto& c : cases) {
        for (const bool asSent : {false, true}) {
            SCOPED_TRACE(std::string(kTransportNames[c.transport]) + (asSent ? ", length left as sent" : ""));
            StartWith(std::string("security = supported\nfault = 0xF1 short-data 20\n") +
                      (asSent ? "miniport-data-length = as-sent\nsat-data-length = as-sent\n" : ""));
            _ATA_TARGET target = Target();
            Select(c.transport, target);
            const uint8_t result = Device().SecuritySetPassword(Drive(), &log, target, true, false, false, true, password, 0);
            const sim::SecurityPassword& stored = Machine().FindAs<sim::Drive>(kDrivePath)->Security.userPassword;
            EXPECT_EQ(std::string(stored.begin(), stored.end()), password.substr(0, 18) + std::string(14, '\0'));
            // The ATA requests always report the bytes moved.
            const bool told = !asSent || c.transport == AtaDirect || c.transport == AtaBuffered;
            EXPECT_EQ(result, told ? c.result : ResultCode::ExecutionPass);
            EXPECT_EQ(Device().ShortDataOutMoved, told ? std::optional<uint32_t>(20) : std::nullopt);
            // A pass clears the log: its last line is read only where the expectation left one.
            if (told) {
                ASSERT_FALSE(log.empty());
                EXPECT_EQ(log.back().Text, c.line);
            }
            TearDown();
        }
    }
}

// A miniport need not lower its block's data length: one that leaves it as sent gets the checks of
// the data itself, the marks that a drive which sent nothing leaves in place.
TEST_F(PassThroughOutcome, AMiniportThatLeavesTheDataLengthAsSent) {
    const struct {
        const char* fault;
        uint8_t result;
    } cases[] = {
        {"", 1},
        {"fault = 0xB0 short-data 100\n", 1},  // nothing tells a short page from a whole one
        {"fault = 0xB0 no-data\n", 100},
    };
    for (const auto& c : cases) {
        for (Transport transport : {CmdIde, Lsi}) {
            SCOPED_TRACE(std::string(kTransportNames[transport]) + " " + c.fault);
            StartWith(std::string("miniport-data-length = as-sent\n") + c.fault);
            EXPECT_EQ(Send(transport, Command::SmartReadData), c.result);
            EXPECT_EQ(log.back().Text.find(" of 512 bytes"), std::string::npos);
            TearDown();
        }
    }
}

// A port driver that reports its own count of bytes moved in the SCSI requests' DataTransferLength,
// whatever the bridge moved: the platform table with a DeviceIoControl that rewrites the field.
class ReportedScsiLength {
public:
    explicit ReportedScsiLength(ULONG length) : simOps_(platform::Api()), ops_(simOps_) {
        forward_ = simOps_.DeviceIoControl;
        length_ = length;
        ops_.DeviceIoControl = &Control;
        platform::Install(ops_);
    }
    ~ReportedScsiLength() { platform::Install(simOps_); }

private:
    static BOOL WINAPI Control(HANDLE drive, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED overlapped) {
        const BOOL ok = forward_(drive, code, in, inSize, out, outSize, returned, overlapped);
        static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) ==
                      offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength));
        if (ok && (code == IOCTL_SCSI_PASS_THROUGH || code == IOCTL_SCSI_PASS_THROUGH_DIRECT) &&
            outSize >= sizeof(SCSI_PASS_THROUGH))
            std::memcpy(static_cast<uint8_t*>(out) + offsetof(SCSI_PASS_THROUGH, DataTransferLength), &length_,
                        sizeof length_);
        return ok;
    }

    const platform::Ops& simOps_;
    platform::Ops ops_;  // in force while this lives
    static inline decltype(&::DeviceIoControl) forward_ = nullptr;
    static inline ULONG length_ = 0;
};

// A SCSI request whose returned DataTransferLength is 1 to one less than sent has data missing,
// with a line naming both lengths; 0 or the length as sent (drivers that don't report it) leave the
// data to speak for itself.
TEST_F(PassThroughOutcome, ScsiRequestsJudgeTheReturnedDataLength) {
    constexpr ULONG kAsMoved = ~0u;  // the bridge's own count, as the drive moved it
    const struct {
        const char* name;
        const char* keys;
        ULONG reported;
        bool missing;
    } cases[] = {
        {"0, the whole page moved", "", 0, false},
        {"0, nothing moved", "fault = 0xEC no-data\n", 0, true},
        {"1", "", 1, true},
        {"160, as moved", "fault = 0xEC short-data 160\n", kAsMoved, true},
        {"511", "", 511, true},
        {"as sent, the whole page moved", "sat-data-length = as-sent\n", kAsMoved, false},
        // Nothing tells this short page from a whole one: the marks were overwritten.
        {"as sent, 160 bytes moved", "sat-data-length = as-sent\nfault = 0xEC short-data 160\n", kAsMoved, false},
    };
    for (const auto& c : cases) {
        for (Transport transport : {ScsiDirect, ScsiBuffered}) {
            SCOPED_TRACE(std::string(kTransportNames[transport]) + ", returned length " + c.name);
            StartWith(c.keys);
            std::optional<ReportedScsiLength> reported;
            if (c.reported != kAsMoved) reported.emplace(c.reported);
            const uint8_t missing = transport == ScsiDirect ? 167 : 155;
            EXPECT_EQ(Send(transport, Command::Identify), c.missing ? missing : 1);
            const bool named = c.missing && c.reported != 0;
            const std::string line = std::string(FindErrorCode(missing)->Message) + " : " +
                                     std::to_string(c.reported == kAsMoved ? 160 : c.reported) + " of 512 bytes";
            EXPECT_EQ(HasLine(log, line), named);
            reported.reset();
            TearDown();
        }
    }
}

// A data-in of eight sectors that brings one: missing, whatever the one sector holds.
TEST_F(PassThroughOutcome, ScsiRequestsRefuseAMultiSectorReadThatBringsOneSector) {
    for (Transport transport : {ScsiDirect, ScsiBuffered}) {
        SCOPED_TRACE(kTransportNames[transport]);
        StartWith("fault = 0xB0 short-data 512\n");
        _ATA_TARGET target = Target();
        Select(transport, target);
        const uint8_t missing = transport == ScsiDirect ? 167 : 155;
        EXPECT_EQ(Device().ATA(Drive(), &log, target, 0xB0, 0xD0, 8, 0, 0x4F, 0xC2, 0, 4096, 0), missing);
        EXPECT_TRUE(HasLine(log, std::string(FindErrorCode(missing)->Message) + " : 512 of 4096 bytes"));
        TearDown();
    }
}

// Fixed-format sense from the drive's translator, end to end: the lines of an ATA error through
// both SCSI requests, in order and in red.
TEST_F(PassThroughOutcome, FixedFormatSenseLines) {
    for (Transport transport : {ScsiDirect, ScsiBuffered}) {
        SCOPED_TRACE(kTransportNames[transport]);
        StartWith("sat-sense = fixed\nfault = 0xB0 error 0x51 0x04\n");
        EXPECT_EQ(Send(transport, Command::SmartReadData), transport == ScsiDirect ? 170 : 158);
        const std::vector<std::string> texts = Texts(log);
        // Error 0x04, status 0x51, device and count 0 in the information field; LBA mid and high
        // in the command-specific one.
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
                  (std::vector<std::string>{"SCSI Status : Check Condition", "Sense Information : ",
                                            "Fixed format, current;    Sense key: Aborted Command",
                                            "Additional sense: No additional sense information",
                                            "  Info fld=0x4510000 [72417280] ", "Raw sense data (in hex):",
                                            "    f0 00 0b 04 51 00 00 0a  00 00 4f c2 00 00 00 00        ",
                                            "    00 00                                                   "}));
        for (size_t i = 2; i < log.size(); ++i) EXPECT_EQ(log[i].Color, LogColor::Error) << log[i].Text;
        TearDown();
    }
}

// --- buffers that cannot grow -------------------------------------------------------------------

int g_allocations = 0;
int g_failFrom = 0;
uint8_t* AllocateUntil(uint32_t size) {
    ++g_allocations;
    if (g_allocations >= g_failFrom) return nullptr;
    return new uint8_t[size];
}

TEST_F(PassThroughOutcome, BuffersThatCannotGrow) {
    struct Case {
        const char* name;
        Transport transport;
        int32_t in, out;
        int failFrom;          // the allocation that fails, counting from 1
        uint8_t result;
        int outputs;           // 0 untouched, 1 cleared, 2 the sent registers
    };
    const Case cases[] = {
        {"direct ATA read buffer", AtaDirect, 300000, 0, 1, 15, 1},
        {"direct ATA write buffer", AtaDirect, 0, 300000, 1, 16, 1},
        {"direct SCSI read buffer", ScsiDirect, 300000, 0, 1, 15, 2},
        {"buffered ATA request", AtaBuffered, 300000, 0, 1, 137, 0},
        {"buffered ATA write buffer", AtaBuffered, 0, 300000, 2, 16, 0},
        {"CMD_IDE request", CmdIde, 300000, 0, 1, 137, 0},
        {"LSILOGIC write buffer", Lsi, 0, 300000, 2, 16, 0},
    };
    uint8_t* (*const saved)(uint32_t) = DiskDevice::Allocate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith("");
        std::memset(previous, 0xEE, sizeof previous);
        std::memset(current, 0xEE, sizeof current);
        _ATA_TARGET target = Target();
        Select(c.transport, target);
        g_allocations = 0;
        g_failFrom = c.failFrom;
        DiskDevice::Allocate = &AllocateUntil;
        // S.M.A.R.T. takes data of any length.
        const uint8_t result = Device().ATA(Drive(), &log, target, 0xB0, 0xD5, 0, 0, 0x4F, 0xC2, 0, c.in, c.out);
        DiskDevice::Allocate = saved;
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(Requests().empty()) << "nothing is sent";
        const uint8_t expected6 = c.outputs == 0 ? 0xEE : c.outputs == 1 ? 0x00 : 0xB0;
        EXPECT_EQ(current[6], expected6);
        TearDown();
    }
}

}  // namespace

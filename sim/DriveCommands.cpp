// The commands every simulated drive models: IDENTIFY DEVICE and the three S.M.A.R.T. commands
// the program sends.
#include "sim/DriveCommands.h"

#include "sim/DriveProfile.h"

namespace sim {
namespace {

constexpr uint8_t kCommandIdentify = 0xEC;
constexpr uint8_t kCommandSmart = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;
constexpr uint8_t kSmartEnableOperations = 0xD8;
constexpr uint8_t kSmartSignatureMid = 0x4F;
constexpr uint8_t kSmartSignatureHigh = 0xC2;

// A page given as a file wins over the one the profile builds.
AtaReply PageReply(const std::optional<AtaPage>& given, AtaPage (*build)(const DriveProfile&),
                   const DriveProfile& profile) {
    const AtaPage page = given ? *given : build(profile);
    return Passed({page.begin(), page.end()});
}

AtaReply Identify(Drive& drive, const AtaExchange&) {
    DriveProfile& profile = drive.Profile();
    // A bridge that caches IDENTIFY keeps the first page it read and answers with it from then on.
    if (profile.identifyCached && !profile.identifyPage) profile.identifyPage = BuildIdentifyPage(profile);
    return PageReply(profile.identifyPage, BuildIdentifyPage, profile);
}

// A drive takes a S.M.A.R.T. command only when it has the feature set and the command carries
// its signature in LBA mid and high.
bool SmartAccepted(const DriveProfile& profile, const AtaRegisters& r) {
    return profile.smartSupported && r.lbaMid == kSmartSignatureMid && r.lbaHigh == kSmartSignatureHigh;
}

AtaReply SmartEnableOperations(Drive& drive, const AtaExchange& exchange) {
    if (!SmartAccepted(drive.Profile(), exchange.current)) return Aborted();
    drive.Profile().smartEnabled = true;
    return Passed();
}

// The two pages are read only while S.M.A.R.T. is enabled.
AtaReply SmartReadData(Drive& drive, const AtaExchange& exchange) {
    const DriveProfile& profile = drive.Profile();
    if (!SmartAccepted(profile, exchange.current) || !profile.smartEnabled) return Aborted();
    return PageReply(profile.smartDataPage, BuildSmartDataPage, profile);
}

AtaReply SmartReadThresholds(Drive& drive, const AtaExchange& exchange) {
    const DriveProfile& profile = drive.Profile();
    if (!SmartAccepted(profile, exchange.current) || !profile.smartEnabled) return Aborted();
    return PageReply(profile.smartThresholdPage, BuildSmartThresholdPage, profile);
}

const AtaCommandEntry kIdentifyCommands[] = {
    {kCommandIdentify, std::nullopt, AtaProtocol::PioDataIn, Identify},
};

const AtaCommandEntry kSmartCommands[] = {
    {kCommandSmart, kSmartEnableOperations, AtaProtocol::NonData, SmartEnableOperations},
    {kCommandSmart, kSmartReadData, AtaProtocol::PioDataIn, SmartReadData},
    {kCommandSmart, kSmartReadThresholds, AtaProtocol::PioDataIn, SmartReadThresholds},
};

}  // namespace

DataPhase PhaseOf(AtaProtocol protocol) {
    switch (protocol) {
    case AtaProtocol::PioDataIn: return DataPhase::In;
    case AtaProtocol::PioDataOut: return DataPhase::Out;
    case AtaProtocol::NonData: break;
    }
    return DataPhase::None;
}

AtaReply Passed(std::vector<uint8_t> data) { return {kAtaStatusReady, 0, std::move(data)}; }
AtaReply Aborted() { return {kAtaStatusError, kAtaErrorAbort, {}}; }

std::span<const AtaCommandEntry> IdentifyCommands() { return kIdentifyCommands; }
std::span<const AtaCommandEntry> SmartCommands() { return kSmartCommands; }

}  // namespace sim

// The SCSI/ATA translator of a simulated drive: reads the SAT ATA PASS-THROUGH (12) and (16)
// CDBs that the SCSI requests carry, turns them into one ATA command, and turns the drive's
// answer into a SCSI status with sense data, as a SAT translator does.
#pragma once

#include "sim/Drive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// The data direction that the SCSI request (not the CDB) announces.
enum class HostDirection { Out, In, Unspecified };

// A SCSI status with the sense data that goes with it (empty for GOOD).
struct ScsiAnswer {
    uint8_t status = 0;
    std::vector<uint8_t> sense;
};

// One ATA PASS-THROUGH command as the translator read it.
struct SatCommand {
    AtaExchange exchange;        // registers, 48-bit flag and data phase; no data yet
    bool checkCondition = false;  // CK_COND: return the ATA registers also on success
};

// Reads `cdb` for a request that moves `hostLength` bytes in `direction`. A CDB the translator
// refuses (another operation code, a length that does not fit the operation code, a protocol it
// does not carry, transfer bits that contradict the protocol or the request) gives false with
// the CHECK CONDITION answer in `refusal`; nothing reaches the drive then.
bool DecodeSatCdb(const uint8_t* cdb, size_t cdbLength, HostDirection direction, uint32_t hostLength,
                  SenseFormat format, SatCommand& command, ScsiAnswer& refusal);

// The answer to a command the drive executed: CHECK CONDITION with the ATA registers when the
// returned status has ERR set (ABORTED COMMAND) or CK_COND asked for them (RECOVERED ERROR,
// ATA PASS THROUGH INFORMATION AVAILABLE); GOOD without sense otherwise.
ScsiAnswer SatAnswer(const SatCommand& command, SenseFormat format);

// A bridge's own answer: its status, with sense of its key, ASC and ASCQ when given (in `format`,
// without the ATA registers).
ScsiAnswer BridgeScsiAnswer(const BridgeAnswer& answer, SenseFormat format);

}  // namespace sim

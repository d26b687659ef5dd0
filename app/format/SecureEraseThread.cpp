/*
 * Fills the erase worker's parameter block from a drive's bus text and runs the erase on the
 * thread. SecureEraseParamFor sets only the device, drive, bus flags and result, and leaves
 * identity, report and watch for the caller to set; Execute goes on only with both a device and a
 * drive, and RunSecureErase copies the result and the report back after DiskDevice::SecureErase
 * returns.
 */
#include "app/format/SecureEraseThread.h"

#include "app/BusFlags.h"
#include "diskdevice/MessageLog.h"

_SECURE_ERASE_PARAM SecureEraseParamFor(DiskDevice* device, _HARD_DRIVE* drive, uint8_t* result) {
    const BusFlags flags = BusFlagsOf(drive ? drive->BusType : std::string());
    return {device, drive, uint8_t(flags.CmdIdeMiniport), 0, uint8_t(flags.SatPassThrough), uint8_t(flags.LsiMiniport),
            result, std::nullopt, nullptr, nullptr};
}

SecureEraseThread::SecureEraseThread(const _SECURE_ERASE_PARAM* param) : Param(param ? *param : _SECURE_ERASE_PARAM{}) {}

// Joins the thread first, so Execute never outlives the copied Param.
SecureEraseThread::~SecureEraseThread() { WaitFor(); }

void SecureEraseThread::Execute() {
    if (Param.Device && Param.Drive) RunSecureErase();
}

void SecureEraseThread::RunSecureErase() {
    MessageLog log;
    _ATA_TARGET target = AtaTargetOf(*Param.Drive);
    target.TimeoutSec = 60;
    target.Buffered = 0;
    target.CmdIdeMiniport = Param.CmdIdeMiniport;
    target.PortIo = Param.PortIo;
    target.SatPassThrough = Param.SatPassThrough;
    target.LsiMiniport = Param.LsiMiniport;
    const uint8_t result = Param.Device->SecureErase(Param.Drive->Device_Path, &log, target,
                                                     Param.Identity ? &*Param.Identity : nullptr, Param.Watch);
    if (Param.Report) {
        Param.Report->passwordSent = PasswordTextOf(Param.Device->PasswordBlock);
        Param.Report->facts = Param.Device->EraseFacts;
    }
    if (Param.Result) *Param.Result = result;
}

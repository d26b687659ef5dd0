/*
 * Runs one secure erase with a throwaway log, a 60-second time-out and unbuffered data, and stores
 * the result when asked.
 */
#include "app/SecureEraseThread.h"

#include "diskdevice/MessageLog.h"

void RunSecureErase(DiskDevice& device, const std::string& path, _ATA_TARGET target, uint8_t* result) {
    MessageLog log;
    target.TimeoutSec = 60;
    target.Buffered = 0;
    const uint8_t erased = device.SecureErase(path, &log, target);
    if (result) *result = erased;
}

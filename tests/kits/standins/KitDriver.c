/* Stand-in for a kit's kernel driver, for test programs and the simulated build only. It creates
 * no device and touches nothing: it exists because a kit counts as ready only once its
 * kernel-driver service runs, and a service starts only with a real driver image. The unload
 * routine is empty but must be there: without one a driver cannot be stopped, so its service
 * and file could never be removed again. */
#include <ddk/wdm.h>

static VOID NTAPI KitDriverUnload(PDRIVER_OBJECT driver) { (void)driver; }

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    (void)registryPath;
    driver->DriverUnload = KitDriverUnload;
    return STATUS_SUCCESS;
}

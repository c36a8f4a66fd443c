// Shared inside the wdm area: the verifier's records and the I/O manager's own IRPs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/usb.h"
#include "win/wdm.h"

namespace hxt::wdm {

// Records a rule broken by a driver (the verifier's finding).
void Violation(const std::string& what);
// Records a violation unless the current IRQL is at most max.
void RequireIrql(KIRQL max, const char* call);
std::string Hex(uint32_t v);

// Who made an IRP, and so what happens when its completion reaches the top.
enum class IrpOrigin : uint8_t {
    Driver = 1,    // IoAllocateIrp: its owner must stop completion with MORE_PROCESSING_REQUIRED
    Control = 2,   // IoBuildDeviceIoControlRequest: status to the caller's block, event set, freed
    Power = 3,     // PoRequestPowerIrp: the requester's callback, then freed
    Platform = 4,  // the PnP manager's and the client's: the sender waits for IoManagerContext's event
};

// A request sent by the platform itself (PnP manager, power manager, client).
struct PlatformRequest {
    KEVENT done;
};

// Power requests: what PoRequestPowerIrp keeps until the IRP comes back.
struct PowerRequest {
    PDEVICE_OBJECT device;
    UCHAR minor;
    POWER_STATE state;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
};

// IRPs of the platform (tracked = pool, counted and open to injected failures).
PIRP NewIrp(CCHAR stackSize, bool tracked, IrpOrigin origin);
// Frees an IRP of any origin without the verifier's driver checks.
void DeleteIrp(PIRP irp);
// Sends an IRP made by the platform to the top of device's stack and waits for it; finished
// tells whether its completion reached the top (only then may the sender free it).
NTSTATUS SendAndWait(PDEVICE_OBJECT device, PIRP irp, bool* finished);
// The verifier's notes on a live IRP.
bool IrpIsLive(PIRP irp);
size_t LiveIrpCount();
// Held spin locks inside [begin, end).
size_t HeldLocksIn(const void* begin, size_t bytes);
size_t HeldLockCount();

// MDLs that the I/O manager makes for a client's buffer (not the driver's pool).
PMDL NewPlatformMdl(PVOID va, ULONG length);

// Device interfaces: the link names enabled for a class, and the device a link name leads to.
PDEVICE_OBJECT DeviceForInterface(const std::u16string& link, bool* enabled);
void ForgetInterfacesOf(PDEVICE_OBJECT pdo);
std::vector<std::u16string> EnabledInterfaces(const GUID& guid);

// The simulated function's instance name for a PDO ("" when the PDO is not one).
std::u16string InstanceOf(PDEVICE_OBJECT pdo);

// The GUID as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::u16string GuidText(const GUID& g);

}  // namespace hxt::wdm

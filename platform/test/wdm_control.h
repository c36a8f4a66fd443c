// Test controls of the wdm area: the verifier's findings, the Plug and Play and power manager,
// the simulated USB printer function below a function driver, and a client that opens device
// interfaces. System code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/usb.h"
#include "win/wdm.h"

namespace hxt::test::wdm {

// ---- Verifier (always on) ------------------------------------------------------------------
std::vector<std::string> Violations();
void ResetVerifier();
size_t LiveIrps();
size_t HeldSpinLocks();

// ---- Driver images ---------------------------------------------------------------------------
// Loads a driver image by module name ("usbprn.sys") and calls its DriverEntry; null on failure
// with the reason in status.
PDRIVER_OBJECT LoadDriver(const char* image, NTSTATUS* status);
// Calls the unload routine, frees the driver object and the image. Devices left are a violation.
void UnloadDriver(PDRIVER_OBJECT driver);

// ---- The simulated USB printer function --------------------------------------------------------
enum class Completion {
    Inline,    // completed before IoCallDriver returns
    Deferred,  // completed soon by the function's own thread
    Held,      // kept until Release (or cancel, or abort of its pipe)
};

struct UsbFunctionScript {
    std::vector<uint8_t> deviceDescriptor;
    std::vector<uint8_t> configDescriptor;  // the whole configuration, as the device returns it
    DEVICE_CAPABILITIES capabilities{};
    ULONG portStatus = USBD_PORT_CONNECTED | USBD_PORT_ENABLED;
    std::u16string instance = u"USB\\VID_0A5F&PID_0081\\6&1A2B3C4D&0&1";
    bool cancelable = true;  // held and deferred transfers can be cancelled
};

// A printer function: one interface (class 7, subclass 1, protocol 2) with a bulk OUT endpoint
// 0x01 and a bulk IN endpoint 0x82, then pipes - 2 further bulk OUT endpoints; capabilities with
// S1..S3 mapped to D3 and wake from D2.
UsbFunctionScript PrinterScript(int pipes = 2);

struct UrbRecord {
    USHORT function;
    int pipe;  // index in the interface's pipe table, -1 for none
    ULONG length;  // asked for
    ULONG flags;
    ULONG moved;
    USBD_STATUS status;
};

struct PowerRecord {
    POWER_STATE_TYPE type;
    ULONG state;
};

class UsbFunction {
public:
    explicit UsbFunction(UsbFunctionScript script);
    ~UsbFunction();
    UsbFunction(const UsbFunction&) = delete;
    UsbFunction& operator=(const UsbFunction&) = delete;

    // Plug and Play manager: the minor codes in legal order; an illegal step sends nothing and
    // answers STATUS_INVALID_DEVICE_STATE. A failed start is followed by a remove, a failed query
    // by its cancel.
    NTSTATUS PlugIn(PDRIVER_OBJECT driver);  // add-device, then start
    NTSTATUS Start();
    NTSTATUS QueryStop();
    NTSTATUS Stop();
    NTSTATUS CancelStop();
    NTSTATUS QueryRemove();
    NTSTATUS CancelRemove();
    NTSTATUS Remove();
    NTSTATUS SurpriseRemove();  // the function is gone; then surprise removal
    bool Removed() const;
    PDEVICE_OBJECT Pdo() const;
    PDEVICE_OBJECT Fdo() const;  // the device attached on the PDO, null when none

    // Power manager.
    NTSTATUS SetSystemPower(SYSTEM_POWER_STATE state);
    NTSTATUS SystemControl(UCHAR minor);
    struct Pending;
    Pending* BeginWaitWake(SYSTEM_POWER_STATE state);
    NTSTATUS FinishWaitWake(Pending* wake);
    void SignalWake();
    bool WaitWakeHeld() const;  // a wait-wake request waits at the function

    // The function's behaviour.
    void SetCompletion(Completion mode);
    size_t Held() const;
    size_t Release(size_t n = SIZE_MAX);  // completes the oldest held transfers
    void StallNext(int pipe, int after = 0);  // the transfer after the next after ones stalls and halts the pipe
    void ShortNext(int pipe, ULONG bytes);  // the next transfer moves at most bytes
    void FailNext(ULONG code, USHORT urbFunction, NTSTATUS status);  // code 0x220003 needs urbFunction
    void QueueInput(int pipe, const std::vector<uint8_t>& bytes);
    void SetPortStatus(ULONG bits);

    // What the function saw.
    std::vector<uint8_t> Received(int pipe) const;
    std::vector<UrbRecord> Urbs() const;
    size_t PortResets() const;
    std::vector<PowerRecord> PowerLog() const;
    std::vector<UCHAR> SystemControlLog() const;
    DEVICE_POWER_STATE DevicePower() const;
    std::u16string InterfaceName(const GUID& guid) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// ---- Client --------------------------------------------------------------------------------------
struct Handle;
struct Request;
struct Result {
    NTSTATUS status;
    ULONG_PTR information;
};

std::vector<std::u16string> Interfaces(const GUID& guid);
// path: an enabled interface's link name, then optionally "\" and what the driver reads as the
// file name ("\PIPE01"). access: GENERIC_READ / GENERIC_WRITE / FILE_READ_DATA / FILE_WRITE_DATA.
NTSTATUS Open(const std::u16string& path, ACCESS_MASK access, Handle** handle);
NTSTATUS Close(Handle* handle);
Result Read(Handle* handle, void* buffer, ULONG length);
Result Write(Handle* handle, const void* data, ULONG length);
Result Ioctl(Handle* handle, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength);
// Sends a read or write and returns before it completes; Finish waits for it and frees it.
Request* BeginRead(Handle* handle, void* buffer, ULONG length);
Request* BeginWrite(Handle* handle, const void* data, ULONG length);
bool Done(Request* request);
// Cancels a request that is not finished yet, as the I/O manager does for its thread; whether
// the driver had a cancel routine on it.
bool Cancel(Request* request);
Result Finish(Request* request);

}  // namespace hxt::test::wdm

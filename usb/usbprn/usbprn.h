// usbprn: the device extension and the routines its files share.
#pragma once

#include "usb/usbprn/usbprn_codes.h"
#include "win/usb.h"
#include "win/wdm.h"

inline constexpr ULONG USBPRN_TAG = MakePoolTag("Wdm ");
static_assert(USBPRN_TAG == 0x206D6457);

inline constexpr ULONG USBPRN_MAX_TRANSFER_SIZE = 6144;  // per URB, and the stage size
inline constexpr ULONG USBPRN_MAX_STAGED_TRANSFER = 65536;
inline constexpr ULONG USBPRN_CONFIG_BUFFER = 521;  // first fetch of the configuration descriptor
inline constexpr ULONG USBPRN_MAX_STAGES = (USBPRN_MAX_STAGED_TRANSFER + USBPRN_MAX_TRANSFER_SIZE - 1) /
                                           USBPRN_MAX_TRANSFER_SIZE;

// One stage of a staged transfer. All are built before the first goes down; they go one after
// another, the next when the one before moved its whole part.
struct UsbPrnStage {
    PURB Urb;
    PDEVICE_OBJECT DeviceObject;
    PIRP Irp;
    PMDL Mdl;
    ULONG Length;  // the part of the caller's buffer it moves
    ULONG Pipe;    // index in the pipe table
    BOOLEAN Sent;
    BOOLEAN Done;  // its completion has run; the IRP, MDL and URB are freed with the table
};

struct UsbPrnDeviceExtension {
    PDEVICE_OBJECT LowerDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    DEVICE_POWER_STATE CurrentDevicePowerState;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    PUSB_CONFIGURATION_DESCRIPTOR UsbConfigurationDescriptor;  // wTotalLength bytes, checked at start
    PUSB_DEVICE_DESCRIPTOR UsbDeviceDescriptor;
    PUSBD_INTERFACE_INFORMATION UsbInterface;
    DEVICE_CAPABILITIES DeviceCapabilities;
    DEVICE_POWER_STATE PowerDownLevel;
    PIRP PowerIrp;  // a system set-power request waiting for its device request
    BOOLEAN EnabledForWakeup;
    BOOLEAN SelfPowerIrp;
    NTSTATUS SelfPowerStatus;
    BOOLEAN DeviceRemoved;
    BOOLEAN RemoveDeviceRequested;
    BOOLEAN StopDeviceRequested;
    BOOLEAN DeviceStarted;

    LONG PendingIoCount;
    KSPIN_LOCK IoCountSpinLock;  // also guards the open-pipe counts
    KEVENT RemoveEvent;
    KEVENT NoPendingIoEvent;
    KEVENT StagingDoneEvent;
    KEVENT SelfRequestedPowerIrpEvent;

    PUCHAR PipeOpenFlags;  // per pipe: the handles open on it
    PUCHAR PipeHalted;     // per pipe: a transfer failed on it (the same block, after the open flags)
    ULONG OpenPipeCount;   // handles open on any pipe
    ULONG MaximumTransferSize;

    // The staged transfer, under FastCompleteSpinlock.
    KSPIN_LOCK FastCompleteSpinlock;
    PIRP BaseIrp;  // the caller's request until it is completed
    UsbPrnStage* PendingIoIrps;  // the stage table, until its last user lets go
    ULONG StageCount;
    ULONG CurrentStage;       // the stage that went down last
    ULONG StagesOutstanding;  // stages not yet completed, plus one while the sender still sends
    ULONG StagedBytesTransferred;
    NTSTATUS StagedStatus;  // why the stages ended early, or success
    ULONG StagePins;  // cancellers holding a stage request of the table
    BOOLEAN StagingStopped;      // stop or remove: no further stage goes down
    BOOLEAN StagedCancelled;     // the caller cancelled its request
    BOOLEAN StagedCancelRan;     // the request's cancel routine has run
    BOOLEAN StagedCompleteLate;  // finished while its cancel routine was on its way: that completes it
    ULONG SingleTransfers;     // single-URB requests down at the function
    ULONG TransferDispatches;  // read and write dispatch routines running

    UNICODE_STRING InterfaceLinkName;
};

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

NTSTATUS UsbPrn_PnPAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
void UsbPrn_Unload(PDRIVER_OBJECT driver);
NTSTATUS UsbPrn_ProcessPnPIrp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_ProcessSysControlIrp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_ProcessPowerIrp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_Create(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_Close(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_Read(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_Write(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS UsbPrn_ProcessIOCTL(PDEVICE_OBJECT device, PIRP irp);

NTSTATUS UsbPrn_StartDevice(PDEVICE_OBJECT device);
NTSTATUS UsbPrn_StopDevice(PDEVICE_OBJECT device);
void UsbPrn_RemoveDevice(PDEVICE_OBJECT device);
NTSTATUS UsbPrn_CallUSBD(PDEVICE_OBJECT device, PURB urb);
void UsbPrn_IncrementIoCount(PDEVICE_OBJECT device);
LONG UsbPrn_DecrementIoCount(PDEVICE_OBJECT device);
BOOLEAN UsbPrn_CanAcceptIoRequests(PDEVICE_OBJECT device);
NTSTATUS UsbPrn_SelfSuspendOrActivate(PDEVICE_OBJECT device, BOOLEAN suspend);
// Signals the event in context and keeps the IRP for the routine that sent it down.
NTSTATUS UsbPrn_IrpCompletionRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID context);
NTSTATUS UsbPrn_PassDown(PDEVICE_OBJECT device, PIRP irp);  // skip this location and call the device below
NTSTATUS UsbPrn_CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);

// Transfers (transfer.cpp, pipes.cpp).
BOOLEAN UsbPrn_PipeNumber(PCUNICODE_STRING name, ULONG* number);
PUCHAR UsbPrn_PipeWithName(PDEVICE_OBJECT device, PCUNICODE_STRING name);
NTSTATUS UsbPrn_StagedReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read);
NTSTATUS UsbPrn_SingleUrbReadWrite(PDEVICE_OBJECT device, PIRP irp, BOOLEAN read);
void UsbPrn_CancelPendingIo(PDEVICE_OBJECT device);
// Whether any read or write is being dispatched or is held below.
BOOLEAN UsbPrn_TransfersOutstanding(PDEVICE_OBJECT device);
NTSTATUS UsbPrn_AbortPipes(PDEVICE_OBJECT device);
NTSTATUS UsbPrn_ResetPipe(PDEVICE_OBJECT device, PUSBD_PIPE_INFORMATION pipe);
NTSTATUS UsbPrn_ResetDevice(PDEVICE_OBJECT device);
NTSTATUS UsbPrn_GetPortStatus(PDEVICE_OBJECT device, PULONG bits);
NTSTATUS UsbPrn_ResetParentPort(PDEVICE_OBJECT device);

inline UsbPrnDeviceExtension* UsbPrn_Ext(PDEVICE_OBJECT device)
{
    return static_cast<UsbPrnDeviceExtension*>(device->DeviceExtension);
}

// usbprn: power requests, wait-wake and the self-suspend while no pipe is open.
#include "usb/usbprn/usbprn.h"

namespace {

NTSTATUS UsbPrn_PassPowerDown(PDEVICE_OBJECT device, PIRP irp)
{
    // PoStartNextPowerIrp comes before the skip-and-send. Nothing here sees the request again, and
    // the dispatch reference is dropped at once.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS st = PoCallDriver(UsbPrn_Ext(device)->LowerDeviceObject, irp);
    UsbPrn_DecrementIoCount(device);
    return st;
}

// The device power request that a system request asked for has come back: the system request
// goes down now.
void UsbPrn_PoRequestCompletion(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK)
{
    // The system IRP was parked in PowerIrp by UsbPrn_ProcessPowerIrp. It is cleared before being
    // sent, so self-suspend checks no longer see a system request in progress. The device
    // request's own status is not checked, and the dispatch reference is dropped here.
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    PIRP irp = ext->PowerIrp;
    ext->PowerIrp = nullptr;
    PoStartNextPowerIrp(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    PoCallDriver(ext->LowerDeviceObject, irp);
    UsbPrn_DecrementIoCount(device);
}

NTSTATUS UsbPrn_PowerIrp_Complete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    // Propagates the pending mark as the I/O manager requires of a completion routine.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    // D0 is recorded only once the lower drivers have finished the power-up, whatever its status.
    // Returning success lets completion continue upward, and the reference from the dispatch is
    // released here.
    UsbPrn_Ext(device)->CurrentDevicePowerState = PowerDeviceD0;
    UsbPrn_DecrementIoCount(device);
    return STATUS_SUCCESS;
}

NTSTATUS UsbPrn_SetDevicePowerState(PDEVICE_OBJECT device, PIRP irp)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    DEVICE_POWER_STATE state = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.DeviceState;
    if (state == PowerDeviceD0) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        // A power-up goes down with a completion routine that records D0. Any other state goes
        // down without one.
        IoSetCompletionRoutine(irp, UsbPrn_PowerIrp_Complete, device, TRUE, TRUE, TRUE);
        PoStartNextPowerIrp(irp);
        return PoCallDriver(ext->LowerDeviceObject, irp);
    }
    // D1 through D3 are recorded before the request goes down. Any other value passes on without
    // changing the recorded state.
    if (state >= PowerDeviceD1 && state <= PowerDeviceD3)
        ext->CurrentDevicePowerState = state;
    return UsbPrn_PassPowerDown(device, irp);
}

void UsbPrn_PoSelfRequestCompletion(PDEVICE_OBJECT, UCHAR, POWER_STATE state, PVOID context, PIO_STATUS_BLOCK status)
{
    auto* device = static_cast<PDEVICE_OBJECT>(context);
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    // The status is saved for the waiter in UsbPrn_SelfRequestPowerIrp. The event is set under the
    // same comparison that the waiter uses to decide whether to wait.
    ext->SelfPowerStatus = status->Status;
    if (state.DeviceState < ext->PowerDownLevel)
        KeSetEvent(&ext->SelfRequestedPowerIrpEvent, 1, FALSE);
    UsbPrn_DecrementIoCount(device);
}

NTSTATUS UsbPrn_SelfRequestPowerIrp(PDEVICE_OBJECT device, DEVICE_POWER_STATE state)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    // No request is sent when the device is already in the wanted state.
    if (ext->CurrentDevicePowerState == state)
        return STATUS_SUCCESS;
    // This reference belongs to the completion routine, which drops it. If the request never
    // starts, it is dropped below instead.
    UsbPrn_IncrementIoCount(device);
    // While SelfPowerIrp is set, UsbPrn_SelfSuspendOrActivate returns early, so a second self
    // request cannot overlap this one.
    ext->SelfPowerIrp = TRUE;
    KeClearEvent(&ext->SelfRequestedPowerIrpEvent);
    POWER_STATE wanted;
    wanted.DeviceState = state;
    NTSTATUS st = PoRequestPowerIrp(ext->PhysicalDeviceObject, IRP_MN_SET_POWER, wanted,
                                    UsbPrn_PoSelfRequestCompletion, device, nullptr);
    if (st == NTSTATUS(STATUS_PENDING)) {
        st = STATUS_SUCCESS;
        // Only a state above PowerDownLevel is waited for. For example, D0 with the level at D2
        // waits and returns the completion's status, while a power-down returns success at once.
        if (state < ext->PowerDownLevel) {
            KeWaitForSingleObject(&ext->SelfRequestedPowerIrpEvent, Executive, KernelMode, FALSE, nullptr);
            st = ext->SelfPowerStatus;
        }
    } else {
        UsbPrn_DecrementIoCount(device);  // no completion will come
    }
    ext->SelfPowerIrp = FALSE;
    return st;
}

}  // namespace

NTSTATUS UsbPrn_SelfSuspendOrActivate(PDEVICE_OBJECT device, BOOLEAN suspend)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    // Nothing is requested once the device no longer accepts I/O.
    if (!UsbPrn_CanAcceptIoRequests(device))
        return STATUS_DELETE_PENDING;
    // Skipped while a system-driven power request or another self request is in progress.
    if (ext->PowerIrp || ext->SelfPowerIrp)
        return STATUS_SUCCESS;
    // Suspends only with no pipe open and activates only with one open. For example, the last
    // close leaves OpenPipeCount at 0 with suspend TRUE, so it proceeds to power down.
    if ((suspend && ext->OpenPipeCount) || (!suspend && !ext->OpenPipeCount))
        return STATUS_SUCCESS;
    DEVICE_POWER_STATE level = ext->PowerDownLevel;
    // A PowerDownLevel outside D1 to D3 turns both self-suspend and activation off.
    if (level < PowerDeviceD1 || level > PowerDeviceD3)
        return STATUS_SUCCESS;
    return UsbPrn_SelfRequestPowerIrp(device, suspend ? level : PowerDeviceD0);
}

NTSTATUS UsbPrn_ProcessPowerIrp(PDEVICE_OBJECT device, PIRP irp)
{
    UsbPrnDeviceExtension* ext = UsbPrn_Ext(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    UsbPrn_IncrementIoCount(device);
    switch (stack->MinorFunction) {
    case IRP_MN_WAIT_WAKE: {
        // PowerDownLevel is taken again from the DeviceWake capability on every wait-wake request.
        ext->PowerDownLevel = ext->DeviceCapabilities.DeviceWake;
        // The request is refused in D0, or in a state numerically below the wake-capable one. It
        // is then completed here with STATUS_INVALID_DEVICE_STATE.
        if (ext->CurrentDevicePowerState == PowerDeviceD0 ||
            ext->CurrentDevicePowerState < ext->DeviceCapabilities.DeviceWake) {
            PoStartNextPowerIrp(irp);
            UsbPrn_CompleteRequest(irp, STATUS_INVALID_DEVICE_STATE, 0);
            UsbPrn_DecrementIoCount(device);
            return STATUS_INVALID_DEVICE_STATE;
        }
        ext->EnabledForWakeup = TRUE;
        // The wait-wake request is held here until it completes below. The device is then
        // activated, the wakeup flag is cleared, and the request completes with the lower status.
        PoStartNextPowerIrp(irp);
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, UsbPrn_IrpCompletionRoutine, &event, TRUE, TRUE, TRUE);
        NTSTATUS st = PoCallDriver(ext->LowerDeviceObject, irp);
        if (st == NTSTATUS(STATUS_PENDING))
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        st = irp->IoStatus.Status;
        UsbPrn_SelfSuspendOrActivate(device, FALSE);
        ext->EnabledForWakeup = FALSE;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        UsbPrn_DecrementIoCount(device);
        return st;
    }
    case IRP_MN_SET_POWER:
        if (stack->Parameters.Power.Type == SystemPowerState) {
            SYSTEM_POWER_STATE system = stack->Parameters.Power.State.SystemState;
            DEVICE_POWER_STATE wanted = PowerDeviceD3;
            // PowerSystemWorking maps to D0. With wakeup enabled and a mapped capability, that
            // state is used; otherwise D3 is chosen. For example, S3 with wakeup enabled and
            // DeviceState[S3] at D2 gives D2.
            if (system == PowerSystemWorking)
                wanted = PowerDeviceD0;
            else if (ext->EnabledForWakeup && system > PowerSystemUnspecified && system < PowerSystemMaximum &&
                     ext->DeviceCapabilities.DeviceState[system] != PowerDeviceUnspecified)
                wanted = ext->DeviceCapabilities.DeviceState[system];
            // When no device change is needed, the system IRP passes straight down.
            if (wanted == ext->CurrentDevicePowerState)
                return UsbPrn_PassPowerDown(device, irp);
            // The system IRP is parked and marked pending. UsbPrn_PoRequestCompletion sends it
            // down once the device request returns.
            ext->PowerIrp = irp;
            IoMarkIrpPending(irp);
            POWER_STATE state;
            state.DeviceState = wanted;
            NTSTATUS st = PoRequestPowerIrp(ext->PhysicalDeviceObject, IRP_MN_SET_POWER, state,
                                            UsbPrn_PoRequestCompletion, device, nullptr);
            // If the device request could not be started, the system IRP completes here with that
            // status. STATUS_PENDING is still returned because the IRP was already marked pending.
            if (st != NTSTATUS(STATUS_PENDING)) {
                ext->PowerIrp = nullptr;
                PoStartNextPowerIrp(irp);
                UsbPrn_CompleteRequest(irp, st, 0);
                UsbPrn_DecrementIoCount(device);
            }
            return STATUS_PENDING;
        }
        // Device-type set-power requests are handled by UsbPrn_SetDevicePowerState.
        return UsbPrn_SetDevicePowerState(device, irp);
    default:
        // Every other power minor function passes straight down.
        return UsbPrn_PassPowerDown(device, irp);
    }
}

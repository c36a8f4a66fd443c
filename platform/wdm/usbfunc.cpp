// The simulated USB printer function at the bottom of the device stack: descriptors from its
// script, a configured interface with bulk pipes, transfers completed inline, by its own thread
// or when the test releases them, stalls, short transfers and injected failures.
#include <algorithm>
#include <cstring>
#include <set>

#include "usbfunc.h"

namespace hxt::test::wdm {
namespace {

using hxt::wdm::Violation;

// Heap-allocated and never destroyed, like the tables in the sync code. Pdos lists the PDOs made
// here so that InstanceOf can reject any other device pointer.
std::mutex& PdoLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::set<PDEVICE_OBJECT>& Pdos()
{
    static auto* s = new std::set<PDEVICE_OBJECT>;
    return *s;
}

// Every major function of the simulated bus driver lands here and goes to the Impl stored in the
// PDO extension.
NTSTATUS BusDispatch(PDEVICE_OBJECT device, PIRP irp) { return ImplOf(device)->Dispatch(irp); }

// A cancel routine runs with the cancel spin lock held, so it releases that lock first. It then
// removes the IRP from the queue under m and completes it as cancelled through Perform, so the
// transfer's URB record is updated too.
void CancelQueued(PDEVICE_OBJECT device, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    UsbFunction::Impl* f = ImplOf(device);
    {
        std::lock_guard g(f->m);
        std::erase_if(f->queue, [&](const UsbFunction::Impl::Queued& q) { return q.irp == irp; });
    }
    f->Perform(irp, true);
}

// Clears waitWake only if it still points at this IRP, then completes the IRP as cancelled.
void CancelWake(PDEVICE_OBJECT device, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    UsbFunction::Impl* f = ImplOf(device);
    {
        std::lock_guard g(f->m);
        if (f->waitWake == irp)
            f->waitWake = nullptr;
    }
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Returns the status so dispatch paths can end with return Complete(...).
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    CompleteAtDispatch(irp);
    return status;
}

// A URB that fails before it reaches the wire moves nothing.
void Refuse(PURB urb, USBD_STATUS status)
{
    // Null for non-URB IOCTLs such as the port requests.
    if (!urb)
        return;
    urb->UrbHeader.Status = status;
    if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
    else if (urb->UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
        urb->UrbControlDescriptorRequest.TransferBufferLength = 0;
}

PURB UrbOf(PIRP irp) { return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1); }

// The endpoints of the configuration's interface (number, alternate setting) in its script.
const USB_INTERFACE_DESCRIPTOR* FindInterface(const std::vector<uint8_t>& config, UCHAR number, UCHAR alternate,
                                              std::vector<const USB_ENDPOINT_DESCRIPTOR*>* endpoints)
{
    const USB_INTERFACE_DESCRIPTOR* found = nullptr;
    size_t at = 0;
    while (at + 2 <= config.size()) {
        UCHAR len = config[at], type = config[at + 1];
        if (len < 2 || at + len > config.size())
            break;
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && len >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            if (found)
                break;
            auto* i = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(&config[at]);
            if (i->bInterfaceNumber == number && i->bAlternateSetting == alternate)
                found = i;
        } else if (found && type == USB_ENDPOINT_DESCRIPTOR_TYPE && len >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            endpoints->push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(&config[at]));
        }
        at += len;
    }
    return found;
}

}  // namespace

// Completion routines above this device run at DISPATCH_LEVEL, so IRQL checks inside them apply.
// Raising from DISPATCH_LEVEL to the same level is allowed, and the caller's level is restored
// afterwards.
void CompleteAtDispatch(PIRP irp)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
}

// The extension holds just an Impl pointer, which the constructor stores.
UsbFunction::Impl* ImplOf(PDEVICE_OBJECT pdo) { return *static_cast<UsbFunction::Impl**>(pdo->DeviceExtension); }

// Pipe handles are Pipe addresses. A handle from a previous configuration is no longer in pipes
// and gives -1.
int UsbFunction::Impl::PipeIndex(USBD_PIPE_HANDLE h) const
{
    for (size_t i = 0; i < pipes.size(); ++i)
        if (pipes[i].get() == h)
            return int(i);
    return -1;
}

NTSTATUS UsbFunction::Impl::Dispatch(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_PNP:
        return Pnp(irp);
    case IRP_MJ_POWER:
        return Power(irp);
    case IRP_MJ_SYSTEM_CONTROL: {
        {
            std::lock_guard g(m);
            // The minor code is logged, and the IRP completes with whatever status it arrived
            // with.
            systemControl.push_back(stack->MinorFunction);
        }
        NTSTATUS st = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return st;
    }
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        break;
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    PURB urb = code == IOCTL_INTERNAL_USB_SUBMIT_URB ? UrbOf(irp) : nullptr;
    {
        std::unique_lock g(m);
        // An injected failure is consumed once, by the first entry whose IOCTL code matches. For a
        // URB its function must also match, and for other IOCTLs the function is not compared.
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            if (it->code != code || (urb && it->function != urb->UrbHeader.Function))
                continue;
            NTSTATUS st = it->status;
            failures.erase(it);
            // Complete runs completion routines, which may send new IRPs back into Dispatch. m is
            // not recursive, so it is released first.
            g.unlock();
            Refuse(urb, USBD_STATUS_REQUEST_FAILED);
            return Complete(irp, st);
        }
        // Once the function is gone the host still aborts its pipes (that is the controller's own
        // work); everything else fails.
        if (gone && !(urb && urb->UrbHeader.Function == URB_FUNCTION_ABORT_PIPE)) {
            if (urb) {
                USHORT fn = urb->UrbHeader.Function;
                int pipe = -1;
                if (fn == URB_FUNCTION_RESET_PIPE)
                    pipe = PipeIndex(urb->UrbPipeRequest.PipeHandle);
                else if (fn == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                    pipe = PipeIndex(urb->UrbBulkOrInterruptTransfer.PipeHandle);
                // A refused URB is logged with no bytes moved and the device-gone status.
                urbs.push_back({fn, pipe, 0, 0, 0, USBD_STATUS(USBD_STATUS_DEVICE_GONE)});
            }
            g.unlock();
            Refuse(urb, USBD_STATUS_DEVICE_GONE);
            return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
        }
    }
    // Once past the checks above, each request is answered without a further gone check, except
    // that Perform rechecks gone for queued transfers.
    switch (code) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        if (!urb)
            return Complete(irp, STATUS_INVALID_PARAMETER);
        return Urb(irp, urb);
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
        auto* bits = static_cast<PULONG>(stack->Parameters.Others.Argument1);
        if (!bits)
            return Complete(irp, STATUS_INVALID_PARAMETER);
        std::lock_guard g(m);
        *bits = portStatus;
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    }
    case IOCTL_INTERNAL_USB_RESET_PORT: {
        std::lock_guard g(m);
        ++portResets;
        // A reset re-enables the port and is counted for PortResets.
        portStatus |= USBD_PORT_ENABLED;
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    }
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS UsbFunction::Impl::Urb(PIRP irp, PURB urb)
{
    const USHORT function = urb->UrbHeader.Function;
    switch (function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        auto& r = urb->UrbControlDescriptorRequest;
        // Only device and configuration descriptors are served, and any other type stalls. The
        // copy is cut to the buffer: asking 9 bytes of a 32-byte configuration returns 9, and
        // TransferBufferLength is set to 9.
        const std::vector<uint8_t>* source = r.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE          ? &script.deviceDescriptor
                                             : r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE ? &script.configDescriptor
                                                                                                     : nullptr;
        // When an MDL is present it takes precedence over TransferBuffer.
        void* buffer = r.TransferBufferMDL ? MmGetSystemAddressForMdlSafe(r.TransferBufferMDL, NormalPagePriority)
                                           : r.TransferBuffer;
        ULONG asked = r.TransferBufferLength;
        ULONG n = source ? ULONG(std::min<size_t>(asked, source->size())) : 0;
        // When nothing is copied (unknown type or a zero length), the buffer is never touched, so
        // it may be null.
        if (source && n)
            std::memcpy(buffer, source->data(), n);
        r.TransferBufferLength = n;
        urb->UrbHeader.Status = source ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
        {
            std::lock_guard g(m);
            urbs.push_back({function, -1, asked, 0, n, urb->UrbHeader.Status});
        }
        return Complete(irp, source ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION: {
        auto& r = urb->UrbSelectConfiguration;
        std::unique_lock g(m);
        // Logged with success before validation, even when the request is then refused; the asked
        // field holds the URB length.
        urbs.push_back({function, -1, r.Hdr.Length, 0, 0, USBD_STATUS_SUCCESS});
        // A null descriptor deconfigures: every pipe is dropped and old handles stop resolving.
        if (!r.ConfigurationDescriptor) {
            pipes.clear();
            g.unlock();
            urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
            return Complete(irp, STATUS_SUCCESS);
        }
        std::vector<const USB_ENDPOINT_DESCRIPTOR*> eps;
        USBD_INTERFACE_INFORMATION& info = r.Interface;
        // Only the first interface entry is examined.
        const size_t head = offsetof(_URB_SELECT_CONFIGURATION, Interface);
        const USB_INTERFACE_DESCRIPTOR* i =
            FindInterface(script.configDescriptor, info.InterfaceNumber, info.AlternateSetting, &eps);
        // The entry must lie inside the URB's length and be large enough for as many pipes as the
        // interface has endpoints, and NumberOfPipes must equal that count. For the two-pipe
        // printer that means GET_USBD_INTERFACE_SIZE(2) and NumberOfPipes 2.
        if (!i || r.Hdr.Length < head + info.Length || info.Length < GET_USBD_INTERFACE_SIZE(eps.size()) ||
            info.NumberOfPipes != eps.size()) {
            g.unlock();
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        // Pipes are cleared only after validation, so a refused request keeps the previous
        // configuration.
        pipes.clear();
        info.Class = i->bInterfaceClass;
        info.SubClass = i->bInterfaceSubClass;
        info.Protocol = i->bInterfaceProtocol;
        info.InterfaceHandle = this;
        for (size_t k = 0; k < eps.size(); ++k) {
            auto p = std::make_unique<Pipe>();
            p->endpoint = eps[k]->bEndpointAddress;
            p->interval = eps[k]->bInterval;
            p->maxPacket = eps[k]->wMaxPacketSize;
            p->type = USBD_PIPE_TYPE(eps[k]->bmAttributes & USB_ENDPOINT_TYPE_MASK);
            // The caller's MaximumTransferSize becomes the pipe's limit. Left at 0, as a zeroed
            // request from USBD_CreateConfigurationRequestEx leaves it, every transfer of one byte
            // or more is refused in Transfer.
            p->maxTransfer = info.Pipes[k].MaximumTransferSize;
            USBD_PIPE_INFORMATION& out = info.Pipes[k];
            out.MaximumPacketSize = p->maxPacket;
            out.EndpointAddress = p->endpoint;
            out.Interval = p->interval;
            out.PipeType = p->type;
            out.PipeHandle = p.get();
            pipes.push_back(std::move(p));
        }
        // Both handles are opaque values given back to the caller.
        r.ConfigurationHandle = &script;
        g.unlock();
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return Complete(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return Transfer(irp, urb);
    case URB_FUNCTION_RESET_PIPE:
    case URB_FUNCTION_ABORT_PIPE: {
        int pipe;
        {
            std::lock_guard g(m);
            pipe = PipeIndex(urb->UrbPipeRequest.PipeHandle);
            urbs.push_back({function, pipe, 0, 0, 0, USBD_STATUS(pipe < 0 ? USBD_STATUS_INVALID_PIPE_HANDLE : USBD_STATUS_SUCCESS)});
            // A reset clears the halt that a stall set.
            if (pipe >= 0 && function == URB_FUNCTION_RESET_PIPE)
                pipes[pipe]->halted = false;
        }
        if (pipe < 0) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
            return Complete(irp, STATUS_INVALID_PARAMETER);
        }
        // An abort completes, as cancelled, the queued transfers on that pipe, held ones included,
        // before the abort itself completes.
        if (function == URB_FUNCTION_ABORT_PIPE)
            AbortPipe(pipe);
        urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
        return Complete(irp, STATUS_SUCCESS);
    }
    default:
        urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
}

// Validates the transfer, logs it as pending, and then completes it inline or queues it for the
// worker thread or for Release, depending on mode.
NTSTATUS UsbFunction::Impl::Transfer(PIRP irp, PURB urb)
{
    auto& t = urb->UrbBulkOrInterruptTransfer;
    std::unique_lock g(m);
    int pipe = PipeIndex(t.PipeHandle);
    USBD_STATUS bad = USBD_STATUS_SUCCESS;
    if (pipe < 0)
        bad = USBD_STATUS_INVALID_PIPE_HANDLE;
    else if (bool(t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != bool(pipes[pipe]->endpoint & 0x80) ||
             t.TransferBufferLength > pipes[pipe]->maxTransfer ||
             (t.TransferBufferMDL && MmGetMdlByteCount(t.TransferBufferMDL) < t.TransferBufferLength))
        bad = USBD_STATUS_INVALID_PARAMETER;
    // The index of this transfer's log entry travels in DriverContext[0] so that Perform updates
    // the same entry later. Perform checks the index is still in range.
    irp->Tail.Overlay.DriverContext[0] = reinterpret_cast<PVOID>(urbs.size());
    urbs.push_back({URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, pipe, t.TransferBufferLength, t.TransferFlags, 0,
                    USBD_STATUS_PENDING});
    if (bad != USBD_STATUS_SUCCESS) {
        urbs.back().status = bad;
        g.unlock();
        urb->UrbHeader.Status = bad;
        t.TransferBufferLength = 0;
        return Complete(irp, STATUS_INVALID_PARAMETER);
    }
    if (mode == Completion::Inline) {
        g.unlock();
        return Perform(irp, false);
    }
    // The IRP is marked pending before it is queued because the worker or a cancel can complete it
    // before this call returns.
    IoMarkIrpPending(irp);
    bool cancelable = script.cancelable;
    if (cancelable) {
        IoSetCancelRoutine(irp, CancelQueued);
        // If the IRP was already cancelled and the routine can still be cleared, it completes here
        // as cancelled. If clearing returns null, CancelQueued already has the IRP and blocks on
        // m, so the IRP is still queued below for that routine to find and remove.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            g.unlock();
            Perform(irp, true);
            return STATUS_PENDING;
        }
    }
    // Held transfers wait for Release; the worker only takes unheld ones.
    queue.push_back({irp, mode == Completion::Held, cancelable});
    wake.notify_all();
    return STATUS_PENDING;
}

// Picks one outcome in priority order: cancelled, then device gone or unknown pipe, then stall,
// then a data move. It updates the log entry and completes the IRP outside m.
NTSTATUS UsbFunction::Impl::Perform(PIRP irp, bool cancelled)
{
    PURB urb = UrbOf(irp);
    auto& t = urb->UrbBulkOrInterruptTransfer;
    NTSTATUS status = STATUS_SUCCESS;
    USBD_STATUS usbd = USBD_STATUS_SUCCESS;
    ULONG moved = 0;
    {
        std::lock_guard g(m);
        int pipe = PipeIndex(t.PipeHandle);
        size_t record = reinterpret_cast<size_t>(irp->Tail.Overlay.DriverContext[0]);
        if (cancelled) {
            status = STATUS_CANCELLED;
            usbd = USBD_STATUS_CANCELED;
        } else if (gone || pipe < 0) {
            status = STATUS_DEVICE_NOT_CONNECTED;
            usbd = USBD_STATUS_DEVICE_GONE;
        } else if (pipes[pipe]->halted || (pipes[pipe]->stallIn && --pipes[pipe]->stallIn == 0)) {
            pipes[pipe]->halted = true;
            pipes[pipe]->stallIn = 0;
            status = STATUS_UNSUCCESSFUL;
            usbd = USBD_STATUS_STALL_PID;
        } else {
            Pipe& p = *pipes[pipe];
            moved = t.TransferBufferLength;
            // A short setting caps just one transfer. With shortNext 10, a 64-byte request moves
            // 10 bytes and the setting clears.
            if (p.shortNext) {
                moved = std::min(moved, p.shortNext);
                p.shortNext = 0;
            }
            auto* buffer = static_cast<uint8_t*>(
                t.TransferBufferMDL ? MmGetSystemAddressForMdlSafe(t.TransferBufferMDL, NormalPagePriority)
                                    : t.TransferBuffer);
            // IN moves at most the queued input, so an empty queue succeeds with 0 bytes. OUT
            // appends the whole buffer to received.
            if (p.endpoint & 0x80) {
                moved = ULONG(std::min<size_t>(moved, p.input.size()));
                std::copy_n(p.input.begin(), moved, buffer);
                p.input.erase(p.input.begin(), p.input.begin() + moved);
            } else {
                p.received.insert(p.received.end(), buffer, buffer + moved);
            }
        }
        if (record < urbs.size()) {
            urbs[record].moved = moved;
            urbs[record].status = usbd;
        }
    }
    t.TransferBufferLength = moved;
    urb->UrbHeader.Status = usbd;
    return Complete(irp, status);
}

// Each IRP is completed through Perform, which takes m itself, so callers must hold no lock when
// calling this.
void UsbFunction::Impl::CompleteTaken(std::vector<PIRP>& taken, bool cancelled)
{
    for (PIRP irp : taken)
        Perform(irp, cancelled);
    taken.clear();
}

void UsbFunction::Impl::AbortPipe(int pipe)
{
    std::vector<PIRP> taken;
    {
        std::lock_guard g(m);
        for (auto it = queue.begin(); it != queue.end();) {
            PURB urb = UrbOf(it->irp);
            bool mine = PipeIndex(urb->UrbBulkOrInterruptTransfer.PipeHandle) == pipe;
            // A cancelable IRP whose cancel routine is already running cannot be claimed, so it is
            // left for that routine to remove and complete.
            if (mine && (!it->cancelable || IoSetCancelRoutine(it->irp, nullptr))) {
                taken.push_back(it->irp);
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    CompleteTaken(taken, true);
}

// Body of the worker thread. It sleeps until stopping is set or an unheld transfer is queued,
// claims every unheld transfer it can, and completes them with m released.
void UsbFunction::Impl::Work()
{
    std::unique_lock g(m);
    for (;;) {
        wake.wait(g, [&] {
            return stopping || std::any_of(queue.begin(), queue.end(), [](const Queued& q) { return !q.held; });
        });
        if (stopping)
            return;
        std::vector<PIRP> taken;
        for (auto it = queue.begin(); it != queue.end();) {
            if (!it->held && (!it->cancelable || IoSetCancelRoutine(it->irp, nullptr))) {
                taken.push_back(it->irp);
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
        g.unlock();
        CompleteTaken(taken, false);
        g.lock();
    }
}

// Completes the pending wait-wake with status unless there is none or its cancel routine has
// already claimed it.
void UsbFunction::Impl::DropWaitWake(NTSTATUS status)
{
    PIRP irp;
    {
        std::lock_guard g(m);
        irp = waitWake;
        if (!irp || !IoSetCancelRoutine(irp, nullptr))
            return;  // none, or its cancel routine has it
        waitWake = nullptr;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS UsbFunction::Impl::Pnp(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
        // Only a version 1 structure at least as large as DEVICE_CAPABILITIES is filled in;
        // otherwise the request fails with an invalid parameter.
        if (!caps || caps->Size < sizeof(DEVICE_CAPABILITIES) || caps->Version != 1) {
            irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
            break;
        }
        *caps = script.capabilities;
        caps->Size = sizeof(DEVICE_CAPABILITIES);
        caps->Version = 1;
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    }
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        // The pending wait-wake ends with a device-not-connected status when the device is
        // removed.
        DropWaitWake(STATUS_DEVICE_NOT_CONNECTED);
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        break;
    // Any other minor code keeps the status it arrived with.
    default:
        break;
    }
    NTSTATUS st = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return st;
}

NTSTATUS UsbFunction::Impl::Power(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_WAIT_WAKE) {
        std::lock_guard g(m);
        // Only one wait-wake can be pending. A second one gets a device-busy status and one on a
        // gone device gets a not-connected status, both completed at once.
        if (waitWake || gone) {
            irp->IoStatus.Status = gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_DEVICE_BUSY;
            NTSTATUS st = irp->IoStatus.Status;
            PoStartNextPowerIrp(irp);
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return st;
        }
        IoMarkIrpPending(irp);
        waitWake = irp;
        IoSetCancelRoutine(irp, CancelWake);
        // This is the same cancel check as in Transfer; if clearing fails, CancelWake completes
        // the IRP once m is free.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            waitWake = nullptr;
            irp->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        }
        return STATUS_PENDING;
    }
    if (stack->MinorFunction == IRP_MN_SET_POWER) {
        std::lock_guard g(m);
        POWER_STATE_TYPE type = stack->Parameters.Power.Type;
        // The logged state is read from whichever union member the type selects.
        ULONG state = type == DevicePowerState ? ULONG(stack->Parameters.Power.State.DeviceState)
                                               : ULONG(stack->Parameters.Power.State.SystemState);
        power.push_back({type, state});
        if (type == DevicePowerState)
            devicePower = stack->Parameters.Power.State.DeviceState;
    }
    // Every other power IRP succeeds.
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// ---- The test's side ----------------------------------------------------------------------

UsbFunction::UsbFunction(UsbFunctionScript script) : impl_(std::make_unique<Impl>())
{
    Impl& f = *impl_;
    f.script = std::move(script);
    f.portStatus = f.script.portStatus;
    // The bus driver object is a zeroed block whose every major function slot routes to
    // BusDispatch.
    f.bus = static_cast<PDRIVER_OBJECT>(std::calloc(1, sizeof(DRIVER_OBJECT)));
    for (auto& d : f.bus->MajorFunction)
        d = BusDispatch;
    // The extension holds just one Impl pointer.
    NTSTATUS st = IoCreateDevice(f.bus, sizeof(Impl*), nullptr, FILE_DEVICE_USB, 0, FALSE, &f.pdo);
    if (!NT_SUCCESS(st)) {
        Violation("the simulated USB function could not create its device object");
        return;
    }
    *static_cast<Impl**>(f.pdo->DeviceExtension) = &f;
    // Clearing DO_DEVICE_INITIALIZING lets a driver attach above this PDO.
    f.pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    {
        std::lock_guard g(PdoLock());
        Pdos().insert(f.pdo);
    }
    // The worker starts last and captures f by reference; impl_ owns the Impl on the heap, so its
    // address stays fixed while the worker runs.
    f.worker = std::thread([&f] { f.Work(); });
}

UsbFunction::~UsbFunction()
{
    Impl& f = *impl_;
    // A node still present goes through surprise removal, unless it was already surprised, and
    // then removal before teardown.
    if (f.node != Impl::Node::Absent && f.node != Impl::Node::Removed) {
        if (f.node != Impl::Node::Surprised)
            SurpriseRemove();
        Remove();
    }
    {
        std::lock_guard g(f.m);
        // stopping is set under m, so the worker cannot check its predicate and miss this notify.
        f.stopping = true;
        f.wake.notify_all();
    }
    if (f.worker.joinable())
        f.worker.join();
    if (f.pdo) {
        {
            std::lock_guard g(PdoLock());
            // The PDO is unregistered before deletion so that InstanceOf stops resolving it.
            Pdos().erase(f.pdo);
        }
        hxt::wdm::ForgetInterfacesOf(f.pdo);
        f.pdo->AttachedDevice = nullptr;  // a driver that never detached was reported at its remove
        IoDeleteDevice(f.pdo);
    }
    std::free(f.bus);
}

bool UsbFunction::Removed() const { return impl_->node == Impl::Node::Removed; }
PDEVICE_OBJECT UsbFunction::Pdo() const { return impl_->pdo; }
PDEVICE_OBJECT UsbFunction::Fdo() const { return impl_->pdo ? impl_->pdo->AttachedDevice : nullptr; }

void UsbFunction::SetCompletion(Completion mode)
{
    std::lock_guard g(impl_->m);
    // The mode only applies to transfers submitted afterwards; queued ones keep their held flag.
    impl_->mode = mode;
}

size_t UsbFunction::Held() const
{
    std::lock_guard g(impl_->m);
    return size_t(std::count_if(impl_->queue.begin(), impl_->queue.end(), [](auto& q) { return q.held; }));
}

// Releases up to n held transfers in queue order, skipping any whose cancel routine already has
// them, and returns how many were completed.
size_t UsbFunction::Release(size_t n)
{
    Impl& f = *impl_;
    std::vector<PIRP> taken;
    {
        std::lock_guard g(f.m);
        for (auto it = f.queue.begin(); it != f.queue.end() && taken.size() < n;) {
            if (it->held && (!it->cancelable || IoSetCancelRoutine(it->irp, nullptr))) {
                taken.push_back(it->irp);
                it = f.queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    size_t count = taken.size();
    f.CompleteTaken(taken, false);
    return count;
}

void UsbFunction::StallNext(int pipe, int after)
{
    std::lock_guard g(impl_->m);
    // An out-of-range pipe index is ignored. after is the number of transfers that succeed before
    // the stall.
    if (pipe >= 0 && size_t(pipe) < impl_->pipes.size())
        impl_->pipes[pipe]->stallIn = after + 1;
}

void UsbFunction::ShortNext(int pipe, ULONG bytes)
{
    std::lock_guard g(impl_->m);
    if (pipe >= 0 && size_t(pipe) < impl_->pipes.size())
        impl_->pipes[pipe]->shortNext = bytes ? bytes : 1;
}

void UsbFunction::FailNext(ULONG code, USHORT urbFunction, NTSTATUS status)
{
    std::lock_guard g(impl_->m);
    // Failures are matched in the order added, each used once.
    impl_->failures.push_back({code, urbFunction, status});
}

void UsbFunction::QueueInput(int pipe, const std::vector<uint8_t>& bytes)
{
    std::lock_guard g(impl_->m);
    if (pipe >= 0 && size_t(pipe) < impl_->pipes.size())
        impl_->pipes[pipe]->input.insert(impl_->pipes[pipe]->input.end(), bytes.begin(), bytes.end());
}

void UsbFunction::SetPortStatus(ULONG bits)
{
    std::lock_guard g(impl_->m);
    impl_->portStatus = bits;
}

std::vector<uint8_t> UsbFunction::Received(int pipe) const
{
    std::lock_guard g(impl_->m);
    if (pipe < 0 || size_t(pipe) >= impl_->pipes.size())
        return {};
    // Returns a copy, so the caller may keep it while transfers continue.
    return impl_->pipes[pipe]->received;
}

std::vector<UrbRecord> UsbFunction::Urbs() const
{
    std::lock_guard g(impl_->m);
    return impl_->urbs;
}

size_t UsbFunction::PortResets() const
{
    std::lock_guard g(impl_->m);
    return impl_->portResets;
}

std::vector<PowerRecord> UsbFunction::PowerLog() const
{
    std::lock_guard g(impl_->m);
    return impl_->power;
}

std::vector<UCHAR> UsbFunction::SystemControlLog() const
{
    std::lock_guard g(impl_->m);
    return impl_->systemControl;
}

DEVICE_POWER_STATE UsbFunction::DevicePower() const
{
    std::lock_guard g(impl_->m);
    return impl_->devicePower;
}

void UsbFunction::SignalWake() { impl_->DropWaitWake(STATUS_SUCCESS); }

bool UsbFunction::WaitWakeHeld() const
{
    std::lock_guard g(impl_->m);
    return impl_->waitWake != nullptr;
}

std::u16string UsbFunction::InterfaceName(const GUID& guid) const
{
    std::u16string instance = impl_->script.instance;
    for (auto& c : instance)
        if (c == u'\\')
            c = u'#';
    return u"\\??\\" + instance + u"#" + hxt::wdm::GuidText(guid);
}

// ---- Descriptors of a printer function --------------------------------------------------------

UsbFunctionScript PrinterScript(int pipes)
{
    UsbFunctionScript s;
    s.deviceDescriptor = {18, 1, 0x10, 0x01, 0, 0, 0, 64, 0x5F, 0x0A, 0x81, 0x00, 0x00, 0x01, 1, 2, 3, 1};
    const int endpoints = pipes;
    // The configuration header and the interface take 9 bytes each and every endpoint takes 7. For
    // example, 2 pipes give 32, stored as low byte 32 and high byte 0.
    const int total = 9 + 9 + 7 * endpoints;
    s.configDescriptor = {9, 2, uint8_t(total), uint8_t(total >> 8), 1, 1, 0, 0xC0, 1,
                          9, 4, 0, 0, uint8_t(endpoints), 7, 1, 2, 0};
    for (int e = 0; e < endpoints; ++e) {
        // Pipe 0 gets address 0x01 (OUT), pipe 1 gets 0x82 (IN), and any later pipe e gets e + 1,
        // all OUT.
        uint8_t address = e == 1 ? 0x82 : uint8_t(e == 0 ? 0x01 : e + 1);
        s.configDescriptor.insert(s.configDescriptor.end(), {7, 5, address, 2, 0x40, 0x00, 0});
    }
    DEVICE_CAPABILITIES& c = s.capabilities;
    c.Size = sizeof(DEVICE_CAPABILITIES);
    c.Version = 1;
    c.DeviceD2 = 1;
    c.WakeFromD2 = 1;
    c.SurpriseRemovalOK = 1;
    c.Removable = 1;
    c.DeviceState[PowerSystemWorking] = PowerDeviceD0;
    c.DeviceState[PowerSystemSleeping1] = PowerDeviceD3;
    c.DeviceState[PowerSystemSleeping2] = PowerDeviceD3;
    c.DeviceState[PowerSystemSleeping3] = PowerDeviceD3;
    c.DeviceState[PowerSystemHibernate] = PowerDeviceD3;
    c.DeviceState[PowerSystemShutdown] = PowerDeviceD3;
    c.SystemWake = PowerSystemSleeping1;
    c.DeviceWake = PowerDeviceD2;
    return s;
}

}  // namespace hxt::test::wdm

namespace hxt::wdm {

std::u16string InstanceOf(PDEVICE_OBJECT pdo)
{
    std::lock_guard g(hxt::test::wdm::PdoLock());
    // An unknown pointer yields an empty name. PdoLock is held while reading so the destructor
    // cannot unregister the PDO in between.
    if (!hxt::test::wdm::Pdos().count(pdo))
        return {};
    return hxt::test::wdm::ImplOf(pdo)->script.instance;
}

}  // namespace hxt::wdm

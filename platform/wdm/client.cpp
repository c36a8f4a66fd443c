// A client of device interfaces, with the I/O manager's side of its requests: the file object
// with the access it was opened with, direct I/O buffers described by MDLs, buffered control
// requests and their access bits.
#include <cstdlib>
#include <cstring>

#include "wdm_control.h"
#include "wdm_internal.h"

namespace hxt::test::wdm {

using hxt::wdm::Violation;

// The open device: the PDO it was opened on, the file object every request carries, the file-name
// part of the path, and the security context given with the create.
struct Handle {
    PDEVICE_OBJECT pdo = nullptr;
    FILE_OBJECT file{};
    // The file object's FileName points into this string's buffer, so the string must outlive
    // every request on the handle.
    std::u16string name;
    IO_SECURITY_CONTEXT security{};
};

// One request in flight. Send points the IRP's IoManagerContext at done, whose event Finish waits
// on and reads; returned is what IoCallDriver answered.
struct Request {
    hxt::wdm::PlatformRequest done;
    PIRP irp = nullptr;
    NTSTATUS returned = STATUS_PENDING;
    ULONG limit = 0;       // bytes the caller's buffer holds
    void* out = nullptr;   // buffered output goes here
    // The buffered control request's system buffer, from calloc in Ioctl. Finish copies it to out
    // on success and frees it.
    void* system = nullptr;
};

namespace {

// Builds an IRP sized for the top of the device's stack, with the handle's file object set both in
// the IRP's tail and in the next stack location. Answers null when the IRP cannot be made.
PIRP NewRequestIrp(Handle* h, UCHAR major)
{
    if (!h->pdo->AttachedDevice)
        return nullptr;  // the device's driver has gone with its remove
    PDEVICE_OBJECT top = IoGetAttachedDevice(h->pdo);
    PIRP irp = hxt::wdm::NewIrp(top->StackSize, false, hxt::wdm::IrpOrigin::Platform);
    if (!irp)
        return nullptr;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->Tail.Overlay.OriginalFileObject = &h->file;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->FileObject = &h->file;
    return irp;
}

// While returned is STATUS_PENDING, Finish must wait on the event before the IRP's status can be
// read.
Request* Send(Handle* h, PIRP irp, Request* r)
{
    r->irp = irp;
    KeInitializeEvent(&r->done.done, NotificationEvent, FALSE);
    irp->IoManagerContext = &r->done;
    r->returned = IoCallDriver(IoGetAttachedDevice(h->pdo), irp);
    return r;
}

Result Failed(NTSTATUS st) { return Result{st, 0}; }

// A null handle gives a null request, which Finish answers with STATUS_INVALID_HANDLE. The other
// failures give a request without an IRP, so Finish returns their status without waiting. A zero
// length gets no MDL.
Request* BeginTransfer(Handle* h, UCHAR major, void* buffer, ULONG length)
{
    if (!h)
        return nullptr;
    auto* r = new Request;
    PIRP irp = NewRequestIrp(h, major);
    if (!irp) {
        r->returned = STATUS_NO_SUCH_DEVICE;
        return r;
    }
    if (length) {
        irp->MdlAddress = hxt::wdm::NewPlatformMdl(buffer, length);
        if (!irp->MdlAddress) {
            hxt::wdm::DeleteIrp(irp);
            r->returned = STATUS_INSUFFICIENT_RESOURCES;
            return r;
        }
    }
    irp->UserBuffer = buffer;
    IoGetNextIrpStackLocation(irp)->Parameters.Read.Length = length;
    // Finish caps the byte count a driver reports at this length.
    r->limit = length;
    return Send(h, irp, r);
}

}  // namespace

std::vector<std::u16string> Interfaces(const GUID& guid) { return hxt::wdm::EnabledInterfaces(guid); }

NTSTATUS Open(const std::u16string& path, ACCESS_MASK access, Handle** handle)
{
    *handle = nullptr;
    // The link name is "\??\" and one name without backslashes; the rest is the file name.
    if (path.rfind(u"\\??\\", 0) != 0)
        return STATUS_OBJECT_NAME_INVALID;
    size_t cut = path.find(u'\\', 4);
    std::u16string link = path.substr(0, cut);
    bool enabled = false;
    PDEVICE_OBJECT pdo = hxt::wdm::DeviceForInterface(link, &enabled);
    if (!pdo || !enabled)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    auto* h = new Handle;
    h->pdo = pdo;
    h->name = cut == std::u16string::npos ? u"" : path.substr(cut);
    h->file.Type = 5;
    h->file.Size = sizeof(FILE_OBJECT);
    h->file.DeviceObject = pdo;
    // Either the generic right or the specific data right grants each access. Append alone counts
    // as write access.
    h->file.ReadAccess = (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
    h->file.WriteAccess = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    h->file.FileName = UNICODE_STRING{USHORT(h->name.size() * 2), USHORT(h->name.size() * 2), h->name.data()};
    h->security.DesiredAccess = access;
    PIRP irp = NewRequestIrp(h, IRP_MJ_CREATE);
    if (!irp) {
        delete h;
        return STATUS_NO_SUCH_DEVICE;
    }
    IoGetNextIrpStackLocation(irp)->Parameters.Create.SecurityContext = &h->security;
    auto* r = new Request;
    r->limit = ~ULONG(0);  // a create's information is not a byte count
    Result res = Finish(Send(h, irp, r));
    // A failed create frees the handle without sending a close.
    if (!NT_SUCCESS(res.status)) {
        delete h;
        return res.status;
    }
    *handle = h;
    return res.status;
}

NTSTATUS Close(Handle* h)
{
    if (!h)
        return STATUS_INVALID_HANDLE;
    // When no IRP can be made, the handle is still freed and STATUS_NO_SUCH_DEVICE is answered.
    PIRP irp = NewRequestIrp(h, IRP_MJ_CLOSE);
    NTSTATUS st = STATUS_NO_SUCH_DEVICE;
    if (irp) {
        auto* r = new Request;
        r->limit = ~ULONG(0);
        st = Finish(Send(h, irp, r)).status;
    }
    delete h;
    return st;
}

Request* BeginRead(Handle* h, void* buffer, ULONG length)
{
    // A null handle falls through to BeginTransfer, which answers null.
    if (h && !h->file.ReadAccess) {
        auto* r = new Request;
        r->returned = STATUS_ACCESS_DENIED;
        return r;
    }
    return BeginTransfer(h, IRP_MJ_READ, buffer, length);
}

Request* BeginWrite(Handle* h, const void* data, ULONG length)
{
    if (h && !h->file.WriteAccess) {
        auto* r = new Request;
        r->returned = STATUS_ACCESS_DENIED;
        return r;
    }
    return BeginTransfer(h, IRP_MJ_WRITE, const_cast<void*>(data), length);
}

// Only a request that reached a driver has an IRP to cancel.
bool Cancel(Request* r) { return r && r->irp && IoCancelIrp(r->irp); }

// r must not be null. A request that never got an IRP, or whose driver answered with a status
// other than STATUS_PENDING, counts as done at once.
bool Done(Request* r) { return !r->irp || r->returned != NTSTATUS(STATUS_PENDING) || KeReadStateEvent(&r->done.done); }

// Frees r, so each Begin call must be paired with exactly one Finish, and r is not used
// afterwards.
Result Finish(Request* r)
{
    if (!r)
        return Failed(STATUS_INVALID_HANDLE);
    Result res{r->returned, 0};
    if (r->irp) {
        if (r->returned == NTSTATUS(STATUS_PENDING))
            KeWaitForSingleObject(&r->done.done, Executive, KernelMode, FALSE, nullptr);
        // A status other than pending with the event still unsignaled takes the branch below.
        if (KeReadStateEvent(&r->done.done)) {
            PIRP irp = r->irp;
            res = Result{irp->IoStatus.Status, irp->IoStatus.Information};
            // For example, 100 bytes reported for a limit of 64 is reported as a violation and
            // answered as 64.
            if (res.information > r->limit) {
                Violation("a request completed with " + std::to_string(res.information) +
                          " bytes for a buffer of " + std::to_string(r->limit));
                res.information = r->limit;
            }
            if (r->out && r->system && NT_SUCCESS(res.status))
                std::memcpy(r->out, r->system, res.information);
            if (irp->MdlAddress)
                IoFreeMdl(irp->MdlAddress);
            hxt::wdm::DeleteIrp(irp);
        } else {
            // Not completed: IoCallDriver reported it; the IRP (and its buffer) go when it completes.
            r->irp->IoManagerContext = nullptr;
            // Cleared so that the free below leaves alone the buffer the IRP still points at.
            r->system = nullptr;
        }
    }
    std::free(r->system);
    delete r;
    return res;
}

Result Read(Handle* h, void* buffer, ULONG length) { return Finish(BeginRead(h, buffer, length)); }
Result Write(Handle* h, const void* data, ULONG length) { return Finish(BeginWrite(h, data, length)); }

Result Ioctl(Handle* h, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength)
{
    if (!h)
        return Failed(STATUS_INVALID_HANDLE);
    // Bits 14 and 15 of the code name the access the request needs. For example, a code with
    // FILE_READ_ACCESS there needs a handle opened with read access.
    ULONG needs = (code >> 14) & 3;
    if (((needs & FILE_READ_ACCESS) && !h->file.ReadAccess) || ((needs & FILE_WRITE_ACCESS) && !h->file.WriteAccess))
        return Failed(STATUS_ACCESS_DENIED);
    if ((code & 3) != METHOD_BUFFERED)
        return Failed(STATUS_NOT_IMPLEMENTED);
    auto* r = new Request;
    // One zeroed buffer of the larger of the two lengths holds the input going in and the driver's
    // output coming back.
    size_t bytes = inLength > outLength ? inLength : outLength;
    if (bytes) {
        r->system = std::calloc(1, bytes);
        if (!r->system) {
            delete r;
            return Failed(STATUS_INSUFFICIENT_RESOURCES);
        }
        if (in && inLength)
            std::memcpy(r->system, in, inLength);
    }
    PIRP irp = NewRequestIrp(h, IRP_MJ_DEVICE_CONTROL);
    if (!irp) {
        std::free(r->system);
        delete r;
        return Failed(STATUS_NO_SUCH_DEVICE);
    }
    irp->AssociatedIrp.SystemBuffer = r->system;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    r->limit = outLength;
    r->out = out;
    return Finish(Send(h, irp, r));
}

}  // namespace hxt::test::wdm

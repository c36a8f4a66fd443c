// Device objects and their stacks, MDLs and device interfaces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "irp_table.h"
#include "memory_core.h"
#include "wdm_internal.h"

namespace hxt::wdm {
namespace {

// Each kind of block gets its own pool tag. IoFreeMdl compares a block's tracked tag with kMdlTag
// and refuses to free anything else.
constexpr ULONG kDeviceTag = MakePoolTag("Devo");
constexpr ULONG kMdlTag = MakePoolTag("Mdl ");
constexpr ULONG kLinkTag = MakePoolTag("Intf");
// IoFreeMdl returns MDLs with this bit to std::free instead of the pool. IoBuildPartialMdl carries
// the bit over, so a reused target is still freed the same way.
constexpr CSHORT kMdlPlatform = 0x4000;  // made by the I/O manager, not from pool
constexpr CSHORT kIoTypeDevice = 3;
// DescribeBuffer splits an address on this size. For 0x12345 the page base is 0x12000 and the byte
// offset is 0x345.
constexpr ULONG_PTR kPage = 4096;

// Guards every walk and edit of AttachedDevice chains and of each driver's NextDevice list. The
// mutex is allocated once and never deleted, so it can still be used while statics are being
// destroyed.
std::mutex& StackLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// One registered device interface: its full symbolic link, its class GUID, the physical device it
// belongs to, and whether IoSetDeviceInterfaceState has turned it on. Registration always adds it
// disabled.
struct Interface {
    std::u16string link;
    GUID guid;
    PDEVICE_OBJECT pdo;
    bool enabled;
};
// The interface registry. Every read or change of list holds m.
struct Interfaces {
    std::mutex m;
    std::vector<Interface> list;
};
// Like StackLock, this is built on first use and never destroyed.
Interfaces& Ifs()
{
    static Interfaces* i = new Interfaces;
    return *i;
}

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16 and 17 gives 32.
size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }

// Folds only ASCII A to Z; every other character is compared exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
// Links that differ only in ASCII case count as the same interface.
bool SameText(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Fills only the address fields. StartVa is the page base, ByteOffset is the offset inside that
// page, and MappedSystemVa is the buffer itself, which MmGetSystemAddressForMdlSafe returns as is.
// No page is locked or mapped.
void DescribeBuffer(PMDL mdl, PVOID va, ULONG length)
{
    auto a = reinterpret_cast<ULONG_PTR>(va);
    mdl->StartVa = reinterpret_cast<PVOID>(a & ~(kPage - 1));
    mdl->ByteOffset = ULONG(a & (kPage - 1));
    mdl->ByteCount = length;
    mdl->MappedSystemVa = va;
}

}  // namespace

// The MDL comes from calloc rather than the pool, so it is not counted as a pool block. The
// kMdlPlatform flag sends it to std::free in IoFreeMdl. Returns null if the allocation fails.
PMDL NewPlatformMdl(PVOID va, ULONG length)
{
    auto* mdl = static_cast<PMDL>(std::calloc(1, sizeof(MDL)));
    if (!mdl)
        return nullptr;
    mdl->Size = CSHORT(sizeof(MDL));
    mdl->MdlFlags = kMdlPlatform;
    DescribeBuffer(mdl, va, length);
    return mdl;
}

std::u16string GuidText(const GUID& g)
{
    // The braced text is 38 characters (8-4-4-4-12 hex digits, four dashes, two braces) plus the
    // terminator, so 40 bytes hold it.
    char b[40];
    std::snprintf(b, sizeof b, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::u16string(b, b + std::strlen(b));
}

// Finds the link case-insensitively and reports its physical device and enabled state. If nothing
// matches, it returns null and leaves *enabled untouched.
PDEVICE_OBJECT DeviceForInterface(const std::u16string& link, bool* enabled)
{
    auto& i = Ifs();
    std::lock_guard g(i.m);
    for (auto& f : i.list)
        if (SameText(f.link, link)) {
            *enabled = f.enabled;
            return f.pdo;
        }
    return nullptr;
}

// Returns copies of the enabled links of this class, in registration order. GUIDs are compared
// byte for byte.
std::vector<std::u16string> EnabledInterfaces(const GUID& guid)
{
    auto& i = Ifs();
    std::lock_guard g(i.m);
    std::vector<std::u16string> out;
    for (auto& f : i.list)
        if (f.enabled && std::memcmp(&f.guid, &guid, sizeof guid) == 0)
            out.push_back(f.link);
    return out;
}

// Drops every interface of this physical device, enabled or not, so later lookups no longer return
// it.
void ForgetInterfacesOf(PDEVICE_OBJECT pdo)
{
    auto& i = Ifs();
    std::lock_guard g(i.m);
    std::erase_if(i.list, [&](const Interface& f) { return f.pdo == pdo; });
}

}  // namespace hxt::wdm

using namespace hxt::wdm;

extern "C" {

// One pool block holds the device object, then its DEVOBJ_EXTENSION, then the driver's extension,
// each at an offset that is a multiple of 16. If sizeof(DEVICE_OBJECT) were 0x150 and the
// DEVOBJ_EXTENSION 0x28, the DEVOBJ_EXTENSION would sit at 0x150 and the driver's area at 0x180.
// The name argument is ignored.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device)
{
    RequireIrql(PASSIVE_LEVEL, "IoCreateDevice");
    *device = nullptr;
    size_t head = Align16(sizeof(DEVICE_OBJECT)) + Align16(sizeof(DEVOBJ_EXTENSION));
    void* mem = ExAllocatePoolWithTag(NonPagedPool, head + extensionSize, kDeviceTag);
    if (!mem)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Zeroing the whole block leaves AttachedDevice, AttachedTo and NextDevice empty. The attach,
    // detach and delete checks read these fields.
    std::memset(mem, 0, head + extensionSize);
    auto* dev = static_cast<PDEVICE_OBJECT>(mem);
    dev->Type = kIoTypeDevice;
    dev->Size = USHORT(sizeof(DEVICE_OBJECT));
    dev->DriverObject = driver;
    dev->DeviceObjectExtension =
        reinterpret_cast<DEVOBJ_EXTENSION*>(static_cast<char*>(mem) + Align16(sizeof(DEVICE_OBJECT)));
    dev->DeviceObjectExtension->DeviceObject = dev;
    // A size of zero gives a null DeviceExtension rather than a pointer to the end of the block.
    dev->DeviceExtension = extensionSize ? static_cast<char*>(mem) + head : nullptr;
    dev->DeviceType = type;
    dev->Characteristics = characteristics;
    // PlugIn reports a violation if add-device leaves DO_DEVICE_INITIALIZING set.
    dev->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    // A device alone needs one stack location. IoAttachDeviceToDeviceStack raises this for a
    // device placed above another.
    dev->StackSize = 1;
    {
        // The new device is pushed at the head of the driver's list. This uses the same lock that
        // IoDeleteDevice holds while it unlinks a device.
        std::lock_guard g(StackLock());
        dev->NextDevice = driver->DeviceObject;
        driver->DeviceObject = dev;
    }
    *device = dev;
    return STATUS_SUCCESS;
}

// A device should be detached both ways, hold none of its own spin locks and have no outstanding
// non-PnP IRP. Each broken rule is reported, but the delete still goes ahead.
void IoDeleteDevice(PDEVICE_OBJECT device)
{
    RequireIrql(PASSIVE_LEVEL, "IoDeleteDevice");
    if (device->AttachedDevice)
        Violation("IoDeleteDevice of a device that another device is attached to");
    if (device->DeviceObjectExtension->AttachedTo)
        Violation("IoDeleteDevice of a device still attached to the device below it");
    // TrackedSize gives the whole pool block, so the search for held locks also covers the
    // driver's extension.
    size_t bytes = hxt::plat::TrackedSize(device);
    if (size_t n = HeldLocksIn(device, bytes))
        Violation("IoDeleteDevice with " + std::to_string(n) + " spin lock(s) of the device still held");
    {
        auto& t = Irps();
        std::lock_guard g(t.m);
        // Only IRPs that were sent down and not yet completed can still sit on this device.
        // Locations CurrentLocation through StackCount are in use, and location i is entry i-1
        // after the IRP header.
        for (auto& [irp, note] : t.live) {
            if (!note.held || note.finished)
                continue;
            for (int i = irp->CurrentLocation; i <= irp->StackCount; ++i) {
                auto* stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + (i - 1);
                // PnP IRPs are exempt because a driver deletes its device while still handling the
                // remove IRP that DoRemove sent.
                if (stack->DeviceObject == device && stack->MajorFunction != IRP_MJ_PNP) {
                    Violation("IoDeleteDevice while an IRP (major " + std::to_string(stack->MajorFunction) +
                              ") is still outstanding on the device");
                    // One report per IRP.
                    break;
                }
            }
        }
    }
    {
        std::lock_guard g(StackLock());
        // Walking a pointer to each link lets the list head and inner entries be unlinked the same
        // way.
        for (PDEVICE_OBJECT* p = &device->DriverObject->DeviceObject; *p; p = &(*p)->NextDevice)
            if (*p == device) {
                *p = device->NextDevice;
                break;
            }
    }
    ExFreePoolWithTag(device, kDeviceTag);
}

// Attaches source above whatever is currently on top of target's stack, not necessarily target
// itself, and returns that top device. source needs one more stack location than the device below:
// a PDO with StackSize 1 gives a function device StackSize 2.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target)
{
    RequireIrql(PASSIVE_LEVEL, "IoAttachDeviceToDeviceStack");
    std::lock_guard g(StackLock());
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    top->AttachedDevice = source;
    source->StackSize = CCHAR(top->StackSize + 1);
    source->AlignmentRequirement = top->AlignmentRequirement;
    source->DeviceObjectExtension->AttachedTo = top;
    return top;
}

// target is the lower device. Only the links between it and the device directly above are cleared,
// and the upper device keeps its StackSize.
void IoDetachDevice(PDEVICE_OBJECT target)
{
    std::lock_guard g(StackLock());
    PDEVICE_OBJECT above = target->AttachedDevice;
    if (!above) {
        Violation("IoDetachDevice of a device that nothing is attached to");
        return;
    }
    above->DeviceObjectExtension->AttachedTo = nullptr;
    target->AttachedDevice = nullptr;
}

// A device with nothing attached is its own top.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device)
{
    std::lock_guard g(StackLock());
    while (device->AttachedDevice)
        device = device->AttachedDevice;
    return device;
}

// The fourth argument is ignored. With an IRP, a primary MDL is stored in irp->MdlAddress, and a
// secondary one is appended at the end of the chain, or becomes the head if the IRP has none.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondary, BOOLEAN, PIRP irp)
{
    RequireIrql(DISPATCH_LEVEL, "IoAllocateMdl");
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kMdlTag));
    if (!mdl)
        return nullptr;
    std::memset(mdl, 0, sizeof(MDL));
    mdl->Size = CSHORT(sizeof(MDL));
    DescribeBuffer(mdl, virtualAddress, length);
    if (irp) {
        if (!secondary) {
            irp->MdlAddress = mdl;
        } else {
            PMDL last = irp->MdlAddress;
            while (last && last->Next)
                last = last->Next;
            if (last)
                last->Next = mdl;
            else
                irp->MdlAddress = mdl;
        }
    }
    return mdl;
}

// Null is ignored. MDLs from NewPlatformMdl go back to the C heap. Any other block must be a pool
// block tagged as an MDL, or the free is refused with a violation.
void IoFreeMdl(PMDL mdl)
{
    RequireIrql(DISPATCH_LEVEL, "IoFreeMdl");
    if (!mdl)
        return;
    if (mdl->MdlFlags & kMdlPlatform) {
        std::free(mdl);
        return;
    }
    if (hxt::plat::TrackedTag(mdl) != kMdlTag) {
        Violation("IoFreeMdl of a block that is not an MDL");
        return;
    }
    ExFreePoolWithTag(mdl, kMdlTag);
}

// A length of zero means through the end of the source buffer. With a 0x1000-byte source starting
// at B and va = B + 0x300, the length becomes 0xD00. The range test also catches an address that
// wraps around. On a bad range only ByteCount is changed, set to 0.
void IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length)
{
    auto* begin = static_cast<char*>(MmGetMdlVirtualAddress(source));
    auto* va = static_cast<char*>(virtualAddress);
    if (length == 0 && va >= begin)
        length = ULONG(begin + source->ByteCount - va);
    if (va < begin || va + length > begin + source->ByteCount || va + length < va) {
        Violation("IoBuildPartialMdl of a range outside its source MDL");
        target->ByteCount = 0;
        return;
    }
    // Of the target's old flags only the platform bit is kept, so IoFreeMdl still frees it the
    // right way.
    CSHORT keep = target->MdlFlags & kMdlPlatform;
    DescribeBuffer(target, va, length);
    target->MdlFlags = CSHORT(keep | MDL_PARTIAL);
}

// Only the flag changes; the address fields were filled when the MDL was made.
void MmBuildMdlForNonPagedPool(PMDL mdl) { mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL; }

// MDLs here never map anything, so this returns the buffer address that DescribeBuffer recorded.
// The priority argument is ignored.
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG) { return mdl->MappedSystemVa; }

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDevice, const GUID* interfaceClass,
                                   PUNICODE_STRING reference, PUNICODE_STRING linkName)
{
    RequireIrql(PASSIVE_LEVEL, "IoRegisterDeviceInterface");
    std::u16string instance = InstanceOf(physicalDevice);
    // A device with no instance path cannot be named, so registration fails.
    if (instance.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    for (auto& c : instance)
        if (c == u'\\')
            c = u'#';
    std::u16string link = u"\\??\\" + instance + u"#" + GuidText(*interfaceClass);
    if (reference && reference->Length)
        link += u"\\" + std::u16string(reference->Buffer, reference->Length / 2);
    // The count includes the terminator. A 60-character link gives Length 120 and MaximumLength
    // 122.
    size_t bytes = (link.size() + 1) * sizeof(WCHAR);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kLinkTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, link.c_str(), bytes);
    linkName->Buffer = buffer;
    linkName->Length = USHORT(link.size() * sizeof(WCHAR));
    linkName->MaximumLength = USHORT(bytes);
    auto& i = Ifs();
    std::lock_guard g(i.m);
    for (auto& f : i.list)
        if (SameText(f.link, link))
            return STATUS_SUCCESS;
    // The registry keeps its own string, so freeing linkName does not affect later lookups.
    i.list.push_back({link, *interfaceClass, physicalDevice, false});
    return STATUS_SUCCESS;
}

// Length is in bytes, so it is halved to get a character count. Setting an interface to the state
// it already has still succeeds.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING linkName, BOOLEAN enable)
{
    RequireIrql(PASSIVE_LEVEL, "IoSetDeviceInterfaceState");
    if (!linkName || !linkName->Buffer)
        return STATUS_INVALID_PARAMETER;
    std::u16string link(linkName->Buffer, linkName->Length / sizeof(WCHAR));
    auto& i = Ifs();
    std::lock_guard g(i.m);
    for (auto& f : i.list)
        if (SameText(f.link, link)) {
            f.enabled = enable != 0;
            return STATUS_SUCCESS;
        }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

// The buffer is released and the string emptied, so a second call frees nothing.
void RtlFreeUnicodeString(PUNICODE_STRING string)
{
    if (string->Buffer)
        ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

}  // extern "C"

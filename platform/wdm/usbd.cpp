// The USBD helpers: descriptor parsing and select-configuration requests.
#include <cstring>

#include "wdm_internal.h"

namespace {

// The pool tag for URBs that USBD_CreateConfigurationRequestEx allocates.
constexpr ULONG kUsbdTag = MakePoolTag("USBD");

// The next descriptor at p inside [begin, end): null when it does not fit.
const USB_COMMON_DESCRIPTOR* Fits(const UCHAR* p, const UCHAR* end)
{
    // The common header (bLength, bDescriptorType) must fit before bLength can be read.
    if (p + sizeof(USB_COMMON_DESCRIPTOR) > end)
        return nullptr;
    auto* d = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(p);
    // A bLength below the header size would stop the parse loop from advancing (0 would loop
    // forever), so such a descriptor ends the walk, as does one that runs past end.
    if (d->bLength < sizeof(USB_COMMON_DESCRIPTOR) || p + d->bLength > end)
        return nullptr;
    return d;
}

}  // namespace

extern "C" {

// Walks descriptors from start and returns the first interface descriptor matching every
// criterion, where -1 matches anything. It returns null when config is null, start lies outside
// [config, config + wTotalLength), or a malformed descriptor is reached first.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config, PVOID start,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol)
{
    if (!config)
        return nullptr;
    auto* begin = reinterpret_cast<const UCHAR*>(config);
    const UCHAR* end = begin + config->wTotalLength;
    auto* p = static_cast<const UCHAR*>(start);
    if (p < begin || p >= end)
        return nullptr;
    while (const USB_COMMON_DESCRIPTOR* d = Fits(p, end)) {
        // The bLength check ensures that the interface fields read below lie inside this
        // descriptor.
        if (d->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE && d->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            auto* i = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(d);
            if ((interfaceNumber == -1 || i->bInterfaceNumber == interfaceNumber) &&
                (alternateSetting == -1 || i->bAlternateSetting == alternateSetting) &&
                (interfaceClass == -1 || i->bInterfaceClass == interfaceClass) &&
                (interfaceSubClass == -1 || i->bInterfaceSubClass == interfaceSubClass) &&
                (interfaceProtocol == -1 || i->bInterfaceProtocol == interfaceProtocol))
                return const_cast<PUSB_INTERFACE_DESCRIPTOR>(i);
        }
        p += d->bLength;
    }
    return nullptr;
}

// The list ends at the first entry whose InterfaceDescriptor is null, and an empty list returns
// null. Each entry's Interface is pointed into the returned URB.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config, PUSBD_INTERFACE_LIST_ENTRY list)
{
    if (!config || !list || !list[0].InterfaceDescriptor)
        return nullptr;
    // The select-configuration URB already contains one interface entry, so that entry's size is
    // subtracted and each listed interface then adds its full size for its endpoint count.
    size_t bytes = sizeof(_URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    for (auto* e = list; e->InterfaceDescriptor; ++e)
        bytes += GET_USBD_INTERFACE_SIZE(e->InterfaceDescriptor->bNumEndpoints);
    // The URB length is stored as a USHORT, so a size over 0xFFFF could not be represented and the
    // request fails instead.
    if (bytes > 0xFFFF)
        return nullptr;
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, kUsbdTag));
    if (!urb)
        return nullptr;
    // Every field not set below starts at 0, including each pipe's MaximumTransferSize.
    std::memset(urb, 0, bytes);
    UsbBuildSelectConfigurationRequest(urb, USHORT(bytes), config);
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (auto* e = list; e->InterfaceDescriptor; ++e) {
        const USB_INTERFACE_DESCRIPTOR* d = e->InterfaceDescriptor;
        info->Length = USHORT(GET_USBD_INTERFACE_SIZE(d->bNumEndpoints));
        info->InterfaceNumber = d->bInterfaceNumber;
        info->AlternateSetting = d->bAlternateSetting;
        info->NumberOfPipes = d->bNumEndpoints;
        // The caller reads this entry's pipe handles after the request completes, so it is valid
        // only while the URB lives.
        e->Interface = info;
        // Entries sit back to back, each advancing by its own Length.
        info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<char*>(info) + info->Length);
    }
    return urb;
}

}  // extern "C"

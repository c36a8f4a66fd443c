// The USB driver interface below a function driver: descriptors, URBs, the USBD helpers and the
// internal control codes of the USB stack.
#pragma once

#include "win/wdm.h"

#pragma pack(push, 1)
// The two-byte prefix that every descriptor starts with. A walker reads bLength to step to the
// next descriptor and bDescriptorType to choose the struct that applies. pack(1) keeps these
// records byte for byte as the device sends them.
struct USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
};
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
// wTotalLength counts this record plus every interface, endpoint and other descriptor after it.
// bLength covers only these 9 bytes.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Bit 7 (USB_ENDPOINT_DIRECTION_MASK) set means IN, and the low two bits of bmAttributes
    // (USB_ENDPOINT_TYPE_MASK) give the type. For example, an address of 0x81 with attributes 0x02
    // is a bulk IN endpoint numbered 1.
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
#pragma pack(pop)
// Without pack(1) the 9-byte and 7-byte records would be padded to 10 and 8 bytes, and these
// asserts would fail.
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength) == 2);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;
using PUSB_COMMON_DESCRIPTOR = USB_COMMON_DESCRIPTOR*;

// Values compared against bDescriptorType.
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05
#define USB_ENDPOINT_DIRECTION_MASK 0x80
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// Values from 0x80000000 up become negative once stored in a USBD_STATUS, which is a LONG; the two
// macros below rely on this.
enum : uint32_t {
    USBD_STATUS_SUCCESS = 0x00000000,
    USBD_STATUS_PENDING = 0x40000000,
    USBD_STATUS_STALL_PID = 0xC0000004,
    USBD_STATUS_INVALID_URB_FUNCTION = 0x80000200,
    USBD_STATUS_INVALID_PARAMETER = 0x80000300,
    USBD_STATUS_REQUEST_FAILED = 0x80000500,
    USBD_STATUS_INVALID_PIPE_HANDLE = 0x80000600,
    USBD_STATUS_INSUFFICIENT_RESOURCES = 0xC0001000,
    USBD_STATUS_DEVICE_GONE = 0xC0007000,
    USBD_STATUS_CANCELED = 0xC0010000,
};
// An error is a status whose two top bits are both set.
#define USBD_ERROR(status) (static_cast<uint32_t>(static_cast<USBD_STATUS>(status)) >= 0xC0000000u)
// Success means the signed value is not negative, so PENDING (0x40000000) counts as success.
// INVALID_PARAMETER (0x80000300) is negative, so it is not a success, yet it is below 0xC0000000,
// so USBD_ERROR is false for it too.
#define USBD_SUCCESS(status) (static_cast<USBD_STATUS>(status) >= 0)

// The order matches the endpoint type codes 0 to 3, so bmAttributes & USB_ENDPOINT_TYPE_MASK can
// be cast straight to this enum.
enum USBD_PIPE_TYPE { UsbdPipeTypeControl = 0, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

struct USBD_INTERFACE_INFORMATION {
    USHORT Length;  // bytes of this record with its pipe table
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    // Declared with one element, but NumberOfPipes entries follow in memory. A record with n pipes
    // takes GET_USBD_INTERFACE_SIZE(n) bytes, which is what Length holds.
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// Bytes of an interface record with n pipes.
#define GET_USBD_INTERFACE_SIZE(n) \
    (sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * ((n) > 0 ? (n) - 1 : 0))

struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// The code stored in UrbHeader.Function; it decides which union member of URB is meant.
#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_RESET_PIPE 0x001E

// Bits of TransferFlags. OUT is the absence of bit 0, so IN together with SHORT_TRANSFER_OK gives
// 3.
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2

// Declared ahead so that transfer records can point to a following request through UrbLink.
struct URB;
// Every request begins with this header, so UrbHeader gives Function and Status of any URB. Length
// is the byte size of the whole request, not just of the header.
struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};
struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};
struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    // Further interface records follow this one back to back. The request's size comes from
    // GET_SELECT_CONFIGURATION_REQUEST_SIZE.
    USBD_INTERFACE_INFORMATION Interface;  // the first of the selected interfaces
};
// The request shape used by URB_FUNCTION_ABORT_PIPE and URB_FUNCTION_RESET_PIPE.
struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};
struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;  // asked for; the bytes moved once completed
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
};
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};
struct URB {
    union {
        _URB_HEADER UrbHeader;
        _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
        _URB_PIPE_REQUEST UrbPipeRequest;
        _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    };
};
using PURB = URB*;
// The sizes the 32-bit USB stack gives these requests.
static_assert(sizeof(void*) != 4 || sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 72);
// On 32-bit builds the header is 16 bytes (2+2+4+4+4). A pipe request adds a handle and Reserved,
// giving 24 bytes. A transfer adds six 4-byte fields and 32 bytes of hca, giving 72 bytes.
static_assert(sizeof(void*) != 4 || sizeof(_URB_PIPE_REQUEST) == 24);

// Bytes of a select-configuration request whose interfaces have pipes pipes in all.
#define GET_SELECT_CONFIGURATION_REQUEST_SIZE(interfaces, pipes)                     \
    (sizeof(_URB_SELECT_CONFIGURATION) + ((interfaces) - 1) * sizeof(USBD_INTERFACE_INFORMATION) + \
     ((pipes) > 1 ? ((pipes) - 1) : 0) * sizeof(USBD_PIPE_INFORMATION))

// Writes only the fields listed below. Status, the reserved fields and the hca area keep whatever
// the memory held before, so a reused URB carries its old values there.
inline void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index,
                                         USHORT languageId, PVOID transferBuffer, PMDL transferBufferMdl,
                                         ULONG transferBufferLength, PURB link)
{
    urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    urb->UrbHeader.Length = length;
    urb->UrbControlDescriptorRequest.TransferBufferLength = transferBufferLength;
    urb->UrbControlDescriptorRequest.TransferBufferMDL = transferBufferMdl;
    urb->UrbControlDescriptorRequest.TransferBuffer = transferBuffer;
    urb->UrbControlDescriptorRequest.DescriptorType = descriptorType;
    urb->UrbControlDescriptorRequest.Index = index;
    urb->UrbControlDescriptorRequest.LanguageId = languageId;
    urb->UrbControlDescriptorRequest.UrbLink = link;
}

// Sets only Function, Length and the descriptor; ConfigurationHandle and the interface records
// stay as they were. Length must cover every interface and pipe record. For example, one interface
// with two pipes needs sizeof(_URB_SELECT_CONFIGURATION) plus one extra USBD_PIPE_INFORMATION.
inline void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length, PUSB_CONFIGURATION_DESCRIPTOR config)
{
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = length;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
}

// Internal control codes of the USB stack.
#define IOCTL_INTERNAL_USB_SUBMIT_URB 0x00220003
#define IOCTL_INTERNAL_USB_RESET_PORT 0x00220007
#define IOCTL_INTERNAL_USB_GET_PORT_STATUS 0x00220013
// Bits of the port status word, which may be set together: 3 means the port is both enabled and
// connected.
#define USBD_PORT_ENABLED 0x00000001
#define USBD_PORT_CONNECTED 0x00000002

extern "C" {

// The first interface descriptor at or after start (inside the configuration's wTotalLength bytes)
// that matches every criterion that is not -1; null when there is none. The caller vouches for
// wTotalLength bytes at config.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config, PVOID start,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol);
// A select-configuration request (pool) for the interfaces of list, each entry's Interface pointing
// into it; the list ends with a null InterfaceDescriptor. Null without pool.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config, PUSBD_INTERFACE_LIST_ENTRY list);

}  // extern "C"

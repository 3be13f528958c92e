// The kernel support driver client: module management (installed, loaded,
// version, device node, connection) and the requests to the driver (/dev/hwx).
// Each request answers its preset value when no driver descriptor is open,
// and when the driver refuses the request.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// The request record, passed by address to ioctl: a wire format shared with
// the driver (little-endian). The driver answers in the parameter block.

constexpr size_t HWX_IOCTL_HEADER_BYTES = 16;
constexpr size_t HWX_IOCTL_PARAMETER_BYTES = 4088;

struct HWX_IOCTL_REQUEST {
  UINT64 FunctionId;
  UINT32 ParameterSize;  // bytes of the parameter block the function uses
  UINT8 Padding[4];
  UINT8 Parameters[HWX_IOCTL_PARAMETER_BYTES];
};
static_assert(sizeof(HWX_IOCTL_REQUEST) == 4104);
static_assert(offsetof(HWX_IOCTL_REQUEST, Parameters) == HWX_IOCTL_HEADER_BYTES);

// Request numbers.
constexpr UINT32 HWX_IOCTL_OS_SERVICES = 0x801;
constexpr UINT32 HWX_IOCTL_PCI_CONFIG = 0x802;
constexpr UINT32 HWX_IOCTL_INTERRUPTS = 0x803;
constexpr UINT32 HWX_IOCTL_MANAGEMENT = 0x804;

// One kind of request: its number, function id and parameter size, and the
// field the caller finds when the driver does not answer (offset from the
// record's start, width in bytes, 0: none), with its preset value.
struct HWX_IOCTL_ROW {
  UINT32 Request;
  UINT64 Function;
  UINT32 Size;
  UINT32 AnswerOffset;
  UINT32 AnswerWidth;
  UINT64 Preset;
};

enum HWX_IOCTL_KIND : UINT32 {
  HWX_IOCTL_READ_PORT8,
  HWX_IOCTL_READ_PORT16,
  HWX_IOCTL_READ_PORT32,
  HWX_IOCTL_WRITE_PORT8,
  HWX_IOCTL_WRITE_PORT16,
  HWX_IOCTL_WRITE_PORT32,
  HWX_IOCTL_READ_REGISTER8,
  HWX_IOCTL_READ_REGISTER16,
  HWX_IOCTL_READ_REGISTER32,
  HWX_IOCTL_WRITE_REGISTER8,
  HWX_IOCTL_WRITE_REGISTER16,
  HWX_IOCTL_WRITE_REGISTER32,
  HWX_IOCTL_MAP,
  HWX_IOCTL_UNMAP,
  HWX_IOCTL_TIME_STAMP,
  HWX_IOCTL_DELAY,
  HWX_IOCTL_PHYSICAL_ADDRESS,
  HWX_IOCTL_ALLOCATE_DMA,
  HWX_IOCTL_FREE_DMA,
  HWX_IOCTL_ATOMIC_INCREMENT,
  HWX_IOCTL_ATOMIC_DECREMENT,
  HWX_IOCTL_ATOMIC_TEST_SET,
  HWX_IOCTL_LOG_PRINT,
  HWX_IOCTL_KERNEL_FILL,
  HWX_IOCTL_KERNEL_TO_USER,
  HWX_IOCTL_KERNEL_TO_KERNEL,
  HWX_IOCTL_USER_TO_KERNEL,
  HWX_IOCTL_LOG_SWITCH,
  HWX_IOCTL_ALLOCATE_DMA_EX,
  HWX_IOCTL_FREE_DMA_EX,
  HWX_IOCTL_MAP_EX,
  HWX_IOCTL_UNMAP_EX,
  HWX_IOCTL_PHYSICAL_ADDRESS_EX,
  HWX_IOCTL_DEVICE_COUNT,
  HWX_IOCTL_DEVICE_LIST,
  HWX_IOCTL_CONFIG_HEADER,
  HWX_IOCTL_READ_CONFIG,
  HWX_IOCTL_WRITE_CONFIG,
  HWX_IOCTL_WRITE_CONFIG_BYTES,
  HWX_IOCTL_HOOK_INTERRUPT,
  HWX_IOCTL_RELEASE_INTERRUPT,
  HWX_IOCTL_IN_USE,
  HWX_IOCTL_MARK_IN_USE,
  HWX_IOCTL_REQUEST_RESOURCES,
  HWX_IOCTL_RELEASE_RESOURCES,
  HWX_IOCTL_READ_COUNTER,
  HWX_IOCTL_RAISE_COUNTER,
  HWX_IOCTL_LOWER_COUNTER,
  HWX_IOCTL_READ_RESOURCES,
  HWX_IOCTL_VERSION,
  HWX_IOCTL_ALLOCATE_DEVICE_DMA,
  HWX_IOCTL_FREE_DEVICE_DMA,
  HWX_IOCTL_READ_CONFIG_BYTE,
  HWX_IOCTL_WRITE_CONFIG_BYTE,
  HWX_IOCTL_RUN_DOMAIN,
  HWX_IOCTL_KIND_COUNT
};

// Where the driver writes the status of the requests that carry one.
constexpr UINT32 HWX_IOCTL_STATUS_OFFSET = 16;
// The device list's record grows by one location per entry.
constexpr UINT32 HWX_IOCTL_LOCATION_BYTES = 16;

// Every request, in the order of HWX_IOCTL_KIND.
inline constexpr std::array<HWX_IOCTL_ROW, HWX_IOCTL_KIND_COUNT> Global_HwxIoctlRows = {{
    {0x801, 1, 16, 16, 1, 0},
    {0x801, 2, 16, 16, 2, 0},
    {0x801, 3, 16, 16, 4, 0},
    {0x801, 7, 16, 16, 1, 0},
    {0x801, 8, 16, 16, 1, 0},
    {0x801, 9, 16, 16, 1, 0},
    {0x801, 13, 16, 16, 1, 0},
    {0x801, 14, 16, 16, 2, 0},
    {0x801, 15, 16, 16, 4, 0},
    {0x801, 19, 24, 16, 1, 0},
    {0x801, 20, 24, 16, 1, 0},
    {0x801, 21, 24, 16, 1, 0},
    {0x801, 25, 40, 16, 4, 1},
    {0x801, 26, 40, 16, 4, 1},
    {0x801, 27, 8, 16, 8, 0},
    {0x801, 36, 4, 0, 0, 0},
    {0x801, 37, 24, 16, 8, 0},
    {0x801, 38, 32, 16, 8, 0},
    {0x801, 39, 16, 0, 0, 0},
    {0x801, 40, 16, 16, 4, 0},
    {0x801, 41, 16, 16, 4, 0},
    {0x801, 42, 24, 16, 4, 0},
    {0x801, 47, 204, 16, 4, 0xC86A800B},
    {0x801, 48, 24, 0, 0, 0},
    {0x801, 49, 24, 0, 0, 0},
    {0x801, 50, 24, 0, 0, 0},
    {0x801, 51, 24, 0, 0, 0},
    {0x801, 54, 1, 0, 0, 0},
    {0x801, 55, 32, 16, 8, 0},
    {0x801, 56, 16, 0, 0, 0},
    {0x801, 57, 40, 16, 4, 1},
    {0x801, 58, 40, 16, 4, 1},
    {0x801, 59, 24, 16, 8, 0},
    {0x802, 1, 2, 16, 2, 0},
    {0x802, 2, HWX_IOCTL_PARAMETER_BYTES, 16, 4, 0},
    {0x802, 3, 288, 16, 4, 0},
    {0x802, 4, 32, 16, 4, 0},
    {0x802, 5, 32, 16, 4, 0},
    {0x802, 6, 40, 16, 4, 0},
    {0x803, 1, 16, 16, 4, 1},
    {0x803, 3, 16, 16, 4, 1},
    {0x804, 1, 24, 32, 1, 0},
    {0x804, 2, 24, 32, 1, 0},
    {0x804, 3, 104, 16, 4, 1},
    {0x804, 4, 104, 16, 4, 0xC86A2015},
    {0x804, 5, 4, 0, 0, 0},
    {0x804, 6, 4, 0, 0, 0},
    {0x804, 7, 4, 0, 0, 0},
    {0x804, 8, 104, 16, 4, 1},
    {0x804, 9, 32, 0, 0, 0},
    {0x804, 10, 40, 24, 8, 0},
    {0x804, 11, 32, 0, 0, 0},
    {0x804, 12, 32, 16, 4, 0},
    {0x804, 13, 32, 16, 4, 0},
    {0x804, 14, 8, 16, 4, 0xC86A2017},
}};

// A field of a record, at an offset from the record's start.
template <typename T>
T HwxIoctlField(const HWX_IOCTL_REQUEST& record, size_t offset) {
  T value;
  memcpy(&value, reinterpret_cast<const UINT8*>(&record) + offset, sizeof value);
  return value;
}
template <typename T>
void HwxSetIoctlField(HWX_IOCTL_REQUEST& record, size_t offset, T value) {
  memcpy(reinterpret_cast<UINT8*>(&record) + offset, &value, sizeof value);
}

// ---------------------------------------------------------------------------
// Request wrappers.

void HwxDelayMicrosecondsIoctl(UINT32 microseconds);
// The driver's time stamp (preset 0).
UINT64 HwxGetTimeStampIoctl();
// The new value (preset 0).
UINT32 HwxAtomicIncrement32Ioctl(UINT32* address);
UINT32 HwxAtomicDecrement32Ioctl(UINT32* address);
// The driver's atomic test-and-set of *address with the caller's two
// operands: its result (preset 0).
UINT32 HwxAtomicTestSet32Ioctl(UINT32* address, UINT32 operand1, UINT32 operand2);
// Prints text (at most 199 characters of it) to the driver's log: the
// driver's status (preset HWX_STATUS_DEBUG_PRINT_FAILED).
HWX_STATUS HwxDebugPrintIoctl(const CHAR* text);
// Switches the driver's log on (1) or off (0) on the connection: the ioctl's
// result (0, or -1 with errno; -1 with EBADF when the driver is not
// connected).
INT32 _HwxEnableDebugPrintIoctl(UINT8 enable);
// The value read (preset 0).
UINT8 HwxReadPort8Ioctl(UINT16 port);
UINT16 HwxReadPort16Ioctl(UINT16 port);
UINT32 HwxReadPort32Ioctl(UINT16 port);
// The driver's result (preset FALSE).
BOOLEAN HwxWritePort8Ioctl(UINT16 port, UINT8 value);
BOOLEAN HwxWritePort16Ioctl(UINT16 port, UINT16 value);
BOOLEAN HwxWritePort32Ioctl(UINT16 port, UINT32 value);
// The run domain of the kernel (2: a guest under a hypervisor). 1 for a NULL
// domain; HWX_STATUS_IOCTL_FAILED without a driver.
HWX_STATUS HwxGetOsRunDomain(UINT32* domain);

// Registers at an address the driver understands: the value read (preset 0)
// or the driver's result (preset FALSE).
UINT8 HwxReadRegister8Ioctl(UINT64 address);
UINT16 HwxReadRegister16Ioctl(UINT64 address);
UINT32 HwxReadRegister32Ioctl(UINT64 address);
BOOLEAN HwxWriteRegister8Ioctl(UINT64 address, UINT8 value);
BOOLEAN HwxWriteRegister16Ioctl(UINT64 address, UINT16 value);
BOOLEAN HwxWriteRegister32Ioctl(UINT64 address, UINT32 value);
// Physical mappings made by the driver. Map always stores the driver's
// address in *virtualOut (preset NULL) and its length in *length; both answer
// the driver's status (preset 1), and 1 for NULL pointers.
HWX_STATUS HwxMmapAddressIoctl(void** virtualOut, UINT64 physical, UINT32* length);
HWX_STATUS HwxUnmapAddressIoctl(void* virtualAddress, UINT64 physical, UINT32 length);
// The physical address behind a driver mapping (preset 0).
UINT64 HwxGetPhysicalMemoryAddressIoctl(void* virtualAddress);
// Kernel-memory copies and fills: the destination, or NULL when nothing was
// done.
void* HwxKMemsetIoctl(void* destination, UINT32 value, UINT32 length);
void* HwxKtoUMemcpyIoctl(void* destination, const void* source, UINT32 length);
void* HwxKtoKMemcpyIoctl(void* destination, const void* source, UINT32 length);
void* HwxUtoKMemcpyIoctl(void* destination, const void* source, UINT32 length);
// DMA memory: the kernel address of the block (preset 0), its physical
// address in *physicalOut (preset 0) when that is not NULL.
UINT64 _HwxAllocateMemoryNonPagedIoctl(UINT32 size, UINT32 alignment, UINT64* physicalOut);
void _HwxFreeMemoryNonPagedIoctl(UINT64 kernelAddress);
// The extended forms, which pass the driver one further argument of the
// caller (the physical-address form passes 0).
UINT64 _HwxAllocateMemoryNonPagedExIoctl(UINT32 size, UINT32 alignment, UINT64* physicalOut,
                                         UINT64 argument);
void _HwxFreeMemoryNonPagedExIoctl(UINT64 kernelAddress, UINT64 argument);
HWX_STATUS HwxMmapAddressExIoctl(void** virtualOut, UINT64 physical, UINT32* length,
                                 UINT64 argument);
HWX_STATUS HwxUnmapAddressExIoctl(void* virtualAddress, UINT64 physical, UINT32 length,
                                  UINT64 argument);
UINT64 HwxGetPhysicalMemoryAddressExIoctl(void* virtualAddress);
UINT64 _HwxAllocateMemoryNonPagedPciIoctl(UINT64 pciDevice, UINT32 size, UINT32 alignment,
                                          UINT64* physicalOut);
void _HwxFreeMemoryNonPagedPciIoctl(UINT64 pciDevice, UINT64 kernelAddress, UINT64 physical,
                                    UINT32 size);
// The PCI functions the driver sees (preset 0).
UINT16 _HwxReadPciDeviceCountIoctl();
// The driver's list of PCI functions: on status 0, *count (the capacity of
// array) locations are copied to array and *count becomes the number of
// functions read (the driver's count, at most the capacity). The driver's
// status (preset 0); 1 for a NULL array or count.
HWX_STATUS _HwxReadPciDeviceIoctl(HWX_DEVICE_LOCATION* array, UINT16* count);
// The first dwordCount dwords (at most 64) of configuration space into
// buffer, copied only on status 0: the driver's status (preset 0); 1 for a
// NULL buffer.
HWX_STATUS _HwxFillPciConfigSpecIoctl(HWX_DEVICE_LOCATION location, UINT32* buffer,
                                      UINT32 dwordCount);
// A request the driver refused answers HWX_STATUS_IOCTL_FAILED where the preset status
// is 0, so that a failure never reads as success.
// Configuration dwords: the driver's status (preset 0). A read stores the
// value (preset 0), or 0xFFFFFFFF when the status is not 0; 1 for a NULL
// value. The byte-masked write writes the bytes of value that byteMask
// (bits 0-3) selects.
HWX_STATUS _HwxOSReadPciConfig32Ioctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32* value);
// The same read giving its status and value together, the location given as
// its two 8-byte words: the bus scan's probe, two million a pass. A location
// passed whole is copied on entry, and a value written through a pointer
// needs a stack frame in the caller.
struct HWX_CONFIG_DWORD {
  HWX_STATUS Status;
  UINT32 Value;
};
HWX_CONFIG_DWORD _HwxOSReadPciConfigDwordIoctl(UINT64 locationLow, UINT64 locationHigh,
                                               UINT32 dwordIndex);
HWX_STATUS _HwxOSWritePciConfig32Ioctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 value);
HWX_STATUS _HwxOSWritePciConfigVariableIoctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                             UINT32 byteMask, UINT32 value);
// One byte of the 4,096-byte configuration space: the driver's status
// (preset 0). The read stores the byte (preset 0) and gives 1 for a NULL
// value; the write gives 1 for a byte offset from 4,096 on.
HWX_STATUS _HwxOsSpecReadPciExByteIoctl(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                        UINT8* value);
HWX_STATUS _HwxOsWritePciExByteIoctl(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT8 value);

// ---------------------------------------------------------------------------
// Module management.

// TRUE while the driver descriptor is open (above 0).
BOOLEAN HwxIsJxDriverConnected();
// The module file is present (any module counts on a 2.4 kernel).
BOOLEAN HwxIsJxDriverInstalled();
// lsmod lists the module.
BOOLEAN HwxIsJxDriverLoaded();
// TRUE when the loaded driver reports version 1.2 ("1.2", or "1.2" followed
// by anything but a digit).
BOOLEAN _HwxIsJxDriverVersionCorrect();
constexpr size_t HWX_DRIVER_VERSION_SIZE = 32;
// The driver's version text, at most 31 characters and terminated, into a
// buffer of 32: HWX_STATUS_JX_DRIVER_NOT_LOADED when not loaded,
// HWX_STATUS_DRIVER_CONNECTION_FAILED when it cannot be asked or answers nothing; 1 for a NULL
// buffer.
HWX_STATUS HwxGetDriverVersion(CHAR* version);
// Loads the module (insmod, then modprobe) and makes its device node.
HWX_STATUS _HwxLoadJxDriver();
// Disconnects and, unless another program holds a reference, removes the
// device node and the module (never forced).
HWX_STATUS _HwxUnloadJxDriver();
// Unloads (a failure is only logged) and loads again; the load's status.
HWX_STATUS _HwxReloadJxDriver();
// Makes /dev/hwx (mode 0600) for the major number in /proc/devices.
HWX_STATUS _HwxMakeJxDriverNode();
// Opens /dev/hwx as the driver descriptor and raises the reference counter.
HWX_STATUS _HwxConnectToJxDriver();
// Closes the driver descriptor and lowers the reference counter.
HWX_STATUS _HwxDisconnectFromJxDriver();
// The driver's reference counter, on a descriptor of their own.
HWX_STATUS _HwxIncrementJxDriverReferenceCounter();
HWX_STATUS _HwxDecrementJxDriverReferenceCounter();
// The counter, or -1 when it cannot be read.
INT32 _HwxGetJxDriverReferenceCounter();
// The driver's own log on the connection: HWX_STATUS_JX_DRIVER_NOT_CONNECTED without one,
// HWX_STATUS_DRIVER_CONNECTION_FAILED when the driver refuses.
HWX_STATUS _HwxEnableJxDriverLogs();
HWX_STATUS _HwxDisableJxDriverLogs();
// Shows the end of the system log once; 0.
HWX_STATUS _HwxPrintJxDriverLogs();

// Per-device requests, for an adapter attached in kernel-driver mode.
// Hooks and releases the adapter's interrupt: the driver's status (preset 1).
HWX_STATUS _HwxInitializeInterruptsOs(HWX_ADAPTER_STRUCTURE* adapter);
HWX_STATUS _HwxUninitializeInterruptsOs(HWX_ADAPTER_STRUCTURE* adapter);
// Whether the driver holds the device in use (preset FALSE).
BOOLEAN _HwxIsAdapterInUse(HWX_DEVICE_LOCATION location);
// Stores inUse in the adapter's in-use flag, then asks the driver to mark
// the device: its answer (preset FALSE).
BOOLEAN _HwxMarkAdapterInUse(HWX_ADAPTER_STRUCTURE* adapter, HWX_DEVICE_LOCATION location,
                             BOOLEAN inUse);
// The device's memory resources, requested for the adapter (function 3) or
// only read (function 8), into the device record's resources, and the
// kernel's handle of the device into details: the driver's status (preset 1);
// 1 for a NULL device or details.
HWX_STATUS _HwxDeviceResourceIoctl(UINT32 function, HWX_OS_DEVICE_DETAILS* details,
                                   HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
HWX_STATUS _HwxRequestDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details,
                                          HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
HWX_STATUS _HwxFillDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details, HWX_DEVICE_LOCATION location,
                                       HWX_DEVICE* device);
// Gives the device's resources back: the driver's status (preset
// HWX_STATUS_DRIVER_CONNECTION_FAILED).
HWX_STATUS _HwxReleaseDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details,
                                          HWX_DEVICE_LOCATION location);

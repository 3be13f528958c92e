// The kernel support driver client: module management (installed, loaded,
// version, device node, connection) and the requests to the driver (/dev/hwx).
// Each request answers its preset value when no driver descriptor is open.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

void HwxDelayMicrosecondsIoctl(UINT32 microseconds);
// The new value (preset 0).
UINT32 HwxAtomicIncrement32Ioctl(UINT32* address);
UINT32 HwxAtomicDecrement32Ioctl(UINT32* address);
// The value read (preset 0).
UINT8 HwxReadPort8Ioctl(UINT16 port);
UINT16 HwxReadPort16Ioctl(UINT16 port);
UINT32 HwxReadPort32Ioctl(UINT16 port);
// The driver's result (preset FALSE).
BOOLEAN HwxWritePort8Ioctl(UINT16 port, UINT8 value);
BOOLEAN HwxWritePort16Ioctl(UINT16 port, UINT16 value);
BOOLEAN HwxWritePort32Ioctl(UINT16 port, UINT32 value);
// The run domain of the kernel (2: a guest under a hypervisor). 1 for a NULL
// domain; 0xC86A2017 without a driver.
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
UINT64 _HwxAllocateMemoryNonPagedPciIoctl(UINT64 pciDevice, UINT32 size, UINT32 alignment,
                                          UINT64* physicalOut);
void _HwxFreeMemoryNonPagedPciIoctl(UINT64 pciDevice, UINT64 kernelAddress, UINT64 physical,
                                    UINT32 size);
// Configuration dwords: the driver's status (preset 0). A read stores the
// value (preset 0), or 0xFFFFFFFF when the status is not 0; 1 for a NULL
// value. The byte-masked write writes the bytes of value that byteMask
// (bits 0-3) selects.
HWX_STATUS _HwxOSReadPciConfig32Ioctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32* value);
HWX_STATUS _HwxOSWritePciConfig32Ioctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 value);
HWX_STATUS _HwxOSWritePciConfigVariableIoctl(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                             UINT32 byteMask, UINT32 value);
// One byte of the 4,096-byte configuration space: the driver's status
// (preset 0). The read stores the byte (preset 0) and gives 1 for a NULL
// value; the write gives 1 for a byte offset above 4,096.
HWX_STATUS _HwxOsSpecReadPciExByteIoctl(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                        UINT8* value);
HWX_STATUS _HwxOsWritePciExByteIoctl(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT8 value);

// Module management.
// TRUE while the driver descriptor is open (above 0).
BOOLEAN HwxIsJxDriverConnected();
BOOLEAN HwxIsJxDriverLoaded();
// TRUE when the loaded driver reports version 1.2.
BOOLEAN _HwxIsJxDriverVersionCorrect();
HWX_STATUS _HwxLoadJxDriver();
HWX_STATUS _HwxUnloadJxDriver();
// Unloads (a failure is only logged) and loads again; the load's status.
HWX_STATUS _HwxReloadJxDriver();
HWX_STATUS _HwxMakeJxDriverNode();
HWX_STATUS _HwxConnectToJxDriver();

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
// Gives the device's resources back: the driver's status (preset 0xC86A2015).
HWX_STATUS _HwxReleaseDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details,
                                          HWX_DEVICE_LOCATION location);

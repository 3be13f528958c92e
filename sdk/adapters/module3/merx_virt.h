// The 10G family's virtual functions as adapters of their own.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// TRUE for a library location of a virtual function.
BOOLEAN _HwxMerxVirtIsVirtualDevice(const HWX_DEVICE_LOCATION* location);
// The device record of a virtual function, built from its parent's: the
// generation's virtual-function device ID and the parent's resources and
// identity. 0xC86A2013 when no work record can be allocated; 0xC86A4002 for
// a location that is no virtual function or whose parent is no T312 or
// T314; the status of finding or reading the parent.
HWX_STATUS _HwxMerxGetVirtualDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
// Initialises a virtual function's adapter.
HWX_STATUS _HwxMerxVirtInitializeAdapter(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                         HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);

// A register of the virtual function's own space, through its parent
// (VirtualAdapter.PhysHandle): the offset is translated once with the VF's
// index among its parent's VFs (VirtualAdapter.DeviceNumber - 16). An offset
// that names no register of the VF answers 0xC86A2006; otherwise the answer
// is the parent's register access's.
HWX_STATUS _HwxMerxVirtReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                         UINT32* Value);
HWX_STATUS _HwxMerxVirtWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                          UINT32 Value);

// The number of virtual functions the last enable of any physical function
// switched on (0 after a disable).
extern UINT32 Global_MerxVfCount;

// Switches the physical function's virtual functions on or off. On: at most
// 64; the configuration space's VF enables (unless its number-of-VFs bits
// are set already); pools, each VF's receive address (the PF's with i + 1
// added to the third byte), pool bit and bus mastering unless pools are on
// already; the SR-IOV mode bits. Off: the mode bits and the configuration
// space's enables cleared, pools and addresses kept. 0, or 0xC86A0002 when
// no copy of the configuration space can be allocated (nothing changed).
HWX_STATUS _HwxMerxEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices,
                                        BOOLEAN Enable);
// The locations of the VFs this physical function enabled: *Count is the
// array's capacity in and their number out. Without an array (the counting
// call), or with one too small for them, 0xC86A0002 and nothing written;
// else 0 with the first *Count entries written. VF i sits at device
// ((first-VF offset >> 3) + i * VF stride) AND 0x7F of the parent's bus,
// with bit 0 of the parent's function number, both read from the parent's
// SR-IOV capability.
HWX_STATUS _HwxMerxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                                HWX_DEVICE_LOCATION* Location, UINT32* Count);

// ---------------------------------------------------------------------------
// A virtual function's rings, which live in its own register space. Not
// offered yet: the two set-ups answer 0xC86A0003 and write nothing; a
// descriptor is handed back as a physical function's is.

struct _MERX_TX_CONTROL_STRUCT;
HWX_STATUS _HwxMerxVirtWriteTransmitRegisterDefaults(HWX_ADAPTER_HANDLE Handle,
                                                     _MERX_TX_CONTROL_STRUCT* TxControl,
                                                     UINT32 Queue);
HWX_STATUS _HwxMerxVirtSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxMerxVirtGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex);

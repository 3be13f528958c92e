// The module-4 family's register access and the adapter's facts.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Declares the family's register access, direct by window offset or indexed by register number,
// and the queries for the adapter's facts. Functions that return HWX_STATUS pass their result
// through a pointer, which is written only on success; the others return the fact itself.
HWX_STATUS _HwxPravReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value);
HWX_STATUS _HwxPravWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value);
HWX_STATUS _HwxPravReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                            UINT32* Value);
HWX_STATUS _HwxPravWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                             UINT32 Value);
// Returns the mapped register base; Physical may be NULL when the bus address is not wanted.
void* _HwxPravGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
HWX_DEVICE_FAMILY _HwxPravGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
HWX_MEDIA_TYPE _HwxPravGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);

UINT32 _HwxPravCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravConfirmTransmit(HWX_ADAPTER_HANDLE Handle);
void* _HwxPravGetMsixAddress(HWX_ADAPTER_HANDLE Handle);

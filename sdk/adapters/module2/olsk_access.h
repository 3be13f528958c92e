// The first 10G family's register access, interrupts, LED, identity and PHY
// device.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

HWX_STATUS HwxOlskToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);

// Offsets above 0x1FFFC (a dword past the window): HWX_STATUS_INVALID_MAC_REGISTER. The port pair
// answers HWX_STATUS_IO_FAILURE without an I/O window.
HWX_STATUS HwxOlskReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS HwxOlskWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
HWX_STATUS HwxOlskReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32* Value);
HWX_STATUS HwxOlskWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32 Value);
// NULL and physical 0 for an invalid handle.
void* HwxOlskGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
// 0 for an invalid handle.
PORT_ADDR HwxOlskGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxOlskSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_DEVICE_FAMILY _HwxOlskGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
HWX_MEDIA_TYPE _HwxOlskGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxOlskGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
// PHY devices 1, 3 and 4; 1 for any other.
HWX_STATUS _HwxOlskSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId);
// 1 for an invalid handle or a NULL output.
HWX_STATUS HwxOlskGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// 0xFFFFFFFF for an invalid handle.
UINT32 HwxOlskGetPhyAddress(HWX_ADAPTER_HANDLE Handle);

// The 100G family's register access, the adapter family and the flash
// programming mode.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxtypes.h"

HWX_DEVICE_FAMILY _HwxFenuGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
void* _HwxFenuGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
// Offsets above 0x7FFFFF: HWX_STATUS_INVALID_MAC_REGISTER, the device
// untouched.
HWX_STATUS _HwxFenuReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value);
HWX_STATUS _HwxFenuWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
// BAR 0's address, and (when *VirtualAddress is not set yet) its first 8 MB
// mapped there.
void _HwxFenuGetMemoryAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                              void** VirtualAddress, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// Blank when the NVM is blank, else unprotected in debug mode, else
// protected.
HWX_FLASH_MODE _HwxFenuGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);

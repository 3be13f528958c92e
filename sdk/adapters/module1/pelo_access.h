// The 10/100 family's register window by memory and by port, and the small
// queries of the adapter's resources the dispatch table installs.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The size of the mapped flash window, which bounds every flash access (the
// identification's window while the part is identified): 0; 0xC86A2001 for
// an invalid handle, 1 for a NULL output.
HWX_STATUS _HwxPeloGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);

void* _HwxPeloGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                    HWX_PHYSICAL_ADDRESS* PhysicalAddress);
PORT_ADDR _HwxPeloGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
HWX_DEVICE_FAMILY _HwxPeloGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);

// The register window by memory: 0xC86A2001 for an invalid handle, 1 for a
// NULL value pointer, 0xC86A2006 for an offset of 32 or more.
HWX_STATUS _HwxPeloReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value);
HWX_STATUS _HwxPeloReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT16* Value);
HWX_STATUS _HwxPeloReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value);
HWX_STATUS _HwxPeloWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value);
HWX_STATUS _HwxPeloWriteMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT16 Value);
HWX_STATUS _HwxPeloWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value);
// The same by ports, at the I/O base: 1 for no adapter or a NULL value
// pointer, 0xC86A2006 for an offset of 32 or more.
HWX_STATUS _HwxPeloReadMacRegisterIo8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT8* Value);
HWX_STATUS _HwxPeloReadMacRegisterIo16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT16* Value);
HWX_STATUS _HwxPeloReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value);
HWX_STATUS _HwxPeloWriteMacRegisterIo8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT8 Value);
HWX_STATUS _HwxPeloWriteMacRegisterIo16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT16 Value);
HWX_STATUS _HwxPeloWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value);

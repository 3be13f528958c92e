// Module 0's adapter layer: its init flags beyond the general ones and the
// register paths the shared code reaches.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Init flag: the adapter layer may set up the PCI command register (and the
// shared code may write it).
constexpr UINT32 HWX_TAVI_INIT_FLAG_PCI_COMMAND = 0x08000000;

// The last offset of the 128 KB register window.
constexpr HWX_REGISTER HWX_TAVI_LAST_REGISTER = 0x1FFFF;

// A 32-bit MAC register through the I/O BAR: the offset goes to the address
// port at the I/O base, the value to or from the data port at base + 4. No
// translation and no hole check. HWX_STATUS_INVALID_ADAPTER_HANDLE for a
// handle that is no adapter's, 1 for a NULL out pointer,
// HWX_STATUS_IO_FAILURE without an I/O BAR, HWX_STATUS_INVALID_MAC_REGISTER
// past the window.
HWX_STATUS _HwxTaviReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value);
HWX_STATUS _HwxTaviWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value);

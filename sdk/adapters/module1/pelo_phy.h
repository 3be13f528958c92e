// The 10/100 family's PHY access through the MDI control register, and the
// PHY identifier.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Runs one MDI operation (opcode PELO_MDI_READ or PELO_MDI_WRITE) and polls
// up to 100 times, 20 us apart, for the ready bit: the low 16 bits of the
// last value read (a timeout is traced, not reported).
UINT16 _HwxPeloMdioCtrl(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress, UINT32 Opcode,
                        UINT32 Register, UINT16 Data);
// A register of the adapter's PHY: 1 for an invalid handle (or a NULL
// output), else 0.
HWX_STATUS _HwxPeloReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value);
HWX_STATUS _HwxPeloWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Data);
// The identifier: register 2 in the upper half, register 3 in the lower. 1
// for an invalid handle or a NULL output.
HWX_STATUS HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// The identifier through the core's PHY access.
UINT32 _HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle);

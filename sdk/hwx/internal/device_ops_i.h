// The device API's operations that the generic layer and the families call
// as well as the core's public API, written once below the families: each
// answers and traces exactly as the public function of the same name (whose
// whole body it is, handle check included), so that a layer calls downwards
// whatever handle it holds (its own, a VF's parent, a sibling port's).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

namespace hwxdev {

// ---------------------------------------------------------------------------
// Registers, control, link, offloads, time sync, transmit and receive.

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);

// ---------------------------------------------------------------------------
// EEPROM, flash, PHY NVM and OTP.

}  // namespace hwxdev

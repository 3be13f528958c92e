// The 40G adapter layer's line services of the 25G external PHY: its PMA
// and PCS loopbacks.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Turning a loopback on takes this port's PHY link from the firmware and
// sets the loopback bit of every lane; turning it off gives the link back
// and resets it with autonegotiation and no loopback. FALSE on any failure.
BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

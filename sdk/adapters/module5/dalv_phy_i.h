// The 40G adapter layer's external PHYs: where they answer on MDIO.
#pragma once

#include "hwx/hwxtypes.h"

// The MDIO address of PHY device DeviceNumber (0-3) on MDIO port
// PortNumber (0-3); 1 when either is above 3. Not built yet beyond that
// check: HWX_STATUS_NOT_IMPLEMENTED, *PhyAddress untouched.
HWX_STATUS _HwxDalvGetExternalPhyAddress(UINT8 PortNumber, UINT8 DeviceNumber, UINT32* PhyAddress);

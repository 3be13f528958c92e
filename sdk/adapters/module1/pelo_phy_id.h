// The 10/100 family's PHY identifier and the PHYs it handles apart.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The identifier: register 2 in the upper half, register 3 in the lower. 1
// for an invalid handle or a NULL output.
HWX_STATUS HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// The identifier through the core's PHY access.
UINT32 _HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle);
// TRUE for the two PHYs the family handles apart.
BOOLEAN _HwxPeloIsSpecialPhy(UINT32 PhyId);

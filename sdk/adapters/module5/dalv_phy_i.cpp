// The 40G adapter layer's external PHYs.
#include "module5/dalv_phy_i.h"

#include "hwx/hwxcodes.h"

namespace {
constexpr UINT8 kLastNumber = 3;
}  // namespace

HWX_STATUS _HwxDalvGetExternalPhyAddress(UINT8 PortNumber, UINT8 DeviceNumber, UINT32*) {
  if (PortNumber > kLastNumber || DeviceNumber > kLastNumber) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

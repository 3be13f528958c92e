// The 10/100 family's PHY identifier and the PHYs it handles apart.
#include "module1/pelo_phy_id.h"

#include <algorithm>
#include <iterator>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "module1/pelo_regs.h"

namespace {

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

}  // namespace

UINT32 _HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle) {
  // Both halves start at zero, so a read that leaves its output untouched contributes zero bits to
  // the identifier.
  UINT16 high = 0;
  UINT16 low = 0;
  hwxdev::HwxReadPhyRegister16(Handle, PELO_PHY_ID_HIGH, &high);
  hwxdev::HwxReadPhyRegister16(Handle, PELO_PHY_ID_LOW, &low);
  // Widened before the shift, which binds tighter than the OR: 0x0015 and 0x4061 give 0x00154061,
  // the first special PHY.
  return UINT32{high} << 16 | low;
}

HWX_STATUS HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  // Checked before any PHY access; on failure the output is left unwritten.
  if (!IsHandleValid(Handle) || PhyId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *PhyId = _HwxPeloGetPhyId(Handle);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxPeloIsSpecialPhy(UINT32 PhyId) {
  // Compares all 32 bits, so 0x00154062 does not match 0x00154061.
  return std::find(std::begin(PELO_SPECIAL_PHY_IDS), std::end(PELO_SPECIAL_PHY_IDS), PhyId) !=
                 std::end(PELO_SPECIAL_PHY_IDS)
             ? TRUE
             : FALSE;
}

// The 10/100 family's PHY access: MDI operations through the MDI control
// register and the PHY identifier.
#include "module1/pelo_phy.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_i.h"
#include "module1/pelo_regs.h"

namespace {

constexpr UINT32 kReadyPolls = 100;
constexpr UINT32 kPollMicroseconds = 20;
constexpr UINT32 kMaskTimeout = 0x180;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

}  // namespace

UINT16 _HwxPeloMdioCtrl(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress, UINT32 Opcode,
                        UINT32 Register, UINT16 Data) {
  _HwxPeloWrite32(Handle, PELO_MDI_CONTROL,
                  Opcode | PhyAddress << PELO_MDI_ADDRESS_SHIFT |
                      Register << PELO_MDI_REGISTER_SHIFT | Data);
  UINT32 value = 0;
  for (UINT32 poll = 0; poll < kReadyPolls; ++poll) {
    _HwxPeloDelayMicroseconds(kPollMicroseconds);
    value = _HwxPeloRead32(Handle, PELO_MDI_CONTROL);
    if (value & PELO_MDI_READY) return static_cast<UINT16>(value & PELO_MDI_DATA);
  }
  HwxMaskedDebugPrint(kMaskTimeout, "_HwxPeloMdioCtrl: PHY operation timed out!!!\n");
  return static_cast<UINT16>(value & PELO_MDI_DATA);
}

HWX_STATUS _HwxPeloReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value) {
  if (!IsHandleValid(Handle) || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = _HwxPeloMdioCtrl(Handle, _HwxPeloGetPhyAddress(Handle), PELO_MDI_READ, Register, 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPeloWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Data) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  _HwxPeloMdioCtrl(Handle, _HwxPeloGetPhyAddress(Handle), PELO_MDI_WRITE, Register, Data);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle) {
  UINT16 high = 0;
  UINT16 low = 0;
  HwxReadPhyRegister16(Handle, PELO_PHY_ID_HIGH, &high);
  HwxReadPhyRegister16(Handle, PELO_PHY_ID_LOW, &low);
  return UINT32{high} << 16 | low;
}

HWX_STATUS HwxPeloGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  if (!IsHandleValid(Handle) || PhyId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *PhyId = _HwxPeloGetPhyId(Handle);
  return HWX_STATUS_SUCCESS;
}

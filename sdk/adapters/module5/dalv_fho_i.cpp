// The 40G adapter layer's line services of the 25G external PHY. Its
// registers are reached by MDIO device and register through the generic
// PHY register access.
#include "module5/dalv_fho_i.h"

#include <array>
#include <span>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module5/dalv_phy_i.h"

namespace {

// A loopback's lanes: the device, its lanes' control registers and the bit.
struct LaneLoopback {
  UINT32 Device;
  std::span<const UINT32> Registers;
  UINT16 Bit;
};
constexpr std::array<UINT32, 4> kPmaRegisters = {0x0000, 0x2000, 0x4000, 0x6000};
constexpr std::array<UINT32, 10> kPcsRegisters = {0x0000, 0x1000, 0x2000, 0x2200, 0x2400,
                                                  0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
constexpr LaneLoopback kPma = {1, kPmaRegisters, 1u << 0};
constexpr LaneLoopback kPcs = {3, kPcsRegisters, 1u << 14};

BOOLEAN SetLoopback(HWX_ADAPTER_HANDLE handle, const LaneLoopback& loopback, BOOLEAN enable) {
  if (enable && _HwxDalvSetPhyDebugMode(handle, TRUE, FALSE) != HWX_STATUS_SUCCESS) return FALSE;
  for (const UINT32 reg : loopback.Registers) {
    UINT16 value = 0;
    if (HwxReadPhyRegister16Ex(handle, loopback.Device, reg, &value) != HWX_STATUS_SUCCESS)
      return FALSE;
    value = enable ? value | loopback.Bit : value & ~loopback.Bit;
    if (HwxWritePhyRegister16Ex(handle, loopback.Device, reg, value) != HWX_STATUS_SUCCESS)
      return FALSE;
  }
  if (enable) return TRUE;
  if (_HwxDalvSetPhyDebugMode(handle, FALSE, FALSE) != HWX_STATUS_SUCCESS) return FALSE;
  HWX_LINK_SETTINGS settings{};
  HwxGetLinkSettings(handle, &settings);
  settings.AutoNegEnabled = TRUE;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  HwxResetLink(handle, &settings, nullptr);
  return TRUE;
}

}  // namespace

BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", __func__);
  return SetLoopback(Handle, kPma, Enable);
}

BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", __func__);
  return SetLoopback(Handle, kPcs, Enable);
}

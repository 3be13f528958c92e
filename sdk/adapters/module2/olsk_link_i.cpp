// The first 10G family's link operations: link reset with flow control and
// loopback, link state and settings, link change, pause time and the PHY's
// clause-45 registers, each a thin layer over the shared code.
#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module2/olsk_link_i.h"
#include "module2/olsk_record_i.h"
#include "module2/sedn_binding.h"
#include "module2/sedn_hw.h"

namespace {

constexpr UINT32 kResetLinkMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kSettingsTableMask = HWX_DEBUG_MASK_RESET_DELAY;
// Shared by the link state trace and by the report of settings that differ from the shared code's.
constexpr UINT32 kLinkStateMask = 0x2000;
// The shared code's calls of a link reset run with its details traced
// while this area is on.
constexpr UINT32 kResetLinkArea = HWX_DEBUG_MASK_RESET_DELAY;
// What is traced during a link reset: the shared code's details and the register writes.
constexpr UINT32 kResetLinkTrace = HWX_DEBUG_MASK_DETAIL | HWX_DEBUG_MASK_REGISTER_WRITE;

constexpr UINT32 kPhyAddress = 0;
// Clause-45 register addresses are 16 bits wide, while the caller's register number can be larger,
// so both PHY calls check it.
constexpr UINT32 kLastPhyRegister = 0xFFFF;

BOOLEAN IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// The loopback (with flow control) that the settings ask for; FALSE when the
// shared code refuses.
BOOLEAN ApplySettings(sedn_hw* hw, HWX_LOOPBACK_MODE mode) {
  // Compared as a plain number because the cases come from two enumerations, the device API's and
  // the shared code's.
  switch (static_cast<UINT32>(mode)) {
    case HWX_LOOPBACK_MODE_NONE:
      // Loopback is turned off first; if that is refused, flow control is not set up.
      return sedn_set_loopback_mode(hw, sedn_lbm_none) && sedn_setup_fc(hw);
    case sedn_lbm_invalid:
      // Leaves the loopback as it is and sets up flow control alone.
      return sedn_setup_fc(hw);
    default:
      // A real loopback mode is set without a flow-control set-up. The value is passed on as it
      // stands, so both enumerations must number these modes alike.
      return sedn_set_loopback_mode(hw, static_cast<sedn_lbm_type>(mode));
  }
}

void PrintSettingsRow(UINT32 mask, const CHAR* format, UINT32 cached, UINT32 current) {
  HwxMaskedDebugPrint(mask, format, cached, current);
}

void PrintSettingsHeader(UINT32 mask) {
  HwxMaskedDebugPrint(mask, "               Cached Settings    Current Settings:\n");
  HwxMaskedDebugPrint(mask, "---------------------------------------------------\n");
}

}  // namespace

// Read from the hardware, not from the cached settings. Because one bit decides, a loopback other
// than the MAC's shows as none.
HWX_STATUS _HwxOlskGetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE* Mode) {
  const bool mac = (_HwxReadMacReg(Adapter, SEDN_CTRL0) & SEDN_CTRL0_MAC_LOOPBACK) != 0;
  *Mode = mac ? HWX_LOOPBACK_MODE_MAC : HWX_LOOPBACK_MODE_NONE;
  return HWX_STATUS_SUCCESS;
}

void _HwxOlskMapLinkSettingsToShared(HWX_ADAPTER_STRUCTURE* Adapter,
                                     const HWX_LINK_SETTINGS* Settings) {
  // A plain cast, so the flow-control values of both enumerations must agree. Nothing reaches the
  // hardware until the shared code sets up flow control.
  _HwxOlskHw(Adapter)->fc.type = static_cast<sedn_fc_type>(Settings->AutoNegAdvertisedFlowControl);
}

// Writes three fields and leaves the others alone, so the caller must have filled the record
// beforehand if it needs them.
void _HwxOlskMapSharedToLinkSettings(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings) {
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
  Settings->AutoNegAdvertisedFlowControl =
      static_cast<HWX_FLOW_CONTROL>(_HwxOlskHw(Adapter)->fc.type);
  _HwxOlskGetLoopbackMode(Adapter, &Settings->LoopbackMode);
}

HWX_STATUS HwxOlskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                            HWX_LINK_STATE* State) {
  HwxMaskedDebugPrint(kResetLinkMask, "Entering HwxOlskResetLink ....\n");
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Without settings nothing is applied, and the call just reports the link as it stands.
  if (Settings != nullptr) {
    // Has to come before ApplySettings, whose flow-control set-up works from the shared code's
    // record.
    _HwxOlskMapLinkSettingsToShared(Handle, Settings);
    // Cached before the settings are applied, so the cache holds what was asked for even when the
    // shared code refuses it.
    Handle->LinkSettings = *Settings;
    UINT32 index = 0;
    HwxDebugPrintCheckAndPushMask(kResetLinkArea, kResetLinkTrace, &index, TRUE);
    if (!ApplySettings(_HwxOlskHw(Handle), Settings->LoopbackMode))
      status = HWX_STATUS_INVALID_ADAPTER_HANDLE;
    HwxDebugPrintCheckAndPopMask(kResetLinkArea, index);
  }
  // Stands in when the caller wants no state, because the table and the return value below need
  // one.
  HWX_LINK_STATE local{};
  HWX_LINK_STATE* state = State != nullptr ? State : &local;
  HwxOlskGetLinkState(Handle, state);
  PrintSettingsHeader(kSettingsTableMask);
  PrintSettingsRow(kSettingsTableMask, "AutoNeg FC     0x%08X             0x%08X\n",
                   Handle->LinkSettings.AutoNegAdvertisedFlowControl, state->LinkFlowControl);
  PrintSettingsRow(kSettingsTableMask, "LoopbackMode   0x%08X             0x%08X\n",
                   Handle->LinkSettings.LoopbackMode, state->LoopbackMode);
  // A link that is down outranks the status of the settings: HWX_STATUS_NO_LINK is returned even
  // if applying them failed too.
  return state->LinkEstablished ? status : HWX_STATUS_NO_LINK;
}

// The link is checked as if the adapter were not stopped.
HWX_STATUS HwxOlskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  if (State == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!IsValid(Handle)) {
    HwxMaskedDebugPrint(kLinkStateMask, "HwxOlskGetLinkState: returning(%08X)\n",
                        HWX_STATUS_INVALID_ADAPTER_HANDLE);
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  sedn_hw* hw = _HwxOlskHw(Handle);
  // The flag is saved, cleared for the check and put back below. A return added in between would
  // leave a stopped adapter marked as running, and HwxOlskStartAdapter would then do nothing.
  const BOOLEAN stopped = hw->adapter_stopped;
  hw->adapter_stopped = FALSE;
  sedn_check_for_link(hw);
  // Read after the check, so that it shows the state the check left. Speed and media presence
  // follow from this one bit: 10 Gb full duplex with the link up, an invalid speed and no media
  // with it down.
  const bool up = (sedn_read_reg(hw, SEDN_STATUS) & SEDN_STATUS_LINK_UP) != 0;
  State->LinkEstablished = up ? TRUE : FALSE;
  State->LinkSpeedDuplex = up ? HWX_SPEED_DUPLEX_10GB_FULL : HWX_SPEED_DUPLEX_INVALID;
  State->MediaPresent = State->LinkEstablished;
  State->MediaType = HWX_MEDIA_TYPE_FIBER;
  // Taken from the shared code's record, not from a register.
  State->LinkFlowControl = static_cast<HWX_FLOW_CONTROL>(hw->fc.type);
  _HwxOlskGetLoopbackMode(Handle, &State->LoopbackMode);
  hw->adapter_stopped = stopped;
  HwxMaskedDebugPrint(kLinkStateMask, "HwxOlskGetLinkState: returning(%08X)\n", HWX_STATUS_SUCCESS);
  HwxMaskedDebugPrint(kLinkStateMask, " LinkEstablished = %d\n", State->LinkEstablished);
  HwxMaskedDebugPrint(kLinkStateMask, " LinkFlowControl = 0x%x\n", State->LinkFlowControl);
  HwxMaskedDebugPrint(kLinkStateMask, " MediaPresent    = %d\n", State->MediaPresent);
  HwxMaskedDebugPrint(kLinkStateMask, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return HWX_STATUS_SUCCESS;
}

// The record starts from the adapter's cached settings, so that only what
// the shared code holds can differ from them.
HWX_STATUS HwxOlskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_LINK_SETTINGS& cached = Handle->LinkSettings;
  *Settings = cached;
  // Overwrites the size, flow control and loopback mode copied from the cache; the comparison
  // below covers these same three.
  _HwxOlskMapSharedToLinkSettings(Handle, Settings);
  // A difference is traced but is no error. The caller gets the shared code's values, and the
  // cache is not corrected.
  if (Settings->Size != cached.Size ||
      Settings->AutoNegAdvertisedFlowControl != cached.AutoNegAdvertisedFlowControl ||
      Settings->LoopbackMode != cached.LoopbackMode) {
    HwxMaskedDebugPrint(kLinkStateMask,
                        "HwxOlskGetLinkSettings: Current link settings do no match shared code.\n");
    PrintSettingsHeader(kLinkStateMask);
    PrintSettingsRow(kLinkStateMask, "Size           0x%08X             0x%08X\n", cached.Size,
                     Settings->Size);
    PrintSettingsRow(kLinkStateMask, "AutoNeg FC     0x%08X             0x%08X\n",
                     cached.AutoNegAdvertisedFlowControl, Settings->AutoNegAdvertisedFlowControl);
    PrintSettingsRow(kLinkStateMask, "LoopbackMode   0x%08X             0x%08X\n",
                     cached.LoopbackMode, Settings->LoopbackMode);
  }
  // Fixed for this family, whatever the cache holds, and set after the comparison so that they
  // cannot count as a difference.
  Settings->AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  Settings->AutoNegEnabled = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Looks at the link-change bit of the interrupt cause register and does not say whether the link
// is up; HwxOlskGetLinkState tells that.
BOOLEAN HwxOlskHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return FALSE;
  return (_HwxReadMacReg(Handle, SEDN_ICR) & SEDN_ICR_LSC) != 0 ? TRUE : FALSE;
}

// The time goes to the hardware at the next flow-control set-up.
HWX_STATUS HwxOlskSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The low 16 bits are kept: 0x12345 is stored as 0x2345.
  _HwxOlskHw(Handle)->fc.pause_time = static_cast<UINT16>(PauseTime);
  return HWX_STATUS_SUCCESS;
}

// Answers from the register, not from the record, so a time just set does not show here until flow
// control is set up again.
HWX_STATUS HwxOlskGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (PauseTime == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *PauseTime = _HwxReadMacReg(Handle, SEDN_PAP);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                    UINT16* Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Register > kLastPhyRegister || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The record's phy_addr goes in as the last argument, the device on the PHY, while the PHY
  // address itself is the constant 0.
  sedn_hw* hw = _HwxOlskHw(Handle);
  *Value = sedn_read_phy_reg(hw, Register, kPhyAddress, hw->phy_addr);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16 Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Register > kLastPhyRegister) return HWX_STATUS_INVALID_PARAMETER;
  sedn_hw* hw = _HwxOlskHw(Handle);
  // The shared code's write gives nothing back that is looked at, so success means that the handle
  // and register number were accepted.
  sedn_write_phy_reg(hw, Register, kPhyAddress, hw->phy_addr, Value);
  return HWX_STATUS_SUCCESS;
}

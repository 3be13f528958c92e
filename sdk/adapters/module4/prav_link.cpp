// The module-4 family's link: state, settings, loopback and link reset.
#include "module4/prav_link.h"

#include <algorithm>
#include <iterator>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module4/prav_access.h"
#include "module4/prav_binding.h"
#include "module4/prav_phy.h"
#include "module4/prav_regs.h"

namespace {

// Answers link queries and applies link settings for one port. A state query reads the loopback
// mode, then judges the link from two PHY firmware registers or from two lane registers, as
// phy.loopback_supported chooses. A link reset copies the wanted settings, checks them against the
// adapter's capabilities, stores them in the adapter and sets loopback from the stored copy. The
// loopback mode kept in software, the KR PHY's restart state and the last link answer are held in
// the port's HWX_PRAV_INTERFACE.
constexpr UINT32 kLinkSettingsBytes = sizeof(HWX_LINK_SETTINGS);
// A state query that calls prav_enable_port waits this long before it answers, so callers of
// _HwxPravGetLinkState must be able to block for half a second.
constexpr UINT32 kLinkSettleMilliseconds = 500;
constexpr UINT32 kLoopbackSettleMilliseconds = 10;
constexpr UINT32 kLinkResetMilliseconds = 10;
// Loopback changes trace under the transmit/receive progress areas.
constexpr UINT32 kLoopbackTraceMask = 0x18;
// What the PHY's speed register (7.0x30) reads with a 10 Gb/s or a 1 Gb/s
// link.
constexpr UINT16 kLinked10G[] = {0x19, 0x09};
constexpr UINT16 kLinked1G = 0x03;

HWX_PRAV_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxPravInterface(handle); }

bool IsCx4(HWX_ADAPTER_HANDLE handle) {
  return _HwxPravHw(handle)->phy.type == prav_phy_type_cx4;
}

// ---------------------------------------------------------------------------
// Link.

// The port's link by the PHY's firmware (kinds with loopback) or by the
// lanes (the others).
bool FirmwareLinkGood(HWX_ADAPTER_HANDLE handle) {
  UINT16 state = 0;
  // Starts at 0 because the clause-45 read stores a value only when it succeeds: a failed status
  // read leaves the link-up bit clear and counts as no link.
  UINT16 status = 0;
  _HwxPravReadPhyRegisterClause45(handle, _HwxPravPortPage(handle, PRAV_MDIO_PCS),
                                  PRAV_PHY_FW_STATE, &state);
  _HwxPravReadPhyRegisterClause45(handle, _HwxPravPortPage(handle, PRAV_MDIO_PCS),
                                  PRAV_PHY_LINK_STATUS, &status);
  return state == PRAV_PHY_FW_LINKED && (status & PRAV_PHY_LINK_UP) != 0;
}

bool LanesLinkGood(HWX_ADAPTER_HANDLE handle) {
  // Each register is compared with its whole mask, not with 0, so a single missing bit in either
  // one means no link.
  return (prav_read_indexed(handle, prav_lane_sync_reg(handle)) & PRAV_LANE_SYNC_UP) ==
             PRAV_LANE_SYNC_UP &&
         (prav_read_indexed(handle, prav_lane_status_reg(handle)) & PRAV_LANE_STATUS_UP) ==
             PRAV_LANE_STATUS_UP;
}

bool LinkGood(HWX_ADAPTER_HANDLE handle) {
  return _HwxPravHw(handle)->phy.loopback_supported ? FirmwareLinkGood(handle)
                                                    : LanesLinkGood(handle);
}

HWX_SPEED_DUPLEX FirmwareSpeed(HWX_ADAPTER_HANDLE handle) {
  // A failed read leaves 0, which is none of the known speed values, so the answer is then
  // HWX_SPEED_DUPLEX_NONE.
  UINT16 speed = 0;
  _HwxPravReadPhyRegisterClause45(handle, _HwxPravPortPage(handle, PRAV_MDIO_AN), PRAV_PHY_SPEED,
                                  &speed);
  if (std::find(std::begin(kLinked10G), std::end(kLinked10G), speed) != std::end(kLinked10G))
    return HWX_SPEED_DUPLEX_10GB_FULL;
  return speed == kLinked1G ? HWX_SPEED_DUPLEX_1000_FULL : HWX_SPEED_DUPLEX_NONE;
}

// The loopback control of the port's own PHY: a port looped back in
// another port's PHY would test nothing and disturb that port.
UINT32 LoopbackPage(HWX_ADAPTER_HANDLE handle) { return _HwxPravPortPage(handle, PRAV_MDIO_XS); }
UINT16 ReadLoopbackControl(HWX_ADAPTER_HANDLE handle) {
  // A failed read leaves 0, which callers take as loopback off.
  UINT16 control = 0;
  _HwxPravReadPhyRegisterClause45(handle, LoopbackPage(handle), PRAV_PHY_LOOPBACK, &control);
  return control;
}

// A KR PHY restarts its firmware to go into or out of loopback: the
// adapter is reset with the PHY reset asked for.
void RestartKrPhy(HWX_ADAPTER_HANDLE handle, UINT32 autoneg, UINT32 request) {
  prav_hw* hw = _HwxPravHw(handle);
  // Set before the early return, because the KR start script takes its value for 3.0x26 from this
  // field: 1 gives 0xE03, anything else 0xE00.
  hw->phy.autoneg_advertised = autoneg;
  // The adapter reset is costly and disturbs traffic, so it runs only when the request differs
  // from the last one; asking for loopback twice resets once.
  if (Interface(handle)->KrPhyLoopback == request) return;
  // Recorded before the reset, so that a call for the same request made while the reset runs would
  // return above instead of resetting again.
  Interface(handle)->KrPhyLoopback = request;
  hw->phy.reset_disable = TRUE;
  hwxdev::HwxResetAdapter(handle);
  prav_msec_delay(kLoopbackSettleMilliseconds);
}

bool IsKr(HWX_ADAPTER_HANDLE handle) {
  return _HwxPravHw(handle)->phy.type == prav_phy_type_quelp_key_kr;
}

void PrintSettings(const HWX_LINK_SETTINGS& settings) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_RESET_DELAY;
  HwxMaskedDebugPrint(kMask, "HwxPravResetLink - New specified settings:\n");
  HwxMaskedDebugPrint(kMask, " AutoNegEnabled               = %d\n", settings.AutoNegEnabled);
  HwxMaskedDebugPrint(kMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      settings.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      settings.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kMask, " ForcedSpeedDuplex            = 0x%X\n", settings.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kMask, " LoopbackMode                 = 0x%X\n", settings.LoopbackMode);
}

// 1 when the settings ask for a speed the port cannot have, else 0.
HWX_STATUS CheckSettings(HWX_ADAPTER_HANDLE handle, const HWX_LINK_SETTINGS& settings) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_RESET_DELAY;
  // Speeds matter only without loopback; a request for any loopback mode passes here, and
  // _HwxPravSetLoopbackMode decides whether the port can do it.
  if (settings.LoopbackMode != HWX_LOOPBACK_MODE_NONE) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kMask, "HWX_LOOPBACK_MODE_NONE is set\n");
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  hwxdev::HwxGetLinkCapabilities(handle, &capabilities);
  if (settings.AutoNegEnabled) {
    HwxMaskedDebugPrint(kMask, "Autoneg link reset\n");
    // The speeds are bit sets, and one bit outside the capabilities refuses the whole request:
    // advertised 0b110 against capabilities 0b010 leaves 0b100, so the settings are invalid.
    return (settings.AutoNegAdvertisedSpeedDuplex & ~capabilities) != 0 ? HWX_STATUS_INVALID_PARAMETER
                                                                        : HWX_STATUS_SUCCESS;
  }
  // Reached only with autonegotiation off, so the HWX_SPEED_DUPLEX_INVALID that the default
  // settings carry here is not tested while they keep AutoNegEnabled set.
  if ((settings.ForcedSpeedDuplex & ~capabilities) == 0) {
    HwxMaskedDebugPrint(kMask, "Forced link reset\n");
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kMask, "Forcing an unsupported speed\n");
  return HWX_STATUS_INVALID_PARAMETER;
}

}  // namespace

// ---------------------------------------------------------------------------
// Link.

HWX_STATUS _HwxPravGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  HWX_LOOPBACK_MODE mode = HWX_LOOPBACK_MODE_NONE;
  _HwxPravGetLoopbackMode(Handle, &mode);
  State->LoopbackMode = mode;
  // Without a link only LoopbackMode has been written; the other fields of State keep what the
  // caller put there, so callers must look at the status before using them.
  if (!LinkGood(Handle)) return HWX_STATUS_NO_LINK;
  // Ports judged by their lanes have no speed register read here and report 10 Gb/s whenever the
  // link is good.
  HWX_SPEED_DUPLEX speed = HWX_SPEED_DUPLEX_10GB_FULL;
  if (_HwxPravHw(Handle)->phy.loopback_supported) {
    speed = FirmwareSpeed(Handle);
    if (prav_read_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_PORT_CONTROL)) &
        PRAV_PORT_CONTROL_ENABLE_BIT) {
      prav_enable_port(Handle);
      prav_msec_delay(kLinkSettleMilliseconds);
    }
  }
  State->LinkEstablished = TRUE;
  State->MediaPresent = TRUE;
  State->LinkSpeedDuplex = speed;
  State->MediaType = _HwxPravGetMediaType(Handle);
  return HWX_STATUS_SUCCESS;
}

// Against this adapter's last answer: each adapter sees its own changes.
BOOLEAN _HwxPravHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  // Asking consumes the change: with FALSE stored and the link now up, the first call answers TRUE
  // and stores TRUE, and a second call right after it answers FALSE. _HwxPravGetLinkState leaves
  // the stored answer alone.
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  const BOOLEAN good = LinkGood(Handle) ? TRUE : FALSE;
  const BOOLEAN changed = good != prav->LinkGood;
  prav->LinkGood = good;
  return changed;
}

// Copies the settings last stored in the adapter; the hardware is not read.
HWX_STATUS _HwxPravGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  *Settings = Handle->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

void _HwxPravSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  *Settings = HWX_LINK_SETTINGS{};
  // Set after the whole record is zeroed, so fields not named below are zero rather than what the
  // caller had there.
  Settings->Size = kLinkSettingsBytes;
  Settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  Settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  hwxdev::HwxGetLinkCapabilities(Handle, &capabilities);
  // Advertising exactly the capabilities means that these defaults pass the check in CheckSettings
  // as long as the capabilities stay the same.
  Settings->AutoNegAdvertisedSpeedDuplex = capabilities;
  Settings->ForcedSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
  Settings->AutoNegEnabled = TRUE;
}

// Where the PHY supports loopback its register decides and the stored mode is ignored. External
// loopback on CX4 leaves nothing in a PHY register, so there the stored mode is the only record.
HWX_STATUS _HwxPravGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode) {
  const prav_hw* hw = _HwxPravHw(Handle);
  if (hw->phy.loopback_supported)
    *Mode = (ReadLoopbackControl(Handle) & PRAV_PHY_LOOPBACK_BIT) != 0 ? HWX_LOOPBACK_MODE_PHY
                                                                       : HWX_LOOPBACK_MODE_NONE;
  else if (hw->phy.type == prav_phy_type_cx4 &&
           Interface(Handle)->LoopbackMode == HWX_LOOPBACK_MODE_EXTERNAL)
    *Mode = HWX_LOOPBACK_MODE_EXTERNAL;
  else
    *Mode = HWX_LOOPBACK_MODE_NONE;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxPravSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings) {
  HwxMaskedDebugPrint(kLoopbackTraceMask, "Entering function _HwxPravSetLoopbackMode.\n");
  UINT32 index = 0;
  // The index given here is needed by the pop at the end, so every case must leave the switch by
  // break and not by return.
  HwxDebugPrintCheckAndPushMask(HWX_DEBUG_MASK_RESET_DELAY, HWX_DEBUG_MASK_REGISTER_WRITE, &index,
                                TRUE);
  HWX_PRAV_INTERFACE* prav = Interface(Adapter);
  const BOOLEAN supported = prav->Hw.phy.loopback_supported;
  BOOLEAN answer = FALSE;
  switch (Settings->LoopbackMode) {
    case HWX_LOOPBACK_MODE_NONE: {
      HwxMaskedDebugPrint(kLoopbackTraceMask, "Ensuring loopback mode is not set.\n");
      if (supported) {
        // The restart comes before the control register is read, because it resets the adapter; a
        // value read earlier could be out of date when written back.
        if (IsKr(Adapter) && prav->KrPhyLoopback == 1) RestartKrPhy(Adapter, 0, 0);
        const UINT16 control = ReadLoopbackControl(Adapter);
        // Only the loopback bit is cleared and the other bits are written back as read; with the
        // bit already clear the write is skipped.
        if (control & PRAV_PHY_LOOPBACK_BIT)
          _HwxPravWritePhyRegisterClause45(Adapter, LoopbackPage(Adapter), PRAV_PHY_LOOPBACK,
                                           static_cast<UINT16>(control & ~PRAV_PHY_LOOPBACK_BIT));
        prav_msec_delay(kLoopbackSettleMilliseconds);
      }
      prav->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
      answer = TRUE;
      break;
    }
    // Both modes set the same PHY bit and are stored as HWX_LOOPBACK_MODE_PHY. If the PHY has no
    // loopback support, neither the hardware nor the stored mode changes.
    case HWX_LOOPBACK_MODE_PHY:
    case HWX_LOOPBACK_MODE_TRANSCEIVER:
      HwxMaskedDebugPrint(kLoopbackTraceMask, "Setting PHY loopback mode.\n");
      if (supported) {
        // The KR restart must come before the loopback bit is set, since it restarts the PHY's
        // firmware. If the PHY was already restarted for loopback, only the bit is written again.
        if (IsKr(Adapter)) RestartKrPhy(Adapter, 1, 1);
        _HwxPravWritePhyRegisterClause45(
            Adapter, LoopbackPage(Adapter), PRAV_PHY_LOOPBACK,
            static_cast<UINT16>(ReadLoopbackControl(Adapter) | PRAV_PHY_LOOPBACK_BIT));
        prav_msec_delay(kLoopbackSettleMilliseconds);
        prav->LoopbackMode = HWX_LOOPBACK_MODE_PHY;
      }
      break;
    default:
      // External loopback is only recorded, with no register written; _HwxPravGetLoopbackMode
      // later answers from this record.
      if (Settings->LoopbackMode == HWX_LOOPBACK_MODE_EXTERNAL && IsCx4(Adapter)) {
        prav->LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
        answer = TRUE;
        break;
      }
      HwxMaskedDebugPrint(kLoopbackTraceMask, "Invalid Loopback Mode %x specified - not setting loopback.\n",
                          Settings->LoopbackMode);
      prav->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
      // Written back into the caller's record: _HwxPravResetLink passes the adapter's own
      // settings, which would otherwise keep a mode that was not applied.
      Settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
      break;
  }
  HwxDebugPrintCheckAndPopMask(HWX_DEBUG_MASK_RESET_DELAY, index);
  return answer;
}

// The settings are checked before anything is applied: a refused reset
// (1) leaves the adapter's settings and loopback as they were.
HWX_STATUS _HwxPravResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_RESET_DELAY,
                      "Entering HwxPravResetLink ....\n");
  HwxScopedArray<HWX_LINK_SETTINGS> working = _HwxAllocateArray<HWX_LINK_SETTINGS>(1, __FILE__, __LINE__);
  if (working == nullptr) {
    // State is filled in on this path too, so a caller that passed one gets the current link even
    // when the reset fails.
    if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
    prav_msec_delay(kLinkResetMilliseconds);
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (Settings != nullptr) {
    working[0] = *Settings;
    PrintSettings(working[0]);
  } else {
    // Without new settings the stored ones are checked and applied again.
    working[0] = Handle->LinkSettings;
  }
  const HWX_STATUS result = CheckSettings(Handle, working[0]);
  if (result == HWX_STATUS_SUCCESS) {
    // Stored first, because _HwxPravSetLoopbackMode works on the stored copy and may change its
    // LoopbackMode; the caller's Settings stay untouched.
    Handle->LinkSettings = working[0];
    _HwxPravSetLoopbackMode(Handle, &Handle->LinkSettings);
  }
  // Runs after a refusal as well. The status of this query is dropped, so a port without a link
  // does not turn a successful reset into a failure.
  if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
  working.reset();
  prav_msec_delay(kLinkResetMilliseconds);
  return result;
}

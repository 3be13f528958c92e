// The 1G family's link service: the library's link records translated to
// and from the shared code's, the link state by media, reset link with its
// loopback and link set-up, the server lineage's link modes over CTRL_EXT,
// the connection switch and PCS link control, and the PHY services.
#include "module0/tavi_link.h"

#include <algorithm>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxos.h"
#include "linkmodes_i.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_i.h"
#include "module0/tavi_loopback.h"
#include "module0/tavi_regs.h"

namespace {

// Debug print masks: state queries print under the first, reset link under the next two, K1
// changes under the last.
constexpr UINT32 kStateMask = 0x2000;
constexpr UINT32 kResetLinkEntryMask = 0x11000;
constexpr UINT32 kResetLinkMask = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kK1Mask = 0x100000;

// Serves both as the default copper advertisement and as the copper capability mask, so a change
// here moves the two together.
constexpr HWX_SPEED_DUPLEX kCopperAdvertised = static_cast<HWX_SPEED_DUPLEX>(0x2F);
constexpr UINT32 kHundredFxModule = 1u << 5;  // SFP compliance: 100BASE-FX
// Init flags 24-31 ask for the shared code's link check in a state query;
// flag 0x10 lets the blocked-reset query ask the firmware.
constexpr UINT32 kLinkCheckFlags = 0xFF000000;
constexpr UINT32 kPhyResetQueryFlag = 0x10;

// Reset link waits this long at its end on the T125, with or without a link.
constexpr UINT32 kT125SettleMs = 100;

constexpr HWX_LINK_MODE kModeCopper = HWX_TAVI_LINK_MODE_COPPER;
constexpr HWX_LINK_MODE kModeSgmii = HWX_TAVI_LINK_MODE_SGMII;
constexpr HWX_LINK_MODE kModeSerdes = HWX_TAVI_LINK_MODE_SERDES;
constexpr HWX_LINK_MODE kModeKx = 5;
constexpr HWX_LINK_MODE kMode2500Kx = 26;

struct NamedMode {
  HWX_LINK_MODE Mode;
  const CHAR* Name;
};
// Named reads the row it finds without testing for a miss, so each mode handed to it needs a row
// here.
constexpr NamedMode kModeNames[] = {
    {kModeCopper, "Copper"},  {kModeSgmii, "SGMII"},        {kModeSerdes, "SerDes"},
    {kModeKx, "1000BASE-KX"}, {kMode2500Kx, "2500BASE-KX"},
};
// CTRL_EXT bits 23:22 to a link mode.
constexpr HWX_LINK_MODE kModeOfField[] = {kModeCopper, kModeKx, kModeSgmii, kModeSerdes};

// Looks the name up and builds the library's mode value from both. The mode must be one of
// kModeNames.
HWX_LINK_MODE Named(HWX_LINK_MODE mode) {
  const auto row = std::find_if(std::begin(kModeNames), std::end(kModeNames),
                                [mode](const NamedMode& m) { return m.Mode == mode; });
  return _HwxMakeLinkMode(mode, row->Name);
}

// The file and line passed on are those of this wrapper, not of the service that called it.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}
// Makes no check of its own. Services that take outside handles call IsHandleValid first; those
// that do not rely on their caller for a valid handle.
HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->HwxMacType; }
gorv_hw* Hw(HWX_ADAPTER_HANDLE handle) { return _HwxTaviSharedCode(handle); }

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }
HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  return hwxdev::HwxWriteMacRegister32(handle, offset, value);
}

// Drops the read's status. The value starts at 0, so a read that stores nothing shows every bit
// clear, which callers take as "no link".
UINT16 ReadPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16(handle, reg, &value);
  return value;
}

// The t125 board of the maker that carries the device flag.
bool IsT125Board(HWX_ADAPTER_HANDLE handle, gorv_device_flags flag) {
  const HWX_ADAPTER_VENDOR_INFO& vendor = Adapter(handle)->VendorInfo;
  return MacType(handle) == HWX_MAC_TYPE_TAVI_T125 && vendor.Vendor == HWX_MAKER_VENDOR_ID &&
         gorv_device_has(vendor.Device, flag);
}

// The status register is read only on a T125 board with the 2500 backplane flag, because the board
// test comes first. All bits under the mask must match the 2500 pattern, not just one of them.
bool Has2500Link(HWX_ADAPTER_HANDLE handle) {
  return IsT125Board(handle, GORV_DEVICE_BACKPLANE_2500) &&
         (Read(handle, GORV_STATUS_REG) & TAVI_STATUS2500_MASK) == TAVI_STATUS2500;
}

// Drops the shared code's status, so callers go on whether or not K1 could be turned off.
void DisableK1(gorv_hw* hw) { gorv_configure_k1_jsh4lan(hw, false); }

// Shared speed and duplex to the library's bits; 0xFFFF for anything else.
HWX_SPEED_DUPLEX SpeedDuplexOf(UINT16 speed, UINT16 duplex) {
  struct Row {
    UINT16 Speed;  // Mb/s
    HWX_SPEED_DUPLEX Full;
    HWX_SPEED_DUPLEX Half;
  };
  constexpr Row kRows[] = {
      {1000, HWX_SPEED_DUPLEX_1000_FULL, HWX_SPEED_DUPLEX_1000_HALF},
      {100, HWX_SPEED_DUPLEX_100_FULL, HWX_SPEED_DUPLEX_100_HALF},
      {10, HWX_SPEED_DUPLEX_10_FULL, HWX_SPEED_DUPLEX_10_HALF},
  };
  // The match is on speed alone and duplex then picks the column: 100 with full duplex gives
  // HWX_SPEED_DUPLEX_100_FULL.
  const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                [speed](const Row& r) { return r.Speed == speed; });
  // Speed 0, which CopperState starts from, matches no row, so a query that fills nothing in comes
  // out as invalid.
  if (row == std::end(kRows)) return HWX_SPEED_DUPLEX_INVALID;
  if (duplex == GORV_FULL_DUPLEX) return row->Full;
  if (duplex == GORV_HALF_DUPLEX) return row->Half;
  return HWX_SPEED_DUPLEX_INVALID;
}

// Copper: the PHY's latched status read twice; speed and duplex from the
// shared code while the link is up or a loopback runs. The chipset type 50
// needs the Leskar lock-loss workaround on for a loopback query; the flag
// is put back to its earlier value afterwards.
void CopperState(HWX_ADAPTER_HANDLE handle, HWX_LINK_STATE* state) {
  gorv_hw* hw = Hw(handle);
  // The link bit latches low: after a drop, the first read still reports the old loss and clears
  // it. The second read gives the present state, so this seemingly idle read must stay.
  ReadPhy(handle, GORV_PHY_STATUS);
  state->LinkEstablished = (ReadPhy(handle, GORV_PHY_STATUS) & GORV_PHY_STATUS_LINK) != 0;
  state->LinkSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
  HwxMaskedDebugPrint(kStateMask, "Loopback mode %d\n", state->LoopbackMode);
  const bool loopback = state->LoopbackMode != HWX_LOOPBACK_MODE_NONE;
  // Without link or loopback the shared code is not asked, and the speed stays invalid as set
  // above. A loopback goes on even with the link bit clear.
  if (!state->LinkEstablished && !loopback) return;
  const bool lockLoss = MacType(handle) == HWX_MAC_TYPE_TAVI_JSH4 && loopback;
  // Only read when the workaround is about to be changed; it is the value put back after the
  // query.
  const bool earlier = lockLoss && gorv_get_lskr_lock_loss_workaround_jsh4lan(hw);
  if (lockLoss) {
    gorv_set_lskr_lock_loss_workaround_jsh4lan(hw, true);
    HwxMaskedDebugPrint(kStateMask, "Disable lskr lock loss for loopback mode %d\n",
                        state->LoopbackMode);
  }
  UINT16 speed = 0;
  UINT16 duplex = 0;
  gorv_get_speed_and_duplex(hw, &speed, &duplex);
  // Comes straight after the query, so the forced setting lasts for that one call.
  if (lockLoss) gorv_set_lskr_lock_loss_workaround_jsh4lan(hw, earlier);
  state->LinkSpeedDuplex = SpeedDuplexOf(speed, duplex);
}

// Takes the link from the shared code's check and the speed from the capabilities rather than from
// a negotiated result. The speed is therefore filled in even when the link is down, unlike on
// copper and fibre.
void SerdesState(HWX_ADAPTER_HANDLE handle, HWX_LINK_STATE* state) {
  gorv_hw* hw = Hw(handle);
  // Cleared first so that a result left from an earlier check cannot pass for a link now.
  hw->mac.serdes_has_link = false;
  gorv_check_for_link(hw);
  state->LinkEstablished = hw->mac.serdes_has_link;
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  _HwxTaviGetLinkCapabilities(handle, &capabilities);
  // The fastest capability wins. A 2500 backplane board reports 2.5 Gb/s only while its status
  // shows that speed, since the capabilities call makes the same test.
  if (capabilities & HWX_SPEED_DUPLEX_2_5GB_FULL)
    state->LinkSpeedDuplex = HWX_SPEED_DUPLEX_2_5GB_FULL;
  else if (capabilities & HWX_SPEED_DUPLEX_1000_FULL)
    state->LinkSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  else
    state->LinkSpeedDuplex = HWX_SPEED_DUPLEX_100_FULL;
}

// Also serves any media type that is neither copper nor internal SerDes. The speed is not read
// from hardware: link up means 1000 full, link down means invalid.
void FiberState(HWX_ADAPTER_HANDLE handle, HWX_LINK_STATE* state) {
  state->LinkEstablished = (Read(handle, GORV_STATUS_REG) & GORV_STATUS_LU) != 0;
  state->LinkSpeedDuplex =
      state->LinkEstablished ? HWX_SPEED_DUPLEX_1000_FULL : HWX_SPEED_DUPLEX_INVALID;
}

// A link change with a link-check init flag runs the shared code's check;
// the chipset type 53 then leaves K1 off.
void CheckForLinkChange(HWX_ADAPTER_HANDLE handle) {
  gorv_hw* hw = Hw(handle);
  // Stored on every query, also when the check below is skipped, so the shared record's flag
  // follows the latest answer.
  hw->mac.get_link_status = hwxdev::HwxHasLinkChanged(handle) == TRUE;
  // Any one of the top eight flags will do: HWX_TAVI_INIT_FLAG_TXRX (0x80000000) passes, while
  // HWX_TAVI_INIT_FLAG_PORT_IO (0x00000004) alone returns here.
  if (!hw->mac.get_link_status || (Adapter(handle)->InitFlags & kLinkCheckFlags) == 0) return;
  gorv_check_for_link(hw);
  if (MacType(handle) != HWX_MAC_TYPE_TAVI_VNQ) return;
  HwxMaskedDebugPrint(kStateMask, "Vnq disabling K1\n");
  if (hw->phy.type == gorv_phy_T146)
    hw->phy.ops.write_reg_locked(hw, GORV_PHY_PCS_STATUS, GORV_PHY_K1_LINK_UP);
  DisableK1(hw);
}

// Prints the status and hands it back, so that the early returns and the normal end of the state
// query leave the same trace.
HWX_STATUS StateAnswer(HWX_STATUS status) {
  HwxMaskedDebugPrint(kStateMask, "_HwxTaviGetLinkState: returning(%08X)\n", status);
  return status;
}

void PrintSettings(const HWX_LINK_SETTINGS& s) {
  HwxMaskedDebugPrint(kResetLinkMask, "_HwxTaviResetLink - New specified settings:\n");
  HwxMaskedDebugPrint(kResetLinkMask, " AutoNegEnabled               = %d\n", s.AutoNegEnabled);
  HwxMaskedDebugPrint(kResetLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      s.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kResetLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      s.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kResetLinkMask, " ForcedSpeedDuplex            = 0x%X\n",
                      s.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kResetLinkMask, " LoopbackMode                 = 0x%X\n", s.LoopbackMode);
}

// The shared code's link set-up under mask 0x40, then the types' K1 and
// Gearlok steps.
HWX_STATUS SetUpLink(HWX_ADAPTER_HANDLE handle) {
  gorv_hw* hw = Hw(handle);
  UINT32 index = 0;
  // The index filled in here belongs to the pop below. Both outcomes of the set-up run through
  // that pop, so keep returns out of the stretch between them.
  HwxDebugPrintCheckAndPushMask(kResetLinkMask, HWX_DEBUG_MASK_DETAIL, &index, TRUE);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (gorv_setup_link(hw) == GORV_OK) {
    HwxMaskedDebugPrint(kResetLinkMask, "gorv_setup_link success\n");
  } else {
    HwxMaskedDebugPrint(kResetLinkMask, "gorv_setup_link failed\n");
    // Only noted, not returned at once: the K1 and Gearlok steps below still run after a failed
    // set-up, and the failure is reported at the end.
    status = HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  HwxDebugPrintCheckAndPopMask(kResetLinkMask, index);
  const HWX_MAC_TYPE type = MacType(handle);
  if (type == HWX_MAC_TYPE_TAVI_VNQ) {
    HwxMaskedDebugPrint(kResetLinkMask, "Reset Link: Vnq disabling K1\n");
    DisableK1(hw);
  }
  if (type == HWX_MAC_TYPE_TAVI_T121 || type == HWX_MAC_TYPE_TAVI_T122) {
    HwxMaskedDebugPrint(kResetLinkMask, "Reset Link: Disabling Gearlok functionality.\n");
    // Read, modify and write, so that only the smart speed bit goes off and the rest of the port
    // configuration keeps its value.
    UINT16 value = 0;
    hwxdev::HwxReadPhyRegister16(handle, GORV_PHQ_PORT_CONFIG, &value);
    hwxdev::HwxWritePhyRegister16(handle, GORV_PHQ_PORT_CONFIG,
                                  value & ~GORV_PHQ_PSCFR_SMART_SPEED);
  }
  return status;
}

// The loopback or link set-up the settings ask for; the mode "left alone"
// (0xFFFF) becomes 0 in the settings.
HWX_STATUS ApplySettings(HWX_ADAPTER_HANDLE handle, HWX_LINK_SETTINGS* settings) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Mode 0 asks for loopback to end and the normal link to come back. After loopback is switched
  // off the mode becomes 0xFFFF, which leads into the link set-up below. A caller passing 0xFFFF
  // itself gets the link set-up without the loopback step, and any other mode gets loopback
  // without the link set-up.
  if (settings->LoopbackMode == HWX_LOOPBACK_MODE_NONE) {
    _HwxTaviSetLoopbackMode(Adapter(handle), settings);
    settings->LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
  }
  if (settings->LoopbackMode == HWX_LOOPBACK_MODE_INVALID)
    status = SetUpLink(handle);
  else if (!_HwxTaviSetLoopbackMode(Adapter(handle), settings))
    status = HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The settings may be the caller's own record, so the caller sees 0 here after a link set-up,
  // whether it passed 0 or 0xFFFF.
  if (settings->LoopbackMode == HWX_LOOPBACK_MODE_INVALID)
    settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  return status;
}

// Link-mode steps of one mode: bits of the CTRL_EXT copy, and on the types
// from 64 the connection switch, PCS link control and device control.
struct ModeWrites {
  // Goes into the CTRL_EXT copy that _HwxTaviSetLinkMode writes last, not into a register at once.
  UINT32 CtrlExtSet;
  UINT32 PcsSet;
  UINT32 PcsClear;
  // As with the PCS pair, the clear mask is applied before the set mask.
  UINT32 ConnSwSet;
  UINT32 ConnSwClear;
  // Has no clear mask: device control bits that are already on stay on.
  UINT32 CtrlSet;
};
// The whole mask sets both mode bits, field value 3, which kModeOfField reads back as SerDes.
constexpr ModeWrites kSerdesWrites = {GORV_CTRL_EXT_LINK_MODE_MASK,
                                      TAVI_PCS_BIT16 | TAVI_PCS_BIT18,
                                      0,
                                      TAVI_CONN_SW_BIT2,
                                      0,
                                      GORV_CTRL_ILOS};
// Field value 1, which kModeOfField reads back as KX. The PCS and connection switch masks mirror
// the SerDes row, each clearing what the other sets, so switching between the two modes leaves
// none of those bits behind.
constexpr ModeWrites kKxWrites = {0x1u << GORV_CTRL_EXT_LINK_MODE_SHIFT,
                                  0,
                                  TAVI_PCS_BIT16 | TAVI_PCS_BIT18,
                                  0,
                                  TAVI_CONN_SW_BIT2,
                                  TAVI_CTRL_KX_BITS};

// Works on values the caller read before its first write and does not read the registers again.
// The write statuses are dropped.
void WriteServerModeRegisters(HWX_ADAPTER_HANDLE handle, const ModeWrites& writes, UINT32 ctrl,
                              UINT32 connsw, UINT32 pcs) {
  Write(handle, GORV_CTRL, ctrl | writes.CtrlSet);
  Write(handle, TAVI_CONNECTION_SWITCH, (connsw & ~writes.ConnSwClear) | writes.ConnSwSet);
  Write(handle, GORV_PCS_LCTL, (pcs & ~writes.PcsClear) | writes.PcsSet);
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings.

void _HwxTaviMapLinkSettingsToShared(const HWX_LINK_SETTINGS* Settings, gorv_hw* Hw) {
  Hw->mac.autoneg = Settings->AutoNegEnabled != FALSE;
  // The number is carried over as it is, here and in the reverse mapping, so the library's flow
  // control values and gorv_fc_mode must stay numerically equal.
  Hw->fc.current_mode = static_cast<gorv_fc_mode>(Settings->AutoNegAdvertisedFlowControl);
  // Keeps the low 16 bits only; speed bits above them do not reach the shared code.
  Hw->phy.autoneg_advertised = static_cast<UINT16>(Settings->AutoNegAdvertisedSpeedDuplex);
  Hw->phy.autoneg_wait_to_complete = Settings->WaitForAutoNegToComplete != FALSE;
  _HwxTaviSetForcedSpeedDuplexSettings(Settings, Hw);
}

void _HwxTaviMapSharedToLinkSettings(const gorv_hw* Hw, HWX_LINK_SETTINGS* Settings) {
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
  Settings->AutoNegEnabled = Hw->mac.autoneg;
  Settings->AutoNegAdvertisedFlowControl = static_cast<HWX_FLOW_CONTROL>(Hw->fc.current_mode);
  Settings->AutoNegAdvertisedSpeedDuplex =
      static_cast<HWX_SPEED_DUPLEX>(Hw->phy.autoneg_advertised);
  Settings->WaitForAutoNegToComplete = Hw->phy.autoneg_wait_to_complete;
  _HwxTaviGetForcedSpeedDuplexSettings(Hw, Settings);
  // The settings fields taken from the shared record do not include a loopback mode. "Left alone"
  // lets these settings go back into a reset link without switching loopback off.
  Settings->LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
}

void _HwxTaviGetForcedSpeedDuplexSettings(const gorv_hw* Hw, HWX_LINK_SETTINGS* Settings) {
  Settings->ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(Hw->mac.forced_speed_duplex);
}

void _HwxTaviSetForcedSpeedDuplexSettings(const HWX_LINK_SETTINGS* Settings, gorv_hw* Hw) {
  // Keeps the low 8 bits, so the invalid value 0xFFFF is stored as 0xFF.
  Hw->mac.forced_speed_duplex = static_cast<UINT8>(Settings->ForcedSpeedDuplex);
}

void _HwxTaviSetDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  *Settings = HWX_LINK_SETTINGS{};
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
  Settings->AutoNegEnabled = TRUE;
  Settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  Settings->LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
  Settings->WaitForAutoNegToComplete = FALSE;
  // Copper advertises several speeds and forces none. Other media take one speed, used below both
  // as the advertised and as the forced value.
  if (hwxdev::HwxGetMediaType(Handle) == HWX_MEDIA_TYPE_COPPER) {
    Settings->AutoNegAdvertisedSpeedDuplex = kCopperAdvertised;
    Settings->ForcedSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
    return;
  }
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  hwxdev::HwxGetLinkCapabilities(Handle, &capabilities);
  const HWX_SPEED_DUPLEX speed = (capabilities & HWX_SPEED_DUPLEX_1000_FULL)
                                     ? HWX_SPEED_DUPLEX_1000_FULL
                                     : HWX_SPEED_DUPLEX_100_FULL;
  Settings->AutoNegAdvertisedSpeedDuplex = speed;
  Settings->ForcedSpeedDuplex = speed;
}

// Answers from the copy that _HwxTaviResetLink stored in the adapter; no hardware is read.
HWX_STATUS _HwxTaviGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  *Settings = Adapter(Handle)->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

// Builds the mask in steps whose order matters: first by media and module, then a PHY restriction,
// then the backplane boards, which replace the whole mask. A later step overrides the earlier
// ones.
HWX_STATUS _HwxTaviGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities) {
  gorv_hw* hw = Hw(Handle);
  // Guards the two reads of the _T121 part below, which are made only on types from T123 on.
  const bool server = MacType(Handle) >= HWX_MAC_TYPE_TAVI_T123;
  const bool sgmii = server && hw->dev_spec._T121.sgmii_active;
  const bool hundredFx = server && (hw->dev_spec._T121.eth_flags & kHundredFxModule) != 0;
  UINT32 mask = 0;
  // Active SGMII counts as copper here even when the media type is another, so such a port gets
  // the copper speeds, or 100 full alone with a 100BASE-FX module.
  if (_HwxTaviGetMediaType(Handle) != HWX_MEDIA_TYPE_COPPER && !sgmii)
    mask = HWX_SPEED_DUPLEX_1000_FULL;
  else
    mask = hundredFx ? HWX_SPEED_DUPLEX_100_FULL : kCopperAdvertised;
  if (hw->phy.type == gorv_phy_pqr) mask &= ~HWX_SPEED_DUPLEX_1000_FULL;
  if (IsT125Board(Handle, GORV_DEVICE_BACKPLANE_KX)) mask = HWX_SPEED_DUPLEX_1000_FULL;
  // Comes last so that a 2500 board gets exactly one speed: 2.5 Gb/s when the status shows it,
  // else 1000 full.
  if (IsT125Board(Handle, GORV_DEVICE_BACKPLANE_2500))
    mask = Has2500Link(Handle) ? HWX_SPEED_DUPLEX_2_5GB_FULL : HWX_SPEED_DUPLEX_1000_FULL;
  *Capabilities = static_cast<HWX_SPEED_DUPLEX>(mask);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Link state and reset link.

HWX_STATUS _HwxTaviGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  if (State == nullptr) return StateAnswer(1);
  if (!IsHandleValid(Handle)) return StateAnswer(HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // Runs before anything is read, so the state below reflects the outcome of the shared code's
  // check.
  CheckForLinkChange(Handle);
  UINT32 mode = 0;
  // Takes the media type as the caller left it in the record, because the field is refreshed only
  // further down. Callers should hand in an initialised state.
  _HwxTaviGetLoopbackMode(Adapter(Handle), &mode, State->MediaType);
  State->LoopbackMode = static_cast<HWX_LOOPBACK_MODE>(mode);
  switch (Hw(Handle)->phy.media_type) {
    case gorv_media_type_copper:
      CopperState(Handle, State);
      break;
    case gorv_media_type_internal_serdes:
      SerdesState(Handle, State);
      break;
    default:
      FiberState(Handle, State);
      break;
  }
  // Media presence is not detected separately; it repeats the link result.
  State->MediaPresent = State->LinkEstablished;
  State->LinkFlowControl = static_cast<HWX_FLOW_CONTROL>(Hw(Handle)->fc.current_mode);
  State->MediaType = hwxdev::HwxGetMediaType(Handle);
  // Called for its trace only. A link that is down is still a successful query, so callers must
  // look at LinkEstablished and not at the status.
  StateAnswer(HWX_STATUS_SUCCESS);
  HwxMaskedDebugPrint(kStateMask, " LinkEstablished = %d\n", State->LinkEstablished);
  HwxMaskedDebugPrint(kStateMask, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
  HwxMaskedDebugPrint(kStateMask, " MediaType       = %d\n", State->MediaType);
  HwxMaskedDebugPrint(kStateMask, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return HWX_STATUS_SUCCESS;
}

// Stores the settings, applies them and then reads the state back. Either pointer may be NULL:
// settings then come from the library's current ones, and the state goes to a local record.
HWX_STATUS _HwxTaviResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State) {
  // The scoped arrays free themselves on every return. Both are allocated before the checks so
  // that one test covers the handle and the two allocations.
  const HwxScopedArray<HWX_LINK_STATE> localState =
      _HwxAllocateArray<HWX_LINK_STATE>(1, __FILE__, __LINE__);
  const HwxScopedArray<HWX_LINK_SETTINGS> localSettings =
      _HwxAllocateArray<HWX_LINK_SETTINGS>(1, __FILE__, __LINE__);
  HwxMaskedDebugPrint(kResetLinkEntryMask, "Entering _HwxTaviResetLink ....\n");
  if (!IsHandleValid(Handle) || localState == nullptr || localSettings == nullptr) {
    HwxMaskedDebugPrint(kResetLinkMask, "HwxTavi failed because parameters were invalid\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  HWX_LINK_SETTINGS* settings = Settings;
  if (Settings != nullptr) {
    // Must come before ApplySettings: the link set-up gets only the shared record and would
    // otherwise work with the earlier values.
    _HwxTaviMapLinkSettingsToShared(Settings, Hw(Handle));
    // Copied before ApplySettings can rewrite the loopback mode, so the adapter keeps the mode as
    // it was asked for.
    Adapter(Handle)->LinkSettings = *Settings;
    PrintSettings(*Settings);
  } else {
    hwxdev::HwxGetLinkSettings(Handle, localSettings.get());
    settings = localSettings.get();
  }
  HWX_STATUS status = ApplySettings(Handle, settings);

  HWX_LINK_STATE* state = State;
  if (state == nullptr) {
    *localState.get() = HWX_LINK_STATE{};
    localState.get()->Size = sizeof(HWX_LINK_STATE);
    state = localState.get();
  }
  HwxMaskedDebugPrint(kResetLinkMask, "Calling HwxGetLinkState\n");
  _HwxTaviGetLinkState(Handle, state);
  // A missing link replaces whatever ApplySettings returned, its failure included. With a link, a
  // failure from ApplySettings is still what the caller gets.
  if (!state->LinkEstablished) status = HWX_STATUS_NO_LINK;
  if (MacType(Handle) == HWX_MAC_TYPE_TAVI_T125) HwxDelayMilliseconds(kT125SettleMs);
  return status;
}

// ---------------------------------------------------------------------------
// Link modes of the server lineage.

HWX_STATUS _HwxTaviGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                        UINT32* Count) {
  if (!HwxTaviIsServerLineage(MacType(Handle))) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  constexpr HWX_LINK_MODE kModes[] = {kModeCopper, kModeSgmii, kModeSerdes, kModeKx};
  // KX stands last in the list so that types before T123 can take just the first three. The
  // caller's array must hold the full count, up to four.
  const UINT32 count = MacType(Handle) >= HWX_MAC_TYPE_TAVI_T123 ? 4 : 3;
  std::transform(kModes, kModes + count, Modes, Named);
  *Count = count;
  return HWX_STATUS_SUCCESS;
}

HWX_LINK_MODE _HwxTaviGetLinkMode(HWX_ADAPTER_HANDLE Handle) {
  // 0 stands for no mode: a bad handle or a type outside the server lineage.
  if (!IsHandleValid(Handle) || !HwxTaviIsServerLineage(MacType(Handle))) return 0;
  // The two-bit field is always 0 to 3 and so stays within the table. For example, 0x00800000
  // under the mask shifts down to 2, which is SGMII.
  const HWX_LINK_MODE mode =
      kModeOfField[(Read(Handle, GORV_CTRL_EXT) & GORV_CTRL_EXT_LINK_MODE_MASK) >>
                   GORV_CTRL_EXT_LINK_MODE_SHIFT];
  // The field has no value of its own for 2500BASE-KX; it reads as KX, and the status register
  // tells the two apart.
  return Named(mode == kModeKx && Has2500Link(Handle) ? kMode2500Kx : mode);
}

HWX_STATUS _HwxTaviSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_MAC_TYPE type = MacType(Handle);
  if (!HwxTaviIsServerLineage(type)) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  // The copy starts with the mode field at 0, which means copper, so the copper case adds no mode
  // bits and the others OR theirs in.
  UINT32 ctrlExt = Read(Handle, GORV_CTRL_EXT) & ~GORV_CTRL_EXT_LINK_MODE_MASK;
  // These registers are read before the first write, so the values written below build on the
  // state before the change.
  const UINT32 connsw = Read(Handle, TAVI_CONNECTION_SWITCH);
  const UINT32 pcs = Read(Handle, GORV_PCS_LCTL);
  const UINT32 ctrl = Read(Handle, GORV_CTRL);
  const bool server64 = type >= HWX_MAC_TYPE_TAVI_T123;
  // Types 60-62 without an EEPROM (EECD bit 8 clear) steer bit 10 too.
  const bool noEeprom = !server64 && (Read(Handle, GORV_EECD) & GORV_EECD_PRES) == 0;
  switch (Mode) {
    case kModeCopper:
      if (noEeprom) ctrlExt &= ~TAVI_CTRL_EXT_BIT10;
      break;
    case kModeSgmii:
      ctrlExt |= 0x2u << GORV_CTRL_EXT_LINK_MODE_SHIFT;
      if (noEeprom) {
        // An extra write ahead of the final one. It carries the new mode with bit 10 on; the copy
        // kept for the final write is not given bit 10 and has bit 6 cleared.
        Write(Handle, GORV_CTRL_EXT, ctrlExt | TAVI_CTRL_EXT_BIT10);
        ctrlExt &= ~TAVI_CTRL_EXT_BIT6;
      }
      if (server64) {
        // SGMII shares PCS bit 16 with SerDes but needs bit 18 and the connection switch bit off,
        // so it clears what an earlier SerDes setting turned on.
        Write(Handle, TAVI_CONNECTION_SWITCH, connsw & ~TAVI_CONN_SW_BIT2);
        Write(Handle, GORV_PCS_LCTL, (pcs | TAVI_PCS_BIT16) & ~TAVI_PCS_BIT18);
      }
      break;
    case kModeSerdes:
      if (!server64) break;
      ctrlExt |= kSerdesWrites.CtrlExtSet;
      WriteServerModeRegisters(Handle, kSerdesWrites, ctrl, connsw, pcs);
      break;
    case kModeKx:
      // Leaves before any register is written, so a refused KX request changes nothing.
      if (!server64) return 1;
      ctrlExt |= kKxWrites.CtrlExtSet;
      WriteServerModeRegisters(Handle, kKxWrites, ctrl, connsw, pcs);
      break;
    default:
      break;
  }
  // The mode field takes effect last, after the switch, PCS and device control are in place. Only
  // this write's status reaches the caller.
  return Write(Handle, GORV_CTRL_EXT, ctrlExt);
}

// ---------------------------------------------------------------------------
// Pause time, media, link change.

HWX_STATUS _HwxTaviGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (PauseTime == nullptr) return 1;
  *PauseTime = Read(Handle, GORV_FCTTV);
  return HWX_STATUS_SUCCESS;
}

// Changes the shared record only, cut to 16 bits (0x12345 becomes 0x2345). No register is written
// here, while the getter above reads the register, so the two can differ.
HWX_STATUS _HwxTaviSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  Hw(Handle)->fc.pause_time = static_cast<UINT16>(PauseTime);
  return HWX_STATUS_SUCCESS;
}

HWX_MEDIA_TYPE _HwxTaviGetMediaType(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_MEDIA_TYPE_NONE;
  switch (Hw(Handle)->phy.media_type) {
    case gorv_media_type_copper:
      return HWX_MEDIA_TYPE_COPPER;
    case gorv_media_type_fiber:
      return HWX_MEDIA_TYPE_FIBER;
    case gorv_media_type_internal_serdes:
      return HWX_MEDIA_TYPE_INTERNAL_SERDES;
    default:
      return HWX_MEDIA_TYPE_NONE;
  }
}

// Decides between fibre and copper from one PHY bit and stores the result in the shared record,
// which _HwxTaviGetMediaType and the link state query go by.
HWX_STATUS _HwxTaviSetCurrentMediaType(HWX_ADAPTER_HANDLE Handle, UINT16 PhyMode) {
  // The paged register and bit that show fibre in each PHY mode.
  struct ModeFiber {
    UINT16 Mode;
    UINT32 Register;
    UINT16 Bit;
  };
  constexpr ModeFiber kModes[] = {{2, TAVI_PHY_PAGE1_REG5, TAVI_PHY_PAGE1_REG5_FIBER},
                                  {3, TAVI_PHY_PAGE1_REG17, TAVI_PHY_PAGE1_REG17_FIBER}};
  const auto row = std::find_if(std::begin(kModes), std::end(kModes),
                                [PhyMode](const ModeFiber& m) { return m.Mode == PhyMode; });
  // An unlisted mode leaves the stored media type as it was.
  if (row == std::end(kModes)) {
    HwxMaskedDebugPrint(kStateMask, "Incorrect PHY mode.\n");
    return 1;
  }
  UINT16 value = 0;
  hwxdev::HwxReadPhyRegister16Ex(Handle, TAVI_PHY_PAGE(row->Register),
                                 TAVI_PHY_REGISTER(row->Register), &value);
  Hw(Handle)->phy.media_type = (value & row->Bit) ? gorv_media_type_fiber : gorv_media_type_copper;
  return HWX_STATUS_SUCCESS;
}

HWX_SFP_TYPE _HwxTaviGetSfpType(HWX_ADAPTER_HANDLE Handle) {
  // This also covers a bad handle and types outside the server lineage, for which the plugged test
  // answers FALSE.
  if (!_HwxTaviIsSfpModulePlugged(Handle)) return HWX_SFP_TYPE_NOT_PRESENT;
  switch (_HwxTaviGetMediaType(Handle)) {
    case HWX_MEDIA_TYPE_COPPER:
      return HWX_SFP_TYPE_CU;
    case HWX_MEDIA_TYPE_FIBER:
    case HWX_MEDIA_TYPE_INTERNAL_SERDES:
      return HWX_SFP_TYPE_FIBER;
    default:
      return HWX_SFP_TYPE_UNKNOWN;
  }
}

// Reports the flag kept in the shared record and does not probe the module. The type test comes
// first because the flag sits in the _T121 part of that record.
BOOLEAN _HwxTaviIsSfpModulePlugged(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle) || !HwxTaviIsServerLineage(MacType(Handle))) return FALSE;
  return Hw(Handle)->dev_spec._T121.module_plugged;
}

BOOLEAN _HwxTaviHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return FALSE;
  return (Read(Handle, GORV_ICR) & GORV_ICR_LSC) != 0;
}

// ---------------------------------------------------------------------------
// PHY reset and K1.

HWX_STATUS _HwxTaviResetPhy(HWX_ADAPTER_HANDLE Handle) {
  // A PHY id of 0 is treated as no PHY to reset. The handle is tested first because the id is read
  // through it.
  if (!IsHandleValid(Handle) || Hw(Handle)->phy.id == 0) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "Calling into shared code to reset the PHY\n");
  UINT32 index = 0;
  HwxDebugPrintCheckAndPushMask(HWX_DEBUG_MASK_PHY, HWX_DEBUG_MASK_DETAIL, &index, TRUE);
  const GORV_STATUS status = gorv_phy_hw_reset(Hw(Handle));
  HwxDebugPrintCheckAndPopMask(HWX_DEBUG_MASK_PHY, index);
  if (status == GORV_OK) return HWX_STATUS_SUCCESS;
  // Kept apart from real failures, so callers can tell a reset the shared code does not offer from
  // one that went wrong.
  if (status == GORV_NOT_AVAILABLE) return HWX_STATUS_NOT_IMPLEMENTED;
  return HWX_STATUS_ADAPTER_RESET_FAILED;
}

BOOLEAN _HwxTaviCheckIfPhyResetIsBlocked(HWX_ADAPTER_HANDLE Handle) {
  // Without the flag the answer is FALSE and no register is read. The handle is not checked here,
  // so it must be valid.
  if ((Adapter(Handle)->InitFlags & kPhyResetQueryFlag) == 0) return FALSE;
  return (Read(Handle, GORV_MANC) & GORV_MANC_BLK_PHY_RST_ON_IDE) != 0;
}

HWX_STATUS _HwxTaviConfigureK1(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HwxMaskedDebugPrint(kK1Mask, "K1 %s\n", Enable ? "enabled" : "disabled");
  // Any shared code failure comes back as an invalid handle, so that status does not prove the
  // handle itself was bad.
  if (gorv_configure_k1_jsh4lan(Hw(Handle), Enable != FALSE) != GORV_OK)
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return HWX_STATUS_SUCCESS;
}

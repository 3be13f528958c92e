// The 10G family's link questions: the shared code's link operations
// translated to and from the library's records.
#include "module3/merx_link_i.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "linkmodes_i.h"
#include "module3/merx_T312.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_i.h"
#include "module3/merx_loopback_i.h"
#include "module3/merx_t315.h"
#include "module3/merx_t315em_phy.h"
#include "module3/merx_txrx.h"
#include "module3/module3.h"

namespace {

constexpr UINT32 kResetLinkEntryMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kResetLinkMask = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kStartMask = HWX_DEBUG_MASK_PHY;
// The first generation needs this long after a link reset.
constexpr UINT32 kT311LinkResetSettleMs = 150;

// Passes on the file and line of this helper, so whatever the check reports points here and not at
// the calling function.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}

// A speed of the shared code with the link-state line it prints.
struct SpeedRow {
  merx_link_speed Speed;
  const char* Line;
};
// One table serves two uses. As a filter, it limits the capabilities to these six speeds; as a
// lookup, it finds the line to print for a link. In both, the shared code's bit is cast straight
// to HWX_SPEED_DUPLEX, so a new row needs a speed whose bit means the same in both encodings.
constexpr std::array<SpeedRow, 6> kSpeeds = {{
    {MERX_LINK_SPEED_10_FULL, "10mb full link found.\n"},
    {MERX_LINK_SPEED_100_FULL, "100mb full link found.\n"},
    {MERX_LINK_SPEED_1GB_FULL, "1gb full link found.\n"},
    {MERX_LINK_SPEED_10GB_FULL, "10gb full link found.\n"},
    {MERX_LINK_SPEED_2_5GB_FULL, "2.5gb full link found.\n"},
    {MERX_LINK_SPEED_5GB_FULL, "5gb full link found.\n"},
}};

// ---------------------------------------------------------------------------
// Link modes.

struct LinkModeName {
  HWX_LINK_MODE Mode;
  const char* Name;
};
// The library's mode numbers with their display names. Mode 0 is the answer when the registers
// match no known mode; it has a name here but no row in kLinkModeWrites.
constexpr std::array<LinkModeName, 21> kLinkModeNames = {{
    {0, "Unknown"},
    {6, "XAUI 10gb No AN"},
    {7, "CX4 10gb No AN"},
    {8, "KX/KX4 1gb/10gb"},
    {9, "KX/KX4 1g/10g with Clause 37 1gb AN "},
    {10, "BX 1gb"},
    {11, "BX 1gb with Clause 37 AN"},
    {12, "KX4 10gb No AN"},
    {13, "KX 1gb"},
    {14, "SFI 1gb"},
    {15, "SFI 1gb with Clause 37 AN"},
    {16, "SFI 10gb Serial No Backplane AN"},
    {17, "KR 10gb Serial No Backplane AN"},
    {18, "XFI 10gb Serial No Backplane AN"},
    {19, "KR/KX4/KX 1gb/10gb No 1gb AN"},
    {20, "KR/KX4/KX with Clause 37 1gb AN"},
    {21, "KR/KX4/KX/SGMII 100mb/1gb/10gb"},
    {22, "SGMII KX 100mb/1gb"},
    {23, "SGMII SFI 100mb/1gb"},
    {24, "KX/BX 1gb"},
    {25, "KX/BX 1gb with Clause 37 AN"},
}};

// Registers the mode's name (modes outside the family's list keep none).
HWX_LINK_MODE NamedMode(HWX_LINK_MODE mode) {
  // A mode without a row is returned unchanged and nothing is registered for it, so callers can
  // pass any number through here.
  const auto row = std::find_if(kLinkModeNames.begin(), kLinkModeNames.end(),
                                [mode](const LinkModeName& name) { return name.Mode == mode; });
  return row == kLinkModeNames.end() ? mode : _HwxMakeLinkMode(mode, row->Name);
}

// The T311 and T312 lists share only modes 6, 7 and 12. The 1 Gb/s and backplane modes have
// separate numbers per generation: KX at 1 Gb/s is 13 on T311 and 24 on T312.
constexpr std::array<HWX_LINK_MODE, 8> kT311Modes = {6, 7, 8, 9, 10, 11, 12, 13};
// The order is the one callers receive from _HwxMerxGetSupportedLinkMode, which is why it is not
// sorted by number.
constexpr std::array<HWX_LINK_MODE, 15> kT312Modes = {6,  7,  22, 23, 24, 25, 14, 15,
                                                      16, 17, 18, 19, 20, 21, 12};

// Rows that touch only the 10 Gb/s select clear with kAutoc10gPma, which leaves the 1 Gb/s select
// as it was. Rows that set both selects clear with kAutocPmaBits.
constexpr UINT32 kAutoc10gPma = MERX_AUTOC_10G_PMA_PMD_MASK;
constexpr UINT32 kAutocPmaBits = MERX_AUTOC_10G_PMA_PMD_MASK | MERX_AUTOC_1G_PMA_PMD;
// KX4 at 10 Gb/s and KX at 1 Gb/s.
constexpr UINT32 kAutocKx4AndKx = MERX_AUTOC_10G_KX4 | MERX_AUTOC_1G_PMA_PMD;

// How a link mode changes AUTOC (after its link-mode field is cleared) and
// the serial PMA/PMD select of AUTOC2.
struct LinkModeWrite {
  // AutocClear is applied before AutocSet, so a bit named in both ends up set.
  HWX_LINK_MODE Mode;
  UINT32 AutocClear;
  UINT32 AutocSet;
  std::optional<UINT32> Serial;  // AUTOC2 bits 17..16, when the mode sets them
};
// These rows must stay the inverse of T311Mode, T312Mode and the provisional decoding in
// _HwxMerxGetLinkMode. Mode 20, for example, clears both PMA selects, sets the KX4_KX_KR_1G_AN
// field with KX4 and KX, and puts 0 in the serial select; T312Mode reads exactly that back as 20.
// Rows 10, 13, 14 and 24 set no link-mode value, so the field stays 0 after its clearing. In the
// last column an empty entry keeps the AUTOC2 bits, while a 0 overwrites them.
constexpr std::array<LinkModeWrite, 20> kLinkModeWrites = {{
    {6, kAutoc10gPma, MERX_AUTOC_LMS_10G_LINK_NO_AN | MERX_AUTOC_10G_XAUI, {}},
    {7, kAutoc10gPma, MERX_AUTOC_LMS_10G_LINK_NO_AN | MERX_AUTOC_10G_CX4, {}},
    {12, kAutoc10gPma, MERX_AUTOC_LMS_10G_LINK_NO_AN | MERX_AUTOC_10G_KX4, {}},
    {8, kAutocPmaBits, MERX_AUTOC_LMS_KX4_KX_KR | kAutocKx4AndKx, {}},
    {9, kAutocPmaBits, MERX_AUTOC_LMS_KX4_KX_KR_1G_AN | kAutocKx4AndKx, {}},
    {13, 0, MERX_AUTOC_1G_PMA_PMD, {}},
    {24, 0, MERX_AUTOC_1G_PMA_PMD, {}},
    {10, MERX_AUTOC_1G_PMA_PMD, 0, {}},
    {14, MERX_AUTOC_1G_PMA_PMD, 0, {}},
    {11, MERX_AUTOC_1G_PMA_PMD, MERX_AUTOC_LMS_1G_AN, {}},
    {15, MERX_AUTOC_1G_PMA_PMD, MERX_AUTOC_LMS_1G_AN, {}},
    {25, 0, MERX_AUTOC_LMS_1G_AN | MERX_AUTOC_1G_PMA_PMD, {}},
    {16, 0, MERX_AUTOC_LMS_10G_SERIAL, MERX_AUTOC2_10G_SFI},
    {17, 0, MERX_AUTOC_LMS_10G_SERIAL, 0},
    {18, 0, MERX_AUTOC_LMS_10G_SERIAL, MERX_AUTOC2_10G_SERIAL_1},
    {19, kAutocPmaBits, MERX_AUTOC_LMS_KX4_KX_KR | kAutocKx4AndKx, 0},
    {20, kAutocPmaBits, MERX_AUTOC_LMS_KX4_KX_KR_1G_AN | kAutocKx4AndKx, 0},
    {21, kAutocPmaBits, MERX_AUTOC_LMS_KX4_KX_KR_SGMII | kAutocKx4AndKx, 0},
    {22, 0, MERX_AUTOC_LMS_SGMII_1G_100M | MERX_AUTOC_1G_PMA_PMD, {}},
    {23, MERX_AUTOC_1G_PMA_PMD, MERX_AUTOC_LMS_SGMII_1G_100M, {}},
}};

// The T311 reading of AUTOC's fields; nothing where the provisional answer
// stands.
std::optional<HWX_LINK_MODE> T311Mode(UINT32 field, UINT32 pma, bool kx) {
  // With the 1 Gb/s select clear only the BX modes are possible here. A 10 Gb/s field without
  // auto-negotiation falls through to an empty result, so that the caller's 6, 7 or 12 is kept.
  if (!kx) {
    if (field == MERX_AUTOC_LMS_1G_AN) return 11;
    if (field == MERX_AUTOC_LMS_1G_LINK_NO_AN) return 10;
    return {};
  }
  if (field == MERX_AUTOC_LMS_1G_LINK_NO_AN) return 13;
  // Modes 8 and 9 differ only in the link-mode field, and both need KX4 as the 10 Gb/s select, as
  // their rows in kLinkModeWrites set it.
  if (pma == MERX_AUTOC_10G_KX4 && field == MERX_AUTOC_LMS_KX4_KX_KR_1G_AN) return 9;
  if (pma == MERX_AUTOC_10G_KX4 && field == MERX_AUTOC_LMS_KX4_KX_KR) return 8;
  return {};
}

std::optional<HWX_LINK_MODE> T312Mode(UINT32 field, UINT32 pma, bool kx, UINT32 serial) {
  // The first three fields are told apart by the 1 Gb/s select alone: the same 1G_AN field is 25
  // with KX and 15 without it.
  switch (field) {
    case MERX_AUTOC_LMS_1G_AN:
      return kx ? 25 : 15;
    case MERX_AUTOC_LMS_1G_LINK_NO_AN:
      return kx ? 24 : 14;
    case MERX_AUTOC_LMS_SGMII_1G_100M:
      return kx ? 22 : 23;
    // All three serial modes write the same AUTOC field, so only the AUTOC2 select separates them:
    // SFI gives 16, SERIAL_1 gives 18 and 0 gives 17. Another select value gives no answer.
    case MERX_AUTOC_LMS_10G_SERIAL:
      if (serial == MERX_AUTOC2_10G_SFI) return 16;
      if (serial == MERX_AUTOC2_10G_SERIAL_1) return 18;
      if (serial == 0) return 17;
      return {};
    default:
      break;
  }
  // Modes 19 to 21 are reported only when KX, KX4 and a serial select of 0 are all present, the
  // combination their rows write. A 10 Gb/s field without auto-negotiation also ends with an empty
  // result, which keeps modes 6, 7 and 12 from the caller.
  if (!kx || pma != MERX_AUTOC_10G_KX4 || serial != 0) return {};
  if (field == MERX_AUTOC_LMS_KX4_KX_KR) return 19;
  if (field == MERX_AUTOC_LMS_KX4_KX_KR_1G_AN) return 20;
  if (field == MERX_AUTOC_LMS_KX4_KX_KR_SGMII) return 21;
  return {};
}

// ---------------------------------------------------------------------------
// Link reset.

void DumpNewSettings(const HWX_LINK_SETTINGS& settings) {
  // Runs before the settings are checked, so a request that is then refused still appears in the
  // trace.
  HwxMaskedDebugPrint(kResetLinkMask, "HwxMerxResetLink - New specified settings:\n");
  HwxMaskedDebugPrint(kResetLinkMask, " AutoNegEnabled               = %d\n",
                      settings.AutoNegEnabled);
  HwxMaskedDebugPrint(kResetLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      settings.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kResetLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      settings.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kResetLinkMask, " ForcedSpeedDuplex            = 0x%X\n",
                      settings.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kResetLinkMask, " LoopbackMode                 = 0x%X\n",
                      settings.LoopbackMode);
}

// The speed to set up for the settings, or nothing when they ask for speeds
// the port cannot run.
std::optional<merx_link_speed> ChosenSpeed(HWX_ADAPTER_HANDLE handle,
                                           const HWX_LINK_SETTINGS& settings) {
  // Loopback needs no link speed, so the speed checks are skipped. The result still holds a value,
  // UNKNOWN, because an empty one would make the caller refuse the request.
  if (settings.LoopbackMode != HWX_LOOPBACK_MODE_NONE) return MERX_LINK_SPEED_UNKNOWN;
  HwxMaskedDebugPrint(kResetLinkMask, "HWX_LOOPBACK_MODE_NONE is set\n");
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  hwxdev::HwxGetLinkCapabilities(handle, &capabilities);
  if (settings.AutoNegEnabled == 1) {
    HwxMaskedDebugPrint(kResetLinkMask, "Autoneg link reset\n");
    // The advertisement must fit the capabilities completely; it is not trimmed to what the port
    // can do. With 1 and 10 Gb/s advertised on a port that runs only 1 Gb/s, the intersection is 1
    // Gb/s, differs from the request, and the reset is refused.
    const UINT32 speed = capabilities & settings.AutoNegAdvertisedSpeedDuplex;
    if (speed == settings.AutoNegAdvertisedSpeedDuplex) return speed;
    HwxMaskedDebugPrint(kResetLinkMask,
                        "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                        settings.AutoNegAdvertisedSpeedDuplex, capabilities);
    return {};
  }
  // A forced speed is refused as soon as one of its bits lies outside the capabilities. Forcing
  // 100 Mb/s on a port with 1 and 10 Gb/s leaves the 100 Mb/s bit after the mask.
  if ((settings.ForcedSpeedDuplex & ~static_cast<UINT32>(capabilities)) != 0) {
    HwxMaskedDebugPrint(kResetLinkMask, "Forcing an unsupported speed\n");
    return {};
  }
  HwxMaskedDebugPrint(kResetLinkMask, "Forced link reset\n");
  return settings.ForcedSpeedDuplex;
}

// Stores the settings and brings the port to them.
void ApplyLinkSettings(HWX_ADAPTER_HANDLE handle, const HWX_LINK_SETTINGS& settings,
                       merx_link_speed speed) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  merx_hw* hw = _HwxMerxHw(handle);
  // Stored first because the loopback call below is handed the adapter's own copy, not the
  // caller's record.
  adapter->LinkSettings = settings;
  // A failed loopback change leaves the port as it is; the link set-up
  // below still runs without loopback.
  _HwxMerxSetLoopbackMode(handle, &adapter->LinkSettings);
  // Tests the requested mode, not the result of the loopback call, so a loopback request skips the
  // link set-up even when that call failed.
  if (settings.LoopbackMode == HWX_LOOPBACK_MODE_NONE) {
    HwxMaskedDebugPrint(kResetLinkMask, "Calling merx_setup_link\n");
    merx_setup_link(hw, speed, false);
  }
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T312 &&
      settings.LoopbackMode == HWX_LOOPBACK_MODE_TRANSCEIVER)
    merx_reset_pipeline_T312(hw);
}

bool UsesExternalPhyLasi(HWX_ADAPTER_HANDLE handle) {
  // All three must hold: the T315EM_X MAC, the external T PHY, and the internal-PHY-mode bit
  // clear. Only then do the link state and link change functions turn to the PHY's LASI calls.
  const merx_hw* hw = _HwxMerxHw(handle);
  return MacType(handle) == HWX_MAC_TYPE_MERX_T315EM_X && hw->phy.type == merx_phy_t315em_ext_t &&
         (hw->phy.nw_mng_if_sel & MERX_NW_MNG_IF_SEL_INT_PHY_MODE) == 0;
}

void DumpLinkState(const HWX_LINK_STATE& state) {
  // The status printed is a constant, since _HwxMerxGetLinkState, the one caller, returns success
  // once it gets this far.
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, "HwxMerxGetLinkState: returning(%08X)\n",
                      HWX_STATUS_SUCCESS);
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, " LinkEstablished = %d\n", state.LinkEstablished);
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, " LinkSpeedDuplex = 0x%x\n", state.LinkSpeedDuplex);
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, " MediaType       = %d\n", state.MediaType);
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, " LoopbackMode    = 0x%x\n", state.LoopbackMode);
}

void ReportLink(HWX_LINK_STATE& state, bool up, merx_link_speed speed) {
  // Media presence has no test of its own here; it follows the link, so a port without link also
  // reports no media.
  state.LinkEstablished = up;
  state.MediaPresent = up;
  if (!up) {
    HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, "No Link according to bit 30 of LINKS register.\n");
    state.LinkSpeedDuplex = HWX_SPEED_DUPLEX_NONE;
    return;
  }
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, "Links up bit Bit 30 indicates adapter has link.\n");
  // The match is on the exact value, so a speed with several bits set matches no row.
  const auto row = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                [speed](const SpeedRow& r) { return r.Speed == speed; });
  if (row == kSpeeds.end()) return;
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, row->Line);
  state.LinkSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(row->Speed);
}

// The pause-time register of a transmit queue and the shift of its half.
struct PauseHalf {
  UINT32 Register;
  UINT32 Shift;
};
PauseHalf PauseHalfOf(UINT32 queue) {
  // Two queues share one register. Queue 5 uses register 5 / 2 = 2 and, with 5 % 2 = 1, the shift
  // of the second half; queue 4 uses the first half of the same register.
  return {MERX_FCTTV(queue / 2), MERX_FCTTV_TIMER_SHIFT(queue % 2)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings, capabilities and types.

HWX_STATUS _HwxMerxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The answer is the record last stored by a reset that passed its checks, not a reading of the
  // hardware.
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Settings = _HwxHandleToStructurePtr(Handle)->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities) {
  if (Handle == nullptr || Capabilities == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Comes before the capability query so that the query works on the PHY as detected now.
  _HwxMerxDetectPhy(Handle);
  merx_link_speed speeds = MERX_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  merx_get_link_capabilities(_HwxMerxHw(Handle), &speeds, &autoneg);
  UINT32 reported = 0;
  // Copies only the bits that have a row in kSpeeds; whatever else the shared code reports is
  // dropped before the cast. The autoneg answer is not passed on.
  for (const SpeedRow& row : kSpeeds) reported |= speeds & row.Speed;
  *Capabilities = static_cast<HWX_SPEED_DUPLEX>(reported);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Link state, reset and change.

HWX_STATUS _HwxMerxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  merx_hw* hw = _HwxMerxHw(Handle);
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK, "Checking for loopback mode\n");
  _HwxMerxGetLoopbackMode(Handle, &State->LoopbackMode);
  HwxMaskedDebugPrint(MERX_DEBUG_MASK_LINK,
                      "No loopback mode. reading the LINKS register 0x42A4.\n");
  _HwxMerxDetectPhy(Handle);
  merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
  bool up = false;
  merx_check_link(hw, &speed, &up, false);
  // Multispeed fibre gets one more attempt: the link is reset with the stored settings and checked
  // again. The null State matters, because _HwxMerxResetLink asks for the link state whenever it
  // is given one, and that would lead back into this function.
  if (!up && hw->phy.multispeed_fiber) {
    hwxdev::HwxResetLink(Handle, nullptr, nullptr);
    merx_check_link(hw, &speed, &up, false);
  }
  // Tried only while the link is still down. The LASI handling has to come before the last check,
  // which is also the only one here that passes true for waiting.
  if (!up && UsesExternalPhyLasi(Handle)) {
    merx_handle_lasi(hw);
    merx_check_link(hw, &speed, &up, true);
  }
  State->Size = sizeof(HWX_LINK_STATE);
  ReportLink(*State, up, speed);
  // This is the advertised flow control from the stored settings, not the mode negotiated with the
  // partner.
  State->LinkFlowControl =
      _HwxHandleToStructurePtr(Handle)->LinkSettings.AutoNegAdvertisedFlowControl;
  State->MediaType = _HwxMerxGetMediaType(Handle);
  DumpLinkState(*State);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State) {
  // Allocated on every call but used only when Settings is null, so a failed allocation matters
  // only then. It must live until the function returns, because wanted may point into it.
  const HwxScopedArray<HWX_LINK_SETTINGS> scratch =
      _HwxAllocateArray<HWX_LINK_SETTINGS>(1, __FILE__, __LINE__);
  HwxMaskedDebugPrint(kResetLinkEntryMask, "Entering HwxMerxResetLink ....\n");
  const HWX_LINK_SETTINGS* wanted = Settings;
  if (Settings != nullptr) {
    // The settings are stored only once they pass the checks below, so a
    // rejected request leaves the port's settings as they run.
    DumpNewSettings(*Settings);
  } else if (scratch == nullptr) {
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  } else {
    // Without settings from the caller the reset repeats the stored ones. They go into a separate
    // copy, so ApplyLinkSettings does not assign the adapter's record from itself.
    hwxdev::HwxGetLinkSettings(Handle, scratch.get());
    wanted = scratch.get();
  }

  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  // Tests whether a speed was chosen, not whether it is nonzero; the UNKNOWN speed of a loopback
  // request therefore still reaches ApplyLinkSettings.
  if (const std::optional<merx_link_speed> speed = ChosenSpeed(Handle, *wanted)) {
    ApplyLinkSettings(Handle, *wanted, *speed);
    status = HWX_STATUS_SUCCESS;
  }

  // The state is filled in and the T311 delay runs for refused requests too; only the returned
  // status tells the two cases apart.
  if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T311) HwxDelayMilliseconds(kT311LinkResetSettleMs);
  return status;
}

BOOLEAN _HwxMerxHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return FALSE;
  merx_hw* hw = _HwxMerxHw(Handle);
  // A pending link status change answers at once, whatever the PHY. The tests below cover ports
  // where that bit alone is not enough.
  if (merx_read_reg(hw, MERX_EICR) & MERX_EICR_LSC) return TRUE;
  // On multispeed fibre a change means SDP0 low together with the link down. These ports return
  // here either way and never reach the LASI test.
  if (hw->phy.multispeed_fiber)
    return (merx_read_reg(hw, MERX_ESDP) & MERX_ESDP_SDP0) == 0 &&
           (merx_read_reg(hw, MERX_LINKS) & MERX_LINKS_UP) == 0;
  if (UsesExternalPhyLasi(Handle)) {
    // Starts as false, so a LASI query that does not set it counts as no change.
    bool changed = false;
    merx_get_lasi_ext_t_t315em(hw, &changed);
    if (changed) {
      // The internal PHY is set up again before the change is reported, so the caller's next link
      // query comes after that set-up.
      merx_setup_internal_phy(hw);
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Link modes.

HWX_STATUS _HwxMerxGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                        UINT32* Count) {
  // Stays empty for any other MAC type, which then gets a count of 0 and no entries in Modes.
  std::span<const HWX_LINK_MODE> list;
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T311) list = kT311Modes;
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T312) list = kT312Modes;
  *Count = static_cast<UINT32>(list.size());
  if (list.empty()) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  // Modes must have room for the whole list, 8 entries on T311 and 15 on T312. Each entry also
  // gets its name registered on the way.
  std::transform(list.begin(), list.end(), Modes, NamedMode);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_hw* hw = _HwxMerxHw(Handle);
  const bool t312 = MacType(Handle) == HWX_MAC_TYPE_MERX_T312;
  const bool stored = hw->mac.orig_link_settings_stored;
  // Once a mode has been set, the next change starts from the values kept in hw->mac and not from
  // the live register. The first call has none yet and reads the hardware.
  UINT32 autoc = stored ? hw->mac.orig_autoc : merx_read_reg(hw, MERX_AUTOC);
  // Only T312 uses the kept AUTOC2 value. On other MACs the value read here is never written back.
  UINT32 autoc2 = stored && t312 ? hw->mac.orig_autoc2 : merx_read_reg(hw, MERX_AUTOC2);

  // The link-mode field is cleared here for every row, which is why AutocClear lists only the PMA
  // selects.
  autoc &= ~MERX_AUTOC_LMS_MASK;
  const auto row = std::find_if(kLinkModeWrites.begin(), kLinkModeWrites.end(),
                                [Mode](const LinkModeWrite& w) { return w.Mode == Mode; });
  if (row != kLinkModeWrites.end()) {
    autoc = (autoc & ~row->AutocClear) | row->AutocSet;
    if (row->Serial) autoc2 = (autoc2 & ~MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK) | *row->Serial;
  }

  // AUTOC2 is written before AUTOC because the AUTOC write restarts negotiation, and the serial
  // select should be in place by then.
  if (t312) {
    hw->mac.orig_autoc2 = autoc2;
    merx_write_reg(hw, MERX_AUTOC2, autoc2);
  }
  // Kept without the restart bit added for the write below, so that the stored value describes the
  // mode and not a one-time command.
  hw->mac.orig_autoc = autoc;
  merx_write_reg(hw, MERX_AUTOC, autoc | MERX_AUTOC_AN_RESTART);
  if (t312) merx_reset_pipeline_T312(hw);
  hw->mac.orig_link_settings_stored = true;
  return HWX_STATUS_SUCCESS;
}

HWX_LINK_MODE _HwxMerxGetLinkMode(HWX_ADAPTER_HANDLE Handle) {
  const HWX_LINK_MODE unknown = NamedMode(0);
  if (!IsHandleValid(Handle)) return unknown;
  merx_hw* hw = _HwxMerxHw(Handle);
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  const UINT32 serial = merx_read_reg(hw, MERX_AUTOC2) & MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK;
  const UINT32 field = autoc & MERX_AUTOC_LMS_MASK;
  const UINT32 pma = autoc & MERX_AUTOC_10G_PMA_PMD_MASK;
  const bool kx = (autoc & MERX_AUTOC_1G_PMA_PMD) != 0;

  // A provisional answer from the 10 Gb/s field without auto-negotiation, which reads the same on
  // both generations. The decoding for the MAC type replaces it when it finds a match; for other
  // MAC types it is final.
  HWX_LINK_MODE mode = unknown;
  if (field == MERX_AUTOC_LMS_10G_LINK_NO_AN) {
    if (pma == MERX_AUTOC_10G_CX4) mode = 7;
    if (pma == MERX_AUTOC_10G_XAUI) mode = 6;
    if (pma == MERX_AUTOC_10G_KX4) mode = 12;
  }
  std::optional<HWX_LINK_MODE> exact;
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T311) exact = T311Mode(field, pma, kx);
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T312) exact = T312Mode(field, pma, kx, serial);
  return NamedMode(exact.value_or(mode));
}

// ---------------------------------------------------------------------------
// Pause time.

HWX_STATUS _HwxMerxGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (PauseTime == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Pause time is kept per transmit queue, so the answer depends on the interface's current queue.
  // The setter picks its half the same way.
  const PauseHalf half = PauseHalfOf(_HwxMerxInterface(Handle)->CurrentTxQueue);
  *PauseTime = (merx_read_reg(_HwxMerxHw(Handle), half.Register) >> half.Shift) & MERX_FCTTV_TIMER;
  return HWX_STATUS_SUCCESS;
}

// The current queue's half takes the new time; the other queue's half is
// kept as read.
HWX_STATUS _HwxMerxSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_hw* hw = _HwxMerxHw(Handle);
  const PauseHalf half = PauseHalfOf(_HwxMerxInterface(Handle)->CurrentTxQueue);
  const UINT32 mask = MERX_FCTTV_TIMER << half.Shift;
  const UINT32 value = merx_read_reg(hw, half.Register);
  // Masking the shifted time drops bits that do not fit the timer, so an oversized value cannot
  // spill into the other queue's half.
  merx_write_reg(hw, half.Register, (value & ~mask) | ((PauseTime << half.Shift) & mask));
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start.

namespace {

// Allocates and programs every queue's rings; the failing step's status.
HWX_STATUS SetUpRings(HWX_ADAPTER_HANDLE handle) {
  // Both allocations come before the set-up that programs the ring locations into the hardware.
  // The first failure ends the sequence and its status goes back to the caller.
  HWX_STATUS status = _HwxMerxAllocateTransmitResources(handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kStartMask, "HwxMerxStartAdapter failed to allocate TX resources\n");
    return status;
  }
  status = _HwxMerxAllocateReceiveResources(handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kStartMask, "HwxMerxStartAdapter failed to allocate RX resources\n");
    return status;
  }
  HwxMaskedDebugPrint(kStartMask,
                      "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  status = _HwxMerxSetupTxRxResources(handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kStartMask, "HwxMerxStartAdapter setup TX and RX resources failed\n");
  return status;
}

HWX_STATUS SetUpDefaults(HWX_ADAPTER_HANDLE handle) {
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(handle);
  // The buffer counts for both directions are set before the transmit and receive defaults. A
  // transmit failure returns before the receive defaults are touched.
  _HwxMerxSetNumberOfTxPB(handle, merx->TxFifoCfg);
  _HwxMerxSetNumberOfRxPB(handle, merx->RxFifoCfg);
  HwxMaskedDebugPrint(kStartMask, "Setup tx and rx defaults\n");
  HWX_STATUS status = _HwxMerxSetupTxDefaults(handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kStartMask, "HwxMerxSetupTxDefaults failed\n");
    return status;
  }
  status = _HwxMerxSetupRxDefaults(handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kStartMask, "HwxMerxSetupRxDefaults failed\n");
  return status;
}

}  // namespace

HWX_STATUS _HwxMerxStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_hw* hw = _HwxMerxHw(Handle);
  // Starting an adapter that is already running succeeds and changes nothing.
  if (!hw->adapter_stopped) return HWX_STATUS_SUCCESS;
  // The result is only remembered at this point: the rings are still set up when the TXRX flag
  // asks for them, and a start that did not succeed then skips the register defaults.
  const bool started = merx_start_hw(hw) == MERX_SUCCESS;
  const bool txrx = (_HwxHandleToStructurePtr(Handle)->InitFlags & HWX_INIT_FLAG_TXRX) != 0;
  if (txrx) {
    // A ring failure is returned at once, ahead of the test of started, so it is reported whether
    // or not the hardware start succeeded.
    const HWX_STATUS status = SetUpRings(Handle);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (!started || !txrx) {
    HwxMaskedDebugPrint(kStartMask, "Skipping TX/RX register setup.\n");
    return HWX_STATUS_SUCCESS;
  }
  return SetUpDefaults(Handle);
}

// The switch-host family's link (the PCI Express link between the host and
// the endpoint): modes, capability, settings, state and the switch loopback.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "linkmodes_i.h"
#include "module6/brask_adapter.h"
#include "module6/brask_regs.h"
#include "module6/brask_services.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_txrx.h"
#include "rsskey_i.h"

namespace {

// Derives the link's speed capability from the bus speed and width in the adapter's shared record,
// and uses it as the default speed, the reported speed and the limit for requested speeds. A reset
// takes the caller's settings or the stored ones, checks them, keeps them in the adapter's
// LinkSettings and then brings the loopback register into line. That register is the only one
// written here; speed settings are checked and stored, not programmed. The bus fields must be
// filled in before the capability, the defaults or the state are asked for.
constexpr HWX_LINK_MODE kCopper = 2;

// The link capability by bus speed and width (x1, x2, x4, x8).
struct LinkCapabilityRow {
  brask_bus_speed speed;
  std::array<HWX_SPEED_DUPLEX, 4> byWidth;
};
// A width's position here is its index into byWidth, so both must keep the same order.
constexpr std::array<brask_bus_width, 4> kWidths = {brask_bus_width_pcie_x1, brask_bus_width_pcie_x2,
                                                    brask_bus_width_pcie_x4, brask_bus_width_pcie_x8};
// Each entry is the highest of the listed rates that the lanes' payload can carry. At 2.5 GT/s,
// 8b/10b coding leaves 2 Gb/s a lane, so x4 carries 8 Gb/s and gets the 5GB rate. An entry names
// one rate, not a union with the slower ones.
constexpr std::array<LinkCapabilityRow, 3> kLinkCapabilities = {{
    {brask_bus_speed_2500,
     {HWX_SPEED_DUPLEX_1000_FULL, HWX_SPEED_DUPLEX_2_5GB_FULL, HWX_SPEED_DUPLEX_5GB_FULL,
      HWX_SPEED_DUPLEX_10GB_FULL}},
    {brask_bus_speed_5000,
     {HWX_SPEED_DUPLEX_2_5GB_FULL, HWX_SPEED_DUPLEX_5GB_FULL, HWX_SPEED_DUPLEX_10GB_FULL,
      HWX_SPEED_DUPLEX_25GB_FULL}},
    {brask_bus_speed_8000,
     {HWX_SPEED_DUPLEX_5GB_FULL, HWX_SPEED_DUPLEX_10GB_FULL, HWX_SPEED_DUPLEX_25GB_FULL,
      HWX_SPEED_DUPLEX_50GB_FULL}},
}};

// The file and line passed on are those of this wrapper, not of its caller.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Does not check the handle: callers must pass a valid one.
const brask_hw& SharedOf(HWX_ADAPTER_HANDLE handle) { return _HwxBraskInterface(handle)->Shared; }

void TraceSettings(const HWX_LINK_SETTINGS& settings) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_ENTRY;
  HwxMaskedDebugPrint(kMask, "New specified settings:\n");
  HwxMaskedDebugPrint(kMask, " AutoNegEnabled               = %d\n", settings.AutoNegEnabled);
  HwxMaskedDebugPrint(kMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                      settings.AutoNegAdvertisedFlowControl);
  HwxMaskedDebugPrint(kMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                      settings.AutoNegAdvertisedSpeedDuplex);
  HwxMaskedDebugPrint(kMask, " ForcedSpeedDuplex            = 0x%X\n", settings.ForcedSpeedDuplex);
  HwxMaskedDebugPrint(kMask, " LoopbackMode                 = 0x%X\n", settings.LoopbackMode);
}

// 1 when a wanted speed is outside the capability, else 0.
HWX_STATUS CheckSpeeds(HWX_ADAPTER_HANDLE handle, const HWX_LINK_SETTINGS& settings) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_ENTRY;
  HwxMaskedDebugPrint(kMask, "HWX_LOOPBACK_MODE_NONE is set\n");
  // Starts at NONE so that the bit tests below have a defined value even if the query fails
  // without writing one; its status is not looked at.
  HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_NONE;
  hwxdev::HwxGetLinkCapabilities(handle, &capability);
  if (settings.AutoNegEnabled) {
    HwxMaskedDebugPrint(kMask, "Autoneg link reset\n");
    // A subset test: one advertised bit outside the capability refuses the whole request, while an
    // empty set of bits passes.
    if ((settings.AutoNegAdvertisedSpeedDuplex & ~capability) == 0) return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(kMask, "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                        settings.AutoNegAdvertisedSpeedDuplex, capability);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Without autonegotiation only the forced speed counts; the advertised field may hold
  // HWX_SPEED_DUPLEX_INVALID, as the defaults leave it.
  if ((settings.ForcedSpeedDuplex & ~capability) != 0) {
    HwxMaskedDebugPrint(kMask, "Forcing an unsupported speed (0x%X)\n", settings.ForcedSpeedDuplex);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HwxMaskedDebugPrint(kMask, "Forced link reset\n");
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_LINK_MODE _HwxBraskGetLinkMode(HWX_ADAPTER_HANDLE) { return _HwxMakeLinkMode(kCopper, "Copper"); }

HWX_STATUS _HwxBraskGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                         UINT32* Count) {
  // Count is output only, so Modes must have room for one entry whatever Count held before.
  Modes[0] = _HwxBraskGetLinkMode(Handle);
  *Count = 1;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskSetLinkMode(HWX_ADAPTER_HANDLE, HWX_LINK_MODE Mode) {
  if (Mode == kCopper) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "%s: ERROR: unsupported link mode: %d\n", __func__, Mode);
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxBraskGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                        HWX_SPEED_DUPLEX* Capabilities) {
  const brask_bus_info& bus = SharedOf(Handle).bus;
  const auto row = std::find_if(kLinkCapabilities.begin(), kLinkCapabilities.end(),
                                [&](const LinkCapabilityRow& entry) { return entry.speed == bus.speed; });
  // The offset of the match selects the column: 5000 with x4 finds the second row and offset 2,
  // giving HWX_SPEED_DUPLEX_10GB_FULL.
  const auto width = std::find(kWidths.begin(), kWidths.end(), bus.width);
  // An unlisted speed or width, such as a bus not yet identified, still writes NONE, so callers
  // may ignore the status.
  if (row == kLinkCapabilities.end() || width == kWidths.end()) {
    *Capabilities = HWX_SPEED_DUPLEX_NONE;
    return HWX_STATUS_PCI_CAPABILITY_NOT_FOUND;
  }
  *Capabilities = row->byWidth[width - kWidths.begin()];
  return HWX_STATUS_SUCCESS;
}

void _HwxBraskSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_NONE;
  _HwxBraskGetLinkCapabilities(Handle, &capability);
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
  Settings->AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  Settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  // AutoNegEnabled is an input: the caller sets it before the call. It decides which speed field
  // gets the capability; the other is marked invalid.
  Settings->ForcedSpeedDuplex = Settings->AutoNegEnabled ? HWX_SPEED_DUPLEX_INVALID : capability;
  Settings->AutoNegAdvertisedSpeedDuplex =
      Settings->AutoNegEnabled ? capability : HWX_SPEED_DUPLEX_INVALID;
}

// Copies the stored settings; nothing is read from the hardware.
HWX_STATUS _HwxBraskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Settings = _HwxHandleToStructurePtr(Handle)->LinkSettings;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State) {
  const brask_bus_info& bus = SharedOf(Handle).bus;
  HWX_SPEED_DUPLEX capability = HWX_SPEED_DUPLEX_NONE;
  _HwxBraskGetLinkCapabilities(Handle, &capability);
  State->Size = sizeof(HWX_LINK_STATE);
  // Link presence is judged from the recorded bus fields alone, not from the capability lookup,
  // whose failure shows only as a speed of NONE.
  State->LinkEstablished = bus.speed != brask_bus_speed_unknown && bus.width != brask_bus_width_unknown;
  State->MediaPresent = State->LinkEstablished;
  State->LinkSpeedDuplex = capability;
  State->LoopbackMode = _HwxBraskGetLoopbackMode(Handle);
  State->LinkFlowControl = HWX_FLOW_CONTROL_NONE;
  State->MediaType = HWX_MEDIA_TYPE_COPPER;
  return HWX_STATUS_SUCCESS;
}

HWX_LOOPBACK_MODE _HwxBraskGetLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  if (_HwxReadMacReg(Handle, BRASK_LOOPBACK_CTRL) & BRASK_LOOPBACK_SWITCH) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Current loopback mode: Switch\n");
    return HWX_LOOPBACK_MODE_SWITCH;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Current loopback mode: NONE\n");
  return HWX_LOOPBACK_MODE_NONE;
}

void _HwxBraskSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode) {
  const HWX_LOOPBACK_MODE current = _HwxBraskGetLoopbackMode(Handle);
  if (Mode == current) return;
  // Read-modify-write, so that the register's other bits survive the change.
  const UINT32 control = _HwxReadMacReg(Handle, BRASK_LOOPBACK_CTRL);
  // A mode other than these two leaves the register as it is, and the caller gets no status to
  // tell.
  if (Mode == HWX_LOOPBACK_MODE_SWITCH) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Setting loopback mode to: Switch\n");
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_LOOPBACK_CTRL, control | BRASK_LOOPBACK_SWITCH);
  } else if (Mode == HWX_LOOPBACK_MODE_NONE) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Setting loopback mode to: NONE\n");
    hwxdev::HwxWriteMacRegister32(Handle, BRASK_LOOPBACK_CTRL, control & ~BRASK_LOOPBACK_SWITCH);
  }
}

// Settings a check refuses (result 1) are not stored: the adapter keeps the
// settings it had.
HWX_STATUS _HwxBraskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                              HWX_LINK_STATE* State) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  HWX_LINK_SETTINGS wanted{};
  if (Settings != nullptr) {
    // Settings may point at the adapter's own LinkSettings, so work goes on with a copy; only
    // settings from elsewhere are traced.
    wanted = *Settings;
    if (Settings != &adapter->LinkSettings) TraceSettings(wanted);
  } else {
    // Without settings from the caller, the current ones are applied again.
    hwxdev::HwxGetLinkSettings(Handle, &wanted);
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Speeds are checked only when no loopback is wanted; a loopback request is stored with its
  // speed fields unchecked.
  if (wanted.LoopbackMode == HWX_LOOPBACK_MODE_NONE) status = CheckSpeeds(Handle, wanted);
  if (status == HWX_STATUS_SUCCESS) {
    adapter->LinkSettings = wanted;
    _HwxBraskSetLoopbackMode(Handle, wanted.LoopbackMode);
  }
  // Filled in after a refusal too, and after any loopback change, so the caller sees the link as
  // it now stands. The returned status remains that of the settings check.
  if (State != nullptr) hwxdev::HwxGetLinkState(Handle, State);
  return status;
}

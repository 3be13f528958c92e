// The 10G family's loopback modes.
#include "module3/merx_loopback_i.h"

#include <array>
#include <span>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_T312.h"
#include "module3/merx_api.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_i.h"
#include "module3/merx_link_i.h"
#include "module3/module3.h"

namespace {

constexpr UINT32 kLoopbackMask = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kLoopbackResultMask = HWX_DEBUG_MASK_CONFIG_IOCTL | HWX_DEBUG_MASK_RESET_DELAY;

// The second port's lane registers sit this far above the first port's.
constexpr UINT32 kLaneStride = 0x4000;

// PHY registers as (MDIO device, register).
struct PhyRegister {
  UINT32 Device;
  UINT32 Register;
};
constexpr PhyRegister kPcsControl = {3, 0};
constexpr PhyRegister kLineControl = {4, 0};
constexpr PhyRegister kSystemInterface = {30, 0xC47A};
constexpr PhyRegister kExternalLoopbackControl = {1, 0xE400};
constexpr PhyRegister kAutonegState = {7, 0xC810};
constexpr PhyRegister kExternalLoopbackLink = {3, 0xC485};
constexpr UINT16 kPhyLoopbackBit = 0x4000;
constexpr UINT16 kExternalLoopbackBit = 0x8000;
constexpr UINT16 kSystemLoopbackBits = 0x803;
constexpr UINT16 kSystemLoopbackKeep = 0xF7FC;
constexpr UINT16 kSystemLoopbackState = 0x800;  // bit 11
constexpr UINT16 kExternalLoopbackLinkValue = 0x14;
constexpr UINT32 kAutonegStateShift = 9;
constexpr UINT32 kAutonegStateMask = 0x1F;
constexpr UINT32 kStateExternalLoopback = 4;
constexpr UINT32 kStateAutonegotiation = 2;

// The firmware PHY's paged registers: page 6 holds the external loopback.
constexpr UINT32 kFwPhyControl = 0;
constexpr UINT32 kFwPhyPage = 22;
constexpr UINT32 kFwPhyLoopbackPage = 6;
constexpr UINT32 kFwPhyExternalLoopback = 18;
constexpr UINT16 kFwPhyExternalLoopbackBit = 0x8;

// The first generation's analog block.
constexpr UINT32 kT311AnalogTxControl = 0x24;
constexpr UINT8 kT311TransceiverLoopback = 0x01;
constexpr UINT8 kT311TxDisabled = 0x10;
constexpr UINT32 kT311AnalogLoopbackEnable = 0x07;
constexpr UINT8 kT311AnalogLoopbackEnableBit = 0x10;
constexpr std::array<UINT32, 3> kT311TxLanes = {0x0B, 0x0C, 0x0D};

// T312's analog core: the transceiver loopback of page 4, and the external
// loopback marker of page 7.
constexpr UINT8 kT312LoopbackPage = 4;
constexpr UINT32 kT312AnalogLoopback = 0x86;
constexpr UINT8 kT312AnalogLoopbackBit = 0x02;
constexpr UINT32 kT312AnalogEnable = 0x00;
constexpr UINT8 kT312AnalogEnableBit = 0x01;
constexpr UINT8 kT312ExternalPage = 7;
constexpr UINT32 kT312ExternalMarker = 0x03;
constexpr UINT8 kT312ExternalMarkerValue = 0x40;

// AUTOC for transceiver loopback: 10 Gb/s serial, restarted.
constexpr UINT32 kAutocTransceiverLoopback = 0x7000;
constexpr UINT32 kAutocMacLoopback = MERX_AUTOC_AN_RESTART | MERX_AUTOC_FLU;

// T315EM lane and sideband registers.
constexpr UINT32 kLaneTransceiverLoopback = 0x4E08;
constexpr UINT32 kLaneTransceiverLoopbackBit = 0x20000;
constexpr UINT32 kSidebandLoopback = 0x4000;  // lane register, target 1
constexpr UINT32 kSidebandLoopbackBit = 0x20;
constexpr UINT32 kSidebandLoopbackTarget = 1;
constexpr UINT32 kSidebandLink = 0x4C;  // target 2
constexpr UINT32 kSidebandLinkTarget = 2;
constexpr UINT32 kSidebandPhyLane = 0x5054;  // lane register, target 0
constexpr UINT32 kSidebandPhyLaneKeep = 0x8FFFFFFF;
constexpr UINT32 kSidebandPhyLaneLoopback = 0xA0000000;
constexpr UINT32 kSidebandPhyLaneNormal = 0xC0000000;

constexpr UINT32 kPhyTnSettleMs = 4000;
constexpr UINT32 kExternalRevertSettleMs = 2000;
constexpr UINT32 kExternalLinkPolls = 200;
constexpr UINT32 kExternalLinkPollUs = 100;

// A register change: value = (value AND Keep) OR Set.
struct Change {
  UINT32 Register;
  UINT32 Keep;
  UINT32 Set;
};

// The KR PHY's transceiver loopback, as lane-register changes in order.
constexpr std::array<Change, 7> kKrLoopbackOn = {{
    {0x420C, 0xDFFFF8FF, 0x400},
    {0x4B00, 0xFFFFFFFF, 0x4},
    {0x4E08, 0xFFFFFFFF, 0x20000},
    {0x4100, 0xFFFFFFFF, 0x600},
    {0x4010, 0xFFFFFFFF, 0x800},
    {0x4C18, 0xFFFFFFFF, 0x40},
    {0x420C, 0xFFFFFFFF, 0x80000000},
}};
constexpr std::array<Change, 7> kKrLoopbackOff = {{
    {0x420C, ~0x700u, 0x20000000},
    {0x4B00, ~0x4u, 0},
    {0x4E08, ~0x20000u, 0},
    {0x4100, ~0x600u, 0},
    {0x4010, ~0x800u, 0},
    {0x4C18, ~0x40u, 0},
    {0x420C, 0xFFFFFFFF, 0x80000000},
}};

// The analog sequence of T312 fibre external loopback: register, the value
// for loopback and the default value, written in this order.
struct AnalogStep {
  UINT8 Register;
  UINT8 Loopback;
  UINT8 Default;
};
constexpr std::array<AnalogStep, 34> kFibreExternalLoopback = {{
    {0x01, 0x04, 0x04}, {0x79, 0x00, 0x34}, {0x82, 0xFC, 0x18}, {0x01, 0x07, 0x07},
    {0x03, 0x40, 0xC0}, {0x07, 0x00, 0x80}, {0x0B, 0x20, 0xA0}, {0x0F, 0x20, 0xA0},
    {0x13, 0x20, 0xA0}, {0x17, 0x20, 0xA0}, {0x1B, 0x00, 0x80}, {0x1F, 0x20, 0xA0},
    {0x23, 0x20, 0xA0}, {0x27, 0x00, 0x80}, {0x2B, 0x20, 0xA0}, {0x2F, 0x20, 0xA0},
    {0x33, 0x20, 0xA0}, {0x37, 0x20, 0xA0}, {0x3B, 0x20, 0xA0}, {0x01, 0x0D, 0x0D},
    {0x02, 0x08, 0x88}, {0x05, 0x08, 0x88}, {0x08, 0x08, 0x88}, {0x0B, 0x08, 0x88},
    {0x0E, 0x08, 0x88}, {0x11, 0x08, 0x88}, {0x14, 0x08, 0x88}, {0x17, 0x08, 0x88},
    {0x1A, 0x08, 0x88}, {0x1D, 0x08, 0x88}, {0x20, 0x10, 0x90}, {0x23, 0x18, 0x98},
    {0x26, 0x18, 0x98}, {0x29, 0x18, 0x98},
}};

HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}
bool IsT311(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_MERX_T311; }
bool IsT312(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_MERX_T312; }
bool IsT314OrT315(HWX_ADAPTER_HANDLE handle) {
  return MacType(handle) == HWX_MAC_TYPE_MERX_T314 || MacType(handle) == HWX_MAC_TYPE_MERX_T315;
}
bool HasRole(HWX_ADAPTER_HANDLE handle, merx_device_flags role) {
  return merx_device_has_flag(_HwxHandleToStructurePtr(handle)->VendorInfo.Device, role);
}
merx_phy_type PhyType(HWX_ADAPTER_HANDLE handle) { return _HwxMerxHw(handle)->phy.type; }
// The PHY kinds whose loopbacks are PHY register bits.
bool IsMdioPhy(merx_phy_type type) {
  return type == merx_phy_tn || type == merx_phy_aq || type == merx_phy_t315em_ext_t;
}
void Record(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE mode) {
  _HwxMerxInterface(handle)->LoopbackMode = mode;
}

UINT32 Lane(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  return _HwxMerxHw(handle)->bus.lan_id != 0 ? reg + kLaneStride : reg;
}

void ModifyRegister(merx_hw* hw, UINT32 reg, UINT32 keep, UINT32 set) {
  merx_write_reg(hw, reg, (merx_read_reg(hw, reg) & keep) | set);
}

void ApplyLaneChanges(HWX_ADAPTER_HANDLE handle, std::span<const Change> changes) {
  for (const Change& change : changes)
    ModifyRegister(_HwxMerxHw(handle), Lane(handle, change.Register), change.Keep, change.Set);
}

HWX_STATUS ModifySideband(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 target, UINT32 keep,
                          UINT32 set) {
  UINT32 value = 0;
  HwxReadSideBandOcfxRegister32(handle, reg, target, &value);
  return HwxWriteSideBandOcfxRegister32(handle, reg, target, (value & keep) | set);
}

UINT16 ReadPhy(HWX_ADAPTER_HANDLE handle, PhyRegister reg, MERX_STATUS* status = nullptr) {
  UINT16 value = 0;
  const MERX_STATUS read = merx_read_phy_reg(_HwxMerxHw(handle), reg.Register, reg.Device, &value);
  if (status != nullptr) *status = read;
  return value;
}
void WritePhy(HWX_ADAPTER_HANDLE handle, PhyRegister reg, UINT16 value) {
  merx_write_phy_reg(_HwxMerxHw(handle), reg.Register, reg.Device, value);
}
void ModifyPhy(HWX_ADAPTER_HANDLE handle, PhyRegister reg, UINT16 keep, UINT16 set) {
  WritePhy(handle, reg, static_cast<UINT16>((ReadPhy(handle, reg) & keep) | set));
}

// A plain (clause 22) register of the firmware PHY.
UINT16 ReadFwPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg, HWX_STATUS* status = nullptr) {
  UINT16 value = 0;
  const HWX_STATUS read = HwxReadPhyRegister16(handle, reg, &value);
  if (status != nullptr) *status = read;
  return value;
}
HWX_STATUS ModifyFwPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 keep, UINT16 set) {
  return HwxWritePhyRegister16(handle, reg,
                               static_cast<UINT16>((ReadFwPhy(handle, reg) & keep) | set));
}

// Runs access on the firmware PHY's page 6 and restores the page; the
// restore's status.
template <typename Access>
HWX_STATUS OnFwPhyLoopbackPage(HWX_ADAPTER_HANDLE handle, Access access) {
  const UINT16 page = ReadFwPhy(handle, kFwPhyPage);
  HwxWritePhyRegister16(handle, kFwPhyPage, kFwPhyLoopbackPage);
  access();
  return HwxWritePhyRegister16(handle, kFwPhyPage, page);
}

UINT8 ReadAnalog(merx_hw* hw, UINT32 reg) {
  UINT8 value = 0;
  merx_read_analog_reg8(hw, reg, &value);
  return value;
}
void ModifyAnalog(merx_hw* hw, UINT32 reg, UINT8 keep, UINT8 set) {
  merx_write_analog_reg8(hw, reg, static_cast<UINT8>((ReadAnalog(hw, reg) & keep) | set));
}

// Runs access with the software/firmware semaphore of the analog core held,
// T312's analog page selected; the semaphore's status (access is skipped
// when it is refused).
template <typename Access>
HWX_STATUS UnderAnalogSemaphore(merx_hw* hw, UINT8 page, Access access) {
  const merx_swfw_guard analog(hw, MERX_GSSR_MAC_CSR_SM);
  if (!analog.held()) return static_cast<HWX_STATUS>(analog.status());
  merx_write_analog_reg8(hw, MERX_ANALOG_PAGE_SELECT, page);
  access();
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteFibreSequence(HWX_ADAPTER_HANDLE handle, bool loopback) {
  merx_hw* hw = _HwxMerxHw(handle);
  const merx_swfw_guard analog(hw, MERX_GSSR_MAC_CSR_SM);
  if (!analog.held()) return static_cast<HWX_STATUS>(analog.status());
  HwxMaskedDebugPrint(kLoopbackMask, loopback ? "Applying analog settings for external loopback\n"
                                              : "Applying default analog settings\n");
  for (const AnalogStep& step : kFibreExternalLoopback)
    merx_write_analog_reg8(hw, step.Register, loopback ? step.Loopback : step.Default);
  return HWX_STATUS_SUCCESS;
}

// AUTOC with its link-mode field back from the stored copy, restarted.
void RestoreAutocLinkMode(merx_hw* hw, UINT32 alsoClear) {
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC) & ~(MERX_AUTOC_LMS_MASK | alsoClear);
  merx_write_reg(hw, MERX_AUTOC,
                 autoc | (hw->mac.orig_autoc & MERX_AUTOC_LMS_MASK) | MERX_AUTOC_AN_RESTART);
}

bool IsSfi(merx_hw* hw) {
  return (merx_read_reg(hw, MERX_AUTOC2) & MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK) ==
         MERX_AUTOC2_10G_SFI;
}

// ---------------------------------------------------------------------------
// Reading the active mode.

HWX_STATUS ReadT312AnalogMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE& mode) {
  merx_hw* hw = _HwxMerxHw(handle);
  const HWX_STATUS status = UnderAnalogSemaphore(hw, kT312LoopbackPage, [&] {
    if (ReadAnalog(hw, kT312AnalogLoopback) & kT312AnalogLoopbackBit)
      mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  });
  if (!HasRole(handle, MERX_DEVICE_SFP_EXTERNAL_LOOPBACK) || !IsSfi(hw)) return status;
  const HWX_STATUS external = UnderAnalogSemaphore(hw, kT312ExternalPage, [&] {
    if (ReadAnalog(hw, kT312ExternalMarker) == kT312ExternalMarkerValue)
      mode = HWX_LOOPBACK_MODE_EXTERNAL;
  });
  return external;
}

HWX_STATUS ReadSerdesMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE& mode) {
  merx_hw* hw = _HwxMerxHw(handle);
  const merx_phy_type type = hw->phy.type;
  if (IsT311(handle)) {
    if (ReadAnalog(hw, kT311AnalogTxControl) & kT311TransceiverLoopback)
      mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  } else if (type == merx_phy_t315em_kr) {
    if (merx_read_reg(hw, Lane(handle, kLaneTransceiverLoopback)) & kLaneTransceiverLoopbackBit)
      mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  } else if (type == merx_phy_t315em_kx4) {
    UINT32 value = 0;
    HwxReadSideBandOcfxRegister32(handle, Lane(handle, kSidebandLoopback), kSidebandLoopbackTarget,
                                  &value);
    if (value & kSidebandLoopbackBit) mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  } else if (IsT312(handle)) {
    return ReadT312AnalogMode(handle, mode);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReadCopperMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE& mode) {
  const merx_phy_type type = PhyType(handle);
  if (IsMdioPhy(type)) {
    if (MacType(handle) > HWX_MAC_TYPE_MERX_T312 &&
        (ReadPhy(handle, kExternalLoopbackControl) & kExternalLoopbackBit)) {
      mode = HWX_LOOPBACK_MODE_EXTERNAL;
      return HWX_STATUS_SUCCESS;
    }
    if (MacType(handle) == HWX_MAC_TYPE_MERX_T315 &&
        (ReadPhy(handle, kSystemInterface) & kSystemLoopbackState))
      mode = HWX_LOOPBACK_MODE_PHY;
    if (ReadPhy(handle, kPcsControl) & kPhyLoopbackBit) mode = HWX_LOOPBACK_MODE_PHY;
    return HWX_STATUS_SUCCESS;
  }
  if (type != merx_phy_fw) return HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (ReadFwPhy(handle, kFwPhyControl, &status) & kPhyLoopbackBit) {
    mode = HWX_LOOPBACK_MODE_PHY;
    return status;
  }
  OnFwPhyLoopbackPage(handle, [&] {
    if (ReadFwPhy(handle, kFwPhyExternalLoopback) & kFwPhyExternalLoopbackBit)
      mode = HWX_LOOPBACK_MODE_EXTERNAL;
  });
  return status;
}

// ---------------------------------------------------------------------------
// External loopback steps.

HWX_STATUS ApplyFibreExternalLoopback(HWX_ADAPTER_HANDLE handle) {
  merx_hw* hw = _HwxMerxHw(handle);
  HwxMaskedDebugPrint(kLoopbackMask, "Setting external loopback for fiber\n");
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (HasRole(handle, MERX_DEVICE_SFP_EXTERNAL_LOOPBACK) && IsSfi(hw)) {
    HWX_PHYSICAL_LAYER_TYPE layer{};
    status = _HwxMerxGetSupportedPhysicalLayerType(handle, &layer);
    if (status == HWX_STATUS_SUCCESS &&
        (layer == HWX_PHYSICAL_LAYER_10GBASE_LR || layer == HWX_PHYSICAL_LAYER_10GBASE_SR)) {
      status = WriteFibreSequence(handle, true);
      if (status == HWX_STATUS_SUCCESS) merx_reset_pipeline_T312(hw);
    }
  }
  HwxMaskedDebugPrint(kLoopbackMask, "Applied external loopback mode.\n");
  return status;
}

void ApplyCopperExternalLoopback(HWX_ADAPTER_HANDLE handle) {
  HwxMaskedDebugPrint(kLoopbackMask, "Setting external loopback for copper\n");
  ModifyPhy(handle, kExternalLoopbackControl, 0xFFFF, kExternalLoopbackBit);
  HwxMaskedDebugPrint(kLoopbackMask, "Applied external loopback mode.\n");
  const UINT32 state = (ReadPhy(handle, kAutonegState) >> kAutonegStateShift) & kAutonegStateMask;
  HwxMaskedDebugPrint(kLoopbackMask, "External loopback mode %s established.\n",
                      state == kStateExternalLoopback ? "" : "NOT");
}

// T315 waits for the looped link before telling the PHY.
void AwaitExternalLink(HWX_ADAPTER_HANDLE handle) {
  _HwxPollFor({kExternalLinkPolls, _HwxMicroseconds(kExternalLinkPollUs),
               HwxPollOrder::kReadThenWait},
              [&] {
                HWX_LINK_STATE state{};
                state.Size = sizeof state;
                HwxGetLinkState(handle, &state);
                return state.LinkEstablished != FALSE;
              });
  WritePhy(handle, kExternalLoopbackLink, kExternalLoopbackLinkValue);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mode selection.

HWX_STATUS _HwxMerxSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  if (IsT311(Handle)) _HwxT311EnableTxFennic(Handle);
  HWX_LOOPBACK_MODE current = HWX_LOOPBACK_MODE_NONE;
  HWX_STATUS status = _HwxMerxGetLoopbackMode(Handle, &current);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kLoopbackResultMask, "_HwxMerxGetLoopbackMode failed!\n");
    return status;
  }
  if (current == Settings->LoopbackMode) {
    Record(Handle, current);
    return HWX_STATUS_SUCCESS;
  }
  status = _HwxMerxRevertLoopbackMode(Handle, current);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kLoopbackResultMask, "_HwxMerxRevertLoopbackMode failed!\n");
    return status;
  }
  status = _HwxMerxApplyLoopbackMode(Handle, Settings->LoopbackMode);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kLoopbackResultMask, "_HwxMerxApplyLoopbackMode failed!\n");
  return status;
}

HWX_STATUS _HwxMerxGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode) {
  merx_hw* hw = _HwxMerxHw(Handle);
  *Mode = HWX_LOOPBACK_MODE_NONE;
  if (merx_read_reg(hw, MERX_HLREG0) & MERX_HLREG0_LPBK) {
    *Mode = HWX_LOOPBACK_MODE_MAC;
    return HWX_STATUS_SUCCESS;
  }
  if (hw->mac.is_fpga) return HWX_STATUS_SUCCESS;
  if (_HwxMerxGetMediaType(Handle) != HWX_MEDIA_TYPE_COPPER) return ReadSerdesMode(Handle, *Mode);
  return ReadCopperMode(Handle, *Mode);
}

HWX_STATUS _HwxMerxApplyLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode) {
  switch (Mode) {
    case HWX_LOOPBACK_MODE_NONE:
      return HWX_STATUS_SUCCESS;
    case HWX_LOOPBACK_MODE_MAC:
      _HwxMerxApplyMacLoopbackMode(Handle);
      return HWX_STATUS_SUCCESS;
    case HWX_LOOPBACK_MODE_PHY:
      return _HwxMerxApplyPhyLoopbackMode(Handle);
    case HWX_LOOPBACK_MODE_TRANSCEIVER:
      return _HwxMerxApplyTranscieverLoopbackMode(Handle);
    case HWX_LOOPBACK_MODE_EXTERNAL:
      return _HwxMerxApplyExternalLoopbackMode(Handle);
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}

HWX_STATUS _HwxMerxRevertLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode) {
  HWX_STATUS status = HWX_STATUS_NOT_IMPLEMENTED;
  switch (Mode) {
    case HWX_LOOPBACK_MODE_NONE:
      status = HWX_STATUS_SUCCESS;
      break;
    case HWX_LOOPBACK_MODE_MAC:
      _HwxMerxRevertMacLoopbackMode(Handle);
      status = HWX_STATUS_SUCCESS;
      break;
    case HWX_LOOPBACK_MODE_PHY:
      status = _HwxMerxRevertPhyLoopbackMode(Handle);
      break;
    case HWX_LOOPBACK_MODE_TRANSCEIVER:
      status = _HwxMerxRevertTranscieverLoopbackMode(Handle);
      break;
    case HWX_LOOPBACK_MODE_EXTERNAL:
      status = _HwxMerxRevertExternalLoopbackMode(Handle);
      break;
    default:
      break;
  }
  Record(Handle, HWX_LOOPBACK_MODE_NONE);
  return status;
}

// ---------------------------------------------------------------------------
// MAC loopback.

HWX_STATUS _HwxMerxApplyMacLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  HwxMaskedDebugPrint(kLoopbackMask, "Entering MAC loopback\n");
  if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) {
    merx_set_bits(hw, MERX_MACC, MERX_MACC_FLU);
    merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
  } else {
    const bool oneGigabit = _HwxHandleToStructurePtr(Handle)->LinkSettings.ForcedSpeedDuplex ==
                            HWX_SPEED_DUPLEX_1000_FULL;
    const UINT32 field = oneGigabit ? MERX_AUTOC_LMS_1G_LINK_NO_AN : MERX_AUTOC_LMS_10G_LINK_NO_AN;
    ModifyRegister(hw, MERX_AUTOC, ~MERX_AUTOC_LMS_MASK, kAutocMacLoopback | field);
    if (IsT312(Handle)) {
      merx_reset_pipeline_T312(hw);
      merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
    } else {
      merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
      _HwxT311DisableTxFennic(Handle);
    }
  }
  HwxMaskedDebugPrint(kLoopbackResultMask, "Applied MAC loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_MAC);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxRevertMacLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  merx_clear_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
  if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) {
    merx_clear_bits(hw, MERX_MACC, MERX_MACC_FLU);
  } else {
    RestoreAutocLinkMode(hw, MERX_AUTOC_FLU);
    if (IsT312(Handle)) merx_reset_pipeline_T312(hw);
  }
  HwxMaskedDebugPrint(kLoopbackResultMask, "Cleared MAC loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_NONE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// PHY loopback.

HWX_STATUS _HwxMerxApplyPhyLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  const merx_phy_type type = hw->phy.type;
  if (!IsMdioPhy(type) && type != merx_phy_fw) return HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up PHY System Interface - System Loopback\n");
    ModifyPhy(Handle, kSystemInterface, 0xFFFF, kSystemLoopbackBits);
    merx_set_bits(hw, MERX_MACC, MERX_MACC_FLU);
  } else if (type == merx_phy_fw) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting firmware PHY into loopback at 1000 Mbps\n");
    status = ModifyFwPhy(Handle, kFwPhyControl, 0xFFFF, kPhyLoopbackBit);
    if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315EM_A)
      status = ModifySideband(Handle, Lane(Handle, kSidebandPhyLane), 0, kSidebandPhyLaneKeep,
                              kSidebandPhyLaneLoopback);
  } else {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up PHY 10G PCS DSQ System Loopback\n");
    ModifyPhy(Handle, kPcsControl, 0xFFFF, kPhyLoopbackBit);
    if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) merx_set_bits(hw, MERX_MACC, MERX_MACC_FLU);
  }
  if (type == merx_phy_tn) HwxDelayMilliseconds(kPhyTnSettleMs);
  HwxMaskedDebugPrint(kLoopbackResultMask, "Applied PHY loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_PHY);
  return status;
}

HWX_STATUS _HwxMerxRevertPhyLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  const merx_phy_type type = hw->phy.type;
  if (!IsMdioPhy(type) && type != merx_phy_fw) return HWX_STATUS_NOT_IMPLEMENTED;
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315) {
    merx_clear_bits(hw, MERX_MACC, MERX_MACC_FLU);
    ModifyPhy(Handle, kSystemInterface, kSystemLoopbackKeep, 0);
  } else if (type == merx_phy_fw) {
    ModifyFwPhy(Handle, kFwPhyControl, static_cast<UINT16>(~kPhyLoopbackBit), 0);
    if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315EM_A)
      ModifySideband(Handle, Lane(Handle, kSidebandPhyLane), 0, kSidebandPhyLaneKeep,
                     kSidebandPhyLaneNormal);
  } else {
    HwxMaskedDebugPrint(kLoopbackMask, "Undo PHY 10G PCS DSQ System Loopback\n");
    if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) merx_clear_bits(hw, MERX_MACC, MERX_MACC_FLU);
    ModifyPhy(Handle, kPcsControl, static_cast<UINT16>(~kPhyLoopbackBit), 0);
  }
  HwxMaskedDebugPrint(kLoopbackResultMask, "Cleared PHY loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_NONE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Transceiver loopback.

HWX_STATUS _HwxMerxApplyTranscieverLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (IsT311(Handle)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up Fennic loopback\n");
    ModifyAnalog(hw, kT311AnalogTxControl, 0xFF, kT311TransceiverLoopback);
    ModifyAnalog(hw, kT311AnalogLoopbackEnable, 0xFF, kT311AnalogLoopbackEnableBit);
  } else if (IsT312(Handle)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up Idra loopback\n");
    ModifyRegister(hw, MERX_AUTOC, ~MERX_AUTOC_LMS_MASK, kAutocTransceiverLoopback);
    merx_reset_pipeline_T312(hw);
    status = UnderAnalogSemaphore(hw, kT312LoopbackPage, [hw] {
      ModifyAnalog(hw, kT312AnalogLoopback, 0xFF, kT312AnalogLoopbackBit);
      ModifyAnalog(hw, kT312AnalogEnable, 0xFF, kT312AnalogEnableBit);
    });
    HwxMaskedDebugPrint(kLoopbackMask, "Applied transceiver loopback mode.\n");
  } else if (hw->phy.type == merx_phy_t315em_kr) {
    ApplyLaneChanges(Handle, kKrLoopbackOn);
  } else if (hw->phy.type == merx_phy_t315em_kx4) {
    ModifySideband(Handle, kSidebandLink, kSidebandLinkTarget, 0xDFFFF8FF, 0xB00);
    ModifySideband(Handle, Lane(Handle, kSidebandLoopback), kSidebandLoopbackTarget, 0xFFFFFFFF,
                   kSidebandLoopbackBit);
  } else {
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  Record(Handle, HWX_LOOPBACK_MODE_TRANSCEIVER);
  return status;
}

HWX_STATUS _HwxMerxRevertTranscieverLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  if (IsT311(Handle)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Clearing Fennic loopback\n");
    ModifyAnalog(hw, kT311AnalogTxControl, static_cast<UINT8>(~kT311TransceiverLoopback), 0);
    ModifyAnalog(hw, kT311AnalogLoopbackEnable, static_cast<UINT8>(~kT311AnalogLoopbackEnableBit),
                 0);
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return HWX_STATUS_SUCCESS;
  }
  if (IsT312(Handle)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Clearing Idra loopback\n");
    const HWX_STATUS status = UnderAnalogSemaphore(hw, kT312LoopbackPage, [hw] {
      ModifyAnalog(hw, kT312AnalogLoopback, static_cast<UINT8>(~kT312AnalogLoopbackBit), 0);
      ModifyAnalog(hw, kT312AnalogEnable, static_cast<UINT8>(~kT312AnalogEnableBit), 0);
    });
    RestoreAutocLinkMode(hw, 0);
    merx_reset_pipeline_T312(hw);
    HwxMaskedDebugPrint(kLoopbackMask, "Cleared transceiver loopback mode.\n");
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return status;
  }
  if (hw->phy.type == merx_phy_t315em_kr) {
    ApplyLaneChanges(Handle, kKrLoopbackOff);
  } else if (hw->phy.type == merx_phy_t315em_kx4) {
    ModifySideband(Handle, kSidebandLink, kSidebandLinkTarget, ~0xF00u, 0x20000000);
    ModifySideband(Handle, Lane(Handle, kSidebandLoopback), kSidebandLoopbackTarget,
                   ~kSidebandLoopbackBit, 0);
  } else {
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _HwxMerxApplyExternalLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  bool applied = true;
  if (_HwxMerxGetMediaType(Handle) == HWX_MEDIA_TYPE_FIBER) {
    status = ApplyFibreExternalLoopback(Handle);
  } else if (PhyType(Handle) == merx_phy_fw) {
    OnFwPhyLoopbackPage(Handle, [Handle] {
      ModifyFwPhy(Handle, kFwPhyExternalLoopback, 0xFFFF, kFwPhyExternalLoopbackBit);
    });
  } else if (HasRole(Handle, MERX_DEVICE_XAUI)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting external loopback for XAUI\n");
    HwxMaskedDebugPrint(kLoopbackMask, "Applied external loopback mode.\n");
  } else if (IsT314OrT315(Handle)) {
    ApplyCopperExternalLoopback(Handle);
  } else if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315EM_X) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting external loopback for Backplane\n");
    HwxMaskedDebugPrint(kLoopbackMask, "Applied external loopback mode.\n");
    status = HWX_STATUS_NOT_IMPLEMENTED;
  } else {
    applied = false;
  }
  if (applied) Record(Handle, HWX_LOOPBACK_MODE_EXTERNAL);
  if (MacType(Handle) != HWX_MAC_TYPE_MERX_T315) return HWX_STATUS_NOT_IMPLEMENTED;
  AwaitExternalLink(Handle);
  return status;
}

HWX_STATUS _HwxMerxRevertExternalLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315) WritePhy(Handle, kExternalLoopbackLink, 0);
  if (IsT314OrT315(Handle)) {
    ModifyPhy(Handle, kExternalLoopbackControl, static_cast<UINT16>(~kExternalLoopbackBit), 0);
    HwxMaskedDebugPrint(kLoopbackMask, "Cleared external loopback mode.\n");
    HwxDelayMilliseconds(kExternalRevertSettleMs);
    const UINT32 state = (ReadPhy(Handle, kAutonegState) >> kAutonegStateShift) & kAutonegStateMask;
    HwxMaskedDebugPrint(kLoopbackMask, "PHY state %s moved to autonegotiation.\n",
                        state == kStateAutonegotiation ? "" : "NOT");
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return HWX_STATUS_SUCCESS;
  }
  if (PhyType(Handle) == merx_phy_fw) {
    const HWX_STATUS status = OnFwPhyLoopbackPage(Handle, [Handle] {
      ModifyFwPhy(Handle, kFwPhyExternalLoopback, static_cast<UINT16>(~kFwPhyExternalLoopbackBit),
                  0);
    });
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return status;
  }
  if (!IsT312(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_STATUS status = WriteFibreSequence(Handle, false);
  if (status == HWX_STATUS_SUCCESS) merx_reset_pipeline_T312(_HwxMerxHw(Handle));
  HwxMaskedDebugPrint(kLoopbackMask, "Cleared external loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_NONE);
  return status;
}

// ---------------------------------------------------------------------------
// The first generation's transmitter and line loopback.

void _HwxT311DisableTxFennic(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  ModifyAnalog(hw, kT311AnalogTxControl, 0xFF, kT311TxDisabled);
  for (const UINT32 lane : kT311TxLanes) ModifyAnalog(hw, lane, 0xFF, 0xF0);
}

void _HwxT311EnableTxFennic(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  if ((ReadAnalog(hw, kT311AnalogTxControl) & kT311TxDisabled) == 0) return;
  ModifyAnalog(hw, kT311AnalogTxControl, static_cast<UINT8>(~kT311TxDisabled), 0);
  for (const UINT32 lane : kT311TxLanes) ModifyAnalog(hw, lane, 0x0F, 0);
}

HWX_STATUS _HwxMerxSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HWX_LINK_STATE state{};
  state.Size = sizeof state;
  HwxGetLinkState(Handle, &state);
  merx_hw* hw = _HwxMerxHw(Handle);
  if (hw->phy.type == merx_phy_tn) {
    if (Enable == 1)
      ModifyPhy(Handle, kLineControl, 0xFFFF, kPhyLoopbackBit);
    else
      ModifyPhy(Handle, kLineControl, static_cast<UINT16>(~kPhyLoopbackBit), 0);
    return HWX_STATUS_SUCCESS;
  }
  if (!Enable) {
    merx_clear_bits(hw, MERX_LINE_LOOPBACK, MERX_LINE_LOOPBACK_EN);
    return HWX_STATUS_SUCCESS;
  }
  if (state.LoopbackMode != HWX_LOOPBACK_MODE_NONE) return HWX_STATUS_NOT_IMPLEMENTED;
  merx_set_bits(hw, MERX_LINE_LOOPBACK, MERX_LINE_LOOPBACK_EN);
  return HWX_STATUS_SUCCESS;
}

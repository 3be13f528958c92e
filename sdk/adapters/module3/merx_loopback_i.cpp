// The 10G family's loopback modes.
#include "module3/merx_loopback_i.h"

#include <array>
#include <span>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_T312.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_i.h"
#include "module3/merx_link_i.h"
#include "module3/module3.h"

namespace {

// Switches a port between MAC, PHY, transceiver and external loopback through MAC, analog,
// sideband and PHY registers, and reports the mode those registers show. A mode change reads the
// active mode from the hardware, undoes it and then applies the wanted one, so that one loopback
// is not stacked on another. Which registers are touched depends on the MAC generation, the media
// and the PHY type. The interface's LoopbackMode is a software record written along the way; the
// active mode is read from registers, not from it. Line loopback stands apart from this selection
// and has its own switch.
constexpr UINT32 kLoopbackMask = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kLoopbackResultMask = HWX_DEBUG_MASK_CONFIG_IOCTL | HWX_DEBUG_MASK_RESET_DELAY;

// PHY registers as (MDIO device, register).
struct PhyRegister {
  // The order here is device first, while the PHY access calls take the register first. Both are
  // plain UINT32, so a swap would compile; ReadPhy and WritePhy are the places that turn the order
  // around.
  UINT32 Device;
  UINT32 Register;
};
constexpr PhyRegister kPcsControl = {MERX_MDIO_PCS_DEV_TYPE, MERX_MDIO_PCS_CONTROL};
constexpr PhyRegister kLineControl = {MERX_MDIO_PHY_XS_DEV_TYPE, MERX_MDIO_PHY_XS_CONTROL};
constexpr PhyRegister kSystemInterface = {MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                                          MERX_PHY_SYSTEM_INTERFACE};
constexpr PhyRegister kExternalLoopbackControl = {MERX_MDIO_PMA_PMD_DEV_TYPE,
                                                  MERX_PHY_EXT_LOOPBACK};
constexpr PhyRegister kAutonegState = {MERX_MDIO_AUTO_NEG_DEV_TYPE, MERX_PHY_AN_STATE};
constexpr PhyRegister kExternalLoopbackLink = {MERX_MDIO_PCS_DEV_TYPE, MERX_PHY_EXT_LOOPBACK_LINK};
// Values of the state field in kAutonegState. They are compared only to word a trace message, so a
// different state does not change a returned status.
constexpr UINT32 kStateExternalLoopback = 4;
constexpr UINT32 kStateAutonegotiation = 2;

// AUTOC for transceiver loopback: 10 Gb/s serial, restarted.
constexpr UINT32 kAutocTransceiverLoopback = MERX_AUTOC_LMS_10G_SERIAL | MERX_AUTOC_AN_RESTART;
// Holds no link-mode field: MAC loopback adds the 1G or 10G field itself. FLU has to be cleared
// again on the way back, which is why the MAC revert passes it to RestoreAutocLinkMode.
constexpr UINT32 kAutocMacLoopback = MERX_AUTOC_AN_RESTART | MERX_AUTOC_FLU;

// The KR PHY's mode for loopback and back.
constexpr UINT32 kPmdModeLoopback = MERX_KRM_PMD_FLX_AN_RESTART | MERX_KRM_PMD_FLX_MODE_LOOPBACK;
// Written with the same keep mask as kPmdModeLoopback, so the mode field is replaced rather than
// merged and the two values undo each other.
constexpr UINT32 kPmdModeNormal = MERX_KRM_PMD_FLX_AN_RESTART | MERX_KRM_PMD_FLX_MODE_NORMAL;

// The caller is blocked for these times: 4 seconds after PHY loopback is set on a merx_phy_tn PHY,
// and 2 seconds after external loopback is cleared on T314 and T315.
constexpr UINT32 kPhyTnSettleMs = 4000;
constexpr UINT32 kExternalRevertSettleMs = 2000;
// Together with the poll interval this bounds the waiting at about 200 x 100 us = 20 ms, plus the
// time the link queries themselves take.
constexpr UINT32 kExternalLinkPolls = 200;
constexpr UINT32 kExternalLinkPollUs = 100;

// A register change: value = (value AND Keep) OR Set.
struct Change {
  // Keep is applied before Set, so a field can be cleared and refilled in one write. For example,
  // a register holding 0x30 with Keep ~0x10 and Set 0x01 becomes 0x20 and then 0x21. A Keep of
  // 0xFFFFFFFF only adds bits, and a Set of 0 only removes them.
  UINT32 Register;
  UINT32 Keep;
  UINT32 Set;
};

// The KR PHY's transceiver loopback, as lane-register changes in order.
constexpr std::array<Change, 7> kKrLoopbackOn = {{
    {MERX_KRM_LINK_CTRL_1, ~(MERX_KRM_LINK_CTRL_1_AN_ENABLE | MERX_KRM_LINK_CTRL_1_FORCE_SPEED),
     MERX_KRM_LINK_CTRL_1_FORCE_SPEED_10G},
    {MERX_KRM_RX_TRN_LINKUP_CTRL, 0xFFFFFFFF, MERX_KRM_RX_TRN_LINKUP_CTRL_LOOPBACK},
    {MERX_KRM_LOOPBACK_1, 0xFFFFFFFF, MERX_KRM_LOOPBACK_1_ON},
    {MERX_KRM_LOOPBACK_2, 0xFFFFFFFF, MERX_KRM_LOOPBACK_2_ON},
    {MERX_KRM_PORT_CAR_GEN_CTRL, 0xFFFFFFFF, MERX_KRM_PORT_CAR_GEN_CTRL_LOOPBACK},
    {MERX_KRM_LOOPBACK_3, 0xFFFFFFFF, MERX_KRM_LOOPBACK_3_ON},
    {MERX_KRM_LINK_CTRL_1, 0xFFFFFFFF, MERX_KRM_LINK_CTRL_1_AN_RESTART},
}};
// Row for row the counterpart of kKrLoopbackOn: the forced speed gives way to autonegotiation and
// the loopback bits are removed. MERX_KRM_LINK_CTRL_1 stands first and last on purpose, because
// the restart bit must be set once the other changes are in place. Keep the two tables in step
// when a register is added.
constexpr std::array<Change, 7> kKrLoopbackOff = {{
    {MERX_KRM_LINK_CTRL_1, ~MERX_KRM_LINK_CTRL_1_FORCE_SPEED, MERX_KRM_LINK_CTRL_1_AN_ENABLE},
    {MERX_KRM_RX_TRN_LINKUP_CTRL, ~MERX_KRM_RX_TRN_LINKUP_CTRL_LOOPBACK, 0},
    {MERX_KRM_LOOPBACK_1, ~MERX_KRM_LOOPBACK_1_ON, 0},
    {MERX_KRM_LOOPBACK_2, ~MERX_KRM_LOOPBACK_2_ON, 0},
    {MERX_KRM_PORT_CAR_GEN_CTRL, ~MERX_KRM_PORT_CAR_GEN_CTRL_LOOPBACK, 0},
    {MERX_KRM_LOOPBACK_3, ~MERX_KRM_LOOPBACK_3_ON, 0},
    {MERX_KRM_LINK_CTRL_1, 0xFFFFFFFF, MERX_KRM_LINK_CTRL_1_AN_RESTART},
}};

// The analog sequence of T312 fibre external loopback: register, the value
// for loopback and the default value, written in this order.
struct AnalogStep {
  // A row holds whole bytes, not masks: the register is overwritten without being read first, so
  // both columns must give the complete value.
  UINT8 Register;
  UINT8 Loopback;
  UINT8 Default;
};
// The order is part of the data. Register 0x0B, for instance, occurs twice, with 0x20/0xA0 after
// register 0x01 was given 0x07 and with 0x08/0x88 after it was given 0x0D, so rows cannot be
// sorted or merged by register. Register 0x01 gets the same value in both directions.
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

// Several callers compare the result with > HWX_MAC_TYPE_MERX_T312 to pick the later generations,
// so the order of the enumerators matters and not just their identity.
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}
bool IsT311(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_MERX_T311; }
bool IsT312(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_MERX_T312; }
bool IsT314OrT315(HWX_ADAPTER_HANDLE handle) {
  return MacType(handle) == HWX_MAC_TYPE_MERX_T314 || MacType(handle) == HWX_MAC_TYPE_MERX_T315;
}
// Asks about the flags of the particular device, which separates boards that share one MAC type.
bool HasRole(HWX_ADAPTER_HANDLE handle, merx_device_flags role) {
  return merx_device_has_flag(_HwxHandleToStructurePtr(handle)->VendorInfo.Device, role);
}
merx_phy_type PhyType(HWX_ADAPTER_HANDLE handle) { return _HwxMerxHw(handle)->phy.type; }
// The PHY kinds whose loopbacks are PHY register bits.
bool IsMdioPhy(merx_phy_type type) {
  // merx_phy_fw is left out because it is reached through other access calls and a paged register;
  // callers test for it separately.
  return type == merx_phy_tn || type == merx_phy_aq || type == merx_phy_t315em_ext_t;
}
// Changes the software record only. Methods that touch the hardware call it after their register
// writes.
void Record(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE mode) {
  _HwxMerxInterface(handle)->LoopbackMode = mode;
}

// Port 0 uses the register as given; a nonzero lan_id adds one port offset. Leaving this out for a
// per-lane register would make the second port change the first port's lane.
UINT32 Lane(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  return _HwxMerxHw(handle)->bus.lan_id != 0 ? reg + MERX_KRM_PORT_OFFSET : reg;
}

// Read, mask, write. Nothing here locks the register between the read and the write, so callers
// must not let two changes of the same register overlap.
void ModifyRegister(merx_hw* hw, UINT32 reg, UINT32 keep, UINT32 set) {
  merx_write_reg(hw, reg, (merx_read_reg(hw, reg) & keep) | set);
}

// Applies the rows strictly in table order, with a fresh read for each one. A register listed
// twice therefore builds on its own earlier change.
void ApplyLaneChanges(HWX_ADAPTER_HANDLE handle, std::span<const Change> changes) {
  for (const Change& change : changes)
    ModifyRegister(_HwxMerxHw(handle), Lane(handle, change.Register), change.Keep, change.Set);
}

// The returned status is that of the write. The value starts at 0, so the write uses defined data
// even if the read stores nothing.
HWX_STATUS ModifySideband(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 target, UINT32 keep,
                          UINT32 set) {
  UINT32 value = 0;
  hwxdev::HwxReadSideBandOcfxRegister32(handle, reg, target, &value);
  return hwxdev::HwxWriteSideBandOcfxRegister32(handle, reg, target, (value & keep) | set);
}

// A caller without a status pointer sees 0 when the read stores nothing, which the mode checks
// take as "loopback bit not set".
UINT16 ReadPhy(HWX_ADAPTER_HANDLE handle, PhyRegister reg, MERX_STATUS* status = nullptr) {
  UINT16 value = 0;
  const MERX_STATUS read = merx_read_phy_reg(_HwxMerxHw(handle), reg.Register, reg.Device, &value);
  if (status != nullptr) *status = read;
  return value;
}
void WritePhy(HWX_ADAPTER_HANDLE handle, PhyRegister reg, UINT16 value) {
  merx_write_phy_reg(_HwxMerxHw(handle), reg.Register, reg.Device, value);
}
// The AND and OR are done in int after promotion, so the result is narrowed back to 16 bits
// explicitly. A keep of 0xFFFF makes this a pure bit set.
void ModifyPhy(HWX_ADAPTER_HANDLE handle, PhyRegister reg, UINT16 keep, UINT16 set) {
  WritePhy(handle, reg, static_cast<UINT16>((ReadPhy(handle, reg) & keep) | set));
}

// A plain (clause 22) register of the firmware PHY.
UINT16 ReadFwPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg, HWX_STATUS* status = nullptr) {
  UINT16 value = 0;
  const HWX_STATUS read = hwxdev::HwxReadPhyRegister16(handle, reg, &value);
  if (status != nullptr) *status = read;
  return value;
}
// Reads and writes on whatever page is selected at that moment. Registers of the loopback page
// must be changed from inside OnFwPhyLoopbackPage.
HWX_STATUS ModifyFwPhy(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16 keep, UINT16 set) {
  return hwxdev::HwxWritePhyRegister16(handle, reg,
                               static_cast<UINT16>((ReadFwPhy(handle, reg) & keep) | set));
}

// Runs access on the firmware PHY's page 6 and restores the page; the
// restore's status.
template <typename Access>
HWX_STATUS OnFwPhyLoopbackPage(HWX_ADAPTER_HANDLE handle, Access access) {
  // The page is saved before the switch, since later accesses expect the page they had selected.
  // Whatever access does is not reflected in the result; a callable that needs to report something
  // has to capture a variable.
  const UINT16 page = ReadFwPhy(handle, MERX_FW_PHY_PAGE);
  hwxdev::HwxWritePhyRegister16(handle, MERX_FW_PHY_PAGE, MERX_FW_PHY_LOOPBACK_PAGE);
  access();
  return hwxdev::HwxWritePhyRegister16(handle, MERX_FW_PHY_PAGE, page);
}

UINT8 ReadAnalog(merx_hw* hw, UINT32 reg) {
  UINT8 value = 0;
  merx_read_analog_reg8(hw, reg, &value);
  return value;
}
// Takes no semaphore and selects no page. On T312 it belongs inside UnderAnalogSemaphore; the T311
// code calls it directly.
void ModifyAnalog(merx_hw* hw, UINT32 reg, UINT8 keep, UINT8 set) {
  merx_write_analog_reg8(hw, reg, static_cast<UINT8>((ReadAnalog(hw, reg) & keep) | set));
}

// Runs access with the software/firmware semaphore of the analog core held,
// T312's analog page selected; the semaphore's status (access is skipped
// when it is refused).
template <typename Access>
HWX_STATUS UnderAnalogSemaphore(merx_hw* hw, UINT8 page, Access access) {
  // The guard is a named local, so it lives until the function returns and covers both the page
  // selection and access. The page must be selected after the semaphore is obtained, because
  // another holder could otherwise change it before access runs.
  const merx_swfw_guard analog(hw, MERX_GSSR_MAC_CSR_SM);
  // A refusal leaves through here before any analog register is written, so the captured results
  // of the caller keep their earlier values.
  if (!analog.held()) return static_cast<HWX_STATUS>(analog.status());
  merx_write_analog_reg8(hw, MERX_ANALOG_PAGE_SELECT, page);
  access();
  return HWX_STATUS_SUCCESS;
}

// One routine serves both directions: true writes the Loopback column, false the Default column.
// For the row {0x79, 0x00, 0x34} that is 0x00 when looping and 0x34 when going back. If the
// semaphore is refused, no row is written.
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
  // The link-mode field must be cleared before the stored one is ORed in; otherwise bits of the
  // loopback mode would survive and form a mixed mode. alsoClear names further bits the apply step
  // had set: FLU after MAC loopback, 0 after transceiver loopback. The other AUTOC bits keep their
  // current values.
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC) & ~(MERX_AUTOC_LMS_MASK | alsoClear);
  merx_write_reg(hw, MERX_AUTOC,
                 autoc | (hw->mac.orig_autoc & MERX_AUTOC_LMS_MASK) | MERX_AUTOC_AN_RESTART);
}

// Compares the whole serial PMA/PMD field, not a single bit, so another serial interface type does
// not pass as SFI.
bool IsSfi(merx_hw* hw) {
  return (merx_read_reg(hw, MERX_AUTOC2) & MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK) ==
         MERX_AUTOC2_10G_SFI;
}

// ---------------------------------------------------------------------------
// Reading the active mode.

HWX_STATUS ReadT312AnalogMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE& mode) {
  // Looks for transceiver loopback first and then for the external marker, on two different analog
  // pages and so in two separate semaphore holds. When both are found, external wins because it is
  // written to mode last.
  merx_hw* hw = _HwxMerxHw(handle);
  const HWX_STATUS status = UnderAnalogSemaphore(hw, MERX_ANALOG_LOOPBACK_PAGE, [&] {
    if (ReadAnalog(hw, MERX_ANALOG_LOOPBACK) & MERX_ANALOG_LOOPBACK_BIT)
      mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  });
  // External loopback is applied only on devices with this flag and an SFI link, so for others the
  // marker is not consulted and the first answer stands.
  if (!HasRole(handle, MERX_DEVICE_SFP_EXTERNAL_LOOPBACK) || !IsSfi(hw)) return status;
  const HWX_STATUS external = UnderAnalogSemaphore(hw, MERX_ANALOG_EXTERNAL_PAGE, [&] {
    // The marker is compared for equality, as the external sequence writes whole register values
    // rather than one loopback bit.
    if (ReadAnalog(hw, MERX_ANALOG_EXTERNAL_MARKER) == MERX_ANALOG_EXTERNAL_MARKER_ON)
      mode = HWX_LOOPBACK_MODE_EXTERNAL;
  });
  return external;
}

// Serves the ports whose media is not copper. Each hardware kind has its own loopback bit, the
// same one the transceiver apply step sets. A kind that matches no branch leaves mode as the
// caller set it and answers success.
HWX_STATUS ReadSerdesMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE& mode) {
  merx_hw* hw = _HwxMerxHw(handle);
  const merx_phy_type type = hw->phy.type;
  if (IsT311(handle)) {
    if (ReadAnalog(hw, MERX_ANALOG_T311_LOOPBACK) & MERX_ANALOG_T311_TRANSCEIVER_LOOPBACK)
      mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  } else if (type == merx_phy_t315em_kr) {
    if (merx_read_reg(hw, Lane(handle, MERX_KRM_LOOPBACK_1)) & MERX_KRM_LOOPBACK_1_ON)
      mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  } else if (type == merx_phy_t315em_kx4) {
    UINT32 value = 0;
    // On this PHY the lane registers are reached through the sideband, unlike the KR PHY, whose
    // lane registers are read directly.
    hwxdev::HwxReadSideBandOcfxRegister32(handle, Lane(handle, MERX_SB_LANE_LOOPBACK),
                                  MERX_SB_IOSF_TARGET_LANE, &value);
    if (value & MERX_SB_LANE_LOOPBACK_ON) mode = HWX_LOOPBACK_MODE_TRANSCEIVER;
  } else if (IsT312(handle)) {
    return ReadT312AnalogMode(handle, mode);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReadCopperMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE& mode) {
  const merx_phy_type type = PhyType(handle);
  if (IsMdioPhy(type)) {
    // External is tested before the PHY bits and ends the search, so it takes precedence when both
    // are set. The generation test keeps T311 and T312 away from this register, since this
    // loopback is used only on later ones.
    if (MacType(handle) > HWX_MAC_TYPE_MERX_T312 &&
        (ReadPhy(handle, kExternalLoopbackControl) & MERX_PHY_EXT_LOOPBACK_ON)) {
      mode = HWX_LOOPBACK_MODE_EXTERNAL;
      return HWX_STATUS_SUCCESS;
    }
    // T315 puts its PHY loopback in the system interface register rather than in PCS control, so
    // both places are checked.
    if (MacType(handle) == HWX_MAC_TYPE_MERX_T315 &&
        (ReadPhy(handle, kSystemInterface) & MERX_PHY_SYSTEM_LOOPBACK_STATE))
      mode = HWX_LOOPBACK_MODE_PHY;
    if (ReadPhy(handle, kPcsControl) & MERX_MDIO_CONTROL_LOOPBACK) mode = HWX_LOOPBACK_MODE_PHY;
    return HWX_STATUS_SUCCESS;
  }
  // Stops a mode change early: _HwxMerxSetLoopbackMode gives up on this status before it has
  // reverted or applied a mode.
  if (type != merx_phy_fw) return HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The control register is read before the page is switched, and a hit returns without touching
  // the page register. The status handed back is that of this read.
  if (ReadFwPhy(handle, MERX_FW_PHY_CONTROL, &status) & MERX_MDIO_CONTROL_LOOPBACK) {
    mode = HWX_LOOPBACK_MODE_PHY;
    return status;
  }
  OnFwPhyLoopbackPage(handle, [&] {
    if (ReadFwPhy(handle, MERX_FW_PHY_EXT_LOOPBACK) & MERX_FW_PHY_EXT_LOOPBACK_ON)
      mode = HWX_LOOPBACK_MODE_EXTERNAL;
  });
  return status;
}

// ---------------------------------------------------------------------------
// External loopback steps.

HWX_STATUS ApplyFibreExternalLoopback(HWX_ADAPTER_HANDLE handle) {
  // On devices without the flag or without SFI this writes nothing and answers success. Otherwise
  // the module must be exactly LR or SR for the analog sequence to run; another layer type also
  // answers success with the registers unchanged.
  merx_hw* hw = _HwxMerxHw(handle);
  HwxMaskedDebugPrint(kLoopbackMask, "Setting external loopback for fiber\n");
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (HasRole(handle, MERX_DEVICE_SFP_EXTERNAL_LOOPBACK) && IsSfi(hw)) {
    HWX_PHYSICAL_LAYER_TYPE layer{};
    status = _HwxMerxGetSupportedPhysicalLayerType(handle, &layer);
    if (status == HWX_STATUS_SUCCESS &&
        (layer == HWX_PHYSICAL_LAYER_10GBASE_LR || layer == HWX_PHYSICAL_LAYER_10GBASE_SR)) {
      status = WriteFibreSequence(handle, true);
      // The pipeline is reset only after the full sequence was written. By then WriteFibreSequence
      // has returned and its semaphore guard is gone.
      if (status == HWX_STATUS_SUCCESS) merx_reset_pipeline_T312(hw);
    }
  }
  HwxMaskedDebugPrint(kLoopbackMask, "Applied external loopback mode.\n");
  return status;
}

void ApplyCopperExternalLoopback(HWX_ADAPTER_HANDLE handle) {
  HwxMaskedDebugPrint(kLoopbackMask, "Setting external loopback for copper\n");
  // Sets one bit and keeps the rest. The state read that follows only feeds the trace message.
  ModifyPhy(handle, kExternalLoopbackControl, 0xFFFF, MERX_PHY_EXT_LOOPBACK_ON);
  HwxMaskedDebugPrint(kLoopbackMask, "Applied external loopback mode.\n");
  const UINT32 state = merx_get_field(ReadPhy(handle, kAutonegState), MERX_PHY_AN_STATE_FIELD);
  HwxMaskedDebugPrint(kLoopbackMask, "External loopback mode %s established.\n",
                      state == kStateExternalLoopback ? "" : "NOT");
}

// T315 waits for the looped link before telling the PHY.
void AwaitExternalLink(HWX_ADAPTER_HANDLE handle) {
  // The link is checked before the first wait, so a link that is already up costs no delay. The
  // poll's result is not used: the PHY register is written after a timeout as well.
  _HwxPollFor({kExternalLinkPolls, _HwxMicroseconds(kExternalLinkPollUs),
               HwxPollOrder::kReadThenWait},
              [&] {
                HWX_LINK_STATE state{};
                // The record states its own size, so this is set before the query.
                state.Size = sizeof state;
                hwxdev::HwxGetLinkState(handle, &state);
                return state.LinkEstablished != FALSE;
              });
  WritePhy(handle, kExternalLoopbackLink, MERX_PHY_EXT_LOOPBACK_LINK_ON);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mode selection.

HWX_STATUS _HwxMerxSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings) {
  // MAC loopback on T311 switches the lane transmitters off, and its revert does not switch them
  // on. They are brought back here, before the modes are compared; the call does nothing if they
  // were not off.
  if (IsT311(Handle)) _HwxT311EnableTxFennic(Handle);
  HWX_LOOPBACK_MODE current = HWX_LOOPBACK_MODE_NONE;
  HWX_STATUS status = _HwxMerxGetLoopbackMode(Handle, &current);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kLoopbackResultMask, "_HwxMerxGetLoopbackMode failed!\n");
    return status;
  }
  // Nothing is reverted or applied when the hardware already shows the wanted mode. The record is
  // still refreshed, as it may differ from what the registers say.
  if (current == Settings->LoopbackMode) {
    Record(Handle, current);
    return HWX_STATUS_SUCCESS;
  }
  // For example, with MAC loopback active and PHY wanted, the MAC bits are cleared and NONE is
  // recorded, and then the PHY bits are set and PHY is recorded. A failed revert returns here, so
  // the new mode is not laid over a half-removed one.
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
  // Tests the MAC bit first because it holds for all generations and needs no PHY or analog
  // access. Mode is set to NONE up front, and the readers below write to it only when they find a
  // loopback bit.
  merx_hw* hw = _HwxMerxHw(Handle);
  *Mode = HWX_LOOPBACK_MODE_NONE;
  if (merx_read_reg(hw, MERX_HLREG0) & MERX_HLREG0_LPBK) {
    *Mode = HWX_LOOPBACK_MODE_MAC;
    return HWX_STATUS_SUCCESS;
  }
  // On an FPGA MAC the search ends here, so PHY and analog registers are not read.
  if (hw->mac.is_fpga) return HWX_STATUS_SUCCESS;
  // Media other than copper goes to the serdes reader, including the 0xFFFF answer for media the
  // library does not name.
  if (_HwxMerxGetMediaType(Handle) != HWX_MEDIA_TYPE_COPPER) return ReadSerdesMode(Handle, *Mode);
  return ReadCopperMode(Handle, *Mode);
}

// Expects a port without an active loopback: it does not undo one itself. Use
// _HwxMerxSetLoopbackMode to go from one mode to another.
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

// Mode must be the mode that is really active, since it alone decides which registers are
// restored.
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
  // NONE is recorded whatever the outcome, including for an unknown mode that answers
  // HWX_STATUS_NOT_IMPLEMENTED. The status, not the record, tells whether the revert worked.
  Record(Handle, HWX_LOOPBACK_MODE_NONE);
  return status;
}

// ---------------------------------------------------------------------------
// MAC loopback.

HWX_STATUS _HwxMerxApplyMacLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  HwxMaskedDebugPrint(kLoopbackMask, "Entering MAC loopback\n");
  // Later generations take the FLU bit in MACC; T311 and T312 carry it in AUTOC together with the
  // link mode.
  if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) {
    merx_set_bits(hw, MERX_MACC, MERX_MACC_FLU);
    merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
  } else {
    // Only a forced 1000 Mb/s full-duplex setting selects the 1G link mode. Other settings,
    // autonegotiation among them, select the 10G one.
    const bool oneGigabit = _HwxHandleToStructurePtr(Handle)->LinkSettings.ForcedSpeedDuplex ==
                            HWX_SPEED_DUPLEX_1000_FULL;
    const UINT32 field = oneGigabit ? MERX_AUTOC_LMS_1G_LINK_NO_AN : MERX_AUTOC_LMS_10G_LINK_NO_AN;
    ModifyRegister(hw, MERX_AUTOC, ~MERX_AUTOC_LMS_MASK, kAutocMacLoopback | field);
    if (IsT312(Handle)) {
      // The new AUTOC value is followed by a pipeline reset on T312 before the loopback bit is
      // set.
      merx_reset_pipeline_T312(hw);
      merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
    } else {
      merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_LPBK);
      // With the lane transmitters off, looped frames do not also leave on the wire.
      _HwxT311DisableTxFennic(Handle);
    }
  }
  HwxMaskedDebugPrint(kLoopbackResultMask, "Applied MAC loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_MAC);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxRevertMacLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  // The loopback bit goes first, then the link settings that supported it, the reverse of the
  // apply order.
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
  // Checked before a register is touched, so an unsuitable PHY leaves both hardware and record
  // unchanged.
  if (!IsMdioPhy(type) && type != merx_phy_fw) return HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The MAC type is tested before the PHY type, so T315 takes the system interface path whichever
  // accepted PHY it reports.
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up PHY System Interface - System Loopback\n");
    ModifyPhy(Handle, kSystemInterface, 0xFFFF, MERX_PHY_SYSTEM_LOOPBACK);
    merx_set_bits(hw, MERX_MACC, MERX_MACC_FLU);
  } else if (type == merx_phy_fw) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting firmware PHY into loopback at 1000 Mbps\n");
    status = ModifyFwPhy(Handle, MERX_FW_PHY_CONTROL, 0xFFFF, MERX_MDIO_CONTROL_LOOPBACK);
    if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315EM_A)
      status = ModifySideband(Handle, Lane(Handle, MERX_KRM_PMD_FLX_MASK),
                              MERX_SB_IOSF_TARGET_KR_PHY, ~MERX_KRM_PMD_FLX_MODE, kPmdModeLoopback);
  } else {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up PHY 10G PCS DSQ System Loopback\n");
    ModifyPhy(Handle, kPcsControl, 0xFFFF, MERX_MDIO_CONTROL_LOOPBACK);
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
    // FLU is released before the PHY leaves loopback, mirroring the apply order, where it was set
    // last.
    merx_clear_bits(hw, MERX_MACC, MERX_MACC_FLU);
    ModifyPhy(Handle, kSystemInterface, MERX_PHY_SYSTEM_LOOPBACK_KEPT, 0);
  } else if (type == merx_phy_fw) {
    ModifyFwPhy(Handle, MERX_FW_PHY_CONTROL, static_cast<UINT16>(~MERX_MDIO_CONTROL_LOOPBACK), 0);
    if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315EM_A)
      ModifySideband(Handle, Lane(Handle, MERX_KRM_PMD_FLX_MASK), MERX_SB_IOSF_TARGET_KR_PHY,
                     ~MERX_KRM_PMD_FLX_MODE, kPmdModeNormal);
  } else {
    HwxMaskedDebugPrint(kLoopbackMask, "Undo PHY 10G PCS DSQ System Loopback\n");
    if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) merx_clear_bits(hw, MERX_MACC, MERX_MACC_FLU);
    ModifyPhy(Handle, kPcsControl, static_cast<UINT16>(~MERX_MDIO_CONTROL_LOOPBACK), 0);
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
    ModifyAnalog(hw, MERX_ANALOG_T311_LOOPBACK, 0xFF, MERX_ANALOG_T311_TRANSCEIVER_LOOPBACK);
    ModifyAnalog(hw, MERX_ANALOG_T311_LOOPBACK_ENABLE, 0xFF, MERX_ANALOG_T311_LOOPBACK_ENABLE_BIT);
  } else if (IsT312(Handle)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Setting up Idra loopback\n");
    // The link mode and the pipeline reset come before the analog bits, so the loopback is
    // switched on over a link already set to 10 Gb/s serial.
    ModifyRegister(hw, MERX_AUTOC, ~MERX_AUTOC_LMS_MASK, kAutocTransceiverLoopback);
    merx_reset_pipeline_T312(hw);
    status = UnderAnalogSemaphore(hw, MERX_ANALOG_LOOPBACK_PAGE, [hw] {
      ModifyAnalog(hw, MERX_ANALOG_LOOPBACK, 0xFF, MERX_ANALOG_LOOPBACK_BIT);
      ModifyAnalog(hw, MERX_ANALOG_LOOPBACK_ENABLE, 0xFF, MERX_ANALOG_LOOPBACK_ENABLE_BIT);
    });
    HwxMaskedDebugPrint(kLoopbackMask, "Applied transceiver loopback mode.\n");
  } else if (hw->phy.type == merx_phy_t315em_kr) {
    ApplyLaneChanges(Handle, kKrLoopbackOn);
  } else if (hw->phy.type == merx_phy_t315em_kx4) {
    // Two sideband targets are involved: the KX4 PHY's link control, which loses autonegotiation
    // and forced speed, and the lane's own loopback bit. The link control register takes no lane
    // offset, while the lane register does.
    ModifySideband(Handle, MERX_KX4_LINK_CNTL_1, MERX_SB_IOSF_TARGET_KX4_PHY,
                   ~(MERX_KX4_LINK_CNTL_1_AN_ENABLE | MERX_KX4_LINK_CNTL_1_FORCE_SPEED),
                   MERX_KX4_LINK_CNTL_1_LOOPBACK);
    ModifySideband(Handle, Lane(Handle, MERX_SB_LANE_LOOPBACK), MERX_SB_IOSF_TARGET_LANE,
                   0xFFFFFFFF, MERX_SB_LANE_LOOPBACK_ON);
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
    ModifyAnalog(hw, MERX_ANALOG_T311_LOOPBACK,
                 static_cast<UINT8>(~MERX_ANALOG_T311_TRANSCEIVER_LOOPBACK), 0);
    ModifyAnalog(hw, MERX_ANALOG_T311_LOOPBACK_ENABLE,
                 static_cast<UINT8>(~MERX_ANALOG_T311_LOOPBACK_ENABLE_BIT), 0);
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return HWX_STATUS_SUCCESS;
  }
  if (IsT312(Handle)) {
    HwxMaskedDebugPrint(kLoopbackMask, "Clearing Idra loopback\n");
    const HWX_STATUS status = UnderAnalogSemaphore(hw, MERX_ANALOG_LOOPBACK_PAGE, [hw] {
      ModifyAnalog(hw, MERX_ANALOG_LOOPBACK, static_cast<UINT8>(~MERX_ANALOG_LOOPBACK_BIT), 0);
      ModifyAnalog(hw, MERX_ANALOG_LOOPBACK_ENABLE,
                   static_cast<UINT8>(~MERX_ANALOG_LOOPBACK_ENABLE_BIT), 0);
    });
    // Runs even when the semaphore was refused, so AUTOC gets its stored link mode back in either
    // case; the refusal is still returned.
    RestoreAutocLinkMode(hw, 0);
    merx_reset_pipeline_T312(hw);
    HwxMaskedDebugPrint(kLoopbackMask, "Cleared transceiver loopback mode.\n");
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return status;
  }
  if (hw->phy.type == merx_phy_t315em_kr) {
    ApplyLaneChanges(Handle, kKrLoopbackOff);
  } else if (hw->phy.type == merx_phy_t315em_kx4) {
    ModifySideband(Handle, MERX_KX4_LINK_CNTL_1, MERX_SB_IOSF_TARGET_KX4_PHY,
                   ~MERX_KX4_LINK_CNTL_1_LOOPBACK_BITS, MERX_KX4_LINK_CNTL_1_AN_ENABLE);
    ModifySideband(Handle, Lane(Handle, MERX_SB_LANE_LOOPBACK), MERX_SB_IOSF_TARGET_LANE,
                   ~MERX_SB_LANE_LOOPBACK_ON, 0);
  } else {
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _HwxMerxApplyExternalLoopbackMode(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Stays true in the branches that only trace, as XAUI and backplane write no registers here.
  // Only a port that matches no branch clears it, and then the record is left alone.
  bool applied = true;
  // The tests run from media to PHY type to device flag to MAC type, and the first match wins. A
  // fibre port on T315 therefore does not reach the copper step.
  if (_HwxMerxGetMediaType(Handle) == HWX_MEDIA_TYPE_FIBER) {
    status = ApplyFibreExternalLoopback(Handle);
  } else if (PhyType(Handle) == merx_phy_fw) {
    OnFwPhyLoopbackPage(Handle, [Handle] {
      ModifyFwPhy(Handle, MERX_FW_PHY_EXT_LOOPBACK, 0xFFFF, MERX_FW_PHY_EXT_LOOPBACK_ON);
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
  // Cleared before the loopback bit itself, the reverse of the apply order, where this register
  // was written last.
  if (MacType(Handle) == HWX_MAC_TYPE_MERX_T315) WritePhy(Handle, kExternalLoopbackLink, 0);
  if (IsT314OrT315(Handle)) {
    ModifyPhy(Handle, kExternalLoopbackControl, static_cast<UINT16>(~MERX_PHY_EXT_LOOPBACK_ON), 0);
    HwxMaskedDebugPrint(kLoopbackMask, "Cleared external loopback mode.\n");
    // The PHY needs time to leave loopback before its state is read; without the delay the traced
    // state could still be the old one.
    HwxDelayMilliseconds(kExternalRevertSettleMs);
    const UINT32 state = merx_get_field(ReadPhy(Handle, kAutonegState), MERX_PHY_AN_STATE_FIELD);
    HwxMaskedDebugPrint(kLoopbackMask, "PHY state %s moved to autonegotiation.\n",
                        state == kStateAutonegotiation ? "" : "NOT");
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return HWX_STATUS_SUCCESS;
  }
  if (PhyType(Handle) == merx_phy_fw) {
    const HWX_STATUS status = OnFwPhyLoopbackPage(Handle, [Handle] {
      ModifyFwPhy(Handle, MERX_FW_PHY_EXT_LOOPBACK,
                  static_cast<UINT16>(~MERX_FW_PHY_EXT_LOOPBACK_ON), 0);
    });
    Record(Handle, HWX_LOOPBACK_MODE_NONE);
    return status;
  }
  if (!IsT312(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_STATUS status = WriteFibreSequence(Handle, false);
  // The default analog values take effect with a pipeline reset, which is skipped if the semaphore
  // was refused and nothing was written.
  if (status == HWX_STATUS_SUCCESS) merx_reset_pipeline_T312(_HwxMerxHw(Handle));
  HwxMaskedDebugPrint(kLoopbackMask, "Cleared external loopback mode.\n");
  Record(Handle, HWX_LOOPBACK_MODE_NONE);
  return status;
}

// ---------------------------------------------------------------------------
// The first generation's transmitter and line loopback.

void _HwxT311DisableTxFennic(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  // This bit doubles as the sign that the transmitters are off: _HwxT311EnableTxFennic tests it to
  // decide whether there is anything to undo.
  ModifyAnalog(hw, MERX_ANALOG_T311_LOOPBACK, 0xFF, MERX_ANALOG_T311_LOOPBACK_BIT);
  for (const UINT32 lane : MERX_ANALOG_T311_LANES)
    ModifyAnalog(hw, lane, 0xFF, MERX_ANALOG_T311_LANE_TX_OFF);
}

void _HwxT311EnableTxFennic(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  // Without the sign set by _HwxT311DisableTxFennic the lanes are left untouched, so this can be
  // called before each mode selection.
  if ((ReadAnalog(hw, MERX_ANALOG_T311_LOOPBACK) & MERX_ANALOG_T311_LOOPBACK_BIT) == 0) return;
  ModifyAnalog(hw, MERX_ANALOG_T311_LOOPBACK, static_cast<UINT8>(~MERX_ANALOG_T311_LOOPBACK_BIT),
               0);
  for (const UINT32 lane : MERX_ANALOG_T311_LANES)
    ModifyAnalog(hw, lane, MERX_ANALOG_T311_LANE_KEPT, 0);
}

HWX_STATUS _HwxMerxSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HWX_LINK_STATE state{};
  state.Size = sizeof state;
  // Queried before anything is changed, so the loopback mode in the record describes the port as
  // it was on entry.
  hwxdev::HwxGetLinkState(Handle, &state);
  merx_hw* hw = _HwxMerxHw(Handle);
  if (hw->phy.type == merx_phy_tn) {
    if (Enable == 1)
      ModifyPhy(Handle, kLineControl, 0xFFFF, MERX_MDIO_CONTROL_LOOPBACK);
    else
      ModifyPhy(Handle, kLineControl, static_cast<UINT16>(~MERX_MDIO_CONTROL_LOOPBACK), 0);
    return HWX_STATUS_SUCCESS;
  }
  if (!Enable) {
    merx_clear_bits(hw, MERX_LINE_LOOPBACK, MERX_LINE_LOOPBACK_EN);
    return HWX_STATUS_SUCCESS;
  }
  // Line loopback is refused while another loopback is reported. Switching it off has no such
  // condition and has already returned above, as has the merx_phy_tn path, which uses its own PHY
  // register.
  if (state.LoopbackMode != HWX_LOOPBACK_MODE_NONE) return HWX_STATUS_NOT_IMPLEMENTED;
  merx_set_bits(hw, MERX_LINE_LOOPBACK, MERX_LINE_LOOPBACK_EN);
  return HWX_STATUS_SUCCESS;
}

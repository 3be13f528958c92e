// The 40G adapter layer's loopback modes. MAC loopback lives in the MAC's
// per-port registers (the port's copy found by the port offset), switch
// loopback in the PF's VSI with a VEB under it, PHY and external loopback
// in the 10GBASE-T board's copper PHY, PMA and PCS loopback in the 25G
// external PHY. The registers go through firmware's register access unless
// said otherwise.
#include "module5/dalv_loopback_i.h"

#include <array>
#include <span>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_common.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_fho_regs.h"
#include "module5/dalv_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kAreaEntry = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kAreaLoopback = HWX_DEBUG_MASK_RESET_DELAY;
constexpr UINT32 kAreaSetEntry = kAreaEntry | kAreaLoopback;

// The VSI's properties.
constexpr UINT16 kVsiSwitchSection = 0x1;
// Set in switch_id only once a VEB exists and cleared again on disable. _HwxDalvGetLoopbackMode
// takes it as one half of the evidence for switch loopback; the other half is the interface's
// IsVsiLbEnabled.
constexpr UINT16 kVsiVebLoopback = 0x2000;
constexpr UINT16 kVsiAllowLoopback = 0x4000;
constexpr UINT8 kVebTrafficClasses = 1;

// The firmware's loopback byte of the link status.
constexpr UINT8 kFirmwarePhyLocal = 1;
constexpr UINT8 kFirmwarePhyRemote = 2;
constexpr UINT8 kFirmwareMacLocal = 4;

// AwaitDrom waits this long before each check, so 5 checks give the PHY loopback about 5 s to come
// up and 10 checks give the external loopback about 10 s, plus the time of the register reads.
constexpr UINT32 kDromChecksMillisecondsApart = 1000;

dalv_hw* Hw(HWX_ADAPTER_HANDLE handle) { return _HwxDalvHw(handle); }
HWX_DALV_INTERFACE* Dalv(HWX_ADAPTER_HANDLE handle) { return _HwxDalvInterface(handle); }

bool Fpga(HWX_ADAPTER_HANDLE handle) { return Hw(handle)->mac.is_fpga != 0; }
bool LoopbackPhyBoard(HWX_ADAPTER_HANDLE handle) {
  return handle->VendorInfo.Device == dalv_loopback_phy_device;
}
bool TwentyFiveGBoard(HWX_ADAPTER_HANDLE handle) {
  return dalv_is_25g_phy_device(handle->VendorInfo.Device);
}
// Ports whose MAC loopback is 0x1E3050's bit rather than 0x1E2000's.
bool FortyGLoopbackPort(HWX_ADAPTER_HANDLE handle) {
  // The 25G board counts as a 40G port here whatever Is40GbCapable says, so setting, clearing and
  // reading back MAC loopback must all choose the register through this one test.
  return Dalv(handle)->Is40GbCapable || TwentyFiveGBoard(handle);
}

// Yields 0 when the access leaves the value unwritten. No status comes back, so a caller cannot
// tell that case from a register that holds 0.
UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  _HwxDalvReadMacRegister32Aq(handle, offset, &value);
  return value;
}
void WriteRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  _HwxDalvWriteMacRegister32Aq(handle, offset, value);
}
// Read, change and write back, so the register's other bits keep the values they had at the read.
void ChangeRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 bits, bool set) {
  const UINT32 value = ReadRegister(handle, offset);
  WriteRegister(handle, offset, set ? value | bits : value & ~bits);
}

// The MAC's loopback bit of the port: its register and bit.
struct LoopbackBit {
  UINT32 Register;
  UINT32 Bit;
};
// Enabling, disabling and detecting MAC loopback all ask here, which keeps them on the same bit.
// The port offset is already added to Register; adding it again would address a different
// register.
LoopbackBit MacLoopbackBit(HWX_ADAPTER_HANDLE handle) {
  const UINT32 offset = _HwxDalvPortRegisterOffset(handle);
  return FortyGLoopbackPort(handle)
             ? LoopbackBit{DALV_PRTMAC_40G_LOOPBACK + offset, DALV_PRTMAC_40G_LOOPBACK_ENABLE}
             : LoopbackBit{DALV_PRTMAC_HSEC_CTL + offset, DALV_PRTMAC_HSEC_CTL_LOOPBACK};
}

// The per-port loopback setting of the hardware record's port.
void SetPortLoopback(HWX_ADAPTER_HANDLE handle, bool on) {
  const UINT8 port = Hw(handle)->port;
  // Ports covered by the table have a register of their own, written whole with an on or off
  // value. Later ports share one indirect register with a bit each: the first port past the table
  // uses bit entry 0, the next one entry 1.
  if (port < DALV_PORT_LOOPBACK.size()) {
    WriteRegister(handle, DALV_PORT_LOOPBACK[port],
                  on ? DALV_PORT_LOOPBACK_ON : DALV_PORT_LOOPBACK_OFF);
    return;
  }
  const size_t indirect = port - DALV_PORT_LOOPBACK.size();
  // A port beyond both tables is left alone without a message.
  if (indirect >= DALV_PORT_LOOPBACK_INDIRECT_BITS.size()) return;
  // The address register must be written before the data register is touched, because the read and
  // the write that follow both go to whatever it selects. The shared register is then changed by
  // one bit, so the other ports' settings stay.
  WriteRegister(handle, DALV_PORT_LOOPBACK_INDIRECT_ADDRESS, DALV_PORT_LOOPBACK_INDIRECT_SELECT);
  ChangeRegister(handle, DALV_PORT_LOOPBACK_INDIRECT_DATA,
                 DALV_PORT_LOOPBACK_INDIRECT_BITS[indirect], on);
}

// The value is zeroed first, so it is defined even when the read fails; callers still check the
// status, since 0 is also a valid register value.
HWX_STATUS PhyRead(HWX_ADAPTER_HANDLE handle, UINT32 page, UINT32 reg, UINT16* value) {
  *value = 0;
  return hwxdev::HwxReadPhyRegister16Ex(handle, page, reg, value);
}

// A failed call's message: the function, the call, the status and its text.
void CallFailed(const CHAR* function, const CHAR* call, HWX_STATUS status) {
  HwxMaskedDebugPrint(kAreaLoopback, "%s: %s failed with error: 0x%x - %s\n", function, call,
                      status, HwxGetStatusCodeDescription(status));
}

// One of a copper PHY loopback's three conditions: a PHY register's masked
// bits equal to a value, or (MAC) any of a link-status register's bits.
struct DromCondition {
  // Selects which fields count. When true, only Register and Unmet are used, and the bits tested
  // are fixed in DromHolds; Page, Mask and Value are then placeholders.
  bool Mac;
  UINT32 Page;
  UINT32 Register;
  UINT16 Mask;
  UINT16 Value;
  // Used as a format string with the function's name as its one argument, so it needs exactly one
  // %s.
  const CHAR* Unmet;
};
// Shared by both loopbacks. The mask 0xFFFF compares the whole register, so a single differing bit
// leaves the condition unmet.
constexpr DromCondition kSecondDromCondition = {
    false,  DALV_COPPER_LOOPBACK_STATE_DEVICE,   DALV_COPPER_LOOPBACK_STATE,
    0xFFFF, DALV_COPPER_LOOPBACK_STATE_IN_FORCE, "%s: 2nd condition does not met\n"};
constexpr std::array<DromCondition, 3> kPhyLoopbackConditions = {{
    {false, DALV_COPPER_PHY_LOOPBACK_DEVICE, DALV_COPPER_PHY_LOOPBACK_CONTROL,
     DALV_COPPER_PHY_LOOPBACK_ENABLED, DALV_COPPER_PHY_LOOPBACK_ENABLED,
     "%s: 1st condition does not met\n"},
    kSecondDromCondition,
    {true, 0, DALV_MAC_LINK_STATUS, 0, 0, "%s: 3rd condition does not met\n"},
}};
// Differs from the PHY loopback in its third condition: the PHY's own autonegotiation status must
// show a link, where the PHY loopback looks at the MAC's link status.
constexpr std::array<DromCondition, 3> kExternalLoopbackConditions = {{
    {false, DALV_COPPER_EXTERNAL_LOOPBACK_DEVICE, DALV_COPPER_EXTERNAL_LOOPBACK_CONTROL,
     DALV_COPPER_EXTERNAL_LOOPBACK, DALV_COPPER_EXTERNAL_LOOPBACK,
     "%s: 1st condition does not met\n"},
    kSecondDromCondition,
    {false, DALV_COPPER_AN_STATUS_DEVICE, DALV_COPPER_AN_STATUS, DALV_COPPER_AN_STATUS_LINKED,
     DALV_COPPER_AN_STATUS_LINKED, "%s: 3rd condition does not met\n"},
}};

// A copper PHY loopback: its conditions, the message when they hold and
// how many checks turning it on makes.
struct DromLoopback {
  // Only a view: the arrays it points to must outlive it, which the namespace-scope constants do.
  std::span<const DromCondition> Conditions;
  const CHAR* Holds;
  UINT32 Checks;
};
constexpr DromLoopback kPhyLoopback = {kPhyLoopbackConditions, "%s: INFO PHY loopback set\n", 5};
constexpr DromLoopback kExternalLoopback = {kExternalLoopbackConditions,
                                            "%s: INFO external loopback set\n", 10};

// Checks the conditions in table order and stops at the first one unmet, so a log shows only the
// earliest failure of each pass. It changes no register, and therefore serves both as the repeated
// check while turning a loopback on and as the one-time query of the current mode.
bool DromHolds(HWX_ADAPTER_HANDLE handle, const CHAR* function, const DromLoopback& loopback) {
  for (const DromCondition& condition : loopback.Conditions) {
    bool met = false;
    if (condition.Mac) {
      // The table holds the register's base address; the port's offset is added here.
      const UINT32 status = ReadRegister(handle, condition.Register + _HwxDalvPortRegisterOffset(handle));
      met = (status & DALV_MAC_LINK_STATUS_LOOPBACK) != 0;
    } else {
      UINT16 value = 0;
      const HWX_STATUS status = PhyRead(handle, condition.Page, condition.Register, &value);
      // A failed read counts as the loopback not being in force. During AwaitDrom it costs one
      // check, and the next one starts again from the first condition.
      if (status != HWX_STATUS_SUCCESS) {
        CallFailed(function, "HwxReadPhyRegister16Ex", status);
        return false;
      }
      met = (value & condition.Mask) == condition.Value;
    }
    if (!met) {
      HwxMaskedDebugPrint(kAreaLoopback, condition.Unmet, function);
      return false;
    }
  }
  HwxMaskedDebugPrint(kAreaLoopback, loopback.Holds, function);
  return true;
}

// Takes the PHY link from the firmware on every port; FALSE after the
// message when the firmware refuses.
bool TakePhyFromFirmware(HWX_ADAPTER_HANDLE handle, const CHAR* function) {
  const HWX_STATUS status = _HwxDalvSetPhyDebugMode(handle, TRUE, TRUE);
  // Nothing has been written to the PHY yet at this point, so a caller can simply give up on
  // false.
  if (status == HWX_STATUS_SUCCESS) return true;
  CallFailed(function, "_HwxDalvSetPhyDebugMode", status);
  return false;
}

bool PhyWrite(HWX_ADAPTER_HANDLE handle, const CHAR* function, UINT32 page, UINT32 reg,
              UINT16 value) {
  const HWX_STATUS status = hwxdev::HwxWritePhyRegister16Ex(handle, page, reg, value);
  if (status == HWX_STATUS_SUCCESS) return true;
  CallFailed(function, "HwxWritePhyRegister16Ex", status);
  return false;
}

// Sets or clears the external loopback bit.
bool ChangeExternalBit(HWX_ADAPTER_HANDLE handle, const CHAR* function, bool set) {
  UINT16 value = 0;
  const HWX_STATUS status = PhyRead(handle, DALV_COPPER_EXTERNAL_LOOPBACK_DEVICE,
                                    DALV_COPPER_EXTERNAL_LOOPBACK_CONTROL, &value);
  // Without a valid value there is nothing to merge the bit into; writing back the zeroed value
  // would wipe the register's other bits.
  if (status != HWX_STATUS_SUCCESS) {
    CallFailed(function, "HwxReadPhyRegister16Ex", status);
    return false;
  }
  value = set ? value | DALV_COPPER_EXTERNAL_LOOPBACK : value & ~DALV_COPPER_EXTERNAL_LOOPBACK;
  return PhyWrite(handle, function, DALV_COPPER_EXTERNAL_LOOPBACK_DEVICE,
                  DALV_COPPER_EXTERNAL_LOOPBACK_CONTROL, value);
}

// The link control set for a copper PHY loopback, then its checks, 1 s
// apart.
bool AwaitDrom(HWX_ADAPTER_HANDLE handle, const CHAR* function, const DromLoopback& loopback) {
  // Written whole rather than merged with the register's current contents. It comes before the
  // polling because the PHY loopback's third condition reads the MAC's link status.
  WriteRegister(handle, DALV_PRTMAC_LINK_CONTROL + _HwxDalvPortRegisterOffset(handle),
                DALV_PRTMAC_LINK_CONTROL_PHY_LOOPBACK);
  // The wait comes before the read, so even a loopback that is up at once takes a full second to
  // be reported.
  return _HwxPollFor(
      {loopback.Checks, _HwxMilliseconds(kDromChecksMillisecondsApart), HwxPollOrder::kWaitThenRead},
      [&] { return DromHolds(handle, function, loopback); });
}

// Gives the PHY link back to the firmware.
void GivePhyToFirmware(HWX_ADAPTER_HANDLE handle) { _HwxDalvSetPhyDebugMode(handle, FALSE, FALSE); }

// A mode on a copper PHY loopback of the 10GBASE-T board; one that does not
// come up is turned off again.
BOOLEAN EnableOrUndo(HWX_ADAPTER_STRUCTURE* adapter, BOOLEAN (*enable)(HWX_ADAPTER_STRUCTURE*),
                     BOOLEAN (*disable)(HWX_ADAPTER_STRUCTURE*)) {
  // A failed enable may already have taken the PHY from the firmware and set the loopback bit. The
  // disable function clears the bit and, once that write succeeds, hands the PHY back. Its result
  // is dropped because the answer is FALSE either way.
  if (enable(adapter)) return TRUE;
  disable(adapter);
  return FALSE;
}

// Expects no loopback to be active; _HwxDalvSetLoopbackMode clears the old one first. A mode the
// board does not have answers FALSE with nothing changed.
BOOLEAN SetMode(HWX_ADAPTER_STRUCTURE* adapter, HWX_LOOPBACK_MODE mode) {
  switch (mode) {
    case HWX_LOOPBACK_MODE_MAC:
      // The VSI must allow loopback before the MAC is switched over; when that fails, the MAC's
      // registers are not touched.
      if (_HwxDalvSetLoopbackOnSwitch(adapter, HWX_LOOPBACK_MODE_MAC, TRUE) != HWX_STATUS_SUCCESS)
        return FALSE;
      return _HwxDalvSetLoopbackModeMac(adapter, TRUE);
    case HWX_LOOPBACK_MODE_PHY:
      // On the 25G board, PHY mode means PMA loopback, and PhyMode translates it back the same
      // way. The 10GBASE-T board uses its copper PHY instead.
      if (TwentyFiveGBoard(adapter)) return _HwxDalvFhoSetPmaLoopback(adapter, TRUE);
      if (LoopbackPhyBoard(adapter))
        return EnableOrUndo(adapter, _HwxDalvEnablePhyLoopbackDrom,
                            _HwxDalvDisablePhyLoopbackDrom);
      return FALSE;
    case HWX_LOOPBACK_MODE_EXTERNAL:
      if (LoopbackPhyBoard(adapter))
        return EnableOrUndo(adapter, _HwxDalvEnableExternalLoopbackDrom,
                            _HwxDalvDisableExternalLoopbackDrom);
      return FALSE;
    case HWX_LOOPBACK_MODE_SWITCH:
      if (_HwxDalvSetLoopbackOnSwitch(adapter, HWX_LOOPBACK_MODE_SWITCH, TRUE) !=
          HWX_STATUS_SUCCESS)
        return FALSE;
      // Set only after the switch accepted the change. Without this flag _HwxDalvGetLoopbackMode
      // does not report switch loopback, and a later request for NONE would find nothing to undo.
      Dalv(adapter)->IsVsiLbEnabled = TRUE;
      return TRUE;
    case HWX_LOOPBACK_MODE_PCS:
      return TwentyFiveGBoard(adapter) ? _HwxDalvFhoSetPcsLoopback(adapter, TRUE) : FALSE;
    default:
      return FALSE;
  }
}

// Takes the mode that was detected, not the one requested, since each mode is undone in a
// different place.
BOOLEAN UndoMode(HWX_ADAPTER_STRUCTURE* adapter, HWX_LOOPBACK_MODE current) {
  switch (current) {
    case HWX_LOOPBACK_MODE_MAC:
      // The status is ignored so that the MAC is taken out of loopback even when the VSI cannot be
      // changed.
      _HwxDalvSetLoopbackOnSwitch(adapter, HWX_LOOPBACK_MODE_MAC, FALSE);
      return _HwxDalvSetLoopbackModeMac(adapter, FALSE);
    case HWX_LOOPBACK_MODE_PHY:
      if (TwentyFiveGBoard(adapter)) return _HwxDalvFhoSetPmaLoopback(adapter, FALSE);
      if (LoopbackPhyBoard(adapter)) return _HwxDalvDisablePhyLoopbackDrom(adapter);
      return FALSE;
    case HWX_LOOPBACK_MODE_EXTERNAL:
      return LoopbackPhyBoard(adapter) ? _HwxDalvDisableExternalLoopbackDrom(adapter) : FALSE;
    case HWX_LOOPBACK_MODE_SWITCH: {
      const HWX_STATUS status =
          _HwxDalvSetLoopbackOnSwitch(adapter, HWX_LOOPBACK_MODE_SWITCH, FALSE);
      // Cleared whatever the status, so switch loopback is no longer reported afterwards; the
      // status still decides the return value.
      Dalv(adapter)->IsVsiLbEnabled = FALSE;
      return status == HWX_STATUS_SUCCESS;
    }
    case HWX_LOOPBACK_MODE_PCS:
      return TwentyFiveGBoard(adapter) ? _HwxDalvFhoSetPcsLoopback(adapter, FALSE) : FALSE;
    default:
      return FALSE;
  }
}

// The mode the external PHYs show; NONE when neither shows one.
HWX_STATUS PhyMode(HWX_ADAPTER_HANDLE handle, HWX_LOOPBACK_MODE* mode) {
  // Writes the mode only when it finds one, so the caller must pass it in as NONE. On this board a
  // failed PHY read just means no loopback and the status stays success, while the 25G path below
  // returns the read's error.
  if (LoopbackPhyBoard(handle)) {
    // Checked before PHY loopback, so external wins should both sets of conditions hold; they
    // share the second condition and differ in the first and third.
    if (_HwxDalvIsExternalLoopbackDromEnabled(handle))
      *mode = HWX_LOOPBACK_MODE_EXTERNAL;
    else if (_HwxDalvIsPhyLoopbackDromEnabled(handle))
      *mode = HWX_LOOPBACK_MODE_PHY;
    return HWX_STATUS_SUCCESS;
  }
  if (!TwentyFiveGBoard(handle)) return HWX_STATUS_SUCCESS;
  UINT16 value = 0;
  HWX_STATUS status = PhyRead(handle, DALV_FHO_PCS_DEVICE, DALV_FHO_PCS_LOOPBACK_CONTROL, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  // PCS is looked at first: with both bits set the answer is PCS, and the PMA register is not
  // read.
  if (value & DALV_FHO_PCS_LOOPBACK) {
    *mode = HWX_LOOPBACK_MODE_PCS;
    return HWX_STATUS_SUCCESS;
  }
  status = PhyRead(handle, DALV_FHO_PMA_DEVICE, DALV_FHO_PMA_LOOPBACK_CONTROL, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (value & DALV_FHO_PMA_LOOPBACK) {
    HwxMaskedDebugPrint(kAreaLoopback, "PMA loopback is set.\n");
    *mode = HWX_LOOPBACK_MODE_PHY;
  }
  return HWX_STATUS_SUCCESS;
}

// Compares the whole byte, not single bits: 4 gives MAC, while 5, which combines two of the
// values, falls through to NONE.
HWX_LOOPBACK_MODE FirmwareMode(UINT8 loopback) {
  switch (loopback) {
    case kFirmwarePhyLocal:
      return HWX_LOOPBACK_MODE_PHY;
    case kFirmwarePhyRemote:
      return HWX_LOOPBACK_MODE_EXTERNAL;
    case kFirmwareMacLocal:
      return HWX_LOOPBACK_MODE_MAC;
    default:
      return HWX_LOOPBACK_MODE_NONE;
  }
}

}  // namespace

BOOLEAN _HwxDalvSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE Mode) {
  HwxMaskedDebugPrint(kAreaSetEntry, "Entering %s\n", __func__);
  // The FPGA boards skip the query and the undo step, as they have a single loopback bit that is
  // simply set or cleared.
  if (Fpga(Adapter)) return _HwxDalvSetLoopbackModeFpga(Adapter, Mode);
  HWX_LOOPBACK_MODE current = HWX_LOOPBACK_MODE_NONE;
  if (_HwxDalvGetLoopbackMode(Adapter, &current) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaLoopback, "ERROR: Failed to get Loopback mode\n");
    return FALSE;
  }
  // Returning here keeps a repeated request from running the enable steps twice. That matters for
  // MAC loopback, where a second run would overwrite the saved link control with the loopback's
  // own value.
  if (current == Mode) return TRUE;
  if (Mode == HWX_LOOPBACK_MODE_NONE) return UndoMode(Adapter, current);
  // Modes are never switched directly. Going from PHY to MAC, the inner call asks for NONE,
  // detects PHY and undoes it, and only then does SetMode turn MAC on. The recursion is one level
  // deep, because a request for NONE returns before reaching this line.
  if (current != HWX_LOOPBACK_MODE_NONE &&
      !_HwxDalvSetLoopbackMode(Adapter, HWX_LOOPBACK_MODE_NONE)) {
    HwxMaskedDebugPrint(kAreaLoopback, "ERROR: Failed to reset Loopback mode to LPBK_NONE\n");
    return FALSE;
  }
  return SetMode(Adapter, Mode);
}

HWX_STATUS _HwxDalvGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s\n", __func__);
  if (Fpga(Handle)) {
    UINT32 value = 0;
    // Uses direct register access and no port offset, matching _HwxDalvSetLoopbackModeFpga.
    hwxdev::HwxReadMacRegister32(Handle, DALV_PRTMAC_HSEC_CTL, &value);
    *Mode =
        (value & DALV_PRTMAC_HSEC_CTL_LOOPBACK) ? HWX_LOOPBACK_MODE_MAC : HWX_LOOPBACK_MODE_NONE;
    return HWX_STATUS_SUCCESS;
  }
  HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  dalv_hw* hw = Hw(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  dalv_link_status link{};
  const dalv_status_code code = dalv_aq_get_link_info(hw, TRUE, &link, nullptr);
  // The search goes on after a failure, so a mode can still be found in the registers, but the
  // error status is kept. _HwxDalvSetLoopbackMode then refuses to change anything.
  if (code != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaLoopback, "ERROR: failed to get link info - HW status = %x\n",
                        hw->aq.asq_last_status);
    status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  *Mode = FirmwareMode(link.loopback);
  // The sources are asked in order: firmware, external PHY, then VSI and MAC. The first of the
  // earlier ones to show a mode ends the search.
  if (*Mode != HWX_LOOPBACK_MODE_NONE) return status;

  const HWX_STATUS phy = PhyMode(Handle, Mode);
  if (phy != HWX_STATUS_SUCCESS) return phy;
  if (*Mode != HWX_LOOPBACK_MODE_NONE) return status;

  // A failed query is only logged and leaves the status as it was. Switch loopback needs both the
  // VSI's bit and the driver's own flag, because MAC loopback can create a VEB and set the same
  // bit without meaning switch mode.
  if (dalv_aq_get_vsi_params(hw, &dalv->VsiCtx, nullptr) != DALV_SUCCESS)
    HwxMaskedDebugPrint(kAreaLoopback, "ERROR: failed to get VSI parameters\n");
  else if ((dalv->VsiCtx.info.switch_id & kVsiVebLoopback) && dalv->IsVsiLbEnabled)
    *Mode = HWX_LOOPBACK_MODE_SWITCH;
  const LoopbackBit mac = MacLoopbackBit(Handle);
  // Read last and allowed to replace SWITCH: when the MAC bit is set, MAC is the answer whatever
  // the VSI shows.
  if (ReadRegister(Handle, mac.Register) & mac.Bit) *Mode = HWX_LOOPBACK_MODE_MAC;
  return status;
}

BOOLEAN _HwxDalvSetLoopbackModeMac(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN Enable) {
  HwxMaskedDebugPrint(kAreaEntry, "Entering %s\n", __func__);
  HWX_DALV_INTERFACE* dalv = Dalv(Adapter);
  const UINT32 linkControl = DALV_PRTMAC_LINK_CONTROL + _HwxDalvPortRegisterOffset(Adapter);
  const LoopbackBit loopback = MacLoopbackBit(Adapter);
  UINT32 value = ReadRegister(Adapter, linkControl);
  if (Enable) {
    // Must be saved before the register is changed, as the disable path takes the restored bits
    // from here. Enabling therefore has to come before disabling.
    dalv->SavedMacLinkControl = value;
    value = (value & DALV_PRTMAC_LINK_CONTROL_ON_KEEP) | DALV_PRTMAC_LINK_CONTROL_ON_SET;
    UINT32 speed = DALV_PRTMAC_LINK_CONTROL_SPEED_OTHER;
    if (dalv->Is40GbCapable) {
      speed = DALV_PRTMAC_LINK_CONTROL_SPEED_40G;
    } else if (TwentyFiveGBoard(Adapter)) {
      // Unlike TakePhyFromFirmware, the last argument is FALSE, so this does not ask for every
      // port. The disable path gives the PHY back.
      _HwxDalvSetPhyDebugMode(Adapter, TRUE, FALSE);
      value = (value & DALV_PRTMAC_LINK_CONTROL_25G_KEEP) | DALV_PRTMAC_LINK_CONTROL_25G_SET;
      speed = DALV_PRTMAC_LINK_CONTROL_SPEED_40G;
    }
    ChangeRegister(Adapter, loopback.Register, loopback.Bit, true);
    // The clear mask is applied last, so its bits end up 0 even if the kept, set or speed bits
    // contain them.
    WriteRegister(Adapter, linkControl, (value | speed) & ~DALV_PRTMAC_LINK_CONTROL_ON_CLEAR);
    SetPortLoopback(Adapter, true);
    return TRUE;
  }
  ChangeRegister(Adapter, loopback.Register, loopback.Bit, false);
  // Combines two sources: the register's present value supplies the bits under the OFF_KEEP mask,
  // and the value saved at enable supplies the RESTORED bits. Anything in neither mask is written
  // as 0.
  WriteRegister(Adapter, linkControl,
                (value & DALV_PRTMAC_LINK_CONTROL_OFF_KEEP) |
                    (dalv->SavedMacLinkControl & DALV_PRTMAC_LINK_CONTROL_RESTORED));
  SetPortLoopback(Adapter, false);
  // Only after the MAC is out of loopback does the firmware get the 25G PHY back.
  if (TwentyFiveGBoard(Adapter)) _HwxDalvSetPhyDebugMode(Adapter, FALSE, FALSE);
  return TRUE;
}

HWX_STATUS _HwxDalvSetLoopbackOnSwitch(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE Mode,
                                       BOOLEAN Enable) {
  HWX_DALV_INTERFACE* dalv = Dalv(Adapter);
  dalv_hw* hw = Hw(Adapter);
  // A reference into the stored context, so it shows the values the query below fills in, and
  // changes made through it are what the update at the end sends.
  dalv_aqc_vsi_properties_data& info = dalv->VsiCtx.info;
  if (dalv_aq_get_vsi_params(hw, &dalv->VsiCtx, nullptr) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaLoopback, "ERROR: failed to get VSI parameters\n");
    return HWX_STATUS_CONFIGURATION_FAILED;
  }
  // MAC loopback needs a VEB only on this one chip; on the others it just changes the VSI's switch
  // section.
  const bool veb = Mode == HWX_LOOPBACK_MODE_SWITCH || Adapter->HwxMacType == HWX_MAC_TYPE_DALV_T404;
  if (Enable) {
    // Drops the section flags the query returned, so that the update carries the switch section
    // alone.
    info.valid_sections = 0;
    if (veb) {
      HwxMaskedDebugPrint(kAreaLoopback, "Create VEB\n");
      // Zero stands for no VEB, and the disable path skips the deletion when it finds it.
      dalv->VebCtx.seid = 0;
      // The new VEB is given the VSI's uplink and the VSI itself as its two ends. The flag after
      // the traffic classes is FALSE for PF 0 and TRUE for every other PF.
      const dalv_status_code code = dalv_aq_add_veb(
          hw, dalv->VsiCtx.uplink_seid, static_cast<UINT16>(dalv->VsiSeid), kVebTrafficClasses,
          static_cast<BOOLEAN>(hw->pf_id != 0), &dalv->VebCtx.seid, FALSE, nullptr);
      if (code == DALV_SUCCESS)
        info.switch_id |= kVsiVebLoopback;
      else
        HwxMaskedDebugPrint(kAreaLoopback, "ERROR: Cannot create VEB - HwStatus=%x\n",
                            hw->aq.asq_last_status);
    }
    info.valid_sections |= kVsiSwitchSection;
    info.switch_id |= kVsiAllowLoopback;
  } else {
    if (veb) {
      HwxMaskedDebugPrint(kAreaLoopback, "Disable VEB.\n");
      const UINT16 seid = dalv->VebCtx.seid;
      if (seid != 0) {
        // Only asks whether the element still exists, hence the null outputs. A VEB that is
        // already gone is no error: the code warns and goes on to clear the VSI's bit.
        if (dalv_aq_get_veb_parameters(hw, seid, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr) != DALV_SUCCESS) {
          HwxMaskedDebugPrint(kAreaLoopback, "WARNING: Cannot find specified VEB with SEID: 0x%X.\n",
                              seid);
        } else if (dalv_aq_delete_element(hw, seid, nullptr) != DALV_SUCCESS) {
          HwxMaskedDebugPrint(kAreaLoopback, "ERROR: Can't disable VEB with SEID: 0x%X.\n", seid);
          // Leaves before the stored SEID is zeroed, so a later disable can try to delete the same
          // VEB again. The VSI is not updated in this case.
          return HWX_STATUS_CONFIGURATION_FAILED;
        }
      }
      dalv->VebCtx.seid = 0;
    }
    info.valid_sections |= kVsiSwitchSection;
    info.switch_id &= static_cast<UINT16>(~kVsiVebLoopback);
  }
  if (dalv_aq_update_vsi_params(hw, &dalv->VsiCtx, nullptr) == DALV_SUCCESS)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaLoopback, "ERROR: failed to update VSI parameters\n");
  // A failed update counts as an error only when enabling. Disabling can thus fail only through
  // the first query or the VEB's deletion.
  return Enable ? HWX_STATUS_CONFIGURATION_FAILED : HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxDalvSetLoopbackModeFpga(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE Mode) {
  if (Mode != HWX_LOOPBACK_MODE_MAC && Mode != HWX_LOOPBACK_MODE_NONE) {
    HwxMaskedDebugPrint(
        kAreaLoopback,
        "ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n");
    return FALSE;
  }
  UINT32 value = 0;
  // The other bits of the register are preserved; the access is direct, not through the firmware.
  hwxdev::HwxReadMacRegister32(Adapter, DALV_PRTMAC_HSEC_CTL, &value);
  value = Mode == HWX_LOOPBACK_MODE_MAC ? value | DALV_PRTMAC_HSEC_CTL_LOOPBACK
                                        : value & ~DALV_PRTMAC_HSEC_CTL_LOOPBACK;
  hwxdev::HwxWriteMacRegister32(Adapter, DALV_PRTMAC_HSEC_CTL, value);
  return TRUE;
}

BOOLEAN _HwxDalvEnablePhyLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The PHY must be taken first, then written, then polled. A failure at a later step returns with
  // the PHY still taken, and leaves the cleanup to EnableOrUndo; a direct caller has to call the
  // disable function itself.
  if (!TakePhyFromFirmware(Adapter, __func__)) return FALSE;
  if (!PhyWrite(Adapter, __func__, DALV_COPPER_PHY_LOOPBACK_DEVICE,
                DALV_COPPER_PHY_LOOPBACK_CONTROL, DALV_COPPER_PHY_LOOPBACK_ON))
    return FALSE;
  return AwaitDrom(Adapter, __func__, kPhyLoopback);
}

BOOLEAN _HwxDalvDisablePhyLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The loopback is turned off while the PHY is still held. If this write fails, the PHY is not
  // handed back.
  if (!PhyWrite(Adapter, __func__, DALV_COPPER_PHY_LOOPBACK_DEVICE,
                DALV_COPPER_PHY_LOOPBACK_CONTROL, DALV_COPPER_PHY_LOOPBACK_OFF))
    return FALSE;
  GivePhyToFirmware(Adapter);
  return TRUE;
}

BOOLEAN _HwxDalvIsPhyLoopbackDromEnabled(HWX_ADAPTER_STRUCTURE* Adapter) {
  // A single check without waiting. It logs the unmet condition, so such messages also appear
  // during an ordinary mode query.
  return DromHolds(Adapter, __func__, kPhyLoopback);
}

BOOLEAN _HwxDalvEnableExternalLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter) {
  if (!TakePhyFromFirmware(Adapter, __func__)) return FALSE;
  // Changes one bit of the control register, where the PHY loopback writes its register whole with
  // an on or off value.
  if (!ChangeExternalBit(Adapter, __func__, true)) return FALSE;
  return AwaitDrom(Adapter, __func__, kExternalLoopback);
}

BOOLEAN _HwxDalvDisableExternalLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter) {
  if (!ChangeExternalBit(Adapter, __func__, false)) return FALSE;
  GivePhyToFirmware(Adapter);
  return TRUE;
}

BOOLEAN _HwxDalvIsExternalLoopbackDromEnabled(HWX_ADAPTER_STRUCTURE* Adapter) {
  return DromHolds(Adapter, __func__, kExternalLoopback);
}

HWX_STATUS _HwxDalvSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // The braced list needs both pairs to have the same type, so the offset and bit constants of the
  // two registers must keep matching types. No port offset is added: the same two registers are
  // changed whichever port the handle belongs to.
  for (const auto& [offset, bit] :
       {std::pair{DALV_LINE_LOOPBACK_MAC, DALV_LINE_LOOPBACK_MAC_ENABLE},
        std::pair{DALV_LINE_LOOPBACK_PCS, DALV_LINE_LOOPBACK_PCS_ENABLE}}) {
    UINT32 value = 0;
    hwxdev::HwxReadMacRegister32(Handle, offset, &value);
    hwxdev::HwxWriteMacRegister32(Handle, offset, Enable ? value | bit : value & ~bit);
  }
  return HWX_STATUS_SUCCESS;
}

// The 40G adapter layer's line services of the 25G external PHY. Its
// registers are reached by MDIO device and register through the generic
// PHY register access.
#include "module5/dalv_fho_i.h"

#include <array>
#include <span>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "module5/dalv_fho_regs.h"
#include "module5/dalv_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;

// ---------------------------------------------------------------------------
// FEC: per line.

constexpr UINT8 kLastLine = 4;

// The FEC mode's bits.
constexpr UINT32 kModeLaneFec = 1u << 0;
// Only counts together with kModeLaneFec, and ends up as bit 0 of the lane FEC register's value.
constexpr UINT32 kModeLaneBit0 = 1u << 1;
// Picks which of the two lane FEC kinds is written; like kModeLaneBit0 it has no effect while
// kModeLaneFec is clear.
constexpr UINT32 kModeLaneKind = 1u << 2;
constexpr UINT32 kModeBaseR = 1u << 3;
// A refinement of kModeBaseR: on its own it is ignored when setting, and it is not reported
// without kModeBaseR when reading.
constexpr UINT32 kModeBaseRError = 1u << 4;

// The PMA device's register numbers for one line and one side, worked out once so that reading and
// setting the FEC mode address the same registers.
struct FecRegisters {
  UINT32 Control;
  UINT32 Ability;
  UINT32 LaneFec;
  UINT32 LinkControl;
};

// Each line's block lies one stride after the previous one, and the host side adds a fixed offset
// to the line side. The ability register sits directly below the control register, and the lane
// FEC register at a fixed distance from it. The link control registers have their own base per
// side and their own stride. The line is not range-checked here, so callers must do that first.
FecRegisters FecRegistersOf(UINT8 line, BOOLEAN hostSide) {
  const UINT32 control = line * DALV_FHO_FEC_LINE_STRIDE + DALV_FHO_FEC_CONTROL +
                         (hostSide ? DALV_FHO_FEC_HOST_SIDE : 0);
  const UINT32 linkControl = (hostSide ? DALV_FHO_LINK_CONTROL_HOST : DALV_FHO_LINK_CONTROL_LINE) +
                             line * DALV_FHO_LINK_CONTROL_STRIDE;
  return {control, control - 1, control + DALV_FHO_LANE_FEC_OFFSET, linkControl};
}

// ---------------------------------------------------------------------------
// Loopbacks.

// A loopback's lanes: the device, its lanes' control registers and the bit.
struct LaneLoopback {
  UINT32 Device;
  // A view only: the register table it points at must outlive this struct.
  std::span<const UINT32> Registers;
  UINT16 Bit;
};
constexpr LaneLoopback kPmaLoopback = {DALV_FHO_PMA_DEVICE, DALV_FHO_PMA_LOOPBACK_REGISTERS,
                                       DALV_FHO_PMA_LOOPBACK};
constexpr LaneLoopback kPcsLoopback = {DALV_FHO_PCS_DEVICE, DALV_FHO_PCS_LOOPBACK_REGISTERS,
                                       DALV_FHO_PCS_LOOPBACK};

// ---------------------------------------------------------------------------
// Temperature.

constexpr int kTemperatureOffset = 75;
// How long the trigger bit stays raised before it is cleared; a temperature read blocks its caller
// for at least this time.
constexpr UINT32 kMeasureMilliseconds = 50;
// The temperature's failure messages.
constexpr UINT32 kTemperatureMessages = HWX_DEBUG_MASK_PHY_ACCESS;

// ---------------------------------------------------------------------------

// Sets (on) or clears the bits.
HWX_STATUS Switch(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT32 reg, UINT16 bits, bool on) {
  // The complement is computed as an int, so it is narrowed back to the register's 16 bits before
  // it serves as the keep mask.
  return _HwxDalvFhoModifyRegister(handle, device, reg, static_cast<UINT16>(~bits), on ? bits : 0);
}

// Shared by the PMA and PCS loopbacks, which differ only in device, registers and bit. Enabling
// goes from debug mode to the forced link to the lane bits; disabling clears the lane bits first,
// then leaves debug mode and resets the link. Any checked step that fails ends the call with
// FALSE, and the steps already done stay in effect.
BOOLEAN SetLoopback(HWX_ADAPTER_HANDLE handle, const LaneLoopback& loopback, BOOLEAN enable) {
  // The link is forced only once debug mode has been entered, and no loopback bit is touched
  // unless both succeeded.
  if (enable && (_HwxDalvSetPhyDebugMode(handle, TRUE, FALSE) != HWX_STATUS_SUCCESS ||
                 _HwxDalvFhoForceLinkOnPhy(handle) != HWX_STATUS_SUCCESS))
    return FALSE;
  for (const UINT32 reg : loopback.Registers)
    if (Switch(handle, loopback.Device, reg, loopback.Bit, enable) != HWX_STATUS_SUCCESS)
      return FALSE;
  if (enable) return TRUE;
  if (_HwxDalvSetPhyDebugMode(handle, FALSE, FALSE) != HWX_STATUS_SUCCESS) return FALSE;
  // The current settings are read first so that the reset changes only autonegotiation and the
  // loopback mode and carries the rest over. The results of these two calls do not affect the
  // return value.
  HWX_LINK_SETTINGS settings{};
  hwxdev::HwxGetLinkSettings(handle, &settings);
  settings.AutoNegEnabled = TRUE;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  hwxdev::HwxResetLink(handle, &settings, nullptr);
  return TRUE;
}

// A failure's message at the temperature mask; the status goes through.
HWX_STATUS Failed(HWX_STATUS status, const char* message) {
  // The message is passed as an argument to "%s", so a percent sign in it would not be taken as a
  // format.
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kTemperatureMessages, "%s", message);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers.

HWX_STATUS _HwxDalvFhoReadRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Device, UINT32 Register,
                                   UINT16* Value) {
  return hwxdev::HwxReadPhyRegister16Ex(Handle, Device, Register, Value);
}

HWX_STATUS _HwxDalvFhoWriteRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Device, UINT32 Register,
                                    UINT16 Value) {
  return hwxdev::HwxWritePhyRegister16Ex(Handle, Device, Register, Value);
}

// Read-modify-write: bits in Keep survive, all others are cleared, then the bits in Set are
// raised. For example, 0x00F3 with Keep 0xFFF0 and Set 0x0004 becomes 0x00F4. Nothing is written
// if the read fails. No lock is taken here, so a change made to the register between the read and
// the write is lost.
HWX_STATUS _HwxDalvFhoModifyRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Device, UINT32 Register,
                                     UINT16 Keep, UINT16 Set) {
  UINT16 value = 0;
  const HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, Device, Register, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvFhoWriteRegister(Handle, Device, Register,
                                  static_cast<UINT16>((value & Keep) | Set));
}

// ---------------------------------------------------------------------------
// FEC and line loopback.

HWX_STATUS _HwxDalvFhoGetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32* FecMode) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  if (Line > kLastLine) return 1;
  const FecRegisters regs = FecRegistersOf(Line, HostSide);
  UINT16 control = 0;
  UINT16 lane = 0;
  UINT16 ability = 0;
  // Each read runs only if the one before it succeeded, and *FecMode is written only after all
  // three did.
  HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Control, &control);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.LaneFec, &lane);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Ability, &ability);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The lane register's values 4-7 map back to the mode's bits 0-2.
  const UINT32 value = lane & DALV_FHO_LANE_FEC_VALUE_MASK;
  // Undoes the encoding of the set function. With a three-bit mask, 4 gives 5, 5 gives 7, 6 gives
  // 9 & 7 = 1 and 7 gives 11 & 7 = 3. Bit 0 is thus set for all four, bit 1 follows the value's
  // low bit, and bit 2 is set for 4 and 5 only. A value without the on bit means no lane FEC.
  UINT32 mode =
      (value & DALV_FHO_LANE_FEC_ON) != 0 ? (2 * value - 3) & DALV_FHO_LANE_FEC_VALUE_MASK : 0;
  // Base-R FEC is reported only where it is both switched on and supported; this relies on the two
  // registers using the same bit positions.
  const UINT16 both = control & ability;
  if ((both & DALV_FHO_FEC_BASE_R) != 0)
    mode |= (both & DALV_FHO_FEC_BASE_R_ERROR) != 0 ? kModeBaseR | kModeBaseRError : kModeBaseR;
  *FecMode = mode;
  return HWX_STATUS_SUCCESS;
}

// Reads what the PHY supports, clears the link control enable bit, then writes the control and
// lane FEC registers. Both are written in full, so a mode of 0 turns both kinds of FEC off. A
// base-R request the ability register does not back is dropped without an error, so read the mode
// back to learn what took effect.
HWX_STATUS _HwxDalvFhoSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32 FecMode) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  if (Line > kLastLine) return 1;
  const FecRegisters regs = FecRegistersOf(Line, HostSide);
  UINT16 ability = 0;
  // The ability is read before anything is changed, so a failure here leaves the line as it was.
  // The enable bit cleared next is not set again by this function.
  HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Ability, &ability);
  if (status == HWX_STATUS_SUCCESS)
    status =
        Switch(Handle, DALV_FHO_PMA_DEVICE, regs.LinkControl, DALV_FHO_LINK_CONTROL_ENABLE, false);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 control = 0;
  if ((FecMode & kModeBaseR) != 0 && (ability & DALV_FHO_FEC_BASE_R) != 0) {
    // Error indication needs its own ability bit; without it, plain base-R FEC is still enabled.
    const bool error =
        (FecMode & kModeBaseRError) != 0 && (ability & DALV_FHO_FEC_BASE_R_ERROR) != 0;
    control = error ? DALV_FHO_FEC_BASE_R | DALV_FHO_FEC_BASE_R_ERROR : DALV_FHO_FEC_BASE_R;
  }
  UINT16 lane = 0;
  // The kind constant supplies the upper bits and kModeLaneBit0 the lowest one. Without
  // kModeLaneFec the value stays 0, whatever the other lane bits say.
  if ((FecMode & kModeLaneFec) != 0)
    lane = static_cast<UINT16>(((FecMode & kModeLaneKind) != 0 ? DALV_FHO_LANE_FEC_KIND_SET
                                                               : DALV_FHO_LANE_FEC_KIND_CLEAR) |
                               ((FecMode & kModeLaneBit0) != 0 ? 1 : 0));
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Control, control);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_PMA_DEVICE, regs.LaneFec, lane);
  return status;
}

// Unlike the PMA and PCS loopbacks, this changes only its own register bits: no debug mode, no
// forced link and no link reset.
HWX_STATUS _HwxDalvFhoSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  return Switch(Handle, DALV_FHO_PCS_DEVICE, DALV_FHO_LINE_LOOPBACK, DALV_FHO_LINE_LOOPBACK_BITS,
                Enable != FALSE);
}

// ---------------------------------------------------------------------------
// PMA and PCS loopback and the forced link.

BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  return SetLoopback(Handle, kPmaLoopback, Enable);
}

BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  return SetLoopback(Handle, kPcsLoopback, Enable);
}

// Runs two register tables in order, first clearing bits, then writing whole values, and then
// forces the link on the MAC side. After a failure the remaining entries are skipped, the MAC is
// left alone and that first failure is returned.
HWX_STATUS _HwxDalvFhoForceLinkOnPhy(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const dalv_fho_cleared_bits& each : DALV_FHO_FORCE_LINK_CLEARED)
    if (status == HWX_STATUS_SUCCESS)
      status =
          _HwxDalvFhoModifyRegister(Handle, each.Where.Device, each.Where.Register, each.Keep, 0);
  for (const dalv_fho_written_value& each : DALV_FHO_FORCE_LINK_WRITTEN)
    if (status == HWX_STATUS_SUCCESS)
      status = _HwxDalvFhoWriteRegister(Handle, each.Where.Device, each.Where.Register, each.Value);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The MAC side follows; its register access is not checked.
  const UINT32 linkControl = DALV_PRTMAC_LINK_CONTROL + _HwxDalvPortRegisterOffset(Handle);
  // The offset selects this port's copy of the register. Only the bits in the keep mask survive
  // from the old value; the force bits are added on top.
  UINT32 value = 0;
  _HwxDalvReadMacRegister32Aq(Handle, linkControl, &value);
  _HwxDalvWriteMacRegister32Aq(
      Handle, linkControl,
      (value & DALV_PRTMAC_LINK_CONTROL_FORCE_KEEP) | DALV_PRTMAC_LINK_CONTROL_FORCE_SET);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Faults.

HWX_STATUS _HwxDalvFhoGetTxRxFaults(HWX_ADAPTER_HANDLE Handle, UINT64* FaultStatus) {
  *FaultStatus = 0;
  // Faults are gathered locally and stored only after every read succeeded, so after a failed read
  // the caller sees 0 and not a partial set.
  UINT64 faults = 0;
  // Runs one step more than the PCS table has entries, because step 0 is the PMA register; step k
  // then uses PCS entry k - 1.
  for (size_t k = 0; k <= DALV_FHO_PCS_FAULTS.size(); ++k) {
    const dalv_fho_register where =
        k == 0 ? DALV_FHO_PMA_FAULTS
               : dalv_fho_register{DALV_FHO_PCS_DEVICE, DALV_FHO_PCS_FAULTS[k - 1]};
    UINT16 value = 0;
    const HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, where.Device, where.Register, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Each register takes two result bits, transmit below receive: the PMA uses bits 0 and 1, and
    // PCS entry 2 (k = 3) uses bits 6 and 7. The 64-bit one keeps shifts of 32 and more valid.
    if ((value & DALV_FHO_TX_FAULT) != 0) faults |= UINT64{1} << (2 * k);
    if ((value & DALV_FHO_RX_FAULT) != 0) faults |= UINT64{1} << (2 * k + 1);
  }
  *FaultStatus = faults;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Temperature.

HWX_STATUS _HwxDalvFhoGetPhyTemperature(HWX_ADAPTER_HANDLE Handle, INT8* Temperature) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  constexpr const char* kCantRead = "Can't read temperature configuration register.\n";
  constexpr const char* kCantWrite = "Can't write temperature configuration register.\n";
  UINT16 value = 0;
  HWX_STATUS status =
      _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_POWER, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantRead);
  // Only adds the power bits to what was read; the sensor is left powered when the function
  // returns.
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_POWER,
                                    static_cast<UINT16>(value | DALV_FHO_SENSOR_POWER_ON));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantWrite);
  // Kept apart from value, which is reused for later registers, because it is written back
  // unchanged at the end.
  UINT16 saved = 0;
  status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_CONFIG, &saved);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantRead);
  status = _HwxDalvFhoWriteRegister(
      Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_CONFIG,
      static_cast<UINT16>((saved & DALV_FHO_SENSOR_CONFIG_KEEP) | DALV_FHO_SENSOR_CONFIG_SET));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantWrite);
  status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_MEASURE_CONTROL, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantRead);
  // The measurement is taken when the trigger bit falls.
  constexpr const char* kTriggerFailed =
      "Can't write temperature configuration register, trigering failed.\n";
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_MEASURE_CONTROL,
                                    static_cast<UINT16>(value | DALV_FHO_MEASURE));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kTriggerFailed);
  HwxDelayMilliseconds(kMeasureMilliseconds);
  // Uses the value read before the trigger was raised, so the register's other bits go back as
  // they were.
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_MEASURE_CONTROL,
                                    static_cast<UINT16>(value & ~DALV_FHO_MEASURE));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kTriggerFailed);
  // Must follow the falling trigger; the same register also holds the threshold in its upper bits,
  // hence the mask below.
  status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Can't read temperature.\n");
  *Temperature = static_cast<INT8>((value & DALV_FHO_TEMPERATURE_MASK) - kTemperatureOffset);
  // The reading is already stored at this point, so a failed restore returns an error although
  // *Temperature has been set.
  return Failed(_HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_CONFIG, saved),
                "Can't reconfigure PHY.\n");
}

// Takes no measurement: it only reads the upper part of the temperature register. The raw value
// carries the same offset of 75, so 180 means 105 degrees.
HWX_STATUS _HwxDalvFhoGetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8* Threshold) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT16 value = 0;
  const HWX_STATUS status =
      _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Can't read threshold.\n");
  *Threshold = static_cast<INT8>((value >> DALV_FHO_THRESHOLD_SHIFT) - kTemperatureOffset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoSetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8 Threshold) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT16 value = 0;
  // The threshold shares its register with the temperature, so the current content is read first
  // and the temperature bits are written back as read.
  const HWX_STATUS status =
      _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE, &value);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read temperature configuration register.\n");
  // The offset is added before storing: 105 becomes 180. The sum is cut to eight bits first so
  // that a negative one is not sign-extended; thresholds below -75 wrap, for example -80 gives -5
  // and is stored as 251.
  const auto raw = static_cast<UINT16>(static_cast<UINT8>(Threshold + kTemperatureOffset));
  return Failed(_HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE,
                                         static_cast<UINT16>(raw << DALV_FHO_THRESHOLD_SHIFT |
                                                             (value & DALV_FHO_TEMPERATURE_MASK))),
                "Can't set threshold.\n");
}

// Fills sensor 0 from a fresh measurement and the stored threshold, so it blocks for the measuring
// time. A failure is logged twice, by the inner function and again here.
HWX_STATUS _HwxDalvFhoReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  INT8 degrees = 0;
  HWX_STATUS status = _HwxDalvFhoGetPhyTemperature(Handle, &degrees);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read temperature for thermal data.\n");
  // Stored before the threshold is read, so if that read fails the temperature is already updated
  // and CautionThreshold is not. A negative reading keeps its bit pattern in the unsigned field:
  // -5 appears as 251.
  ThermalData->sensor[0].Temp = static_cast<UINT8>(degrees);
  status = _HwxDalvFhoGetPhyTemperatureThreshold(Handle, &degrees);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read threshold for thermal data.\n");
  ThermalData->sensor[0].CautionThreshold = static_cast<UINT8>(degrees);
  return HWX_STATUS_SUCCESS;
}

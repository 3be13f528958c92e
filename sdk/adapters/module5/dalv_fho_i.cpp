// The 40G adapter layer's line services of the 25G external PHY. Its
// registers are reached by MDIO device and register through the generic
// PHY register access.
#include "module5/dalv_fho_i.h"

#include <array>
#include <span>
#include <utility>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "module5/dalv_fho_regs.h"
#include "module5/dalv_i.h"
#include "module5/dalv_link_i.h"
#include "module5/dalv_phy_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;

// ---------------------------------------------------------------------------
// FEC: per line.

constexpr UINT8 kLastLine = 4;

// The FEC mode's bits.
constexpr UINT32 kModeLaneFec = 1u << 0;
constexpr UINT32 kModeLaneBit0 = 1u << 1;
constexpr UINT32 kModeLaneKind = 1u << 2;
constexpr UINT32 kModeBaseR = 1u << 3;
constexpr UINT32 kModeBaseRError = 1u << 4;

struct FecRegisters {
  UINT32 Control;
  UINT32 Ability;
  UINT32 LaneFec;
  UINT32 LinkControl;
};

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
  std::span<const UINT32> Registers;
  UINT16 Bit;
};
constexpr LaneLoopback kPmaLoopback = {DALV_FHO_PMA_DEVICE, DALV_FHO_PMA_LOOPBACK_REGISTERS,
                                       DALV_FHO_PMA_LOOPBACK};
constexpr LaneLoopback kPcsLoopback = {DALV_FHO_PCS_DEVICE, DALV_FHO_PCS_LOOPBACK_REGISTERS,
                                       DALV_FHO_PCS_LOOPBACK};

// ---------------------------------------------------------------------------
// Counters.

constexpr int kClearReads = 20;

// The blocks the link speed selects.
struct CounterBases {
  UINT16 Line;
  UINT16 Host;
};
CounterBases BasesOf(HWX_SPEED_DUPLEX speed) {
  switch (speed) {
    case HWX_SPEED_DUPLEX_10GB_FULL:
      return {DALV_FHO_COUNTERS_LANE_10G, DALV_FHO_COUNTERS_LANE_10G};
    case HWX_SPEED_DUPLEX_100GB_FULL:
      return {DALV_FHO_COUNTERS_100G, DALV_FHO_COUNTERS_100G};
    case HWX_SPEED_DUPLEX_1000_FULL:
      return {DALV_FHO_COUNTERS_LANE_1G, DALV_FHO_COUNTERS_LANE_1G};
    default:
      return {DALV_FHO_COUNTERS_LANE_10G, DALV_FHO_COUNTERS_HOST_OTHER};
  }
}

// ---------------------------------------------------------------------------
// Temperature.

constexpr int kTemperatureOffset = 75;
constexpr UINT32 kMeasureMilliseconds = 50;
// The temperature's failure messages.
constexpr UINT32 kTemperatureMessages = HWX_DEBUG_MASK_PHY_ACCESS;

// ---------------------------------------------------------------------------

// Sets (on) or clears the bits.
HWX_STATUS Switch(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT32 reg, UINT16 bits, bool on) {
  return _HwxDalvFhoModifyRegister(handle, device, reg, static_cast<UINT16>(~bits), on ? bits : 0);
}

BOOLEAN SetLoopback(HWX_ADAPTER_HANDLE handle, const LaneLoopback& loopback, BOOLEAN enable) {
  if (enable && (_HwxDalvSetPhyDebugMode(handle, TRUE, FALSE) != HWX_STATUS_SUCCESS ||
                 _HwxDalvFhoForceLinkOnPhy(handle) != HWX_STATUS_SUCCESS))
    return FALSE;
  for (const UINT32 reg : loopback.Registers)
    if (Switch(handle, loopback.Device, reg, loopback.Bit, enable) != HWX_STATUS_SUCCESS)
      return FALSE;
  if (enable) return TRUE;
  if (_HwxDalvSetPhyDebugMode(handle, FALSE, FALSE) != HWX_STATUS_SUCCESS) return FALSE;
  HWX_LINK_SETTINGS settings{};
  hwxdev::HwxGetLinkSettings(handle, &settings);
  settings.AutoNegEnabled = TRUE;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  hwxdev::HwxResetLink(handle, &settings, nullptr);
  return TRUE;
}

// Adds the 48-bit counter at the register to *total.
HWX_STATUS AddCounter(HWX_ADAPTER_HANDLE handle, UINT16 reg, BOOLEAN isTx, UINT64* total) {
  UINT64 value = 0;
  const HWX_STATUS status = _HwxDalvFhoCalculateStatistic(handle, reg, isTx, &value);
  if (status == HWX_STATUS_SUCCESS) *total += value;
  return status;
}

// A FIFO figure: the register's count in units of 16.
HWX_STATUS ReadFifo(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16* figure) {
  UINT16 value = 0;
  const HWX_STATUS status = _HwxDalvFhoReadRegister(handle, DALV_FHO_DEVICE, reg, &value);
  if (status == HWX_STATUS_SUCCESS) *figure = static_cast<UINT16>(value * DALV_FHO_FIFO_UNIT);
  return status;
}

// The sum of two drop registers.
HWX_STATUS ReadSum(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 second, UINT32* sum) {
  UINT16 a = 0;
  UINT16 b = 0;
  HWX_STATUS status = _HwxDalvFhoReadRegister(handle, DALV_FHO_DEVICE, first, &a);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoReadRegister(handle, DALV_FHO_DEVICE, second, &b);
  if (status == HWX_STATUS_SUCCESS) *sum = UINT32{a} + b;
  return status;
}

// Starts the counting of a block that is not counting yet.
HWX_STATUS StartCounting(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT16 base) {
  UINT16 value = 0;
  const HWX_STATUS status = _HwxDalvFhoReadRegister(handle, device, base, &value);
  if (status != HWX_STATUS_SUCCESS || (value & DALV_FHO_COUNTERS_COUNTING) != 0) return status;
  return _HwxDalvFhoWriteRegister(
      handle, device, base,
      static_cast<UINT16>((value | DALV_FHO_COUNTERS_COUNTING) & ~DALV_FHO_COUNTERS_FROZEN));
}

HWX_STATUS TxStatistics(HWX_ADAPTER_HANDLE handle, UINT16 base, HWX_PHY_STATISTICS& stats) {
  HWX_STATUS status =
      AddCounter(handle, base + DALV_FHO_COUNTER_PACKETS, TRUE, &stats.TxPacketCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + DALV_FHO_COUNTER_BYTES, TRUE, &stats.TxByteCount);
  for (const auto& [reg, figure] : {std::pair{DALV_FHO_TX_FIFO_USAGE, &stats.TxFifoUsage},
                                    std::pair{DALV_FHO_TX_THRESHOLD_UP, &stats.TxThresholdUp},
                                    std::pair{DALV_FHO_TX_THRESHOLD_DOWN, &stats.TxThresholdDown},
                                    std::pair{DALV_FHO_TX_SATURATION, &stats.TxSaturation}})
    if (status == HWX_STATUS_SUCCESS) status = ReadFifo(handle, reg, figure);
  if (status == HWX_STATUS_SUCCESS)
    status = ReadSum(handle, DALV_FHO_TX_MISSED, DALV_FHO_TX_MISSED + 1, &stats.TxPacketMissed);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoReadRegister(handle, DALV_FHO_DEVICE, DALV_FHO_TX_DROPPED,
                                     &stats.TxPacketDroped);
  return status;
}

HWX_STATUS RxStatistics(HWX_ADAPTER_HANDLE handle, UINT16 base, HWX_PHY_STATISTICS& stats) {
  HWX_STATUS status =
      AddCounter(handle, base + DALV_FHO_COUNTER_PACKETS, FALSE, &stats.RxPacketCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + DALV_FHO_COUNTER_BYTES, FALSE, &stats.RxByteCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + DALV_FHO_COUNTER_CRC_ERRORS, FALSE, &stats.RxCrcErrorCount);
  if (status == HWX_STATUS_SUCCESS)
    status = ReadFifo(handle, DALV_FHO_RX_FIFO_USAGE, &stats.RxFifoUsage);
  if (status == HWX_STATUS_SUCCESS)
    status = ReadFifo(handle, DALV_FHO_RX_THRESHOLD_UP, &stats.RxThresholdUp);
  if (status == HWX_STATUS_SUCCESS)
    status =
        ReadSum(handle, DALV_FHO_RX_MISSED_LOW, DALV_FHO_RX_MISSED_HIGH, &stats.RxPacketMissed);
  return status;
}

// A failure's message at the temperature mask; the status goes through.
HWX_STATUS Failed(HWX_STATUS status, const char* message) {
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
  HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Control, &control);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.LaneFec, &lane);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Ability, &ability);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The lane register's values 4-7 map back to the mode's bits 0-2.
  const UINT32 value = lane & DALV_FHO_LANE_FEC_VALUE_MASK;
  UINT32 mode =
      (value & DALV_FHO_LANE_FEC_ON) != 0 ? (2 * value - 3) & DALV_FHO_LANE_FEC_VALUE_MASK : 0;
  const UINT16 both = control & ability;
  if ((both & DALV_FHO_FEC_BASE_R) != 0)
    mode |= (both & DALV_FHO_FEC_BASE_R_ERROR) != 0 ? kModeBaseR | kModeBaseRError : kModeBaseR;
  *FecMode = mode;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32 FecMode) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  if (Line > kLastLine) return 1;
  const FecRegisters regs = FecRegistersOf(Line, HostSide);
  UINT16 ability = 0;
  HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Ability, &ability);
  if (status == HWX_STATUS_SUCCESS)
    status =
        Switch(Handle, DALV_FHO_PMA_DEVICE, regs.LinkControl, DALV_FHO_LINK_CONTROL_ENABLE, false);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 control = 0;
  if ((FecMode & kModeBaseR) != 0 && (ability & DALV_FHO_FEC_BASE_R) != 0) {
    const bool error =
        (FecMode & kModeBaseRError) != 0 && (ability & DALV_FHO_FEC_BASE_R_ERROR) != 0;
    control = error ? DALV_FHO_FEC_BASE_R | DALV_FHO_FEC_BASE_R_ERROR : DALV_FHO_FEC_BASE_R;
  }
  UINT16 lane = 0;
  if ((FecMode & kModeLaneFec) != 0)
    lane = static_cast<UINT16>(((FecMode & kModeLaneKind) != 0 ? DALV_FHO_LANE_FEC_KIND_SET
                                                               : DALV_FHO_LANE_FEC_KIND_CLEAR) |
                               ((FecMode & kModeLaneBit0) != 0 ? 1 : 0));
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_PMA_DEVICE, regs.Control, control);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_PMA_DEVICE, regs.LaneFec, lane);
  return status;
}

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
  UINT32 value = 0;
  _HwxDalvReadMacRegister32Aq(Handle, linkControl, &value);
  _HwxDalvWriteMacRegister32Aq(
      Handle, linkControl,
      (value & DALV_PRTMAC_LINK_CONTROL_FORCE_KEEP) | DALV_PRTMAC_LINK_CONTROL_FORCE_SET);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Faults and counters.

HWX_STATUS _HwxDalvFhoGetTxRxFaults(HWX_ADAPTER_HANDLE Handle, UINT64* FaultStatus) {
  *FaultStatus = 0;
  UINT64 faults = 0;
  for (size_t k = 0; k <= DALV_FHO_PCS_FAULTS.size(); ++k) {
    const dalv_fho_register where =
        k == 0 ? DALV_FHO_PMA_FAULTS
               : dalv_fho_register{DALV_FHO_PCS_DEVICE, DALV_FHO_PCS_FAULTS[k - 1]};
    UINT16 value = 0;
    const HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, where.Device, where.Register, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    if ((value & DALV_FHO_TX_FAULT) != 0) faults |= UINT64{1} << (2 * k);
    if ((value & DALV_FHO_RX_FAULT) != 0) faults |= UINT64{1} << (2 * k + 1);
  }
  *FaultStatus = faults;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoCalculateStatistic(HWX_ADAPTER_HANDLE Handle, UINT16 LowRegAddress,
                                         BOOLEAN IsTx, UINT64* Statistic) {
  const UINT32 device = IsTx ? DALV_FHO_PHYXS_DEVICE : DALV_FHO_PCS_DEVICE;
  UINT64 value = 0;
  for (UINT32 third = 0; third < 3; ++third) {
    UINT16 word = 0;
    const HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, device, LowRegAddress + third, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    value |= UINT64{word} << (16 * third);
  }
  *Statistic = value;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoGetTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_LINK_STATE link{};
  HWX_STATUS status = _HwxDalvGetLinkStateFromRegisters(Handle, &link);
  if (status != HWX_STATUS_SUCCESS) return status;
  const CounterBases bases = BasesOf(link.LinkSpeedDuplex);
  status = StartCounting(Handle, DALV_FHO_PCS_DEVICE, bases.Line);
  if (status == HWX_STATUS_SUCCESS)
    status = StartCounting(Handle, DALV_FHO_PHYXS_DEVICE, bases.Host);
  HWX_PHY_STATISTICS& stats = Handle->PhyInfo.TxRxStatistics;
  if (status == HWX_STATUS_SUCCESS && TxStats) status = TxStatistics(Handle, bases.Host, stats);
  if (status == HWX_STATUS_SUCCESS && RxStats) status = RxStatistics(Handle, bases.Line, stats);
  return status;
}

HWX_STATUS _HwxDalvFhoResetStatiscs(HWX_ADAPTER_HANDLE Handle, UINT16 ResetRegister) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_STATUS status = _HwxDalvFhoModifyRegister(Handle, DALV_FHO_PCS_DEVICE, ResetRegister, 0xFFFF,
                                                DALV_FHO_COUNTERS_CLEAR);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (int read = 0; read < kClearReads; ++read) {
    UINT16 value = 0;
    status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_PCS_DEVICE, ResetRegister, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    if ((value & DALV_FHO_COUNTERS_CLEARING) == 0) return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxDalvFhoClearStatiscs(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const UINT16 block : {DALV_FHO_COUNTERS_100G, DALV_FHO_COUNTERS_HOST_OTHER})
    if (status == HWX_STATUS_SUCCESS) status = _HwxDalvFhoResetStatiscs(Handle, block);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The lanes' blocks are cleared as far as they go; a failure there is
  // not reported.
  for (UINT16 lane = 0; lane < DALV_FHO_COUNTERS_LANE_BLOCKS; ++lane) {
    const UINT16 offset = static_cast<UINT16>(lane * DALV_FHO_COUNTERS_LANE_STRIDE);
    if (_HwxDalvFhoResetStatiscs(Handle, DALV_FHO_COUNTERS_LANE_10G + offset) !=
            HWX_STATUS_SUCCESS ||
        _HwxDalvFhoResetStatiscs(Handle, DALV_FHO_COUNTERS_LANE_1G + offset) != HWX_STATUS_SUCCESS)
      break;
  }
  for (const UINT32 reg : DALV_FHO_DROP_COUNTERS) {
    status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, reg, 0);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  HWX_PHY_STATISTICS& stats = Handle->PhyInfo.TxRxStatistics;
  stats.TxPacketCount = 0;
  stats.TxByteCount = 0;
  stats.RxPacketCount = 0;
  stats.RxByteCount = 0;
  stats.RxCrcErrorCount = 0;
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
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_POWER,
                                    static_cast<UINT16>(value | DALV_FHO_SENSOR_POWER_ON));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantWrite);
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
  status = _HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_MEASURE_CONTROL,
                                    static_cast<UINT16>(value & ~DALV_FHO_MEASURE));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kTriggerFailed);
  status = _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Can't read temperature.\n");
  *Temperature = static_cast<INT8>((value & DALV_FHO_TEMPERATURE_MASK) - kTemperatureOffset);
  return Failed(_HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_SENSOR_CONFIG, saved),
                "Can't reconfigure PHY.\n");
}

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
  const HWX_STATUS status =
      _HwxDalvFhoReadRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE, &value);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read temperature configuration register.\n");
  const auto raw = static_cast<UINT16>(static_cast<UINT8>(Threshold + kTemperatureOffset));
  return Failed(_HwxDalvFhoWriteRegister(Handle, DALV_FHO_DEVICE, DALV_FHO_TEMPERATURE,
                                         static_cast<UINT16>(raw << DALV_FHO_THRESHOLD_SHIFT |
                                                             (value & DALV_FHO_TEMPERATURE_MASK))),
                "Can't set threshold.\n");
}

HWX_STATUS _HwxDalvFhoReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  INT8 degrees = 0;
  HWX_STATUS status = _HwxDalvFhoGetPhyTemperature(Handle, &degrees);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read temperature for thermal data.\n");
  ThermalData->sensor[0].Temp = static_cast<UINT8>(degrees);
  status = _HwxDalvFhoGetPhyTemperatureThreshold(Handle, &degrees);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read threshold for thermal data.\n");
  ThermalData->sensor[0].CautionThreshold = static_cast<UINT8>(degrees);
  return HWX_STATUS_SUCCESS;
}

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

// The PHY's MDIO devices.
constexpr UINT32 kPma = 1;
constexpr UINT32 kPcs = 3;
constexpr UINT32 kPhyXs = 4;

// ---------------------------------------------------------------------------
// FEC: per line, registers of device 1.

constexpr UINT8 kLastLine = 4;
constexpr UINT32 kLineStride = 0x2000;
constexpr UINT32 kFecControl = 0x00AB;
constexpr UINT32 kHostSide = 0x1000;
constexpr UINT32 kLaneFecOffset = 29;
constexpr UINT32 kLinkControlLine = 0xC100;
constexpr UINT32 kLinkControlHost = 0xD100;
constexpr UINT32 kLinkControlStride = 0x200;
constexpr UINT16 kLinkControlEnable = 1u << 0;

// The FEC mode's bits.
constexpr UINT32 kModeLaneFec = 1u << 0;
constexpr UINT32 kModeLaneBit0 = 1u << 1;
constexpr UINT32 kModeLaneKind = 1u << 2;
constexpr UINT32 kModeBaseR = 1u << 3;
constexpr UINT32 kModeBaseRError = 1u << 4;
// The control and ability registers' bits.
constexpr UINT16 kBaseR = 1u << 0;
constexpr UINT16 kBaseRError = 1u << 1;
// The lane FEC register: bit 2 marks it on; 4 or 6, OR the mode's bit 1.
constexpr UINT16 kLaneOn = 1u << 2;
constexpr UINT16 kLaneValueMask = 0x7;
constexpr UINT16 kLaneKindSet = 4;
constexpr UINT16 kLaneKindClear = 6;

struct FecRegisters {
  UINT32 Control;
  UINT32 Ability;
  UINT32 LaneFec;
  UINT32 LinkControl;
};

FecRegisters FecRegistersOf(UINT8 line, BOOLEAN hostSide) {
  const UINT32 control = line * kLineStride + kFecControl + (hostSide ? kHostSide : 0);
  const UINT32 linkControl =
      (hostSide ? kLinkControlHost : kLinkControlLine) + line * kLinkControlStride;
  return {control, control - 1, control + kLaneFecOffset, linkControl};
}

// ---------------------------------------------------------------------------
// Loopbacks.

constexpr UINT32 kLineLoopback = 0xF010;
constexpr UINT16 kLineLoopbackBits = 0xF000;

// A loopback's lanes: the device, its lanes' control registers and the bit.
struct LaneLoopback {
  UINT32 Device;
  std::span<const UINT32> Registers;
  UINT16 Bit;
};
constexpr std::array<UINT32, 4> kPmaRegisters = {0x0000, 0x2000, 0x4000, 0x6000};
constexpr std::array<UINT32, 10> kPcsRegisters = {0x0000, 0x1000, 0x2000, 0x2200, 0x2400,
                                                  0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
constexpr LaneLoopback kPmaLoopback = {kPma, kPmaRegisters, 1u << 0};
constexpr LaneLoopback kPcsLoopback = {kPcs, kPcsRegisters, 1u << 14};

// ---------------------------------------------------------------------------
// Forced link.

struct PhyRegister {
  UINT32 Device;
  UINT32 Register;
};
// Registers whose bits are cleared, and those written whole, in order.
struct ClearedBits {
  PhyRegister Where;
  UINT16 Keep;
};
constexpr std::array<ClearedBits, 7> kForceLinkCleared = {{
    {{kPhyXs, 0xF085}, 0x7FFF},
    {{DALV_FHO_DEVICE, 0xF003}, 0xBFBF},
    {{kPcs, 0x2000}, 0xF7FF},
    {{kPhyXs, 0x2000}, 0xF7FF},
    {{kPhyXs, 0x2200}, 0xF7FF},
    {{kPhyXs, 0x2400}, 0xF7FF},
    {{kPhyXs, 0x2600}, 0xF7FF},
}};
struct WrittenValue {
  PhyRegister Where;
  UINT16 Value;
};
constexpr std::array<WrittenValue, 5> kForceLinkWritten = {{
    {{DALV_FHO_AN_DEVICE, 0x0000}, 0x0200},
    {{DALV_FHO_AN_DEVICE, 0x1011}, 0x0100},
    {{DALV_FHO_AN_DEVICE, 0x0000}, 0x0000},
    {{kPcs, 0xF000}, 0x8024},
    {{DALV_FHO_AN_DEVICE, 0x1000}, 0x1200},
}};

// ---------------------------------------------------------------------------
// Faults: device 1 register 0x0008, then 18 registers of device 3.

constexpr PhyRegister kPmaFaults = {kPma, 0x0008};
constexpr std::array<UINT32, 18> kPcsFaults = {0x8001, 0x8003, 0x8005, 0x9001, 0x9002, 0x9003,
                                               0xA000, 0xA001, 0xA002, 0xA200, 0xA201, 0xA202,
                                               0xA400, 0xA401, 0xA402, 0xA600, 0xA601, 0xA602};
constexpr UINT16 kTxFault = 1u << 11;
constexpr UINT16 kRxFault = 1u << 10;

// ---------------------------------------------------------------------------
// Counters: blocks in device 3 (line side, receive) and 4 (host side,
// transmit).

constexpr UINT16 kBlock100G = 0x8100;
constexpr UINT16 kBlockHostOther = 0x9010;
constexpr UINT16 kBlockLane10G = 0xA010;
constexpr UINT16 kBlockLane1G = 0xB010;
constexpr UINT16 kLaneBlockStride = 0x200;
constexpr UINT16 kLaneBlocks = 4;
constexpr UINT16 kPackets = 17;
constexpr UINT16 kBytes = 20;
constexpr UINT16 kCrcErrors = 23;
constexpr UINT16 kBlockCounting = 1u << 0;
constexpr UINT16 kBlockFrozen = 1u << 1;
constexpr UINT16 kBlockClear = 0x4040;
constexpr UINT16 kBlockClearing = 1u << 6;
constexpr int kClearReads = 20;

// The blocks the link speed selects.
struct CounterBases {
  UINT16 Line;
  UINT16 Host;
};
CounterBases BasesOf(HWX_SPEED_DUPLEX speed) {
  switch (speed) {
    case HWX_SPEED_DUPLEX_10GB_FULL:
      return {kBlockLane10G, kBlockLane10G};
    case HWX_SPEED_DUPLEX_100GB_FULL:
      return {kBlock100G, kBlock100G};
    case HWX_SPEED_DUPLEX_1000_FULL:
      return {kBlockLane1G, kBlockLane1G};
    default:
      return {kBlockLane10G, kBlockHostOther};
  }
}

// FIFO and drop registers of device 31; the FIFO figures count 16 each.
constexpr UINT32 kTxFifoUsage = 0xF60A;
constexpr UINT32 kTxThresholdUp = 0xF603;
constexpr UINT32 kTxThresholdDown = 0xF604;
constexpr UINT32 kTxSaturation = 0xF607;
constexpr UINT32 kTxMissed = 0xF644;  // and the register after it
constexpr UINT32 kTxDropped = 0xF646;
constexpr UINT32 kRxFifoUsage = 0xF60B;
constexpr UINT32 kRxThresholdUp = 0xF605;
constexpr UINT32 kRxMissedLow = 0xF684;
constexpr UINT32 kRxMissedHigh = 0xF685;
constexpr UINT16 kFifoUnit = 16;
constexpr std::array<UINT32, 5> kDropCounters = {kTxMissed, kTxMissed + 1, kTxDropped,
                                                 kRxMissedHigh, kRxMissedLow};

// ---------------------------------------------------------------------------
// Temperature, device 31.

constexpr UINT32 kSensorPower = 0xF006;
constexpr UINT16 kSensorPowerOn = 1u << 15;
constexpr UINT32 kSensorConfig = 0xF706;
constexpr UINT16 kSensorConfigKeep = 0x3FFF;
constexpr UINT16 kSensorConfigSet = 0x8000;
constexpr UINT32 kMeasureControl = 0xF705;
constexpr UINT16 kMeasure = 1u << 5;
constexpr UINT32 kTemperature = 0xF707;
constexpr UINT16 kTemperatureMask = 0x00FF;
constexpr unsigned kThresholdShift = 8;
constexpr int kTemperatureOffset = 75;
constexpr UINT32 kMeasureMilliseconds = 50;
// The temperature's failure messages.
constexpr UINT32 kTemperatureMessages = HWX_DEBUG_MASK_PHY_ACCESS;

// ---------------------------------------------------------------------------

HWX_STATUS Read(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT32 reg, UINT16* value) {
  return hwxdev::HwxReadPhyRegister16Ex(handle, device, reg, value);
}

HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT32 reg, UINT16 value) {
  return hwxdev::HwxWritePhyRegister16Ex(handle, device, reg, value);
}

// Reads the register, keeps the bits of keep and sets those of set.
HWX_STATUS Modify(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT32 reg, UINT16 keep, UINT16 set) {
  UINT16 value = 0;
  const HWX_STATUS status = Read(handle, device, reg, &value);
  if (status != HWX_STATUS_SUCCESS) return status;
  return Write(handle, device, reg, static_cast<UINT16>((value & keep) | set));
}

// Sets (on) or clears the bits.
HWX_STATUS Switch(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT32 reg, UINT16 bits, bool on) {
  return Modify(handle, device, reg, static_cast<UINT16>(~bits), on ? bits : 0);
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
  const HWX_STATUS status = Read(handle, DALV_FHO_DEVICE, reg, &value);
  if (status == HWX_STATUS_SUCCESS) *figure = static_cast<UINT16>(value * kFifoUnit);
  return status;
}

// The sum of two drop registers.
HWX_STATUS ReadSum(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 second, UINT32* sum) {
  UINT16 a = 0;
  UINT16 b = 0;
  HWX_STATUS status = Read(handle, DALV_FHO_DEVICE, first, &a);
  if (status == HWX_STATUS_SUCCESS) status = Read(handle, DALV_FHO_DEVICE, second, &b);
  if (status == HWX_STATUS_SUCCESS) *sum = UINT32{a} + b;
  return status;
}

// Starts the counting of a block that is not counting yet.
HWX_STATUS StartCounting(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT16 base) {
  UINT16 value = 0;
  const HWX_STATUS status = Read(handle, device, base, &value);
  if (status != HWX_STATUS_SUCCESS || (value & kBlockCounting) != 0) return status;
  return Write(handle, device, base, static_cast<UINT16>((value | kBlockCounting) & ~kBlockFrozen));
}

HWX_STATUS TxStatistics(HWX_ADAPTER_HANDLE handle, UINT16 base, HWX_PHY_STATISTICS& stats) {
  HWX_STATUS status = AddCounter(handle, base + kPackets, TRUE, &stats.TxPacketCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + kBytes, TRUE, &stats.TxByteCount);
  for (const auto& [reg, figure] : {std::pair{kTxFifoUsage, &stats.TxFifoUsage},
                                    std::pair{kTxThresholdUp, &stats.TxThresholdUp},
                                    std::pair{kTxThresholdDown, &stats.TxThresholdDown},
                                    std::pair{kTxSaturation, &stats.TxSaturation}})
    if (status == HWX_STATUS_SUCCESS) status = ReadFifo(handle, reg, figure);
  if (status == HWX_STATUS_SUCCESS)
    status = ReadSum(handle, kTxMissed, kTxMissed + 1, &stats.TxPacketMissed);
  if (status == HWX_STATUS_SUCCESS)
    status = Read(handle, DALV_FHO_DEVICE, kTxDropped, &stats.TxPacketDroped);
  return status;
}

HWX_STATUS RxStatistics(HWX_ADAPTER_HANDLE handle, UINT16 base, HWX_PHY_STATISTICS& stats) {
  HWX_STATUS status = AddCounter(handle, base + kPackets, FALSE, &stats.RxPacketCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + kBytes, FALSE, &stats.RxByteCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + kCrcErrors, FALSE, &stats.RxCrcErrorCount);
  if (status == HWX_STATUS_SUCCESS) status = ReadFifo(handle, kRxFifoUsage, &stats.RxFifoUsage);
  if (status == HWX_STATUS_SUCCESS) status = ReadFifo(handle, kRxThresholdUp, &stats.RxThresholdUp);
  if (status == HWX_STATUS_SUCCESS)
    status = ReadSum(handle, kRxMissedLow, kRxMissedHigh, &stats.RxPacketMissed);
  return status;
}

// A failure's message at the temperature mask; the status goes through.
HWX_STATUS Failed(HWX_STATUS status, const char* message) {
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(kTemperatureMessages, "%s", message);
  return status;
}

}  // namespace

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
  HWX_STATUS status = Read(Handle, kPma, regs.Control, &control);
  if (status == HWX_STATUS_SUCCESS) status = Read(Handle, kPma, regs.LaneFec, &lane);
  if (status == HWX_STATUS_SUCCESS) status = Read(Handle, kPma, regs.Ability, &ability);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The lane register's values 4-7 map back to the mode's bits 0-2.
  const UINT32 value = lane & kLaneValueMask;
  UINT32 mode = (value & kLaneOn) != 0 ? (2 * value - 3) & kLaneValueMask : 0;
  const UINT16 both = control & ability;
  if ((both & kBaseR) != 0)
    mode |= (both & kBaseRError) != 0 ? kModeBaseR | kModeBaseRError : kModeBaseR;
  *FecMode = mode;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32 FecMode) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  if (Line > kLastLine) return 1;
  const FecRegisters regs = FecRegistersOf(Line, HostSide);
  UINT16 ability = 0;
  HWX_STATUS status = Read(Handle, kPma, regs.Ability, &ability);
  if (status == HWX_STATUS_SUCCESS)
    status = Switch(Handle, kPma, regs.LinkControl, kLinkControlEnable, false);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 control = 0;
  if ((FecMode & kModeBaseR) != 0 && (ability & kBaseR) != 0) {
    const bool error = (FecMode & kModeBaseRError) != 0 && (ability & kBaseRError) != 0;
    control = error ? kBaseR | kBaseRError : kBaseR;
  }
  UINT16 lane = 0;
  if ((FecMode & kModeLaneFec) != 0)
    lane = static_cast<UINT16>(((FecMode & kModeLaneKind) != 0 ? kLaneKindSet : kLaneKindClear) |
                               ((FecMode & kModeLaneBit0) != 0 ? 1 : 0));
  status = Write(Handle, kPma, regs.Control, control);
  if (status == HWX_STATUS_SUCCESS) status = Write(Handle, kPma, regs.LaneFec, lane);
  return status;
}

HWX_STATUS _HwxDalvFhoSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  return Switch(Handle, kPcs, kLineLoopback, kLineLoopbackBits, Enable != FALSE);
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
  for (const ClearedBits& each : kForceLinkCleared)
    if (status == HWX_STATUS_SUCCESS)
      status = Modify(Handle, each.Where.Device, each.Where.Register, each.Keep, 0);
  for (const WrittenValue& each : kForceLinkWritten)
    if (status == HWX_STATUS_SUCCESS)
      status = Write(Handle, each.Where.Device, each.Where.Register, each.Value);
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
  for (size_t k = 0; k <= kPcsFaults.size(); ++k) {
    const PhyRegister where = k == 0 ? kPmaFaults : PhyRegister{kPcs, kPcsFaults[k - 1]};
    UINT16 value = 0;
    const HWX_STATUS status = Read(Handle, where.Device, where.Register, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    if ((value & kTxFault) != 0) faults |= UINT64{1} << (2 * k);
    if ((value & kRxFault) != 0) faults |= UINT64{1} << (2 * k + 1);
  }
  *FaultStatus = faults;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoCalculateStatistic(HWX_ADAPTER_HANDLE Handle, UINT16 LowRegAddress,
                                         BOOLEAN IsTx, UINT64* Statistic) {
  const UINT32 device = IsTx ? kPhyXs : kPcs;
  UINT64 value = 0;
  for (UINT32 third = 0; third < 3; ++third) {
    UINT16 word = 0;
    const HWX_STATUS status = Read(Handle, device, LowRegAddress + third, &word);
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
  status = StartCounting(Handle, kPcs, bases.Line);
  if (status == HWX_STATUS_SUCCESS) status = StartCounting(Handle, kPhyXs, bases.Host);
  HWX_PHY_STATISTICS& stats = Handle->PhyInfo.TxRxStatistics;
  if (status == HWX_STATUS_SUCCESS && TxStats) status = TxStatistics(Handle, bases.Host, stats);
  if (status == HWX_STATUS_SUCCESS && RxStats) status = RxStatistics(Handle, bases.Line, stats);
  return status;
}

HWX_STATUS _HwxDalvFhoResetStatiscs(HWX_ADAPTER_HANDLE Handle, UINT16 ResetRegister) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_STATUS status = Modify(Handle, kPcs, ResetRegister, 0xFFFF, kBlockClear);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (int read = 0; read < kClearReads; ++read) {
    UINT16 value = 0;
    status = Read(Handle, kPcs, ResetRegister, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    if ((value & kBlockClearing) == 0) return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxDalvFhoClearStatiscs(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const UINT16 block : {kBlock100G, kBlockHostOther})
    if (status == HWX_STATUS_SUCCESS) status = _HwxDalvFhoResetStatiscs(Handle, block);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The lanes' blocks are cleared as far as they go; a failure there is
  // not reported.
  for (UINT16 lane = 0; lane < kLaneBlocks; ++lane) {
    const UINT16 offset = static_cast<UINT16>(lane * kLaneBlockStride);
    if (_HwxDalvFhoResetStatiscs(Handle, kBlockLane10G + offset) != HWX_STATUS_SUCCESS ||
        _HwxDalvFhoResetStatiscs(Handle, kBlockLane1G + offset) != HWX_STATUS_SUCCESS)
      break;
  }
  for (const UINT32 reg : kDropCounters) {
    status = Write(Handle, DALV_FHO_DEVICE, reg, 0);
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
  HWX_STATUS status = Read(Handle, DALV_FHO_DEVICE, kSensorPower, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantRead);
  status =
      Write(Handle, DALV_FHO_DEVICE, kSensorPower, static_cast<UINT16>(value | kSensorPowerOn));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantWrite);
  UINT16 saved = 0;
  status = Read(Handle, DALV_FHO_DEVICE, kSensorConfig, &saved);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantRead);
  status = Write(Handle, DALV_FHO_DEVICE, kSensorConfig,
                 static_cast<UINT16>((saved & kSensorConfigKeep) | kSensorConfigSet));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantWrite);
  status = Read(Handle, DALV_FHO_DEVICE, kMeasureControl, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kCantRead);
  // The measurement is taken when the trigger bit falls.
  constexpr const char* kTriggerFailed =
      "Can't write temperature configuration register, trigering failed.\n";
  status = Write(Handle, DALV_FHO_DEVICE, kMeasureControl, static_cast<UINT16>(value | kMeasure));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kTriggerFailed);
  HwxDelayMilliseconds(kMeasureMilliseconds);
  status = Write(Handle, DALV_FHO_DEVICE, kMeasureControl, static_cast<UINT16>(value & ~kMeasure));
  if (status != HWX_STATUS_SUCCESS) return Failed(status, kTriggerFailed);
  status = Read(Handle, DALV_FHO_DEVICE, kTemperature, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Can't read temperature.\n");
  *Temperature = static_cast<INT8>((value & kTemperatureMask) - kTemperatureOffset);
  return Failed(Write(Handle, DALV_FHO_DEVICE, kSensorConfig, saved), "Can't reconfigure PHY.\n");
}

HWX_STATUS _HwxDalvFhoGetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8* Threshold) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT16 value = 0;
  const HWX_STATUS status = Read(Handle, DALV_FHO_DEVICE, kTemperature, &value);
  if (status != HWX_STATUS_SUCCESS) return Failed(status, "Can't read threshold.\n");
  *Threshold = static_cast<INT8>((value >> kThresholdShift) - kTemperatureOffset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFhoSetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8 Threshold) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  UINT16 value = 0;
  const HWX_STATUS status = Read(Handle, DALV_FHO_DEVICE, kTemperature, &value);
  if (status != HWX_STATUS_SUCCESS)
    return Failed(status, "Can't read temperature configuration register.\n");
  const auto raw = static_cast<UINT16>(static_cast<UINT8>(Threshold + kTemperatureOffset));
  return Failed(Write(Handle, DALV_FHO_DEVICE, kTemperature,
                      static_cast<UINT16>(raw << kThresholdShift | (value & kTemperatureMask))),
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

// The 40G adapter layer's counters of the 25G external PHY: the blocks the
// MAC's link speed selects, their packet, byte and error counts, FIFO and
// drop figures, and clearing them.
#include <utility>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_fho_regs.h"
#include "module5/dalv_link_i.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;

// The reads follow one another without a delay, so the waiting time is just that of 20 register
// accesses.
constexpr int kClearReads = 20;

// The blocks the link speed selects.
struct CounterBases {
  // Line is the block in the PCS device that receive counts come from; Host is the one in the
  // PHYXS device that transmit counts come from.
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
      // Any speed not named above takes the 10G lane block on the line side but a separate block
      // on the host side; this is the one case where the two differ.
      return {DALV_FHO_COUNTERS_LANE_10G, DALV_FHO_COUNTERS_HOST_OTHER};
  }
}

// Adds the 48-bit counter at the register to *total.
HWX_STATUS AddCounter(HWX_ADAPTER_HANDLE handle, UINT16 reg, BOOLEAN isTx, UINT64* total) {
  // The value goes through a local, so a failed read leaves the running total unchanged. The
  // totals live in the adapter's statistics and grow from call to call until
  // _HwxDalvFhoClearStatiscs zeroes them.
  UINT64 value = 0;
  const HWX_STATUS status = _HwxDalvFhoCalculateStatistic(handle, reg, isTx, &value);
  if (status == HWX_STATUS_SUCCESS) *total += value;
  return status;
}

// A FIFO figure: the register's count in units of 16.
HWX_STATUS ReadFifo(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT16* figure) {
  UINT16 value = 0;
  const HWX_STATUS status = _HwxDalvFhoReadRegister(handle, DALV_FHO_DEVICE, reg, &value);
  // The product is cut to 16 bits: a register value of 256 gives 4096, and the largest count that
  // still fits is 4095, giving 65520.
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
  // Widened before adding, as two 16-bit values can exceed 16 bits: 0xFFFF plus 0xFFFF is 0x1FFFE.
  if (status == HWX_STATUS_SUCCESS) *sum = UINT32{a} + b;
  return status;
}

// Starts the counting of a block that is not counting yet.
HWX_STATUS StartCounting(HWX_ADAPTER_HANDLE handle, UINT32 device, UINT16 base) {
  UINT16 value = 0;
  const HWX_STATUS status = _HwxDalvFhoReadRegister(handle, device, base, &value);
  // A block that already counts is left untouched, and the status returned is then the success of
  // the read.
  if (status != HWX_STATUS_SUCCESS || (value & DALV_FHO_COUNTERS_COUNTING) != 0) return status;
  // Counting is switched on and the frozen bit taken off in a single write that keeps the
  // register's other bits.
  return _HwxDalvFhoWriteRegister(
      handle, device, base,
      static_cast<UINT16>((value | DALV_FHO_COUNTERS_COUNTING) & ~DALV_FHO_COUNTERS_FROZEN));
}

// The first failure stops further reads, and figures fetched before it stay updated. Packets and
// bytes are added to their totals, while the FIFO and drop figures replace the previous ones.
HWX_STATUS TxStatistics(HWX_ADAPTER_HANDLE handle, UINT16 base, HWX_PHY_STATISTICS& stats) {
  HWX_STATUS status =
      AddCounter(handle, base + DALV_FHO_COUNTER_PACKETS, TRUE, &stats.TxPacketCount);
  if (status == HWX_STATUS_SUCCESS)
    status = AddCounter(handle, base + DALV_FHO_COUNTER_BYTES, TRUE, &stats.TxByteCount);
  // The status test sits inside the loop, so after a failure the remaining pairs are stepped
  // through without being read.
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
  // Passing FALSE makes the 48-bit read go to the PCS device, which is why base has to be the line
  // side block here.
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

}  // namespace

HWX_STATUS _HwxDalvFhoCalculateStatistic(HWX_ADAPTER_HANDLE Handle, UINT16 LowRegAddress,
                                         BOOLEAN IsTx, UINT64* Statistic) {
  const UINT32 device = IsTx ? DALV_FHO_PHYXS_DEVICE : DALV_FHO_PCS_DEVICE;
  UINT64 value = 0;
  // Three consecutive 16-bit registers, lowest word first, make up the value: words 1, 2, 0 give
  // 0x20001, or 131073.
  for (UINT32 third = 0; third < 3; ++third) {
    UINT16 word = 0;
    const HWX_STATUS status = _HwxDalvFhoReadRegister(Handle, device, LowRegAddress + third, &word);
    // *Statistic is written once the three words are in, so a failure part way leaves it as it
    // was.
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
  // The speed is fetched on each call, so the blocks follow a link that has changed speed since
  // the last one.
  HWX_STATUS status = _HwxDalvGetLinkStateFromRegisters(Handle, &link);
  if (status != HWX_STATUS_SUCCESS) return status;
  const CounterBases bases = BasesOf(link.LinkSpeedDuplex);
  // Both blocks are started even if just one direction is asked for, and a failure on either side
  // ends the call before any figure is read.
  status = StartCounting(Handle, DALV_FHO_PCS_DEVICE, bases.Line);
  if (status == HWX_STATUS_SUCCESS)
    status = StartCounting(Handle, DALV_FHO_PHYXS_DEVICE, bases.Host);
  HWX_PHY_STATISTICS& stats = Handle->PhyInfo.TxRxStatistics;
  // Transmit figures come from the host side block and receive figures from the line side block;
  // swapping the bases would pair a block address with the wrong device.
  if (status == HWX_STATUS_SUCCESS && TxStats) status = TxStatistics(Handle, bases.Host, stats);
  if (status == HWX_STATUS_SUCCESS && RxStats) status = RxStatistics(Handle, bases.Line, stats);
  return status;
}

HWX_STATUS _HwxDalvFhoResetStatiscs(HWX_ADAPTER_HANDLE Handle, UINT16 ResetRegister) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_STATUS status = _HwxDalvFhoModifyRegister(Handle, DALV_FHO_PCS_DEVICE, ResetRegister, 0xFFFF,
                                                DALV_FHO_COUNTERS_CLEAR);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The clear request takes effect in its own time, so the register is read until its clearing bit
  // has gone. Running out of reads is a timeout, while a failed read returns its own status at
  // once.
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
  // These two blocks must clear: a failure skips what is left and is returned with the stored
  // totals untouched.
  for (const UINT16 block : {DALV_FHO_COUNTERS_100G, DALV_FHO_COUNTERS_HOST_OTHER})
    if (status == HWX_STATUS_SUCCESS) status = _HwxDalvFhoResetStatiscs(Handle, block);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The lanes' blocks are cleared as far as they go; a failure there is
  // not reported.
  for (UINT16 lane = 0; lane < DALV_FHO_COUNTERS_LANE_BLOCKS; ++lane) {
    // Lane 0 has offset 0 and every further lane lies one stride on, the same for the 10G and the
    // 1G blocks.
    const UINT16 offset = static_cast<UINT16>(lane * DALV_FHO_COUNTERS_LANE_STRIDE);
    // The first failure ends the loop, so the lanes after it are not tried; the work then goes on
    // with the drop counters.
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
  // The stored totals go last, after the hardware. They need zeroing because AddCounter adds to
  // them; the FIFO and drop figures are simply overwritten by the next read.
  stats.TxPacketCount = 0;
  stats.TxByteCount = 0;
  stats.RxPacketCount = 0;
  stats.RxByteCount = 0;
  stats.RxCrcErrorCount = 0;
  return HWX_STATUS_SUCCESS;
}

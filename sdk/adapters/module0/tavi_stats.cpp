// The 1G family's adapter statistics (tavi_stats.h).
#include "module0/tavi_stats.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_txrx.h"

using namespace tavi_queues;

namespace {

// A counter, the register (or low and high pair) that adds to it, and the
// MAC types that read it; the rows in the order they are read.
struct StatRow {
  UINT64 gorv_hw_stats::*Counter;
  UINT32 Low;
  UINT32 High;  // 0: a 32-bit counter
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
};
constexpr HWX_MAC_TYPE kAll = 0;
constexpr HWX_MAC_TYPE kEnd = 0xFF;
constexpr HWX_MAC_TYPE kAbove2 = 3;
constexpr HWX_MAC_TYPE kManageability = 7;
constexpr HWX_MAC_TYPE kServer = HWX_MAC_TYPE_TAVI_T121;
constexpr HWX_MAC_TYPE kBeforeServer = HWX_MAC_TYPE_TAVI_T121 - 1;
// The single-port parts (T126, T127) have no carrier-sense counter.
constexpr HWX_MAC_TYPE kBeforeSinglePort = HWX_MAC_TYPE_TAVI_T126 - 1;

using S = gorv_hw_stats;
constexpr StatRow kRows[] = {
    // Transmit.
    {&S::gptc, 0x4080, 0, kAll, kEnd},
    {&S::ecol, 0x4018, 0, kAll, kEnd},
    {&S::mcc, 0x401C, 0, kAll, kEnd},
    {&S::latecol, 0x4020, 0, kAll, kEnd},
    {&S::colc, 0x4028, 0, kAll, kEnd},
    {&S::dc, 0x4030, 0, kAll, kEnd},
    {&S::ptc64, 0x40D8, 0, kAll, kEnd},
    {&S::ptc127, 0x40DC, 0, kAll, kEnd},
    {&S::ptc255, 0x40E0, 0, kAll, kEnd},
    {&S::ptc511, 0x40E4, 0, kAll, kEnd},
    {&S::ptc1023, 0x40E8, 0, kAll, kEnd},
    {&S::ptc1522, 0x40EC, 0, kAll, kEnd},
    {&S::mptc, 0x40F0, 0, kAll, kEnd},
    {&S::bptc, 0x40F4, 0, kAll, kEnd},
    {&S::xontxc, 0x404C, 0, kAll, kEnd},
    {&S::xofftxc, 0x4054, 0, kAll, kEnd},
    {&S::tot, 0x40C8, 0x40CC, kAll, kEnd},
    {&S::gotc, 0x4090, 0x4094, kAll, kEnd},
    {&S::tncrs, 0x4034, 0, kAbove2, kBeforeSinglePort},
    {&S::tsctc, 0x40F8, 0, kAbove2, kEnd},
    {&S::tsctfc, 0x40FC, 0, kAbove2, kEnd},
    // Receive.
    {&S::gprc, 0x4074, 0, kAll, kEnd},
    {&S::symerrs, 0x4008, 0, kAll, kEnd},
    {&S::sec, 0x4038, 0, kAll, kEnd},
    {&S::mpc, 0x4010, 0, kAll, kEnd},
    {&S::scc, 0x4014, 0, kAll, kEnd},
    {&S::rlec, 0x4040, 0, kAll, kEnd},
    {&S::xonrxc, 0x4048, 0, kAll, kEnd},
    {&S::xoffrxc, 0x4050, 0, kAll, kEnd},
    {&S::fcruc, 0x4058, 0, kAll, kEnd},
    {&S::prc64, 0x405C, 0, kAll, kEnd},
    {&S::prc127, 0x4060, 0, kAll, kEnd},
    {&S::prc255, 0x4064, 0, kAll, kEnd},
    {&S::prc511, 0x4068, 0, kAll, kEnd},
    {&S::prc1023, 0x406C, 0, kAll, kEnd},
    {&S::prc1522, 0x4070, 0, kAll, kEnd},
    {&S::bprc, 0x4078, 0, kAll, kEnd},
    {&S::mprc, 0x407C, 0, kAll, kEnd},
    {&S::rnbc, 0x40A0, 0, kAll, kEnd},
    {&S::ruc, 0x40A4, 0, kAll, kEnd},
    {&S::rfc, 0x40A8, 0, kAll, kEnd},
    {&S::roc, 0x40AC, 0, kAll, kEnd},
    {&S::rjc, 0x40B0, 0, kAll, kEnd},
    {&S::gorc, 0x4088, 0x408C, kAll, kEnd},
    {&S::tor, 0x40C0, 0x40C4, kAll, kEnd},
    {&S::rxerrc, 0x400C, 0, kAbove2, kEnd},
    // Before the server generations.
    {&S::cexterr, 0x403C, 0, kAbove2, kBeforeServer},
    {&S::mgprc, 0x40B4, 0, kManageability, kBeforeServer},
    {&S::mgpdc, 0x40B8, 0, kManageability, kBeforeServer},
    {&S::mgptc, 0x40BC, 0, kManageability, kBeforeServer},
    // The server generations. 0x40FC is read a second time: cbrmpc gets
    // what arrived since tsctfc took the count.
    {&S::cbtmpc, 0x402C, 0, kServer, kEnd},
    {&S::htdpmc, 0x403C, 0, kServer, kEnd},
    {&S::cbrdpc, 0x4044, 0, kServer, kEnd},
    {&S::cbrmpc, 0x40FC, 0, kServer, kEnd},
    {&S::rpthc, 0x4104, 0, kServer, kEnd},
    {&S::dbgc1, 0x4108, 0, kServer, kEnd},
    {&S::dbgc2, 0x410C, 0, kServer, kEnd},
    {&S::dbgc3, 0x4110, 0, kServer, kEnd},
    {&S::dbgc4, 0x411C, 0, kServer, kEnd},
    {&S::hgptc, 0x4118, 0, kServer, kEnd},
    {&S::htcbdpc, 0x4124, 0, kServer, kEnd},
    {&S::hgorc, 0x4128, 0x412C, kServer, kEnd},
    {&S::hgotc, 0x4130, 0x4134, kServer, kEnd},
    {&S::lenerrs, 0x4138, 0, kServer, kEnd},
    {&S::mgprc, 0x40B4, 0, kServer, kEnd},
    {&S::mgpdc, 0x40B8, 0, kServer, kEnd},
    {&S::mgptc, 0x40BC, 0, kServer, kEnd},
};

}  // namespace

HWX_STATUS _HwxTaviClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  gorv_clear_hw_cntrs(&tavi->Shared);
  tavi->HwStats = gorv_hw_stats{};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                        UINT32 BufferSizeInBytes) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  _HwxTaviUpdateTxRxStatistics(Handle, TRUE, TRUE);
  _HwxTaviGetHwStatFailures(Handle);
  gorv_hw_stats& stats = _HwxTaviInterface(Handle)->HwStats;
  const HWX_MAC_TYPE type = MacType(Handle);
  for (const StatRow& row : kRows) {
    if (type < row.First || type > row.Last) continue;
    const UINT64 low = ReadRegister(Handle, row.Low);
    const UINT64 high = row.High != 0 ? ReadRegister(Handle, row.High) : 0;
    stats.*row.Counter += high << 32 | low;
  }
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (BufferSizeInBytes < sizeof stats) return HWX_STATUS_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, &stats, sizeof stats);
  return HWX_STATUS_SUCCESS;
}

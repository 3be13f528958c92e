// The 1G family's adapter statistics (tavi_stats.h).
#include "module0/tavi_stats.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_txrx.h"

using namespace tavi_queues;

namespace {

// A counter, the register (or low and high pair) that adds to it, and the
// MAC types that read it; the rows in the order they are read.
struct StatRow {
  // A pointer to a member lets one loop serve all counters: the row names the field, and the loop
  // applies it to the port's structure.
  UINT64 gorv_hw_stats::*Counter;
  UINT32 Low;
  UINT32 High;  // 0: a 32-bit counter
  // Both bounds are inclusive, so 0 to 0xFF lets a row hold for every type up to 255.
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
};
constexpr HWX_MAC_TYPE kAll = 0;
constexpr HWX_MAC_TYPE kEnd = 0xFF;
constexpr HWX_MAC_TYPE kAbove2 = 3;
constexpr HWX_MAC_TYPE kManageability = 7;
constexpr HWX_MAC_TYPE kServer = HWX_MAC_TYPE_TAVI_T121;
// This ends exactly one type below kServer, so the two sets of management rows cannot both hold
// for a type. As reading clears a register, a second match would find only what arrived in
// between.
constexpr HWX_MAC_TYPE kBeforeServer = HWX_MAC_TYPE_TAVI_T121 - 1;
// The single-port parts (T126, T127) have no carrier-sense counter.
constexpr HWX_MAC_TYPE kBeforeSinglePort = HWX_MAC_TYPE_TAVI_T126 - 1;

using S = gorv_hw_stats;
// Row order is read order, and a count goes to the first row that reads its register. GORV_CEXTERR
// serves two fields by generation: cexterr below kServer and htdpmc from it on, never both for one
// type. Take care when moving or adding a row whose register already appears.
constexpr StatRow kRows[] = {
    // Transmit.
    {&S::gptc, GORV_GPTC, 0, kAll, kEnd},
    {&S::ecol, GORV_ECOL, 0, kAll, kEnd},
    {&S::mcc, GORV_MCC, 0, kAll, kEnd},
    {&S::latecol, GORV_LATECOL, 0, kAll, kEnd},
    {&S::colc, GORV_COLC, 0, kAll, kEnd},
    {&S::dc, GORV_DC, 0, kAll, kEnd},
    {&S::ptc64, GORV_PTC64, 0, kAll, kEnd},
    {&S::ptc127, GORV_PTC127, 0, kAll, kEnd},
    {&S::ptc255, GORV_PTC255, 0, kAll, kEnd},
    {&S::ptc511, GORV_PTC511, 0, kAll, kEnd},
    {&S::ptc1023, GORV_PTC1023, 0, kAll, kEnd},
    {&S::ptc1522, GORV_PTC1522, 0, kAll, kEnd},
    {&S::mptc, GORV_MPTC, 0, kAll, kEnd},
    {&S::bptc, GORV_BPTC, 0, kAll, kEnd},
    {&S::xontxc, GORV_XONTXC, 0, kAll, kEnd},
    {&S::xofftxc, GORV_XOFFTXC, 0, kAll, kEnd},
    {&S::tot, GORV_TOTL, GORV_TOTH, kAll, kEnd},
    {&S::gotc, GORV_GOTCL, GORV_GOTCH, kAll, kEnd},
    {&S::tncrs, GORV_TNCRS, 0, kAbove2, kBeforeSinglePort},
    {&S::tsctc, GORV_TSCTC, 0, kAbove2, kEnd},
    {&S::tsctfc, GORV_TSCTFC, 0, kAbove2, kEnd},
    // Receive.
    {&S::gprc, GORV_GPRC, 0, kAll, kEnd},
    {&S::symerrs, GORV_SYMERRS, 0, kAll, kEnd},
    {&S::sec, GORV_SEC, 0, kAll, kEnd},
    {&S::mpc, GORV_MPC, 0, kAll, kEnd},
    {&S::scc, GORV_SCC, 0, kAll, kEnd},
    {&S::rlec, GORV_RLEC, 0, kAll, kEnd},
    {&S::xonrxc, GORV_XONRXC, 0, kAll, kEnd},
    {&S::xoffrxc, GORV_XOFFRXC, 0, kAll, kEnd},
    {&S::fcruc, GORV_FCRUC, 0, kAll, kEnd},
    {&S::prc64, GORV_PRC64, 0, kAll, kEnd},
    {&S::prc127, GORV_PRC127, 0, kAll, kEnd},
    {&S::prc255, GORV_PRC255, 0, kAll, kEnd},
    {&S::prc511, GORV_PRC511, 0, kAll, kEnd},
    {&S::prc1023, GORV_PRC1023, 0, kAll, kEnd},
    {&S::prc1522, GORV_PRC1522, 0, kAll, kEnd},
    {&S::bprc, GORV_BPRC, 0, kAll, kEnd},
    {&S::mprc, GORV_MPRC, 0, kAll, kEnd},
    {&S::rnbc, GORV_RNBC, 0, kAll, kEnd},
    {&S::ruc, GORV_RUC, 0, kAll, kEnd},
    {&S::rfc, GORV_RFC, 0, kAll, kEnd},
    {&S::roc, GORV_ROC, 0, kAll, kEnd},
    {&S::rjc, GORV_RJC, 0, kAll, kEnd},
    {&S::gorc, GORV_GORCL, GORV_GORCH, kAll, kEnd},
    {&S::tor, GORV_TORL, GORV_TORH, kAll, kEnd},
    {&S::rxerrc, GORV_RXERRC, 0, kAbove2, kEnd},
    // Before the server generations.
    {&S::cexterr, GORV_CEXTERR, 0, kAbove2, kBeforeServer},
    {&S::mgprc, GORV_MGPRC, 0, kManageability, kBeforeServer},
    {&S::mgpdc, GORV_MGPDC, 0, kManageability, kBeforeServer},
    {&S::mgptc, GORV_MGPTC, 0, kManageability, kBeforeServer},
    // The server generations. TSCTFC is read a second time: cbrmpc gets
    // what arrived since tsctfc took the count.
    {&S::cbtmpc, GORV_CBTMPC, 0, kServer, kEnd},
    {&S::htdpmc, GORV_CEXTERR, 0, kServer, kEnd},
    {&S::cbrdpc, GORV_CBRDPC, 0, kServer, kEnd},
    {&S::cbrmpc, GORV_TSCTFC, 0, kServer, kEnd},
    {&S::rpthc, GORV_RPTHC, 0, kServer, kEnd},
    {&S::dbgc1, GORV_DBGC1, 0, kServer, kEnd},
    {&S::dbgc2, GORV_DBGC2, 0, kServer, kEnd},
    {&S::dbgc3, GORV_DBGC3, 0, kServer, kEnd},
    {&S::dbgc4, GORV_DBGC4, 0, kServer, kEnd},
    {&S::hgptc, GORV_HGPTC, 0, kServer, kEnd},
    {&S::htcbdpc, GORV_HTCBDPC, 0, kServer, kEnd},
    {&S::hgorc, GORV_HGORCL, GORV_HGORCH, kServer, kEnd},
    {&S::hgotc, GORV_HGOTCL, GORV_HGOTCH, kServer, kEnd},
    {&S::lenerrs, GORV_LENERRS, 0, kServer, kEnd},
    {&S::mgprc, GORV_MGPRC, 0, kServer, kEnd},
    {&S::mgpdc, GORV_MGPDC, 0, kServer, kEnd},
    {&S::mgptc, GORV_MGPTC, 0, kServer, kEnd},
};

}  // namespace

HWX_STATUS _HwxTaviClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  // Both sides have to be cleared. Counts left in the MAC would be added to the fresh software
  // counters by the next _HwxTaviGetAdapterStatistics.
  gorv_clear_hw_cntrs(&tavi->Shared);
  tavi->HwStats = gorv_hw_stats{};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                        UINT32 BufferSizeInBytes) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  _HwxTaviUpdateTxRxStatistics(Handle, TRUE, TRUE);
  _HwxTaviGetHwStatFailures(Handle);
  // This refers to the port's own structure and is not a copy, so the sums carry over from one
  // call to the next.
  gorv_hw_stats& stats = _HwxTaviInterface(Handle)->HwStats;
  const HWX_MAC_TYPE type = MacType(Handle);
  for (const StatRow& row : kRows) {
    if (type < row.First || type > row.Last) continue;
    // Both halves are widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
    // undefined. A low word of 0x10 with a high word of 1 adds 0x100000010.
    const UINT64 low = ReadRegister(Handle, row.Low);
    const UINT64 high = row.High != 0 ? ReadRegister(Handle, row.High) : 0;
    stats.*row.Counter += high << 32 | low;
  }
  // The buffer is checked only after the loop. The registers have been read and so cleared by
  // then, but their counts are already in the software counters, so a call refused here loses
  // nothing and the next good call delivers them. A caller may therefore pass a null buffer and
  // still have the counters gathered.
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A larger buffer is accepted, and what lies beyond the structure's size is left untouched.
  if (BufferSizeInBytes < sizeof stats) return HWX_STATUS_NOT_ENOUGH_SPACE;
  std::memcpy(Buffer, &stats, sizeof stats);
  return HWX_STATUS_SUCCESS;
}

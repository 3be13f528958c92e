// The switch-host family's adapter statistics.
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

// Reads and clears the interface's adapter statistics, both working on the one HwStats it holds. A
// read refreshes those totals first and then copies the whole structure out.
HWX_STATUS _HwxBraskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                         UINT32 BufferSizeInBytes) {
  // A short buffer is refused before the refresh, so nothing is written.
  if (BufferSizeInBytes < sizeof(brask_hw_stats)) return HWX_STATUS_NOT_ENOUGH_SPACE;
  _HwxBraskUpdateTxRxStatistics(Handle, TRUE, TRUE);
  std::memcpy(Buffer, &_HwxBraskInterface(Handle)->HwStats, sizeof(brask_hw_stats));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(Handle);
  brask->HwStats = brask_hw_stats{};
  // This follows the reset because it must be given the structure in its cleared state.
  brask_rebind_hw_stats(&brask->Shared, &brask->HwStats);
  return HWX_STATUS_SUCCESS;
}

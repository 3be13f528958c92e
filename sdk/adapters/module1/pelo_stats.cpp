// The 10/100 family's statistics: each dump of the controller's counters
// also resets them, so every dump is added into the adapter's 64-bit
// counters.
#include "module1/pelo_stats.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwxdiax_i.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_record.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"

namespace {

// Collects the controller's 32-bit counters through a DMA area and keeps running 64-bit totals in
// the adapter's record. The area must be allocated first, which also tells the controller where to
// write. After that, reading, updating, counting failures and clearing all pass through a dump
// that resets the hardware's counters, so the totals are the lasting record. A marker word in the
// area tells a finished dump from an unfinished one.
constexpr UINT32 kMaskAttach = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kMaskResources = 0xA00000;
constexpr UINT32 kAreaAlignment = 4;
// The controller is given a 32-bit address, so an area starting above this is refused.
constexpr UINT64 kHighestAreaAddress = 0xFFFFFFFE;
constexpr UINT32 kDumpMilliseconds = 20;
// Places of the two error counts in the dump and, equally, in Statistics, since both use the same
// index.
constexpr size_t kCrcErrors = 10;
constexpr size_t kAlignmentErrors = 11;

BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Dumps and resets the controller's counters and adds a completed dump to
// the adapter's; 0xC86A2013 without memory for the copy.
HWX_STATUS DumpAndAccumulate(HWX_ADAPTER_HANDLE handle) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(handle);
  _HwxPeloCsrIssueCommand(handle, PELO_CU_DUMP_RESET, 0);
  _HwxPeloDelayMilliseconds(kDumpMilliseconds);
  auto* area = static_cast<UINT8*>(pelo->StatisticsArea);
  // Without an area there is nothing to add; this counts as success and leaves the totals as they
  // were.
  if (area == nullptr) return HWX_STATUS_SUCCESS;
  UINT32 complete = 0;
  HwxKtoUMemcpy(&complete, area + PELO_DUMP_COMPLETE_OFFSET, sizeof(complete));
  // A dump not finished within the 20 ms adds nothing, so half-written counters do not enter the
  // totals.
  if (complete != PELO_DUMP_RESET_COMPLETE) return HWX_STATUS_SUCCESS;
  auto* dump = static_cast<PELO_KERNEL_HW_STATS*>(
      _HwxAllocateMemory(sizeof(PELO_KERNEL_HW_STATS), __FILE__, __LINE__));
  if (dump == nullptr) {
    HwxMaskedDebugPrint(kMaskResources, "_HwxPeloGetAdapterStatistics: Memory allocation failed\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  HwxKtoUMemcpy(dump, area, sizeof(*dump));
  // The marker is cleared once the dump is copied; otherwise the next call could take this dump
  // for a new one and add it twice.
  HwxKMemset(area + PELO_DUMP_COMPLETE_OFFSET, 0, sizeof(complete));
  const auto* words = reinterpret_cast<const UINT32*>(dump);
  // Adds the 32-bit words by position: a total of 100 and a dumped 7 give 107. Being 64 bits wide,
  // the totals keep growing where a 32-bit count would wrap.
  for (UINT32 counter = 0; counter < PELO_DUMP_COUNTERS; ++counter)
    pelo->Statistics[counter] += words[counter];
  _HwxFreeMemory(dump, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPeloAllocateStatisticsArea(HWX_ADAPTER_HANDLE Handle) {
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // An existing area returns early and its address is not sent again, so after a hardware reset
  // the area has to be freed before this call.
  if (pelo->StatisticsArea != nullptr) return HWX_STATUS_SUCCESS;
  HWX_PHYSICAL_ADDRESS physical = 0;
  pelo->StatisticsArea = _HwxAllocateDeviceDmaMemory(Handle, PELO_STATISTICS_AREA_BYTES,
                                                     kAreaAlignment, &physical, __FILE__, __LINE__);
  if (pelo->StatisticsArea != nullptr)
    HwxMaskedDebugPrint(0x200200, "Allocated stats memory at 0x%08x'%08x\n",
                        static_cast<UINT32>(physical >> 32), static_cast<UINT32>(physical));
  // One path for both failures: the free below returns at once for a null area and releases one
  // that lies too high.
  if (pelo->StatisticsArea == nullptr || physical > kHighestAreaAddress) {
    HwxMaskedDebugPrint(kMaskAttach,
                        "Stats memory either out of range for adapter or failed to allocate\n");
    _HwxPeloFreeStatisticsArea(Handle);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Cleared before the controller learns the address, so no stray marker value passes for a
  // finished dump.
  HwxKMemset(pelo->StatisticsArea, 0, PELO_STATISTICS_AREA_BYTES);
  HwxMaskedDebugPrint(kMaskAttach, "Issuing CSR command giving HW stats memory address\n");
  _HwxPeloCsrIssueCommand(Handle, PELO_CU_LOAD_DUMP_ADDRESS, static_cast<UINT32>(physical));
  return HWX_STATUS_SUCCESS;
}

void _HwxPeloFreeStatisticsArea(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  if (pelo->StatisticsArea == nullptr) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, "Freeing statistics memory\n");
  _HwxFreeDeviceDmaMemory(Handle, pelo->StatisticsArea, __FILE__, __LINE__);
  // Cleared so that a second free does nothing and the next allocation makes a new area.
  pelo->StatisticsArea = nullptr;
}

HWX_STATUS _HwxPeloGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer, UINT32 Size) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_SUCCESS;
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // The dump runs before the buffer is checked, so a call refused for its buffer still moves the
  // hardware's counts into the totals.
  const HWX_STATUS status =
      pelo->AdapterStarted ? DumpAndAccumulate(Handle) : HWX_STATUS_ADAPTER_START_REQUIRED;
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Size < sizeof(pelo->Statistics)) return HWX_STATUS_NOT_ENOUGH_SPACE;
  std::copy(std::begin(pelo->Statistics), std::end(pelo->Statistics), static_cast<UINT64*>(Buffer));
  return status;
}

HWX_STATUS _HwxPeloUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN, BOOLEAN) {
  DumpAndAccumulate(Handle);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxPeloGetHwStatFailures(HWX_ADAPTER_HANDLE Handle) {
  DumpAndAccumulate(Handle);
  const HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  // The sum since the totals were last cleared, not since the last call, cut to 32 bits.
  return static_cast<UINT32>(pelo->Statistics[kCrcErrors] + pelo->Statistics[kAlignmentErrors]);
}

HWX_STATUS _HwxPeloClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // This dump empties the hardware's counters. Without it, counts from before the clear would come
  // back with the next dump.
  hwxdev::HwxUpdateTxRxStatistics(Handle, TRUE, TRUE);
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(Handle);
  std::fill(std::begin(pelo->Statistics), std::end(pelo->Statistics), 0);
  if (pelo->StatisticsArea != nullptr)
    HwxKMemset(pelo->StatisticsArea, 0, sizeof(PELO_KERNEL_HW_STATS));
  return HWX_STATUS_SUCCESS;
}

// What the files of the 10G family's transmit and receive queues share: the
// resource lines' mask, the default allocation amount, and small helpers over
// the adapter record, the queue records and the descriptors. Inside the
// family's queue files only.
#pragma once

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_txrx_path.h"
#include "os_i.h"

namespace merx_txrx {

// Resources of the queues: allocation, release and their failures.
inline constexpr UINT32 kResourceMask = HWX_DEBUG_MASK_DRIVER_MAPPING;
inline constexpr UINT32 kDefaultAmount = 0;
inline constexpr UINT32 kKiB = 1024;

inline HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}

template <typename Record>
inline Record* AllocateArray(UINT32 count) {
  const UINT64 bytes = UINT64{count} * sizeof(Record);
  if (count == 0 || bytes > UINT32{0xFFFFFFFF}) return nullptr;
  return static_cast<Record*>(_HwxAllocateMemory(static_cast<UINT32>(bytes), __FILE__, __LINE__));
}

template <typename Record>
inline void FreeArray(Record*& array) {
  _HwxFreeMemory(array, __FILE__, __LINE__);
  array = nullptr;
}

inline bool IsVirtualAdapter(HWX_ADAPTER_HANDLE handle) {
  return Adapter(handle)->HwxMacType == HWX_MAC_TYPE_MERX_VF;
}

inline MERX_TX_CONTROL_STRUCT* TxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxMerxTxQueue(handle, queue);
}
inline MERX_RX_CONTROL_STRUCT* RxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxMerxRxQueue(handle, queue);
}

// The bytes of a ring of count descriptors.
inline UINT32 RingBytes(UINT32 count) { return count * sizeof(HWX_GENERIC_DESCRIPTOR); }

inline HWX_GENERIC_DESCRIPTOR Complement(HWX_GENERIC_DESCRIPTOR d) {
  d.LowPart.QuadPart = ~d.LowPart.QuadPart;
  d.HighPart.QuadPart = ~d.HighPart.QuadPart;
  return d;
}

}  // namespace merx_txrx

// The families' queue and ring memory: device DMA blocks and zeroed software
// records of the library's allocator, each freed with its pointer cleared so
// that a second release is harmless; copies of queue records for callers.
#pragma once

#include <cstring>

#include "allocation_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"

namespace hwxmemory {

// Zeroed DMA memory of the adapter, its bus address in *physical; null
// when the size is 0, does not fit 32 bits or none is left.
template <typename T>
T* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT64 bytes, UINT32 alignment, UINT64* physical) {
  if (bytes == 0 || bytes > 0xFFFFFFFF) return nullptr;
  const auto size = static_cast<UINT32>(bytes);
  HWX_PHYSICAL_ADDRESS address = 0;
  void* memory = _HwxAllocateDeviceDmaMemory(handle, size, alignment, &address, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  HwxKMemset(memory, 0, size);
  *physical = address;
  return static_cast<T*>(memory);
}

template <typename T>
void FreeDma(HWX_ADAPTER_HANDLE handle, T*& memory) {
  if (memory != nullptr) _HwxFreeDeviceDmaMemory(handle, memory, __FILE__, __LINE__);
  memory = nullptr;
}

// NULL also when the records' bytes do not fit the allocator's 32-bit size:
// a size cut short would hand out fewer records than counted.
template <typename T>
T* AllocateRecords(UINT32 count) {
  const UINT64 bytes = UINT64{count} * sizeof(T);
  if (bytes > 0xFFFFFFFF) return nullptr;
  void* memory = _HwxAllocateMemory(static_cast<UINT32>(bytes), __FILE__, __LINE__);
  if (memory != nullptr) HwxKMemset(memory, 0, static_cast<UINT32>(bytes));
  return static_cast<T*>(memory);
}

template <typename T>
void FreeRecords(T*& memory) {
  if (memory != nullptr) _HwxFreeMemory(memory, __FILE__, __LINE__);
  memory = nullptr;
}

// Records held through an untyped pointer.
template <typename T>
void FreeRecords(void*& memory) {
  T* typed = static_cast<T*>(memory);
  FreeRecords(typed);
  memory = nullptr;
}

// Transmit queue's memory: its ring, the host copy of its descriptors, its
// head write-back word and its buffer indexes, each freed when present
// (traced under mask); the queue then has no ring.
template <typename Tx>
void FreeTransmitQueue(HWX_ADAPTER_HANDLE handle, Tx& tx, UINT32 mask) {
  if (tx.TxDescVirtual != nullptr) HwxMaskedDebugPrint(mask, "Freeing TX descriptors.\n");
  FreeDma(handle, tx.TxDescVirtual);
  tx.TxDescPhysical = 0;
  FreeRecords(tx.TxDescCache);
  if (tx.TxHeadVirtual != nullptr) HwxMaskedDebugPrint(mask, "Freeing TX Head write-back memory.\n");
  FreeDma(handle, tx.TxHeadVirtual);
  tx.TxHeadPhysical = 0;
  FreeRecords(tx.BufferIndex);
}

// Receive queue's memory: its ring, every buffer, the buffer arrays and the
// host copy of its descriptors, each freed when present (what is freed is
// traced under mask); the queue then has no ring and no buffer.
template <typename Rx>
void FreeReceiveQueue(HWX_ADAPTER_HANDLE handle, Rx& rx, UINT32 mask) {
  if (rx.RxDescVirtual != nullptr) HwxMaskedDebugPrint(mask, "Freeing RX descriptors.\n");
  FreeDma(handle, rx.RxDescVirtual);
  rx.RxDescPhysical = 0;
  if (rx.RxBuffersVirtual != nullptr) {
    HwxMaskedDebugPrint(mask, "Freeing RX buffers.\n");
    for (UINT32 buffer = 0; buffer < rx.RxNumBuffers; ++buffer)
      FreeDma(handle, rx.RxBuffersVirtual[buffer]);
  }
  FreeRecords(rx.RxBuffersVirtual);
  FreeRecords(rx.RxBuffersPhysical);
  FreeRecords(rx.RxDescStored);
  rx.RxNumBuffers = 0;
}

// Queue's record among count records: null without records or for a
// queue not below count.
template <typename Record>
Record* QueueRecord(Record* records, UINT32 count, UINT32 queue) {
  return records != nullptr && queue < count ? &records[queue] : nullptr;
}

// Copies a queue's record into the caller's buffer: 1 for a queue that does
// not exist or no buffer.
template <typename Record>
HWX_STATUS CopyRecord(const Record* record, void* out) {
  if (record == nullptr || out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::memcpy(out, record, sizeof(Record));
  return HWX_STATUS_SUCCESS;
}

}  // namespace hwxmemory

// The 10G family's transmit and receive rings: the queue records, allocation
// and release of rings, head write-back words and receive buffers, and the
// programming of the rings and of the queues' register defaults.
#include "module3/merx_txrx.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/merx_txrx_i.h"
#include "module3/merx_txrx_path.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "os_i.h"

using namespace merx_txrx;

namespace {

// 16 KiB is the ceiling for a buffer; _HwxMerxBufferSize lowers it when the platform cannot give
// that much contiguous memory.
constexpr UINT32 kMaxBufferSize = 0x4000;
// Receive buffers are aligned to this as well as the rings.
constexpr UINT32 kRingAlignment = 4096;
// This alignment keeps the low four address bits of the head word zero, so the enable flag can
// share the register that takes the low half of the address.
constexpr UINT32 kHeadWordAlignment = 16;
constexpr UINT32 kHeadWordBytes = sizeof(UINT32);
constexpr UINT32 kDefaultAmountToo = 0xFFFFFFFF;
// Descriptors a queue gets by default: transmit queue 0 and the others when
// all are allocated, a single transmit queue, receive queue 0 and the others.
constexpr UINT32 kDefaultTxQueue0 = 32;
constexpr UINT32 kDefaultTxOthers = 8;
constexpr UINT32 kDefaultTxPerQueue = 64;
constexpr UINT32 kDefaultRxQueue0 = 64;
constexpr UINT32 kDefaultRxOthers = 8;
// The transmit-buffer pool by default: at least this many buffers, one per
// transmit queue when there are more.
constexpr UINT32 kDefaultPoolBuffers = 64;
// Receive buffer control's packet-buffer size for buffers that are not a
// whole number of KiB.
constexpr UINT32 kFallbackBufferKiB = 2;
// What a queue's receive defaults keep of its buffer control: all but the
// packet and header buffer sizes and the descriptor format.
constexpr UINT32 kSrrctlRewritten =
    MERX_SRRCTL_BSIZEPKT | MERX_SRRCTL_BSIZEHDR | MERX_SRRCTL_DESCTYPE;
// These bits are only ever added to filter control here; whatever else the register holds stays
// set.
constexpr UINT32 kFilterDefaults =
    MERX_FCTRL_SBP | MERX_FCTRL_MPE | MERX_FCTRL_UPE | MERX_FCTRL_BAM;
constexpr UINT32 kPoolDefaults = MERX_VMOLR_AUPE | MERX_VMOLR_BAM | MERX_VMOLR_MPE;
constexpr UINT32 kMaxFrameSizeShift = 16;
constexpr UINT32 kFcsBytes = 4;

// Test an amount with this before rounding it: 0 rounds to 0 and 0xFFFFFFFF wraps to 0, so either
// would be refused as an empty ring instead of getting the default.
bool IsDefault(UINT32 amount) { return amount == kDefaultAmount || amount == kDefaultAmountToo; }

// The amount rounded up to a multiple of 8 in 32 bits: 0 when it wraps.
UINT32 RoundedDescriptorCount(UINT32 amount) { return (amount + 7) & ~UINT32{7}; }

// A ring of count descriptors fits one contiguous DMA block.
bool RingFits(UINT32 count) {
  // The product is taken in 64 bits because a large count overflows 32: 0x10000000 descriptors of
  // 16 bytes are exactly 2^32 bytes, which would wrap to 0 and appear to fit.
  return UINT64{count} * sizeof(HWX_GENERIC_DESCRIPTOR) <= HwxGetMaximumContiguousAllocationSize();
}

// Zero-filled DMA memory for the adapter; NULL when there is none.
template <typename Record>
Record* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT32 bytes, UINT32 alignment,
                    HWX_PHYSICAL_ADDRESS* physical) {
  // The file and line passed on are those of this helper, so they are the same for every ring,
  // head word and buffer.
  void* memory =
      _HwxAllocateDeviceDmaMemory(handle, bytes, alignment, physical, __FILE__, __LINE__);
  // The clearing goes through the kernel-aware helper because DMA memory may not be mapped into
  // the process; a plain memset could touch an address that is not valid here.
  if (memory != nullptr) HwxKMemset(memory, 0, bytes);
  return static_cast<Record*>(memory);
}

// Both arguments are references and are reset, so releasing the same record twice does nothing the
// second time, and the NULL pointer then tells the allocators that the memory is gone.
template <typename Record>
void FreeDma(HWX_ADAPTER_HANDLE handle, Record*& memory, HWX_PHYSICAL_ADDRESS& physical) {
  if (memory != nullptr) _HwxFreeDeviceDmaMemory(handle, memory, __FILE__, __LINE__);
  memory = nullptr;
  physical = 0;
}

// The 64-bit ring address is split over two registers: 0x123456000 gives 0x23456000 in the low one
// and 0x1 in the high one. The length register takes bytes, not descriptors, from the same
// RingBytes that sized the allocation.
void WriteRingBase(HWX_ADAPTER_HANDLE handle, UINT32 baseLow, UINT32 baseHigh, UINT32 length,
                   HWX_PHYSICAL_ADDRESS physical, UINT32 count) {
  hwxdev::HwxWriteMacRegister32(handle, baseLow, static_cast<UINT32>(physical));
  hwxdev::HwxWriteMacRegister32(handle, baseHigh, static_cast<UINT32>(physical >> 32));
  hwxdev::HwxWriteMacRegister32(handle, length, RingBytes(count));
}

// Frees a receive queue's ring, buffers and arrays; the record keeps its
// register offsets and format.
void FreeReceiveQueue(HWX_ADAPTER_HANDLE handle, MERX_RX_CONTROL_STRUCT& rx) {
  // The message has to come before the release, since FreeDma sets the pointer to NULL.
  if (rx.RxDescVirtual != nullptr) HwxMaskedDebugPrint(kResourceMask, "Freeing RX descriptors.\n");
  FreeDma(handle, rx.RxDescVirtual, rx.RxDescPhysical);
  if (rx.RxBuffersVirtual != nullptr) {
    HwxMaskedDebugPrint(kResourceMask, "Freeing RX buffers.\n");
    // The buffers go before the arrays that hold their addresses, and RxNumBuffers must still be
    // the allocated count. NULL entries are skipped by FreeDma, so a set that was only partly
    // filled can be released too.
    for (UINT32 i = 0; i < rx.RxNumBuffers; ++i) {
      // Gives FreeDma something to reset when the array of physical addresses is absent.
      HWX_PHYSICAL_ADDRESS unused = 0;
      FreeDma(handle, rx.RxBuffersVirtual[i],
              rx.RxBuffersPhysical ? rx.RxBuffersPhysical[i] : unused);
    }
  }
  FreeArray(rx.RxBuffersVirtual);
  FreeArray(rx.RxBuffersPhysical);
  FreeArray(rx.RxDescStored);
  rx.RxNumBuffers = 0;
  rx.RxDescCount = 0;
}

// The receive buffers of a queue: one zero-filled DMA buffer per descriptor.
HWX_STATUS AllocateReceiveBuffers(HWX_ADAPTER_HANDLE handle, MERX_RX_CONTROL_STRUCT& rx) {
  // Both arrays are sized by RxDescCount, so the ring must have been set up first. Nothing is
  // undone here on failure: the caller releases the whole queue.
  rx.RxBuffersPhysical = AllocateArray<HWX_PHYSICAL_ADDRESS>(rx.RxDescCount);
  rx.RxBuffersVirtual = AllocateArray<void*>(rx.RxDescCount);
  if (rx.RxBuffersPhysical == nullptr || rx.RxBuffersVirtual == nullptr) {
    HwxMaskedDebugPrint(kResourceMask, "RX buffers count is zero - skipping allocation.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The count is set only once both arrays exist, because the release walks RxBuffersVirtual up to
  // it.
  rx.RxNumBuffers = rx.RxDescCount;
  const UINT32 size = _HwxMerxBufferSize();
  for (UINT32 i = 0; i < rx.RxNumBuffers; ++i) {
    rx.RxBuffersVirtual[i] =
        AllocateDma<void>(handle, size, kRingAlignment, &rx.RxBuffersPhysical[i]);
    // The buffers obtained so far stay in the record, where FreeReceiveQueue finds them when the
    // caller handles the failure.
    if (rx.RxBuffersVirtual[i] == nullptr) {
      HwxMaskedDebugPrint(kResourceMask,
                          "HwxMerxAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// The receive ring of a queue with its stored copies, unless it has one.
HWX_STATUS AllocateReceiveRing(HWX_ADAPTER_HANDLE handle, MERX_RX_CONTROL_STRUCT& rx,
                               UINT32 amount) {
  // An existing ring is kept whatever amount is asked for; to change its size, free the queue
  // first.
  if (rx.RxDescVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 count = RoundedDescriptorCount(amount);
  // A request for 60 becomes 64. Requests from 0xFFFFFFF9 up wrap to 0 in the rounding and are
  // refused here, together with rings too large for one block.
  if (count == 0 || !RingFits(count)) {
    HwxMaskedDebugPrint(kResourceMask, "RX descriptor count is zero - skipping allocation.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The count is recorded before the memory is known to exist; on failure the caller's
  // FreeReceiveQueue sets it back to 0.
  rx.RxDescCount = count;
  rx.RxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(handle, RingBytes(count), kRingAlignment,
                                                         &rx.RxDescPhysical);
  // The stored copies are a separate array with one entry per descriptor, indexed like the ring.
  rx.RxDescStored = AllocateArray<HWX_GENERIC_DESCRIPTOR>(count);
  // Both allocations are tried before either is tested, so one may have succeeded when this fails;
  // the caller's release covers that case.
  return rx.RxDescVirtual != nullptr && rx.RxDescStored != nullptr
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// The receive queue's buffer control register and the value written there.
void SetUpBufferControl(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_DESCRIPTOR_TYPE type) {
  const UINT32 size = _HwxMerxBufferSize();
  // The packet size field counts KiB: a 16384-byte buffer gives 16, while a 10000-byte one is not
  // a whole number and gives 2.
  const UINT32 kib = size % kKiB == 0 ? size / kKiB : kFallbackBufferKiB;
  // The three fields are cleared before the new values are merged in, as OR alone would mix them
  // with the old ones. No header buffer size is put back, so that field ends up 0.
  const UINT32 value = (_HwxReadMacReg(handle, MERX_SRRCTL(queue)) & ~kSrrctlRewritten) |
                       (kib & MERX_SRRCTL_BSIZEPKT) |
                       UINT32{type} << merx_field_shift(MERX_SRRCTL_DESCTYPE);
  hwxdev::HwxWriteMacRegister32(handle, MERX_SRRCTL(queue), value);
  HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to the SRRCTL%d\n", value, queue);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and records.

UINT32 _HwxMerxBufferSize() {
  // Allocation, clearing, buffer control and the largest frame all take the size from here, so
  // that the hardware is told the size that was really allocated. Don't replace one of those calls
  // with a constant.
  return std::min(kMaxBufferSize, HwxGetMaximumContiguousAllocationSize());
}

// ---------------------------------------------------------------------------
// Allocation and release.

HWX_STATUS _HwxMerxAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AllocationAmount, void*,
                                                     MERX_TX_CONTROL_STRUCT* TxControl) {
  // TxControl must point at an element of the adapter's own TxControl array, not at a copy: the
  // failure path derives the queue number from its position there.
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Ring and head word are tested separately, so a queue that has just one of them is completed
  // and the other is left as it is.
  if (tx.TxDescVirtual == nullptr) {
    const UINT32 amount = IsDefault(AllocationAmount) ? kDefaultTxPerQueue : AllocationAmount;
    const UINT32 count = RoundedDescriptorCount(amount);
    if (count == 0 || !RingFits(count)) {
      HwxMaskedDebugPrint(kResourceMask, "TX descriptor count is zero - skipping allocation.\n");
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    tx.TxDescCount = count;
    tx.TxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(Handle, RingBytes(count), kRingAlignment,
                                                           &tx.TxDescPhysical);
    // An index array may remain from an earlier ring of another size; it is released before the
    // pointer is replaced.
    FreeArray(tx.BufferIndex);
    tx.BufferIndex = AllocateArray<UINT32>(count);
    // Each entry must start as "no buffer", because a zeroed entry would read as an index into the
    // transmit pool.
    if (tx.BufferIndex != nullptr) std::fill_n(tx.BufferIndex, count, HWX_NO_TX_BUFFER);
    if (tx.TxDescVirtual == nullptr || tx.BufferIndex == nullptr)
      status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The head word is allocated whatever the counting method is, so switching to head write-back
  // later needs only the ring to be programmed again.
  if (status == HWX_STATUS_SUCCESS && tx.TxHeadVirtual == nullptr) {
    tx.TxHeadVirtual =
        AllocateDma<UINT32>(Handle, kHeadWordBytes, kHeadWordAlignment, &tx.TxHeadPhysical);
    if (tx.TxHeadVirtual == nullptr) status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // A failure here releases the whole queue, including a ring that was there before the call when
  // only the head word could not be had.
  if (status != HWX_STATUS_SUCCESS) {
    _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
    // The distance from the start of the array is the queue number; the third element gives 2.
    _HwxMerxFreeTransmitResourcesPerQueue(Handle, static_cast<UINT32>(&tx - merx->TxControl));
  }
  return status;
}

// The pool comes first, then the rings. An explicit amount serves both as the number of pool
// buffers and as the descriptors per queue, while the default picks separate figures for each.
HWX_STATUS _HwxMerxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  const bool byDefault = IsDefault(AllocationAmount);
  if (adapter->TxControl.Count == 0) {
    // With 8 transmit queues the default pool has 64 buffers, with 128 queues it has 128.
    const UINT32 buffers =
        byDefault ? std::max(kDefaultPoolBuffers, merx->NumberOfTxQueues) : AllocationAmount;
    const HWX_STATUS status =
        _HwxAllocateTransmitBuffers(adapter, buffers, _HwxMerxBufferSize(), 0);
    // A pool smaller than requested is still usable, so only other failures end the call.
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
      return status;
  }
  // Without queue records the pool alone counts as success.
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue) {
    // The default is resolved here, so the per-queue function receives 32 or 8 and its own default
    // of 64 does not apply on this path.
    const UINT32 amount =
        !byDefault ? AllocationAmount : (queue == 0 ? kDefaultTxQueue0 : kDefaultTxOthers);
    const HWX_STATUS status = _HwxMerxAllocateTransmitResourcesPerQueue(Handle, amount, CustomData,
                                                                        &merx->TxControl[queue]);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kResourceMask,
                          "Allocating TX resources for %d queues stopped at queue %d\n",
                          merx->NumberOfTxQueues, queue);
      // Queues before this one keep their rings and the pool stays allocated; a caller that gives
      // up has to release them with _HwxMerxFreeTransmitResources.
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                    UINT32 AllocationAmount, void*, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // With the default, queue 0 gets 64 descriptors and queue 3 gets 8.
  const UINT32 amount = !IsDefault(AllocationAmount) ? AllocationAmount
                        : Queue == 0                 ? kDefaultRxQueue0
                                                     : kDefaultRxOthers;
  // The ring comes first because its rounded count decides how many buffers are made. A ring that
  // already exists passes straight through and still gets buffers if it has none.
  HWX_STATUS status = AllocateReceiveRing(Handle, *rx, amount);
  if (status == HWX_STATUS_SUCCESS && rx->RxBuffersVirtual == nullptr)
    status = AllocateReceiveBuffers(Handle, *rx);
  // Any failure empties the queue completely, so it never keeps a ring without its buffers; a ring
  // from before the call goes too.
  if (status != HWX_STATUS_SUCCESS) FreeReceiveQueue(Handle, *rx);
  return status;
}

HWX_STATUS _HwxMerxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData) {
  if (_HwxMerxInterface(Handle)->RxControl == nullptr) return HWX_STATUS_SUCCESS;
  // The other receive queues get nothing here; each is filled by its own per-queue call or by
  // moving resources to it.
  return _HwxMerxAllocateReceiveResourcesPerQueue(Handle, AllocationAmount, CustomData, 0);
}

// This also serves as the clean-up of a failed allocation, so each part may be missing.
// TxDescVirtual tells whether a ring exists; TxDescCount is not reset.
void _HwxMerxFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr) return;
  if (tx->TxDescVirtual != nullptr) HwxMaskedDebugPrint(kResourceMask, "Freeing TX descriptors.\n");
  FreeDma(Handle, tx->TxDescVirtual, tx->TxDescPhysical);
  if (tx->TxHeadVirtual != nullptr)
    HwxMaskedDebugPrint(kResourceMask, "Freeing TX Head write-back memory.\n");
  FreeDma(Handle, tx->TxHeadVirtual, tx->TxHeadPhysical);
  FreeArray(tx->BufferIndex);
}

HWX_STATUS _HwxMerxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->TxControl != nullptr)
    for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue)
      _HwxMerxFreeTransmitResourcesPerQueue(Handle, queue);
  // The pool goes last, after the rings whose descriptors point into it, and is released even when
  // there are no queue records.
  return _HwxFreeTransmitBuffers(Adapter(Handle));
}

HWX_STATUS _HwxMerxFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  FreeReceiveQueue(Handle, *rx);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->RxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfRxQueues; ++queue)
    FreeReceiveQueue(Handle, merx->RxControl[queue]);
  return HWX_STATUS_SUCCESS;
}

// Ownership moves by copying the record, so no DMA memory is allocated and the buffers keep their
// addresses. The two queues must differ and the allocate queue should come without a ring, as its
// pointers are overwritten.
HWX_STATUS _HwxMerxMoveRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                          UINT32 ReleaseQueue) {
  MERX_RX_CONTROL_STRUCT* target = RxQueue(Handle, AllocateQueue);
  MERX_RX_CONTROL_STRUCT* source = RxQueue(Handle, ReleaseQueue);
  if (target == nullptr || source == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The count is tested on its own because all_of is true for an empty range, which would let a
  // queue without buffers pass as complete.
  const bool complete =
      source->RxBuffersVirtual != nullptr && source->RxNumBuffers != 0 &&
      std::all_of(source->RxBuffersVirtual, source->RxBuffersVirtual + source->RxNumBuffers,
                  [](void* buffer) { return buffer != nullptr; });
  // The release queue keeps an incomplete set: taking it over first would
  // leave both records holding the same blocks.
  if (!complete) {
    HwxMaskedDebugPrint(kResourceMask, "RX buffers count is zero - skipping allocation.\n");
    // The target is released before its record is zeroed, as the pointers are needed for that. Its
    // register offsets and descriptor format are cleared as well.
    FreeReceiveQueue(Handle, *target);
    *target = MERX_RX_CONTROL_STRUCT{};
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  *target = *source;
  // Clearing the buffers keeps frames received on the old queue from showing up on the new one.
  // The copied record still has the old queue's head and tail offsets, so the target must be
  // programmed with _HwxMerxProgramReceiveRing before use.
  const UINT32 size = _HwxMerxBufferSize();
  for (UINT32 i = 0; i < target->RxNumBuffers; ++i)
    HwxKMemset(target->RxBuffersVirtual[i], 0, size);
  *source = MERX_RX_CONTROL_STRUCT{};
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Ring programming and defaults.

HWX_STATUS _HwxMerxWriteTransmitRegisterDefaults(HWX_ADAPTER_HANDLE Handle,
                                                 MERX_TX_CONTROL_STRUCT* TxControl,
                                                 UINT32 QueueNumber) {
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  WriteRingBase(Handle, MERX_TDBAL(QueueNumber), MERX_TDBAH(QueueNumber), MERX_TDLEN(QueueNumber),
                tx.TxDescPhysical, tx.TxDescCount);
  // The offsets are kept in the record so that later code can reach head and tail without working
  // them out from the queue number.
  tx.HeadOffset = MERX_TDH(QueueNumber);
  tx.TailOffset = MERX_TDT(QueueNumber);
  // Equal head and tail mean an empty ring, so the controller has nothing to send until the tail
  // is moved.
  hwxdev::HwxWriteMacRegister32(Handle, tx.HeadOffset, 0);
  hwxdev::HwxWriteMacRegister32(Handle, tx.TailOffset, 0);
  // TRUE asks for the transmit side's method. With any other method the write-back registers are
  // left untouched.
  if (hwxdev::HwxGetCurrentResourceMethod(Handle, TRUE) == HWX_RESOURCE_HEAD_WRITEBACK) {
    HwxMaskedDebugPrint(kResourceMask, "Turning on head write-back feature.\n");
    // The flag is merged into the low address bits, which the 16-byte alignment of the head word
    // leaves zero.
    const UINT32 low = static_cast<UINT32>(tx.TxHeadPhysical) | MERX_TDWBAL_HEAD_WB_EN;
    const UINT32 high = static_cast<UINT32>(tx.TxHeadPhysical >> 32);
    hwxdev::HwxWriteMacRegister32(Handle, MERX_TDWBAL(QueueNumber), low);
    hwxdev::HwxWriteMacRegister32(Handle, MERX_TDWBAH(QueueNumber), high);
    HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%X'0x%X to TDWBAH'TDWBAL \n", high, low);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxProgramReceiveRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                      const MERX_PATH_VARIANT& Variant) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  // Both are needed: the ring to write to and the buffer addresses to put in it.
  if (rx == nullptr || rx->RxDescVirtual == nullptr || rx->RxBuffersPhysical == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  rx->HeadOffset = MERX_RDH(Queue);
  rx->TailOffset = MERX_RDT(Queue);
  rx->RxDescDoneCount = 0;
  for (UINT32 i = 0; i < rx->RxDescCount; ++i) {
    HWX_GENERIC_DESCRIPTOR descriptor{};
    descriptor.LowPart.QuadPart = rx->RxBuffersPhysical[i];
    // An advanced descriptor carries the buffer's address in both halves; for other formats the
    // high half stays 0. A change of format therefore means programming the whole ring again.
    if (rx->DescriptorType == HWX_DESC_ADVANCED)
      descriptor.HighPart.QuadPart = rx->RxBuffersPhysical[i];
    // The write goes through the helper because the ring may not be mapped into the process, and
    // the variant selects how it is done for this adapter.
    _HwxMerxWriteDescriptor(rx->RxDescVirtual, i, descriptor, MERX_DESC_ACCESS_QUADWORDS, Variant);
    rx->RxDescStored[i] = HWX_GENERIC_DESCRIPTOR{};
  }
  _HwxMerxSetRegBits(Handle, MERX_RXDCTL(Queue), MERX_RXDCTL_ENABLE);
  _HwxMerxSetupRxDefaultsOnQueue(Handle, Queue);
  WriteRingBase(Handle, MERX_RDBAL(Queue), MERX_RDBAH(Queue), MERX_RDLEN(Queue), rx->RxDescPhysical,
                rx->RxDescCount);
  hwxdev::HwxWriteMacRegister32(Handle, rx->HeadOffset, 0);
  // The tail is written last, once descriptors and base are in place, since it hands the
  // descriptors over. It stops one short of the head, because equal values would mean an empty
  // ring: with 64 descriptors the tail is 63. An allocated ring is never empty, so the subtraction
  // cannot wrap.
  hwxdev::HwxWriteMacRegister32(Handle, rx->TailOffset, rx->RxDescCount - 1);
  rx->RxDescTailIndex = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupReceiveStructuresPerQueueEx(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  // The ordinary variant is used without looking at the adapter.
  return _HwxMerxProgramReceiveRing(Handle, QueueNumber, MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Filter control has no queue index, so setting up one queue changes which frames the whole
  // adapter accepts.
  _HwxMerxSetRegBits(Handle, MERX_FCTRL, kFilterDefaults);
  SetUpBufferControl(Handle, Queue, rx->DescriptorType);
  // The test relies on the order of the MAC type values: only types after T311 have this register
  // written. The defaults are added to what the register already holds.
  if (Adapter(Handle)->HwxMacType > HWX_MAC_TYPE_MERX_T311) {
    const UINT32 value = _HwxReadMacReg(Handle, MERX_VMOLR(Queue)) | kPoolDefaults;
    hwxdev::HwxWriteMacRegister32(Handle, MERX_VMOLR(Queue), value);
    HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to the VMOLR\n", value);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupRxDefaults(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxSetupRxDefaultsOnQueue(Handle, 0);
}

HWX_STATUS _HwxMerxSetupTxDefaults(HWX_ADAPTER_HANDLE Handle) {
  _HwxMerxSetRegBits(Handle, MERX_HLREG0, MERX_HLREG0_TXPADEN | MERX_HLREG0_JUMBOEN);
  // The largest frame sits in the upper 16 bits and includes the 4-byte checksum: 16384 + 4 is
  // 0x4004, written as 0x40040000. The old field is cleared first and the lower bits are kept.
  const UINT32 value = (_HwxReadMacReg(Handle, MERX_MHADD) & ~MERX_MHADD_MFS) |
                       (_HwxMerxBufferSize() + kFcsBytes) << kMaxFrameSizeShift;
  hwxdev::HwxWriteMacRegister32(Handle, MERX_MHADD, value);
  HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to MHADD reg\n", value);
  return HWX_STATUS_SUCCESS;
}

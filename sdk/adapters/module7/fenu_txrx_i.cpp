// The 100G family's transmit and receive queues: the PF's queues from its
// allocation registers, rings and buffers in DMA memory, queue contexts (a
// receive queue's through its context registers, a transmit queue's through
// the firmware's add-queue command), receive queue enables, the queue slots
// and release; the adapter's MAC address through the firmware.
#include <algorithm>
#include <cstring>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"
#include "module7/fenu_txrx_i.h"

namespace {

using hwxmemory::AllocateDma;
using hwxmemory::AllocateRecords;
using hwxmemory::CopyRecord;
using hwxmemory::FreeDma;
using hwxmemory::FreeRecords;

// The largest buffer used for one queue slot. It is a multiple of the 128-byte unit the receive
// context counts in (9,728 / 128 = 76), so the division in _HwxFenuReceiveContext loses nothing at
// this size.
constexpr UINT32 kMaxBufferBytes = 9728;
constexpr UINT32 kDefaultAmount = 64;
// The receive context stores the ring's address divided by 128, so a ring must start on a multiple
// of 128; 4,096 satisfies that. Receive buffers are allocated with the same alignment.
constexpr UINT32 kRingAlignment = 4096;
constexpr UINT32 kHeadAlignment = 16;
constexpr UINT32 kHeadBytes = 4;
// Rings are sized and cleared in slots of this size. A legacy descriptor takes one slot and an
// advanced receive descriptor takes two, so a slot count is not the same as a descriptor count.
constexpr UINT32 kSlotBytes = sizeof(HWX_GENERIC_DESCRIPTOR);
// 21 polls of 5 ms come to about the 100 milliseconds that the failure messages of kEnable and
// kDisable name; change the texts along with these values.
constexpr UINT32 kEnablePolls = 21;
constexpr UINT32 kEnablePollMs = 5;
// Receive contexts count the ring's base and the buffers in 128 bytes;
// a packet may span five buffers.
constexpr UINT32 kContextUnit = 128;
constexpr UINT32 kBuffersPerPacket = 5;
// The receive context's largest frame is a 14-bit field: five buffers of
// 9,728 bytes (48,640) are more than it holds, and its largest value is
// what the card gets instead of the value's low bits.
constexpr UINT32 kLargestRxMax = (1u << 14) - 1;
constexpr UINT8 kPfQueue = 2;  // the context's VM/VF type of a PF's queue

constexpr UINT32 kAreaQueues = HWX_DEBUG_MASK_DRIVER_MAPPING;
constexpr UINT32 kAreaErrors = HWX_DEBUG_MASK_RESOURCES;
constexpr UINT32 kAreaNotAllocated = 0x18;
constexpr UINT32 kAreaDescriptorType = HWX_DEBUG_MASK_PHY;

// One add-queue group of one queue: what the firmware's command carries.
struct AddOneQueue {
  // The group header has to lie directly before its queue, because the command buffer handed to
  // the firmware starts at this field and runs to the end of the structure.
  fenu_aqc_add_tx_qgrp group;
  fenu_aqc_add_txqs_perq queue;
};
// sizeof(AddOneQueue) is passed as the command's length, so padding or a changed field would send
// the firmware a buffer of the wrong size or shape. The check turns that into a build error.
static_assert(sizeof(AddOneQueue) == 40, "one group of one queue is 40 bytes");

HWX_FENU_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxFenuInterface(handle); }
fenu_hw* Hw(HWX_ADAPTER_HANDLE handle) { return _HwxFenuHw(handle); }
UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 reg) { return fenu_rd32(Hw(handle), reg); }
void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  fenu_wr32(Hw(handle), reg, value);
}

// Limits a buffer to what the system can allocate contiguously. Allocation, the packet size limit
// and the receive context all take the size from here, so the length the device is told matches
// the length allocated.
UINT32 BufferBytes() { return std::min(HwxGetMaximumContiguousAllocationSize(), kMaxBufferBytes); }

// Descriptors for an allocation amount: 0 and 0xFFFFFFFF the default, else
// rounded up to a multiple of 8 (0 when that does not fit 32 bits).
UINT32 Descriptors(UINT32 amount) {
  if (amount == 0 || amount == 0xFFFFFFFF) return kDefaultAmount;
  // The sum is made in 64 bits so that it cannot wrap. An amount of 100 gives 107, which is cut to
  // 104; 0xFFFFFFF8 stays as it is, while 0xFFFFFFF9 reaches 0x100000000 and is returned as 0.
  const UINT64 rounded = (UINT64{amount} + 7) & ~UINT64{7};
  return rounded > 0xFFFFFFFF ? 0 : static_cast<UINT32>(rounded);
}

// Looks up a queue's record by its number, counted from 0. Callers take a null result to mean that
// there is no such queue; a record that is found may still have no ring, which _HwxFenuTxRing
// tests.
FENU_TX_CONTROL_STRUCT* TxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  HWX_FENU_INTERFACE* fenu = Interface(handle);
  return hwxmemory::QueueRecord(fenu->TxControl, fenu->TxQueueCount, queue);
}
FENU_RX_CONTROL_STRUCT* RxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  HWX_FENU_INTERFACE* fenu = Interface(handle);
  return hwxmemory::QueueRecord(fenu->RxControl, fenu->RxQueueCount, queue);
}

// The format must contain exactly two %p fields, the virtual address first; the physical address
// is cast to a pointer to fit the second.
void TraceRing(const CHAR* format, const void* virtualAddress, UINT64 physical) {
  HwxMaskedDebugPrint(kAreaQueues, format, virtualAddress, reinterpret_cast<void*>(physical));
}

// Logs the step that failed, releases what the queue holds and returns the status, so that an
// allocation step can return this call directly. A head write-back failure on a queue that already
// had its ring therefore releases that ring too.
HWX_STATUS FailTransmitQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, const CHAR* message) {
  HwxMaskedDebugPrint(kAreaErrors, "%s", message);
  HwxMaskedDebugPrint(kAreaErrors, "ERROR: TX Recource allocation failed.\n");
  _HwxFenuFreeTransmitResourcesPerQueue(handle, queue);
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// The queue's memory, whatever state the device has it in.
void ReleaseReceiveMemory(HWX_ADAPTER_HANDLE handle, FENU_RX_CONTROL_STRUCT* rx) {
  FreeDma(handle, rx->RxDescVirtual);
  // The buffers are freed before the table that holds their addresses. The table can be missing
  // when an allocation stopped early, and RxNumBuffers must keep its value until this loop is
  // done.
  if (rx->RxBuffersVirtual != nullptr)
    for (UINT32 buffer = 0; buffer < rx->RxNumBuffers; ++buffer)
      FreeDma(handle, rx->RxBuffersVirtual[buffer]);
  FreeRecords(rx->RxBuffersVirtual);
  FreeRecords(rx->RxBuffersPhysical);
  FreeRecords(rx->RxDescStored);
  rx->RxNumBuffers = 0;
}

// The receive counterpart of FailTransmitQueue. It goes straight to ReleaseReceiveMemory instead
// of the per-queue free function, so neither the enable bit is tested nor the queue context
// cleared.
HWX_STATUS FailReceiveQueue(HWX_ADAPTER_HANDLE handle, FENU_RX_CONTROL_STRUCT* rx,
                            const CHAR* message) {
  HwxMaskedDebugPrint(kAreaErrors, "%s", message);
  HwxMaskedDebugPrint(kAreaErrors, "ERROR: RX Recource allocation failed.\n");
  ReleaseReceiveMemory(handle, rx);
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

}  // namespace

// Returns the record only when its descriptor ring exists, so a non-null result means the ring can
// be written. Set-up and queue selection use it to tell an allocated queue from an empty record.
FENU_TX_CONTROL_STRUCT* _HwxFenuTxRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  FENU_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  return tx != nullptr && tx->TxDescVirtual != nullptr ? tx : nullptr;
}

// A receive queue counts as usable only with both its ring and its buffer table, since set-up
// writes the buffers' addresses into the ring.
FENU_RX_CONTROL_STRUCT* _HwxFenuRxRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  FENU_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  return rx != nullptr && rx->RxDescVirtual != nullptr && rx->RxBuffersVirtual != nullptr ? rx
                                                                                         : nullptr;
}

// Turns slots into descriptors: a ring of 64 slots holds 64 legacy or 32 advanced descriptors. The
// context's queue length and the tail are counted in descriptors, while memory is sized in slots.
UINT32 _HwxFenuRxDescriptors(const FENU_RX_CONTROL_STRUCT* Rx) {
  return Rx->DescriptorType == HWX_DESC_ADVANCED ? Rx->RxDescCount / 2 : Rx->RxDescCount;
}

// The slot where a descriptor starts. Advanced descriptor 5 starts at slot 10 and also covers slot
// 11; legacy descriptor 5 is slot 5. Index must be below _HwxFenuRxDescriptors for the slot to lie
// inside the ring.
UINT32 _HwxFenuRxSlot(const FENU_RX_CONTROL_STRUCT* Rx, UINT32 Index) {
  return Rx->DescriptorType == HWX_DESC_ADVANCED ? 2 * Index : Index;
}

// ---------------------------------------------------------------------------
// Queue records.

UINT32 _HwxFenuCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle) {
  Handle->MaxPacketSize = BufferBytes();
  return Handle->MaxPacketSize;
}

namespace {

// The queue count a register's first and last fields give (0 when the last
// lies before the first).
UINT32 AllocatedQueues(UINT32 value, UINT32 fieldMask) {
  // Both ends are inclusive and share one mask, applied to the last field after shifting it down.
  // First 16 and last 31 give 16 queues, and equal values give one.
  const UINT32 first = value & fieldMask;
  const UINT32 last = value >> FENU_QALLOC_LAST_SHIFT & fieldMask;
  return last >= first ? last - first + 1 : 0;
}

template <typename T>
bool AllocateQueueRecords(T*& records, UINT32 count) {
  // A count of zero succeeds and leaves the pointer as it was, so a direction without queues is
  // not reported as an allocation failure.
  if (count == 0) return true;
  records = AllocateRecords<T>(count);
  return records != nullptr;
}

}  // namespace

HWX_STATUS _HwxFenuInitializeAdapterTxRx(HWX_ADAPTER_HANDLE Handle) {
  // Done before the flag test, so that MaxPacketSize is set even for an adapter initialized
  // without transmit and receive.
  _HwxFenuCalculateMaxPacketSize(Handle);
  if ((Handle->InitFlags & HWX_INIT_FLAG_TXRX) == 0) return HWX_STATUS_SUCCESS;
  const UINT32 tx = Read(Handle, FENU_PF_TX_QALLOC);
  const UINT32 rx = Read(Handle, FENU_PF_RX_QALLOC);
  // Both directions must be valid, or neither is set up. Clearing the flag records that the
  // adapter has no transmit and receive, and a later call then returns success at the flag test
  // above.
  if ((tx & FENU_QALLOC_VALID) == 0 || (rx & FENU_QALLOC_VALID) == 0) {
    Handle->InitFlags &= ~HWX_INIT_FLAG_TXRX;
    HwxMaskedDebugPrint(kAreaErrors,
                        "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
    return HWX_STATUS_CONFIGURATION_FAILED;
  }
  HwxMaskedDebugPrint(kAreaQueues, "Read PFLAN_TX_QALLOC 0x%x\n", tx);
  HwxMaskedDebugPrint(kAreaQueues, "Read PFLAN_RX_QALLOC 0x%x\n", rx);
  HWX_FENU_INTERFACE* fenu = Interface(Handle);
  // The base is the first queue number in the allocation register. The queue numbers that the
  // functions here take start at 0 and do not include it.
  fenu->TxQueueBaseIndex = tx & FENU_PF_TX_QALLOC_QUEUE;
  fenu->RxQueueBaseIndex = rx & FENU_PF_RX_QALLOC_QUEUE;
  const fenu_hw_common_capabilities& caps = fenu->Shared.func_caps.common_cap;
  // A nonzero transmit count in the capabilities selects the capabilities for both directions;
  // otherwise both counts come from the allocation registers. The two sources are not mixed.
  const bool fromCapabilities = caps.num_tx_q != 0;
  fenu->TxQueueCount =
      fromCapabilities ? caps.num_tx_q : AllocatedQueues(tx, FENU_PF_TX_QALLOC_QUEUE);
  fenu->RxQueueCount =
      fromCapabilities ? caps.num_rx_q : AllocatedQueues(rx, FENU_PF_RX_QALLOC_QUEUE);
  HwxMaskedDebugPrint(kAreaQueues, "Queue Counts: Tx = %d, Rx = %d\n", fenu->TxQueueCount,
                      fenu->RxQueueCount);
  // If the transmit records fail, the receive records are not tried. _HwxFenuFreeQueueRecords
  // tests each array for null, so it can clean up after either failure.
  if (!AllocateQueueRecords(fenu->TxControl, fenu->TxQueueCount) ||
      !AllocateQueueRecords(fenu->RxControl, fenu->RxQueueCount)) {
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: allocating memory for Tx/Rx control structures\n");
    _HwxFenuFreeQueueRecords(Handle);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

// Releases the memory of each queue before the array that describes it. The receive queues are
// neither disabled nor checked here, so they must already be stopped, for instance through
// _HwxFenuFreeReceiveResources.
void _HwxFenuFreeQueueRecords(HWX_ADAPTER_HANDLE Handle) {
  HWX_FENU_INTERFACE* fenu = Interface(Handle);
  if (fenu->TxControl != nullptr)
    for (UINT32 queue = 0; queue < fenu->TxQueueCount; ++queue)
      _HwxFenuFreeTransmitResourcesPerQueue(Handle, queue);
  if (fenu->RxControl != nullptr)
    for (UINT32 queue = 0; queue < fenu->RxQueueCount; ++queue)
      ReleaseReceiveMemory(Handle, &fenu->RxControl[queue]);
  FreeRecords(fenu->TxControl);
  FreeRecords(fenu->RxControl);
}

// ---------------------------------------------------------------------------
// Allocation.

HWX_STATUS _HwxFenuAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void*) {
  HWX_FENU_INTERFACE* fenu = Interface(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The transmit buffers form one pool for the adapter, kept apart from the queues' rings. A pool
  // that already has buffers is kept as it is, whatever amount is asked for.
  if (Handle->TxControl.Count == 0) {
    // The default pool holds at least one buffer for each queue: with 16 queues it has 64 buffers,
    // with 256 queues it has 256. An explicit amount is passed on without rounding.
    const UINT32 buffers = AllocationAmount == 0 || AllocationAmount == 0xFFFFFFFF
                               ? std::max(kDefaultAmount, fenu->TxQueueCount)
                               : AllocationAmount;
    status = _HwxAllocateTransmitBuffers(Handle, buffers, BufferBytes(), 0);
    // A smaller pool than requested is still usable, so the rings are allocated all the same. That
    // status reaches the caller only if there are no queue records or queues, as the loop below
    // replaces it.
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
      return status;
  }
  if (fenu->TxControl == nullptr) return status;
  for (UINT32 queue = 0; queue < fenu->TxQueueCount; ++queue) {
    status = _HwxFenuAllocateTransmitResourcesPerQueue(Handle, AllocationAmount, queue);
    // Stops at the first queue that fails. The queues before it keep their rings, and so does the
    // buffer pool.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaErrors,
                          "ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                          fenu->TxQueueCount, queue);
      return status;
    }
  }
  return status;
}

HWX_STATUS _HwxFenuAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                                     UINT32 Queue) {
  FENU_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // An existing ring is kept and Amount is ignored, so calling this again does not resize a queue.
  // To change the size, the queue's resources must be freed first.
  if (tx->TxDescVirtual == nullptr) {
    tx->TxDescCount = Descriptors(Amount);
    HwxMaskedDebugPrint(kAreaQueues, "TX Resources allocated %d\n", tx->TxDescCount);
    const UINT64 bytes = UINT64{tx->TxDescCount} * kSlotBytes;
    tx->TxDescVirtual =
        AllocateDma<HWX_GENERIC_DESCRIPTOR>(Handle, bytes, kRingAlignment, &tx->TxDescPhysical);
    if (tx->TxDescVirtual == nullptr)
      return FailTransmitQueue(Handle, Queue, "ERROR: Tx Desc (DMA) alloc failed\n");
    TraceRing("TX Desc ring: v0x%p (p0x%p)\n", tx->TxDescVirtual, tx->TxDescPhysical);
    tx->TxDescCache = AllocateRecords<HWX_GENERIC_DESCRIPTOR>(tx->TxDescCount);
    if (tx->TxDescCache == nullptr)
      return FailTransmitQueue(Handle, Queue, "ERROR: Tx Desc (cache) alloc failed\n");
    tx->BufferIndex = AllocateRecords<UINT32>(tx->TxDescCount);
    if (tx->BufferIndex == nullptr)
      return FailTransmitQueue(Handle, Queue, "ERROR: Tx Buffer Index table alloc failed\n");
    // Marks each slot as having no transmit buffer attached, because a buffer index of zero could
    // otherwise be mistaken for a real one.
    std::fill_n(tx->BufferIndex, tx->TxDescCount, HWX_NO_TX_BUFFER);
  }
  // Tested apart from the ring, so that a queue which has a ring but no head write-back word still
  // gets one.
  if (tx->TxHeadVirtual == nullptr) {
    tx->TxHeadVirtual = AllocateDma<UINT32>(Handle, kHeadBytes, kHeadAlignment, &tx->TxHeadPhysical);
    if (tx->TxHeadVirtual == nullptr)
      return FailTransmitQueue(Handle, Queue, "ERROR: Tx Head WB alloc failed\n");
    TraceRing("TX head writeback: v0x%p, p0x%p\n", tx->TxHeadVirtual, tx->TxHeadPhysical);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  if (Interface(Handle)->RxControl == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Only queue 0 gets its memory here. The others get theirs when _HwxFenuSetCurrentRxQueue
  // selects them or when they are allocated by number, which spares a full set of buffers for
  // queues that are not used.
  return _HwxFenuAllocateReceiveResourcesPerQueue(Handle, AllocationAmount, 0);
}

HWX_STATUS _HwxFenuAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                                    UINT32 Queue) {
  FENU_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (rx->RxDescVirtual == nullptr) {
    rx->RxDescCount = Descriptors(Amount);
    HwxMaskedDebugPrint(kAreaQueues, "RX Resources allocated %d\n", rx->RxDescCount);
    const UINT64 bytes = UINT64{rx->RxDescCount} * kSlotBytes;
    rx->RxDescVirtual =
        AllocateDma<HWX_GENERIC_DESCRIPTOR>(Handle, bytes, kRingAlignment, &rx->RxDescPhysical);
    if (rx->RxDescVirtual == nullptr)
      return FailReceiveQueue(Handle, rx, "ERROR: Rx Desc (DMA) alloc failed\n");
    TraceRing("RX Desc ring: v0x%p (p0x%p)\n", rx->RxDescVirtual, rx->RxDescPhysical);
    rx->RxDescStored = AllocateRecords<HWX_GENERIC_DESCRIPTOR>(rx->RxDescCount);
    if (rx->RxDescStored == nullptr)
      return FailReceiveQueue(Handle, rx, "ERROR: Rx Desc (cache) alloc failed\n");
  }
  // The ring and the buffers are tested separately, so buffers can be added to a ring that already
  // exists. The tables are then sized by the ring's RxDescCount and not by Amount.
  if (rx->RxBuffersVirtual != nullptr) return HWX_STATUS_SUCCESS;
  rx->RxBuffersPhysical = AllocateRecords<HWX_PHYSICAL_ADDRESS>(rx->RxDescCount);
  if (rx->RxBuffersPhysical == nullptr)
    return FailReceiveQueue(Handle, rx, "ERROR: Rx Buffer (physical ptr table) alloc failed\n");
  rx->RxBuffersVirtual = AllocateRecords<void*>(rx->RxDescCount);
  if (rx->RxBuffersVirtual == nullptr)
    return FailReceiveQueue(Handle, rx, "ERROR: Rx Buffer (virtual ptr table) alloc failed\n");
  // One buffer is allocated per slot, not per descriptor. Advanced descriptors use just the
  // buffers of the even slots, but the spare ones allow a switch of descriptor type without
  // allocating again. The count is set before the loop so that a failure part way releases the
  // buffers already made.
  rx->RxNumBuffers = rx->RxDescCount;
  for (UINT32 buffer = 0; buffer < rx->RxNumBuffers; ++buffer) {
    rx->RxBuffersVirtual[buffer] =
        AllocateDma<UINT8>(Handle, BufferBytes(), kRingAlignment, &rx->RxBuffersPhysical[buffer]);
    if (rx->RxBuffersVirtual[buffer] == nullptr)
      return FailReceiveQueue(Handle, rx, "ERROR: Rx Buffer (DMA) alloc failed\n");
    TraceRing("RX Buffer memory: v0x%p (p0x%p)\n", rx->RxBuffersVirtual[buffer],
              rx->RxBuffersPhysical[buffer]);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Release.

void _HwxFenuFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  FENU_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx != nullptr) hwxmemory::FreeTransmitQueue(Handle, *tx, kAreaQueues);
}

HWX_STATUS _HwxFenuFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  HWX_FENU_INTERFACE* fenu = Interface(Handle);
  if (fenu->TxControl != nullptr)
    for (UINT32 queue = 0; queue < fenu->TxQueueCount; ++queue)
      _HwxFenuFreeTransmitResourcesPerQueue(Handle, queue);
  // The pool is released after the rings, whose descriptors and index tables refer to its buffers.
  // It is released even when there are no queue records.
  const HWX_STATUS status = _HwxFreeTransmitBuffers(Handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Could not free Tx buffers.\n");
  return status;
}

HWX_STATUS _HwxFenuFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  FENU_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // While the queue is enabled the device can still write packets into its buffers, so the memory
  // is kept and the caller gets an error. This function does not disable the queue itself.
  if (Read(Handle, FENU_RX_CONTROL(Queue)) & FENU_RX_CONTROL_ENABLED) {
    HwxMaskedDebugPrint(kAreaErrors,
                        "ERROR: Rx queue no %d is still enabled. Disable queue prior to freeing "
                        "its resources. \n",
                        Queue);
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  }
  // The context holds the ring's address, so it is cleared before the memory behind that address
  // is given back.
  fenu_clear_rxq_context(Hw(Handle), Queue);
  if (rx->RxDescVirtual != nullptr)
    HwxMaskedDebugPrint(kAreaQueues, "Freeing RX descriptors for Q%d.\n", Queue);
  if (rx->RxBuffersVirtual != nullptr)
    HwxMaskedDebugPrint(kAreaQueues, "Freeing RX buffers for Q%d.\n", Queue);
  ReleaseReceiveMemory(Handle, rx);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  HWX_FENU_INTERFACE* fenu = Interface(Handle);
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  if (fenu->RxControl == nullptr) return result;
  for (UINT32 queue = 0; queue < fenu->RxQueueCount; ++queue) {
    // The disable must come first, because the per-queue release refuses a queue that is still
    // enabled. A queue already off returns at once without a register write.
    HWX_STATUS status = _HwxFenuDisableRxQueue(Handle, queue);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaErrors, "ERROR: Could not disable Tx queue no %d\n", queue);
      // A queue that will not stop keeps its memory, and the loop goes on to free the rest. The
      // status returned is that of the last failure, so success means that no queue failed.
      result = status;
      continue;
    }
    status = _HwxFenuFreeReceiveResourcesPerQueue(Handle, queue);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaErrors, "ERROR: Could not free resources of Rx queue no %d\n", queue);
      result = status;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Set-up.

namespace {

// Sets up every queue of a direction that has a ring: a receive queue gets
// its ring when it is first allocated or selected, so the others wait for
// that.
HWX_STATUS SetUpQueues(HWX_ADAPTER_HANDLE handle, UINT32 count, bool hasRecords,
                       bool (*hasRing)(HWX_ADAPTER_HANDLE, UINT32),
                       HWX_STATUS (*setUp)(HWX_ADAPTER_HANDLE, UINT32), const CHAR* failure) {
  // Missing records or a count of zero are an error here, while a queue without a ring is passed
  // over. The first set-up failure ends the loop and leaves the earlier queues set up.
  if (!hasRecords || count == 0) return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 queue = 0; queue < count; ++queue) {
    if (!hasRing(handle, queue)) continue;
    const HWX_STATUS status = setUp(handle, queue);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaErrors, "%s", failure);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

bool HasTxRing(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxFenuTxRing(handle, queue) != nullptr;
}
bool HasRxRing(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxFenuRxRing(handle, queue) != nullptr;
}

}  // namespace

HWX_STATUS _HwxFenuSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  const HWX_FENU_INTERFACE* fenu = Interface(Handle);
  // Transmit comes first, and if it fails no receive queue is set up or enabled.
  const HWX_STATUS status =
      SetUpQueues(Handle, fenu->TxQueueCount, fenu->TxControl != nullptr, &HasTxRing,
                  &_HwxFenuSetupTransmitStructuresPerQueue,
                  "ERROR: Could not setup Tx Resources (queue context).\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  return SetUpQueues(Handle, fenu->RxQueueCount, fenu->RxControl != nullptr, &HasRxRing,
                     &_HwxFenuSetupReceiveStructuresPerQueue,
                     "ERROR: Could not setup Rx Resources (queue context).\n");
}

HWX_STATUS _HwxFenuSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (Interface(Handle)->TxControl == nullptr) {
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Tx Control not allocated.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  FENU_TX_CONTROL_STRUCT* tx = _HwxFenuTxRing(Handle, Queue);
  if (tx == nullptr) {
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Queue %d Tx Ring not allocated.\n", Queue);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Puts the ring and its bookkeeping back to empty: the next free and oldest used positions are
  // both 0, and the available count equals the whole ring. These values must agree with each other
  // and with the head register cleared below.
  HwxKMemset(tx->TxDescVirtual, 0, tx->TxDescCount * kSlotBytes);
  tx->TxNextAvailDesc = 0;
  tx->TxNumDescAvail = tx->TxDescCount;
  std::fill_n(tx->BufferIndex, tx->TxDescCount, HWX_NO_TX_BUFFER);
  tx->TxOldestUsedDesc = 0;
  tx->TailOffset = 0;
  Write(Handle, FENU_TX_HEAD(Queue), 0);
  fenu_hw* hw = Hw(Handle);
  fenu_tlan_ctx context{};
  context.base = tx->TxDescPhysical;
  context.port_num = static_cast<UINT8>(hw->port_info[0].logical_port);
  context.pf_num = hw->pf_id;
  context.vmvf_type = kPfQueue;
  // The context and the command both carry the queue's number within this function, counted from
  // 0, and TSO is given the same queue.
  context.qnum_in_func = static_cast<UINT16>(Queue);
  context.qlen = static_cast<UINT16>(tx->TxDescCount);
  context.tso_qnum = static_cast<UINT16>(Queue);
  context.legacy_int = 1;
  AddOneQueue command{};
  // The firmware attaches the new queue beneath this node of port 0. The group holds one queue,
  // which has to match the layout of AddOneQueue.
  command.group.parent_teid = hw->port_info[0].last_node_teid;
  command.group.num_txqs = 1;
  command.queue.txq_id = static_cast<UINT16>(Queue);
  // Packs the plain context structure into the bit layout the command carries, as
  // fenu_tlan_ctx_info describes it. If packing fails the command is not sent; either failure
  // gives the same status.
  if (fenu_set_ctx(reinterpret_cast<const UINT8*>(&context), command.queue.txq_ctx,
                   fenu_tlan_ctx_info) != FENU_SUCCESS ||
      fenu_aq_add_lan_txq(hw, 1, &command.group, sizeof(command), nullptr) != FENU_SUCCESS)
    return HWX_STATUS_CONFIGURATION_FAILED;
  return HWX_STATUS_SUCCESS;
}

// Builds the context from the record alone and touches no register, so the ring's address, size
// and descriptor type must be final before the call.
fenu_rlan_ctx _HwxFenuReceiveContext(const FENU_RX_CONTROL_STRUCT* Rx) {
  const UINT32 buffer = BufferBytes();
  fenu_rlan_ctx context{};
  context.base = Rx->RxDescPhysical / kContextUnit;
  // The length is in descriptors: a ring of 64 slots gives 64 for the legacy type and 32 for the
  // advanced one, in step with dsize below.
  context.qlen = static_cast<UINT16>(_HwxFenuRxDescriptors(Rx));
  context.dbuff = static_cast<UINT16>(buffer / kContextUnit);
  context.crcstrip = 1;
  context.dsize = Rx->DescriptorType == HWX_DESC_ADVANCED ? 1 : 0;
  // With buffers of 2,048 bytes the limit is 5 * 2,048 = 10,240. With 9,728 the product of 48,640
  // is too large for the field and 16,383 is used.
  context.rxmax = std::min(kBuffersPerPacket * buffer, kLargestRxMax);
  context.lrxqthresh = 1;
  return context;
}

// Fills the ring, writes the queue's context, hands the descriptors over through the tail and then
// enables the queue. The order matters: once enabled, the device works from the context and may
// fetch the descriptors, so both have to be complete by then.
HWX_STATUS _HwxFenuSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (Interface(Handle)->RxControl == nullptr) {
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Rx Control not allocated.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  FENU_RX_CONTROL_STRUCT* rx = _HwxFenuRxRing(Handle, Queue);
  if (rx == nullptr) {
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Queue %d Rx Ring not allocated.\n", Queue);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  rx->RxDescDoneCount = 0;
  const UINT32 descriptors = _HwxFenuRxDescriptors(rx);
  // Clears the slots of the entire ring. For the advanced type the loop below fills just the first
  // slot of each pair, so the second has to be zero already.
  HwxKMemset(rx->RxDescVirtual, 0, rx->RxDescCount * kSlotBytes);
  for (UINT32 index = 0; index < descriptors; ++index) {
    const UINT32 slot = _HwxFenuRxSlot(rx, index);
    HWX_GENERIC_DESCRIPTOR descriptor{};
    // The buffer is picked by slot and not by descriptor, so advanced descriptor 3 uses buffer 6.
    // Both halves of the slot get the same address.
    descriptor.LowPart.QuadPart = rx->RxBuffersPhysical[slot];
    descriptor.HighPart.QuadPart = rx->RxBuffersPhysical[slot];
    _HwxReturnGenericDescriptor(&rx->RxDescVirtual[slot], &descriptor, 0, FALSE);
    // Drops the stored copy left from earlier use, so that an old descriptor is not taken for a
    // new one.
    rx->RxDescStored[slot] = HWX_GENERIC_DESCRIPTOR{};
  }
  fenu_hw* hw = Hw(Handle);
  const fenu_rlan_ctx context = _HwxFenuReceiveContext(rx);
  // A failed clear is just logged, since the write that follows sets the new context; a failed
  // write ends the set-up before the queue is enabled.
  if (fenu_clear_rxq_context(hw, Queue) != FENU_SUCCESS)
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Failed to clear RxQ context.\n");
  if (fenu_write_rxq_context(hw, &context, Queue) != FENU_SUCCESS) {
    HwxMaskedDebugPrint(kAreaErrors, "ERROR: Failed to clear RxQ context.\n");
    return HWX_STATUS_CONFIGURATION_FAILED;
  }
  // The tail counts descriptors and stops one short of the full ring: 64 legacy descriptors give
  // 63 and 32 advanced ones give 31. A tail equal to the head would look like an empty ring.
  rx->TailOffset = descriptors - 1;
  Write(Handle, FENU_RX_TAIL(Queue), 0);
  Write(Handle, FENU_RX_TAIL(Queue), rx->TailOffset);
  const HWX_STATUS status = _HwxFenuEnableRxQueue(Handle, Queue);
  if (status == HWX_STATUS_SUCCESS) rx->RxDescTailIndex = 0;
  return status;
}

// ---------------------------------------------------------------------------
// Receive queue enables.

namespace {

// One direction of change, with its message and error status, so that enabling and disabling share
// the steps in ChangeRxQueue. The message must contain one %d, for the queue number.
struct QueueChange {
  bool enable;
  const CHAR* failure;
  HWX_STATUS status;
};
constexpr QueueChange kEnable = {
    true, "ERROR: Could not enable Rx queue no %d, although tried for 100 milliseconds\n",
    HWX_STATUS_QUEUE_ENABLE_FAILED};
constexpr QueueChange kDisable = {
    false, "ERROR: Could not disable Rx queue no %d, although tried for 100 milliseconds\n",
    HWX_STATUS_QUEUE_DISABLE_FAILED};

bool Enabled(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return (Read(handle, FENU_RX_CONTROL(queue)) & FENU_RX_CONTROL_ENABLED) != 0;
}

HWX_STATUS ChangeRxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, const QueueChange& change) {
  const UINT32 control = Read(handle, FENU_RX_CONTROL(queue));
  // A queue already in the wanted state is left alone, so repeated calls are harmless and cost one
  // register read.
  if (((control & FENU_RX_CONTROL_ENABLED) != 0) == change.enable) return HWX_STATUS_SUCCESS;
  // The driver sets or clears the request bit and the device answers in the separate enabled bit.
  // The other bits are written back as they were read.
  Write(handle, FENU_RX_CONTROL(queue),
        change.enable ? control | FENU_RX_CONTROL_REQUEST : control & ~FENU_RX_CONTROL_REQUEST);
  // The change takes effect some time after the write, so the enabled bit is polled until it shows
  // the wanted state. If it does not in time, the request stays as written and the change's own
  // status is returned.
  if (_HwxPollAdapter(
          handle, {kEnablePolls, _HwxMilliseconds(kEnablePollMs), HwxPollOrder::kWaitThenRead},
          [&] { return Read(handle, FENU_RX_CONTROL(queue)); },
          [&](UINT32 read) { return ((read & FENU_RX_CONTROL_ENABLED) != 0) == change.enable; }))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaErrors, change.failure, queue);
  return change.status;
}

}  // namespace

HWX_STATUS _HwxFenuEnableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return ChangeRxQueue(Handle, Queue, kEnable);
}

HWX_STATUS _HwxFenuDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return ChangeRxQueue(Handle, Queue, kDisable);
}

BOOLEAN _HwxFenuIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit) {
  // Transmit queues are reported as enabled without a register read or a check of the queue
  // number; receive queues are read from the device.
  return Transmit || Enabled(Handle, Queue);
}

// ---------------------------------------------------------------------------
// Descriptor type.

HWX_STATUS _HwxFenuSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  HWX_FENU_INTERFACE* fenu = Interface(Handle);
  // The upper bound relies on HWX_DESC_ADVANCED being the highest type this path accepts.
  if (Type > HWX_DESC_ADVANCED || fenu->RxControl == nullptr || fenu->RxQueueCount == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < fenu->RxQueueCount; ++queue) {
    FENU_RX_CONTROL_STRUCT& rx = fenu->RxControl[queue];
    // Queues that already have the type are skipped, so their rings are not cleared and their
    // context is not rewritten.
    if (rx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kAreaDescriptorType, "Setting descriptor type %d in queue %d\n", Type,
                        queue);
    // The type is stored before set-up, which reads it for the slot step, the queue length and the
    // descriptor size. A queue without a ring just keeps the type until it is allocated and set
    // up.
    rx.DescriptorType = Type;
    status = _HwxFenuRxRing(Handle, queue) != nullptr
                 ? _HwxFenuSetupReceiveStructuresPerQueue(Handle, queue)
                 : HWX_STATUS_SUCCESS;
  }
  return status;
}

HWX_DESCRIPTOR_TYPE _HwxFenuGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const HWX_FENU_INTERFACE* fenu = Interface(Handle);
  const FENU_RX_CONTROL_STRUCT* rx = RxQueue(Handle, fenu->CurrentRxQueue);
  // Falls back to the legacy type when the current queue has no record, so the caller gets a valid
  // type and no error.
  const HWX_DESCRIPTOR_TYPE type = rx != nullptr ? rx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(kAreaDescriptorType, "Getting RX descriptor type %d for queue %d\n", type,
                      fenu->CurrentRxQueue);
  return type;
}

// ---------------------------------------------------------------------------
// Queue counts, current queues and records.

UINT32 _HwxFenuGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) { return Interface(Handle)->TxQueueCount; }

UINT32 _HwxFenuGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) { return Interface(Handle)->RxQueueCount; }

UINT32 _HwxFenuGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->CurrentTxQueue;
}

UINT32 _HwxFenuGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->CurrentRxQueue;
}

HWX_STATUS _HwxFenuSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (TxQueue(Handle, Queue) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The selection is stored before the ring is made, so the queue stays current even if the
  // allocation or set-up below fails.
  Interface(Handle)->CurrentTxQueue = Queue;
  if (_HwxFenuTxRing(Handle, Queue) != nullptr) return HWX_STATUS_SUCCESS;
  // An amount of 0 asks for the default of 64 descriptors. A queue that already had a ring
  // returned above, so selecting it again does not reset its positions.
  const HWX_STATUS status = _HwxFenuAllocateTransmitResourcesPerQueue(Handle, 0, Queue);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxFenuSetupTransmitStructuresPerQueue(Handle, Queue);
}

HWX_STATUS _HwxFenuSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (RxQueue(Handle, Queue) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // As for transmit, the choice stands whatever follows. The first selection of a queue allocates
  // its ring and buffers and ends with the queue enabled.
  Interface(Handle)->CurrentRxQueue = Queue;
  if (_HwxFenuRxRing(Handle, Queue) != nullptr) return HWX_STATUS_SUCCESS;
  const HWX_STATUS status = _HwxFenuAllocateReceiveResourcesPerQueue(Handle, 0, Queue);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxFenuSetupReceiveStructuresPerQueue(Handle, Queue);
}

namespace {

// Reads one count out of a queue record for either direction, the member pointer choosing the
// field. Missing records mean the resources are unavailable, whereas a queue without a record or a
// null output is a bad parameter; the output is written only on success.
template <typename T>
HWX_STATUS CountOf(const T* records, const T* record, UINT32 T::*count, UINT32* out,
                   const CHAR* missing) {
  if (records == nullptr) {
    HwxMaskedDebugPrint(kAreaNotAllocated, "%s", missing);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  if (record == nullptr || out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *out = record->*count;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxFenuGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyRecord(TxQueue(Handle, Interface(Handle)->CurrentTxQueue), Control);
}

HWX_STATUS _HwxFenuGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyRecord(RxQueue(Handle, Interface(Handle)->CurrentRxQueue), Control);
}

HWX_STATUS _HwxFenuGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Control) {
  return CopyRecord(TxQueue(Handle, Queue), Control);
}

HWX_STATUS _HwxFenuGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Control) {
  return CopyRecord(RxQueue(Handle, Queue), Control);
}

HWX_STATUS _HwxFenuGetTxResourceAllocation(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const HWX_FENU_INTERFACE* fenu = Interface(Handle);
  return CountOf<FENU_TX_CONTROL_STRUCT>(fenu->TxControl, TxQueue(Handle, fenu->CurrentTxQueue),
                                         &FENU_TX_CONTROL_STRUCT::TxDescCount, Count,
                                         "ERROR: Tx Resources not allocated.\n");
}

// Reports slots and not descriptors: a ring of 64 slots gives 64 here even when it holds 32
// advanced descriptors.
HWX_STATUS _HwxFenuGetRxResourceAllocation(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const HWX_FENU_INTERFACE* fenu = Interface(Handle);
  return CountOf<FENU_RX_CONTROL_STRUCT>(fenu->RxControl, RxQueue(Handle, fenu->CurrentRxQueue),
                                         &FENU_RX_CONTROL_STRUCT::RxDescCount, Count,
                                         "ERROR: Rx Resources not allocated.\n");
}

// ---------------------------------------------------------------------------
// The adapter's MAC address.

namespace {

// The reply is read as 8 bytes, with the address in bytes 2 to 7. Offset and length together (2 +
// 6) must stay within this size, or the copy would run past the buffer.
constexpr UINT16 kMacReadBytes = 8;
constexpr UINT32 kMacReadAddressOffset = 2;
constexpr UINT32 kMacBytes = 6;
constexpr UINT16 kWriteLanAddress = 0;

bool BlankMode(HWX_ADAPTER_HANDLE handle) { return Hw(handle)->nvm.blank_nvm_mode; }

}  // namespace

HWX_STATUS _HwxFenuSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32, UINT8* Address) {
  if (Address == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // In blank NVM mode the address goes through the EEPROM functions instead of the firmware
  // command, and the read below makes the same choice.
  if (BlankMode(Handle)) return hwxdev::HwxWriteMacAddressToEeprom(Handle, HWX_MAC_ADDRESS_LAN, Address);
  // The tools' admin queue is held just for the one command. It is released before the result is
  // looked at, so a failed write does not leave it held.
  _HwxFenuAquireToolsAq(Handle);
  const fenu_status_code written =
      fenu_aq_manage_mac_write(Hw(Handle), Address, kWriteLanAddress, nullptr);
  _HwxFenuReleaseToolsAq(Handle);
  return written == FENU_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_HARDWARE_FAILURE;
}

HWX_STATUS _HwxFenuReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (BlankMode(Handle)) return hwxdev::HwxReadMacAddressFromEeprom(Handle, HWX_MAC_ADDRESS_LAN, MacAddress);
  UINT8 answer[kMacReadBytes] = {};
  const fenu_status_code read = fenu_aq_manage_mac_read(Hw(Handle), answer, kMacReadBytes, nullptr);
  // Returns before the copy, so the caller's buffer is unchanged when the firmware command fails.
  if (read != FENU_SUCCESS) return HWX_STATUS_HARDWARE_FAILURE;
  std::memcpy(MacAddress, answer + kMacReadAddressOffset, kMacBytes);
  return HWX_STATUS_SUCCESS;
}

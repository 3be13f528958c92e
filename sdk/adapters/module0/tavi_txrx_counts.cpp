// The 1G family's counts of free transmit and finished receive descriptors,
// and the packet totals and error counters the rings add to the port's
// statistics.
#include <algorithm>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_txrx.h"

using namespace tavi_queues;
namespace {

// Works out how many transmit descriptors software may still fill and how many received ones wait
// for it, per queue. The adapter's resource method picks the source: head and tail positions, a
// head value kept in memory, or the status written back into the descriptors. Counting transmit
// descriptors also releases pool buffers whose descriptors are finished, so it changes queue state
// and is more than a query. The receive count is also kept in the queue's record. The last two
// functions add hardware counters to running totals in the port's statistics.
constexpr UINT32 kCountMask = 0x18;
constexpr UINT8 kAdvancedDone = 0x1;  // byte 8 of an advanced write-back

// Free descriptors from the head and the tail register; the pool buffers of
// the descriptors the hardware finished, walking back from the one before
// the head, are released until one without a buffer.
UINT32 FreeByHeadAndTail(HWX_ADAPTER_STRUCTURE* adapter, GORV_TX_CONTROL_STRUCT& tx, UINT32 queue,
                         UINT32 head) {
  const UINT32 tail = ReadRegister(adapter, tx.TailOffset);
  const UINT32 count = tx.TxDescCount;
  UINT32 free = 0;
  // One slot stays unused, because equal head and tail mean an empty ring and a completely filled
  // one would look the same. With 8 descriptors, head 2 and tail 6 give 8 + 2 - 6 - 1 = 3 free;
  // head equal to tail gives 7.
  if (tail < head) {
    free = head - tail - 1;
    HwxMaskedDebugPrint(kCountMask,
                        "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                        tail, head, count, free);
  } else {
    free = count + head - tail - 1;
    HwxMaskedDebugPrint(kCountMask,
                        "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                        tail, head, count, free);
  }
  // The bound by count visits a slot at most once even if free is larger, and skips the loop, with
  // its modulo, when count is 0.
  for (UINT32 step = 1; step <= std::min(free, count); ++step) {
    // Adding count before subtracting keeps the unsigned index from wrapping below zero: head 0,
    // step 1 and count 8 give slot 7.
    UINT32& index = tx.BufferIndex[(head + count - step) % count];
    if (index == HWX_NO_TX_BUFFER) break;
    _HwxReleaseTransmitBufferAt(adapter, &index, queue);
  }
  return free;
}

// Free descriptors by their written-back status from the software tail on:
// empty and context descriptors count, a done one releases its buffer, the
// first one not done ends the walk. One fewer than counted.
UINT32 FreeByWriteBack(HWX_ADAPTER_STRUCTURE* adapter, GORV_TX_CONTROL_STRUCT& tx, UINT32 queue) {
  UINT32 counted = 0;
  for (UINT32 step = 0; step < tx.TxDescCount; ++step) {
    // The slot to be filled next comes first, so the free run is measured from there and wraps
    // past the ring's end.
    const UINT32 index = (tx.TxNextAvailDesc + step) % tx.TxDescCount;
    const HWX_GENERIC_DESCRIPTOR descriptor = ReadDescriptor(tx.TxDescVirtual, index);
    // An all-zero descriptor has no done bit, yet nothing is pending in it, so it must be
    // recognised before the status test.
    const bool empty = descriptor.LowPart.QuadPart == 0 && descriptor.HighPart.QuadPart == 0;
    if (!empty && !IsContextDescriptor(adapter->HwxMacType, descriptor.HighPart.LowDword)) {
      if ((StatusByte(descriptor) & kDescriptorDone) == 0) {
        HwxMaskedDebugPrint(kCountMask, "Desc index %d not clean, TX resources available: %d\n",
                            index, counted);
        break;
      }
      _HwxReleaseTransmitBufferAt(adapter, &tx.BufferIndex[index], queue);
    }
    ++counted;
  }
  // The reserved slot again: 8 clean descriptors yield 7. The zero case is separate because 0 - 1
  // would wrap to a huge count.
  return counted == 0 ? 0 : counted - 1;
}

// The head value is read directly where kernel memory can be mapped to user space, and otherwise
// copied into a local first.
UINT32 HeadWriteBack(const GORV_TX_CONTROL_STRUCT& tx) {
  if (HwxCanMapMemoryToUserSpace()) return *tx.TxHeadVirtual;
  UINT32 head = 0;
  HwxKtoUMemcpy(&head, tx.TxHeadVirtual, sizeof head);
  return head;
}

}  // namespace

HWX_STATUS _HwxTaviGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* ResourceCount) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // The choice is stored in the adapter, so it holds for its other queues and for later calls too.
  if (HwxTaviIsClientPart(adapter->HwxMacType) && adapter->TxResourceMethod == HWX_RESOURCE_DEFAULT)
    adapter->TxResourceMethod = HWX_RESOURCE_WRITEBACK;
  UINT32 free = 0;
  switch (adapter->TxResourceMethod) {
    case HWX_RESOURCE_HEAD_WRITEBACK: {
      HwxMaskedDebugPrint(kCountMask, "Using Head-Writeback to calculate TX resource count\n");
      const UINT32 head = HeadWriteBack(*tx);
      // Valid heads run from 0 to TxDescCount - 1. Anything else leaves free at 0 and releases no
      // buffers, but the call still reports success.
      if (head >= tx->TxDescCount) {
        HwxMaskedDebugPrint(kCountMask,
                            "Invalid value read from head writeback: Head = 0x%x, Descriptors 0x%x\n",
                            head, tx->TxDescCount);
        break;
      }
      free = FreeByHeadAndTail(adapter, *tx, Queue, head);
      break;
    }
    case HWX_RESOURCE_WRITEBACK:
      free = FreeByWriteBack(adapter, *tx, Queue);
      break;
    // Any other method lands here, including the default one on parts that are not client parts.
    default:
      HwxMaskedDebugPrint(kCountMask, "Using Head/Tail position for TX resource count\n");
      free = FreeByHeadAndTail(adapter, *tx, Queue, ReadRegister(Handle, tx->HeadOffset));
      break;
  }
  // Checked only after the count, so finished buffers are released even when the caller passes no
  // place for the result.
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = free;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* ResourceCount) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  UINT32 done = 0;
  if (Adapter(Handle)->RxResourceMethod == HWX_RESOURCE_HEAD_TAIL_MATH) {
    const UINT32 head = ReadRegister(Handle, rx->HeadOffset);
    const UINT32 tail = ReadRegister(Handle, rx->TailOffset);
    done = tail < head ? head - tail : head + rx->RxDescCount - tail;
  } else {
    // Advanced descriptors carry their done bit in the low byte of the high half, other formats in
    // the status byte. The scan leaves RxDescTailIndex alone, so finished descriptors are counted
    // again until the index moves on.
    const bool advanced = rx->DescriptorType == HWX_DESC_ADVANCED;
    for (; done < rx->RxDescCount; ++done) {
      const HWX_GENERIC_DESCRIPTOR descriptor =
          ReadDescriptor(rx->RxDescVirtual, (rx->RxDescTailIndex + done) % rx->RxDescCount);
      const UINT8 status = advanced ? static_cast<UINT8>(descriptor.HighPart.LowDword)
                                    : StatusByte(descriptor);
      if ((status & (advanced ? kAdvancedDone : kDescriptorDone)) == 0) break;
    }
  }
  // Stored before the pointer check, so the record is updated even for a null ResourceCount.
  rx->RxDescDoneCount = done;
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = done;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* ResourceCount) {
  // The current queue is looked up at call time through the device layer, which also takes the
  // count request.
  return hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, hwxdev::HwxGetCurrentTxQueue(Handle),
                                                    ResourceCount);
}

HWX_STATUS _HwxTaviGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* ResourceCount) {
  return hwxdev::HwxGetReceiveResourceCountOnQueue(Handle, hwxdev::HwxGetCurrentRxQueue(Handle),
                                                   ResourceCount);
}

HWX_STATUS _HwxTaviUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats) {
  gorv_hw_stats& stats = _HwxTaviInterface(Handle)->HwStats;
  // Adding fits registers that yield the packets since the previous read; another reader of the
  // same register would take counts away from this total.
  if (TxStats) stats.tpt += ReadRegister(Handle, TAVI_PACKETS_TRANSMITTED);
  if (RxStats) stats.tpr += ReadRegister(Handle, TAVI_PACKETS_RECEIVED);
  return HWX_STATUS_SUCCESS;
}

// Returns the accumulated totals, not the errors since the last call: a stored 5 and a register
// value of 2 return 7, and a following read of 0 returns 7 again. MAC types before T104 contribute
// CRC errors only.
UINT32 _HwxTaviGetHwStatFailures(HWX_ADAPTER_HANDLE Handle) {
  gorv_hw_stats& stats = _HwxTaviInterface(Handle)->HwStats;
  stats.crcerrs += ReadRegister(Handle, TAVI_CRC_ERRORS);
  UINT32 failures = static_cast<UINT32>(stats.crcerrs);
  if (MacType(Handle) >= HWX_MAC_TYPE_TAVI_T104) {
    stats.algnerrc += ReadRegister(Handle, TAVI_ALIGNMENT_ERRORS);
    failures += static_cast<UINT32>(stats.algnerrc);
  }
  return failures;
}

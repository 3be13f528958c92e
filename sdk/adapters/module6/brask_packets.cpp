// The switch-host family's packet paths over its queues: one packet out in
// pull or push mode and its confirmation, the free and completed descriptor
// counts, test packets loaded into the transmit pool and sent in bursts, one
// packet in with its flags, and the port's MAC address.
#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module6/brask_flash.h"
#include "module6/brask_regs.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_txrx.h"
#include "txpool_i.h"

namespace {

constexpr UINT32 kTxType = 0;
constexpr UINT32 kRxType = HWX_FIRST_32BYTE_DESCRIPTOR_TYPE;
// The least free descriptors a transmit leaves: the third-last only with
// BRASK_TXD_FLAG_LAST_FREE.
constexpr UINT32 kReservedDescriptors = 3;
constexpr UINT32 kOffloadsInDescriptor = 0x2200D;
constexpr UINT32 kSmallestFrame = 14;
constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kMacMask = 0x240;
constexpr UINT32 kFlashMask = HWX_DEBUG_MASK_FLASH;
// Handed out when the address read through the shared code is unusable. Bit 0 of the first byte is
// clear, so it passes as a unicast address.
constexpr UINT8 kFallbackMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr UINT32 kMacEntryStart = 8;
constexpr UINT32 kMacEntryBytes = 8;
// Three bytes of 0xFF, which is how erased flash reads, so a pointer that was not programmed shows
// up as this value.
constexpr UINT32 kEmptyPointer = 0xFFFFFF;

// Transmit flags of the caller and what they do to the descriptor.
constexpr UINT32 kFlagLastFree = 0x1;
constexpr UINT32 kFlagVlan = 0x4;
// Unlike the other transmit flags, this one takes a bit away from the default descriptor flags.
constexpr UINT32 kFlagClearBit2 = 0x10;
constexpr UINT32 kVlanShift = 16;

// Receive status bits and the flags they give.
struct StatusFlagRow {
  UINT16 statusBits;
  UINT32 flags;
};
// One set bit out of a row's statusBits is enough to give its flags. A status of 0x9000 holds both
// bits of the third row and still gives just 0x40.
constexpr StatusFlagRow kStatusFlags[] = {
    {1u << 13, 0x100000},
    {1u << 10, 0x400000},
    {1u << 15 | 1u << 12, 0x40},
    {1u << 11 | 1u << 14, 0x20},
};
constexpr UINT32 kPacketComplete = 0x1;
// The type sits in the low four bits of the descriptor's data field and moves up to bits 23 to 26
// of the receive flags; type 3 becomes 0x1800000.
constexpr UINT32 kRssTypeBits = 0xF;
constexpr UINT32 kRssTypeShift = 23;
constexpr UINT32 kHeaderLengthShift = 5;
constexpr UINT32 kHeaderLengthBits = 0x3FF;
constexpr UINT16 kSmallPacket = 0x8000;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}

// Steps round the ring without a division: in a ring of 512, 511 is followed by 0. The index must
// already be below count, since a larger one would not wrap.
UINT32 Next(UINT32 index, UINT32 count) { return index + 1 == count ? 0 : index + 1; }

// Returns a copy by value, so a caller may change it freely; the ring slot changes when the copy
// goes back through StoreTx.
brask_tx_desc FetchTx(const BRASK_TX_CONTROL_STRUCT* tx, UINT32 index) {
  brask_tx_desc copy{};
  std::memcpy(&copy, _HwxFetchGenericDescriptor(&tx->TxDescVirtual[index], &copy, kTxType, FALSE),
              sizeof(copy));
  return copy;
}

void StoreTx(BRASK_TX_CONTROL_STRUCT* tx, UINT32 index, brask_tx_desc descriptor) {
  _HwxReturnGenericDescriptor(&tx->TxDescVirtual[index], &descriptor, kTxType, FALSE);
}

brask_rx_desc FetchRx(const BRASK_RX_CONTROL_STRUCT* rx, UINT32 index) {
  brask_rx_desc copy{};
  std::memcpy(&copy, _HwxFetchGenericDescriptor(&rx->RxDescVirtual[index], &copy, kRxType, FALSE),
              sizeof(copy));
  return copy;
}

// An all-zero descriptor is a slot that holds nothing to send. The counting loops take it as free
// alongside the done ones, otherwise a freshly zeroed ring would appear to be full.
bool IsClean(const brask_tx_desc& descriptor) {
  static constexpr brask_tx_desc kZero{};
  return std::memcmp(&descriptor, &kZero, sizeof(descriptor)) == 0;
}
bool IsDone(const brask_tx_desc& descriptor) {
  return (descriptor.flags & BRASK_TXD_FLAG_DONE) != 0;
}

// Adds the tag flag when the adapter's context has it enabled, and leaves the descriptor alone for
// a setting other than exactly 1. The single send, the load and the burst go through here, so they
// agree on the flag.
void SetFabricTag(HWX_ADAPTER_HANDLE handle, brask_tx_desc* descriptor) {
  if (Adapter(handle)->PacketContextInfo.FabricTagEnabled != 1) return;
  HwxMaskedDebugPrint(kDescriptorMask, "Setting FTAG bit in TX descriptor\n");
  descriptor->flags |= BRASK_TXD_FLAG_FTAG;
}

// Drops the pool buffer recorded for a ring slot. A slot without one is skipped, so callers may
// call it on a slot that was sent with a bare descriptor.
void Release(HWX_ADAPTER_HANDLE handle, BRASK_TX_CONTROL_STRUCT* tx, UINT32 index, UINT32 queue) {
  if (tx->BufferIndex[index] != HWX_NO_TX_BUFFER)
    _HwxReleaseTransmitBufferAt(Adapter(handle), &tx->BufferIndex[index], queue);
}

// A ring's transmit queue; NULL without one.
BRASK_TX_CONTROL_STRUCT* TxRing(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  BRASK_TX_CONTROL_STRUCT* tx = _HwxBraskTxQueue(handle, queue);
  return tx != nullptr && tx->TxDescVirtual != nullptr ? tx : nullptr;
}
BRASK_RX_CONTROL_STRUCT* RxRing(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  // Both the descriptors and the buffer memory must exist, because the receive path copies packet
  // bytes from RxBuffersVirtual without checking it again.
  BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(handle, queue);
  return rx != nullptr && rx->RxDescVirtual != nullptr && rx->RxBuffersVirtual != nullptr ? rx
                                                                                         : nullptr;
}

// Releases the pool buffers of the free descriptors below the head, newest
// first, up to the first slot without one.
void ReleaseBehindHead(HWX_ADAPTER_HANDLE handle, BRASK_TX_CONTROL_STRUCT* tx, UINT32 queue,
                       UINT32 head, UINT32 free) {
  // Walks backwards from the slot before the head, wrapping at 0. With 512 descriptors, head 2 and
  // free 4 it visits 1, 0, 511 and 510. Stopping at the first slot without a buffer keeps repeated
  // counts from walking the whole free range again. The head must be below TxDescCount, as it
  // leads straight to an index into BufferIndex.
  UINT32 index = head;
  for (UINT32 step = 0; step < free; ++step) {
    index = index == 0 ? tx->TxDescCount - 1 : index - 1;
    if (tx->BufferIndex[index] == HWX_NO_TX_BUFFER) break;
    Release(handle, tx, index, queue);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Transmit.

HWX_STATUS _HwxBraskPushDescriptor(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex,
                                   const brask_tx_desc* Descriptor) {
  // The push registers cover a limited number of slots, so a larger index would address a register
  // outside the window.
  if (DescIndex >= BRASK_PUSH_SLOTS) {
    HwxMaskedDebugPrint(kDescriptorMask, "Error: Descriptor index too large in push mode (%d).\n",
                        DescIndex);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The 16 descriptor bytes go out as four register writes in ascending order. The first failed
  // write ends the loop and its status is returned, with the earlier dwords already written.
  UINT32 dwords[4];
  std::memcpy(dwords, Descriptor, sizeof(dwords));
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 dword = 0; dword < 4; ++dword) {
    status = hwxdev::HwxWriteMacRegister32(Handle, BRASK_PUSH_REG(Queue, DescIndex, dword), dwords[dword]);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  return status;
}

// A packet longer than a pool buffer is refused before anything is claimed:
// copying it would run past the buffer.
HWX_STATUS _HwxBraskTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     void* Data, UINT32 DataLength, UINT32*,
                                                     void* TxDescriptor) {
  if (TxDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  BRASK_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // The free count is taken afresh for this send and kept in TxNumDescAvail, so a stale value from
  // an earlier packet plays no part in the check below.
  UINT32 free = 0;
  const HWX_STATUS counted = _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (counted != HWX_STATUS_SUCCESS) return counted;
  tx->TxNumDescAvail = free;
  // Works on a local copy, so the buffer address, length and flags filled in below do not show up
  // in the caller's descriptor.
  brask_tx_desc descriptor{};
  std::memcpy(&descriptor, TxDescriptor, sizeof(descriptor));
  const bool mayTakeLast = (descriptor.flags & BRASK_TXD_FLAG_LAST_FREE) != 0;
  // With 4 free descriptors a packet goes out whatever its flags; with 3 it needs
  // BRASK_TXD_FLAG_LAST_FREE; with 2 or fewer it is refused.
  if (free < kReservedDescriptors || (free == kReservedDescriptors && !mayTakeLast))
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 slot = tx->TxNextAvailDesc;
  // Without data the descriptor is sent as the caller built it: its address, length and flags stay
  // untouched and no pool buffer is claimed.
  if (Data != nullptr) {
    if (DataLength > adapter->TxControl.Size) return HWX_STATUS_PACKET_TOO_LARGE;
    // The new buffer is claimed before the slot's old one is released, so an exhausted pool leaves
    // the slot and its record as they were.
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
    if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
    Release(Handle, tx, slot, Queue);
    tx->BufferIndex[slot] = buffer;
    const HWX_TX_BUFFER& pool = adapter->TxControl.Buffers[buffer];
    std::memcpy(pool.VirtualAddress, Data, DataLength);
    descriptor.buffer_addr = pool.PhysicalAddress;
    descriptor.buflen = static_cast<UINT16>(DataLength);
    SetFabricTag(Handle, &descriptor);
    // A done flag left set would make the writeback count and the confirmation take this packet
    // for finished before the hardware has sent it.
    descriptor.flags &= static_cast<UINT8>(~BRASK_TXD_FLAG_DONE);
  }
  // The descriptor has to be in the ring before the tail moves, because the tail write is what
  // lets the hardware fetch it.
  StoreTx(tx, slot, descriptor);
  tx->TxNextAvailDesc = Next(slot, tx->TxDescCount);
  // In push mode the descriptor itself is written to the device's registers and the tail is left
  // alone. In pull mode the tail receives the index one past the new descriptor.
  if (adapter->TxMode != HWX_TX_MODE_PULL)
    return _HwxBraskPushDescriptor(Handle, Queue, slot, &descriptor);
  return hwxdev::HwxWriteMacRegister32(Handle, tx->TailOffset, tx->TxNextAvailDesc);
}

HWX_STATUS _HwxBraskTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                        UINT32 DataLength, UINT32* TransmitFlags) {
  // Builds the descriptor from the caller's flags, adds offload settings where they apply, and
  // leaves the buffer address and length to the transmit call at the end.
  brask_tx_desc descriptor{};
  descriptor.flags = BRASK_TXD_FLAGS_DEFAULT;
  if (TransmitFlags != nullptr) {
    const UINT32 flags = *TransmitFlags;
    // The tag travels in the upper half of the flags: 0x00640004 asks for a tag of 0x64. Without
    // the flag bit the upper half is ignored.
    if (flags & kFlagVlan) descriptor.vlan = static_cast<UINT16>(flags >> kVlanShift);
    if (flags & kFlagClearBit2) descriptor.flags &= static_cast<UINT8>(~BRASK_TXD_FLAG_BIT2);
    if (flags & kFlagLastFree) descriptor.flags |= BRASK_TXD_FLAG_LAST_FREE;
  }
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // One enabled offload out of the mask is enough, but the packet context must also name a packet
  // type. A failed setup returns before a descriptor or a buffer is claimed.
  if ((adapter->OffloadInfo.EnabledOffload & kOffloadsInDescriptor) != 0 &&
      adapter->PacketContextInfo.PacketType != 0) {
    const HWX_STATUS status = _HwxBraskSetupHwOffloadInDesc(Handle, Queue, &descriptor);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags,
                                                     &descriptor);
}

HWX_STATUS _HwxBraskTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              void* TxDescriptor) {
  // A null data pointer selects the path that sends the descriptor unchanged.
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr,
                                                     TxDescriptor);
}

HWX_STATUS _HwxBraskConfirmTransmit(HWX_ADAPTER_HANDLE Handle, BRASK_TX_CONTROL_STRUCT* TxControl,
                                    UINT32 Timeout, UINT32 Queue) {
  // Waits for the most recently queued packet, then gives its buffer back. It relies on
  // TxNextAvailDesc having been advanced by the send, so it must run before another packet is
  // queued on the same ring.
  const HWX_RESOURCE_METHOD method = Adapter(Handle)->TxResourceMethod;
  // The last descriptor queued is the one before the next free slot: in a ring of 512, a next slot
  // of 0 means slot 511 is watched.
  const UINT32 watched = TxControl->TxNextAvailDesc == 0 ? TxControl->TxDescCount - 1
                                                         : TxControl->TxNextAvailDesc - 1;
  const UINT32 tail = _HwxReadMacReg(Handle, TxControl->TailOffset);
  // The write-back lands in host memory, which a card gone from the bus
  // leaves as it was: the poll runs its count.
  const bool finished =
      _HwxPollFor({Timeout, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait}, [&] {
        // With head writeback the packet is finished once the head in host memory has caught up
        // with the tail. The other methods look for the done flag in the watched descriptor,
        // fetched anew on each pass.
        return method == HWX_RESOURCE_HEAD_WRITEBACK ? *TxControl->TxHeadVirtual == tail
                                                     : IsDone(FetchTx(TxControl, watched));
      });
  // On a timeout the buffer stays claimed, since the hardware may still be reading from it.
  if (!finished) return HWX_STATUS_TRANSMIT_TIMEOUT;
  Release(Handle, TxControl, watched, Queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                         void* Data, UINT32 DataLength,
                                                         UINT32 Timeout, UINT32* TransmitFlags,
                                                         void* TxDescriptor) {
  const HWX_STATUS status = _HwxBraskTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor);
  // A packet that was not queued must not be waited for: the confirmation would watch an earlier
  // descriptor and could report that one's success.
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxBraskConfirmTransmit(Handle, TxRing(Handle, Queue), Timeout, Queue);
}

HWX_STATUS _HwxBraskTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  void* Data, UINT32 DataLength, UINT32 Timeout,
                                                  UINT32* TransmitFlags) {
  const HWX_STATUS status =
      _HwxBraskTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
  // The send has found the ring by the time it succeeds, so the lookup passed to the confirmation
  // is expected to give a ring.
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxBraskConfirmTransmit(Handle, TxRing(Handle, Queue), Timeout, Queue);
}

// ---------------------------------------------------------------------------
// Resource counts.

HWX_STATUS _HwxBraskGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    UINT32* ResourceCount) {
  // Counts the free slots without touching pool buffers and without holding a descriptor back; the
  // transmit path applies its own reserve to the result. The descriptor count below differs on
  // both points.
  BRASK_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) {
    HwxMaskedDebugPrint(kDescriptorMask, "%s: ERROR: no descriptors allocated for Queue %d\n",
                        __func__, Queue);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  UINT32 free = 0;
  // Under the writeback method the slots are walked from the next one to fill until one is neither
  // zero nor done. That slot still belongs to the hardware, and the free range ends there.
  if (Adapter(Handle)->TxResourceMethod == HWX_RESOURCE_WRITEBACK) {
    UINT32 index = tx->TxNextAvailDesc;
    for (; free < tx->TxDescCount; ++free, index = Next(index, tx->TxDescCount)) {
      const brask_tx_desc descriptor = FetchTx(tx, index);
      if (IsClean(descriptor) || IsDone(descriptor)) continue;
      HwxMaskedDebugPrint(kDescriptorMask, "Desc index %d not clean, TX resources available: %d\n",
                          index, free);
      break;
    }
  } else {
    const UINT32 tail = _HwxReadMacReg(Handle, tx->TailOffset);
    const UINT32 head = _HwxReadMacReg(Handle, tx->HeadOffset);
    // Equal head and tail mean an empty ring, so the whole ring is counted. With 512 descriptors,
    // tail 500 and head 4 the result is 4 + 512 - 500 = 16.
    free = head > tail ? head - tail : head + tx->TxDescCount - tail;
  }
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = free;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                      UINT32* ResourceCount) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s: (TX Queue = %X)\n", __func__, Queue);
  // Besides counting, this reclaims: the pool buffers of finished descriptors are released on the
  // way. The result is one lower than the number of free slots, so a caller who fills that many
  // does not bring the tail round to the head.
  BRASK_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const HWX_RESOURCE_METHOD method = Adapter(Handle)->TxResourceMethod;
  UINT32 free = 0;
  if (method == HWX_RESOURCE_HEAD_TAIL_MATH || method == HWX_RESOURCE_HEAD_WRITEBACK) {
    UINT32 head = 0;
    bool valid = true;
    if (method == HWX_RESOURCE_HEAD_TAIL_MATH) {
      HwxMaskedDebugPrint(kDescriptorMask, "Using Head/Tail position for TX resource count\n");
      head = _HwxReadMacReg(Handle, tx->HeadOffset);
    } else {
      HwxMaskedDebugPrint(kDescriptorMask, "Using Head-Writeback to calculate TX resource count\n");
      head = *tx->TxHeadVirtual;
      // A head outside the ring would send the release walk past the end of BufferIndex. Such a
      // value gives a count of 0 and releases nothing, yet the call still succeeds.
      if (head >= tx->TxDescCount) {
        HwxMaskedDebugPrint(kDescriptorMask,
                            "Invalid value read from head writeback: Head = 0x%X, Descriptor "
                            "count = 0x%X\n",
                            head, tx->TxDescCount);
        valid = false;
      }
    }
    if (valid) {
      const UINT32 tail = _HwxReadMacReg(Handle, tx->TailOffset);
      if (head > tail) {
        free = head - tail - 1;
        HwxMaskedDebugPrint(kDescriptorMask,
                            "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                            tail, head, tx->TxDescCount, free);
      } else {
        // One descriptor is kept back in both branches. With 512 descriptors, tail 500 and head 4
        // this gives 15; with head equal to tail it gives 511.
        free = head + tx->TxDescCount - tail - 1;
        HwxMaskedDebugPrint(kDescriptorMask,
                            "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                            tail, head, tx->TxDescCount, free);
      }
      // Runs after the count because the count bounds the walk: slots from the head up to the tail
      // are still pending and must keep their buffers.
      ReleaseBehindHead(Handle, tx, Queue, head, free);
    }
  } else {
    HwxMaskedDebugPrint(kDescriptorMask, "Using Writeback for TX resource count\n");
    UINT32 index = tx->TxNextAvailDesc;
    for (; free < tx->TxDescCount; ++free, index = Next(index, tx->TxDescCount)) {
      const brask_tx_desc descriptor = FetchTx(tx, index);
      // A clean slot counts as free but has no finished packet behind it, so its buffer record is
      // left alone.
      if (IsClean(descriptor)) continue;
      if (IsDone(descriptor)) {
        Release(Handle, tx, index, Queue);
        continue;
      }
      UINT32 dwords[4];
      std::memcpy(dwords, &descriptor, sizeof(dwords));
      HwxMaskedDebugPrint(kDescriptorMask,
                          "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x "
                          "0x%08x'0x%08x\n",
                          index, free, dwords[3], dwords[2], dwords[1], dwords[0]);
      break;
    }
    // Keeps one descriptor back as the head and tail branch does: a ring of 512 free slots reports
    // 511. The test for 0 keeps the unsigned count from wrapping.
    if (free != 0) --free;
  }
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kDescriptorMask, "%d TX resources available\n", free);
  *ResourceCount = free;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   UINT32* ResourceCount) {
  BRASK_RX_CONTROL_STRUCT* rx = RxRing(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const HWX_RESOURCE_METHOD method = Adapter(Handle)->RxResourceMethod;
  // Counts descriptors the hardware has filled. The default and head/tail methods derive it from
  // the registers; the others follow the done bits from the next slot to read and stop at the
  // first one not yet done.
  UINT32 done = 0;
  if (method != HWX_RESOURCE_DEFAULT && method != HWX_RESOURCE_HEAD_TAIL_MATH) {
    for (UINT32 index = rx->RxDescTailIndex; done < rx->RxDescCount;
         ++done, index = Next(index, rx->RxDescCount))
      if ((FetchRx(rx, index).w.status & BRASK_RXD_STATUS_DONE) == 0) break;
  } else {
    const UINT32 head = _HwxReadMacReg(Handle, rx->HeadOffset);
    const UINT32 tail = _HwxReadMacReg(Handle, rx->TailOffset);
    done = tail < head ? head - tail : rx->RxDescCount + head - tail;
  }
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The count is also kept on the ring. A call without a result pointer returns before this,
  // leaving the earlier value in place.
  rx->RxDescDoneCount = done;
  *ResourceCount = done;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Load and burst.

// Only as many packets as descriptors are to carry them are claimed from the
// pool: a claimed buffer that no descriptor names would hold its use for
// good.
HWX_STATUS _HwxBraskLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  // Fills descriptors from the next free slot on but does not start them: neither the tail nor
  // TxNextAvailDesc moves, so the burst call that follows begins at the same slot.
  BRASK_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // The zero test on PacketSize must come before the division. A buffer smaller than one packet
  // gives a quotient of 0 and is refused too.
  if (Data == nullptr || PacketCount == nullptr || PacketSize == 0 ||
      BufferSize / PacketSize == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (PacketSize > adapter->TxControl.Size) return HWX_STATUS_PACKET_TOO_LARGE;
  UINT32 free = 0;
  hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (free == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 count = *PacketCount == 0xFFFFFFFF ? tx->TxDescCount : std::min(*PacketCount, free);
  // The data is cut into whole packets. With 1000 bytes, packets of 100 and a count of 64, ten
  // buffers are claimed and reused; with a count of 4, four are claimed.
  const UINT32 packets = std::min(BufferSize / PacketSize, count);
  // A requested count of 0 makes packets 0 as well; the lower bound of 1 keeps the array from
  // having no elements.
  HwxScopedArray<UINT32> buffers = _HwxAllocateArray<UINT32>(std::max(packets, 1u), __FILE__, __LINE__);
  if (buffers == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const UINT32 loaded = _HwxLoadPacketsIntoTransmitBuffers(adapter, Queue, Data, packets, PacketSize,
                                                           buffers.get(), kDescriptorMask);
  // Apart from reporting an empty pool, this protects the modulo in the loop below from a division
  // by zero.
  if (loaded == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // One template serves the whole loop, since the packets share length and flags; the buffer
  // address is what changes from slot to slot.
  brask_tx_desc descriptor{};
  descriptor.buflen = static_cast<UINT16>(PacketSize);
  descriptor.flags = BRASK_TXD_FLAGS_DEFAULT;
  SetFabricTag(Handle, &descriptor);
  // Loaded but unsent descriptors carry the done flag, so the writeback counts still see their
  // slots as free. The burst clears it when it hands them over.
  descriptor.flags |= BRASK_TXD_FLAG_DONE;
  UINT32 index = tx->TxNextAvailDesc;
  for (UINT32 packet = 0; packet < count; ++packet) {
    // Descriptors take the loaded buffers in rotation: with 10 loaded, packet 23 uses entry 3.
    const UINT32 buffer = buffers[packet % loaded];
    // The first round uses the claim made when the buffer was loaded. A further descriptor naming
    // the same buffer needs its own reference, because its slot will release the buffer
    // separately.
    if (packet >= loaded) _HwxIncrementTransmitBufferReferenceAt(adapter, buffer, Queue);
    Release(Handle, tx, index, Queue);
    descriptor.buffer_addr = adapter->TxControl.Buffers[buffer].PhysicalAddress;
    tx->BufferIndex[index] = buffer;
    StoreTx(tx, index, descriptor);
    HwxMaskedDebugPrint(kDescriptorMask,
                        "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                        packet % loaded, index, PacketSize);
    index = Next(index, tx->TxDescCount);
  }
  *PacketCount = count;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                    UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  // With data, packets are loaded first and then sent; without data, the descriptors already in
  // the ring are sent again as they stand. PacketCount returns the number settled on for the
  // burst.
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  BRASK_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (Data != nullptr) {
    status = hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
    HwxMaskedDebugPrint(kDescriptorMask, "Packet Count from HwxLoadPackets = %d\n", *PacketCount);
    if (status != HWX_STATUS_SUCCESS) return status;
  } else {
    UINT32 available = 0;
    _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &available);
    *PacketCount = std::min(*PacketCount, available);
    HwxMaskedDebugPrint(kDescriptorMask, "TX Packet Count = %d\n", *PacketCount);
  }
  // Sending the whole ring would bring the tail back to where it started, which reads as an empty
  // ring. A count of 512 in a ring of 512 therefore becomes 511.
  if (*PacketCount == tx->TxDescCount) --*PacketCount;
  const bool push = Adapter(Handle)->TxMode != HWX_TX_MODE_PULL;
  UINT32 index = tx->TxNextAvailDesc;
  const UINT32 packets = std::min(*PacketCount, tx->TxDescCount);
  for (UINT32 packet = 0; packet < packets; ++packet) {
    // Address and length come from the ring as they were loaded; the burst changes the flags
    // alone.
    brask_tx_desc descriptor = FetchTx(tx, index);
    descriptor.flags &= static_cast<UINT8>(~BRASK_TXD_FLAG_DONE);
    SetFabricTag(Handle, &descriptor);
    UINT32 dwords[4];
    std::memcpy(dwords, &descriptor, sizeof(dwords));
    HwxMaskedDebugPrint(kDescriptorMask,
                        "Setting TX descriptor to: 0x%08x'%08x (Queue=%4d, Packet=%4d)\n",
                        dwords[3], dwords[2], Queue, packet);
    StoreTx(tx, index, descriptor);
    if (push) _HwxBraskPushDescriptor(Handle, Queue, index, &descriptor);
    index = Next(index, tx->TxDescCount);
  }
  // In pull mode a single tail write after the loop releases the whole burst. It has to follow the
  // last StoreTx, or the hardware could fetch slots that still hold old contents.
  if (!push) hwxdev::HwxWriteMacRegister32(Handle, tx->TailOffset, index);
  tx->TxNextAvailDesc = index;
  return status;
}

// ---------------------------------------------------------------------------
// Receive.

HWX_STATUS _HwxBraskCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                     const brask_rx_desc* Descriptor, UINT32* StatusFlags) {
  // Type 0 means the hardware computed no hash for this packet; the flags and the stored hash then
  // stay as they were.
  const UINT32 type = Descriptor->d.data & kRssTypeBits;
  if (type == 0) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *StatusFlags |= type << kRssTypeShift;
  // The adapter holds one hash, so a later packet with a nonzero type overwrites it, whichever
  // queue it came from.
  Adapter(Handle)->RssInfo.CurrentRssHash = Descriptor->d.rss;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         UINT32 DescIndex) {
  // Rearms one slot after its packet has been taken: keeps a copy of the descriptor, writes the
  // buffer addresses back, and moves the tail and the software index.
  BRASK_RX_CONTROL_STRUCT* rx = RxRing(Handle, Queue);
  if (rx == nullptr || DescIndex >= rx->RxDescCount) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  brask_rx_desc descriptor = FetchRx(rx, DescIndex);
  // The finished descriptor is put aside first, because the address fields written below replace
  // part of its contents in the ring.
  std::memcpy(&rx->RxDescStored[DescIndex], &descriptor, sizeof(descriptor));
  descriptor.q.hdr_addr = 0;
  if (rx->DescriptorType == HWX_DESC_ADVANCED) {
    descriptor.q.reserved = 0;
    descriptor.q.timestamp = 0;
  }
  // Slot and buffer share one index for good: slot 5 is rearmed with buffer 5, which lets the copy
  // routine find the data by descriptor index.
  descriptor.q.pkt_addr = rx->RxBuffersPhysical[DescIndex];
  descriptor.q.hdr_addr = rx->RxBuffersPhysical[DescIndex];
  _HwxReturnGenericDescriptor(&rx->RxDescVirtual[DescIndex], &descriptor, kRxType, FALSE);
  // The tail receives the slot just returned, while RxDescTailIndex moves one further to the slot
  // to read next. After slot 511 of 512 the register holds 511 and the index is 0. The descriptor
  // must be stored before this write.
  hwxdev::HwxWriteMacRegister32(Handle, rx->TailOffset, DescIndex);
  rx->RxDescTailIndex = Next(DescIndex, rx->RxDescCount);
  return HWX_STATUS_SUCCESS;
}

namespace {

UINT32 FlagsOf(HWX_ADAPTER_HANDLE handle, UINT32 queue, const brask_rx_desc& descriptor) {
  UINT32 flags = 0;
  const UINT16 status = descriptor.w.status;
  // Packet flags and the hash are taken from the descriptor that ends a packet. For an earlier
  // piece the complete flag stays clear, which tells the caller that more follows.
  if (status & BRASK_RXD_STATUS_EOP) {
    flags = kPacketComplete;
    for (const StatusFlagRow& row : kStatusFlags)
      if (status & row.statusBits) flags |= row.flags;
    // The returned status is not needed here: without a hash the flags simply gain no type.
    _HwxBraskCheckRssInRxDesc(handle, queue, &descriptor, &flags);
  }
  if (descriptor.w.vlan != 0) {
    HwxMaskedDebugPrint(kDescriptorMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                        descriptor.w.vlan);
    flags |= UINT32{descriptor.w.vlan} << 16;
  }
  return flags;
}

// The bytes of the packet the caller gets: the packet's, a small packet's
// header, never more than the caller's room and the largest packet.
UINT32 CopyPacket(HWX_ADAPTER_HANDLE handle, const BRASK_RX_CONTROL_STRUCT* rx, UINT32 index,
                  const brask_rx_desc& descriptor, void* data, UINT32 room) {
  // Both bounds apply to either kind of packet, so a packet larger than the caller's room is cut
  // short rather than refused.
  const UINT32 limit = std::min(room, Adapter(handle)->MaxPacketSize);
  const UINT32 length = descriptor.w.length;
  UINT32 copied = 0;
  if (descriptor.w.hdr_info & kSmallPacket) {
    // The header length occupies ten bits above the lowest five. A hdr_info of 0x8800 has the
    // small-packet bit set and gives 0x440 & 0x3FF = 0x40, that is 64 bytes.
    copied = std::min((descriptor.w.hdr_info >> kHeaderLengthShift) & kHeaderLengthBits, limit);
    HwxMaskedDebugPrint(kDescriptorMask, "%d) Length of the small packet = %d\n", index, copied);
  } else {
    copied = std::min(length, limit);
    HwxMaskedDebugPrint(kDescriptorMask, "%d) Length of the packet = %d\n", index, copied);
    if (length > _HwxBraskBufferBytes())
      HwxMaskedDebugPrint(kDescriptorMask, "Error: too large packet received (length = %d)\n",
                          length);
    // This is reported in the debug output alone; the short packet is still copied and returned.
    if (length <= kSmallestFrame)
      HwxMaskedDebugPrint(kDescriptorMask, "Error: too small packet received (length = %d)\n",
                          length);
  }
  std::memcpy(data, rx->RxBuffersVirtual[index], copied);
  HwxMaskedDebugPrint(kDescriptorMask, "%d) Buffer Address: %08X\n", index,
                      static_cast<UINT32>(rx->RxBuffersPhysical[index]));
  return copied;
}

}  // namespace

HWX_STATUS _HwxBraskReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32* DataLength,
                                                    UINT32* ReceiveFlags, void* RxDescriptor) {
  BRASK_RX_CONTROL_STRUCT* rx = RxRing(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Reads the slot that the last rearm left as next, so packets come out in ring order. A slot not
  // yet done leaves the index unchanged, and a later call looks at the same one.
  const UINT32 index = rx->RxDescTailIndex;
  const brask_rx_desc descriptor = FetchRx(rx, index);
  if ((descriptor.w.status & BRASK_RXD_STATUS_DONE) == 0) {
    // A receive descriptor takes 32 bytes, so slot 3 lies 96 bytes past the ring's base. The
    // 64-bit factor keeps the sum from being cut to 32 bits.
    HwxMaskedDebugPrint(kDescriptorMask,
                        "%s: Resource not available (Queue = %d). Descriptor Physical:  %08X'%08X\n",
                        __func__, Queue,
                        static_cast<UINT32>((rx->RxDescPhysical + 32ull * index) >> 32),
                        static_cast<UINT32>(rx->RxDescPhysical + 32ull * index));
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  UINT32 dwords[8];
  std::memcpy(dwords, &descriptor, sizeof(dwords));
  HwxMaskedDebugPrint(kDescriptorMask,
                      "Descriptor index: %02d: at [0x%08x]: %08x'%08x|%08x'%08x|%08x'%08x|%08x'%08x\n",
                      index, static_cast<UINT32>(rx->RxDescPhysical + 32ull * index), dwords[1],
                      dwords[0], dwords[3], dwords[2], dwords[5], dwords[4], dwords[7], dwords[6]);
  HwxMaskedDebugPrint(kDescriptorMask,
                      "RX descriptor: status = 0x%04x, packet length = %d, hdr length = %d, small = %d\n",
                      descriptor.w.status, descriptor.w.length,
                      (descriptor.w.hdr_info >> kHeaderLengthShift) & kHeaderLengthBits,
                      (descriptor.w.hdr_info & kSmallPacket) != 0);
  // Flags, data and descriptor are taken out before the slot is given back, since the hardware may
  // refill the buffer as soon as the tail moves.
  if (ReceiveFlags != nullptr) *ReceiveFlags = FlagsOf(Handle, Queue, descriptor);
  // DataLength carries the caller's room in and the copied length out. With a null pointer or a
  // room of 0 no bytes are copied and the length stays unchanged, but the packet is still
  // consumed.
  if (Data != nullptr && DataLength != nullptr && *DataLength != 0)
    *DataLength = CopyPacket(Handle, rx, index, descriptor, Data, *DataLength);
  if (RxDescriptor != nullptr) std::memcpy(RxDescriptor, &descriptor, sizeof(descriptor));
  return _HwxBraskGiveRxDescToHardware(Handle, Queue, index);
}

HWX_STATUS _HwxBraskReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32* DataLength, UINT32* ReceiveFlags) {
  // Same path as above, with no copy of the descriptor wanted.
  return hwxdev::HwxReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                    nullptr);
}

// ---------------------------------------------------------------------------
// MAC address and statistics.

HWX_STATUS _HwxBraskReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  brask_hw* hw = &_HwxBraskInterface(Handle)->Shared;
  std::fill_n(hw->mac.addr, 4, UINT8{0});
  brask_read_mac_addr(hw);
  const UINT8* address = hw->mac.addr;
  // The address itself decides whether the read worked. Six zero bytes, or a first byte with bit 0
  // set, which marks a group address, cannot be a port's own address.
  const bool zero = std::all_of(address, address + 6, [](UINT8 byte) { return byte == 0; });
  if ((address[0] & 1) != 0 || zero) {
    HwxMaskedDebugPrint(kMacMask, "%s: Failed to read MAC address from Shared Code.\n", __func__);
    // The fallback still ends in success, so a caller cannot tell from the status that the address
    // is not the adapter's own.
    address = kFallbackMac;
    HwxMaskedDebugPrint(kMacMask, "Setting arbitrary MAC address: %02x:%02x:%02x:%02x:%02x:%02x\n",
                        address[0], address[1], address[2], address[3], address[4], address[5]);
  }
  std::memcpy(MacAddress, address, 6);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskReadMacAddressFromFlash(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The flash holds one address entry per PEP, so without the number there is no telling which
  // entry belongs to this port.
  const UINT8 pep = _HwxBraskInterface(Handle)->PepNumber;
  if (pep == BRASK_PEP_UNKNOWN) {
    HwxMaskedDebugPrint(kFlashMask, "PEP number unknown. MAC address can't be read directly from NVM");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  UINT8 pointerOffset = 0;
  UINT8 pointerBytes[3] = {};
  bool read = _HwxBraskGetFlashModulePointer(Handle, HWX_FLASH_MODULE_SERIAL_NUMBERS,
                                             &pointerOffset) == HWX_STATUS_SUCCESS;
  // Carrying the result in the loop condition stops at the first failed read, and a failed pointer
  // lookup skips the loop altogether.
  for (UINT32 byte = 0; read && byte < 3; ++byte)
    read = hwxdev::HwxReadFlash8(Handle, pointerOffset + byte, &pointerBytes[byte]) == HWX_STATUS_SUCCESS;
  if (!read) {
    HwxMaskedDebugPrint(kFlashMask, "Flash read failed");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  // The pointer is stored with its highest byte first: bytes 01 20 00 give 0x012000.
  const UINT32 pointer = UINT32{pointerBytes[0]} << 16 | UINT32{pointerBytes[1]} << 8 | pointerBytes[2];
  if (pointer == 0 || pointer == kEmptyPointer) {
    HwxMaskedDebugPrint(kFlashMask, "Pointer for module %d is empty\n",
                        HWX_FLASH_MODULE_SERIAL_NUMBERS);
    return HWX_STATUS_FLASH_REGION_EMPTY;
  }
  // Entries begin 8 bytes into the module and take 8 bytes each. For pointer 0x012000 and PEP 2
  // the entry lies at 0x012018, its high word there and its low word at 0x01201C.
  const UINT32 entry = pointer + kMacEntryStart + kMacEntryBytes * pep;
  UINT32 high = 0;
  UINT32 low = 0;
  if (hwxdev::HwxReadFlash32(Handle, entry, &high) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMask, "Error while read high part of PEP MAC address");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  if (hwxdev::HwxReadFlash32(Handle, entry + 4, &low) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMask, "Error while read low part of PEP MAC address");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  // Six of the eight bytes are used: the lower three of the low word, then the upper three of the
  // high word. A low word of 0x00332211 and a high word of 0x66554400 give 11:22:33:44:55:66.
  const UINT8 address[6] = {static_cast<UINT8>(low),         static_cast<UINT8>(low >> 8),
                            static_cast<UINT8>(low >> 16),   static_cast<UINT8>(high >> 8),
                            static_cast<UINT8>(high >> 16),  static_cast<UINT8>(high >> 24)};
  std::memcpy(MacAddress, address, sizeof(address));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE,
                                             UINT8* MacAddress) {
  // The requested address type has no effect: whatever is asked for, the caller gets the port's
  // entry from flash.
  return _HwxBraskReadMacAddressFromFlash(Handle, MacAddress);
}

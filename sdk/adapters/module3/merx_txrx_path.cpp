// The 10G family's data paths over the rings: counting free and finished
// descriptors, posting and confirming, batches, blast mode and receiving.
#include "module3/merx_txrx_path.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_offload.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx.h"
#include "module3/merx_txrx_i.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "os_i.h"

using namespace merx_txrx;

namespace {

// The data paths' lines: descriptor dumps, the blast set-up, and a batch's
// tail that has to be read again.
constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kBlastMask = HWX_DEBUG_MASK_DESCRIPTOR | HWX_DEBUG_MASK_DRIVER_MAPPING;
constexpr UINT32 kTailMask = HWX_DEBUG_MASK_RESOURCES;

constexpr UINT32 kTxFlagEndOfPacket = 0x1;
constexpr UINT32 kTxFlagInsertVlan = 0x4;
// The tag sits in the upper 16 bits of the transmit flags and goes into the legacy descriptor's
// dword 3 without a shift. Flags 0x00640005 mean tag 0x0064, insertion on, end of packet.
constexpr UINT32 kTxFlagVlanTag = 0xFFFF0000;
// A post needs 4 free descriptors; 3 are enough for one that ends its packet.
constexpr UINT32 kMinFreeDescriptors = 4;
constexpr UINT32 kMinFreeForLastDescriptor = 3;
// Batches and blasts put this into dword 3 of both descriptor formats, not of the legacy one only.
constexpr UINT32 kLegacyDoneDword3 = MERX_TXD_STAT_DD;
constexpr UINT32 kBlastSlotAlignment = 64;
// Descriptors a blast ring may have: T311 and the later generations.
constexpr UINT32 kT311BlastDescriptors = 0x10000;
constexpr UINT32 kBlastDescriptors = 0x2000;
// As a batch's packet count this asks for the whole ring, whatever number of descriptors is free.
constexpr UINT32 kBatchAll = 0xFFFFFFFF;
// Library MAC types whose advanced receive descriptors report a packet type.
constexpr HWX_MAC_TYPE kFirstPacketTypeMac = 0x30002;
// The range includes both its ends.
constexpr HWX_MAC_TYPE kLastPacketTypeMac = 0x30063;
constexpr UINT32 kPacketTypeFlagShift = 16;

// Receive flags.
constexpr UINT32 kRxFlagEndOfPacket = 0x1;
// Contains the end-of-packet bit, so it can replace that flag instead of being added to it.
constexpr UINT32 kRxFlagCrcError = 0x3;
// The error bits of a written-back descriptor and the flag each gives: the
// legacy descriptor's in dword 3, the advanced one's in dword 2.
struct ErrorRow {
  UINT32 LegacyBit;
  UINT32 AdvancedBit;
  UINT32 Flag;
};
// In each row the advanced bit lies 16 above the legacy one. An error flag is added to the
// end-of-packet flag, so a legacy descriptor with EOP and bit 9 set gives 0x101.
constexpr ErrorRow kErrorFlags[] = {
    {1u << 9, 1u << 25, 0x100},  {1u << 11, 1u << 27, 0x200}, {1u << 12, 1u << 28, 0x400},
    {1u << 13, 1u << 29, 0x800}, {1u << 14, 1u << 30, 0x20},  {1u << 15, 1u << 31, 0x40},
};

// Numbers the four dwords from the low end: 0 and 1 are the low part, 2 and 3 the high part.
// Callers pass 0 to 3, as a larger n would still pick from the high part.
UINT32 Dword(const HWX_GENERIC_DESCRIPTOR& d, UINT32 n) {
  const HWX_DESCRIPTOR_PART& part = n < 2 ? d.LowPart : d.HighPart;
  return n % 2 == 0 ? part.LowDword : part.HighDword;
}

bool IsZero(const HWX_GENERIC_DESCRIPTOR& d) {
  return d.LowPart.QuadPart == 0 && d.HighPart.QuadPart == 0;
}

UINT32 DescriptorKind(const HWX_GENERIC_DESCRIPTOR& d) {
  return d.HighPart.LowDword & MERX_TXD_KIND;
}

void Dump(const CHAR* title, UINT32 queue, const HWX_GENERIC_DESCRIPTOR& d, const CHAR* lower) {
  HwxMaskedDebugPrint(kDescriptorMask, title, queue);
  HwxMaskedDebugPrint(kDescriptorMask, lower, Dword(d, 1), Dword(d, 0));
  HwxMaskedDebugPrint(kDescriptorMask, "  Upper: %08X'%08X\n", Dword(d, 3), Dword(d, 2));
}

// Bytes into DMA memory: in place when it is mapped, through the driver
// otherwise.
void CopyToDma(void* destination, const void* source, UINT32 length) {
  // Pool buffers and rings may be out of direct reach of this process, so each copy asks first
  // which way is open.
  if (HwxCanMapMemoryToUserSpace())
    std::memcpy(destination, source, length);
  else
    HwxUtoKMemcpy(destination, source, length);
}

UINT32 ReadHeadWord(const MERX_TX_CONTROL_STRUCT& tx) {
  UINT32 head = 0;
  // A queue without a head word reads as head 0, which callers cannot tell from a real 0.
  if (tx.TxHeadVirtual != nullptr) HwxKtoUMemcpy(&head, tx.TxHeadVirtual, sizeof head);
  return head;
}

// A head or tail register inside the ring, else nothing.
std::optional<UINT32> RingIndex(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 count) {
  const UINT32 value = _HwxReadMacReg(handle, offset);
  // A register that reads all ones, as from a card that is gone, is beyond any ring and so gives
  // nothing rather than a wild index.
  return value < count ? std::optional<UINT32>(value) : std::nullopt;
}

// The tail a batch starts from, read again while it lies beyond the ring,
// as often as the variant reads it.
std::optional<UINT32> BatchTail(HWX_ADAPTER_HANDLE handle, const MERX_TX_CONTROL_STRUCT& tx,
                                const MERX_PATH_VARIANT& variant) {
  for (UINT32 read = 1;; ++read) {
    const std::optional<UINT32> tail = RingIndex(handle, tx.TailOffset, tx.TxDescCount);
    // The test comes after the read, so the tail is read at least once even if TailReads is 0.
    if (tail || read >= variant.TailReads) return tail;
    HwxMaskedDebugPrint(kTailMask, "Index was invalid at %d re-reading Tail Offset\n", read);
  }
}

// The pool buffer a descriptor position holds goes back to the pool.
void ReleaseBufferAt(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 position,
                     UINT32 queue) {
  // Positions of context descriptors, or ones never used, hold no buffer and are passed over.
  if (tx.BufferIndex[position] != HWX_NO_TX_BUFFER)
    _HwxReleaseTransmitBufferAt(Adapter(handle), &tx.BufferIndex[position], queue);
}

// Free descriptors from head and tail: the positions between the tail and
// the head (the tail's own excluded); the buffers of the finished ones
// before the head go back to the pool, up to the first position without one.
UINT32 FreeFromHeadAndTail(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 queue,
                           UINT32 head, UINT32 tail) {
  const UINT32 count = tx.TxDescCount;
  // One position stays unused, since a full ring would otherwise look like an empty one. With 8
  // descriptors, tail 2 and head 5 give 5 - 2 - 1 = 2 free; tail 6 and head 2 give 8 - 4 - 1 = 3;
  // equal values give 7.
  const UINT32 free = tail < head ? head - tail - 1 : count - (tail - head) - 1;
  UINT32 position = head;
  // Walks backwards from the head, newest finished descriptor first. The bound keeps it off
  // positions the controller still has to send.
  for (UINT32 i = 0; i < free; ++i) {
    // Steps back with a wrap: from head 1 in a ring of 8 the walk visits 0, 7, 6 and so on.
    position = position == 0 ? count - 1 : position - 1;
    if (tx.BufferIndex[position] == HWX_NO_TX_BUFFER) break;
    ReleaseBufferAt(handle, tx, position, queue);
  }
  return free;
}

// Free descriptors by the descriptors written back: from the next one to
// write, once around the ring, as long as each is empty, a context
// descriptor or done (whose buffer goes back to the pool).
UINT32 FreeFromWriteBack(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 queue,
                         const MERX_PATH_VARIANT& variant) {
  // The next descriptor to write is also the oldest one of a full ring, so the walk meets finished
  // descriptors in the order they were posted.
  const UINT32 start = tx.TxNextAvailDesc;
  UINT32 index = start;
  UINT32 passed = 0;
  do {
    const HWX_GENERIC_DESCRIPTOR d =
        _HwxMerxReadDescriptor(tx.TxDescVirtual, index, MERX_DESC_ACCESS_DWORDS, variant);
    // Context descriptors are let through without their done bit being asked for; otherwise the
    // count would stop at the first one.
    const bool context = merx_get_field(Dword(d, 2), MERX_TXD_DTYP) == MERX_TXD_DTYP_CONTEXT;
    const bool done = (Dword(d, 3) & MERX_TXD_STAT_DD) != 0;
    // The first descriptor still in flight ends the count, even if later ones are done.
    if (!IsZero(d) && !context && !done) {
      HwxMaskedDebugPrint(kDescriptorMask,
                          "Desc index %d not clean,\n TX resources available: %d, 0x%08x'0x%08x "
                          "0x%08x'0x%08x\n",
                          index, passed, Dword(d, 1), Dword(d, 0), Dword(d, 3), Dword(d, 2));
      break;
    }
    // Only a done descriptor gives its buffer back; empty and context ones are merely counted.
    if (done) ReleaseBufferAt(handle, tx, index, queue);
    ++passed;
    index = (index + 1) % tx.TxDescCount;
  } while (index != start);
  // One position is kept back here too: a clean ring of 8 gives 7. The test for 0 keeps the
  // unsigned subtraction from wrapping.
  return passed == 0 ? 0 : passed - 1;
}

void CountVirtualTransmit(HWX_ADAPTER_HANDLE handle, const MERX_PATH_VARIANT& variant,
                          UINT32 bytes) {
  // The software counters are kept only for a virtual adapter, and only on variants that ask for
  // it.
  if (!variant.VirtualCounts || !IsVirtualAdapter(handle)) return;
  merx_hw_stats& stats = _HwxMerxInterface(handle)->HwStats;
  stats.gptc += 1;
  stats.gotc += bytes;
}

// Writes a transmit queue's tail and remembers it as the next descriptor.
void MoveTransmitTail(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 next) {
  tx.TxNextAvailDesc = next;
  // This write hands the descriptors before next to the controller, so callers must have them
  // complete in the ring first.
  hwxdev::HwxWriteMacRegister32(handle, tx.TailOffset, next);
}

// Fills the caller's data descriptor for a pool buffer holding its data.
void FillDataDescriptor(HWX_ADAPTER_HANDLE handle, HWX_GENERIC_DESCRIPTOR& d,
                        HWX_PHYSICAL_ADDRESS buffer, UINT32 length, bool advanced,
                        const MERX_PATH_VARIANT& variant) {
  // The descriptor must point at the pool buffer and not at the caller's data, which was copied
  // there.
  d.LowPart.QuadPart = buffer;
  if (!advanced) {
    // The length is ORed in, so a legacy descriptor has to arrive with its length field clear; the
    // advanced branch below replaces the field instead.
    d.HighPart.LowDword |= length & MERX_TXD_LENGTH;
    // Status left in the caller's descriptor is cleared, so that a later look at it finds what the
    // controller wrote back.
    d.HighPart.HighDword &= ~MERX_TXD_LEGACY_STATUS;
    return;
  }
  d.HighPart.LowDword = (d.HighPart.LowDword & ~MERX_TXD_LENGTH) | (length & MERX_TXD_LENGTH);
  const HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  const UINT32 offloads = adapter->OffloadInfo.EnabledOffload;
  const HWX_PACKET_CONTEXT_INFO& context = adapter->PacketContextInfo;
  // Segmentation and a frame-length-less FCoE CRC leave the payload length
  // to the offload set-up.
  const bool offloadOwnsLength =
      ((offloads & HWX_OFFLOAD_TSO) && (context.PacketType & 0x10)) ||
      ((offloads & HWX_OFFLOAD_FCOE_TX_CRC) && context.FcoeFrameLength == 0);
  // Where the offload set-up owns the payload length, the value it put there must survive;
  // otherwise the field is replaced by the length of this buffer.
  if (variant.PayloadLength && !offloadOwnsLength)
    d.HighPart.HighDword =
        (d.HighPart.HighDword & ~MERX_TXD_PAYLEN) | merx_prep_field(length, MERX_TXD_PAYLEN);
  d.HighPart.HighDword &= ~MERX_TXD_ADV_STATUS;
}

UINT32 ReceivedLength(const HWX_GENERIC_DESCRIPTOR& d, bool advanced) {
  // The two formats keep length and status in opposite dwords: advanced has the length in dword 3
  // and the status in dword 2, legacy the other way round.
  return Dword(d, advanced ? 3 : 2) & MERX_RXD_LENGTH;
}

// The receive flags of a written-back descriptor.
UINT32 DecodeReceiveFlags(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_GENERIC_DESCRIPTOR& d,
                          bool advanced, const MERX_PATH_VARIANT& variant) {
  const UINT32 status = advanced ? Dword(d, 2) : Dword(d, 3);
  UINT32 flags = 0;
  // Errors and offload results are decoded only on the descriptor that ends a frame; on earlier
  // ones the flags hold at most the VLAN or packet-type bits.
  if (status & MERX_RXD_STAT_EOP) {
    flags = kRxFlagEndOfPacket;
    // Assigned rather than ORed, which loses nothing because the CRC flag includes end of packet.
    if (status & (advanced ? MERX_RXDADV_ERR_CE : MERX_RXD_ERR_CE)) flags = kRxFlagCrcError;
    for (const ErrorRow& row : kErrorFlags)
      if (status & (advanced ? row.AdvancedBit : row.LegacyBit)) flags |= row.Flag;
    if (advanced && variant.OffloadStatus) {
      // The second check runs only when the first reports its feature as not enabled in hardware;
      // any other result, a failure included, skips it.
      if (_HwxMerxCheckIpSecInRxDesc(handle, queue, &d, &flags) ==
          HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW)
        _HwxMerxCheckWiresafeInRxDesc(handle, queue, &d, &flags);
      _HwxMerxCheckRssInRxDesc(handle, queue, &d, &flags);
    }
  }
  // Legacy descriptors carry the VLAN bits in the status dword, and they go into the flags at the
  // same bit positions.
  if (!advanced && (status & MERX_RXD_STAT_VP)) flags |= status & MERX_RXD_VLAN;
  const HWX_MAC_TYPE type = Adapter(handle)->HwxMacType;
  // The packet type is reported only when the descriptor itself marks it valid, and then goes into
  // the flags from bit 16 up.
  if (advanced && variant.OffloadStatus && type >= kFirstPacketTypeMac &&
      type <= kLastPacketTypeMac && (Dword(d, 0) & MERX_RXD_ADV_PKTTYPE_VALID))
    flags |= (Dword(d, 0) & MERX_RXD_ADV_PKTTYPE) << kPacketTypeFlagShift;
  return flags;
}

// What a blast needs: packets of slot bytes, PerBuffer to a pool buffer,
// Descriptors on every queue, Buffers in the pool.
struct BlastLayout {
  UINT32 Slot;
  UINT32 PerBuffer;
  // Kept in 64 bits so that the caller can compare an oversized request with its limits before
  // narrowing it.
  UINT64 Descriptors;
  UINT64 Buffers;
};

// Works the request out in whole units. For 1000 packets of 1500 bytes on 3 queues, with pool
// buffers of 16384 bytes: slot 1536, 10 slots to a buffer, 334 descriptors a queue rounded up to
// 336, then 34 buffers a queue, 102 in all. The caller must have ruled out a packet size of 0 and
// a queue count of 0, since both lead to a division by zero.
BlastLayout LayOutBlast(UINT32 maxPacketSize, UINT32 packets, UINT32 queues) {
  BlastLayout layout{};
  // Widened before the addition so that a size near the 32-bit limit cannot wrap.
  layout.Slot = static_cast<UINT32>((UINT64{maxPacketSize} + kBlastSlotAlignment - 1) /
                                    kBlastSlotAlignment * kBlastSlotAlignment);
  layout.PerBuffer = _HwxMerxBufferSize() / layout.Slot;
  layout.Descriptors = (UINT64{packets} + queues - 1) / queues;
  // Rounds up to a multiple of 8 descriptors, so a blast may hold more packets than were asked
  // for.
  layout.Descriptors = (layout.Descriptors + 7) / 8 * 8;
  layout.Buffers = (layout.Descriptors + layout.PerBuffer - 1) / layout.PerBuffer * queues;
  return layout;
}

// Lays the rings, the pool and the blast record out; the first failure.
HWX_STATUS AllocateBlast(HWX_ADAPTER_HANDLE handle, const BlastLayout& layout) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(handle);
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue) {
    const HWX_STATUS status = _HwxMerxAllocateTransmitResourcesPerQueue(
        handle, static_cast<UINT32>(layout.Descriptors), nullptr, &merx->TxControl[queue]);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kBlastMask,
                          "Error in _HwxMerxAllocateTxBlastResources: Cannot allocate so many "
                          "queus stopped at Q %i\n",
                          queue);
      // Rings already laid out for earlier queues stay allocated here;
      // _HwxMerxAllocateTxBlastResources frees them when it sees the failure.
      return status;
    }
  }
  // A blast fills every pool buffer it counted on: a partial pool will not do.
  HWX_STATUS status = _HwxAllocateTransmitBuffers(adapter, static_cast<UINT32>(layout.Buffers),
                                                  _HwxMerxBufferSize(), 0);
  if (status == HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
    status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  if (status != HWX_STATUS_SUCCESS) return status;
  auto* blast =
      static_cast<HWX_BLAST_INFO*>(_HwxAllocateMemory(sizeof(HWX_BLAST_INFO), __FILE__, __LINE__));
  // The rings and the pool are likewise left for the caller to free.
  if (blast == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  *blast = {0, layout.PerBuffer, layout.Slot};
  // A non-null record is what tells _HwxMerxLoadBlastPacket that a blast has been set up.
  adapter->TxControl.BlastAllocInfo = blast;
  // Loading starts with queue 0 and moves on by itself as each ring fills up.
  return hwxdev::HwxSetCurrentTxQueue(handle, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Counting.

HWX_STATUS _HwxMerxCountTransmitDescriptors(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                            UINT32* ResourceCount,
                                            const MERX_PATH_VARIANT& Variant) {
  // Counts by the adapter's chosen method and, along the way, returns the buffers of finished
  // descriptors to the pool. Calling it therefore changes state, even if the number is not used.
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Stays 0 when the head or the tail is out of range; the call still succeeds and reports no free
  // descriptors.
  UINT32 free = 0;
  switch (Adapter(Handle)->TxResourceMethod) {
    case HWX_RESOURCE_HEAD_TAIL_MATH:
    case HWX_RESOURCE_HEAD_WRITEBACK: {
      std::optional<UINT32> head;
      if (Adapter(Handle)->TxResourceMethod == HWX_RESOURCE_HEAD_TAIL_MATH) {
        head = RingIndex(Handle, tx->HeadOffset, tx->TxDescCount);
      } else if (const UINT32 word = ReadHeadWord(*tx); word < tx->TxDescCount) {
        // The head word lies in host memory and is tested against the ring size just as the
        // register is.
        head = word;
      } else {
        HwxMaskedDebugPrint(kResourceMask,
                            "Invalid value read from head writeback: Head = 0x%X, Descriptor "
                            "count = 0x%X\n",
                            word, tx->TxDescCount);
      }
      // The tail register is read only once a usable head is known.
      const std::optional<UINT32> tail =
          head ? RingIndex(Handle, tx->TailOffset, tx->TxDescCount) : std::nullopt;
      if (head && tail) free = FreeFromHeadAndTail(Handle, *tx, Queue, *head, *tail);
      break;
    }
    default:
      // Any other method, write-back included, goes through the descriptors themselves.
      free = FreeFromWriteBack(Handle, *tx, Queue, Variant);
  }
  // Tested after the count, so a call with a null pointer still gives finished buffers back before
  // it fails.
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = free;
  HwxMaskedDebugPrint(kDescriptorMask, "%d TX resources available\n", free);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* ResourceCount) {
  return _HwxMerxCountTransmitDescriptors(Handle, Queue, ResourceCount, MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxCountReceiveDescriptors(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                           UINT32* ResourceCount,
                                           const MERX_PATH_VARIANT& Variant) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 count = rx->RxDescCount;
  UINT32 done = 0;
  if (Adapter(Handle)->RxResourceMethod == HWX_RESOURCE_HEAD_TAIL_MATH) {
    // The finished descriptors lie between the tail, the last one handed
    // back, and the head, the next one the controller fills.
    const std::optional<UINT32> head = RingIndex(Handle, MERX_RDH(Queue), count);
    const std::optional<UINT32> tail = RingIndex(Handle, MERX_RDT(Queue), count);
    // With 8 descriptors, tail 7 and head 3 give 8 - 4 - 1 = 3 finished ones, at 0, 1 and 2; tail
    // 2 and head 5 give the two at 3 and 4. An invalid register leaves the count at 0.
    if (head && tail) done = *tail < *head ? *head - *tail - 1 : count - (*tail - *head) - 1;
  } else {
    const bool advanced = rx->DescriptorType == HWX_DESC_ADVANCED;
    // The bound on done is needed when every descriptor is finished, as the walk would otherwise
    // go round the ring for ever.
    for (UINT32 index = rx->RxDescTailIndex; done < count; index = (index + 1) % count) {
      const HWX_GENERIC_DESCRIPTOR d =
          _HwxMerxReadDescriptor(rx->RxDescVirtual, index, MERX_DESC_ACCESS_DWORDS, Variant);
      // The count stops at the first unfinished descriptor, because frames are taken strictly in
      // ring order.
      if ((Dword(d, advanced ? 2 : 3) & MERX_RXD_STAT_DD) == 0) break;
      ++done;
    }
  }
  // The record is updated before the pointer test, so it holds the new count even when the call
  // returns an error.
  rx->RxDescDoneCount = done;
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = done;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* ResourceCount) {
  return _HwxMerxCountReceiveDescriptors(Handle, Queue, ResourceCount, MERX_ORDINARY_PATH);
}

// ---------------------------------------------------------------------------
// Posting and confirming.

HWX_STATUS _HwxMerxPostDescriptor(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, void* TxDescriptor,
                                  const MERX_PATH_VARIANT& Variant) {
  // Posts one descriptor: checks the room, moves the data into a pool buffer, writes the
  // descriptor and then the tail. The tail comes last because it makes the descriptor visible to
  // the controller.
  if (TxDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_GENERIC_DESCRIPTOR d;
  // The work is done on a copy, so the caller's descriptor stays unchanged on every failure
  // return.
  std::memcpy(&d, TxDescriptor, sizeof d);
  const UINT32 kind = DescriptorKind(d);
  const bool context = kind == MERX_TXD_ADV_CONTEXT;
  // A context descriptor carries no packet data, so Data passed along with one is ignored and no
  // buffer is taken.
  const bool withData = Data != nullptr && !context;
  // A pool buffer holds at most its size: longer data would run past it.
  if (withData && adapter->TxControl.Count != 0 && DataLength > adapter->TxControl.Size)
    return HWX_STATUS_INVALID_PARAMETER;

  UINT32 free = 0;
  if (withData)
    _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  else
    _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  tx->TxNumDescAvail = free;
  const bool endsPacket = (d.HighPart.LowDword & MERX_TXD_CMD_EOP) != 0;
  // With 4 or more free the post goes ahead; with exactly 3 only if this descriptor ends its
  // packet; with 2 or fewer never. A packet in several descriptors is thus stopped while there is
  // still room for its last one.
  if (free < kMinFreeDescriptors && !(free == kMinFreeForLastDescriptor && endsPacket))
    return HWX_STATUS_RESOURCE_UNAVAILABLE;

  const UINT32 position = tx->TxNextAvailDesc;
  if (withData) {
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
    // Nothing has been written to the ring or the queue's position yet, so the caller can simply
    // try again.
    if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
    // Remembered by position, so that counting or confirming can return the buffer once this
    // descriptor is done.
    tx->BufferIndex[position] = buffer;
    const HWX_TX_BUFFER& pooled = adapter->TxControl.Buffers[buffer];
    CopyToDma(pooled.VirtualAddress, Data, DataLength);
    // The descriptor's own kind selects the layout here, not the queue's descriptor type.
    FillDataDescriptor(Handle, d, pooled.PhysicalAddress, DataLength, kind == MERX_TXD_ADV_DATA,
                       Variant);
  }
  if (Variant.Complemented) {
    Dump("Transmit Descriptor (Queue = %X):\n", Queue, d, "  Lower: %08X'%08X\n");
    // From here on d is in the memory form; it is dumped once before and once after the change.
    d = Complement(d);
    Dump("Transmit Descriptor (Queue = %X):\n", Queue, d, "  Lower: %08X'%08X\n");
  }
  // The caller gets back what went into the ring, buffer address included. On a complemented path
  // it must rebuild the descriptor before posting it again, as the kind and the end-of-packet bit
  // are read from the true form.
  std::memcpy(TxDescriptor, &d, sizeof d);
  // The caller's record is already in the memory form.
  const MERX_PATH_VARIANT asIs = {};
  _HwxMerxWriteDescriptor(tx->TxDescVirtual, position, d,
                          context ? MERX_DESC_ACCESS_DWORDS : MERX_DESC_ACCESS_MIXED, asIs);
  // In a ring of 8, position 7 is followed by 0.
  MoveTransmitTail(Handle, *tx, (position + 1) % tx->TxDescCount);
  CountVirtualTransmit(Handle, Variant, DataLength);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength, UINT32*,
                                                    void* TxDescriptor) {
  return _HwxMerxPostDescriptor(Handle, Queue, Data, DataLength, TxDescriptor, MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* TxDescriptor) {
  // Goes through the device layer rather than to the ordinary post, so that an adapter with its
  // own path is served by it. Null data means that no pool buffer is taken.
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr,
                                                     TxDescriptor);
}

// Builds a data descriptor in the queue's format and posts it through the device layer. With
// offloads enabled and a packet type set, an advanced queue may first get a context descriptor.
HWX_STATUS _HwxMerxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags) {
  const MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Without flags the data is taken as a whole packet.
  const bool endsPacket = TransmitFlags == nullptr || (*TransmitFlags & kTxFlagEndOfPacket);
  HWX_GENERIC_DESCRIPTOR d{};
  if (tx->DescriptorType != HWX_DESC_ADVANCED) {
    d.HighPart.LowDword = MERX_TXD_LEGACY_DATA | (endsPacket ? MERX_TXD_CMD_EOP : 0);
    if (TransmitFlags != nullptr && (*TransmitFlags & kTxFlagInsertVlan)) {
      d.HighPart.LowDword |= MERX_TXD_CMD_VLE;
      d.HighPart.HighDword = *TransmitFlags & kTxFlagVlanTag;
    }
  } else {
    d.HighPart.LowDword = MERX_TXD_ADV_DATA_COMMAND | (endsPacket ? MERX_TXD_CMD_EOP : 0);
    HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
    if (adapter->OffloadInfo.EnabledOffload != 0 && adapter->PacketContextInfo.PacketType != 0) {
      adapter->PacketContextInfo.UpdatedContext = FALSE;
      HWX_GENERIC_DESCRIPTOR context{};
      BOOLEAN contextUsed = TRUE;
      // If the set-up fails or needs no context, the data descriptor is still posted, on its own.
      if (_HwxMerxSetupHwOffloadInDesc(Handle, Queue, &d, &context, &contextUsed) ==
              HWX_STATUS_SUCCESS &&
          contextUsed) {
        // The context has to go into the ring ahead of the data descriptor that relies on it, and
        // each post moves the tail by one.
        const HWX_STATUS status = _HwxMerxTransmitDescriptorOnQueue(Handle, Queue, &context);
        // Stops here, so that data never goes out without the context it needs.
        if (status != HWX_STATUS_SUCCESS) return status;
      }
    }
  }
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags,
                                                     &d);
}

HWX_STATUS _HwxMerxConfirm(HWX_ADAPTER_HANDLE Handle, MERX_TX_CONTROL_STRUCT* TxControl,
                           UINT32 Timeout, UINT32 Queue, const MERX_PATH_VARIANT& Variant) {
  if (TxControl == nullptr || TxControl->TxDescVirtual == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  // The last posted descriptor is the one before the next free one: next 5 gives 4, and next 0 in
  // a ring of 8 gives 7.
  const UINT32 watched = (tx.TxNextAvailDesc == 0 ? tx.TxDescCount : tx.TxNextAvailDesc) - 1;
  // Read once before the wait: it is the value the head word must reach when everything posted has
  // been fetched.
  const UINT32 tail = _HwxReadMacReg(Handle, tx.TailOffset);
  const bool byHeadWord = Adapter(Handle)->TxResourceMethod == HWX_RESOURCE_HEAD_WRITEBACK;
  // The write-back lands in host memory, which a gone card leaves as it
  // was: the poll then runs to its end, the caller's time-out in us.
  const bool finished = _HwxPollFor(
      {Timeout, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait}, [&] {
        return byHeadWord ? ReadHeadWord(tx) == tail
                          : (Dword(_HwxMerxReadDescriptor(tx.TxDescVirtual, watched,
                                                          MERX_DESC_ACCESS_DWORDS, Variant),
                                   3) &
                             MERX_TXD_STAT_DD) != 0;
      });
  // The buffer stays recorded at its position after a time-out, so a later count can still return
  // it.
  if (!finished) return HWX_STATUS_TRANSMIT_TIMEOUT;
  // Only the watched descriptor's buffer is returned here; those of earlier descriptors wait for
  // the next count.
  ReleaseBufferAt(Handle, tx, watched, Queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxConfirmTransmit(HWX_ADAPTER_HANDLE Handle, MERX_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue) {
  return _HwxMerxConfirm(Handle, TxControl, Timeout, Queue, MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 Timeout,
                                                 UINT32* TransmitFlags) {
  const HWX_STATUS status =
      _HwxMerxTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
  // Confirming after a failed post would watch some earlier descriptor and could report a success
  // that is not this packet's.
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxMerxConfirmTransmit(Handle, TxQueue(Handle, Queue), Timeout, Queue);
}

HWX_STATUS _HwxMerxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* TxDescriptor) {
  const HWX_STATUS status = hwxdev::HwxTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxMerxConfirmTransmit(Handle, TxQueue(Handle, Queue), Timeout, Queue);
}

// ---------------------------------------------------------------------------
// Batches.

HWX_STATUS _HwxMerxLoadBatch(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                             UINT32 PacketSize, UINT32* PacketCount,
                             const MERX_PATH_VARIANT& Variant) {
  // Copies the packets into pool buffers and writes a descriptor for each position of the batch,
  // but leaves the tail alone. Nothing is sent until _HwxMerxSendBatch clears the done bits and
  // moves the tail.
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (Data == nullptr || PacketCount == nullptr || PacketSize == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  UINT32 free = 0;
  hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  // Counts whole packets only: 5000 bytes in packets of 1500 give 3, and the last 500 bytes are
  // not used.
  UINT32 packets = BufferSize / PacketSize;
  if (packets == 0) return HWX_STATUS_INVALID_PARAMETER;
  if (free == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *PacketCount = *PacketCount == kBatchAll ? tx->TxDescCount : std::min(*PacketCount, free);
  // Taken before any buffer is, so that a bad tail has nothing to undo.
  const std::optional<UINT32> tail = BatchTail(Handle, *tx, Variant);
  if (!tail) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Packets beyond those the batch sends would hold their buffers for good.
  packets = std::min(packets, std::max(*PacketCount, UINT32{1}));
  // The list maps packet number to pool buffer for the ring loop below, and is freed on every way
  // out after this point.
  UINT32* buffers = AllocateArray<UINT32>(packets);
  if (buffers == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;

  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  const auto* bytes = static_cast<const UINT8*>(Data);
  for (UINT32 i = 0; i < packets; ++i) {
    buffers[i] = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
    if (buffers[i] != HWX_NO_TX_BUFFER) {
      CopyToDma(adapter->TxControl.Buffers[buffers[i]].VirtualAddress,
                bytes + UINT64{i} * PacketSize, PacketSize);
      continue;
    }
    // With no buffer at all there is nothing to send; only the list has to be released.
    if (i == 0) {
      HwxMaskedDebugPrint(kResourceMask,
                          "Not enough buffers (%d) to transmit any of the requested packets "
                          "(%d)\n",
                          i, packets);
      FreeArray(buffers);
      return HWX_STATUS_RESOURCE_UNAVAILABLE;
    }
    HwxMaskedDebugPrint(kResourceMask,
                        Variant.Complemented
                            ? "Not enough buffers (%d) to transmit all packets (%d).Only pakets "
                              "that have assigned buffer will be transmitted\n"
                            : "Not enough buffers (%d) to transmit all packets (%d).Only pakets "
                              "that have assigned buffer will be transmited\n",
                        i, packets);
    // The batch goes on with the packets that did get a buffer, and the loop condition ends the
    // loop.
    packets = i;
  }

  const bool advanced = tx->DescriptorType == HWX_DESC_ADVANCED;
  HWX_GENERIC_DESCRIPTOR d{};
  d.HighPart.LowDword =
      advanced ? MERX_TXD_ADV_DATA_COMMAND | MERX_TXD_CMD_EOP | (PacketSize & MERX_TXD_LENGTH)
               : MERX_TXD_LEGACY_DATA | MERX_TXD_CMD_EOP | PacketSize;
  // Done, so that the descriptors count as free until they are sent.
  d.HighPart.HighDword = kLegacyDoneDword3;
  // The packets are repeated in turn until the count is reached: 2 packets and a count of 5 use
  // buffers 0, 1, 0, 1, 0.
  for (UINT32 k = 0; k < *PacketCount; ++k) {
    const UINT32 position = (*tail + k) % tx->TxDescCount;
    const UINT32 buffer = buffers[k % packets];
    // Each repeat adds a reference, since every descriptor gives its buffer back once; without it
    // the buffer would return to the pool while other descriptors still point at it.
    if (k >= packets) _HwxIncrementTransmitBufferReferenceAt(adapter, buffer, Queue);
    tx->BufferIndex[position] = buffer;
    // Only the address changes from one descriptor to the next; length and command are the same
    // for the whole batch.
    d.LowPart.QuadPart = adapter->TxControl.Buffers[buffer].PhysicalAddress;
    _HwxMerxWriteDescriptor(tx->TxDescVirtual, position, d, MERX_DESC_ACCESS_MIXED, Variant);
  }
  FreeArray(buffers);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  return _HwxMerxLoadBatch(Handle, Queue, Data, BufferSize, PacketSize, PacketCount,
                           MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxSendBatch(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                             UINT32 PacketSize, UINT32* PacketCount,
                             const MERX_PATH_VARIANT& Variant) {
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // With data the batch is loaded first; without it, descriptors loaded earlier are sent, and the
  // count is cut to what is free.
  if (Data != nullptr) {
    // Loading goes through the device layer, so that the descriptors are written by the adapter's
    // own path.
    const HWX_STATUS status =
        hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
    if (status != HWX_STATUS_SUCCESS) return status;
  } else {
    UINT32 free = 0;
    if (Variant.BatchBuffers)
      hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    else
      _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    *PacketCount = std::min(*PacketCount, free);
  }
  const UINT32 count = tx->TxDescCount;
  // At most one less than the ring: a tail moved by the full count would land where it started and
  // look like an empty ring.
  if (*PacketCount >= count) *PacketCount = count - 1;
  const std::optional<UINT32> tail = BatchTail(Handle, *tx, Variant);
  if (!tail) return HWX_STATUS_RESOURCE_UNAVAILABLE;

  UINT32 position = *tail;
  for (UINT32 k = 0; k < *PacketCount; ++k) {
    HWX_GENERIC_DESCRIPTOR d =
        _HwxMerxReadDescriptor(tx->TxDescVirtual, position, MERX_DESC_ACCESS_MIXED, Variant);
    // Loading marked the descriptors done; the mark must go before they are sent, or counting
    // would take them as finished at once.
    d.HighPart.HighDword &= ~MERX_TXD_STAT_DD;
    _HwxMerxWriteDescriptor(tx->TxDescVirtual, position, d, MERX_DESC_ACCESS_MIXED, Variant);
    CountVirtualTransmit(Handle, Variant, d.HighPart.LowDword & MERX_TXD_LENGTH);
    position = (position + 1) % count;
  }
  // One tail write starts the whole batch, after all its descriptors are ready. With 8
  // descriptors, tail 6 and 3 packets, positions 6, 7 and 0 are sent and the tail becomes 1.
  MoveTransmitTail(Handle, *tx, position);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  return _HwxMerxSendBatch(Handle, Queue, Data, BufferSize, PacketSize, PacketCount,
                           MERX_ORDINARY_PATH);
}

// ---------------------------------------------------------------------------
// Blast mode.

HWX_STATUS _HwxMerxAllocateTxBlastResources(HWX_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize,
                                            UINT32* NumOfPackets) {
  if (NumOfPackets == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A slot of 0 bytes, or one larger than a pool buffer, holds no packet.
  if (MaxPacketSize == 0 || MaxPacketSize > _HwxMerxBufferSize())
    return HWX_STATUS_INVALID_PARAMETER;
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  const UINT32 queues = merx->NumberOfTxQueues;
  // Also keeps the layout from dividing by a queue count of 0.
  if (merx->TxControl == nullptr || queues == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const BlastLayout layout = LayOutBlast(MaxPacketSize, *NumOfPackets, queues);
  const UINT64 limit = Adapter(Handle)->HwxMacType == HWX_MAC_TYPE_MERX_T311 ? kT311BlastDescriptors
                                                                             : kBlastDescriptors;
  // A ring must fit both the controller's limit and one contiguous allocation. This is tested
  // before anything is freed, so a refusal leaves the present rings and the caller's count as they
  // were.
  if (layout.Descriptors > limit || layout.Descriptors * sizeof(HWX_GENERIC_DESCRIPTOR) >
                                        HwxGetMaximumContiguousAllocationSize()) {
    HwxMaskedDebugPrint(kBlastMask,
                        "Error in _HwxMerxAllocateTxBlastResources: Cannot allocate so many "
                        "desriptors (%d) in a Q\n",
                        static_cast<UINT32>(layout.Descriptors));
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  *NumOfPackets = static_cast<UINT32>(layout.Descriptors * queues);
  // The ordinary rings and buffers go first, because the blast uses the same queue records and the
  // same pool.
  _HwxMerxFreeTransmitResources(Handle);
  const HWX_STATUS status = AllocateBlast(Handle, layout);
  if (status == HWX_STATUS_SUCCESS) return status;
  _HwxMerxFreeTransmitResources(Handle);
  // After a failure the ordinary resources are laid out again so that the adapter can still
  // transmit. The caller gets the status of the failed blast, not the result of this call.
  _HwxMerxAllocateTransmitResources(Handle, kDefaultAmount, nullptr);
  return status;
}

HWX_STATUS _HwxMerxLoadBlastPacket(HWX_ADAPTER_HANDLE Handle, UINT8* TxPacket,
                                   UINT32 CurrentPktSize) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_TX_CONTROL& pool = adapter->TxControl;
  HWX_BLAST_INFO* blast = pool.BlastAllocInfo;
  // Needs a successful _HwxMerxAllocateTxBlastResources first, which leaves both the record and
  // the pool in place.
  if (blast == nullptr || pool.Count == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // A packet longer than its slot would run into the next one.
  if (TxPacket == nullptr || CurrentPktSize > blast->MaxPacketSize)
    return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, merx->CurrentTxQueue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;

  const UINT32 position = tx->TxNextAvailDesc;
  tx->BufferIndex[position] = position;
  const HWX_TX_BUFFER& buffer = pool.Buffers[pool.Index];
  // Several packets share a pool buffer, one in each slot: with slots of 1536 bytes, packet 2
  // starts at 3072. The same offset is added to the virtual and to the physical address.
  const UINT32 offset = blast->PacketIndex * blast->MaxPacketSize;
  CopyToDma(static_cast<UINT8*>(buffer.VirtualAddress) + offset, TxPacket, CurrentPktSize);
  HWX_GENERIC_DESCRIPTOR d{};
  d.LowPart.QuadPart = buffer.PhysicalAddress + offset;
  d.HighPart.LowDword =
      tx->DescriptorType == HWX_DESC_ADVANCED
          ? MERX_TXD_ADV_DATA_COMMAND | MERX_TXD_CMD_EOP | (CurrentPktSize & MERX_TXD_LENGTH)
          : MERX_TXD_LEGACY_DATA | MERX_TXD_CMD_EOP | CurrentPktSize;
  d.HighPart.HighDword = kLegacyDoneDword3;
  _HwxMerxWriteDescriptor(tx->TxDescVirtual, position, d, MERX_DESC_ACCESS_MIXED,
                          MERX_ORDINARY_PATH);
  HwxMaskedDebugPrint(kBlastMask, "Blast packet of %d bytes loaded at descriptor %d of queue %d\n",
                      CurrentPktSize, position, merx->CurrentTxQueue);

  // After the buffer's last slot, loading moves to the first slot of the next buffer, and after
  // the last buffer to the first again.
  if (++blast->PacketIndex == blast->PacketsPerBuffer) {
    blast->PacketIndex = 0;
    pool.Index = (pool.Index + 1) % pool.Count;
  }
  // Only the software position moves; the tail register is left for _HwxMerxBlastTransmitPackets
  // to write.
  tx->TxNextAvailDesc = (position + 1) % tx->TxDescCount;
  // A position back at 0 means that this ring is full, so the next packet goes to the next queue,
  // and after the last queue to queue 0.
  if (tx->TxNextAvailDesc == 0)
    merx->CurrentTxQueue = (merx->CurrentTxQueue + 1) % merx->NumberOfTxQueues;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxBlastTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        UINT32* PacketCount) {
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 count = tx->TxDescCount;
  // The remainder keeps a head word outside the ring from giving an index beyond it.
  const UINT32 head = ReadHeadWord(*tx) % count;
  // Puts the tail just behind the head, which hands over as many descriptors as the ring allows.
  // With 8 descriptors, head 3 gives tail 2 and head 0 gives 7, so 7 are reported; adding count
  // first keeps the unsigned value from wrapping below 0.
  const UINT32 tail = (count + head - 1) % count;
  MoveTransmitTail(Handle, *tx, tail);
  *PacketCount = (count - head + tail) % count;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receiving.

void _HwxMerxHandBackReceiveDescriptor(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex,
                                       UINT32 TailRegister, const MERX_PATH_VARIANT& Variant) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  // A bad queue or index is dropped without a report, since the function returns nothing.
  if (rx == nullptr || rx->RxDescVirtual == nullptr || DescIndex >= rx->RxDescCount) return;
  HWX_GENERIC_DESCRIPTOR d =
      _HwxMerxReadDescriptor(rx->RxDescVirtual, DescIndex, MERX_DESC_ACCESS_QUADWORDS, Variant);
  // Keeps the written-back descriptor, which is about to be overwritten in the ring.
  rx->RxDescStored[DescIndex] = d;
  // Clears the status with its done bit; otherwise the next pass round the ring would take the old
  // frame for a new one.
  d.HighPart.QuadPart = 0;
  if (rx->DescriptorType == HWX_DESC_ADVANCED) {
    // The write-back of an advanced descriptor replaces its buffer address, so the address comes
    // from the queue's own list. A legacy descriptor keeps the low part that was read.
    d.LowPart.QuadPart = rx->RxBuffersPhysical[DescIndex];
    d.HighPart.QuadPart = rx->RxBuffersPhysical[DescIndex];
  }
  _HwxMerxWriteDescriptor(rx->RxDescVirtual, DescIndex, d, MERX_DESC_ACCESS_QUADWORDS, Variant);
  // The tail follows the descriptor write, because the controller may use the descriptor as soon
  // as the tail covers it.
  hwxdev::HwxWriteMacRegister32(Handle, TailRegister, DescIndex);
  // The next frame is expected one further on: after 7 in a ring of 8 comes 0.
  rx->RxDescTailIndex = (DescIndex + 1) % rx->RxDescCount;
}

void _HwxMerxGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex) {
  const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return;
  _HwxMerxHandBackReceiveDescriptor(Handle, Queue, DescIndex, rx->TailOffset, MERX_ORDINARY_PATH);
}

void _HwxMerxVirtGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex) {
  _HwxMerxGiveRxDescToHardware(Handle, Queue, DescIndex);
}

HWX_STATUS _HwxMerxReceiveFrame(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor,
                                HWX_GENERIC_DESCRIPTOR* Seen, const MERX_PATH_VARIANT& Variant) {
  // Reads the frame at the queue's current position without moving it; the caller must hand the
  // descriptor back after a success, or the same frame is read again.
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr || rx->DescriptorType > HWX_DESC_ADVANCED)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const bool advanced = rx->DescriptorType == HWX_DESC_ADVANCED;
  const UINT32 index = rx->RxDescTailIndex;
  HWX_GENERIC_DESCRIPTOR d =
      _HwxMerxReadDescriptor(rx->RxDescVirtual, index,
                             advanced ? MERX_DESC_ACCESS_DWORDS : MERX_DESC_ACCESS_MIXED, Variant);
  *Seen = d;
  if (ReceiveFlags != nullptr)
    *ReceiveFlags = DecodeReceiveFlags(Handle, Queue, d, advanced, Variant);
  // The descriptor and the flags have been given out before this test, so that callers can dump an
  // unfinished descriptor; the flags count only when the call succeeds.
  if ((Dword(d, advanced ? 2 : 3) & MERX_RXD_STAT_DD) == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;

  const UINT32 received = ReceivedLength(d, advanced);
  // Without a place for the data the call still succeeds, and the frame is dropped once the
  // descriptor is handed back.
  if (Data != nullptr && DataLength != nullptr && *DataLength != 0) {
    // Copies no more than the caller has room for: a frame of 1514 bytes into 1000 gives 1000, and
    // DataLength then reports 1000.
    UINT32 length = std::min(*DataLength, received);
    if (Variant.PacketSizeLimit) length = std::min(length, Adapter(Handle)->MaxPacketSize);
    HwxKtoUMemcpy(Data, rx->RxBuffersVirtual[index], length);
    *DataLength = length;
  }
  if (RxDescriptor != nullptr) std::memcpy(RxDescriptor, &d, sizeof d);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* ReceiveFlags, void* RxDescriptor) {
  HWX_GENERIC_DESCRIPTOR seen{};
  const HWX_STATUS status = _HwxMerxReceiveFrame(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                 RxDescriptor, &seen, MERX_ORDINARY_PATH);
  if (status == HWX_STATUS_SUCCESS) {
    // Still the index of the frame just read, as _HwxMerxReceiveFrame does not move it; the
    // hand-back below does.
    const UINT32 index = RxQueue(Handle, Queue)->RxDescTailIndex;
    if (!IsVirtualAdapter(Handle)) {
      _HwxMerxGiveRxDescToHardware(Handle, Queue, index);
      return status;
    }
    _HwxMerxVirtGiveRxDescToHardware(Handle, Queue, index);
    merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
    stats.gprc += 1;
    // The length comes from the saved descriptor, since the one in the ring has been rewritten for
    // the next frame by now.
    stats.gorc += ReceivedLength(seen, RxQueue(Handle, Queue)->DescriptorType == HWX_DESC_ADVANCED);
    stats.tor = stats.gorc;
  } else if (status == HWX_STATUS_RESOURCE_UNAVAILABLE) {
    const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
    // The same status is returned for a queue that has no record, so the pointer is tested again
    // before use.
    const HWX_PHYSICAL_ADDRESS ring = rx != nullptr ? rx->RxDescPhysical : 0;
    HwxMaskedDebugPrint(kDescriptorMask,
                        "HwxMerxReceiveDataAndDescriptor: Resource not available.  Queue = %X\n",
                        Queue);
    HwxMaskedDebugPrint(kDescriptorMask, "Descriptor Physical:  %08X'%08X\n",
                        static_cast<UINT32>(ring >> 32), static_cast<UINT32>(ring));
  }
  return status;
}

HWX_STATUS _HwxMerxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags) {
  // Through the device layer, so that the adapter's own receive path runs; the null says that the
  // caller does not want the descriptor.
  return hwxdev::HwxReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                    nullptr);
}

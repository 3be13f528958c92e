// The module-4 family's transmit, receive and statistics over the port's
// NIC queue pair: a send entry points at a buffer of the core's transmit
// pool and is confirmed by a send completion; receive entries point at the
// family's own buffers and come back as receive completions.
#include "module4/prav_txrx.h"

#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "module4/prav_binding.h"
#include "module4/prav_queues.h"
#include "module4/prav_memory.h"
#include "txpool_i.h"

namespace {

using namespace prav;

// Upper bound for every transmit pool buffer and receive buffer. The size actually used comes from
// _HwxPravBufferBytes, which goes lower when the platform cannot allocate this much contiguous
// memory.
constexpr UINT32 kMaxBufferBytes = 4096;
constexpr UINT32 kDefaultTxBuffers = 32;
// Deliberately not below kSendRingEntries: the index array is written at SQ.Tail, so it must have
// an entry for each slot of the send ring.
constexpr UINT32 kDefaultTxIndexEntries = 64;
constexpr UINT32 kDefaultRxBuffers = 32;
constexpr UINT32 kSendRingEntries = 32;
// Two fewer than the 32 default receive buffers, so the device is not handed all of them at setup.
constexpr UINT32 kReceiveEntriesPosted = 30;
// A packet count with this value asks _HwxPravLoadPackets for a whole ring instead of a number of
// packets.
constexpr UINT32 kFillTheRing = 0xFFFFFFFF;
constexpr UINT32 kDeviceApiTimeout = 500;

// Send entries and completions.
constexpr UINT32 kConfirmFlag = 0x8;
// Same bit as kValid but in a different word: this one goes into a send entry's checksum_lso_ctrl,
// while kValid is tested in a completion's validbits_err_pktlen.
constexpr UINT32 kCompletionWanted = 0x80000000u;
// The first fragment's length sits in the upper half of its word, so a 60-byte frame gives
// 0x003C0000. The 4096-byte buffer limit keeps the shifted length within 32 bits.
constexpr UINT32 kFragmentLengthShift = 16;
constexpr UINT32 kValid = 0x80000000u;
constexpr UINT32 kErrorBits = 0x00FF0000u;
constexpr UINT32 kSendCompletion = 1u << 24;

constexpr UINT32 kRxResourceMask = HWX_DEBUG_MASK_DRIVER_MAPPING;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
HWX_PRAV_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxPravInterface(handle); }
// The queue pair's record of a queue; null before the records exist.
PRAV_SW_QP_CONTEXT* Qp(HWX_ADAPTER_HANDLE handle, UINT32 queue = 0) {
  // The null test comes before the addition, because null plus a non-zero queue would no longer
  // compare as null in the callers. The queue number is not checked here, so it must lie within
  // the allocated records.
  auto* records = static_cast<PRAV_SW_QP_CONTEXT*>(Interface(handle)->QpSwContext);
  return records == nullptr ? nullptr : records + queue;
}
PRAV_SW_CQ_CONTEXT* NicCompletionQueue(HWX_ADAPTER_HANDLE handle) {
  // CqSwContext must already exist, as the slot is added to it without a test;
  // _HwxPravGetReceiveResourceCountOnQueue makes that test before it calls here.
  return static_cast<PRAV_SW_CQ_CONTEXT*>(Interface(handle)->CqSwContext) +
         _HwxPravGetIndexfromQueue(handle, _HwxPravNicQueueId(handle));
}

UINT32 AmountOrDefault(UINT32 asked, UINT32 fallback) {
  // Both 0 and all ones mean that the caller has no preference. Any other amount is taken as it
  // is, so 16 stays 16 while 0 becomes the fallback.
  return asked == 0 || asked == 0xFFFFFFFF ? fallback : asked;
}

// The send ring exists once start has built the queue pair.
bool CanSend(const PRAV_SW_QP_CONTEXT* qp) {
  // Both the ring and the index array are needed since PutSendEntry writes to both. They are
  // allocated separately, so either can be missing while the record exists.
  return qp != nullptr && qp->SQ.BaseVirtual != nullptr && qp->TxBufferIndex != nullptr;
}

prav_sq_wqe SendEntry(HWX_PHYSICAL_ADDRESS buffer, UINT32 length, bool completionWanted) {
  // Value initialisation zeroes the fields not set below, so the entry describes a single
  // fragment. The whole frame lies in it, which is why the total length and the fragment length
  // are the same number.
  prav_sq_wqe entry{};
  entry.checksum_lso_ctrl = completionWanted ? kCompletionWanted : 0;
  entry.total_payload_len = length;
  entry.tag_val_frag0_len = length << kFragmentLengthShift;
  entry.frag0_addr = buffer;
  return entry;
}

// Writes the entry at the send ring's tail, noting the pool buffer it uses,
// and moves the tail on.
void PutSendEntry(PRAV_SW_QP_CONTEXT* qp, const prav_sq_wqe& entry, UINT32 buffer) {
  // The buffer number goes into the same slot as the entry, before the tail moves, so that the
  // slot leads back to its pool buffer. Nothing is sent here: the device learns of the entry only
  // through _HwxPravPostTransmitWorktoHw, which is what lets _HwxPravLoadPackets fill the ring
  // without sending.
  qp->TxBufferIndex[qp->SQ.Tail] = buffer;
  static_cast<prav_sq_wqe*>(qp->SQ.BaseVirtual)[qp->SQ.Tail] = entry;
  // The tail wraps at the ring's size: with 32 entries, slot 31 is followed by slot 0.
  qp->SQ.Tail = (qp->SQ.Tail + 1) % qp->SQ.Size;
}

UINT32 FreeTransmitResources(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  // The status of the call below is dropped, so the count starts at 0: if the call fails without
  // writing it, the caller sees no free resources instead of a random number.
  UINT32 free = 0;
  hwxdev::HwxGetTransmitResourceCountOnQueue(handle, queue, &free);
  return free;
}

// The filters that the promiscuous mode's bits open.
struct PromiscuousRow {
  UINT32 bit;
  UINT32 reg;
};
// Bit 1 has two rows because it opens two filters. A mode of 0x6 therefore sets three registers:
// PORTS4 for bit 2, then PORTS2 and PORTS3 for bit 1.
constexpr PromiscuousRow kPromiscuousRows[] = {
    {1u << 2, PRAV_IDX_MAC_PORTS4},
    {1u << 1, PRAV_IDX_MAC_PORTS2},
    {1u << 1, PRAV_IDX_MAC_PORTS3},
    {1u << 0, PRAV_IDX_MAC_PORTS1},
};

// The counters: where each shows (at the port's block; high 0 for a 32-bit
// register) and, for the counters of a direction, the total they add to.
struct CounterRow {
  UINT32 low;
  UINT32 high;
  // A pointer to member lets one loop add each register's value to its own field of the statistics
  // record.
  UINT64 prav_hw_stats::*counter;
};
// AddCounters also adds each of these to tpt when the transmit statistics are updated: readings of
// 100, 5 and 2 raise tpt by 107. A row added here therefore changes that total too.
constexpr CounterRow kTransmitCounters[] = {
    {PRAV_IDX_GPTC_LOW, PRAV_IDX_GPTC_HIGH, &prav_hw_stats::gptc},
    {PRAV_IDX_TPC, 0, &prav_hw_stats::tpc},
    {PRAV_IDX_TEC, 0, &prav_hw_stats::tec},
};
constexpr CounterRow kReceiveCounters[] = {
    {PRAV_IDX_GPRC_LOW, PRAV_IDX_GPRC_HIGH, &prav_hw_stats::gprc},
    {PRAV_IDX_RPC, 0, &prav_hw_stats::rpc},
    {PRAV_IDX_RJC, 0, &prav_hw_stats::rjc},
    {PRAV_IDX_CRCERRS, 0, &prav_hw_stats::crcerrs},
    {PRAV_IDX_RLEC, 0, &prav_hw_stats::rlec},
    {PRAV_IDX_RSCEC, 0, &prav_hw_stats::rscec},
};
// Read only for the whole record.
constexpr CounterRow kOtherCounters[] = {
    {PRAV_IDX_BPTC, 0, &prav_hw_stats::bptc},
    {PRAV_IDX_MPTC, 0, &prav_hw_stats::mptc},
    {PRAV_IDX_BPRC, 0, &prav_hw_stats::bprc},
    {PRAV_IDX_MPRC, 0, &prav_hw_stats::mprc},
    {PRAV_IDX_RUC, 0, &prav_hw_stats::ruc},
    {PRAV_IDX_ROC, 0, &prav_hw_stats::roc},
    {PRAV_IDX_GORC_LOW, PRAV_IDX_GORC_HIGH, &prav_hw_stats::gorc},
    {PRAV_IDX_GOTC_LOW, PRAV_IDX_GOTC_HIGH, &prav_hw_stats::gotc},
};
// The least buffer size _HwxPravGetAdapterStatistics accepts, and exactly what it copies out.
constexpr UINT32 kStatisticsBytes = sizeof(prav_hw_stats);

// Reads (and so clears) the counter's registers, the low one first.
UINT64 ReadCounter(HWX_ADAPTER_HANDLE handle, const CounterRow& row) {
  const UINT64 low = prav_read_indexed(handle, prav_port_reg(handle, row.low));
  if (row.high == 0) return low;
  // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined in C++. A low half of 0x10 and a high half of 1 give 0x100000010.
  return low | UINT64{prav_read_indexed(handle, prav_port_reg(handle, row.high))} << 32;
}

template <size_t Count>
void AddCounters(HWX_ADAPTER_HANDLE handle, const CounterRow (&rows)[Count],
                 UINT64 prav_hw_stats::*total) {
  // The registers lose their counts on reading, so HwStats holds the running sums. Each value must
  // be read once and used for both the counter and the total; a second read would return only what
  // arrived in between.
  prav_hw_stats& stats = Interface(handle)->HwStats;
  for (const CounterRow& row : rows) {
    const UINT64 value = ReadCounter(handle, row);
    stats.*row.counter += value;
    if (total != nullptr) stats.*total += value;
  }
}

template <size_t Count>
void ReadCounters(HWX_ADAPTER_HANDLE handle, const CounterRow (&rows)[Count]) {
  // The values are dropped on purpose: the reads serve only to clear the registers.
  for (const CounterRow& row : rows) ReadCounter(handle, row);
}

}  // namespace

UINT32 _HwxPravBufferBytes() {
  // The pool buffers, the receive allocations, the length in each receive entry and the wipe after
  // a receive all take their size from here. They must agree, or the device could be told of more
  // room than a buffer has.
  return std::min(HwxGetMaximumContiguousAllocationSize(), kMaxBufferBytes);
}

// ---------------------------------------------------------------------------
// Resources.

HWX_STATUS _HwxPravAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount, void*) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The pool is shared by the queues and is built only while it is empty. A later call, such as
  // from _HwxPravSetCurrentTxQueue, adds just the current queue's index array.
  if (adapter->TxControl.Count == 0)
    status = _HwxAllocateTransmitBuffers(adapter, AmountOrDefault(Amount, kDefaultTxBuffers),
                                         _HwxPravBufferBytes(), kDmaAlignment);
  // Attempted even when the pool allocation failed. If both fail, the index array's status is the
  // one returned.
  const HWX_STATUS indexes =
      _HwxPravAllocateTransmitResourcesPerQueue(Handle, Interface(Handle)->CurrentTxQueue, Amount);
  return indexes != HWX_STATUS_SUCCESS ? indexes : status;
}

// The send slots' buffer indexes: one entry per send-ring slot at least,
// whatever amount was asked.
HWX_STATUS _HwxPravAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32 Amount) {
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle, Queue);
  // Without queue records there is nowhere to keep the array, and an existing array is kept at its
  // present size; both count as success. A success here thus does not prove that sending is
  // possible, which CanSend decides.
  if (qp == nullptr || qp->TxBufferIndex != nullptr) return HWX_STATUS_SUCCESS;
  // An amount of 16 is raised to 32 so that the ring is covered, 0 gives the default of 64, and
  // 100 stays 100.
  const UINT32 entries = std::max(AmountOrDefault(Amount, kDefaultTxIndexEntries), kSendRingEntries);
  qp->TxBufferIndex = AllocateRecords<UINT32>(entries);
  if (qp->TxBufferIndex == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // Marks each slot as using no buffer. Zero would not do, as it can be the number of a real pool
  // buffer.
  std::fill_n(qp->TxBufferIndex, entries, HWX_NO_TX_BUFFER);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (PRAV_SW_QP_CONTEXT* qp = Qp(Handle, Queue); qp != nullptr) FreeRecords(qp->TxBufferIndex);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  // The index arrays belong to the single queues and are released one by one; the pool they refer
  // to is shared and goes once, after them.
  for (UINT32 queue = 0; queue < Interface(Handle)->NumberOfTxQueues; ++queue)
    _HwxPravFreeTransmitResourcesPerQueue(Handle, queue);
  return _HwxFreeTransmitBuffers(Adapter(Handle));
}

HWX_STATUS _HwxPravAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount, void*) {
  // Only queue 0 gets buffers here. Another queue gets its own when _HwxPravSetCurrentRxQueue
  // selects it.
  return _HwxPravAllocateReceiveResourcesPerQueue(Handle, 0, Amount);
}

HWX_STATUS _HwxPravAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    UINT32 Amount) {
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle, Queue);
  if (qp == nullptr || qp->RxBuffersVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 count = AmountOrDefault(Amount, kDefaultRxBuffers);
  qp->RxBuffersPhysical = AllocateRecords<HWX_PHYSICAL_ADDRESS>(count);
  qp->RxBuffersVirtual = AllocateRecords<void*>(count);
  // Either array may be the one that failed, so the release routine is used to drop the other; it
  // copes with a null buffer array.
  if (qp->RxBuffersPhysical == nullptr || qp->RxBuffersVirtual == nullptr) {
    HwxMaskedDebugPrint(kRxResourceMask, "RX buffers count is zero - skipping allocation.\n");
    _HwxPravFreeReceiveResourcesPerQueue(Handle, Queue);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Set before the loop because the release routine walks RxNumBuffers slots. If it were set
  // afterwards, a failure halfway would leave the buffers already allocated unreleased.
  qp->RxNumBuffers = count;
  for (UINT32 i = 0; i < count; ++i) {
    qp->RxBuffersVirtual[i] = AllocateDma(Handle, _HwxPravBufferBytes(), &qp->RxBuffersPhysical[i]);
    if (qp->RxBuffersVirtual[i] == nullptr) {
      HwxMaskedDebugPrint(kRxResourceMask,
                          "HwxPravAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      _HwxPravFreeReceiveResourcesPerQueue(Handle, Queue);
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle, Queue);
  if (qp == nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kRxResourceMask, "Freeing RX buffers.\n");
  // The array is tested along with the count, since this also runs after an allocation that failed
  // before the array existed. The buffers must go before the arrays that hold their addresses.
  for (UINT32 i = 0; qp->RxBuffersVirtual != nullptr && i < qp->RxNumBuffers; ++i)
    FreeDma(Handle, qp->RxBuffersVirtual[i]);
  FreeRecords(qp->RxBuffersVirtual);
  FreeRecords(qp->RxBuffersPhysical);
  qp->RxNumBuffers = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  for (UINT32 queue = 0; queue < Interface(Handle)->NumberOfRxQueues; ++queue)
    _HwxPravFreeReceiveResourcesPerQueue(Handle, queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravCreateSwQueueContextAndResource(HWX_ADAPTER_HANDLE Handle, UINT32) {
  // The records must come first: both allocators below return success without allocating anything
  // when the queue pair's records are missing.
  HWX_STATUS status = _HwxPravCreateSwQueueContext(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = _HwxPravAllocateTransmitResources(Handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "HwxPravStartAdapter failed to allocate TX resources\n");
    // The records made above stay allocated on this path; _HwxPravDestroyAllSwContextAndResource
    // is the call that releases records and resources together.
    return status;
  }
  status = _HwxPravAllocateReceiveResources(Handle, 0, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "HwxPravStartAdapter failed to allocate RX resources\n");
  return status;
}

HWX_STATUS _HwxPravDestroyAllSwContextAndResource(HWX_ADAPTER_HANDLE Handle) {
  // The buffers and index arrays are reached through these records, so without them there is
  // nothing to find. For the same reason the records are freed last.
  if (_HwxPravInterface(Handle)->QpSwContext == nullptr) return HWX_STATUS_SUCCESS;
  _HwxPravFreeTransmitResources(Handle);
  _HwxPravFreeReceiveResources(Handle);
  _HwxPravFreeSwQueueContext(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Sending.

// One frame in the next free pool buffer, sent at once. Without a free
// buffer nothing is posted.
HWX_STATUS _HwxPravTransmitDataOnQueueBase(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                           UINT32 DataLength, UINT32 Flags) {
  // The ring is that of queue pair record 0 whatever queue is passed; Queue goes only to the
  // transmit pool, when a buffer is claimed.
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  if (!CanSend(qp)) return HWX_STATUS_ADAPTER_START_REQUIRED;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // The length is checked against the pool's buffer size before a buffer is claimed, so a rejected
  // call holds no buffer and the copy below cannot run past its end.
  if (Data == nullptr || DataLength > adapter->TxControl.Size) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
  if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const HWX_TX_BUFFER& pooled = adapter->TxControl.Buffers[buffer];
  std::memcpy(pooled.VirtualAddress, Data, DataLength);
  // Only the confirm flag matters here: it makes the entry ask for a completion. The other bits of
  // Flags have no effect.
  PutSendEntry(qp, SendEntry(pooled.PhysicalAddress, DataLength, (Flags & kConfirmFlag) != 0),
               buffer);
  // The doorbell follows the copy and the ring entry, because the device may fetch both as soon as
  // it rings.
  _HwxPravPostTransmitWorktoHw(Handle, qp->QpId, 1);
  ++qp->UnackedSqWqes;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                 UINT32* TransmitFlags) {
  // The confirm flag is forced on, as the entry would otherwise not ask for the completion waited
  // for below. The caller's flags are read but not written back.
  const UINT32 flags = (TransmitFlags == nullptr ? 0 : *TransmitFlags) | kConfirmFlag;
  const HWX_STATUS status = _HwxPravTransmitDataOnQueueBase(Handle, Queue, Data, DataLength, flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxPravCheckCompletionForNICWqe(Handle, _HwxPravNicQueueId(Handle), TRUE, DataLength,
                                          TimeoutMs);
}

HWX_STATUS _HwxPravTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags) {
  // Goes through the device API's confirming call with a timeout of 500, so this plain send also
  // waits for its completion.
  return hwxdev::HwxTransmitDataOnQueueAndConfirm(Handle, Queue, Data, DataLength,
                                                  kDeviceApiTimeout, TransmitFlags);
}

// Loads packets of the caller's data into the send ring without sending
// them: every entry points at one pool buffer, into which each packet is
// copied in turn, so that all send the last one copied. The data is read at
// a running offset that starts again at 0 where the next packet would pass
// the end of the caller's buffer.
HWX_STATUS _HwxPravLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  if (!CanSend(qp)) return HWX_STATUS_ADAPTER_START_REQUIRED;
  const UINT32 free = FreeTransmitResources(Handle, Queue);
  // This test precedes the checks of the data and sizes, so with nothing free even a null Data
  // returns success, with a count of 0.
  if (free == 0) {
    *PacketCount = 0;
    return HWX_STATUS_SUCCESS;
  }
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  if (Data == nullptr || PacketSize > BufferSize || PacketSize > adapter->TxControl.Size)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
  if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const HWX_TX_BUFFER& pooled = adapter->TxControl.Buffers[buffer];
  // With a ring of 32 and 20 free, asking for 10 gives 10 and asking for 25 gives 20. The fill
  // value takes the ring's size, 32, without looking at the free count.
  const UINT32 count =
      std::min(*PacketCount == kFillTheRing ? qp->SQ.Size : std::min(*PacketCount, free), qp->SQ.Size);
  // One entry serves all the packets, because they share the buffer and the length. Each asks for
  // a completion.
  const prav_sq_wqe entry = SendEntry(pooled.PhysicalAddress, PacketSize, true);
  const auto* data = static_cast<const UINT8*>(Data);
  UINT32 offset = 0;
  for (UINT32 packet = 0; packet < count; ++packet) {
    // With 150 bytes of data and packets of 60, the offsets run 0, 60, 0, 60: a third packet at
    // 120 would end at 180. The earlier check that a packet fits the caller's buffer makes offset
    // 0 valid each time.
    if (offset + PacketSize > BufferSize) offset = 0;
    std::memcpy(pooled.VirtualAddress, data + offset, PacketSize);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR,
                        "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                        offset, qp->SQ.Tail, PacketSize);
    // Each ring slot needs its own reference to the shared buffer. Claiming the buffer accounts
    // for the first packet, so three packets add two references.
    if (packet > 0) _HwxIncrementTransmitBufferReferenceAt(adapter, buffer, Queue);
    PutSendEntry(qp, entry, buffer);
    offset += PacketSize;
  }
  *PacketCount = count;
  return HWX_STATUS_SUCCESS;
}

// Sends what the ring holds (loaded first when data is given), one doorbell
// per packet; a whole ring is one short, as the device takes a full ring
// for an empty one. The count becomes what was posted.
HWX_STATUS _HwxPravTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  if (!CanSend(qp)) return HWX_STATUS_ADAPTER_START_REQUIRED;
  UINT32 count = *PacketCount;
  if (Data != nullptr) {
    const HWX_STATUS status =
        _HwxPravLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, &count);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "Packet Count from HwxLoadPackets = %d\n", count);
    if (status != HWX_STATUS_SUCCESS) return status;
  } else {
    // No entries are written on this path: the doorbells below announce the ones a previous load
    // left in the ring.
    count = std::min(count, FreeTransmitResources(Handle, Queue));
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "Packet Count = %d\n", count);
  }
  if (count == qp->SQ.Size) --count;
  count = std::min(count, qp->SQ.Size);
  for (UINT32 packet = 0; packet < count; ++packet) {
    // Loading and posting can differ: a request to fill a ring of 32 loads 32 entries but rings 31
    // times, and the caller gets 31 back.
    _HwxPravPostTransmitWorktoHw(Handle, qp->QpId, 1);
    ++qp->UnackedSqWqes;
  }
  *PacketCount = count;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receiving.

// Takes the next received frame, copies as much of it as the caller asked
// for (nothing for a length of 0) and hands the entry back to the device.
HWX_STATUS _HwxPravReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32, void* Data,
                                      UINT32* DataLength, UINT32*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "In HwxReceiveDataAndDescriptorOnQueue function\n");
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  if (qp == nullptr || qp->RQ.BaseVirtual == nullptr) return HWX_STATUS_ADAPTER_START_REQUIRED;
  UINT32 length = 0;
  const HWX_STATUS status =
      _HwxPravCheckCompletionForReceiveWqe(Handle, _HwxPravNicQueueId(Handle), &length);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The completion supplies only a length, so the frame is taken from the buffer at the ring's
  // tail; this relies on the slots being filled in ring order. The tail moves only after a
  // completion was found, so an empty poll changes nothing.
  const UINT32 slot = qp->RQ.Tail;
  qp->RQ.Tail = (slot + 1) % qp->RQ.Size;
  // When the caller gives no room, the frame is dropped but the slot is still handed back below.
  // The slot is compared with RxNumBuffers because the ring may have more slots than there are
  // buffers.
  if (Data != nullptr && DataLength != nullptr && *DataLength != 0 && slot < qp->RxNumBuffers) {
    *DataLength = std::min({*DataLength, length, Adapter(Handle)->MaxPacketSize});
    std::memcpy(Data, qp->RxBuffersVirtual[slot], *DataLength);
    // The wipe must come before the entry is posted again, since from then on the device may write
    // a new frame into this buffer.
    HwxKMemset(qp->RxBuffersVirtual[slot], 0, _HwxPravBufferBytes());
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "%d) Length of packet = %d\n", slot, *DataLength);
  }
  // One entry goes back for each one taken, so the number the device holds stays as setup left it.
  return _HwxPravPostReceiveWorktoHw(Handle, qp->QpId, 1);
}

// Adds the receive completions waiting in the NIC completion queue to the
// caller's count; nothing is consumed.
HWX_STATUS _HwxPravGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32,
                                                  UINT32* Count) {
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Nothing can be waiting before start has built the queues.
  if (Interface(Handle)->CqSwContext == nullptr) return HWX_STATUS_SUCCESS;
  const PRAV_SW_CQ_CONTEXT* cq = NicCompletionQueue(Handle);
  // The records can exist before the queue's memory does, so this is a second test and not a
  // repeat of the one above.
  if (cq->BaseVirt == nullptr) return HWX_STATUS_SUCCESS;
  const auto* entries = static_cast<const prav_rq_cqe*>(cq->BaseVirt);
  // Looks at every slot, whatever the consumer's position, and relies on the valid bit alone to
  // tell waiting entries from others.
  for (UINT32 i = 0; i < cq->Size; ++i) {
    const UINT32 word = entries[i].validbits_err_pktlen;
    // A word of 0x80000040 counts as a frame. 0x80010040 has an error bit and is skipped here, and
    // 0x81000040 is a send completion, skipped below. 0x00000040 is not valid at all.
    if ((word & kValid) == 0 || (word & kErrorBits) != 0) continue;
    if ((word & kSendCompletion) != 0) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_CONFIG_IOCTL, "Transmit CQE found\n");
      continue;
    }
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "Receive CQE found\n");
    // Adds to what the caller passed in, so the caller must set the count to 0 first to get this
    // queue's number alone.
    ++*Count;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The receive ring and the defaults.

// Points the receive ring's slots at the receive buffers and hands 30 of
// them to the device. A ring slot without a buffer stays empty.
HWX_STATUS _HwxPravSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // To be called only once the queue pair and its receive ring exist: neither is tested here.
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle, Queue);
  auto* ring = static_cast<prav_rq_wqe*>(qp->RQ.BaseVirtual);
  // The smaller of the two, so that neither the ring nor the address array is read or written past
  // its end.
  const UINT32 slots = std::min(qp->RxNumBuffers, qp->RQ.Size);
  for (UINT32 i = 0; i < slots; ++i) {
    ring[i] = {};
    ring[i].frag1_frag0_len = _HwxPravBufferBytes();
    ring[i].frag0_addr = qp->RxBuffersPhysical[i];
  }
  qp->ReceiveDataPending = FALSE;
  // Tail 0 makes the first received frame come from slot 0, the first one filled above. The
  // positions are reset before any entry is posted.
  qp->RQ.Head = qp->RQ.Tail = 0;
  // 32 slots give 30 posted entries; 16 slots give 16, so no slot without a buffer is handed over.
  return _HwxPravPostReceiveWorktoHw(Handle, qp->QpId, std::min(kReceiveEntriesPosted, slots));
}

HWX_STATUS _HwxPravSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle) {
  for (UINT32 queue = 0; queue < Interface(Handle)->NumberOfRxQueues; ++queue)
    _HwxPravSetupReceiveStructuresPerQueue(Handle, queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  _HwxPravSetupReceiveStructuresPerQueue(Handle, 0);
  return HWX_STATUS_SUCCESS;
}

// This family has no transmit defaults to write.
HWX_STATUS _HwxPravSetupTxDefaults(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxPravSetupRxDefaults(HWX_ADAPTER_HANDLE Handle) {
  // Opens all the filters in the table, the same state as _HwxPravSetPromiscuousMode gives for a
  // mode of 0x7.
  for (const PromiscuousRow& row : kPromiscuousRows) prav_write_indexed(Handle, row.reg, 1);
  prav_write_indexed(Handle, PRAV_IDX_STORE_BAD_PACKET, PRAV_STORE_BAD_PACKET_RX_DEFAULTS);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queues and their counts.

HWX_STATUS _HwxPravSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  // The range test protects the record lookup at the end, which adds the queue number to a pointer
  // unchecked.
  if (Queue >= prav->NumberOfTxQueues || prav->QpSwContext == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Must precede the allocation, which reads CurrentTxQueue to decide which queue gets the index
  // array.
  prav->CurrentTxQueue = Queue;
  const HWX_STATUS status = _HwxPravAllocateTransmitResources(Handle, 0, nullptr);
  // A queue that already has its hardware context counts as selected whatever the allocation
  // returned; otherwise the allocation's status decides.
  return Qp(Handle, Queue)->QpContext != nullptr ? HWX_STATUS_SUCCESS : status;
}

HWX_STATUS _HwxPravSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  // The same conditions as on the transmit side, but reported with a different status code, which
  // matters to callers that compare it.
  if (Queue >= prav->NumberOfRxQueues || prav->QpSwContext == nullptr)
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  prav->CurrentRxQueue = Queue;
  // The amount of 0 asks for the default 32 buffers; a queue that already has buffers keeps them.
  return _HwxPravAllocateReceiveResourcesPerQueue(Handle, Queue, 0);
}

UINT32 _HwxPravGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) { return Interface(Handle)->CurrentTxQueue; }
UINT32 _HwxPravGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) { return Interface(Handle)->CurrentRxQueue; }
UINT32 _HwxPravGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) { return Interface(Handle)->NumberOfTxQueues; }
UINT32 _HwxPravGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) { return Interface(Handle)->NumberOfRxQueues; }

namespace {

// The size of a ring of the queue pair the current receive queue chooses.
HWX_STATUS RingSize(HWX_ADAPTER_HANDLE handle, UINT32* count, PRAV_SW_WQ_CONTEXT PRAV_SW_QP_CONTEXT::*ring) {
  if (count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The current receive queue chooses the record even when the send ring's size is asked for, so
  // changing the transmit queue does not affect either answer.
  const PRAV_SW_QP_CONTEXT* qp = Qp(handle, Interface(handle)->CurrentRxQueue);
  *count = qp == nullptr ? 0 : (qp->*ring).Size;
  return qp == nullptr ? HWX_STATUS_RESOURCE_UNAVAILABLE : HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxPravGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return RingSize(Handle, Count, &PRAV_SW_QP_CONTEXT::SQ);
}

HWX_STATUS _HwxPravGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return RingSize(Handle, Count, &PRAV_SW_QP_CONTEXT::RQ);
}

HWX_STATUS _HwxPravGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE, UINT32, UINT32* Count) {
  // Answers with the constant 32 without looking at the ring, so it works before the queues are
  // built.
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Count = kSendRingEntries;
  return HWX_STATUS_SUCCESS;
}

HWX_DESCRIPTOR_TYPE _HwxPravGetTxDescriptorType(HWX_ADAPTER_HANDLE) { return HWX_DESC_LEGACY; }
HWX_DESCRIPTOR_TYPE _HwxPravGetRxDescriptorType(HWX_ADAPTER_HANDLE) { return HWX_DESC_LEGACY; }

// ---------------------------------------------------------------------------
// Units and filters.

HWX_STATUS _HwxPravSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // The register is per port: by the register map's stride, port 1's transmit enable is at 0x2000
  // + 0x200 = 0x2200.
  prav_write_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_TX_ENABLE), Enable ? 1 : 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  prav_write_indexed(Handle, prav_port_reg(Handle, PRAV_IDX_RX_ENABLE), Enable ? 1 : 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mode) {
  // All filters are closed first, so that those of an earlier mode do not stay open. A mode of 0x5
  // then opens PORTS4 and PORTS1, 0 leaves all closed, and bits above bit 2 are ignored.
  for (const PromiscuousRow& row : kPromiscuousRows) prav_write_indexed(Handle, row.reg, 0);
  for (const PromiscuousRow& row : kPromiscuousRows)
    if ((Mode & row.bit) != 0) prav_write_indexed(Handle, row.reg, 1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Writes the whole register, so either setting replaces the value that _HwxPravSetupRxDefaults
  // put there.
  prav_write_indexed(Handle, PRAV_IDX_STORE_BAD_PACKET, Enable ? 1 : 0);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statistics.

HWX_STATUS _HwxPravUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                        BOOLEAN Receive) {
  if (Transmit) AddCounters(Handle, kTransmitCounters, &prav_hw_stats::tpt);
  if (Receive) AddCounters(Handle, kReceiveCounters, &prav_hw_stats::tpr);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                        UINT32 BufferSizeInBytes) {
  // A larger buffer is accepted, but only the record's size is filled. The size is checked first,
  // so a short buffer is reported even when the handle is bad.
  if (BufferSizeInBytes < kStatisticsBytes) return HWX_STATUS_NOT_ENOUGH_SPACE;
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The registers are drained into HwStats before the copy, so the result holds the sums since the
  // last clear and not just the latest readings.
  _HwxPravUpdateTxRxStatistics(Handle, TRUE, TRUE);
  // These counters have no total, hence the null: they change neither tpt nor tpr.
  AddCounters(Handle, kOtherCounters, nullptr);
  std::memcpy(Buffer, &Interface(Handle)->HwStats, kStatisticsBytes);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  // Zeroing the record is not enough: counts still held in the registers would be added by the
  // next update and show up after the clear. All three tables are therefore read out as well.
  ReadCounters(Handle, kOtherCounters);
  ReadCounters(Handle, kTransmitCounters);
  ReadCounters(Handle, kReceiveCounters);
  Interface(Handle)->HwStats = {};
  return HWX_STATUS_SUCCESS;
}

// The 40G adapter layer's queue rings. Each queue's ring lives in DMA memory
// and reaches the device through its context in the LAN host-memory cache;
// the device takes a queue once its enable request shows as granted. Every
// operation is a synchronous, polled call; nothing here takes a lock.
#include "module5/dalv_txrx_i.h"

#include <algorithm>
#include <utility>
#include <cstring>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_lan_hmc.h"
#include "module5/dalv_regs.h"

namespace {

using hwxmemory::AllocateDma;
using hwxmemory::AllocateRecords;
using hwxmemory::CopyRecord;
using hwxmemory::FreeReceiveQueue;
using hwxmemory::FreeTransmitQueue;
using hwxmemory::QueueRecord;

// Used when the caller leaves the amount open, and for a queue that gets its ring on first
// selection.
constexpr UINT32 kDefaultAmount = 64;
// Transmit counts are always rounded up to a multiple of 8, whereas receive counts are rounded to
// 32 only when they exceed 32.
constexpr UINT32 kTxRounding = 8;
constexpr UINT32 kRxRounding = 32;
// Upper bound of a packet buffer, 12288 bytes; BufferBytes may return less if the system cannot
// give that much in one piece.
constexpr UINT32 kMaxBufferBytes = 0x3000;
// A multiple of the contexts' 128-byte unit, which is what makes the division of the ring's
// address exact.
constexpr UINT32 kRingAlignment = 4096;
constexpr UINT32 kHeadAlignment = 16;
constexpr UINT32 kHeadBytes = 4;
constexpr UINT32 kSlotBytes = sizeof(HWX_GENERIC_DESCRIPTOR);
// The contexts count the ring's base and the buffers in 128 bytes; a frame
// may span five buffers.
constexpr UINT32 kContextUnit = 128;
// Multiplied by the buffer size to get the largest frame; ReceiveContext then holds the product
// within the field's limit.
constexpr UINT32 kBuffersPerFrame = 5;
// The receive context's largest-frame field holds 14 bits: a larger frame
// size is held at its largest value, not cut to its low bits (0xF000 would
// read as 0x3000, one buffer).
constexpr UINT32 kRxMaxLimit = 0x3FFF;
// The generic descriptor kinds of a 16- and a 32-byte receive descriptor.
constexpr UINT32 kLegacyKind = 0;
constexpr UINT32 kAdvancedKind = 5;

// The enable and disable polls: a read 5 ms after the request, then 20
// more 5 ms apart.
constexpr HwxPollTiming kQueuePoll = {21, _HwxMilliseconds(5), HwxPollOrder::kWaitThenRead};
// Time between announcing a transmit queue's end and withdrawing its enable request.
constexpr UINT32 kPreDisableWaitMs = 20;
// Spent after every disable that was actually requested, including one that failed.
constexpr UINT32 kAfterDisableWaitMs = 50;

constexpr UINT32 kAreaQueues = HWX_DEBUG_MASK_DRIVER_MAPPING;
constexpr UINT32 kAreaQueueState = 0x18;
constexpr UINT32 kAreaHeadWriteBack = 0x8;
constexpr UINT32 kAreaDescriptorType = HWX_DEBUG_MASK_PHY;

HWX_DALV_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxDalvInterface(handle); }

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 reg) { return _HwxReadMacReg(handle, reg); }
void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, reg, value);
}
// The per-queue registers are 4 bytes apart, so queue 3 is found at base + 12.
constexpr UINT32 QueueRegister(UINT32 base, UINT32 queue) { return base + 4 * queue; }

// Allocation, the receive context and the clearing of moved buffers each call this anew. They must
// get the same answer, or the device would be told a buffer size that differs from the memory
// behind it.
UINT32 BufferBytes() { return std::min(HwxGetMaximumContiguousAllocationSize(), kMaxBufferBytes); }

// Both 0 and all ones mean that the caller leaves the amount to this layer.
bool IsDefault(UINT32 amount) { return amount == 0 || amount == 0xFFFFFFFF; }

// amount rounded up to a multiple of unit; 0 when that passes 32 bits.
UINT32 RoundUp(UINT32 amount, UINT32 unit) {
  // Worked in 64 bits so that the addition cannot wrap. With a unit of 8, 64 stays 64 and 65
  // becomes 72, while 0xFFFFFFFA would become 0x100000000 and is returned as 0.
  const UINT64 rounded = (UINT64{amount} + unit - 1) / unit * unit;
  return rounded > 0xFFFFFFFF ? 0 : static_cast<UINT32>(rounded);
}



// The format must have two 32-bit fields, the upper half of the address first.
void TraceAddress(const CHAR* format, UINT64 physical) {
  HwxMaskedDebugPrint(kAreaQueues, format, static_cast<UINT32>(physical >> 32),
                      static_cast<UINT32>(physical));
}

// ---------------------------------------------------------------------------
// A queue's enable register and the transmit pre-disable.

UINT32 EnableRegister(UINT32 queue, HWX_QUEUE_TYPE type) {
  return QueueRegister(type == HWX_TX_QUEUE ? DALV_QTX_ENA : DALV_QRX_ENA, queue);
}

bool StatusShows(UINT32 value) { return (value & DALV_QENA_STAT) != 0; }

// Tells the transmit side that the global queue is about to go (SET_QDIS) or
// is back (CLEAR_QDIS).
void PreDisable(HWX_ADAPTER_HANDLE handle, UINT32 queue, UINT32 action) {
  // The pre-disable registers are indexed by the device-wide queue number, unlike the enable
  // registers, which take the function's own.
  const UINT32 global = _HwxDalvGetQueueGlobalIndex(handle, queue);
  const UINT32 reg =
      QueueRegister(DALV_GLLAN_TXPRE_QDIS, global / DALV_GLLAN_TXPRE_QDIS_QUEUES);
  // The old queue index is masked out before the new one is merged in, as two indexes combined
  // would name a different queue. The quotient picked the register; the remainder is the index
  // within it.
  const UINT32 value = Read(handle, reg) & ~DALV_GLLAN_TXPRE_QDIS_QINDX_MASK;
  Write(handle, reg, value | global % DALV_GLLAN_TXPRE_QDIS_QUEUES | action);
}

// Sets or clears the request and polls the status until it follows.
bool RequestAndWait(HWX_ADAPTER_HANDLE handle, UINT32 reg, bool enable) {
  // The rest of the register is written back as read; only the request bit changes.
  const UINT32 value = Read(handle, reg);
  Write(handle, reg, enable ? value | DALV_QENA_REQ : value & ~DALV_QENA_REQ);
  // The status bit follows the request with a delay, so the result is true as soon as it matches
  // the wanted state. After 21 reads, about 105 ms, the poll gives up and returns false.
  return _HwxPollAdapter(
      handle, kQueuePoll, [&] { return Read(handle, reg); },
      [&](UINT32 read) { return StatusShows(read) == enable; });
}

const CHAR* Direction(HWX_QUEUE_TYPE type) { return type == HWX_TX_QUEUE ? "Tx" : "Rx"; }

// ---------------------------------------------------------------------------
// Queue memory.

void ReleaseTransmitMemory(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT* tx) {
  FreeTransmitQueue(handle, *tx, kAreaQueues);
}

void ReleaseReceiveMemory(HWX_ADAPTER_HANDLE handle, DALV_RX_CONTROL_STRUCT* rx) {
  FreeReceiveQueue(handle, *rx, kAreaQueues);
}

// Common exit for any failed step of a transmit allocation. It releases whatever the record
// already holds, so a caller need not track how far it got, and its result can be returned
// directly.
HWX_STATUS FailTransmitQueue(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT* tx,
                             const CHAR* message) {
  HwxMaskedDebugPrint(kAreaQueues, "%s", message);
  ReleaseTransmitMemory(handle, tx);
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// The receive counterpart of FailTransmitQueue, also used when only some of the buffers could be
// allocated.
HWX_STATUS FailReceiveQueue(HWX_ADAPTER_HANDLE handle, DALV_RX_CONTROL_STRUCT* rx,
                            const CHAR* message) {
  HwxMaskedDebugPrint(kAreaQueues, "%s", message);
  ReleaseReceiveMemory(handle, rx);
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

constexpr const CHAR* kTxRingFailed = "TX descriptor ring allocation failed.\n";
constexpr const CHAR* kRxRingFailed = "RX descriptor ring allocation failed.\n";
constexpr const CHAR* kRxBuffersZero = "RX buffers count is zero - skipping allocation.\n";

HWX_STATUS AllocateTransmitRing(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT* tx,
                                UINT32 amount) {
  // The count is stored before anything is allocated, as the ring, the cache and the index array
  // are all sized by it. A request for 100 becomes 104.
  tx->TxDescCount = RoundUp(amount, kTxRounding);
  HwxMaskedDebugPrint(kAreaQueues,
                      "_HwxDalvAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n",
                      tx->TxDescCount);
  // Zero requests were replaced by the default earlier, so a count of 0 here means that rounding
  // passed 32 bits.
  if (tx->TxDescCount == 0)
    return FailTransmitQueue(handle, tx, "TX descriptor count is zero - skipping allocation.\n");
  // The product is formed in 64 bits, so a large count cannot wrap to a small ring.
  tx->TxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(
      handle, UINT64{tx->TxDescCount} * kSlotBytes, kRingAlignment, &tx->TxDescPhysical);
  if (tx->TxDescVirtual == nullptr) return FailTransmitQueue(handle, tx, kTxRingFailed);
  TraceAddress("TX descriptor ring at physical addr: 0x%08X'%08X\n", tx->TxDescPhysical);
  // Both arrays have one entry per descriptor and are ordinary records, not DMA memory. If either
  // is missing, the ring goes too, so a queue never keeps a ring without them.
  tx->TxDescCache = AllocateRecords<HWX_GENERIC_DESCRIPTOR>(tx->TxDescCount);
  tx->BufferIndex = AllocateRecords<UINT32>(tx->TxDescCount);
  if (tx->TxDescCache == nullptr || tx->BufferIndex == nullptr)
    return FailTransmitQueue(handle, tx, kTxRingFailed);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS AllocateReceiveRing(HWX_ADAPTER_HANDLE handle, DALV_RX_CONTROL_STRUCT* rx,
                               UINT32 amount) {
  // Small rings keep their exact size: 8 stays 8 and 32 stays 32, while 33 becomes 64.
  rx->RxDescCount = amount > kRxRounding ? RoundUp(amount, kRxRounding) : amount;
  rx->RxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(
      handle, UINT64{rx->RxDescCount} * kSlotBytes, kRingAlignment, &rx->RxDescPhysical);
  if (rx->RxDescVirtual == nullptr) return FailReceiveQueue(handle, rx, kRxRingFailed);
  TraceAddress("RX descriptor ring at physical addr: 0x%08X'%08X\n", rx->RxDescPhysical);
  // Holds one stored descriptor for each slot of the ring; ArmReceiveRing clears the two together.
  rx->RxDescStored = AllocateRecords<HWX_GENERIC_DESCRIPTOR>(rx->RxDescCount);
  if (rx->RxDescStored == nullptr) return FailReceiveQueue(handle, rx, kRxRingFailed);
  return HWX_STATUS_SUCCESS;
}

// Gives each slot of the ring a buffer of its own. The ring must exist already, since RxDescCount
// sizes everything here.
HWX_STATUS AllocateReceiveBuffers(HWX_ADAPTER_HANDLE handle, DALV_RX_CONTROL_STRUCT* rx) {
  rx->RxBuffersPhysical = AllocateRecords<UINT64>(rx->RxDescCount);
  rx->RxBuffersVirtual = AllocateRecords<UINT8*>(rx->RxDescCount);
  // Set before the loop, so the record already states its full count if a buffer fails part-way
  // and FailReceiveQueue takes over.
  rx->RxNumBuffers = rx->RxDescCount;
  if (rx->RxBuffersPhysical == nullptr || rx->RxBuffersVirtual == nullptr || rx->RxNumBuffers == 0)
    return FailReceiveQueue(handle, rx, kRxBuffersZero);
  // With 64 slots and buffers of 0x3000 bytes this takes 786432 bytes of DMA memory for a single
  // queue.
  for (UINT32 buffer = 0; buffer < rx->RxNumBuffers; ++buffer) {
    rx->RxBuffersVirtual[buffer] =
        AllocateDma<UINT8>(handle, BufferBytes(), kRingAlignment, &rx->RxBuffersPhysical[buffer]);
    if (rx->RxBuffersVirtual[buffer] == nullptr)
      return FailReceiveQueue(handle, rx,
                              "_HwxDalvAllocateReceiveResourcesPerQueue: Rx Buffer Alloc Failed\n");
  }
  return HWX_STATUS_SUCCESS;
}

// A queue's free: refused while the device still has the queue. A card that
// has left the bus reads the queue enabled (all ones) but reaches no memory
// any more: its queue's memory may go.
bool StillEnabled(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_QUEUE_TYPE type,
                  const CHAR* message) {
  // The adapter is asked whether it is gone only when the register reads all ones; any other value
  // with the status bit set blocks the free at once.
  const UINT32 enable = Read(handle, EnableRegister(queue, type));
  if (!StatusShows(enable) || (_HwxIsAllOnes(enable) && _HwxIsAdapterGone(handle))) return false;
  HwxMaskedDebugPrint(kAreaQueues, message, queue);
  return true;
}

// ---------------------------------------------------------------------------
// Contexts.

dalv_hmc_obj_txq TransmitContext(HWX_ADAPTER_HANDLE handle, const DALV_TX_CONTROL_STRUCT& tx) {
  // Describes the ring to the device. It starts zeroed, so fields not set here, such as the head
  // address without write-back, go out as 0.
  dalv_hmc_obj_txq context{};
  context.new_context = 1;
  // For example, a ring at physical address 0x100000 is given as 0x2000.
  context.base = tx.TxDescPhysical / kContextUnit;
  context.qlen = static_cast<UINT16>(tx.TxDescCount);
  // The head's memory is allocated for each queue in any case; whether the device writes to it is
  // decided here, at set-up time. Changing the method later takes effect only when the queue is
  // set up again.
  if (hwxdev::HwxGetCurrentResourceMethod(handle, TRUE) == HWX_RESOURCE_HEAD_WRITEBACK) {
    HwxMaskedDebugPrint(kAreaHeadWriteBack, "Turning on head write-back feature.\n");
    context.head_wb_ena = 1;
    // A full physical address, not one in units of 128 bytes like the base.
    context.head_wb_addr = tx.TxHeadPhysical;
  }
  context.qena_req = 1;
  context.qena_stat = 1;
  // Every transmit queue uses the main VSI's first queue set, so the cached VSI context must be
  // filled before a queue is set up.
  context.rdylist = Interface(handle)->VsiCtx.info.qs_handle[0];
  context.timesync_ena = (handle->OffloadInfo.EnabledOffload & HWX_OFFLOAD_TIMESYNC) != 0;
  return context;
}

// Has to be built after the descriptor type is settled, because the length and the descriptor size
// both depend on it.
dalv_hmc_obj_rxq ReceiveContext(const DALV_RX_CONTROL_STRUCT& rx) {
  const UINT32 buffer = BufferBytes();
  dalv_hmc_obj_rxq context{};
  context.base = rx.RxDescPhysical / kContextUnit;
  // Counted in descriptors and not in slots, as a wide descriptor takes more than one slot.
  context.qlen = static_cast<UINT16>(_HwxDalvRxDescriptors(rx));
  // A buffer of 0x3000 bytes is given as 96.
  context.dbuff = static_cast<UINT16>(buffer / kContextUnit);
  context.dsize = _HwxDalvIsWideRx(rx) ? 1 : 0;
  context.crcstrip = 1;
  // Five buffers of 0x3000 bytes would be 0xF000, so the limit of 0x3FFF applies; with 2048-byte
  // buffers the value would be 10240 and is passed unchanged.
  context.rxmax = std::min(kBuffersPerFrame * buffer, kRxMaxLimit);
  return context;
}

// The ring of a receive queue armed: each descriptor carries its slot's
// buffer and nothing else.
void ArmReceiveRing(DALV_RX_CONTROL_STRUCT& rx) {
  // Kind and width must agree with the dsize the context reports, as otherwise the device would
  // read the ring with the wrong step.
  const UINT32 kind = _HwxDalvIsWideRx(rx) ? kAdvancedKind : kLegacyKind;
  const UINT32 bytes = _HwxDalvIsWideRx(rx) ? sizeof(HWX_GENERIC_32BYTE_DESCRIPTOR) : kSlotBytes;
  for (UINT32 index = 0; index < _HwxDalvRxDescriptors(rx); ++index) {
    // Both the ring and the buffer arrays are indexed by slot, so a descriptor takes the buffer of
    // the slot it starts at.
    const UINT32 slot = _HwxDalvRxSlot(rx, index);
    HWX_GENERIC_32BYTE_DESCRIPTOR descriptor{};
    descriptor.LowPart.QuadPart = rx.RxBuffersPhysical[slot];
    _HwxReturnGenericDescriptor(&rx.RxDescVirtual[slot], &descriptor, kind, FALSE);
    // Clears the stored copy over the full width of the descriptor, so that nothing from an
    // earlier use of the ring can be read back from it.
    std::memset(&rx.RxDescStored[slot], 0, bytes);
  }
}

// The end of a queue's selection: the queue enabled unless it is.
HWX_STATUS EnableUnlessEnabled(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_QUEUE_TYPE type) {
  // Avoids a second request for a queue that is already running, which matters on an FPGA, where
  // _HwxDalvEnableQueue would make it again.
  if (hwxdev::HwxIsQueueEnabled(handle, queue, type == HWX_TX_QUEUE)) return HWX_STATUS_SUCCESS;
  return _HwxDalvEnableQueue(handle, queue, type);
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts, current queues, records and settings.

DALV_TX_CONTROL_STRUCT* _HwxDalvTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_DALV_INTERFACE* dalv = Interface(Handle);
  // QueueRecord is given the array with its count, and callers in this file take a null result to
  // mean an invalid queue.
  return QueueRecord(dalv->TxControl, dalv->NumberOfTxQueues, Queue);
}
DALV_RX_CONTROL_STRUCT* _HwxDalvRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_DALV_INTERFACE* dalv = Interface(Handle);
  return QueueRecord(dalv->RxControl, dalv->NumberOfRxQueues, Queue);
}

UINT32 _HwxDalvGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->NumberOfTxQueues;
}
UINT32 _HwxDalvGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->NumberOfRxQueues;
}
UINT32 _HwxDalvGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->CurrentTxQueue;
}
UINT32 _HwxDalvGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->CurrentRxQueue;
}

// A queue whose allocation failed is not enabled: its context, if any, would
// point the device at memory the queue no longer holds.
HWX_STATUS _HwxDalvSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  DALV_TX_CONTROL_STRUCT* tx = _HwxDalvTxQueue(Handle, QueueNumber);
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Recorded before the allocation, so the queue stays selected even if its ring cannot be
  // allocated.
  Interface(Handle)->CurrentTxQueue = QueueNumber;
  // A ring is allocated on first selection. A queue that has one keeps its contents and is only
  // enabled if necessary.
  if (tx->TxDescVirtual == nullptr) {
    const HWX_STATUS status =
        _HwxDalvAllocateTransmitResourcesPerQueue(Handle, kDefaultAmount, nullptr, QueueNumber);
    if (status != HWX_STATUS_SUCCESS) return status;
    // This set-up already requests the enable; the check at the end returns the queue's actual
    // state to the caller.
    _HwxDalvSetupTransmitStructuresPerQueue(Handle, tx, QueueNumber);
  }
  return EnableUnlessEnabled(Handle, QueueNumber, HWX_TX_QUEUE);
}

HWX_STATUS _HwxDalvSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(Handle, QueueNumber);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // As for transmit, the selection stands whatever becomes of the allocation below.
  Interface(Handle)->CurrentRxQueue = QueueNumber;
  if (rx->RxDescVirtual == nullptr) {
    const HWX_STATUS status =
        _HwxDalvAllocateReceiveResourcesPerQueue(Handle, kDefaultAmount, nullptr, QueueNumber);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Returns no status, so a queue that did not start shows up only in the enable check that
    // follows.
    _HwxDalvSetupReceiveStructuresPerQueue(Handle, QueueNumber);
  }
  return EnableUnlessEnabled(Handle, QueueNumber, HWX_RX_QUEUE);
}

namespace {

HWX_STATUS AmountOf(UINT64 physical, UINT32 descriptors, UINT32* count) {
  // Without a ring the count is set to 0 as well as the status reporting it, so the caller's
  // variable is defined in both cases.
  if (count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *count = physical == 0 ? 0 : descriptors;
  return physical == 0 ? HWX_STATUS_RESOURCE_UNAVAILABLE : HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const DALV_TX_CONTROL_STRUCT* tx = _HwxDalvTxQueue(Handle, Interface(Handle)->CurrentTxQueue);
  // A queue without a record is reported like one without a ring: count 0 and resource
  // unavailable.
  return tx == nullptr ? AmountOf(0, 0, Count) : AmountOf(tx->TxDescPhysical, tx->TxDescCount, Count);
}

HWX_STATUS _HwxDalvGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(Handle, Interface(Handle)->CurrentRxQueue);
  return rx == nullptr ? AmountOf(0, 0, Count) : AmountOf(rx->RxDescPhysical, rx->RxDescCount, Count);
}

HWX_STATUS _HwxDalvGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  // The record may be null when the current queue does not exist; it is passed on to CopyRecord,
  // whose status is returned.
  return CopyRecord(_HwxDalvTxQueue(Handle, Interface(Handle)->CurrentTxQueue), Control);
}
HWX_STATUS _HwxDalvGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyRecord(_HwxDalvRxQueue(Handle, Interface(Handle)->CurrentRxQueue), Control);
}
HWX_STATUS _HwxDalvGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Control) {
  return CopyRecord(_HwxDalvTxQueue(Handle, QueueNumber), Control);
}
HWX_STATUS _HwxDalvGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Control) {
  return CopyRecord(_HwxDalvRxQueue(Handle, QueueNumber), Control);
}

HWX_DESCRIPTOR_TYPE _HwxDalvGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 queue = Interface(Handle)->CurrentRxQueue;
  const DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(Handle, queue);
  // A missing queue reads as legacy rather than as an error, as the return type leaves no room for
  // one.
  const HWX_DESCRIPTOR_TYPE type = rx != nullptr ? rx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(kAreaDescriptorType, "Getting RX descriptor type %d for queue %d\n", type,
                      queue);
  return type;
}

// Applies the type to every receive queue, not just the current one, and restarts those that have
// a ring.
HWX_STATUS _HwxDalvSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  const HWX_DALV_INTERFACE* dalv = Interface(Handle);
  // The loop indexes RxControl directly instead of going through _HwxDalvRxQueue, so the array has
  // to be checked here.
  if (Type > HWX_DESC_ADVANCED || dalv->RxControl == nullptr || dalv->NumberOfRxQueues == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 queue = 0; queue < dalv->NumberOfRxQueues; ++queue) {
    DALV_RX_CONTROL_STRUCT& rx = dalv->RxControl[queue];
    // Queues already of this type are left running; setting the same type twice disturbs nothing.
    if (rx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kAreaDescriptorType, "Setting descriptor type %d in queue %d\n", Type,
                        queue);
    rx.DescriptorType = Type;
    // Without a ring, noting the type is enough, since the context and descriptors are built from
    // it when the queue is set up.
    if (rx.RxDescVirtual == nullptr) continue;
    // A running queue takes a new context only through its disable and
    // enable: stopped first, it reads the new descriptor size when set up.
    _HwxDalvDisableQueue(Handle, queue, HWX_RX_QUEUE);
    // The memory stays the same, but its division into descriptors changes with the type, so the
    // ring is armed and the tail computed again.
    _HwxDalvSetupReceiveStructuresPerQueue(Handle, queue);
  }
  return HWX_STATUS_SUCCESS;
}

// Neither unit switch does anything here, as this layer starts and stops traffic queue by queue.
HWX_STATUS _HwxDalvSetTransmitUnit(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxDalvSetReceiveUnit(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }

// ---------------------------------------------------------------------------
// Enable and disable.

BOOLEAN _HwxDalvIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
  return StatusShows(
      Read(Handle, EnableRegister(QueueNumber, Transmit ? HWX_TX_QUEUE : HWX_RX_QUEUE)));
}

HWX_STATUS _HwxDalvEnableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, HWX_QUEUE_TYPE QueueType) {
  const UINT32 reg = EnableRegister(Queue, QueueType);
  // A running queue needs no request, except on an FPGA, where the request is made and polled
  // again even if the status is already set.
  if (StatusShows(Read(Handle, reg)) && !_HwxDalvHw(Handle)->mac.is_fpga) return HWX_STATUS_SUCCESS;
  // Withdraws the announcement made by the last disable; it has to come before the enable request.
  // Receive queues have no such step.
  if (QueueType == HWX_TX_QUEUE) PreDisable(Handle, Queue, DALV_GLLAN_TXPRE_QDIS_CLEAR_QDIS);
  if (RequestAndWait(Handle, reg, true)) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaQueueState,
                      "Error in the _HwxDalvEnableQueue: Could not enable the %s queue no %d, "
                      "(global queue index %d), although tried for 100 milliseconds\n",
                      Direction(QueueType), Queue, _HwxDalvGetQueueGlobalIndex(Handle, Queue));
  return HWX_STATUS_QUEUE_ENABLE_FAILED;
}

HWX_STATUS _HwxDalvDisableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                HWX_QUEUE_TYPE QueueType) {
  const UINT32 reg = EnableRegister(Queue, QueueType);
  // A queue that is not running returns at once, without the waits below.
  if (!StatusShows(Read(Handle, reg))) return HWX_STATUS_SUCCESS;
  if (QueueType == HWX_TX_QUEUE) {
    // The order is fixed: announce the end, give the transmit side 20 ms, and only then withdraw
    // the request. A transmit queue that never stops costs about 20 + 105 + 50 = 175 ms.
    PreDisable(Handle, Queue, DALV_GLLAN_TXPRE_QDIS_SET_QDIS);
    HwxDelayMilliseconds(kPreDisableWaitMs);
  }
  const bool disabled = RequestAndWait(Handle, reg, false);
  if (!disabled)
    HwxMaskedDebugPrint(kAreaQueueState,
                        "Error in the _HwxDalvDisableQueue: Could not disable the %s queue no %d, "
                        "(global queue index %d), although tried for 100 milliseconds\n",
                        Direction(QueueType), Queue, _HwxDalvGetQueueGlobalIndex(Handle, Queue));
  // Waited out before returning because callers go on to free or reprogram the queue's memory.
  HwxDelayMilliseconds(kAfterDisableWaitMs);
  return disabled ? HWX_STATUS_SUCCESS : HWX_STATUS_QUEUE_DISABLE_FAILED;
}

HWX_STATUS _HwxDalvDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return _HwxDalvDisableQueue(Handle, Queue, HWX_RX_QUEUE);
}

// ---------------------------------------------------------------------------
// Allocation.

HWX_STATUS _HwxDalvAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData) {
  // Provides the packet buffers shared by the transmit queues, then the ring of queue 0. Other
  // queues get their rings when first selected.
  HWX_DALV_INTERFACE* dalv = Interface(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The shared buffers are allocated once; a later call keeps them whatever amount it asks for.
  if (Handle->TxControl.Count == 0) {
    // By default there are 64 buffers, or one per queue if there are more queues: 16 queues still
    // give 64, 128 queues give 128.
    const UINT32 buffers = IsDefault(AllocationAmount)
                               ? std::max(kDefaultAmount, dalv->NumberOfTxQueues)
                               : AllocationAmount;
    status = _HwxAllocateTransmitBuffers(Handle, buffers, BufferBytes(), 0);
    // Fewer buffers than requested is still workable, so only other failures end the call.
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
      return status;
  }
  if (dalv->TxControl == nullptr) return status;
  return _HwxDalvAllocateTransmitResourcesPerQueue(Handle, AllocationAmount, CustomData, 0);
}

HWX_STATUS _HwxDalvAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData) {
  if (Interface(Handle)->RxControl == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Prepares queue 0 alone; the remaining receive queues are allocated when they are selected.
  return _HwxDalvAllocateReceiveResourcesPerQueue(Handle, AllocationAmount, CustomData, 0);
}

HWX_STATUS _HwxDalvAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AllocationAmount, void*, UINT32 Queue) {
  DALV_TX_CONTROL_STRUCT* tx = _HwxDalvTxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 amount = IsDefault(AllocationAmount) ? kDefaultAmount : AllocationAmount;
  // The ring and the head are checked separately, so a repeated call adds only what is missing. An
  // existing ring keeps its size even if another amount is given.
  if (tx->TxDescVirtual == nullptr) {
    const HWX_STATUS status = AllocateTransmitRing(Handle, tx, amount);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (tx->TxHeadVirtual == nullptr) {
    tx->TxHeadVirtual = AllocateDma<UINT32>(Handle, kHeadBytes, kHeadAlignment, &tx->TxHeadPhysical);
    // A failure here releases the ring as well, so the queue is never left with half of its
    // memory.
    if (tx->TxHeadVirtual == nullptr)
      return FailTransmitQueue(Handle, tx, "TX head writeback allocation failed.\n");
    TraceAddress("TX head writeback at physical addr: 0x%08X'%08X\n", tx->TxHeadPhysical);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                    UINT32 AllocationAmount, void*, UINT32 Queue) {
  DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 amount = IsDefault(AllocationAmount) ? kDefaultAmount : AllocationAmount;
  // The amount matters only for a new ring. If one exists, its own count decides how many buffers
  // are allocated.
  if (rx->RxDescVirtual == nullptr) {
    const HWX_STATUS status = AllocateReceiveRing(Handle, rx, amount);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (rx->RxBuffersVirtual != nullptr) return HWX_STATUS_SUCCESS;
  return AllocateReceiveBuffers(Handle, rx);
}

// ---------------------------------------------------------------------------
// Release.

HWX_STATUS _HwxDalvFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  DALV_TX_CONTROL_STRUCT* tx = _HwxDalvTxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Checked first, as the device may still be reading the ring or writing the head of an enabled
  // queue.
  if (StillEnabled(Handle, Queue, HWX_TX_QUEUE,
                   "Error in _HwxDalvFreeTransmitResourcesPerQueue: Tx queue no %d is still "
                   "enabled. Disable queue prior to freeing its resources. \n"))
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  // The context holds the ring's physical address, so it is cleared before the memory behind it is
  // released.
  dalv_clear_lan_tx_queue_context(_HwxDalvHw(Handle), static_cast<UINT16>(Queue));
  ReleaseTransmitMemory(Handle, tx);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // For a receive queue the check also covers the packet buffers, which the device writes into
  // while the queue is enabled.
  if (StillEnabled(Handle, Queue, HWX_RX_QUEUE,
                   "Error in _HwxDalvFreeReceiveResourcesPerQueue: Rx queue no %d is still "
                   "enabled. Disable queue prior to freeing its resources. \n"))
    return HWX_STATUS_QUEUE_DISABLE_FAILED;
  // Same order as for transmit: the device's description goes first, then the ring and the buffers
  // it points to.
  dalv_clear_lan_rx_queue_context(_HwxDalvHw(Handle), static_cast<UINT16>(Queue));
  ReleaseReceiveMemory(Handle, rx);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  const HWX_DALV_INTERFACE* dalv = Interface(Handle);
  if (dalv->TxControl != nullptr)
    for (UINT32 queue = 0; queue < dalv->NumberOfTxQueues; ++queue) {
      // A queue that does not stop is logged and the loop goes on. The free that follows checks
      // the status itself and refuses if the device still has the queue.
      if (_HwxDalvDisableQueue(Handle, queue, HWX_TX_QUEUE) != HWX_STATUS_SUCCESS)
        HwxMaskedDebugPrint(kAreaQueues,
                            "Error in _HwxDalvFreeTransmitResources: Could not disable Tx queue "
                            "no %d\n",
                            queue);
      _HwxDalvFreeTransmitResourcesPerQueue(Handle, queue);
    }
  // The shared buffers are released once all queues have been dealt with, and also when there are
  // no queue records at all.
  return _HwxFreeTransmitBuffers(Handle);
}

HWX_STATUS _HwxDalvFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  const HWX_DALV_INTERFACE* dalv = Interface(Handle);
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  if (dalv->RxControl == nullptr) return result;
  // A queue that would not disable is still offered to the free, which
  // refuses it while the device has it (a card that has left the bus no
  // longer has it).
  for (UINT32 queue = 0; queue < dalv->NumberOfRxQueues; ++queue) {
    if (_HwxDalvDisableQueue(Handle, queue, HWX_RX_QUEUE) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaQueues,
                          "Error in _HwxDalvFreeReceiveResources: Could not disable Rx queue no "
                          "%d\n",
                          queue);
      // Remembers that a queue failed without ending the loop, so the queues after it are still
      // released.
      result = HWX_STATUS_QUEUE_DISABLE_FAILED;
    }
    _HwxDalvFreeReceiveResourcesPerQueue(Handle, queue);
  }
  return result;
}

namespace {

// Moves every buffer of release into target's arrays, each zeroed: false
// (with its message) when release lacks one or target counts none. Each
// buffer target held before takes the moved one's place in release, so
// every buffer keeps exactly one owner whether the move ends or fails.
bool MoveBuffers(DALV_RX_CONTROL_STRUCT& target, DALV_RX_CONTROL_STRUCT& release) {
  if (target.RxNumBuffers == 0) {
    HwxMaskedDebugPrint(kAreaQueues, "%s", kRxBuffersZero);
    return false;
  }
  for (UINT32 buffer = 0; buffer < target.RxNumBuffers; ++buffer) {
    // With 64 buffers wanted and 32 on offer, the first 32 are exchanged and the move fails at
    // index 32; the caller then releases or resets the target.
    if (buffer >= release.RxNumBuffers || release.RxBuffersVirtual[buffer] == nullptr) {
      HwxMaskedDebugPrint(kAreaQueues, "HwxDalvAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      return false;
    }
    // The virtual and physical addresses must move together, as the device writes to one and the
    // processor reads through the other. If the target has taken over release's record, both refer
    // to the same arrays and the swap changes nothing.
    std::swap(target.RxBuffersVirtual[buffer], release.RxBuffersVirtual[buffer]);
    std::swap(target.RxBuffersPhysical[buffer], release.RxBuffersPhysical[buffer]);
    // Clears out the frames that the previous queue received into the buffer.
    HwxKMemset(target.RxBuffersVirtual[buffer], 0, BufferBytes());
  }
  return true;
}

}  // namespace

HWX_STATUS _HwxDalvMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                                  UINT32 ReleaseQueue) {
  // Hands the buffers of one receive queue to another and starts the latter. What happens to each
  // queue's memory depends on whether the target had a ring of its own.
  DALV_RX_CONTROL_STRUCT* target = _HwxDalvRxQueue(Handle, AllocateQueue);
  DALV_RX_CONTROL_STRUCT* release = _HwxDalvRxQueue(Handle, ReleaseQueue);
  if (target == nullptr || release == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // A target without a ring takes release's record over: the memory stays
  // release's until the move is done, so a failed move frees none of it.
  const bool takenOver = target->RxDescVirtual == nullptr;
  // Copies the pointers and not the memory, so until one of the records is reset below, both name
  // the same ring and buffers and only one of them may be released.
  if (takenOver) *target = *release;
  if (release->RxBuffersVirtual == nullptr || !MoveBuffers(*target, *release)) {
    if (!takenOver) ReleaseReceiveMemory(Handle, target);
    *target = DALV_RX_CONTROL_STRUCT{};
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // A queue moved onto itself keeps what it holds. A queue whose record the
  // target took over hands all of it on; one that only gave its buffers
  // frees its ring, its arrays and the buffers the target held before.
  if (release != target) {
    // Skipped after a takeover, since the target now uses this very memory; release's record is
    // then just emptied.
    if (!takenOver) ReleaseReceiveMemory(Handle, release);
    *release = DALV_RX_CONTROL_STRUCT{};
  }
  // Must follow the move, because arming the ring writes the physical addresses of the buffers
  // into the descriptors.
  _HwxDalvSetupReceiveStructuresPerQueue(Handle, AllocateQueue);
  Interface(Handle)->CurrentRxQueue = AllocateQueue;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Set-up.

HWX_STATUS _HwxDalvSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                   DALV_TX_CONTROL_STRUCT* TxControl, UINT32 Queue) {
  // Brings a queue with a ring to its starting state. The ring, the bookkeeping, the tail and the
  // context are all reset before the enable, since the device works from them as soon as the queue
  // runs.
  DALV_TX_CONTROL_STRUCT& tx = *TxControl;
  if (tx.TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HwxKMemset(tx.TxDescVirtual, 0, tx.TxDescCount * kSlotBytes);
  // Assigns the queue to this physical function.
  Write(Handle, QueueRegister(DALV_QTX_CTL, Queue),
        _HwxDalvGetPhysicalFunctionIndex(Handle) << DALV_QTX_CTL_PF_INDX_SHIFT |
            DALV_QTX_CTL_PFQUEUE);
  tx.TxNextAvailDesc = 0;
  // All descriptors are free again; with BufferIndex filled below, none of them refers to a packet
  // buffer any longer.
  tx.TxNumDescAvail = tx.TxDescCount;
  std::fill_n(tx.BufferIndex, tx.TxDescCount, HWX_NO_TX_BUFFER);
  tx.TxOldestUsedDesc = 0;
  tx.TailOffset = 0;
  // Tail and head are both set to 0, which the device takes as an empty ring, so nothing is sent
  // until the tail moves.
  Write(Handle, QueueRegister(DALV_QTX_TAIL, Queue), 0);
  Write(Handle, QueueRegister(DALV_QTX_HEAD, Queue), 0);
  const dalv_hmc_obj_txq context = TransmitContext(Handle, tx);
  dalv_hw* hw = _HwxDalvHw(Handle);
  const auto index = static_cast<UINT16>(Queue);
  // The old context is cleared before the new one is written. Both results are kept, so the write
  // is attempted even after a failed clear and the status reports either failure.
  const bool cleared = dalv_clear_lan_tx_queue_context(hw, index) == DALV_SUCCESS;
  const bool written = dalv_set_lan_tx_queue_context(hw, index, &context) == DALV_SUCCESS;
  // The returned status covers the context only; _HwxDalvSetCurrentTxQueue checks the enable for
  // itself.
  _HwxDalvEnableQueue(Handle, Queue, HWX_TX_QUEUE);
  return cleared && written ? HWX_STATUS_SUCCESS : HWX_STATUS_CONFIGURATION_FAILED;
}

void _HwxDalvSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle) {
  const HWX_DALV_INTERFACE* dalv = Interface(Handle);
  // Queues without a ring are left as they are, because the per-queue set-up returns before
  // touching a register.
  for (UINT32 queue = 0; queue < dalv->NumberOfTxQueues; ++queue)
    if (DALV_TX_CONTROL_STRUCT* tx = _HwxDalvTxQueue(Handle, queue); tx != nullptr)
      _HwxDalvSetupTransmitStructuresPerQueue(Handle, tx, queue);
}

void _HwxDalvSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(Handle, Queue);
  // Needs both the ring and its buffers, as descriptors without buffer addresses would have the
  // device write to address 0. Otherwise it returns without a trace.
  if (rx == nullptr || rx->RxDescVirtual == nullptr || rx->RxBuffersPhysical == nullptr) return;
  rx->RxDescDoneCount = 0;
  // The descriptors are written before the context and the tail make them known to the device.
  ArmReceiveRing(*rx);
  const dalv_hmc_obj_rxq context = ReceiveContext(*rx);
  dalv_hw* hw = _HwxDalvHw(Handle);
  const auto index = static_cast<UINT16>(Queue);
  dalv_clear_lan_rx_queue_context(hw, index);
  dalv_set_lan_rx_queue_context(hw, index, &context);
  // One short of the full ring, because a tail equal to the head means empty: with 64 descriptors
  // the tail is 63 and the device gets 63 of them.
  rx->TailOffset = _HwxDalvRxDescriptors(*rx) - 1;
  Write(Handle, QueueRegister(DALV_QRX_TAIL, Queue), 0);
  Write(Handle, QueueRegister(DALV_QRX_TAIL, Queue), rx->TailOffset);
  _HwxDalvEnableQueue(Handle, Queue, HWX_RX_QUEUE);
  rx->RxDescTailIndex = 0;
}

void _HwxDalvSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle) {
  // Sets up queue 0 only, matching _HwxDalvAllocateReceiveResources, whereas the transmit version
  // goes through all queues.
  _HwxDalvSetupReceiveStructuresPerQueue(Handle, 0);
}

HWX_STATUS _HwxDalvSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  // Returns success whatever the single set-ups report; a queue's state can be read with
  // _HwxDalvIsQueueEnabled.
  _HwxDalvSetupTransmitStructures(Handle);
  _HwxDalvSetupReceiveStructures(Handle);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxDalvCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 largest = Read(Handle, DALV_PRTGL_MAXFRAME) >> DALV_PRTGL_MAXFRAME_SHIFT;
  // Limited to one buffer, so that a packet of this size fits in a single one. A device limit of
  // 9728 bytes stands with buffers of 12288 bytes and drops to 4096 with buffers of 4096.
  Handle->MaxPacketSize = std::min(largest, BufferBytes());
  return Handle->MaxPacketSize;
}

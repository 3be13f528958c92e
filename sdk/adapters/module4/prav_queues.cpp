// The module-4 family's queue objects: per port a control queue pair whose
// 64-byte operation entries create and destroy the completion queues, the
// completion event queue and the NIC queue pair; the completion waits and
// the doorbells.
#include <algorithm>
#include <cstring>
#include <limits>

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

// First NIC queue id of port 0. Each port takes a pair of ids from here, so LAN id 0 starts at 16
// and LAN id 1 at 18, while a port's control queues use the bare LAN id.
constexpr UINT32 kNicBaseId = 16;
// One size serves five rings. It is also the modulus for Cqptail and, through the Size fields, for
// the CEQ tail and the send ring's head, so a change here has to reach the size values written
// into the device contexts too.
constexpr UINT32 kRingEntries = 32;  // CQP, control CQ, CEQ, send and receive rings
// The send and the receive ring complete into this one queue. At 32 entries each they can have 64
// completions outstanding, which still fits into 66.
constexpr UINT32 kNicCqEntries = 66;
constexpr UINT32 kWqeBytes = 64;
constexpr UINT32 kWqRingBytes = kRingEntries * kWqeBytes;

// With the 10 ms step below, a status bit gets about 100 ms to appear before the caller sees a
// timeout.
constexpr UINT32 kStatusPolls = 10;
constexpr UINT32 kStatusPollMilliseconds = 10;

constexpr UINT32 kCqpContextSizeEnable = 0x400;
// The valid bit together with the ring size in the low bits: 0x80000000 | 32 = 0x80000020.
constexpr UINT32 kCeqValidAndSize = 0x80000000u | kRingEntries;
constexpr UINT32 kNicQpSizeEnable = 0x500;
constexpr UINT32 kLanIdShift = 12;

// Completion and event entries.
constexpr UINT32 kValid = 0x80000000u;
constexpr UINT32 kOperationDone = 1u << 8;
constexpr UINT32 kOpcodeMask = 0x3F;
// Bits 16 to 23 of a NIC completion word. Both NIC waits skip an entry with one of these set.
constexpr UINT32 kErrorBits = 0x00FF0000u;
// Tells the two kinds of entry in the shared NIC completion queue apart: set for a send, clear for
// a receive.
constexpr UINT32 kSendCompletion = 1u << 24;
constexpr UINT32 kLengthMask = 0xFFFF;
// At 10 microseconds a step, a send wait lasts up to about 100 ms and a receive wait, with 500
// attempts, about 5 ms.
constexpr UINT32 kSendWaitAttempts = 10000;
constexpr UINT32 kReceiveWaitAttempts = 500;
constexpr UINT32 kCompletionPollMicroseconds = 10;
constexpr UINT32 kControlWaitMilliseconds = 1;
constexpr UINT32 kCeqDestroyMilliseconds = 10;

constexpr UINT32 kBadQpMask = 0x900000;
constexpr UINT32 kCompletionMask = HWX_DEBUG_MASK_CONFIG_IOCTL;

// The first word of each operation entry: a constant with, for some, a
// parameter (the queue's size or the event queue's id) shifted in.
enum class Operation { kCreateCq, kDestroyCq, kCreateCeq, kDestroyCeq, kCreateQp, kDestroyQp };
// One row per Operation. A shift of 0 belongs to the operations that are called without a
// parameter.
struct FirstWordRow {
  UINT32 constant;
  UINT32 parameterShift;
};
// Indexed by the numeric value of Operation, so the rows must stay in the order of the
// enumerators.
constexpr FirstWordRow kFirstWords[] = {
    {0x403, 16},      // create completion queue: Size << 16
    {0x200405, 0},    // destroy completion queue
    {0x4016, 8},      // create event queue: CEQ id << 8
    {0x18, 8},        // destroy event queue: CEQ id << 8
    {0x258000, 0},    // create NIC queue pair
    {0x50002, 0},     // destroy NIC queue pair
};

UINT32 FirstWord(Operation operation, UINT32 parameter = 0) {
  const FirstWordRow& row = kFirstWords[static_cast<int>(operation)];
  // The shift binds tighter than the OR. Creating a completion queue of 66 entries gives 0x403 |
  // 66 << 16 = 0x420403, and creating event queue 1 gives 0x4016 | 1 << 8 = 0x4116.
  return row.constant | parameter << row.parameterShift;
}

HWX_PRAV_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxPravInterface(handle); }
UINT32 LanId(HWX_ADAPTER_HANDLE handle) { return _HwxPravHw(handle)->lan_id; }
PRAV_SW_CEQ_CONTEXT* Ceq(HWX_ADAPTER_HANDLE handle) {
  return static_cast<PRAV_SW_CEQ_CONTEXT*>(Interface(handle)->CeqSwContext);
}
PRAV_SW_CQ_CONTEXT* Cq(HWX_ADAPTER_HANDLE handle, UINT32 queueId) {
  // Record 0 is the port's control completion queue and record 1 its NIC completion queue.
  return static_cast<PRAV_SW_CQ_CONTEXT*>(Interface(handle)->CqSwContext) +
         _HwxPravGetIndexfromQueue(handle, queueId);
}
PRAV_SW_QP_CONTEXT* Qp(HWX_ADAPTER_HANDLE handle) {
  return static_cast<PRAV_SW_QP_CONTEXT*>(Interface(handle)->QpSwContext);
}

UINT64 PhysicalOf(const void* memory) {
  // A null pointer yields 0, so a caller can build an entry without testing the pointer first.
  return memory == nullptr ? 0 : HwxGetPhysicalMemoryAddress(const_cast<void*>(memory));
}

// What the device names a completion queue by in its event entries.
UINT64 ContextValue(const PRAV_SW_CQ_CONTEXT* cq) { return PhysicalOf(cq->CompletionCtx) >> 1; }

// ---------------------------------------------------------------------------
// The event queue.

prav_ceq_entry* CeqAtTail(PRAV_SW_CEQ_CONTEXT* ceq) {
  // Tail is the next slot software will look at. The device fills the ring, and software moves on
  // by clearing the slot's valid bit.
  return static_cast<prav_ceq_entry*>(ceq->BaseVirt) + ceq->Tail;
}
bool Valid(const prav_ceq_entry* entry) { return (entry->cq_context_high & kValid) != 0; }
UINT64 NamedContext(const prav_ceq_entry* entry) {
  // Joins the two halves after removing the valid bit from the upper one. The bit can live there
  // because a context value is an address shifted right by one, which leaves bit 63 free. For a
  // context at 0x100002000 the value is 0x80001000, so the event holds high 0x80000000 and low
  // 0x80001000.
  return UINT64{entry->cq_context_high & ~kValid} << 32 | entry->cq_context_low;
}
void ConsumeCeqEntry(PRAV_SW_CEQ_CONTEXT* ceq) {
  // The slot is cleared before the tail moves on; otherwise the old event would look new once the
  // tail has gone round from 31 to 0.
  CeqAtTail(ceq)->cq_context_high &= ~kValid;
  ceq->Tail = (ceq->Tail + 1) % ceq->Size;
}

// ---------------------------------------------------------------------------
// The control queue pair.

void PostControl(HWX_ADAPTER_HANDLE handle, const void* entry) {
  // The entry has to be in the ring before the doorbell is rung, since the doorbell tells the
  // device that there is work to fetch. The entry must be a full 64 bytes, because that many are
  // copied whatever its type.
  HWX_PRAV_INTERFACE* prav = Interface(handle);
  std::memcpy(static_cast<UINT8*>(prav->CqpBaseVirtual) + prav->Cqptail * kWqeBytes, entry,
              kWqeBytes);
  prav->Cqptail = (prav->Cqptail + 1) % kRingEntries;
  _HwxPravPostTransmitWorktoHw(handle, LanId(handle), 1);
}

// Polls the CQP status word for a bit, 10 times 10 ms apart.
bool PollCqpStatus(HWX_ADAPTER_HANDLE handle, UINT32 cqpId, UINT32 bit) {
  // The bit serves as both mask and expected value, so the poll succeeds as soon as it is set,
  // whatever the other status bits hold. Each control queue pair has its own register block, one
  // stride apart.
  return prav_poll_indexed(
      handle, cqpId * PRAV_IDX_CQP_STRIDE + PRAV_IDX_CQP_STATUS, bit, bit,
      {kStatusPolls, _HwxMilliseconds(kStatusPollMilliseconds), HwxPollOrder::kReadThenWait});
}

HWX_STATUS WaitControl(HWX_ADAPTER_HANDLE handle, UINT32 opcode, bool skipEvent = false) {
  // Control completions arrive in the queue whose id is the LAN id. The completion context is of
  // no interest to these callers, hence the null pointer.
  return _HwxPravCheckCompletionForControlWqe(handle, LanId(handle), opcode,
                                              skipEvent ? TRUE : FALSE, nullptr);
}

UINT64 ControlCompletionContext(HWX_ADAPTER_HANDLE handle) {
  return PhysicalOf(Cq(handle, LanId(handle))->CompletionCtx);
}

void FreeCompletionQueue(HWX_ADAPTER_HANDLE handle, PRAV_SW_CQ_CONTEXT* cq) {
  FreeDma(handle, cq->BaseVirt);
  cq->BasePhysical = 0;
  FreeDma(handle, cq->CompletionCtx);
}

void FreeQueuePairMemory(HWX_ADAPTER_HANDLE handle, PRAV_SW_QP_CONTEXT* qp) {
  FreeDma(handle, qp->SQ.BaseVirtual);
  FreeDma(handle, qp->RQ.BaseVirtual);
  qp->SQ.BasePhysical = qp->RQ.BasePhysical = 0;
  FreeDma(handle, qp->QpContext);
  qp->QpCtxPhysicalAddress = 0;
}

// Resets the record before allocating, so after a failure BaseVirtual is null. The caller then
// releases both rings through FreeQueuePairMemory.
HWX_STATUS AllocateWorkQueue(HWX_ADAPTER_HANDLE handle, PRAV_SW_WQ_CONTEXT& wq,
                             PRAV_SW_CQ_CONTEXT* cq) {
  wq = {};
  wq.BaseVirtual = AllocateDma(handle, kWqRingBytes, &wq.BasePhysical);
  wq.Size = kRingEntries;
  wq.CQPtr = cq;
  return wq.BaseVirtual == nullptr ? HWX_STATUS_RESOURCE_ALLOCATION_FAILED : HWX_STATUS_SUCCESS;
}

void FreeSwRecords(HWX_PRAV_INTERFACE* prav, HWX_ADAPTER_HANDLE handle) {
  // The event ring is reachable through its record alone, so it must go before the record does.
  // The null test lets this also clean up after a creation that failed at the first allocation.
  if (PRAV_SW_CEQ_CONTEXT* ceq = Ceq(handle); ceq != nullptr) FreeDma(handle, ceq->BaseVirt);
  FreeRecords<PRAV_SW_CEQ_CONTEXT>(prav->CeqSwContext);
  FreeRecords<PRAV_SW_CQ_CONTEXT>(prav->CqSwContext);
  FreeRecords<PRAV_SW_QP_CONTEXT>(prav->QpSwContext);
}

}  // namespace

// ---------------------------------------------------------------------------
// Ids.

UINT32 _HwxPravNicQueueId(HWX_ADAPTER_HANDLE Handle) { return kNicBaseId + 2 * LanId(Handle); }

UINT32 _HwxPravGetIndexfromQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId) {
  const UINT32 base = _HwxPravNicQueueId(Handle);
  // Ids below the port's NIC base fall to record 0, the control queue. On port 1 the base is 18,
  // so id 1 gives 0 and id 18 gives 1. Just two records exist, so id 19, which would give 2, must
  // not be passed.
  return QueueId < base ? 0 : QueueId - base + 1;
}

// ---------------------------------------------------------------------------
// Software records.

HWX_STATUS _HwxPravCreateSwQueueContext(HWX_ADAPTER_HANDLE Handle) {
  // Tries all the allocations first and checks them together, so a single clean-up path covers
  // every partial result. The event ring is made here and outlives the device objects; the other
  // rings are allocated when their object is created.
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  auto* ceq = AllocateRecords<PRAV_SW_CEQ_CONTEXT>(1);
  prav->CeqSwContext = ceq;
  if (ceq != nullptr) {
    ceq->BaseVirt =
        AllocateDma(Handle, kRingEntries * sizeof(prav_ceq_entry), &ceq->BasePhysical);
    ceq->Size = kRingEntries;
  }
  prav->CqSwContext = AllocateRecords<PRAV_SW_CQ_CONTEXT>(2);
  prav->QpSwContext = AllocateRecords<PRAV_SW_QP_CONTEXT>(1);
  if (ceq == nullptr || ceq->BaseVirt == nullptr || prav->CqSwContext == nullptr ||
      prav->QpSwContext == nullptr) {
    FreeSwRecords(prav, Handle);
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  return HWX_STATUS_SUCCESS;
}

void _HwxPravFreeSwQueueContext(HWX_ADAPTER_HANDLE Handle) {
  FreeSwRecords(Interface(Handle), Handle);
}

// Returns the records to their starting state without a new allocation. The event ring, its
// physical address and its size are kept. Pointers to the completion queues, the work queues and
// the contexts are overwritten and not freed, so that memory must already have been released by
// the destroy calls. CreateSwQueueContext must have succeeded before.
HWX_STATUS _HwxPravReinitializeSwQueueContext(HWX_ADAPTER_HANDLE Handle) {
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  HwxKMemset(ceq->BaseVirt, 0, ceq->Size * sizeof(prav_ceq_entry));
  ceq->Tail = 0;
  ceq->CeqContext = nullptr;
  HwxKMemset(Interface(Handle)->CqSwContext, 0, 2 * sizeof(PRAV_SW_CQ_CONTEXT));
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  qp->UnackedSqWqes = 0;
  qp->HeadUnackedSqWqe = 0;
  qp->QpContext = nullptr;
  qp->QpCtxPhysicalAddress = 0;
  qp->ReceiveDataPending = FALSE;
  qp->SQ = {};
  qp->RQ = {};
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Creating the objects.

HWX_STATUS _HwxPravCreateControlQueue(HWX_ADAPTER_HANDLE Handle, UINT32 CqpId) {
  // First step of bringing up the device objects, because the others are created by entries posted
  // to this ring. CqpId has to be the port's LAN id: PostControl and the later status polls use
  // the LAN id to address this queue pair.
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  HWX_PHYSICAL_ADDRESS contextPhysical = 0;
  HWX_PHYSICAL_ADDRESS queuePhysical = 0;
  prav->CqpContext = AllocateDma(Handle, sizeof(prav_control_qp_context), &contextPhysical);
  prav->CqpBaseVirtual = AllocateDma(Handle, kWqRingBytes, &queuePhysical);
  prav->Cqptail = 0;
  if (prav->CqpContext == nullptr || prav->CqpBaseVirtual == nullptr) {
    FreeDma(Handle, prav->CqpContext);
    FreeDma(Handle, prav->CqpBaseVirtual);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  auto* context = static_cast<prav_control_qp_context*>(prav->CqpContext);
  context->size_enable = kCqpContextSizeEnable;
  context->sq_address = queuePhysical;
  // The device gets the context's 64-bit address in two registers, and the context in turn points
  // to the ring. Both context fields are therefore filled in before these writes. An address of
  // 0x123456000 is written as high 0x1 and low 0x23456000.
  prav_write_indexed(Handle, CqpId * PRAV_IDX_CQP_STRIDE + PRAV_IDX_CQP_CONTEXT_HIGH,
                     static_cast<UINT32>(contextPhysical >> 32));
  prav_write_indexed(Handle, CqpId * PRAV_IDX_CQP_STRIDE + PRAV_IDX_CQP_CONTEXT_LOW,
                     static_cast<UINT32>(contextPhysical));
  // The ready bit shows that the device has taken the context. Without it both buffers are
  // released and no entry can be posted.
  if (PollCqpStatus(Handle, CqpId, PRAV_CQP_READY)) return HWX_STATUS_SUCCESS;
  FreeDma(Handle, prav->CqpContext);
  FreeDma(Handle, prav->CqpBaseVirtual);
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxPravCreateCompletionQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                         UINT32 CeqId) {
  // Serves both of the port's completion queues, and the id decides the ring size, the entry
  // layout and the way success is detected. The control queue needs just the control queue pair;
  // the NIC queue also needs the control completion queue and the event queue, since its wait
  // reads both.
  PRAV_SW_CQ_CONTEXT* cq = Cq(Handle, QueueId);
  const bool control = _HwxPravGetIndexfromQueue(Handle, QueueId) == 0;
  const UINT32 size = control ? kRingEntries : kNicCqEntries;
  const UINT32 entryBytes = control ? sizeof(prav_toe_cqe) : sizeof(prav_sq_cqe);
  cq->BaseVirt = AllocateDma(Handle, size * entryBytes, &cq->BasePhysical);
  cq->Size = size;
  cq->Ceq = Ceq(Handle);
  cq->Id = QueueId;
  if (cq->CompletionCtx == nullptr)
    cq->CompletionCtx = AllocateDma(Handle, sizeof(prav_cq_context), nullptr);
  if (cq->BaseVirt == nullptr || cq->CompletionCtx == nullptr) {
    FreeCompletionQueue(Handle, cq);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  const UINT64 contextAddress = PhysicalOf(cq->CompletionCtx);
  auto* context = static_cast<prav_cq_context*>(cq->CompletionCtx);
  *context = {};
  // The id sits in the upper byte above a low bit of 1, so id 16 becomes 0x1001. The field has 16
  // bits, which limits ids to 255.
  context->cq_bitmask = static_cast<UINT16>(QueueId << 8 | 1);
  context->cq_size = static_cast<UINT16>(size);
  context->cq_base = cq->BasePhysical;
  // Must match ContextValue, because the waits recognise this queue in the event ring by comparing
  // against that value.
  context->cq_context_value = contextAddress >> 1;

  prav_cq_cq_operation_wqe entry{};
  entry.opcode_cfgbits = FirstWord(Operation::kCreateCq, size);
  // Event queue id in the upper half, completion queue id in the lower: event queue 1 with queue
  // 18 gives 0x10012.
  entry.cq_ceq_id = CeqId << 16 | QueueId;
  entry.completion_ctx_address = contextAddress;
  entry.pbl_address = cq->BasePhysical;
  entry.cq_context_val = contextAddress >> 1;
  PostControl(Handle, &entry);

  // The control queue's own creation is confirmed by a status bit, because control completions are
  // read from the very queue being created. The NIC queue comes later and can be confirmed by a
  // normal control completion.
  if (control)
    return PollCqpStatus(Handle, LanId(Handle), PRAV_CQP_CONTROL_CQ_CREATED) ? HWX_STATUS_SUCCESS
                                                                             : HWX_STATUS_TIMEOUT;
  const HWX_STATUS status = WaitControl(Handle, create_cq);
  if (status != HWX_STATUS_SUCCESS) FreeCompletionQueue(Handle, cq);
  return status;
}

HWX_STATUS _HwxPravCreateCEQueue(HWX_ADAPTER_HANDLE Handle, UINT32 CeqId) {
  // Uses the ring made by CreateSwQueueContext and adds the device context to it. The control
  // completion queue must exist by now, as the entry names its context and the wait reads its
  // ring.
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  if (ceq->CeqContext == nullptr)
    ceq->CeqContext = AllocateDma(Handle, sizeof(prav_ceq_context), nullptr);
  if (ceq->CeqContext == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  auto* context = static_cast<prav_ceq_context*>(ceq->CeqContext);
  context->ceq_sz_valid = kCeqValidAndSize;
  context->ceq_tail = 0;
  context->ceq_base = ceq->BasePhysical;

  prav_cq_ceq_operation_wqe entry{};
  entry.opcode_cfgbits = FirstWord(Operation::kCreateCeq, CeqId);
  entry.ceqe_count = kRingEntries;
  entry.completion_ctx_address = ControlCompletionContext(Handle);
  entry.pbl_address = ceq->BasePhysical;
  PostControl(Handle, &entry);
  // The status bit only shows progress: the control completion decides.
  PollCqpStatus(Handle, LanId(Handle), PRAV_CQP_CEQ_CREATED);
  // Skips the event check, so just the control completion is examined and the event ring's tail
  // stays where it is. Later control operations expect an event at that tail.
  const HWX_STATUS status = WaitControl(Handle, create_ceq, true);
  if (status != HWX_STATUS_SUCCESS) FreeDma(Handle, ceq->CeqContext);
  return status;
}

HWX_STATUS _HwxPravCreateQueuePair(HWX_ADAPTER_HANDLE Handle, UINT32 QpId) {
  // A lower id would be mapped to record 0, tying the send and receive rings to the control
  // completion queue. For port 1 the smallest id accepted is 18.
  if (QpId < _HwxPravNicQueueId(Handle)) {
    HwxMaskedDebugPrint(kBadQpMask, "Bad QP id %d\n", QpId);
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  PRAV_SW_CQ_CONTEXT* nicCq = Cq(Handle, QpId);
  // Both rings report to the same NIC completion queue, which must have been created before. The
  // status is carried through the three allocations, so the first failure skips the rest and one
  // branch releases whatever was obtained.
  HWX_STATUS status = AllocateWorkQueue(Handle, qp->SQ, nicCq);
  if (status == HWX_STATUS_SUCCESS) status = AllocateWorkQueue(Handle, qp->RQ, nicCq);
  qp->PciFunc = LanId(Handle);
  qp->QpId = QpId;
  if (status == HWX_STATUS_SUCCESS && qp->QpContext == nullptr) {
    qp->QpContext = AllocateDma(Handle, sizeof(prav_nic_qp_context), &qp->QpCtxPhysicalAddress);
    if (qp->QpContext == nullptr) status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  if (status != HWX_STATUS_SUCCESS) {
    FreeQueuePairMemory(Handle, qp);
    return status;
  }
  auto* context = static_cast<prav_nic_qp_context*>(qp->QpContext);
  // The LAN id goes in from bit 12 upwards, above the size and enable bits: port 1 gives 0x1000 |
  // 0x500 = 0x1500.
  context->size_enable = LanId(Handle) << kLanIdShift | kNicQpSizeEnable;
  context->rsvd = 0;
  context->sq_address = qp->SQ.BasePhysical;
  context->rq_address = qp->RQ.BasePhysical;

  prav_cq_qp_operation_wqe entry{};
  entry.qptype_opcode_cfgbits = FirstWord(Operation::kCreateQp);
  entry.qp_id = QpId;
  // The entry names the NIC queue's context, although the result of the operation is still awaited
  // on the control completion queue.
  entry.completion_ctx_address = PhysicalOf(nicCq->CompletionCtx);
  entry.qp_context_address = qp->QpCtxPhysicalAddress;
  PostControl(Handle, &entry);
  status = WaitControl(Handle, create_qp);
  if (status != HWX_STATUS_SUCCESS) FreeQueuePairMemory(Handle, qp);
  return status;
}

// ---------------------------------------------------------------------------
// Destroying them.

HWX_STATUS _HwxPravDestroyQueuePair(HWX_ADAPTER_HANDLE Handle, UINT32 QpId) {
  if (QpId < _HwxPravNicQueueId(Handle)) {
    HwxMaskedDebugPrint(kBadQpMask, "Bad QP id %d\n", QpId);
    // A bad id counts as success here, unlike in CreateQueuePair: there is no such queue pair to
    // take down.
    return HWX_STATUS_SUCCESS;
  }
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  // A queue pair a start that failed part-way never made has nothing to
  // destroy.
  if (qp == nullptr || qp->QpContext == nullptr) return HWX_STATUS_SUCCESS;
  prav_cq_qp_operation_wqe entry{};
  entry.qptype_opcode_cfgbits = FirstWord(Operation::kDestroyQp);
  entry.qp_id = QpId;
  entry.completion_ctx_address = ControlCompletionContext(Handle);
  entry.qp_context_address = qp->QpCtxPhysicalAddress;
  PostControl(Handle, &entry);
  const HWX_STATUS status = WaitControl(Handle, destroy_qp);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "Completion for Destroy QP WQE errored out\n");
  FreeQueuePairMemory(Handle, qp);
  return status;
}

HWX_STATUS _HwxPravDestroyCompletionQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                          UINT32 CeqId) {
  PRAV_SW_CQ_CONTEXT* cq = Cq(Handle, QueueId);
  if (cq == nullptr || cq->CompletionCtx == nullptr) return HWX_STATUS_SUCCESS;
  const UINT64 contextAddress = PhysicalOf(cq->CompletionCtx);
  prav_cq_cq_operation_wqe entry{};
  entry.opcode_cfgbits = FirstWord(Operation::kDestroyCq);
  entry.cq_ceq_id = CeqId << 16 | QueueId;
  entry.completion_ctx_address = contextAddress;
  entry.pbl_address = cq->BasePhysical;
  entry.cq_context_val = contextAddress >> 1;
  PostControl(Handle, &entry);
  const bool control = _HwxPravGetIndexfromQueue(Handle, QueueId) == 0;
  // The control queue's own destruction is not awaited, since WaitControl would have to read the
  // answer from the ring that is going away.
  const HWX_STATUS status = control ? HWX_STATUS_SUCCESS : WaitControl(Handle, destroy_cq);
  FreeCompletionQueue(Handle, cq);
  return status;
}

HWX_STATUS _HwxPravDestroyCEQueue(HWX_ADAPTER_HANDLE Handle, UINT32 CeqId) {
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  if (ceq == nullptr || ceq->CeqContext == nullptr) return HWX_STATUS_SUCCESS;
  prav_cq_ceq_operation_wqe entry{};
  entry.opcode_cfgbits = FirstWord(Operation::kDestroyCeq, CeqId);
  entry.ceqe_count = kRingEntries;
  entry.completion_ctx_address = ControlCompletionContext(Handle);
  entry.pbl_address = ceq->BasePhysical;
  PostControl(Handle, &entry);
  // In the full teardown the control completion queue is already gone at this point, so no
  // completion can be read. A fixed wait gives the device time to finish before the context is
  // released.
  prav_msec_delay(kCeqDestroyMilliseconds);
  FreeDma(Handle, ceq->CeqContext);
  return HWX_STATUS_SUCCESS;
}

// Destroys the port's objects in the reverse order of their making; every
// step runs, and the first failure is the answer.
HWX_STATUS _HwxPravDestroyAllQueueAndHWContext(HWX_ADAPTER_HANDLE Handle) {
  HWX_PRAV_INTERFACE* prav = Interface(Handle);
  // Without the control ring no operation could have been posted, so there is nothing to destroy.
  if (prav->CqpBaseVirtual == nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 lan = LanId(Handle);
  const UINT32 nic = _HwxPravNicQueueId(Handle);
  // A braced list is evaluated from left to right, which guarantees the order of these calls. The
  // queue pair goes before the completion queue it reports to, and the control queue follows once
  // the last awaited completion has been read from it.
  const HWX_STATUS results[] = {
      _HwxPravDestroyQueuePair(Handle, nic),
      _HwxPravDestroyCompletionQueue(Handle, nic, lan),
      _HwxPravDestroyCompletionQueue(Handle, lan, lan),
      _HwxPravDestroyCEQueue(Handle, lan),
  };
  prav->Cqptail = 0;
  FreeDma(Handle, prav->CqpBaseVirtual);
  FreeDma(Handle, prav->CqpContext);
  // The results stand in call order, so the first match is the earliest failure; later ones are
  // dropped.
  const auto* failed = std::find_if(std::begin(results), std::end(results),
                                    [](HWX_STATUS s) { return s != HWX_STATUS_SUCCESS; });
  return failed == std::end(results) ? HWX_STATUS_SUCCESS : *failed;
}

// ---------------------------------------------------------------------------
// Completion waits.

HWX_STATUS _HwxPravCheckCompletionForControlWqe(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                                UINT32 Opcode, BOOLEAN SkipEventEntry,
                                                UINT64* CompletionContext) {
  // One fixed delay and then a single look: there is no retry, so an operation that takes longer
  // than this is reported as failed.
  prav_msec_delay(kControlWaitMilliseconds);
  PRAV_SW_CQ_CONTEXT* cq = Cq(Handle, QueueId);
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  if (!SkipEventEntry) {
    const prav_ceq_entry* event = CeqAtTail(ceq);
    // The event at the tail must name this queue. If it is missing or names another queue, the
    // call fails and leaves the event in place.
    if (!Valid(event) || NamedContext(event) != ContextValue(cq))
      return HWX_STATUS_INITIALIZATION_FAILED;
    ConsumeCeqEntry(ceq);
  }
  // Control completions are taken strictly in ring order at the tail, unlike the NIC waits, which
  // search the whole ring.
  const prav_toe_cqe& completion = static_cast<const prav_toe_cqe*>(cq->BaseVirt)[cq->Tail];
  const UINT32 word = completion.cqevalid_opcode;
  // Four conditions must hold: the entry is valid, carries no error code, has the done bit and
  // bears the opcode that was posted in its low six bits. On failure the tail stays put, though
  // the event has already been consumed.
  if ((word & kValid) == 0 || completion.error_code != 0 || (word & kOperationDone) == 0 ||
      (word & kOpcodeMask) != Opcode)
    return HWX_STATUS_INITIALIZATION_FAILED;
  cq->Tail = (cq->Tail + 1) % cq->Size;
  HwxMaskedDebugPrint(kCompletionMask, "QP ID in check completion for Control WQE %d\n",
                      completion.qp_id);
  HwxMaskedDebugPrint(kCompletionMask,
                      "Completion context in the CQE for Create Completion NIC QP  HIGH %x  LOW %x\n",
                      static_cast<UINT32>(completion.completion_ctx >> 32),
                      static_cast<UINT32>(completion.completion_ctx));
  if (CompletionContext != nullptr) *CompletionContext = completion.completion_ctx;
  // Hands the one slot just read back to the device, so that it can be filled again.
  _HwxPravPostCompletionEntriestoHw(Handle, QueueId, 1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravCheckCompletionForNICWqe(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                            BOOLEAN Send, UINT32, UINT32) {
  PRAV_SW_CQ_CONTEXT* cq = Cq(Handle, QueueId);
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  auto* entries = static_cast<prav_sq_cqe*>(cq->BaseVirt);
  const auto confirms = [](const prav_sq_cqe& e) {
    const UINT32 word = e.cqevalid_wqnum_err;
    // A word of 0x81000000 is a good send completion. 0x81010000 fails on its error bits, and
    // 0x80000040 is a received packet of 64 bytes.
    return (word & kValid) != 0 && (word & kErrorBits) == 0 && (word & kSendCompletion) != 0;
  };
  // The completions are host memory: no read of them answers all ones.
  prav_sq_cqe* found = nullptr;
  // Counts the passes for the failure message alone; the limit itself is kept by _HwxPollFor.
  UINT32 attempt = 0;
  _HwxPollFor(
      {kSendWaitAttempts, _HwxMicroseconds(kCompletionPollMicroseconds),
       HwxPollOrder::kWaitThenRead},
      [&] {
        ++attempt;
        // For a send, the completion ring is searched after an event for this queue has been
        // taken. With Send false the event ring is left untouched.
        if (Send) {
          const prav_ceq_entry* event = CeqAtTail(ceq);
          // Returning true here stops the polling but leaves found null, so the caller gets a
          // failure and the other queue's event stays in the ring.
          if (!Valid(event)) return false;
          // News of another queue ends the wait.
          if (NamedContext(event) != ContextValue(cq)) return true;
          ConsumeCeqEntry(ceq);
        }
        prav_sq_cqe* end = entries + cq->Size;
        prav_sq_cqe* hit = std::find_if(entries, end, confirms);
        if (hit != end) found = hit;
        return found != nullptr;
      });
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  PRAV_SW_QP_CONTEXT* qp = Qp(Handle);
  _HwxReleaseTransmitBufferAt(adapter, &qp->TxBufferIndex[qp->HeadUnackedSqWqe],
                              Interface(Handle)->CurrentTxQueue);
  // Moves on to the next outstanding send, wrapping from slot 31 to 0. The test keeps the unsigned
  // count from running below zero. This happens before the result is examined, so a failed wait
  // advances the head as well.
  if (qp->UnackedSqWqes != 0) {
    --qp->UnackedSqWqes;
    qp->HeadUnackedSqWqe = (qp->HeadUnackedSqWqe + 1) % qp->SQ.Size;
  }
  if (found == nullptr) {
    HwxMaskedDebugPrint(kCompletionMask,
                        "Failed to recieve CQE after Attempt %d in check for NIC completion WQE \n",
                        attempt);
    return HWX_STATUS_INITIALIZATION_FAILED;
  }
  *found = {};
  // Records the slot that was found, not the one after it. Neither NIC wait starts from Tail, as
  // both search from slot 0.
  cq->Tail = static_cast<UINT32>(found - entries);
  _HwxPravPostCompletionEntriestoHw(Handle, QueueId, 1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravCheckCompletionForReceiveWqe(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                                UINT32* Length) {
  PRAV_SW_CQ_CONTEXT* cq = Cq(Handle, QueueId);
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  // The same ring the send wait reads as prav_sq_cqe. It was allocated by that type's size, so
  // prav_rq_cqe must be equally large for the slots to line up.
  auto* entries = static_cast<prav_rq_cqe*>(cq->BaseVirt);
  bool invalidSeen = false;
  // The completions are host memory: no read of them answers all ones.
  const bool received = _HwxPollFor(
      {kReceiveWaitAttempts, _HwxMicroseconds(kCompletionPollMicroseconds),
       HwxPollOrder::kWaitThenRead},
      [&] {
        prav_ceq_entry* event = CeqAtTail(ceq);
        const bool valid = Valid(event);
        event->cq_context_high &= ~kValid;
        invalidSeen = invalidSeen || !valid;
        if (valid && !invalidSeen) ceq->Tail = (ceq->Tail + 1) % ceq->Size;
        // The search runs on every pass, with or without an event, so a packet is found even if
        // its event has not been seen.
        for (UINT32 i = 0; i < cq->Size; ++i) {
          prav_rq_cqe& entry = entries[i];
          const UINT32 word = entry.validbits_err_pktlen;
          if ((word & kValid) == 0 || (word & kErrorBits) != 0) continue;
          // A send completion stays in the ring untouched, so that CheckCompletionForNICWqe can
          // still find it.
          if ((word & kSendCompletion) != 0) {
            HwxMaskedDebugPrint(0x8, "Transmit CQE found\n");
            continue;
          }
          HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "receive CQE found\n");
          *Length = word & kLengthMask;
          // The length has been taken out by now: 0x80000040 yields 64. Clearing the slot keeps
          // the next call from returning the same packet again, and it must precede the doorbell
          // that lets the device reuse the slot.
          entry = {};
          _HwxPravPostCompletionEntriestoHw(Handle, QueueId, 1);
          return true;
        }
        return false;
      });
  return received ? HWX_STATUS_SUCCESS : HWX_STATUS_INITIALIZATION_FAILED;
}

HWX_STATUS _HwxPravClearAllCeqe(HWX_ADAPTER_HANDLE Handle, UINT32) {
  PRAV_SW_CEQ_CONTEXT* ceq = Ceq(Handle);
  // Until an entry is not valid: the ring is host memory, and the card
  // writes no more entries than it is given room for.
  _HwxPollFor({std::numeric_limits<UINT32>::max(), _HwxMilliseconds(kControlWaitMilliseconds),
               HwxPollOrder::kWaitThenRead},
              [ceq] {
                // Every read follows a 1 ms wait, so clearing three events takes about 4 ms: three
                // that consume and one that finds the ring empty. The second parameter is ignored.
                if (!Valid(CeqAtTail(ceq))) return true;
                ConsumeCeqEntry(ceq);
                return false;
              });
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravReturnAllCqeToHw(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId) {
  PRAV_SW_CQ_CONTEXT* cq = Cq(Handle, QueueId);
  auto* entries = static_cast<prav_sq_cqe*>(cq->BaseVirt);
  // Checks every slot rather than starting at Tail, because completions may lie anywhere in the
  // ring. Each valid one is cleared and returned singly, whatever its error bits or direction. The
  // NIC entry layout is assumed, so QueueId must be the NIC queue's.
  for (UINT32 i = 0; i < cq->Size; ++i) {
    if ((entries[i].cqevalid_wqnum_err & kValid) == 0) continue;
    entries[i] = {};
    _HwxPravPostCompletionEntriestoHw(Handle, QueueId, 1);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Doorbells.

HWX_STATUS _HwxPravPostCompletionEntriestoHw(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                             UINT32 Count) {
  // Count says how many slots software has finished with; the queue id fills the low bits. The
  // slots must have been read or cleared beforehand, as the device may then overwrite them.
  prav_write_direct(Handle, PRAV_CQ_DOORBELL,
                    PRAV_CQ_DOORBELL_BIT | Count << PRAV_CQ_DOORBELL_COUNT_SHIFT | QueueId);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravPostTransmitWorktoHw(HWX_ADAPTER_HANDLE Handle, UINT32 QpId, UINT32 Count) {
  // The send bit is what separates this from PostReceiveWorktoHw, which writes the same register.
  // The control ring uses this call too, with the LAN id as QpId.
  prav_write_direct(Handle, PRAV_QP_DOORBELL,
                    Count << PRAV_QP_DOORBELL_COUNT_SHIFT | PRAV_QP_DOORBELL_SEND | QpId);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravPostReceiveWorktoHw(HWX_ADAPTER_HANDLE Handle, UINT32 QpId, UINT32 Count) {
  // Without the send bit the count applies to the receive ring, so those entries must be filled in
  // before the call.
  prav_write_direct(Handle, PRAV_QP_DOORBELL, Count << PRAV_QP_DOORBELL_COUNT_SHIFT | QpId);
  return HWX_STATUS_SUCCESS;
}

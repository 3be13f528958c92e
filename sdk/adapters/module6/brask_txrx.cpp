// The switch-host family's queues: 128 transmit and 128 receive queues, each
// a descriptor ring in DMA memory with its block of registers. Allocation,
// set-up and freeing of rings and buffers, the transmit mode (pull: the
// device fetches after a tail write; push: software writes each descriptor
// into the device), resource methods, descriptor type, enables and the
// accessors of the queue records.
#include "module6/brask_txrx.h"

#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module6/brask_regs.h"
#include "module6/brask_shared_dispatch.h"
#include "txpool_i.h"

namespace {

// 15 KiB. Besides capping the buffer size in BufferBytes, it is the threshold in
// _HwxBraskSetupReceiveQueue that picks the register value for the largest buffers, so the two
// uses have to stay in step.
constexpr UINT32 kMaxBufferBytes = 15360;
constexpr UINT32 kDefaultTxDescriptors = 32;
// The defaults serve two paths: an allocation asked for with 0 or 0xFFFFFFFF, and a queue that
// gets its ring only when it is selected as the current one. All three are multiples of 8, so
// RoundUp8 leaves the ring sizes as they are.
constexpr UINT32 kDefaultRxDescriptors = 128;
constexpr UINT32 kDefaultPoolBuffers = 32;
// AllocateDma applies this to whatever it allocates, so receive buffers and the 4-byte head word
// start on a 4096-byte boundary too, not just the rings.
constexpr UINT32 kRingAlignment = 4096;
constexpr UINT32 kHeadWordBytes = 4;
constexpr UINT32 kTxDescriptorBytes = sizeof(HWX_GENERIC_DESCRIPTOR);
constexpr UINT32 kRxDescriptorBytes = sizeof(HWX_GENERIC_32BYTE_DESCRIPTOR);
// With kDisablePollMs this bounds the wait for one queue to stop: 21 reads, each after a 5 ms
// wait, come to about 105 ms.
constexpr UINT32 kDisablePolls = 21;
constexpr UINT32 kDisablePollMs = 5;
constexpr UINT32 kTransmitQueueType = 1;
// Transmit write-back, head/tail math and head write-back; receive
// write-back and head/tail math.
constexpr UINT32 kTxMethods = 7;
constexpr UINT32 kRxMethods = 3;
constexpr UINT32 kEmptyMask = 0x10018;
constexpr UINT32 kQueueErrorMask = HWX_DEBUG_MASK_DRIVER_MAPPING;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
HWX_BRASK_INTERFACE* Interface(HWX_ADAPTER_HANDLE handle) { return _HwxBraskInterface(handle); }

// Only 0 reads as pull; any other value prints as push.
const CHAR* ModeName(UINT32 mode) { return mode != 0 ? "Push" : "Pull"; }

// Both the transmit pool and the receive rings size their buffers with this, so a packet that fits
// one side fits the other. Where the platform can give only 4096 contiguous bytes the result is
// 4096, otherwise it stops at 15360.
UINT32 BufferBytes() { return std::min(HwxGetMaximumContiguousAllocationSize(), kMaxBufferBytes); }

// 33 becomes 40, and 40 stays 40. The addition can wrap: 0xFFFFFFF9 and above end up as 0, which
// is why the allocators test the rounded count for zero although AmountOr has already replaced a
// zero request.
UINT32 RoundUp8(UINT32 count) { return (count + 7) & ~7u; }

// 0 and 0xFFFFFFFF ask for the default.
UINT32 AmountOr(UINT32 amount, UINT32 fallback) {
  return amount == 0 || amount == 0xFFFFFFFF ? fallback : amount;
}

// A ring of count descriptors must fit 32-bit sizes.
bool RingFits(UINT32 count, UINT32 descriptorBytes) {
  // The product is formed in 64 bits because a 32-bit one would wrap and pass. At 32 bytes each,
  // 0x08000000 descriptors need 0x100000000 bytes and are refused, while 0x07FFFFF8 need
  // 0xFFFFFF00 and fit.
  return UINT64{count} * descriptorBytes <= 0xFFFFFFFFu;
}

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 reg) { return _HwxReadMacReg(handle, reg); }
HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  return hwxdev::HwxWriteMacRegister32(handle, reg, value);
}
// A read followed by a write, so the register's other bits keep their values. The two accesses are
// not one atomic step: a change made to the same register between them would be overwritten.
// ClearBits works the same way.
void SetBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  Write(handle, reg, Read(handle, reg) | bits);
}
void ClearBits(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 bits) {
  Write(handle, reg, Read(handle, reg) & ~bits);
}

// Returns zeroed memory the device can reach, or null. *physical is written only on success, so
// after a failure the caller's address field still holds its former value. The memory is the
// caller's to release with FreeDma.
template <typename T>
T* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT32 bytes, UINT64* physical) {
  HWX_PHYSICAL_ADDRESS address = 0;
  void* memory =
      _HwxAllocateDeviceDmaMemory(handle, bytes, kRingAlignment, &address, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  // Cleared before anyone sees it, so neither the device nor the software finds leftover bytes
  // that could pass for a finished descriptor or a head position.
  HwxKMemset(memory, 0, bytes);
  *physical = address;
  return static_cast<T*>(memory);
}

using hwxmemory::AllocateRecords;
using hwxmemory::FreeDma;
using hwxmemory::FreeRecords;

// The format must hold exactly two 32-bit conversions, high half first: 0x123456000 prints as
// 0x00000001'23456000.
void TraceRing(const CHAR* format, UINT64 physical) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, format, static_cast<UINT32>(physical >> 32),
                      static_cast<UINT32>(physical));
}

// The text goes in as an argument and not as the format, so a percent sign in it is printed and
// not interpreted.
void Trace(const CHAR* text) { HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, "%s", text); }

// A queue's enable: its control register and bit by direction.
struct QueueEnable {
  UINT32 reg;
  UINT32 bit;
};
// The queue number goes straight into the register offset without a range check; that is left to
// the caller. Transmit uses TXDCTL and receive RXQCTL, each with its own enable bit, and this lets
// enabling, disabling and querying share one path.
QueueEnable EnableOf(UINT32 queue, bool transmit) {
  return transmit ? QueueEnable{BRASK_QUEUE_REG(BRASK_TXDCTL, queue), BRASK_TXDCTL_ENABLE}
                  : QueueEnable{BRASK_QUEUE_REG(BRASK_RXQCTL, queue), BRASK_RXQCTL_ENABLE};
}

// Writes only when the bit is clear, so selecting a queue that already runs does not touch its
// control register.
void EnableQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, bool transmit) {
  const QueueEnable enable = EnableOf(queue, transmit);
  const UINT32 value = Read(handle, enable.reg);
  if ((value & enable.bit) == 0) Write(handle, enable.reg, value | enable.bit);
}

// Relies on three consecutive registers per queue: low half of the address, high half, then the
// ring length. A ring at 0x123456000 gives 0x23456000 and 1. The length is in bytes, not
// descriptors, so callers multiply by the descriptor size first.
void WriteBase(HWX_ADAPTER_HANDLE handle, UINT32 lowReg, UINT32 queue, UINT64 physical,
               UINT32 bytes) {
  Write(handle, BRASK_QUEUE_REG(lowReg, queue), static_cast<UINT32>(physical));
  Write(handle, BRASK_QUEUE_REG(lowReg + 1, queue), static_cast<UINT32>(physical >> 32));
  Write(handle, BRASK_QUEUE_REG(lowReg + 2, queue), bytes);
}

}  // namespace

// The range check for transmit queues. Null covers a missing interface, records not yet allocated
// and a number past the end; with 128 queues, 127 is the last that passes. The pointer leads into
// the interface's own array, so callers must not free it, and changes made through it are seen by
// later lookups.
BRASK_TX_CONTROL_STRUCT* _HwxBraskTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (brask == nullptr || brask->TxControl == nullptr || Queue >= brask->NumberOfTxQueues)
    return nullptr;
  return &brask->TxControl[Queue];
}

// The receive counterpart, checked against the receive count and array, which are separate from
// the transmit ones.
BRASK_RX_CONTROL_STRUCT* _HwxBraskRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (brask == nullptr || brask->RxControl == nullptr || Queue >= brask->NumberOfRxQueues)
    return nullptr;
  return &brask->RxControl[Queue];
}

UINT32 _HwxBraskBufferBytes() { return BufferBytes(); }

// ---------------------------------------------------------------------------
// Allocation.

HWX_STATUS _HwxBraskAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                              void*) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The packet buffer pool belongs to the adapter and is shared by the queues, so it is made only
  // while it is empty. A later call with another amount leaves it at its size and goes on to the
  // rings.
  if (adapter->TxControl.Count == 0) {
    // By default there is at least one buffer per queue: 128 queues give max(32, 128) = 128, while
    // 8 queues still give 32. An explicit amount is used as it stands, and the same number then
    // sets the descriptors of each ring below.
    const UINT32 buffers =
        AmountOr(AllocationAmount, std::max(kDefaultPoolBuffers, brask->NumberOfTxQueues));
    status = _HwxAllocateTransmitBuffers(adapter, buffers, BufferBytes(), 0);
    // A pool smaller than asked for is still usable, so that status does not stop the rings from
    // being allocated. If no queue records exist it is handed back to the caller; otherwise the
    // ring loop replaces it.
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
      return status;
  }
  if (brask->TxControl == nullptr) return status;
  const UINT32 amount = AmountOr(AllocationAmount, kDefaultTxDescriptors);
  for (UINT32 queue = 0; queue < brask->NumberOfTxQueues; ++queue) {
    status = _HwxBraskAllocateTransmitResourcesPerQueue(Handle, amount, queue);
    // The loop ends at the first failure. The failing queue has already released its own memory,
    // and the queues before it keep their rings.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kQueueErrorMask,
                          "%s: ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                          __func__, brask->NumberOfTxQueues, queue);
      break;
    }
  }
  return status;
}

// Can be called again: a ring that exists is kept with its count and Amount is ignored, so
// changing the size means freeing the queue first. The ring with its two shadow arrays and the
// head word are tested separately, and a failure in either part releases everything the queue
// holds.
HWX_STATUS _HwxBraskAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                                      UINT32 Queue) {
  BRASK_TX_CONTROL_STRUCT* tx = _HwxBraskTxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (tx->TxDescVirtual == nullptr) {
    // The count is stored before the checks because the allocations and later the set-up read it
    // from the record. A request for 100 is stored as 104.
    tx->TxDescCount = RoundUp8(AmountOr(Amount, kDefaultTxDescriptors));
    // Zero can only come from the wrap in RoundUp8. The same branch refuses a ring whose byte size
    // exceeds 32 bits, so the trace about a zero count appears for oversized requests as well.
    if (tx->TxDescCount == 0 || !RingFits(tx->TxDescCount, kTxDescriptorBytes)) {
      Trace("TX descriptor count is zero - skipping allocation.\n");
      _HwxBraskFreeTransmitResourcesPerQueue(Handle, Queue);
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    tx->TxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(
        Handle, tx->TxDescCount * kTxDescriptorBytes, &tx->TxDescPhysical);
    if (tx->TxDescVirtual != nullptr)
      TraceRing("TX descriptor ring at physical addr: 0x%08X'%08X\n", tx->TxDescPhysical);
    tx->TxDescStored = AllocateRecords<HWX_GENERIC_DESCRIPTOR>(tx->TxDescCount);
    tx->BufferIndex = AllocateRecords<UINT32>(tx->TxDescCount);
    // The three results are tested together, so one clean-up call covers any mix of success and
    // failure among them.
    if (tx->TxDescVirtual == nullptr || tx->TxDescStored == nullptr || tx->BufferIndex == nullptr) {
      _HwxBraskFreeTransmitResourcesPerQueue(Handle, Queue);
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    // Marks each descriptor as holding no pool buffer. _HwxBraskSetupTransmitQueue treats any
    // other value as a buffer to give back, so it must not run on an array that was not filled
    // this way.
    std::fill_n(tx->BufferIndex, tx->TxDescCount, HWX_NO_TX_BUFFER);
  }
  // One 32-bit word in DMA memory, apart from the ring, for the head write-back resource method.
  if (tx->TxHeadVirtual == nullptr) {
    tx->TxHeadVirtual = AllocateDma<UINT32>(Handle, kHeadWordBytes, &tx->TxHeadPhysical);
    if (tx->TxHeadVirtual == nullptr) {
      _HwxBraskFreeTransmitResourcesPerQueue(Handle, Queue);
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    TraceRing("TX head writeback at physical addr: 0x%08X'%08X\n", tx->TxHeadPhysical);
  }
  return HWX_STATUS_SUCCESS;
}

// Only queue 0 gets a ring and buffers here. The other receive queues get theirs in
// _HwxBraskSetCurrentRxQueue when first selected, which avoids the cost for idle queues: 128
// buffers of 15360 bytes take 1,966,080 bytes per queue.
HWX_STATUS _HwxBraskAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void*) {
  if (Interface(Handle)->RxControl == nullptr) return HWX_STATUS_SUCCESS;
  return _HwxBraskAllocateReceiveResourcesPerQueue(Handle, AllocationAmount, 0);
}

namespace {

// The common way out of a failed receive allocation: releases whatever the queue has so far and
// gives the status to return. A null trace means there is no message.
HWX_STATUS FailReceiveQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, const CHAR* trace) {
  if (trace != nullptr) Trace(trace);
  _HwxBraskFreeReceiveResourcesPerQueue(handle, queue);
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

}  // namespace

// Works in two stages, the ring with its stored copy and then one packet buffer per descriptor,
// each skipped if it is already there. A ring that is kept also keeps its count, and the buffer
// stage takes its size from that count and not from Amount.
HWX_STATUS _HwxBraskAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                                     UINT32 Queue) {
  BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (rx->RxDescVirtual == nullptr) {
    rx->RxDescCount = RoundUp8(AmountOr(Amount, kDefaultRxDescriptors));
    if (rx->RxDescCount == 0 || !RingFits(rx->RxDescCount, kRxDescriptorBytes))
      return FailReceiveQueue(Handle, Queue, "RX descriptor count is zero - skipping allocation.\n");
    Trace("Allocating RX descriptors ring\n");
    rx->RxDescVirtual = AllocateDma<HWX_GENERIC_32BYTE_DESCRIPTOR>(
        Handle, rx->RxDescCount * kRxDescriptorBytes, &rx->RxDescPhysical);
    if (rx->RxDescVirtual == nullptr) return FailReceiveQueue(Handle, Queue, nullptr);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING,
                        "RX descriptor ring at physical addr: 0x%08X'%08X (virtual: 0x%08X)\n",
                        static_cast<UINT32>(rx->RxDescPhysical >> 32),
                        static_cast<UINT32>(rx->RxDescPhysical),
                        static_cast<UINT32>(reinterpret_cast<uintptr_t>(rx->RxDescVirtual)));
    rx->RxDescStored = AllocateRecords<HWX_GENERIC_32BYTE_DESCRIPTOR>(rx->RxDescCount);
    if (rx->RxDescStored == nullptr) return FailReceiveQueue(Handle, Queue, nullptr);
  }
  if (rx->RxBuffersVirtual != nullptr) return HWX_STATUS_SUCCESS;
  Trace("Allocating RX Buffers\n");
  // Two parallel arrays: the physical addresses go into the descriptors during set-up, the virtual
  // ones are for software access. Entry n in both belongs to descriptor n, so neither may be
  // reordered alone.
  rx->RxBuffersPhysical = AllocateRecords<UINT64>(rx->RxDescCount);
  rx->RxBuffersVirtual = AllocateRecords<void*>(rx->RxDescCount);
  if (rx->RxBuffersPhysical == nullptr || rx->RxBuffersVirtual == nullptr)
    return FailReceiveQueue(Handle, Queue, nullptr);
  rx->RxNumBuffers = rx->RxDescCount;
  if (rx->RxNumBuffers == 0)
    return FailReceiveQueue(Handle, Queue, "RX buffers count is zero - skipping allocation.\n");
  for (UINT32 buffer = 0; buffer < rx->RxNumBuffers; ++buffer) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, "$$$ RX Buffer [%02d]:\n", buffer);
    // The physical address lands directly in the array slot with the same index, which keeps both
    // arrays matched without a second pass.
    rx->RxBuffersVirtual[buffer] =
        AllocateDma<UINT8>(Handle, BufferBytes(), &rx->RxBuffersPhysical[buffer]);
    if (rx->RxBuffersVirtual[buffer] == nullptr)
      return FailReceiveQueue(Handle, Queue,
                              "HwxBraskAllocateReceiveResources: Rx Buffer Alloc Failed\n");
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Freeing.

void _HwxBraskFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  BRASK_TX_CONTROL_STRUCT* tx = _HwxBraskTxQueue(Handle, Queue);
  if (tx == nullptr) return;
  if (tx->TxDescVirtual != nullptr) Trace("Freeing TX descriptors.\n");
  FreeDma(Handle, tx->TxDescVirtual);
  FreeRecords(tx->TxDescStored);
  if (tx->TxHeadVirtual != nullptr) Trace("Freeing TX Head write-back memory.\n");
  FreeDma(Handle, tx->TxHeadVirtual);
  FreeRecords(tx->BufferIndex);
}

void _HwxBraskFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, Queue);
  if (rx != nullptr) hwxmemory::FreeReceiveQueue(Handle, *rx, HWX_DEBUG_MASK_DRIVER_MAPPING);
}

HWX_STATUS _HwxBraskFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  // The shared pool is released first. If that fails, or there are no queue records, the function
  // returns before touching any queue.
  if (_HwxFreeTransmitBuffers(Adapter(Handle)) != HWX_STATUS_SUCCESS ||
      brask->TxControl == nullptr) {
    HwxMaskedDebugPrint(kQueueErrorMask, "%s: ERROR No resourcess allocated\n", __func__);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < brask->NumberOfTxQueues; ++queue) {
    // Disabling comes before freeing because an enabled queue may still fetch from its ring or
    // write back into it.
    status = _HwxBraskDisableQueue(Handle, queue, kTransmitQueueType);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kQueueErrorMask, "%s: ERROR disable queue %d failed\n", __func__, queue);
    _HwxBraskFreeTransmitResourcesPerQueue(Handle, queue);
  }
  return status;
}

HWX_STATUS _HwxBraskFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (brask->RxControl == nullptr) {
    HwxMaskedDebugPrint(kQueueErrorMask, "%s: ERROR No resourcess allocated\n", __func__);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  for (UINT32 queue = 0; queue < brask->NumberOfRxQueues; ++queue)
    _HwxBraskFreeReceiveResourcesPerQueue(Handle, queue);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Set-up.

HWX_STATUS _HwxBraskSetupReceiveQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr || rx->RxBuffersPhysical == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  rx->RxDescDoneCount = 0;
  rx->DescriptorType = HWX_DESC_ADVANCED;
  SetBits(Handle, BRASK_DMA_CTRL, BRASK_DMA_CTRL_RX_SETUP);
  // The same ring memory seen in the layout the device reads. The loop steps by the size of
  // brask_rx_desc while the length register is computed from kRxDescriptorBytes, so the two types
  // must have the same size.
  auto* ring = reinterpret_cast<brask_rx_desc*>(rx->RxDescVirtual);
  for (UINT32 index = 0; index < rx->RxDescCount; ++index) {
    // Clearing the whole descriptor first removes what the device wrote back over it earlier; a
    // stale status could otherwise be taken for a newly received packet. The stored copy is
    // cleared for the same reason.
    ring[index] = brask_rx_desc{};
    ring[index].q.pkt_addr = rx->RxBuffersPhysical[index];
    // Header and packet addresses name the same buffer, as each descriptor has just one.
    ring[index].q.hdr_addr = rx->RxBuffersPhysical[index];
    rx->RxDescStored[index] = HWX_GENERIC_32BYTE_DESCRIPTOR{};
  }
  WriteBase(Handle, BRASK_RDBAL, Queue, rx->RxDescPhysical, rx->RxDescCount * kRxDescriptorBytes);
  const UINT32 largest = HwxGetMaximumContiguousAllocationSize();
  // Tells the device how large each buffer is, following the same limit as BufferBytes. Below
  // 15360 the size is given in units of 1 << BRASK_SRRCTL_UNIT_SHIFT bytes, and the shift drops
  // any remainder, so the device is not told of more room than the buffer has.
  const UINT32 bufferControl = largest >= kMaxBufferBytes
                                   ? BRASK_SRRCTL_LARGEST
                                   : (largest >> BRASK_SRRCTL_UNIT_SHIFT) | BRASK_SRRCTL_BASE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING,
                      "Setting PCIE_SRRCTL to 0x%08x (sizeof(HWX_DESCRIPTOR)=%d)\n", bufferControl,
                      kRxDescriptorBytes);
  Write(Handle, BRASK_QUEUE_REG(BRASK_SRRCTL, Queue), bufferControl);
  Write(Handle, BRASK_QUEUE_REG(BRASK_RXQ_REG7, Queue), BRASK_RXQ_REG7_SETUP);
  // The register offsets are kept in the record, so code holding the record can reach head and
  // tail without working out the queue's register block again.
  rx->HeadOffset = BRASK_QUEUE_REG(BRASK_RDH, Queue);
  rx->TailOffset = BRASK_QUEUE_REG(BRASK_RDT, Queue);
  Write(Handle, rx->HeadOffset, 0);
  // One short of a full lap: for 128 descriptors the tail is 127, which hands the device 0 to 126.
  // A tail of 0 would equal the head, and that means an empty ring.
  Write(Handle, rx->TailOffset, rx->RxDescCount - 1);
  // The software's own position starts at descriptor 0, the first one the device fills. It is not
  // a copy of the tail register, which stands at count - 1 at this point.
  rx->RxDescTailIndex = 0;
  Write(Handle, BRASK_QUEUE_REG(BRASK_RXQ_REG3, Queue), 0);
  SetBits(Handle, BRASK_QUEUE_REG(BRASK_RXQCTL, Queue), BRASK_RXQCTL_SETUP);
  // The same value as before, repeated now that the control bits are set. _HwxBraskSetReceiveUnit
  // likewise writes the tail after its enable.
  Write(Handle, rx->TailOffset, rx->RxDescCount - 1);
  return HWX_STATUS_SUCCESS;
}

// Brings a queue to an empty, enabled state; the ring must exist. Pool buffers are given back
// before their indices are overwritten, ring address and head and tail are set before the enable,
// and the mode is chosen before the enable as well. Keep that order when adding steps.
HWX_STATUS _HwxBraskSetupTransmitQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  BRASK_TX_CONTROL_STRUCT* tx = _HwxBraskTxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HwxKMemset(tx->TxDescVirtual, 0, tx->TxDescCount * kTxDescriptorBytes);
  tx->TxNextAvailDesc = 0;
  // All descriptors are free, as nothing is queued; next and oldest both start at 0 to match the
  // head and tail registers below.
  tx->TxNumDescAvail = tx->TxDescCount;
  // The pool buffers the old descriptors held go back: a restart without a
  // reset would otherwise keep their uses for good.
  for (UINT32 index = 0; index < tx->TxDescCount; ++index)
    if (tx->BufferIndex[index] != HWX_NO_TX_BUFFER)
      _HwxReleaseTransmitBufferAt(Adapter(Handle), &tx->BufferIndex[index], Queue);
  std::fill_n(tx->BufferIndex, tx->TxDescCount, HWX_NO_TX_BUFFER);
  tx->TxOldestUsedDesc = 0;
  WriteBase(Handle, BRASK_TDBAL, Queue, tx->TxDescPhysical, tx->TxDescCount * kTxDescriptorBytes);
  tx->HeadOffset = BRASK_QUEUE_REG(BRASK_TDH, Queue);
  tx->TailOffset = BRASK_QUEUE_REG(BRASK_TDT, Queue);
  // Head equal to tail means there is nothing to send, so the device fetches nothing from the
  // zeroed ring when the queue is enabled.
  Write(Handle, tx->HeadOffset, 0);
  Write(Handle, tx->TailOffset, 0);
  Write(Handle, BRASK_QUEUE_REG(BRASK_TXQ_REG3, Queue), 0);
  Write(Handle, BRASK_QUEUE_REG(BRASK_TXQ_REG14, Queue), 1);
  Write(Handle, BRASK_QUEUE_REG(BRASK_TXQCTL, Queue), 0);
  // Multiplication binds before the OR: queue 5 gives 40 combined with the set-up bits.
  Write(Handle, BRASK_QUEUE_REG(BRASK_TXQ_REG12, Queue), Queue * 8 | BRASK_TXQ_REG12_SETUP);
  // Must come before the enable. A mode change writes the whole TXDCTL register and so clears the
  // enable bit; SetBits on the next line then adds the enable and leaves the push bit as it was.
  _HwxBraskSetQueueTxMode(Handle, Queue, Adapter(Handle)->TxMode);
  SetBits(Handle, BRASK_QUEUE_REG(BRASK_TXDCTL, Queue), BRASK_TXDCTL_ENABLE);
  return HWX_STATUS_SUCCESS;
}

// Receive queues first, then the map registers, then transmit queues. The results of the single
// queues are not collected, since a queue without a ring answers HWX_STATUS_RESOURCE_UNAVAILABLE,
// and that is the normal state of receive queues other than 0 after
// _HwxBraskAllocateReceiveResources.
HWX_STATUS _HwxBraskSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "%s: initializing receive structures for all RX queues\n", __func__);
  for (UINT32 queue = 0; queue < brask->NumberOfRxQueues; ++queue)
    _HwxBraskSetupReceiveQueue(Handle, queue);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Setting DGLORTMAP registers\n");
  for (UINT32 map = 0; map < BRASK_DGLORTMAP_COUNT; ++map)
    Write(Handle, BRASK_DGLORTMAP + map, BRASK_DGLORTMAP_DEFAULT);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "_HwxBraskSetupTxRxResources: Set TX mode on all queues to %s\n",
                      ModeName(Adapter(Handle)->TxMode));
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "%s: initializing transmit structures for all TX queues\n", __func__);
  for (UINT32 queue = 0; queue < brask->NumberOfTxQueues; ++queue)
    _HwxBraskSetupTransmitQueue(Handle, queue);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Transmit mode, methods and descriptor type.

HWX_STATUS _HwxBraskSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE TxMode) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Set the default TX mode to %s\n", ModeName(TxMode));
  Adapter(Handle)->TxMode = TxMode;
  return HWX_STATUS_SUCCESS;
}

HWX_TX_MODE _HwxBraskGetTxMode(HWX_ADAPTER_HANDLE Handle) { return Adapter(Handle)->TxMode; }

// Asks the device and not the record, so it shows the mode the queue really has, even if that
// differs from the adapter's default. A failed read gives HWX_TX_MODE_UNSUPPORTED.
UINT32 _HwxBraskGetQueueTxMode(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  UINT32 value = 0;
  if (hwxdev::HwxReadMacRegister32(Handle, BRASK_QUEUE_REG(BRASK_TXDCTL, Queue), &value) !=
      HWX_STATUS_SUCCESS)
    return HWX_TX_MODE_UNSUPPORTED;
  // Shifted down to bit 0 so that the result compares directly with a mode value.
  return (value & BRASK_TXDCTL_PUSH) >> BRASK_TXDCTL_PUSH_SHIFT;
}

HWX_STATUS _HwxBraskSetQueueTxMode(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 TxMode) {
  const UINT32 current = _HwxBraskGetQueueTxMode(Handle, Queue);
  // No write if the mode cannot be read or is already right; both count as success. Skipping the
  // write also keeps a running queue enabled, as the write below replaces the whole register.
  if (current == HWX_TX_MODE_UNSUPPORTED || current == TxMode) return HWX_STATUS_SUCCESS;
  // Either the push bit alone or 0 is written, so the enable bit goes too. The queue has to be
  // enabled again after a change of mode, as _HwxBraskSetupTransmitQueue does.
  const HWX_STATUS status = Write(Handle, BRASK_QUEUE_REG(BRASK_TXDCTL, Queue),
                                  TxMode != 0 ? BRASK_TXDCTL_PUSH : 0);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kQueueErrorMask, "Error: Setting TX mode = %s on queue %d failed.\n",
                        ModeName(TxMode), Queue);
  return status;
}

// Stops at the first queue whose write fails; the ones before it stay in the new mode. Reading
// queue 0 back is a check for the trace only and does not alter the returned status.
HWX_STATUS _HwxBraskSetTxModeInAllQueues(HWX_ADAPTER_HANDLE Handle, UINT32 TxMode) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY,
                      "_HwxBraskSetTxModeInAllQueues: Set TX mode on all queues to %s\n",
                      ModeName(TxMode));
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < Interface(Handle)->NumberOfTxQueues; ++queue) {
    status = _HwxBraskSetQueueTxMode(Handle, queue, TxMode);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  const UINT32 first = _HwxBraskGetQueueTxMode(Handle, 0);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Queue 0 is in %s mode.\n", ModeName(first));
  if (first != TxMode)
    HwxMaskedDebugPrint(kQueueErrorMask,
                        "Error: queue 0 TX mode=%s is different than TxMode to set = %s\n",
                        ModeName(first), ModeName(TxMode));
  return status;
}

HWX_STATUS _HwxBraskSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  return _HwxSetResourceMethod(Adapter(Handle), Method, Transmit, HWX_DEBUG_MASK_ENTRY);
}

// One bit per method: 7 sets three bits for transmit, 3 sets two for receive, which has no head
// write-back.
UINT32 _HwxBraskGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? kTxMethods : kRxMethods;
}

// Only the advanced layout is accepted. Queues already marked so are skipped, because setting one
// up again would clear its ring and move head and tail back to the start. A queue with no ring is
// only marked, as there are no descriptors to rewrite.
HWX_STATUS _HwxBraskSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (Type != HWX_DESC_ADVANCED || brask->RxControl == nullptr || brask->NumberOfRxQueues == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 queue = 0; queue < brask->NumberOfRxQueues; ++queue) {
    BRASK_RX_CONTROL_STRUCT& rx = brask->RxControl[queue];
    if (rx.DescriptorType == HWX_DESC_ADVANCED) continue;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "Setting descriptor type %d in queue %d\n", Type, queue);
    rx.DescriptorType = HWX_DESC_ADVANCED;
    if (rx.RxDescVirtual != nullptr) _HwxBraskSetupReceiveQueue(Handle, queue);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_DESCRIPTOR_TYPE _HwxBraskGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  const BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, brask->CurrentRxQueue);
  // Without a record for the current queue the answer is the legacy type, not an error.
  const HWX_DESCRIPTOR_TYPE type = rx != nullptr ? rx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "Getting RX descriptor type %d for queue %d\n", type,
                      brask->CurrentRxQueue);
  return type;
}

// ---------------------------------------------------------------------------
// Queues and units.

HWX_STATUS _HwxBraskDisableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 Type) {
  const bool transmit = Type == kTransmitQueueType;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s. Disabling %5d %s queue.\n", __func__,
                      Queue, transmit ? "Transmit" : "Receive ");
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (Queue >= (transmit ? brask->NumberOfTxQueues : brask->NumberOfRxQueues))
    return HWX_STATUS_INVALID_PARAMETER;
  const QueueEnable enable = EnableOf(Queue, transmit);
  UINT32 value = Read(Handle, enable.reg);
  if ((value & enable.bit) == 0) return HWX_STATUS_SUCCESS;
  if (transmit) {
    const UINT32 head = Read(Handle, BRASK_QUEUE_REG(BRASK_TDH, Queue));
    const UINT32 tail = Read(Handle, BRASK_QUEUE_REG(BRASK_TDT, Queue));
    // Descriptors between head and tail have not been sent yet. This is only reported; the queue
    // is disabled all the same.
    if (head != tail)
      HwxMaskedDebugPrint(0x18, "_HwxBraskDisableQueue: Warning: TDH = %d, TDT = %d.\n", head, tail);
  }
  Write(Handle, enable.reg, value & ~enable.bit);
  // The wait comes before each read, so even a queue that stops at once costs one 5 ms interval.
  // Only the enable bit is looked at; other bits of the register may change meanwhile.
  if (_HwxPollAdapter(
          Handle, {kDisablePolls, _HwxMilliseconds(kDisablePollMs), HwxPollOrder::kWaitThenRead},
          [&] { return Read(Handle, enable.reg); },
          [&](UINT32 read) { return (read & enable.bit) == 0; }))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kQueueErrorMask, "%s: Error could not disable the %s queue no %d\n", __func__,
                      transmit ? "Tx" : "Rx", Queue);
  return HWX_STATUS_QUEUE_DISABLE_FAILED;
}

HWX_STATUS _HwxBraskDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return _HwxBraskDisableQueue(Handle, Queue, 0);
}

// On enable the current queue is selected before the unit's bit is set. On disable the order is
// reversed: queues first, then the unit. Each queue may take its full 105 ms, so 128 queues that
// do not stop add up to about 13.4 seconds.
HWX_STATUS _HwxBraskSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s (to %s)\n", __func__,
                      Enable ? "Enable" : "DISABLE");
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (Enable) {
    hwxdev::HwxSetCurrentTxQueue(Handle, brask->CurrentTxQueue);
    SetBits(Handle, BRASK_DMA_CTRL, BRASK_DMA_CTRL_TX_ENABLE);
    return HWX_STATUS_SUCCESS;
  }
  for (UINT32 queue = 0; queue < brask->NumberOfTxQueues; ++queue)
    _HwxBraskDisableQueue(Handle, queue, kTransmitQueueType);
  ClearBits(Handle, BRASK_DMA_CTRL, BRASK_DMA_CTRL_TX_ENABLE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s (to %s)\n", __func__,
                      Enable ? "Enable" : "DISABLE");
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  if (Enable) {
    hwxdev::HwxSetCurrentRxQueue(Handle, brask->CurrentRxQueue);
    SetBits(Handle, BRASK_DMA_CTRL, BRASK_DMA_CTRL_RX_ENABLE);
    // Hands the descriptors to the device again now that the unit runs: tail 127 for a ring of
    // 128. Without a ring there is no valid count, so the tail is left alone.
    if (const BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, brask->CurrentRxQueue);
        rx != nullptr && rx->RxDescVirtual != nullptr)
      Write(Handle, BRASK_QUEUE_REG(BRASK_RDT, brask->CurrentRxQueue), rx->RxDescCount - 1);
    return HWX_STATUS_SUCCESS;
  }
  for (UINT32 queue = 0; queue < brask->NumberOfRxQueues; ++queue)
    _HwxBraskDisableQueue(Handle, queue, 0);
  ClearBits(Handle, BRASK_DMA_CTRL, BRASK_DMA_CTRL_RX_ENABLE);
  return HWX_STATUS_SUCCESS;
}

// Makes a queue usable on first selection: with no ring it gets one of 32 descriptors and is set
// up. A queue that has a ring is only enabled, so switching back and forth keeps its position and
// pending descriptors.
HWX_STATUS _HwxBraskSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  BRASK_TX_CONTROL_STRUCT* tx = _HwxBraskTxQueue(Handle, QueueNumber);
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Interface(Handle)->CurrentTxQueue = QueueNumber;
  if (tx->TxDescVirtual == nullptr) {
    const HWX_STATUS status =
        _HwxBraskAllocateTransmitResourcesPerQueue(Handle, kDefaultTxDescriptors, QueueNumber);
    if (status != HWX_STATUS_SUCCESS) return status;
    _HwxBraskSetupTransmitQueue(Handle, QueueNumber);
  }
  EnableQueue(Handle, QueueNumber, true);
  return HWX_STATUS_SUCCESS;
}

// Follows the transmit version with a ring of 128 descriptors and their buffers. A queue without a
// record gives HWX_STATUS_INVALID_ADAPTER_HANDLE here, where transmit gives
// HWX_STATUS_INVALID_PARAMETER, so callers should not test for one code on both sides.
HWX_STATUS _HwxBraskSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, QueueNumber);
  if (rx == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  Interface(Handle)->CurrentRxQueue = QueueNumber;
  if (rx->RxDescVirtual == nullptr) {
    const HWX_STATUS status =
        _HwxBraskAllocateReceiveResourcesPerQueue(Handle, kDefaultRxDescriptors, QueueNumber);
    if (status != HWX_STATUS_SUCCESS) return status;
    _HwxBraskSetupReceiveQueue(Handle, QueueNumber);
  }
  EnableQueue(Handle, QueueNumber, false);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxBraskGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->CurrentTxQueue;
}
UINT32 _HwxBraskGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->CurrentRxQueue;
}
UINT32 _HwxBraskGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->NumberOfTxQueues;
}
UINT32 _HwxBraskGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return Interface(Handle)->NumberOfRxQueues;
}

// Read from the device at each call, not remembered. The number is not checked against the queue
// count, so the caller has to pass a valid one.
BOOLEAN _HwxBraskIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
  const QueueEnable enable = EnableOf(QueueNumber, Transmit != FALSE);
  return (Read(Handle, enable.reg) & enable.bit) != 0;
}

// ---------------------------------------------------------------------------
// Accessors.

using hwxmemory::CopyRecord;

// The lookup result goes to CopyRecord unchecked, here and in the three functions below, so a
// queue without a record reaches the helper as null. Control is untyped: the caller must pass room
// for the record of the matching direction.
HWX_STATUS _HwxBraskGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyRecord(_HwxBraskTxQueue(Handle, Interface(Handle)->CurrentTxQueue), Control);
}
HWX_STATUS _HwxBraskGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return CopyRecord(_HwxBraskRxQueue(Handle, Interface(Handle)->CurrentRxQueue), Control);
}
HWX_STATUS _HwxBraskGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                  void* Control) {
  return CopyRecord(_HwxBraskTxQueue(Handle, QueueNumber), Control);
}
HWX_STATUS _HwxBraskGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                  void* Control) {
  return CopyRecord(_HwxBraskRxQueue(Handle, QueueNumber), Control);
}

// Reports the count after rounding, so a request for 100 descriptors shows as 104. The output is
// zeroed before the lookup, so a caller that ignores the status reads 0 and not an old number.
HWX_STATUS _HwxBraskGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Count = 0;
  const BRASK_TX_CONTROL_STRUCT* tx = _HwxBraskTxQueue(Handle, Interface(Handle)->CurrentTxQueue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *Count = tx->TxDescCount;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Count = 0;
  const BRASK_RX_CONTROL_STRUCT* rx = _HwxBraskRxQueue(Handle, Interface(Handle)->CurrentRxQueue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *Count = rx->RxDescCount;
  return HWX_STATUS_SUCCESS;
}

// Takes the size of one buffer as the limit, so a packet of maximum size needs no second
// descriptor. The value is stored in the adapter as well as returned, so the call changes state.
UINT32 _HwxBraskCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle) {
  Adapter(Handle)->MaxPacketSize = BufferBytes();
  return Adapter(Handle)->MaxPacketSize;
}

// Reads nothing from the device: the 0 is fixed and does not show that no failures occurred.
UINT32 _HwxBraskGetHwStatFailures(HWX_ADAPTER_HANDLE) {
  HwxMaskedDebugPrint(kEmptyMask, "Entering ***EMPTY*** %s\n", __func__);
  return 0;
}

HWX_STATUS _HwxBraskSetStoreBadPacket(HWX_ADAPTER_HANDLE, BOOLEAN) {
  HwxMaskedDebugPrint(kEmptyMask, "Entering ***EMPTY*** %s\n", __func__);
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxBraskSetMacAddress(HWX_ADAPTER_HANDLE, UINT32, UINT8*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// Neither flag is looked at: transmit and receive statistics are refreshed together through the
// shared code, whatever the caller asks for.
HWX_STATUS _HwxBraskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN, BOOLEAN) {
  HWX_BRASK_INTERFACE* brask = Interface(Handle);
  brask_update_hw_stats(&brask->Shared, &brask->HwStats);
  return HWX_STATUS_SUCCESS;
}

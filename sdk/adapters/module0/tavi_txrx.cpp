// The 1G family's transmit and receive rings (tavi_txrx.h).
#include "module0/tavi_txrx.h"

#include <algorithm>
#include <iterator>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_services.h"
#include "txpool_i.h"

using namespace tavi_queues;
namespace {

// Gives the transmit and receive queues their descriptor rings and buffers, programs those rings
// into the registers and switches queues and units on and off. The state lives in one control
// record per queue, reached through _HwxTaviTxQueue and _HwxTaviRxQueue, plus the transmit buffer
// pool the adapter holds for all queues. Allocation comes first, then the structure setup, which
// resets the record and writes the registers, then the units; setup passes over a queue without a
// ring. The MAC type decides at nearly every step which registers are used, so a change for one
// generation has to be checked against the others.
constexpr UINT32 kMaxBufferSize = 0x4000;
constexpr UINT32 kRingAlignment = 4096;
constexpr UINT32 kRxBufferAlignment = 256;
constexpr UINT32 kHeadWordAlignment = 16;
constexpr UINT32 kDefaultPoolBuffers = 64;
// Ring sizes used when the caller asks for the default: queue 0 gets the larger ring, further
// queues a smaller one. They are multiples of 8 already, so Rounded leaves them as they are.
constexpr UINT32 kDefaultTxQueue0 = 32;
constexpr UINT32 kDefaultTxOthers = 8;
constexpr UINT32 kDefaultRxQueue0 = 64;
constexpr UINT32 kDefaultRxOthers = 16;

// Trace masks.
constexpr UINT32 kAllocationMask = 0x200000;
constexpr UINT32 kHeadWriteBackMask = 0x8;
constexpr UINT32 kReceiveSetupMask = 0x800;
constexpr UINT32 kSplitControlMask = 0x100800;
constexpr UINT32 kMethodMask = 0x18;
constexpr UINT32 kUnitMask = 0x200;

// Registers beyond the queue blocks.
constexpr UINT32 kReceiveAddresses = 15;

// Receive defaults.
constexpr UINT32 kRctlDefaults = 0x04000020;  // strip CRC, long packets
// From this buffer size on, types from T121 leave the RCTL size bits alone and rely on the split
// control register, which takes the size in KB.
constexpr UINT32 kSmallestExtendedSize = 4096;
constexpr UINT32 kPlainBufferSize = 2048;
constexpr UINT32 kKbShift = 10;

struct RctlSize {
  UINT32 Bytes;
  UINT32 Bits;
};
// Matched on the exact byte count, not on a range: 2048 gives no bits at all, while 3000 is not in
// the table and gets kRctlOtherSize.
constexpr RctlSize kRctlSizes[] = {
    {512, 0x20000}, {1024, 0x10000}, {2048, 0}, {4096, 0x2030000}, {8192, 0x2020000},
    {16384, 0x2010000},
};
constexpr UINT32 kRctlOtherSize = 0x30000;

// Transmit defaults.
constexpr UINT32 kTctlDefaults = 0x3F0F8;
constexpr UINT32 kTipgT103 = 0x00A0080A;
constexpr UINT32 kTipgCopper = 0x00602008;
constexpr UINT32 kTipgOther = 0x00602009;

// Two amounts mean "use the default": 0 and all ones.
bool IsDefault(UINT32 amount) { return amount == 0 || amount == 0xFFFFFFFF; }
// Rounds up to a multiple of 8 descriptors: 30 becomes 32, and 32 stays 32. An amount within 7 of
// the 32-bit limit wraps to 0, which RingFits then refuses.
UINT32 Rounded(UINT32 amount) { return (amount + 7) & ~UINT32{7}; }
// Refuses an empty ring and one larger than a single contiguous allocation. The product is formed
// in 64 bits so that a huge count cannot wrap to a small size and pass; callers may therefore do
// the same multiplication in 32 bits afterwards.
bool RingFits(UINT32 count) {
  return count != 0 &&
         UINT64{count} * sizeof(HWX_GENERIC_DESCRIPTOR) <= HwxGetMaximumContiguousAllocationSize();
}

template <typename T>
T* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT32 bytes, UINT32 alignment, UINT64* physical) {
  void* memory =
      _HwxAllocateDeviceDmaMemory(handle, bytes, alignment, physical, __FILE__, __LINE__);
  if (memory != nullptr) HwxKMemset(memory, 0, bytes);
  return static_cast<T*>(memory);
}

template <typename T>
void FreeDma(HWX_ADAPTER_HANDLE handle, T*& memory, UINT64& physical) {
  hwxmemory::FreeDma(handle, memory);
  physical = 0;
}

void TraceAddress(const CHAR* line, UINT64 physical) {
  HwxMaskedDebugPrint(kAllocationMask, line, static_cast<UINT32>(physical >> 32),
                      static_cast<UINT32>(physical));
}

// Splits the bus address over two registers and gives the length in bytes, not descriptors. An
// address of 0x123456000 goes out as low 0x23456000 and high 0x1.
void WriteRing(HWX_ADAPTER_HANDLE handle, UINT32 block, UINT64 physical, UINT32 count) {
  hwxdev::HwxWriteMacRegister32(handle, block + TAVI_BASE_LOW, static_cast<UINT32>(physical));
  hwxdev::HwxWriteMacRegister32(handle, block + TAVI_BASE_HIGH,
                                static_cast<UINT32>(physical >> 32));
  hwxdev::HwxWriteMacRegister32(handle, block + TAVI_LENGTH,
                                count * sizeof(HWX_GENERIC_DESCRIPTOR));
}

// Also the cleanup for a queue whose allocation stopped half way, so it looks at each part by
// itself and does not assume that a ring implies buffers.
void FreeReceiveQueue(HWX_ADAPTER_HANDLE handle, GORV_RX_CONTROL_STRUCT& rx) {
  if (rx.RxDescVirtual != nullptr) HwxMaskedDebugPrint(kAllocationMask, "Freeing RX descriptors.\n");
  FreeDma(handle, rx.RxDescVirtual, rx.RxDescPhysical);
  if (rx.RxBuffersVirtual != nullptr) {
    HwxMaskedDebugPrint(kAllocationMask, "Freeing RX buffers.\n");
    // The buffers go before the pointer table that lists them, and RxNumBuffers must still hold
    // its count here; it is zeroed at the very end.
    for (UINT32 i = 0; i < rx.RxNumBuffers; ++i) hwxmemory::FreeDma(handle, rx.RxBuffersVirtual[i]);
  }
  hwxmemory::FreeRecords(rx.RxBuffersVirtual);
  hwxmemory::FreeRecords(rx.RxBuffersPhysical);
  hwxmemory::FreeRecords<HWX_GENERIC_DESCRIPTOR>(rx.RxDescStored);
  rx.RxNumBuffers = 0;
}

// Allocates the ring and an equally long array of stored descriptors in ordinary memory. A failure
// may leave the first without the second; the caller releases both.
HWX_STATUS AllocateReceiveRing(HWX_ADAPTER_HANDLE handle, GORV_RX_CONTROL_STRUCT& rx,
                               UINT32 amount) {
  const UINT32 count = Rounded(amount);
  if (!RingFits(count)) {
    HwxMaskedDebugPrint(kAllocationMask, "RX descriptor count is zero - skipping allocation.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The rounded count is what everything later works with: the buffer tables, the length register
  // and the tail are all derived from RxDescCount.
  rx.RxDescCount = count;
  rx.RxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(
      handle, count * sizeof(HWX_GENERIC_DESCRIPTOR), kRingAlignment, &rx.RxDescPhysical);
  if (rx.RxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  TraceAddress("RX descriptor ring at physical addr: 0x%08X'%08X\n", rx.RxDescPhysical);
  rx.RxDescStored = hwxmemory::AllocateRecords<HWX_GENERIC_DESCRIPTOR>(count);
  return rx.RxDescStored != nullptr ? HWX_STATUS_SUCCESS : HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// One buffer for each descriptor, so the ring must have been allocated first to fix RxDescCount. A
// failure leaves the buffers obtained so far in the record for FreeReceiveQueue.
HWX_STATUS AllocateReceiveBuffers(HWX_ADAPTER_HANDLE handle, GORV_RX_CONTROL_STRUCT& rx) {
  rx.RxBuffersPhysical = hwxmemory::AllocateRecords<UINT64>(rx.RxDescCount);
  rx.RxBuffersVirtual = hwxmemory::AllocateRecords<void*>(rx.RxDescCount);
  if (rx.RxBuffersPhysical == nullptr || rx.RxBuffersVirtual == nullptr) {
    HwxMaskedDebugPrint(kAllocationMask, "RX buffers count is zero - skipping allocation.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Set before the loop, so that a failure part way through still lets the release walk the
  // buffers already allocated.
  rx.RxNumBuffers = rx.RxDescCount;
  for (UINT32 i = 0; i < rx.RxNumBuffers; ++i) {
    rx.RxBuffersVirtual[i] = AllocateDma<void>(handle, _HwxTaviBufferSize(), kRxBufferAlignment,
                                               &rx.RxBuffersPhysical[i]);
    if (rx.RxBuffersVirtual[i] == nullptr) {
      HwxMaskedDebugPrint(kAllocationMask,
                          "_HwxTaviAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// Turns on one transmit queue where the generation has a switch for it: the queue control register
// on the advanced parts, TARC on the extended ones. On other types nothing is written.
void EnableTxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  const HWX_MAC_TYPE type = MacType(handle);
  if (IsAdvancedGeneration(type)) {
    SetBits(handle, TAVI_TX_BLOCK(queue) + TAVI_QUEUE_CONTROL, TAVI_QUEUE_ENABLE);
  } else if (IsExtendedGeneration(type)) {
    UINT32 tarc = ReadRegister(handle, TAVI_TARC(queue)) | TAVI_TARC_ENABLE;
    // JSH5 needs a fixed value in some further TARC bits; they are cleared first so that old
    // contents do not mix in, and go out in the same write as the enable bit.
    if (type == HWX_MAC_TYPE_TAVI_JSH5) tarc = (tarc & ~TAVI_TARC_T111_BITS) | TAVI_TARC_T111_VALUE;
    hwxdev::HwxWriteMacRegister32(handle, TAVI_TARC(queue), tarc);
  }
}

// Clears one register bit on devices that carry the matching flag and does nothing on others. Both
// unit switches call it as their last step, after their own register writes.
void AdjustDevice(HWX_ADAPTER_HANDLE handle) {
  if (gorv_device_has(Adapter(handle)->VendorInfo.Device, GORV_DEVICE_CLEAR_2814_BIT12))
    ClearBits(handle, TAVI_ADJUSTED_REGISTER, TAVI_ADJUSTED_BIT);
}

// The generation's register sequence for a receive ring, by first MAC type.
struct ReceiveRegisterRow {
  HWX_MAC_TYPE First;
  void (*Setup)(HWX_ADAPTER_HANDLE, UINT32);
};
// The first row whose type is not above the MAC type wins, so the rows must run from newest to
// oldest: a T123 would also satisfy the T121 and T111 rows. The last row, with 0, is the
// catch-all, and the lookup relies on it by using the result without testing for the end of the
// table.
constexpr ReceiveRegisterRow kReceiveRegisterRows[] = {
    {HWX_MAC_TYPE_TAVI_T123, _HwxT123SetupReceiveRegistersPerQueue},
    {HWX_MAC_TYPE_TAVI_T121, _HwxT121SetupReceiveRegistersPerQueue},
    {HWX_MAC_TYPE_TAVI_T111, _HwxT111SetupReceiveRegistersPerQueue},
    {0, _HwxTaviSetupReceiveRegistersPerQueue},
};

// The ring registers, head 0 and tail at the last descriptor (a virtual
// function leaves the tail to its driver's path).
void WriteReceiveRing(HWX_ADAPTER_HANDLE handle, UINT32 queue, const GORV_RX_CONTROL_STRUCT& rx) {
  // HeadOffset and TailOffset must already be in the record;
  // _HwxTaviSetupReceiveStructuresPerQueue fills them in before it picks the register sequence.
  WriteRing(handle, TAVI_RX_BLOCK(queue), rx.RxDescPhysical, rx.RxDescCount);
  hwxdev::HwxWriteMacRegister32(handle, rx.HeadOffset, 0);
  // A ring of 64 descriptors gets tail 63. The subtraction cannot wrap, because RingFits lets no
  // ring of 0 descriptors come into being.
  if (!IsVirtualFunction(handle)) hwxdev::HwxWriteMacRegister32(handle, rx.TailOffset, rx.RxDescCount - 1);
}

// Reads the state first and leaves the control register untouched when the queue already counts as
// on.
void EnableRxQueueWhenOff(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  if (!_HwxTaviIsQueueEnabled(handle, queue, FALSE))
    SetBits(handle, TAVI_RX_BLOCK(queue) + TAVI_QUEUE_CONTROL, TAVI_QUEUE_ENABLE);
}

void SetUnitBit(HWX_ADAPTER_HANDLE handle, UINT32 reg, BOOLEAN on) {
  if (on) {
    SetBits(handle, reg, TAVI_UNIT_ENABLE);
  } else {
    ClearBits(handle, reg, TAVI_UNIT_ENABLE);
  }
}

struct MethodLine {
  HWX_RESOURCE_METHOD Method;
  const CHAR* Line;
};
// Serves as the list of accepted methods as well as the trace texts: a method without a row here
// is refused by _HwxTaviSetResourceCalculationMethod. The %s receives the direction.
constexpr MethodLine kMethodLines[] = {
    {HWX_RESOURCE_DEFAULT, "Setting %s resource calculation method to default\n"},
    {HWX_RESOURCE_WRITEBACK, "Setting %s resource calculation method to writeback\n"},
    {HWX_RESOURCE_HEAD_TAIL_MATH, "Setting %s resource calculation method to head/tail math\n"},
    {HWX_RESOURCE_HEAD_WRITEBACK, "Setting %s resource calculation method to head writeback\n"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and records.

UINT32 _HwxTaviBufferSize() { return std::min(kMaxBufferSize, HwxGetMaximumContiguousAllocationSize()); }

// Returns only the size field; the caller clears the old size and extension bits before merging
// it.
UINT32 _HwxTaviRctlSizeBits(UINT32 RxSize) {
  const RctlSize* row = std::find_if(std::begin(kRctlSizes), std::end(kRctlSizes),
                                     [&](const RctlSize& r) { return r.Bytes == RxSize; });
  return row == std::end(kRctlSizes) ? kRctlOtherSize : row->Bits;
}

// The bounds check for the queue functions: null when there is no interface, no control array or
// no such queue. The pointer leads into the interface's own array, so it is the live record and
// not the caller's to free.
GORV_TX_CONTROL_STRUCT* _HwxTaviTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  if (tavi == nullptr || tavi->TxControl == nullptr || Queue >= tavi->NumberOfTxQueues)
    return nullptr;
  return &tavi->TxControl[Queue];
}

GORV_RX_CONTROL_STRUCT* _HwxTaviRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  if (tavi == nullptr || tavi->RxControl == nullptr || Queue >= tavi->NumberOfRxQueues)
    return nullptr;
  return &tavi->RxControl[Queue];
}

// ---------------------------------------------------------------------------
// Allocation and release.

HWX_STATUS _HwxTaviAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32 AllocationAmount) {
  // Unlike the receive counterpart, this function does not translate a default amount. Both 0 and
  // 0xFFFFFFFF round to 0 here and fail, so the caller has to choose the size.
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  bool failed = false;
  // An existing ring is kept with its old size, whatever amount is asked for now; only a missing
  // head word is still added below.
  if (tx->TxDescVirtual == nullptr) {
    HwxMaskedDebugPrint(kAllocationMask, "HwxTaviAllocateTransmitResources: AllocationAmount is %d",
                        AllocationAmount);
    const UINT32 count = Rounded(AllocationAmount);
    if (!RingFits(count)) {
      HwxMaskedDebugPrint(kAllocationMask, "TX descriptor count is zero - skipping allocation.\n");
      failed = true;
    } else {
      tx->TxDescCount = count;
      tx->TxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(
          Handle, count * sizeof(HWX_GENERIC_DESCRIPTOR), kRingAlignment, &tx->TxDescPhysical);
      if (tx->TxDescVirtual != nullptr)
        TraceAddress("TX descriptor ring at physical addr: 0x%08X'%08X\n", tx->TxDescPhysical);
      tx->BufferIndex = hwxmemory::AllocateRecords<UINT32>(count);
      // Each descriptor starts with no pool buffer attached. The marker is needed because a zeroed
      // entry could be read as buffer index 0.
      if (tx->BufferIndex != nullptr) std::fill_n(tx->BufferIndex, count, HWX_NO_TX_BUFFER);
      failed = tx->TxDescVirtual == nullptr || tx->BufferIndex == nullptr;
    }
  }
  // Only the advanced generation can write its head position back to memory. The word is allocated
  // whichever resource method is selected, so the method can be changed later without a new
  // allocation.
  if (!failed && IsAdvancedGeneration(MacType(Handle)) && tx->TxHeadVirtual == nullptr) {
    tx->TxHeadVirtual =
        AllocateDma<UINT32>(Handle, sizeof(UINT32), kHeadWordAlignment, &tx->TxHeadPhysical);
    if (tx->TxHeadVirtual != nullptr)
      TraceAddress("TX head writeback at physical addr: 0x%08X'%08X\n", tx->TxHeadPhysical);
    failed = tx->TxHeadVirtual == nullptr;
  }
  if (!failed) return HWX_STATUS_SUCCESS;
  // Failure leaves the queue with nothing: ring, index and head word are all released, even a ring
  // that was there before the call.
  _HwxTaviFreeTransmitResourcesPerQueue(Handle, Queue);
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// The queues are allocated in order; the first that fails ends the
// allocation with its status, the queues before it keeping their rings.
HWX_STATUS _HwxTaviAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void*) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  const bool byDefault = IsDefault(AllocationAmount);
  HWX_STATUS pool = HWX_STATUS_SUCCESS;
  // The buffer pool is shared by the queues and created only once; a later call finds a nonzero
  // count and goes straight to the rings.
  if (adapter->TxControl.Count == 0) {
    pool = _HwxAllocateTransmitBuffers(adapter, byDefault ? kDefaultPoolBuffers : AllocationAmount,
                                       _HwxTaviBufferSize(), 0);
    // A pool smaller than requested is good enough to carry on with. That status reaches the
    // caller only when there are no queues to allocate.
    if (pool != HWX_STATUS_SUCCESS && pool != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED) return pool;
  }
  if (tavi->TxControl == nullptr || tavi->NumberOfTxQueues == 0) return pool;
  for (UINT32 queue = 0; queue < tavi->NumberOfTxQueues; ++queue) {
    // With the default, queue 0 gets 32 descriptors and the others 8. An explicit amount applies
    // to every queue alike, so 30 gives rings of 32 throughout.
    const UINT32 amount =
        !byDefault ? AllocationAmount : queue == 0 ? kDefaultTxQueue0 : kDefaultTxOthers;
    const HWX_STATUS status = _HwxTaviAllocateTransmitResourcesPerQueue(Handle, queue, amount);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    UINT32 AllocationAmount) {
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // An explicit amount of 100 gives 104 descriptors after rounding. By default queue 0 gets 64 and
  // any other queue 16.
  const UINT32 amount = !IsDefault(AllocationAmount) ? AllocationAmount
                        : Queue == 0                 ? kDefaultRxQueue0
                                                     : kDefaultRxOthers;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The ring comes before the buffers because it sets their number. Each half is skipped when
  // present, so repeating the call on a complete queue changes nothing, whatever the amount.
  if (rx->RxDescVirtual == nullptr) status = AllocateReceiveRing(Handle, *rx, amount);
  if (status == HWX_STATUS_SUCCESS && rx->RxBuffersVirtual == nullptr)
    status = AllocateReceiveBuffers(Handle, *rx);
  // All or nothing: a failure in either half releases the whole queue, including a half that
  // existed before.
  if (status != HWX_STATUS_SUCCESS) FreeReceiveQueue(Handle, *rx);
  return status;
}

HWX_STATUS _HwxTaviAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void*) {
  // Only queue 0 is given memory here. Further receive queues get theirs when
  // _HwxTaviSetCurrentRxQueue first selects them. Having no control array counts as success.
  if (_HwxTaviInterface(Handle)->RxControl == nullptr) return HWX_STATUS_SUCCESS;
  return _HwxTaviAllocateReceiveResourcesPerQueue(Handle, 0, AllocationAmount);
}

// Can be called for a queue that is only partly allocated; the allocation uses it for its own
// cleanup. TxDescCount keeps its old value, so the count alone does not show that a ring exists.
void _HwxTaviFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr) return;
  if (tx->TxDescVirtual != nullptr) HwxMaskedDebugPrint(kAllocationMask, "Freeing TX descriptors.\n");
  FreeDma(Handle, tx->TxDescVirtual, tx->TxDescPhysical);
  if (tx->TxHeadVirtual != nullptr)
    HwxMaskedDebugPrint(kAllocationMask, "Freeing TX Head write-back memory.\n");
  FreeDma(Handle, tx->TxHeadVirtual, tx->TxHeadPhysical);
  hwxmemory::FreeRecords(tx->BufferIndex);
}

HWX_STATUS _HwxTaviFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  // The rings and their index arrays go first, then the shared pool those indices refer to; the
  // status returned is the pool's.
  if (tavi->TxControl != nullptr)
    for (UINT32 queue = 0; queue < tavi->NumberOfTxQueues; ++queue)
      _HwxTaviFreeTransmitResourcesPerQueue(Handle, queue);
  return _HwxFreeTransmitBuffers(Adapter(Handle));
}

HWX_STATUS _HwxTaviFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  FreeReceiveQueue(Handle, *rx);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  if (tavi->RxControl == nullptr || tavi->NumberOfRxQueues == 0)
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < tavi->NumberOfRxQueues; ++queue)
    status = _HwxTaviFreeReceiveResourcesPerQueue(Handle, queue);
  return status;
}

// ---------------------------------------------------------------------------
// Ring programming.

void _HwxTaviSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  // A queue that has not been allocated is passed over quietly, which lets the loop over all
  // queues run before the later ones have rings.
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return;
  // Resets the software's view to an empty ring: descriptors zeroed, all of them available, none
  // tied to a buffer. It has to agree with the head and tail of 0 written below. Packets still
  // waiting in the ring are forgotten.
  HwxKMemset(tx->TxDescVirtual, 0, tx->TxDescCount * sizeof(HWX_GENERIC_DESCRIPTOR));
  tx->TxNextAvailDesc = 0;
  tx->TxNumDescAvail = tx->TxDescCount;
  std::fill_n(tx->BufferIndex, tx->TxDescCount, HWX_NO_TX_BUFFER);
  tx->TxOldestUsedDesc = 0;
  const UINT32 block = TAVI_TX_BLOCK(Queue);
  WriteRing(Handle, block, tx->TxDescPhysical, tx->TxDescCount);
  const bool t103 = MacType(Handle) == HWX_MAC_TYPE_TAVI_T103;
  // T103 has its transmit head and tail outside the queue block. The offsets are kept in the
  // record so that later users need not repeat the distinction.
  tx->HeadOffset = t103 ? TAVI_T103_TX_HEAD : block + TAVI_HEAD;
  tx->TailOffset = t103 ? TAVI_T103_TX_TAIL : block + TAVI_TAIL;
  hwxdev::HwxWriteMacRegister32(Handle, tx->HeadOffset, 0);
  hwxdev::HwxWriteMacRegister32(Handle, tx->TailOffset, 0);
  // The write-back address is programmed only when that method is already selected. Choosing it
  // later has no effect on the registers until this setup runs again.
  if (!IsAdvancedGeneration(MacType(Handle)) ||
      Adapter(Handle)->TxResourceMethod != HWX_RESOURCE_HEAD_WRITEBACK)
    return;
  HwxMaskedDebugPrint(kHeadWriteBackMask, "Turning on head write-back feature.\n");
  // The enable flag shares the register with the low half of the address. The head word is
  // allocated on a 16-byte boundary, which keeps the low four address bits 0.
  const UINT32 low = static_cast<UINT32>(tx->TxHeadPhysical) | TAVI_HEAD_WRITE_BACK_ENABLE;
  const UINT32 high = static_cast<UINT32>(tx->TxHeadPhysical >> 32);
  hwxdev::HwxWriteMacRegister32(Handle, block + TAVI_WRITE_BACK_LOW, low);
  HwxMaskedDebugPrint(kHeadWriteBackMask, "Wrote 0x%X to TDWBAL\n", low);
  hwxdev::HwxWriteMacRegister32(Handle, block + TAVI_WRITE_BACK_HIGH, high);
  HwxMaskedDebugPrint(kHeadWriteBackMask, "Wrote 0x%X to TDWBAH\n", high);
  // Starts the written-back head at 0, the same value as the head register, so that no position
  // from an earlier run is taken for progress.
  HwxKMemset(tx->TxHeadVirtual, 0, sizeof(UINT32));
}

void _HwxTaviSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle) {
  for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfTxQueues; ++queue)
    _HwxTaviSetupTransmitStructuresPerQueue(Handle, queue);
}

void _HwxTaviSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr) return;
  HwxMaskedDebugPrint(kReceiveSetupMask, "Setting up RX queue %d, control %p, descriptor type %d\n",
                      Queue, static_cast<void*>(rx), rx->DescriptorType);
  // The offsets come first because the register sequence called at the end writes head and tail
  // through them.
  rx->HeadOffset = TAVI_RX_BLOCK(Queue) + TAVI_HEAD;
  rx->TailOffset = TAVI_RX_BLOCK(Queue) + TAVI_TAIL;
  rx->RxDescDoneCount = 0;
  // Advanced descriptors on the advanced generation carry the buffer address in both halves; in
  // any other combination the high half stays 0.
  const bool both = IsAdvancedGeneration(MacType(Handle)) && rx->DescriptorType == HWX_DESC_ADVANCED;
  auto* ring = static_cast<HWX_GENERIC_DESCRIPTOR*>(rx->RxDescVirtual);
  auto* stored = static_cast<HWX_GENERIC_DESCRIPTOR*>(rx->RxDescStored);
  for (UINT32 i = 0; i < rx->RxDescCount; ++i) {
    HWX_GENERIC_DESCRIPTOR descriptor{};
    // Descriptor i always belongs to buffer i, so the ring can be rebuilt from RxBuffersPhysical
    // at any time. This needs the buffers to be allocated along with the ring.
    descriptor.LowPart.QuadPart = rx->RxBuffersPhysical[i];
    if (both) descriptor.HighPart.QuadPart = rx->RxBuffersPhysical[i];
    _HwxReturnGenericDescriptor(&ring[i], &descriptor, 0, FALSE);
    stored[i] = HWX_GENERIC_DESCRIPTOR{};
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR,
                        "Setup: setting desc %d buffer address to 0x%08x'%08x\n", i,
                        descriptor.LowPart.HighDword, descriptor.LowPart.LowDword);
  }
  const HWX_MAC_TYPE type = MacType(Handle);
  const ReceiveRegisterRow* row =
      std::find_if(std::begin(kReceiveRegisterRows), std::end(kReceiveRegisterRows),
                   [&](const ReceiveRegisterRow& r) { return type >= r.First; });
  // Runs after the descriptors are filled in, since the sequence writes the tail and so offers
  // them to the hardware. The table's last row guarantees a match.
  row->Setup(Handle, Queue);
  // Software starts reading at descriptor 0, where the head register was just set.
  rx->RxDescTailIndex = 0;
}

void _HwxTaviSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle) {
  for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfRxQueues; ++queue)
    _HwxTaviSetupReceiveStructuresPerQueue(Handle, queue);
}

void _HwxTaviSetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  WriteReceiveRing(Handle, Queue, *_HwxTaviRxQueue(Handle, Queue));
  if (MacType(Handle) != HWX_MAC_TYPE_TAVI_T103) return;
  for (const UINT32 reg : TAVI_T103_ZEROED_REGISTERS) hwxdev::HwxWriteMacRegister32(Handle, reg, 0);
}

void _HwxT111SetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const GORV_RX_CONTROL_STRUCT& rx = *_HwxTaviRxQueue(Handle, Queue);
  // On this generation the descriptor format is chosen by one RFCTL bit for the whole device, not
  // per queue; it is set before the ring registers are written.
  if (rx.DescriptorType == HWX_DESC_ADVANCED) {
    SetBits(Handle, GORV_RFCTL, TAVI_RFCTL_EXTENDED);
  } else {
    ClearBits(Handle, GORV_RFCTL, TAVI_RFCTL_EXTENDED);
  }
  ClearBits(Handle, GORV_RCTL, TAVI_RCTL_DESCRIPTOR_BITS);
  _HwxTaviSetupRxDefaultsOnQueue(Handle, Queue);
  WriteReceiveRing(Handle, Queue, rx);
}

void _HwxT121SetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // A virtual function leaves the receiver's enable bit and the queue switch alone here. The two
  // calls below make their own exceptions for it: no defaults and no tail write.
  if (!IsVirtualFunction(Handle)) {
    SetBits(Handle, GORV_RCTL, TAVI_UNIT_ENABLE);
    EnableRxQueueWhenOff(Handle, Queue);
  }
  _HwxTaviSetupRxDefaultsOnQueue(Handle, Queue);
  WriteReceiveRing(Handle, Queue, *_HwxTaviRxQueue(Handle, Queue));
}

void _HwxT123SetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const GORV_RX_CONTROL_STRUCT& rx = *_HwxTaviRxQueue(Handle, Queue);
  // The order differs from the older sequences, which is why WriteReceiveRing is not used: base
  // and length are written before the queue is enabled, head and tail only once the queue and the
  // receiver are on. The tail is written for a virtual function too.
  WriteRing(Handle, TAVI_RX_BLOCK(Queue), rx.RxDescPhysical, rx.RxDescCount);
  EnableRxQueueWhenOff(Handle, Queue);
  _HwxTaviSetupRxDefaultsOnQueue(Handle, Queue);
  SetBits(Handle, GORV_RCTL, TAVI_UNIT_ENABLE);
  hwxdev::HwxWriteMacRegister32(Handle, rx.HeadOffset, 0);
  hwxdev::HwxWriteMacRegister32(Handle, rx.TailOffset, rx.RxDescCount - 1);
}

HWX_STATUS _HwxTaviSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  // Both calls skip queues without rings and report nothing, so success here does not prove that
  // any ring was programmed.
  _HwxTaviSetupReceiveStructures(Handle);
  _HwxTaviSetupTransmitStructures(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Defaults.

// A virtual function's receive defaults are its own and not set here.
void _HwxTaviSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, Queue);
  if (rx == nullptr || IsVirtualFunction(Handle)) return;
  const HWX_MAC_TYPE type = MacType(Handle);
  const UINT32 size = _HwxTaviBufferSize();
  // RCTL belongs to the whole device, so its other bits are preserved; VMOLR and the split control
  // further down belong to the queue.
  UINT32 rctl = ReadRegister(Handle, GORV_RCTL) | kRctlDefaults;
  // Older types always take the buffer size from RCTL, newer ones only below 4096 bytes. With
  // 16384-byte buffers a T111 gets 0x2010000 here, while a T123 leaves these bits alone and gets
  // its size from the split control.
  if (type < HWX_MAC_TYPE_TAVI_T121 || size < kSmallestExtendedSize)
    rctl = (rctl & ~(TAVI_RCTL_SIZE_EXTENSION | TAVI_RCTL_SIZE_BITS)) | _HwxTaviRctlSizeBits(size);
  hwxdev::HwxWriteMacRegister32(Handle, GORV_RCTL, rctl);
  if (type > HWX_MAC_TYPE_TAVI_T121) {
    const UINT32 vmolr = ReadRegister(Handle, TAVI_VMOLR(Queue)) | TAVI_VMOLR_DEFAULTS;
    hwxdev::HwxWriteMacRegister32(Handle, TAVI_VMOLR(Queue), vmolr);
    HwxMaskedDebugPrint(kReceiveSetupMask, "Wrote 0x%08x to the VMOLR\n", vmolr);
  }
  if (IsExtendedGeneration(type)) {
    // Continues from the value just written, so the size bits and defaults set above survive the
    // second write.
    rctl &= ~TAVI_RCTL_DESCRIPTOR_BITS;
    hwxdev::HwxWriteMacRegister32(Handle, GORV_RCTL, rctl);
    HwxMaskedDebugPrint(kReceiveSetupMask, "Wrote 0x%08x to the RCTL\n", rctl);
    if (_HwxTaviGetRxDescriptorType(Handle) == HWX_DESC_ADVANCED) {
      SetBits(Handle, GORV_RFCTL, TAVI_RFCTL_EXTENDED);
    } else {
      ClearBits(Handle, GORV_RFCTL, TAVI_RFCTL_EXTENDED);
    }
  }
  if (!IsAdvancedGeneration(type)) return;
  const UINT32 at = TAVI_RX_BLOCK(Queue) + TAVI_SPLIT_CONTROL;
  UINT32 srrctl = ReadRegister(Handle, at);
  // The size is given in KB: 16384 bytes become 16. Up to 2048 bytes nothing is added.
  if (size > kPlainBufferSize) srrctl |= size >> kKbShift;
  // The descriptor type is placed per queue here, so a change of type only reaches the hardware
  // when this function runs again; _HwxTaviSetRxDescriptorType calls it for that reason.
  srrctl = (srrctl & ~TAVI_SRRCTL_CLEARED) | UINT32{rx->DescriptorType} << TAVI_SRRCTL_TYPE_SHIFT |
           TAVI_SRRCTL_DROP_ENABLE;
  hwxdev::HwxWriteMacRegister32(Handle, at, srrctl);
  HwxMaskedDebugPrint(kSplitControlMask, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
}

void _HwxTaviSetupRxDefaults(HWX_ADAPTER_HANDLE Handle) { _HwxTaviSetupRxDefaultsOnQueue(Handle, 0); }

HWX_STATUS _HwxTaviSetupTxDefaults(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = MacType(Handle);
  const bool chipset = type == HWX_MAC_TYPE_TAVI_JSH4 || type == HWX_MAC_TYPE_TAVI_JSH5;
  // The defaults are added to what TCTL holds; the unit itself is switched by
  // _HwxTaviSetTransmitUnit. JSH4 and JSH5 take one more bit.
  SetBits(Handle, GORV_TCTL, kTctlDefaults | (chipset ? GORV_TCTL_BIT28 : 0));
  // T103 has one gap value of its own whatever the medium; on all other types copper and the
  // remaining media differ.
  const UINT32 tipg = type == HWX_MAC_TYPE_TAVI_T103                ? kTipgT103
                      : hwxdev::HwxGetMediaType(Handle) == HWX_MEDIA_TYPE_COPPER ? kTipgCopper
                                                                        : kTipgOther;
  hwxdev::HwxWriteMacRegister32(Handle, GORV_IPG, tipg);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviResetAllTransmitBuffers(HWX_ADAPTER_HANDLE Handle) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  if (tavi == nullptr || tavi->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  // The pool and the per-queue indices are reset together. An index left behind would tie a
  // descriptor to a buffer that the pool may already have handed out again. Descriptor memory and
  // registers are not touched.
  _HwxResetAllTransmitBuffers(Adapter(Handle));
  for (UINT32 queue = 0; queue < tavi->NumberOfTxQueues; ++queue) {
    GORV_TX_CONTROL_STRUCT& tx = tavi->TxControl[queue];
    if (tx.BufferIndex != nullptr) std::fill_n(tx.BufferIndex, tx.TxDescCount, HWX_NO_TX_BUFFER);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queues.

HWX_STATUS _HwxTaviSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, QueueNumber);
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Recorded for the many functions that work on the current queue: the descriptor type, the
  // copies of the record and the allocation amounts.
  tavi->CurrentTxQueue = QueueNumber;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (tavi->NumberOfTxQueues >= 2 && tx->TxDescVirtual == nullptr) {
    // An amount of 0 asks for the defaults. The call covers all queues, and those that already
    // have rings keep them.
    status = _HwxTaviAllocateTransmitResources(Handle, 0, nullptr);
    if (status == HWX_STATUS_SUCCESS) _HwxTaviSetupTransmitStructuresPerQueue(Handle, QueueNumber);
  }
  EnableTxQueue(Handle, QueueNumber);
  return status;
}

// Selects a receive queue and, when there are several, gives it memory and programs its ring on
// first use. A queue that already has a ring is only selected, so its contents and position are
// left alone.
HWX_STATUS _HwxTaviSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Handle);
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, QueueNumber);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  tavi->CurrentRxQueue = QueueNumber;
  if (tavi->NumberOfRxQueues < 2 || rx->RxDescVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const HWX_STATUS status = _HwxTaviAllocateReceiveResourcesPerQueue(Handle, QueueNumber, 0);
  if (status == HWX_STATUS_SUCCESS) _HwxTaviSetupReceiveStructuresPerQueue(Handle, QueueNumber);
  return status;
}

UINT32 _HwxTaviGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTaviInterface(Handle)->CurrentTxQueue;
}
UINT32 _HwxTaviGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTaviInterface(Handle)->CurrentRxQueue;
}
UINT32 _HwxTaviGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTaviInterface(Handle)->NumberOfTxQueues;
}
UINT32 _HwxTaviGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTaviInterface(Handle)->NumberOfRxQueues;
}

// How the answer is found depends on the generation: the queue's own control register, TARC for
// transmit on chipset parts, or MRQC for the further receive queues of JSH6. Everywhere else queue
// 0 counts as enabled and the others as disabled, without reading a register.
BOOLEAN _HwxTaviIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
  const HWX_MAC_TYPE type = MacType(Handle);
  if (IsAdvancedGeneration(type)) {
    const UINT32 block = Transmit ? TAVI_TX_BLOCK(QueueNumber) : TAVI_RX_BLOCK(QueueNumber);
    return (ReadRegister(Handle, block + TAVI_QUEUE_CONTROL) & TAVI_QUEUE_ENABLE) != 0;
  }
  if (Transmit && HwxTaviIsChipsetLan(type))
    return (ReadRegister(Handle, TAVI_TARC(QueueNumber)) & TAVI_TARC_ENABLE) != 0;
  if (!Transmit && type == HWX_MAC_TYPE_TAVI_JSH6 && QueueNumber != 0)
    return (ReadRegister(Handle, TAVI_MRQC) & TAVI_MRQC_ENABLE_MASK) != 0;
  return QueueNumber == 0;
}

HWX_STATUS _HwxTaviDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // Only the advanced generation is accepted, since the enable bit cleared here is in its
  // per-queue control register.
  if (_HwxTaviRxQueue(Handle, Queue) == nullptr || !IsAdvancedGeneration(MacType(Handle)))
    return HWX_STATUS_INVALID_PARAMETER;
  ClearBits(Handle, TAVI_RX_BLOCK(Queue) + TAVI_QUEUE_CONTROL, TAVI_QUEUE_ENABLE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Descriptor formats and resource methods.

HWX_DESCRIPTOR_TYPE _HwxTaviGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const GORV_TX_CONTROL_STRUCT* tx =
      _HwxTaviTxQueue(Handle, _HwxTaviInterface(Handle)->CurrentTxQueue);
  // Types before T111 report legacy whatever the record holds, and so does a current queue that
  // does not exist.
  return tx == nullptr || MacType(Handle) < HWX_MAC_TYPE_TAVI_T111 ? HWX_DESC_LEGACY
                                                                   : tx->DescriptorType;
}

HWX_DESCRIPTOR_TYPE _HwxTaviGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const GORV_RX_CONTROL_STRUCT* rx =
      _HwxTaviRxQueue(Handle, _HwxTaviInterface(Handle)->CurrentRxQueue);
  return rx == nullptr || MacType(Handle) < HWX_MAC_TYPE_TAVI_T111 ? HWX_DESC_LEGACY
                                                                   : rx->DescriptorType;
}

HWX_STATUS _HwxTaviSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  if (MacType(Handle) < HWX_MAC_TYPE_TAVI_T111) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (Type > HWX_DESC_ADVANCED) return HWX_STATUS_INVALID_PARAMETER;
  // The type is set on every queue, so changing the current queue later does not change the
  // format. Only the records change here; no register is written.
  for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfTxQueues; ++queue) {
    GORV_TX_CONTROL_STRUCT& tx = *_HwxTaviTxQueue(Handle, queue);
    if (tx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kMethodMask, "Setting TX descriptor type %d\n", Type);
    tx.DescriptorType = Type;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  const HWX_MAC_TYPE type = MacType(Handle);
  if (type < HWX_MAC_TYPE_TAVI_T111) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (Type > HWX_DESC_ADVANCED) return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 queue = 0; queue < _HwxTaviInterface(Handle)->NumberOfRxQueues; ++queue) {
    GORV_RX_CONTROL_STRUCT& rx = *_HwxTaviRxQueue(Handle, queue);
    // Queues that already have the type are skipped, which also spares them the register writes
    // below.
    if (rx.DescriptorType == Type) continue;
    rx.DescriptorType = Type;
    if (IsExtendedGeneration(type)) {
      if (Type == HWX_DESC_ADVANCED) {
        SetBits(Handle, GORV_RFCTL, TAVI_RFCTL_EXTENDED);
      } else {
        ClearBits(Handle, GORV_RFCTL, TAVI_RFCTL_EXTENDED);
      }
    }
    // Brings the new type into the registers of a queue already in use. A queue without a ring
    // gets it from its first setup.
    if (rx.RxDescVirtual != nullptr) _HwxTaviSetupRxDefaultsOnQueue(Handle, queue);
  }
  return HWX_STATUS_SUCCESS;
}

// Returns a mask of methods. Head write-back is offered only for transmit on the advanced
// generation, the same condition the setter below enforces.
UINT32 _HwxTaviGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
  const UINT32 both = HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH;
  return Transmit && IsAdvancedGeneration(MacType(Handle)) ? both | HWX_RESOURCE_HEAD_WRITEBACK
                                                           : both;
}

HWX_STATUS _HwxTaviSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  const MethodLine* row = std::find_if(std::begin(kMethodLines), std::end(kMethodLines),
                                       [&](const MethodLine& r) { return r.Method == Method; });
  const bool headWriteBack = Method == HWX_RESOURCE_HEAD_WRITEBACK;
  // An unknown method is refused along with head write-back where it cannot work. The first test
  // must stay first, since the trace line below uses the row.
  if (row == std::end(kMethodLines) ||
      (headWriteBack && (!Transmit || !IsAdvancedGeneration(MacType(Handle)))))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMethodMask, row->Line, Transmit ? "transmit" : "receive");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  (Transmit ? adapter->TxResourceMethod : adapter->RxResourceMethod) = Method;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Copies of queue records.

HWX_STATUS _HwxTaviGetTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                       GORV_TX_CONTROL_STRUCT** TxControl) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (TxControl == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *TxControl = _HwxTaviTxQueue(Handle, _HwxTaviInterface(Handle)->CurrentTxQueue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Copy) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, QueueNumber);
  // Copy is untyped and has to offer room for a whole control record. The copy is shallow: its
  // ring and buffer pointers still lead to the queue's own memory and go stale when that is
  // released.
  if (Copy == nullptr || tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *static_cast<GORV_TX_CONTROL_STRUCT*>(Copy) = *tx;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Copy) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, QueueNumber);
  if (Copy == nullptr || rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *static_cast<GORV_RX_CONTROL_STRUCT*>(Copy) = *rx;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Copy) {
  // The handle is checked here as well as in the called function, because the current queue number
  // is read from the interface before the call.
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return _HwxTaviGetTxControlStructureForQueue(Handle, _HwxTaviInterface(Handle)->CurrentTxQueue,
                                               Copy);
}

HWX_STATUS _HwxTaviGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Copy) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return _HwxTaviGetRxControlStructureForQueue(Handle, _HwxTaviInterface(Handle)->CurrentRxQueue,
                                               Copy);
}

HWX_STATUS _HwxTaviGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const GORV_TX_CONTROL_STRUCT* tx =
      _HwxTaviTxQueue(Handle, _HwxTaviInterface(Handle)->CurrentTxQueue);
  // Reports the rounded count, so a request for 30 reads back as 32. Testing the physical address
  // matters, since TxDescCount keeps its value after the ring is released.
  const bool ring = tx != nullptr && tx->TxDescPhysical != 0;
  *Count = ring ? tx->TxDescCount : 0;
  return ring ? HWX_STATUS_SUCCESS : HWX_STATUS_RESOURCE_UNAVAILABLE;
}

HWX_STATUS _HwxTaviGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const GORV_RX_CONTROL_STRUCT* rx =
      _HwxTaviRxQueue(Handle, _HwxTaviInterface(Handle)->CurrentRxQueue);
  const bool ring = rx != nullptr && rx->RxDescPhysical != 0;
  *Count = ring ? rx->RxDescCount : 0;
  return ring ? HWX_STATUS_SUCCESS : HWX_STATUS_RESOURCE_UNAVAILABLE;
}

// ---------------------------------------------------------------------------
// Units.

HWX_STATUS _HwxTaviSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  SetUnitBit(Handle, GORV_TCTL, Enable);
  // Selecting the current queue again brings its own enable bit along with the unit's, and
  // allocates a missing ring when there are several queues. Switching off leaves the queue's bit
  // as it is.
  if (Enable) _HwxTaviSetCurrentTxQueue(Handle, _HwxTaviInterface(Handle)->CurrentTxQueue);
  AdjustDevice(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_MAC_TYPE type = MacType(Handle);
  UINT32 rctl = ReadRegister(Handle, GORV_RCTL);
  if (!Enable) {
    // Reception stops first; only then are the address filters taken down. All 15 receive address
    // entries lose their valid flag, although the addresses themselves stay in place.
    hwxdev::HwxWriteMacRegister32(Handle, GORV_RCTL, rctl & ~TAVI_RCTL_UNIT_BITS);
    for (UINT32 i = 0; i < kReceiveAddresses; ++i)
      ClearBits(Handle, GORV_RAH + TAVI_RAH_STRIDE * i, GORV_RAH_AV);
    hwxdev::HwxWriteMacRegister32(Handle, TAVI_MULTICAST_CONTROL, 0);
    AdjustDevice(Handle);
    return HWX_STATUS_SUCCESS;
  }
  rctl |= TAVI_RCTL_UNIT_BITS;
  // Applies only when every bit of the MRQC mask is set, a stricter test than the nonzero one in
  // _HwxTaviIsQueueEnabled. The bits are removed from the local value, so RCTL is never written
  // with the receiver on and promiscuous modes still set.
  if (type > HWX_MAC_TYPE_TAVI_T121 &&
      (ReadRegister(Handle, TAVI_MRQC) & TAVI_MRQC_ENABLE_MASK) == TAVI_MRQC_ENABLE_MASK) {
    HwxMaskedDebugPrint(kUnitMask,
                        "Qpart is set. Disabling promiscuious modes unicast, multicast, and "
                        "broadcast in RCTL register\n");
    rctl &= ~TAVI_RCTL_PROMISCUOUS_BITS;
  }
  hwxdev::HwxWriteMacRegister32(Handle, GORV_RCTL, rctl);
  const GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, 0);
  // FPGA builds of T123 get half a second after the receiver is turned on before the whole ring is
  // offered again through the tail. This works on queue 0 only and needs its record for the
  // descriptor count.
  if (type == HWX_MAC_TYPE_TAVI_T123 && _HwxTaviSharedCode(Handle)->mac.is_fpga && rx != nullptr) {
    HwxDelayMilliseconds(500);
    hwxdev::HwxWriteMacRegister32(Handle, TAVI_RX_BLOCK(0) + TAVI_TAIL, rx->RxDescCount - 1);
  }
  // Only address entry 0 becomes valid again. Switching off invalidated 15 entries and cleared the
  // multicast control, so any other filters have to be set up anew by the caller.
  SetBits(Handle, GORV_RAH, GORV_RAH_AV);
  // Writes the tail back with the value it already has, now that the receiver is on; the position
  // does not change.
  if (IsAdvancedGeneration(type))
    hwxdev::HwxWriteMacRegister32(Handle, TAVI_RX_BLOCK(0) + TAVI_TAIL,
                                  ReadRegister(Handle, TAVI_RX_BLOCK(0) + TAVI_TAIL));
  AdjustDevice(Handle);
  return HWX_STATUS_SUCCESS;
}

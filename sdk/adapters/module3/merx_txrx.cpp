// The 10G family's transmit and receive queues: allocation, release and
// programming of the rings, the current queues, descriptor formats, counting
// methods, the units and the packet-buffer partitioning; and the data paths
// over those rings.
#include "module3/merx_txrx.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module3/merx_api.h"
#include "module3/merx_i.h"
#include "module3/merx_offload.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/merx_txrx_path.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "os_i.h"

namespace {

// Resources of the queues: allocation, release and their failures.
constexpr UINT32 kResourceMask = HWX_DEBUG_MASK_DRIVER_MAPPING;
// The counting methods' lines.
constexpr UINT32 kMethodMask = 0x18;
// The descriptor-type queries' lines.
constexpr UINT32 kTypeQueryMask = 0x800;

constexpr UINT32 kMaxBufferSize = 0x4000;
constexpr UINT32 kRingAlignment = 4096;
constexpr UINT32 kHeadWordAlignment = 16;
constexpr UINT32 kHeadWordBytes = sizeof(UINT32);
constexpr UINT32 kDefaultAmount = 0;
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
constexpr UINT32 kFpgaEnableWaitUs = 100;
constexpr UINT32 kKiB = 1024;
// Receive buffer control's packet-buffer size for buffers that are not a
// whole number of KiB.
constexpr UINT32 kFallbackBufferKiB = 2;
// What a queue's receive defaults keep of its buffer control: all but the
// packet and header buffer sizes and the descriptor format.
constexpr UINT32 kSrrctlRewritten =
    MERX_SRRCTL_BSIZEPKT | MERX_SRRCTL_BSIZEHDR | MERX_SRRCTL_DESCTYPE;
constexpr UINT32 kSrrctlDescriptorTypeShift = 25;
constexpr UINT32 kFilterDefaults =
    MERX_FCTRL_SBP | MERX_FCTRL_MPE | MERX_FCTRL_UPE | MERX_FCTRL_BAM;
constexpr UINT32 kPoolDefaults = MERX_VMOLR_AUPE | MERX_VMOLR_BAM | MERX_VMOLR_MPE;
constexpr UINT32 kMaxFrameSizeShift = 16;
constexpr UINT32 kFcsBytes = 4;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}

bool IsDefault(UINT32 amount) { return amount == kDefaultAmount || amount == kDefaultAmountToo; }

// The amount rounded up to a multiple of 8 in 32 bits: 0 when it wraps.
UINT32 RoundedDescriptorCount(UINT32 amount) { return (amount + 7) & ~UINT32{7}; }

// A ring of count descriptors fits one contiguous DMA block.
bool RingFits(UINT32 count) {
  return UINT64{count} * sizeof(HWX_GENERIC_DESCRIPTOR) <= HwxGetMaximumContiguousAllocationSize();
}
UINT32 RingBytes(UINT32 count) { return count * sizeof(HWX_GENERIC_DESCRIPTOR); }

template <typename Record>
Record* AllocateArray(UINT32 count) {
  const UINT64 bytes = UINT64{count} * sizeof(Record);
  if (count == 0 || bytes > UINT32{0xFFFFFFFF}) return nullptr;
  return static_cast<Record*>(_HwxAllocateMemory(static_cast<UINT32>(bytes), __FILE__, __LINE__));
}

template <typename Record>
void FreeArray(Record*& array) {
  _HwxFreeMemory(array, __FILE__, __LINE__);
  array = nullptr;
}

// Zero-filled DMA memory for the adapter; NULL when there is none.
template <typename Record>
Record* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT32 bytes, UINT32 alignment,
                    HWX_PHYSICAL_ADDRESS* physical) {
  void* memory =
      _HwxAllocateDeviceDmaMemory(handle, bytes, alignment, physical, __FILE__, __LINE__);
  if (memory != nullptr) HwxKMemset(memory, 0, bytes);
  return static_cast<Record*>(memory);
}

template <typename Record>
void FreeDma(HWX_ADAPTER_HANDLE handle, Record*& memory, HWX_PHYSICAL_ADDRESS& physical) {
  if (memory != nullptr) _HwxFreeDeviceDmaMemory(handle, memory, __FILE__, __LINE__);
  memory = nullptr;
  physical = 0;
}

void WriteRingBase(HWX_ADAPTER_HANDLE handle, UINT32 baseLow, UINT32 baseHigh, UINT32 length,
                   HWX_PHYSICAL_ADDRESS physical, UINT32 count) {
  HwxWriteMacRegister32(handle, baseLow, static_cast<UINT32>(physical));
  HwxWriteMacRegister32(handle, baseHigh, static_cast<UINT32>(physical >> 32));
  HwxWriteMacRegister32(handle, length, RingBytes(count));
}

bool IsVirtualAdapter(HWX_ADAPTER_HANDLE handle) {
  return Adapter(handle)->HwxMacType == HWX_MAC_TYPE_MERX_VF;
}

// The first generation's revision 0, whose descriptors are complemented.
bool IsT311Revision0(HWX_ADAPTER_HANDLE handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  return adapter->HwxMacType == HWX_MAC_TYPE_MERX_T311 && adapter->VendorInfo.Revision == 0;
}

// ---------------------------------------------------------------------------
// Packet-buffer partitioning.

// One way of dividing a direction's packet buffer among its eight size
// registers: the share of each register, as a divisor of the whole (0: the
// register gets nothing), and the line that reports it.
struct FifoLayout {
  UINT32 Divisor[MERX_PACKET_BUFFERS];
  const CHAR* RxLine;
  const CHAR* TxLine;
};
constexpr FifoLayout kFifoLayouts[] = {
    {{1, 0, 0, 0, 0, 0, 0, 0}, "Setting RX FIFO size to %dK\n", "Setting TX FIFO size to %dK\n"},
    {{8, 8, 8, 8, 8, 8, 8, 8},
     "Setting RX FIFO size to 8 buffers of %dK\n",
     "Setting TX FIFO size to 8 buffers of %dK\n"},
    {{4, 4, 4, 4, 0, 0, 0, 0},
     "Setting RX FIFO size to 4 buffers of %dK\n",
     "Setting TX FIFO size to 4 buffers of %dK\n"},
};

// Writes the layout's sizes into the size registers of a direction, each
// only when its size field differs.
void PartitionPacketBuffer(HWX_ADAPTER_HANDLE handle, const FifoLayout& layout, UINT32 total,
                           UINT32 (*sizeRegister)(UINT32), const CHAR* line) {
  HwxMaskedDebugPrint(kResourceMask, line, total / layout.Divisor[0] / kKiB);
  for (UINT32 i = 0; i < MERX_PACKET_BUFFERS; ++i) {
    const UINT32 divisor = layout.Divisor[i];
    const UINT32 target = (divisor == 0 ? 0 : total / divisor) & MERX_PBSIZE_SIZE;
    if ((_HwxReadMacReg(handle, sizeRegister(i)) & MERX_PBSIZE_SIZE) != target)
      HwxWriteMacRegister32(handle, sizeRegister(i), target);
  }
}

// ---------------------------------------------------------------------------
// Counting methods.

struct MethodRow {
  HWX_RESOURCE_METHOD Method;
  bool ReceiveToo;
  const CHAR* Line;
};
constexpr MethodRow kMethods[] = {
    {HWX_RESOURCE_DEFAULT, true, "Setting %s resource calculation method to default\n"},
    {HWX_RESOURCE_WRITEBACK, true,
     "Setting %s resource calculation method to descriptor writeback\n"},
    {HWX_RESOURCE_HEAD_TAIL_MATH, true,
     "Setting %s resource calculation method to head/tail math\n"},
    {HWX_RESOURCE_HEAD_WRITEBACK, false,
     "Setting %s resource calculation method to head writeback\n"},
};
constexpr UINT32 kTxSupportedMethods =
    HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH | HWX_RESOURCE_HEAD_WRITEBACK;
constexpr UINT32 kRxSupportedMethods = HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_TAIL_MATH;

MERX_TX_CONTROL_STRUCT* TxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxMerxTxQueue(handle, queue);
}
MERX_RX_CONTROL_STRUCT* RxQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxMerxRxQueue(handle, queue);
}

// Copies a queue's record into the caller's buffer: 1 for a queue that does
// not exist.
template <typename Record>
HWX_STATUS CopyRecord(const Record* record, void* out) {
  if (record == nullptr || out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::memcpy(out, record, sizeof(Record));
  return HWX_STATUS_SUCCESS;
}

// The ring size of a queue: 0xC86A2014 (and 0) without a ring.
template <typename Record>
HWX_STATUS RingSize(const Record* record, UINT32 count, bool hasRing, UINT32* out) {
  if (out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *out = record != nullptr && hasRing ? count : 0;
  return *out == 0 ? HWX_STATUS_RESOURCE_UNAVAILABLE : HWX_STATUS_SUCCESS;
}

// Frees a receive queue's ring, buffers and arrays; the record keeps its
// register offsets and format.
void FreeReceiveQueue(HWX_ADAPTER_HANDLE handle, MERX_RX_CONTROL_STRUCT& rx) {
  if (rx.RxDescVirtual != nullptr) HwxMaskedDebugPrint(kResourceMask, "Freeing RX descriptors.\n");
  FreeDma(handle, rx.RxDescVirtual, rx.RxDescPhysical);
  if (rx.RxBuffersVirtual != nullptr) {
    HwxMaskedDebugPrint(kResourceMask, "Freeing RX buffers.\n");
    for (UINT32 i = 0; i < rx.RxNumBuffers; ++i) {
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
  rx.RxBuffersPhysical = AllocateArray<HWX_PHYSICAL_ADDRESS>(rx.RxDescCount);
  rx.RxBuffersVirtual = AllocateArray<void*>(rx.RxDescCount);
  if (rx.RxBuffersPhysical == nullptr || rx.RxBuffersVirtual == nullptr) {
    HwxMaskedDebugPrint(kResourceMask, "RX buffers count is zero - skipping allocation.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  rx.RxNumBuffers = rx.RxDescCount;
  const UINT32 size = _HwxMerxBufferSize();
  for (UINT32 i = 0; i < rx.RxNumBuffers; ++i) {
    rx.RxBuffersVirtual[i] =
        AllocateDma<void>(handle, size, kRingAlignment, &rx.RxBuffersPhysical[i]);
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
  if (rx.RxDescVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 count = RoundedDescriptorCount(amount);
  if (count == 0 || !RingFits(count)) {
    HwxMaskedDebugPrint(kResourceMask, "RX descriptor count is zero - skipping allocation.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  rx.RxDescCount = count;
  rx.RxDescVirtual = AllocateDma<HWX_GENERIC_DESCRIPTOR>(handle, RingBytes(count), kRingAlignment,
                                                         &rx.RxDescPhysical);
  rx.RxDescStored = AllocateArray<HWX_GENERIC_DESCRIPTOR>(count);
  return rx.RxDescVirtual != nullptr && rx.RxDescStored != nullptr
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// The receive queue's buffer control register and the value written there.
void SetUpBufferControl(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_DESCRIPTOR_TYPE type) {
  const UINT32 size = _HwxMerxBufferSize();
  const UINT32 kib = size % kKiB == 0 ? size / kKiB : kFallbackBufferKiB;
  const UINT32 value = (_HwxReadMacReg(handle, MERX_SRRCTL(queue)) & ~kSrrctlRewritten) |
                       (kib & MERX_SRRCTL_BSIZEPKT) | UINT32{type} << kSrrctlDescriptorTypeShift;
  HwxWriteMacRegister32(handle, MERX_SRRCTL(queue), value);
  HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to the SRRCTL%d\n", value, queue);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and records.

UINT32 _HwxMerxBufferSize() {
  return std::min(kMaxBufferSize, HwxGetMaximumContiguousAllocationSize());
}

MERX_TX_CONTROL_STRUCT* _HwxMerxTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->TxControl == nullptr || Queue >= merx->NumberOfTxQueues) return nullptr;
  return &merx->TxControl[Queue];
}

MERX_RX_CONTROL_STRUCT* _HwxMerxRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->RxControl == nullptr || Queue >= merx->NumberOfRxQueues) return nullptr;
  return &merx->RxControl[Queue];
}

// ---------------------------------------------------------------------------
// Allocation and release.

HWX_STATUS _HwxMerxAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AllocationAmount, void*,
                                                     MERX_TX_CONTROL_STRUCT* TxControl) {
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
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
    FreeArray(tx.BufferIndex);
    tx.BufferIndex = AllocateArray<UINT32>(count);
    if (tx.BufferIndex != nullptr) std::fill_n(tx.BufferIndex, count, HWX_NO_TX_BUFFER);
    if (tx.TxDescVirtual == nullptr || tx.BufferIndex == nullptr)
      status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  if (status == HWX_STATUS_SUCCESS && tx.TxHeadVirtual == nullptr) {
    tx.TxHeadVirtual =
        AllocateDma<UINT32>(Handle, kHeadWordBytes, kHeadWordAlignment, &tx.TxHeadPhysical);
    if (tx.TxHeadVirtual == nullptr) status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  if (status != HWX_STATUS_SUCCESS) {
    _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
    _HwxMerxFreeTransmitResourcesPerQueue(Handle, static_cast<UINT32>(&tx - merx->TxControl));
  }
  return status;
}

HWX_STATUS _HwxMerxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  const bool byDefault = IsDefault(AllocationAmount);
  if (adapter->TxControl.Count == 0) {
    const UINT32 buffers =
        byDefault ? std::max(kDefaultPoolBuffers, merx->NumberOfTxQueues) : AllocationAmount;
    const HWX_STATUS status =
        _HwxAllocateTransmitBuffers(adapter, buffers, _HwxMerxBufferSize(), 0);
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED)
      return status;
  }
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue) {
    const UINT32 amount =
        !byDefault ? AllocationAmount : (queue == 0 ? kDefaultTxQueue0 : kDefaultTxOthers);
    const HWX_STATUS status = _HwxMerxAllocateTransmitResourcesPerQueue(Handle, amount, CustomData,
                                                                        &merx->TxControl[queue]);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kResourceMask,
                          "Allocating TX resources for %d queues stopped at queue %d\n",
                          merx->NumberOfTxQueues, queue);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                    UINT32 AllocationAmount, void*, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 amount = !IsDefault(AllocationAmount) ? AllocationAmount
                        : Queue == 0                 ? kDefaultRxQueue0
                                                     : kDefaultRxOthers;
  HWX_STATUS status = AllocateReceiveRing(Handle, *rx, amount);
  if (status == HWX_STATUS_SUCCESS && rx->RxBuffersVirtual == nullptr)
    status = AllocateReceiveBuffers(Handle, *rx);
  if (status != HWX_STATUS_SUCCESS) FreeReceiveQueue(Handle, *rx);
  return status;
}

HWX_STATUS _HwxMerxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData) {
  if (_HwxMerxInterface(Handle)->RxControl == nullptr) return HWX_STATUS_SUCCESS;
  return _HwxMerxAllocateReceiveResourcesPerQueue(Handle, AllocationAmount, CustomData, 0);
}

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

HWX_STATUS _HwxMerxMoveRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                          UINT32 ReleaseQueue) {
  MERX_RX_CONTROL_STRUCT* target = RxQueue(Handle, AllocateQueue);
  MERX_RX_CONTROL_STRUCT* source = RxQueue(Handle, ReleaseQueue);
  if (target == nullptr || source == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const bool complete =
      source->RxBuffersVirtual != nullptr && source->RxNumBuffers != 0 &&
      std::all_of(source->RxBuffersVirtual, source->RxBuffersVirtual + source->RxNumBuffers,
                  [](void* buffer) { return buffer != nullptr; });
  // The release queue keeps an incomplete set: taking it over first would
  // leave both records holding the same blocks.
  if (!complete) {
    HwxMaskedDebugPrint(kResourceMask, "RX buffers count is zero - skipping allocation.\n");
    FreeReceiveQueue(Handle, *target);
    *target = MERX_RX_CONTROL_STRUCT{};
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  *target = *source;
  const UINT32 size = _HwxMerxBufferSize();
  for (UINT32 i = 0; i < target->RxNumBuffers; ++i)
    HwxKMemset(target->RxBuffersVirtual[i], 0, size);
  *source = MERX_RX_CONTROL_STRUCT{};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                                  UINT32 ReleaseQueue) {
  MERX_RX_CONTROL_STRUCT* target = RxQueue(Handle, AllocateQueue);
  if (target == nullptr || RxQueue(Handle, ReleaseQueue) == nullptr ||
      target->RxDescVirtual != nullptr)
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = _HwxMerxMoveRxResourcesToQueue(Handle, AllocateQueue, ReleaseQueue);
  if (status != HWX_STATUS_SUCCESS) return status;
  _HwxMerxSetupReceiveStructuresPerQueue(Handle, AllocateQueue);
  _HwxMerxInterface(Handle)->CurrentRxQueue = AllocateQueue;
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
  tx.HeadOffset = MERX_TDH(QueueNumber);
  tx.TailOffset = MERX_TDT(QueueNumber);
  HwxWriteMacRegister32(Handle, tx.HeadOffset, 0);
  HwxWriteMacRegister32(Handle, tx.TailOffset, 0);
  if (HwxGetCurrentResourceMethod(Handle, TRUE) == HWX_RESOURCE_HEAD_WRITEBACK) {
    HwxMaskedDebugPrint(kResourceMask, "Turning on head write-back feature.\n");
    const UINT32 low = static_cast<UINT32>(tx.TxHeadPhysical) | MERX_TDWBAL_HEAD_WB_EN;
    const UINT32 high = static_cast<UINT32>(tx.TxHeadPhysical >> 32);
    HwxWriteMacRegister32(Handle, MERX_TDWBAL(QueueNumber), low);
    HwxWriteMacRegister32(Handle, MERX_TDWBAH(QueueNumber), high);
    HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%X'0x%X to TDWBAH'TDWBAL \n", high, low);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                   MERX_TX_CONTROL_STRUCT* TxControl,
                                                   UINT32 QueueNumber) {
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  if (tx.TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HwxKMemset(tx.TxDescVirtual, 0, RingBytes(tx.TxDescCount));
  tx.TxNextAvailDesc = 0;
  tx.TxNumDescAvail = tx.TxDescCount;
  std::fill_n(tx.BufferIndex, tx.TxDescCount, HWX_NO_TX_BUFFER);
  tx.TxOldestUsedDesc = 0;
  if (IsVirtualAdapter(Handle))
    return _HwxMerxVirtWriteTransmitRegisterDefaults(Handle, TxControl, QueueNumber);
  return _HwxMerxWriteTransmitRegisterDefaults(Handle, TxControl, QueueNumber);
}

HWX_STATUS _HwxMerxSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue)
    _HwxMerxSetupTransmitStructuresPerQueue(Handle, &merx->TxControl[queue], queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxProgramReceiveRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                      const MERX_PATH_VARIANT& Variant) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr || rx->RxBuffersPhysical == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  rx->HeadOffset = MERX_RDH(Queue);
  rx->TailOffset = MERX_RDT(Queue);
  rx->RxDescDoneCount = 0;
  for (UINT32 i = 0; i < rx->RxDescCount; ++i) {
    HWX_GENERIC_DESCRIPTOR descriptor{};
    descriptor.LowPart.QuadPart = rx->RxBuffersPhysical[i];
    if (rx->DescriptorType == HWX_DESC_ADVANCED)
      descriptor.HighPart.QuadPart = rx->RxBuffersPhysical[i];
    _HwxMerxWriteDescriptor(rx->RxDescVirtual, i, descriptor, MERX_DESC_ACCESS_QUADWORDS, Variant);
    rx->RxDescStored[i] = HWX_GENERIC_DESCRIPTOR{};
  }
  _HwxMerxSetRegBits(Handle, MERX_RXDCTL(Queue), MERX_RXDCTL_ENABLE);
  _HwxMerxSetupRxDefaultsOnQueue(Handle, Queue);
  WriteRingBase(Handle, MERX_RDBAL(Queue), MERX_RDBAH(Queue), MERX_RDLEN(Queue), rx->RxDescPhysical,
                rx->RxDescCount);
  HwxWriteMacRegister32(Handle, rx->HeadOffset, 0);
  HwxWriteMacRegister32(Handle, rx->TailOffset, rx->RxDescCount - 1);
  rx->RxDescTailIndex = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupReceiveStructuresPerQueueEx(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  return _HwxMerxProgramReceiveRing(Handle, QueueNumber, MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  if (IsT311Revision0(Handle))
    return _HwxMerxT311Rev0SetupReceiveStructuresPerQueue(Handle, QueueNumber);
  if (IsVirtualAdapter(Handle))
    return _HwxMerxVirtSetupReceiveStructuresPerQueue(Handle, QueueNumber);
  return _HwxMerxSetupReceiveStructuresPerQueueEx(Handle, QueueNumber);
}

HWX_STATUS _HwxMerxSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxSetupReceiveStructuresPerQueue(Handle, 0);
}

HWX_STATUS _HwxMerxSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  _HwxMerxSetupReceiveStructures(Handle);
  _HwxMerxSetupTransmitStructures(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxSetRegBits(Handle, MERX_FCTRL, kFilterDefaults);
  SetUpBufferControl(Handle, Queue, rx->DescriptorType);
  if (Adapter(Handle)->HwxMacType > HWX_MAC_TYPE_MERX_T311) {
    const UINT32 value = _HwxReadMacReg(Handle, MERX_VMOLR(Queue)) | kPoolDefaults;
    HwxWriteMacRegister32(Handle, MERX_VMOLR(Queue), value);
    HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to the VMOLR\n", value);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupRxDefaults(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxSetupRxDefaultsOnQueue(Handle, 0);
}

HWX_STATUS _HwxMerxSetupTxDefaults(HWX_ADAPTER_HANDLE Handle) {
  _HwxMerxSetRegBits(Handle, MERX_HLREG0, MERX_HLREG0_TXPADEN | MERX_HLREG0_JUMBOEN);
  const UINT32 value = (_HwxReadMacReg(Handle, MERX_MHADD) & ~MERX_MHADD_MFS) |
                       (_HwxMerxBufferSize() + kFcsBytes) << kMaxFrameSizeShift;
  HwxWriteMacRegister32(Handle, MERX_MHADD, value);
  HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to MHADD reg\n", value);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queues.

HWX_STATUS _HwxMerxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  if (MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, QueueNumber)) {
    merx->CurrentTxQueue = QueueNumber;
    status = HWX_STATUS_SUCCESS;
    if (tx->TxDescVirtual == nullptr) {
      status = _HwxMerxAllocateTransmitResources(Handle, kDefaultAmount, nullptr);
      if (status == HWX_STATUS_SUCCESS)
        _HwxMerxSetupTransmitStructuresPerQueue(Handle, tx, QueueNumber);
    }
    if (!HwxIsQueueEnabled(Handle, QueueNumber, TRUE)) {
      _HwxMerxSetRegBits(Handle, MERX_TXDCTL(QueueNumber), MERX_TXDCTL_ENABLE);
      if (merx->Shared.mac.is_fpga) HwxDelayMicroseconds(kFpgaEnableWaitUs);
    }
  }
  if (Adapter(Handle)->OffloadInfo.EnabledOffload == HWX_OFFLOAD_DBC)
    HwxEnableTxRoundRobinQueue(Handle);
  return status;
}

HWX_STATUS _HwxMerxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, QueueNumber);
  if (rx == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  _HwxMerxInterface(Handle)->CurrentRxQueue = QueueNumber;
  if (rx->RxDescVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const HWX_STATUS status =
      _HwxMerxAllocateReceiveResourcesPerQueue(Handle, kDefaultAmount, nullptr, QueueNumber);
  if (status == HWX_STATUS_SUCCESS) _HwxMerxSetupReceiveStructuresPerQueue(Handle, QueueNumber);
  return status;
}

UINT32 _HwxMerxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->CurrentTxQueue;
}
UINT32 _HwxMerxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->CurrentRxQueue;
}
UINT32 _HwxMerxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->NumberOfTxQueues;
}
UINT32 _HwxMerxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->NumberOfRxQueues;
}

HWX_STATUS _HwxMerxGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle));
  return RingSize(tx, tx ? tx->TxDescCount : 0, tx && tx->TxDescVirtual != nullptr, Count);
}
HWX_STATUS _HwxMerxGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, _HwxMerxGetCurrentRxQueue(Handle));
  return RingSize(rx, rx ? rx->RxDescCount : 0, rx && rx->RxDescVirtual != nullptr, Count);
}

HWX_STATUS _HwxMerxGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* TxControl) {
  return CopyRecord(TxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle)), TxControl);
}
HWX_STATUS _HwxMerxGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* RxControl) {
  return CopyRecord(RxQueue(Handle, _HwxMerxGetCurrentRxQueue(Handle)), RxControl);
}
HWX_STATUS _HwxMerxGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* TxControl) {
  return CopyRecord(TxQueue(Handle, QueueNumber), TxControl);
}
HWX_STATUS _HwxMerxGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* RxControl) {
  return CopyRecord(RxQueue(Handle, QueueNumber), RxControl);
}

HWX_STATUS _HwxMerxGetTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                       MERX_TX_CONTROL_STRUCT** TxControl) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (TxControl == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *TxControl = TxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle));
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxMerxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
  const bool exists =
      Transmit ? TxQueue(Handle, QueueNumber) != nullptr : RxQueue(Handle, QueueNumber) != nullptr;
  if (!exists) return FALSE;
  const UINT32 control = Transmit ? MERX_TXDCTL(QueueNumber) : MERX_RXDCTL(QueueNumber);
  return (_HwxReadMacReg(Handle, control) & MERX_TXDCTL_ENABLE) != 0;
}

HWX_STATUS _HwxMerxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (RxQueue(Handle, Queue) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxClearRegBits(Handle, MERX_RXDCTL(Queue), MERX_RXDCTL_ENABLE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  if (Type > HWX_DESC_ADVANCED) return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue) {
    MERX_TX_CONTROL_STRUCT& tx = merx->TxControl[queue];
    if (tx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kResourceMask, "Setting TX descriptor type %d for queue %d\n", Type, queue);
    tx.DescriptorType = Type;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (Type > HWX_DESC_ADVANCED || merx->RxControl == nullptr || merx->NumberOfRxQueues == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 queue = 0; queue < merx->NumberOfRxQueues; ++queue) {
    MERX_RX_CONTROL_STRUCT& rx = merx->RxControl[queue];
    if (rx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kResourceMask, "Setting descriptor type %d in queue %d\n", Type, queue);
    rx.DescriptorType = Type;
    if (rx.RxDescVirtual != nullptr) _HwxMerxSetupReceiveStructuresPerQueue(Handle, queue);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_DESCRIPTOR_TYPE _HwxMerxGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 queue = _HwxMerxGetCurrentTxQueue(Handle);
  const MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, queue);
  const HWX_DESCRIPTOR_TYPE type = tx != nullptr ? tx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(kTypeQueryMask, "Getting TX descriptor type %d for queue %d\n", type, queue);
  return type;
}

HWX_DESCRIPTOR_TYPE _HwxMerxGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 queue = _HwxMerxGetCurrentRxQueue(Handle);
  const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, queue);
  const HWX_DESCRIPTOR_TYPE type = rx != nullptr ? rx->DescriptorType : HWX_DESC_LEGACY;
  HwxMaskedDebugPrint(kTypeQueryMask, "Getting RX descriptor type %d for queue %d\n", type, queue);
  return type;
}

HWX_STATUS _HwxMerxSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  const MethodRow* row = std::find_if(std::begin(kMethods), std::end(kMethods),
                                      [&](const MethodRow& r) { return r.Method == Method; });
  if (row == std::end(kMethods) || (!Transmit && !row->ReceiveToo))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kMethodMask, row->Line, Transmit ? "transmit" : "receive");
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  (Transmit ? adapter->TxResourceMethod : adapter->RxResourceMethod) = Method;
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxMerxGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? kTxSupportedMethods : kRxSupportedMethods;
}

// ---------------------------------------------------------------------------
// Units.

HWX_STATUS _HwxMerxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  UINT32 control = _HwxReadMacReg(Handle, MERX_RXCTRL);
  if (Enable) {
    const UINT32 queue = _HwxMerxGetCurrentRxQueue(Handle);
    _HwxMerxSetRegBits(Handle, MERX_RXDCTL(queue), MERX_RXDCTL_ENABLE);
    if (const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, queue))
      HwxWriteMacRegister32(Handle, MERX_RDT(queue), rx->RxDescCount - 1);
    control |= MERX_RXCTRL_RXEN;
  } else {
    control &= ~MERX_RXCTRL_RXEN;
  }
  merx_enable_rx_dma(_HwxMerxHw(Handle), control);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  const bool hasDmaControl = Adapter(Handle)->HwxMacType > HWX_MAC_TYPE_MERX_T311;
  if (Enable) {
    HwxSetCurrentTxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle));
    if (hasDmaControl) _HwxMerxSetRegBits(Handle, MERX_DMATXCTL, MERX_DMATXCTL_TE);
    return HWX_STATUS_SUCCESS;
  }
  const UINT32 queues = _HwxMerxGetTxQueueCount(Handle);
  for (UINT32 queue = 0; queue < queues; ++queue)
    if (_HwxMerxIsQueueEnabled(Handle, queue, TRUE))
      _HwxMerxClearRegBits(Handle, MERX_TXDCTL(queue), MERX_TXDCTL_ENABLE);
  if (hasDmaControl) _HwxMerxClearRegBits(Handle, MERX_DMATXCTL, MERX_DMATXCTL_TE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Packet-buffer partitioning.

HWX_STATUS _HwxMerxSetNumberOfTxPB(HWX_ADAPTER_HANDLE Handle, MERX_TX_FIFO_CONFIG FifoCfg) {
  if (FifoCfg >= std::size(kFifoLayouts)) return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  const FifoLayout& layout = kFifoLayouts[FifoCfg];
  PartitionPacketBuffer(Handle, layout, merx->TxFifoSize, MERX_TXPBSIZE, layout.TxLine);
  merx->TxFifoCfg = FifoCfg;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetNumberOfRxPB(HWX_ADAPTER_HANDLE Handle, MERX_RX_FIFO_CONFIG FifoCfg) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (FifoCfg < std::size(kFifoLayouts)) {
    const FifoLayout& layout = kFifoLayouts[FifoCfg];
    PartitionPacketBuffer(Handle, layout, merx->RxFifoSize, MERX_RXPBSIZE, layout.RxLine);
  }
  merx->RxFifoCfg = FifoCfg;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetNumberOfTxPB(HWX_ADAPTER_HANDLE Handle, MERX_TX_FIFO_CONFIG* FifoCfg) {
  if (FifoCfg == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *FifoCfg = _HwxMerxInterface(Handle)->TxFifoCfg;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetNumberOfRxPB(HWX_ADAPTER_HANDLE Handle, MERX_RX_FIFO_CONFIG* FifoCfg) {
  if (FifoCfg == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *FifoCfg = _HwxMerxInterface(Handle)->RxFifoCfg;
  return HWX_STATUS_SUCCESS;
}

// ===========================================================================
// The data paths.

namespace {

// The data paths' lines: descriptor dumps, the blast set-up, and a batch's
// tail that has to be read again.
constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kBlastMask = HWX_DEBUG_MASK_DESCRIPTOR | HWX_DEBUG_MASK_DRIVER_MAPPING;
constexpr UINT32 kTailMask = HWX_DEBUG_MASK_RESOURCES;

constexpr UINT32 kTxFlagEndOfPacket = 0x1;
constexpr UINT32 kTxFlagInsertVlan = 0x4;
constexpr UINT32 kTxFlagVlanTag = 0xFFFF0000;
// A post needs 4 free descriptors; 3 are enough for one that ends its packet.
constexpr UINT32 kMinFreeDescriptors = 4;
constexpr UINT32 kMinFreeForLastDescriptor = 3;
constexpr UINT32 kLegacyDoneDword3 = MERX_TXD_STAT_DD;
constexpr UINT32 kBlastSlotAlignment = 64;
// Descriptors a blast ring may have: T311 and the later generations.
constexpr UINT32 kT311BlastDescriptors = 0x10000;
constexpr UINT32 kBlastDescriptors = 0x2000;
constexpr UINT32 kBatchAll = 0xFFFFFFFF;
// Library MAC types whose advanced receive descriptors report a packet type.
constexpr HWX_MAC_TYPE kFirstPacketTypeMac = 0x30002;
constexpr HWX_MAC_TYPE kLastPacketTypeMac = 0x30063;
constexpr UINT32 kPacketTypeFlagShift = 16;
constexpr UINT8 kComplementedTopByte = 0xFF;

// Receive flags.
constexpr UINT32 kRxFlagEndOfPacket = 0x1;
constexpr UINT32 kRxFlagCrcError = 0x3;
// The error bits of a written-back descriptor and the flag each gives: the
// legacy descriptor's in dword 3, the advanced one's in dword 2.
struct ErrorRow {
  UINT32 LegacyBit;
  UINT32 AdvancedBit;
  UINT32 Flag;
};
constexpr ErrorRow kErrorFlags[] = {
    {1u << 9, 1u << 25, 0x100},  {1u << 11, 1u << 27, 0x200}, {1u << 12, 1u << 28, 0x400},
    {1u << 13, 1u << 29, 0x800}, {1u << 14, 1u << 30, 0x20},  {1u << 15, 1u << 31, 0x40},
};
constexpr UINT32 kLegacyCrcError = 1u << 8;
constexpr UINT32 kAdvancedCrcError = 1u << 24;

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

HWX_GENERIC_DESCRIPTOR Complement(HWX_GENERIC_DESCRIPTOR d) {
  d.LowPart.QuadPart = ~d.LowPart.QuadPart;
  d.HighPart.QuadPart = ~d.HighPart.QuadPart;
  return d;
}

void Dump(const CHAR* title, UINT32 queue, const HWX_GENERIC_DESCRIPTOR& d, const CHAR* lower) {
  HwxMaskedDebugPrint(kDescriptorMask, title, queue);
  HwxMaskedDebugPrint(kDescriptorMask, lower, Dword(d, 1), Dword(d, 0));
  HwxMaskedDebugPrint(kDescriptorMask, "  Upper: %08X'%08X\n", Dword(d, 3), Dword(d, 2));
}

// Bytes into DMA memory: in place when it is mapped, through the driver
// otherwise.
void CopyToDma(void* destination, const void* source, UINT32 length) {
  if (HwxCanMapMemoryToUserSpace())
    std::memcpy(destination, source, length);
  else
    HwxUtoKMemcpy(destination, source, length);
}

UINT32 ReadHeadWord(const MERX_TX_CONTROL_STRUCT& tx) {
  UINT32 head = 0;
  if (tx.TxHeadVirtual != nullptr) HwxKtoUMemcpy(&head, tx.TxHeadVirtual, sizeof head);
  return head;
}

// A head or tail register inside the ring, else nothing.
std::optional<UINT32> RingIndex(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 count) {
  const UINT32 value = _HwxReadMacReg(handle, offset);
  return value < count ? std::optional<UINT32>(value) : std::nullopt;
}

// The tail a batch starts from, read again while it lies beyond the ring,
// as often as the variant reads it.
std::optional<UINT32> BatchTail(HWX_ADAPTER_HANDLE handle, const MERX_TX_CONTROL_STRUCT& tx,
                                const MERX_PATH_VARIANT& variant) {
  for (UINT32 read = 1;; ++read) {
    const std::optional<UINT32> tail = RingIndex(handle, tx.TailOffset, tx.TxDescCount);
    if (tail || read >= variant.TailReads) return tail;
    HwxMaskedDebugPrint(kTailMask, "Index was invalid at %d re-reading Tail Offset\n", read);
  }
}

// The pool buffer a descriptor position holds goes back to the pool.
void ReleaseBufferAt(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 position,
                     UINT32 queue) {
  if (tx.BufferIndex[position] != HWX_NO_TX_BUFFER)
    _HwxReleaseTransmitBufferAt(Adapter(handle), &tx.BufferIndex[position], queue);
}

// Free descriptors from head and tail: the positions between the tail and
// the head (the tail's own excluded); the buffers of the finished ones
// before the head go back to the pool, up to the first position without one.
UINT32 FreeFromHeadAndTail(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 queue,
                           UINT32 head, UINT32 tail) {
  const UINT32 count = tx.TxDescCount;
  const UINT32 free = tail < head ? head - tail - 1 : count - (tail - head) - 1;
  UINT32 position = head;
  for (UINT32 i = 0; i < free; ++i) {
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
  const UINT32 start = tx.TxNextAvailDesc;
  UINT32 index = start;
  UINT32 passed = 0;
  do {
    const HWX_GENERIC_DESCRIPTOR d =
        _HwxMerxReadDescriptor(tx.TxDescVirtual, index, MERX_DESC_ACCESS_DWORDS, variant);
    const bool context = merx_get_field(Dword(d, 2), MERX_TXD_DTYP) == MERX_TXD_DTYP_CONTEXT;
    const bool done = (Dword(d, 3) & MERX_TXD_STAT_DD) != 0;
    if (!IsZero(d) && !context && !done) {
      HwxMaskedDebugPrint(kDescriptorMask,
                          "Desc index %d not clean,\n TX resources available: %d, 0x%08x'0x%08x "
                          "0x%08x'0x%08x\n",
                          index, passed, Dword(d, 1), Dword(d, 0), Dword(d, 3), Dword(d, 2));
      break;
    }
    if (done) ReleaseBufferAt(handle, tx, index, queue);
    ++passed;
    index = (index + 1) % tx.TxDescCount;
  } while (index != start);
  return passed == 0 ? 0 : passed - 1;
}

void CountVirtualTransmit(HWX_ADAPTER_HANDLE handle, const MERX_PATH_VARIANT& variant,
                          UINT32 bytes) {
  if (!variant.VirtualCounts || !IsVirtualAdapter(handle)) return;
  merx_hw_stats& stats = _HwxMerxInterface(handle)->HwStats;
  stats.gptc += 1;
  stats.gotc += bytes;
}

// Writes a transmit queue's tail and remembers it as the next descriptor.
void MoveTransmitTail(HWX_ADAPTER_HANDLE handle, MERX_TX_CONTROL_STRUCT& tx, UINT32 next) {
  tx.TxNextAvailDesc = next;
  HwxWriteMacRegister32(handle, tx.TailOffset, next);
}

// Fills the caller's data descriptor for a pool buffer holding its data.
void FillDataDescriptor(HWX_ADAPTER_HANDLE handle, HWX_GENERIC_DESCRIPTOR& d,
                        HWX_PHYSICAL_ADDRESS buffer, UINT32 length, bool advanced,
                        const MERX_PATH_VARIANT& variant) {
  d.LowPart.QuadPart = buffer;
  if (!advanced) {
    d.HighPart.LowDword |= length & MERX_TXD_LENGTH;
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
  if (variant.PayloadLength && !offloadOwnsLength)
    d.HighPart.HighDword =
        (d.HighPart.HighDword & ~MERX_TXD_PAYLEN) | merx_prep_field(length, MERX_TXD_PAYLEN);
  d.HighPart.HighDword &= ~MERX_TXD_ADV_STATUS;
}

UINT32 ReceivedLength(const HWX_GENERIC_DESCRIPTOR& d, bool advanced) {
  return Dword(d, advanced ? 3 : 2) & MERX_RXD_LENGTH;
}

// The receive flags of a written-back descriptor.
UINT32 DecodeReceiveFlags(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_GENERIC_DESCRIPTOR& d,
                          bool advanced, const MERX_PATH_VARIANT& variant) {
  const UINT32 status = advanced ? Dword(d, 2) : Dword(d, 3);
  UINT32 flags = 0;
  if (status & MERX_RXD_STAT_EOP) {
    flags = kRxFlagEndOfPacket;
    if (status & (advanced ? kAdvancedCrcError : kLegacyCrcError)) flags = kRxFlagCrcError;
    for (const ErrorRow& row : kErrorFlags)
      if (status & (advanced ? row.AdvancedBit : row.LegacyBit)) flags |= row.Flag;
    if (advanced && variant.OffloadStatus) {
      if (_HwxMerxCheckIpSecInRxDesc(handle, queue, &d, &flags) ==
          HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW)
        _HwxMerxCheckWiresafeInRxDesc(handle, queue, &d, &flags);
      _HwxMerxCheckRssInRxDesc(handle, queue, &d, &flags);
    }
  }
  if (!advanced && (status & MERX_RXD_STAT_VP)) flags |= status & MERX_RXD_VLAN;
  const HWX_MAC_TYPE type = Adapter(handle)->HwxMacType;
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
  UINT64 Descriptors;
  UINT64 Buffers;
};

BlastLayout LayOutBlast(UINT32 maxPacketSize, UINT32 packets, UINT32 queues) {
  BlastLayout layout{};
  layout.Slot = static_cast<UINT32>((UINT64{maxPacketSize} + kBlastSlotAlignment - 1) /
                                    kBlastSlotAlignment * kBlastSlotAlignment);
  layout.PerBuffer = _HwxMerxBufferSize() / layout.Slot;
  layout.Descriptors = (UINT64{packets} + queues - 1) / queues;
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
  if (blast == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  *blast = {0, layout.PerBuffer, layout.Slot};
  adapter->TxControl.BlastAllocInfo = blast;
  return HwxSetCurrentTxQueue(handle, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors in memory.

HWX_GENERIC_DESCRIPTOR _HwxMerxTrueDescriptor(HWX_GENERIC_DESCRIPTOR Descriptor,
                                              const MERX_PATH_VARIANT& Variant) {
  const bool stored = (Descriptor.LowPart.HighDword >> 24) == kComplementedTopByte;
  return Variant.Complemented && stored ? Complement(Descriptor) : Descriptor;
}

HWX_GENERIC_DESCRIPTOR _HwxMerxReadDescriptor(HWX_GENERIC_DESCRIPTOR* Ring, UINT32 Index,
                                              UINT32 AccessType, const MERX_PATH_VARIANT& Variant) {
  HWX_GENERIC_DESCRIPTOR copy;
  const void* readable = _HwxFetchGenericDescriptor(&Ring[Index], &copy, AccessType, TRUE);
  if (readable != &copy) std::memcpy(&copy, readable, sizeof copy);
  return _HwxMerxTrueDescriptor(copy, Variant);
}

void _HwxMerxWriteDescriptor(HWX_GENERIC_DESCRIPTOR* Ring, UINT32 Index,
                             HWX_GENERIC_DESCRIPTOR Descriptor, UINT32 AccessType,
                             const MERX_PATH_VARIANT& Variant) {
  HWX_GENERIC_DESCRIPTOR stored = Variant.Complemented ? Complement(Descriptor) : Descriptor;
  if (HwxCanMapMemoryToUserSpace())
    std::memcpy(&Ring[Index], &stored, sizeof stored);
  else
    _HwxReturnGenericDescriptor(&Ring[Index], &stored, AccessType, FALSE);
}

// ---------------------------------------------------------------------------
// Counting.

HWX_STATUS _HwxMerxCountTransmitDescriptors(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                            UINT32* ResourceCount,
                                            const MERX_PATH_VARIANT& Variant) {
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  UINT32 free = 0;
  switch (Adapter(Handle)->TxResourceMethod) {
    case HWX_RESOURCE_HEAD_TAIL_MATH:
    case HWX_RESOURCE_HEAD_WRITEBACK: {
      std::optional<UINT32> head;
      if (Adapter(Handle)->TxResourceMethod == HWX_RESOURCE_HEAD_TAIL_MATH) {
        head = RingIndex(Handle, tx->HeadOffset, tx->TxDescCount);
      } else if (const UINT32 word = ReadHeadWord(*tx); word < tx->TxDescCount) {
        head = word;
      } else {
        HwxMaskedDebugPrint(kResourceMask,
                            "Invalid value read from head writeback: Head = 0x%X, Descriptor "
                            "count = 0x%X\n",
                            word, tx->TxDescCount);
      }
      const std::optional<UINT32> tail =
          head ? RingIndex(Handle, tx->TailOffset, tx->TxDescCount) : std::nullopt;
      if (head && tail) free = FreeFromHeadAndTail(Handle, *tx, Queue, *head, *tail);
      break;
    }
    default:
      free = FreeFromWriteBack(Handle, *tx, Queue, Variant);
  }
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
    if (head && tail) done = *tail < *head ? *head - *tail - 1 : count - (*tail - *head) - 1;
  } else {
    const bool advanced = rx->DescriptorType == HWX_DESC_ADVANCED;
    for (UINT32 index = rx->RxDescTailIndex; done < count; index = (index + 1) % count) {
      const HWX_GENERIC_DESCRIPTOR d =
          _HwxMerxReadDescriptor(rx->RxDescVirtual, index, MERX_DESC_ACCESS_DWORDS, Variant);
      if ((Dword(d, advanced ? 2 : 3) & MERX_RXD_STAT_DD) == 0) break;
      ++done;
    }
  }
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
  if (TxDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_GENERIC_DESCRIPTOR d;
  std::memcpy(&d, TxDescriptor, sizeof d);
  const UINT32 kind = DescriptorKind(d);
  const bool context = kind == MERX_TXD_ADV_CONTEXT;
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
  if (free < kMinFreeDescriptors && !(free == kMinFreeForLastDescriptor && endsPacket))
    return HWX_STATUS_RESOURCE_UNAVAILABLE;

  const UINT32 position = tx->TxNextAvailDesc;
  if (withData) {
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
    if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
    tx->BufferIndex[position] = buffer;
    const HWX_TX_BUFFER& pooled = adapter->TxControl.Buffers[buffer];
    CopyToDma(pooled.VirtualAddress, Data, DataLength);
    FillDataDescriptor(Handle, d, pooled.PhysicalAddress, DataLength, kind == MERX_TXD_ADV_DATA,
                       Variant);
  }
  if (Variant.Complemented) {
    Dump("Transmit Descriptor (Queue = %X):\n", Queue, d, "  Lower: %08X'%08X\n");
    d = Complement(d);
    Dump("Transmit Descriptor (Queue = %X):\n", Queue, d, "  Lower: %08X'%08X\n");
  }
  std::memcpy(TxDescriptor, &d, sizeof d);
  // The caller's record is already in the memory form.
  const MERX_PATH_VARIANT asIs = {};
  _HwxMerxWriteDescriptor(tx->TxDescVirtual, position, d,
                          context ? MERX_DESC_ACCESS_DWORDS : MERX_DESC_ACCESS_MIXED, asIs);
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
  return HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, TxDescriptor);
}

HWX_STATUS _HwxMerxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags) {
  const MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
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
      if (_HwxMerxSetupHwOffloadInDesc(Handle, Queue, &d, &context, &contextUsed) ==
              HWX_STATUS_SUCCESS &&
          contextUsed) {
        const HWX_STATUS status = _HwxMerxTransmitDescriptorOnQueue(Handle, Queue, &context);
        if (status != HWX_STATUS_SUCCESS) return status;
      }
    }
  }
  return HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags, &d);
}

HWX_STATUS _HwxMerxConfirm(HWX_ADAPTER_HANDLE Handle, MERX_TX_CONTROL_STRUCT* TxControl,
                           UINT32 Timeout, UINT32 Queue, const MERX_PATH_VARIANT& Variant) {
  if (TxControl == nullptr || TxControl->TxDescVirtual == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  const UINT32 watched = (tx.TxNextAvailDesc == 0 ? tx.TxDescCount : tx.TxNextAvailDesc) - 1;
  const UINT32 tail = _HwxReadMacReg(Handle, tx.TailOffset);
  const bool byHeadWord = Adapter(Handle)->TxResourceMethod == HWX_RESOURCE_HEAD_WRITEBACK;
  for (UINT32 attempt = 0; attempt < Timeout; ++attempt) {
    const bool finished = byHeadWord
                              ? ReadHeadWord(tx) == tail
                              : (Dword(_HwxMerxReadDescriptor(tx.TxDescVirtual, watched,
                                                              MERX_DESC_ACCESS_DWORDS, Variant),
                                       3) &
                                 MERX_TXD_STAT_DD) != 0;
    if (finished) {
      ReleaseBufferAt(Handle, tx, watched, Queue);
      return HWX_STATUS_SUCCESS;
    }
    HwxDelayMicroseconds(1);
  }
  return HWX_STATUS_TRANSMIT_TIMEOUT;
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
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxMerxConfirmTransmit(Handle, TxQueue(Handle, Queue), Timeout, Queue);
}

HWX_STATUS _HwxMerxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* TxDescriptor) {
  const HWX_STATUS status = HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength,
                                                                TransmitFlags, TxDescriptor);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxMerxConfirmTransmit(Handle, TxQueue(Handle, Queue), Timeout, Queue);
}

// ---------------------------------------------------------------------------
// Batches.

HWX_STATUS _HwxMerxLoadBatch(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                             UINT32 PacketSize, UINT32* PacketCount,
                             const MERX_PATH_VARIANT& Variant) {
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, Queue);
  if (Data == nullptr || PacketCount == nullptr || PacketSize == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  UINT32 free = 0;
  HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  UINT32 packets = BufferSize / PacketSize;
  if (packets == 0) return HWX_STATUS_INVALID_PARAMETER;
  if (free == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *PacketCount = *PacketCount == kBatchAll ? tx->TxDescCount : std::min(*PacketCount, free);
  const std::optional<UINT32> tail = BatchTail(Handle, *tx, Variant);
  if (!tail) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Packets beyond those the batch sends would hold their buffers for good.
  packets = std::min(packets, std::max(*PacketCount, UINT32{1}));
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
    packets = i;
  }

  const bool advanced = tx->DescriptorType == HWX_DESC_ADVANCED;
  HWX_GENERIC_DESCRIPTOR d{};
  d.HighPart.LowDword =
      advanced ? MERX_TXD_ADV_DATA_COMMAND | MERX_TXD_CMD_EOP | (PacketSize & MERX_TXD_LENGTH)
               : MERX_TXD_LEGACY_DATA | MERX_TXD_CMD_EOP | PacketSize;
  // Done, so that the descriptors count as free until they are sent.
  d.HighPart.HighDword = kLegacyDoneDword3;
  for (UINT32 k = 0; k < *PacketCount; ++k) {
    const UINT32 position = (*tail + k) % tx->TxDescCount;
    const UINT32 buffer = buffers[k % packets];
    if (k >= packets) _HwxIncrementTransmitBufferReferenceAt(adapter, buffer, Queue);
    tx->BufferIndex[position] = buffer;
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
  if (Data != nullptr) {
    const HWX_STATUS status =
        HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
    if (status != HWX_STATUS_SUCCESS) return status;
  } else {
    UINT32 free = 0;
    if (Variant.BatchBuffers)
      HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    else
      _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    *PacketCount = std::min(*PacketCount, free);
  }
  const UINT32 count = tx->TxDescCount;
  if (*PacketCount >= count) *PacketCount = count - 1;
  const std::optional<UINT32> tail = BatchTail(Handle, *tx, Variant);
  if (!tail) return HWX_STATUS_RESOURCE_UNAVAILABLE;

  UINT32 position = *tail;
  for (UINT32 k = 0; k < *PacketCount; ++k) {
    HWX_GENERIC_DESCRIPTOR d =
        _HwxMerxReadDescriptor(tx->TxDescVirtual, position, MERX_DESC_ACCESS_MIXED, Variant);
    d.HighPart.HighDword &= ~MERX_TXD_STAT_DD;
    _HwxMerxWriteDescriptor(tx->TxDescVirtual, position, d, MERX_DESC_ACCESS_MIXED, Variant);
    CountVirtualTransmit(Handle, Variant, d.HighPart.LowDword & MERX_TXD_LENGTH);
    position = (position + 1) % count;
  }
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
  if (merx->TxControl == nullptr || queues == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const BlastLayout layout = LayOutBlast(MaxPacketSize, *NumOfPackets, queues);
  const UINT64 limit = Adapter(Handle)->HwxMacType == HWX_MAC_TYPE_MERX_T311 ? kT311BlastDescriptors
                                                                             : kBlastDescriptors;
  if (layout.Descriptors > limit || layout.Descriptors * sizeof(HWX_GENERIC_DESCRIPTOR) >
                                        HwxGetMaximumContiguousAllocationSize()) {
    HwxMaskedDebugPrint(kBlastMask,
                        "Error in _HwxMerxAllocateTxBlastResources: Cannot allocate so many "
                        "desriptors (%d) in a Q\n",
                        static_cast<UINT32>(layout.Descriptors));
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  *NumOfPackets = static_cast<UINT32>(layout.Descriptors * queues);
  _HwxMerxFreeTransmitResources(Handle);
  const HWX_STATUS status = AllocateBlast(Handle, layout);
  if (status == HWX_STATUS_SUCCESS) return status;
  _HwxMerxFreeTransmitResources(Handle);
  _HwxMerxAllocateTransmitResources(Handle, kDefaultAmount, nullptr);
  return status;
}

HWX_STATUS _HwxMerxLoadBlastPacket(HWX_ADAPTER_HANDLE Handle, UINT8* TxPacket,
                                   UINT32 CurrentPktSize) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  HWX_TX_CONTROL& pool = adapter->TxControl;
  HWX_BLAST_INFO* blast = pool.BlastAllocInfo;
  if (blast == nullptr || pool.Count == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (TxPacket == nullptr || CurrentPktSize > blast->MaxPacketSize)
    return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, merx->CurrentTxQueue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;

  const UINT32 position = tx->TxNextAvailDesc;
  tx->BufferIndex[position] = position;
  const HWX_TX_BUFFER& buffer = pool.Buffers[pool.Index];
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

  if (++blast->PacketIndex == blast->PacketsPerBuffer) {
    blast->PacketIndex = 0;
    pool.Index = (pool.Index + 1) % pool.Count;
  }
  tx->TxNextAvailDesc = (position + 1) % tx->TxDescCount;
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
  const UINT32 head = ReadHeadWord(*tx) % count;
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
  if (rx == nullptr || rx->RxDescVirtual == nullptr || DescIndex >= rx->RxDescCount) return;
  HWX_GENERIC_DESCRIPTOR d =
      _HwxMerxReadDescriptor(rx->RxDescVirtual, DescIndex, MERX_DESC_ACCESS_QUADWORDS, Variant);
  rx->RxDescStored[DescIndex] = d;
  d.HighPart.QuadPart = 0;
  if (rx->DescriptorType == HWX_DESC_ADVANCED) {
    d.LowPart.QuadPart = rx->RxBuffersPhysical[DescIndex];
    d.HighPart.QuadPart = rx->RxBuffersPhysical[DescIndex];
  }
  _HwxMerxWriteDescriptor(rx->RxDescVirtual, DescIndex, d, MERX_DESC_ACCESS_QUADWORDS, Variant);
  HwxWriteMacRegister32(Handle, TailRegister, DescIndex);
  rx->RxDescTailIndex = (DescIndex + 1) % rx->RxDescCount;
}

void _HwxMerxGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex) {
  const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
  if (rx == nullptr) return;
  _HwxMerxHandBackReceiveDescriptor(Handle, Queue, DescIndex, rx->TailOffset, MERX_ORDINARY_PATH);
}

HWX_STATUS _HwxMerxReceiveFrame(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor,
                                HWX_GENERIC_DESCRIPTOR* Seen, const MERX_PATH_VARIANT& Variant) {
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
  if ((Dword(d, advanced ? 2 : 3) & MERX_RXD_STAT_DD) == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;

  const UINT32 received = ReceivedLength(d, advanced);
  if (Data != nullptr && DataLength != nullptr && *DataLength != 0) {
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
    const UINT32 index = RxQueue(Handle, Queue)->RxDescTailIndex;
    if (!IsVirtualAdapter(Handle)) {
      _HwxMerxGiveRxDescToHardware(Handle, Queue, index);
      return status;
    }
    _HwxMerxVirtGiveRxDescToHardware(Handle, Queue, index);
    merx_hw_stats& stats = _HwxMerxInterface(Handle)->HwStats;
    stats.gprc += 1;
    stats.gorc += ReceivedLength(seen, RxQueue(Handle, Queue)->DescriptorType == HWX_DESC_ADVANCED);
    stats.tor = stats.gorc;
  } else if (status == HWX_STATUS_RESOURCE_UNAVAILABLE) {
    const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, Queue);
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
  return HwxReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags, nullptr);
}

// The transmit-buffer pool and the generic descriptors; see txpool_i.h.
#include "txpool_i.h"

#include <algorithm>
#include <cstring>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "os_i.h"
#include "slots_i.h"

namespace {

constexpr UINT32 kPoolMask = HWX_DEBUG_MASK_DRIVER_MAPPING;

// The pool's array of count buffer records; NULL when its size does not fit
// the allocator's or the allocation fails.
HWX_TX_BUFFER* AllocateArray(UINT32 count) {
  // The product is formed in 64 bits so that a large count is refused below instead of being cut
  // to a small size that the fill loop would overrun.
  const UINT64 bytes = UINT64{count} * sizeof(HWX_TX_BUFFER);
  if (bytes > UINT32{0xFFFFFFFF}) return nullptr;
  return static_cast<HWX_TX_BUFFER*>(
      _HwxAllocateMemory(static_cast<UINT32>(bytes), __FILE__, __LINE__));
}

// Buffer index of the pool, or NULL when the index lies outside it.
HWX_TX_BUFFER* BufferAt(HWX_TX_CONTROL& pool, UINT32 index) {
  // HWX_NO_TX_BUFFER also ends up here as NULL: an array whose size fits 32 bits has far fewer
  // records than that index.
  return index < pool.Count ? &pool.Buffers[index] : nullptr;
}

// Buffer index of the pool when Queue owns it, or NULL: the checks of a use
// change, made before the lock is taken.
HWX_TX_BUFFER* OwnedBuffer(HWX_TX_CONTROL& pool, UINT32 index, UINT32 queue) {
  HWX_TX_BUFFER* buffer = BufferAt(pool, index);
  // Owners are stored plus one so that 0 can mean unowned; queue 0 is stored as 1 and does not
  // match a free buffer.
  if (buffer == nullptr || buffer->OwnedByQueuePlusOne != queue + 1) return nullptr;
  return buffer;
}

// The pool after DMA allocation number obtained failed: usable with what it
// got from HWX_MIN_TX_BUFFERS on, otherwise freed again.
HWX_STATUS EndWithFailedBuffer(HWX_ADAPTER_STRUCTURE* adapter, UINT32 obtained, UINT32 size) {
  HWX_TX_CONTROL& pool = adapter->TxControl;
  HwxMaskedDebugPrint(kPoolMask, "_HwxAllocateTransmitBuffers: Buffer allocation Failed\n");
  pool.Count = obtained;
  pool.Index = 0;
  pool.Size = size;
  // If 64 buffers are asked for and the allocation at index 20 fails, the pool lives on with Count
  // 20 and its remaining array records are never reached. If it fails at index 5, the five buffers
  // go back, and the blast record with them, since the full free is used.
  if (obtained >= HWX_MIN_TX_BUFFERS) {
    HwxMaskedDebugPrint(kPoolMask,
                        "_HwxAllocateTransmitBuffers: Buffer allocation partially failed. Only "
                        "allocated %d buffers\n",
                        obtained);
    return HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED;
  }
  // Count holds exactly the buffers obtained, so the free gives back those.
  _HwxFreeTransmitBuffers(adapter);
  pool.Size = size;
  return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
}

// The DMA buffers and the array of a pool; its blast record stays.
void FreeBuffersAndArray(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_TX_CONTROL& pool = adapter->TxControl;
  // The DMA addresses are stored in the array, so the buffers have to go before it. The fields are
  // cleared afterwards, which makes a second call find nothing to free.
  if (pool.Buffers != nullptr) {
    for (UINT32 i = 0; i < pool.Count; ++i)
      _HwxFreeDeviceDmaMemory(adapter, pool.Buffers[i].VirtualAddress, __FILE__, __LINE__);
    _HwxFreeMemory(pool.Buffers, __FILE__, __LINE__);
  }
  pool.Buffers = nullptr;
  pool.Count = 0;
  pool.Index = 0;
}

UINT32 DescriptorBytes(UINT32 type) {
  // Type 3 gives 16 bytes and type 4 gives 32. The copies and the debug print take their length
  // from here, so they agree on where a descriptor ends.
  return type < HWX_FIRST_32BYTE_DESCRIPTOR_TYPE ? sizeof(HWX_GENERIC_DESCRIPTOR)
                                                 : sizeof(HWX_GENERIC_32BYTE_DESCRIPTOR);
}

// The ring can be read and written in place.
bool InPlace(BOOLEAN mapped) { return mapped && HwxCanMapMemoryToUserSpace(); }

// The answers of the descriptor count: 0 (and nothing written) for an invalid
// handle, "Not Implemented" for an empty slot.
constexpr HwxSlotRule<HWX_STATUS> kDescriptorCountRule{
    HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_NOT_IMPLEMENTED};

}  // namespace

// ---------------------------------------------------------------------------
// The pool.

HWX_STATUS _HwxAllocateTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Count,
                                       UINT32 BufferSize, UINT32 Alignment) {
  // A live pool's buffers would be lost under a reused array, and a shorter
  // array overrun: it goes first, whole.
  FreeBuffersAndArray(Adapter);
  HWX_TX_CONTROL& pool = Adapter->TxControl;
  // Count stays 0 from the free above until the buffers are filled in, so a failure here leaves an
  // empty pool, not a Count without an array.
  pool.Buffers = AllocateArray(Count);
  if (pool.Buffers == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  for (UINT32 i = 0; i < Count; ++i) {
    HWX_TX_BUFFER& buffer = pool.Buffers[i];
    void* memory = _HwxAllocateDeviceDmaMemory(Adapter, BufferSize, Alignment,
                                               &buffer.PhysicalAddress, __FILE__, __LINE__);
    // The index that failed is also the number of buffers obtained, because they are filled in
    // from 0 without gaps.
    if (memory == nullptr) return EndWithFailedBuffer(Adapter, i, BufferSize);
    buffer.VirtualAddress = static_cast<UINT8*>(memory);
    HwxKMemset(memory, 0, BufferSize);
  }
  pool.Count = Count;
  pool.Index = 0;
  pool.Size = BufferSize;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFreeTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter) {
  if (Adapter == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kPoolMask, "_HwxFreeTransmitBuffers Freeing TX buffers.\n");
  FreeBuffersAndArray(Adapter);
  HWX_TX_CONTROL& pool = Adapter->TxControl;
  // The blast record is freed here and not in the shared helper, because replacing a pool must
  // keep it.
  _HwxFreeMemory(pool.BlastAllocInfo, __FILE__, __LINE__);
  pool.BlastAllocInfo = nullptr;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxResetAllTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_TX_CONTROL& pool = Adapter->TxControl;
  // Clearing the owner as well as the use makes an index kept from before the reset fail the
  // ownership check, until the same queue claims that buffer again.
  for (UINT32 i = 0; i < pool.Count; ++i) {
    pool.Buffers[i].UseCount = 0;
    pool.Buffers[i].OwnedByQueuePlusOne = 0;
  }
  pool.Index = 0;
  return pool.Count == 0 ? HWX_STATUS_ADAPTER_START_REQUIRED : HWX_STATUS_SUCCESS;
}

UINT32 _HwxGetTransmitBufferCount(const HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_TX_CONTROL& pool = Adapter->TxControl;
  // This is a snapshot taken without the lock. Another queue may claim a buffer right after it, so
  // a caller still has to handle HWX_NO_TX_BUFFER. An empty pool counts 0.
  return static_cast<UINT32>(std::count_if(pool.Buffers, pool.Buffers + pool.Count,
                                           [](const HWX_TX_BUFFER& b) { return b.UseCount == 0; }));
}

UINT32 _HwxGetNextAvailableTransmitBuffer(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Queue) {
  HWX_TX_CONTROL& pool = Adapter->TxControl;
  const HwxSpinLockGuard guard(&pool.SpinLock);
  // The loop visits each buffer at most once, and an empty pool never reaches the modulo. With
  // Count 4, Index 2 and buffer 2 in use, it tries 2, then claims 3, and Index becomes 3.
  for (UINT32 step = 0; step < pool.Count; ++step) {
    const UINT32 index = (pool.Index + step) % pool.Count;
    HWX_TX_BUFFER& buffer = pool.Buffers[index];
    if (buffer.UseCount != 0) continue;
    // Owner and use are set under the lock that covered the test, so two queues cannot claim the
    // same buffer.
    buffer.OwnedByQueuePlusOne = Queue + 1;
    buffer.UseCount = 1;
    // The search moves on from where it started, not from the buffer found.
    pool.Index = (pool.Index + 1) % pool.Count;
    return index;
  }
  return HWX_NO_TX_BUFFER;
}

UINT32 _HwxLoadPacketsIntoTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Queue,
                                          const void* Data, UINT32 Packets, UINT32 PacketSize,
                                          UINT32* Buffers, UINT32 DebugMask) {
  const auto* bytes = static_cast<const UINT8*>(Data);
  UINT32 loaded = 0;
  // Stops at the first failed claim. Buffers then has valid entries just below the returned
  // number, and each of those buffers keeps its one use until it is released. PacketSize must not
  // exceed the buffer size of the pool.
  for (; loaded < Packets; ++loaded) {
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(Adapter, Queue);
    if (buffer == HWX_NO_TX_BUFFER) break;
    Buffers[loaded] = buffer;
    // The offset is computed in 64 bits: 3000000 packets of 1514 bytes already pass 32 bits.
    HwxUtoKMemcpy(Adapter->TxControl.Buffers[buffer].VirtualAddress,
                  bytes + UINT64{loaded} * PacketSize, PacketSize);
  }
  if (loaded == 0)
    HwxMaskedDebugPrint(DebugMask,
                        "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                        loaded, Packets);
  else if (loaded < Packets)
    HwxMaskedDebugPrint(DebugMask,
                        "Not enough buffers (%d) to transmit all packets (%d).Only pakets that "
                        "have assigned buffer will be transmitted\n",
                        loaded, Packets);
  return loaded;
}

HWX_STATUS _HwxIncrementTransmitBufferReferenceAt(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Index,
                                                  UINT32 Queue) {
  HWX_TX_CONTROL& pool = Adapter->TxControl;
  // Call this only while holding a use of the buffer: that use keeps the owner from changing
  // between this check and the lock.
  HWX_TX_BUFFER* buffer = OwnedBuffer(pool, Index, Queue);
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HwxSpinLockGuard guard(&pool.SpinLock);
  buffer->UseCount++;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxReleaseTransmitBufferAt(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* Index,
                                       UINT32 Queue) {
  HWX_TX_CONTROL& pool = Adapter->TxControl;
  HWX_TX_BUFFER* buffer = OwnedBuffer(pool, *Index, Queue);
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HwxSpinLockGuard guard(&pool.SpinLock);
  // Tested under the lock: when two callers drop the last use together, the second finds 0 and is
  // refused instead of taking the count below zero.
  if (buffer->UseCount == 0) return HWX_STATUS_INVALID_PARAMETER;
  // A claim and two added uses make 3, so the buffer becomes free at the third release. Only then
  // is the owner cleared, since the remaining uses still need to pass the ownership check.
  if (--buffer->UseCount == 0) buffer->OwnedByQueuePlusOne = 0;
  *Index = HWX_NO_TX_BUFFER;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Transmit resources of a queue.

HWX_STATUS _HwxGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 UINT32* Count) {
  // The handle is checked first because the slot call reads the adapter's table without a check of
  // its own.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return kDescriptorCountRule.InvalidHandle;
  return _HwxCallSlot<&HWX_NDI_FUNCTION_TABLE::HwxFuncGetTransmitDescriptorCountOnQueue,
                      kDescriptorCountRule>(Handle, Queue, Count);
}

HWX_STATUS _HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                               UINT32* Count) {
  // The queue-less device-API form passes its pointer on unchecked.
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Starts at 0 because an invalid handle returns success without writing it. With 40 free
  // descriptors and 12 free buffers the answer is 12; on a failed status the caller's Count is
  // left as it was.
  UINT32 descriptors = 0;
  const HWX_STATUS status = _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &descriptors);
  if (status != HWX_STATUS_SUCCESS) return status;
  // An invalid handle leaves no descriptors, so the smaller count is 0
  // without reading its record.
  *Count = descriptors == 0 ? 0 : std::min(descriptors, _HwxGetTransmitBufferCount(Handle));
  return status;
}

namespace {

// One accepted method: whether receive may use it too, and its trace line, whose %s takes the
// direction.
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

}  // namespace

HWX_STATUS _HwxSetResourceMethod(HWX_ADAPTER_STRUCTURE* Adapter, HWX_RESOURCE_METHOD Method,
                                 BOOLEAN Transmit, UINT32 DebugMask) {
  const MethodRow* row = std::find_if(std::begin(kMethods), std::end(kMethods),
                                      [&](const MethodRow& r) { return r.Method == Method; });
  // The end test has to come first, since an unknown method has no row to read ReceiveToo from.
  if (row == std::end(kMethods) || (!Transmit && !row->ReceiveToo))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(DebugMask, row->Line, Transmit ? "transmit" : "receive");
  (Transmit ? Adapter->TxResourceMethod : Adapter->RxResourceMethod) = Method;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Generic descriptors.

void* _HwxFetchGenericDescriptor(void* DeviceDescriptor, void* HostCopy, UINT32 Type,
                                 BOOLEAN Mapped) {
  if (InPlace(Mapped)) return DeviceDescriptor;
  HwxKtoUMemcpy(HostCopy, DeviceDescriptor, DescriptorBytes(Type));
  return HostCopy;
}

void _HwxReturnGenericDescriptor(void* DeviceDescriptor, void* HostCopy, UINT32 Type,
                                 BOOLEAN Mapped) {
  if (InPlace(Mapped)) return;
  // Type must be the one given to the fetch, as it sets how many bytes of the ring are
  // overwritten.
  HwxUtoKMemcpy(DeviceDescriptor, _HwxSwapGenericDescriptor(HostCopy, Type), DescriptorBytes(Type));
}

void* _HwxSwapGenericDescriptor(void* Descriptor, UINT32) { return Descriptor; }

void _HwxDebugPrintDescriptor(const void* Descriptor, UINT32 Type) {
  // One line per 64-bit part: its low and its high word.
  static constexpr const CHAR* k16ByteLines[] = {
      " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n",
      " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n",
  };
  static constexpr const CHAR* k32ByteLines[] = {
      " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n",
      " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n",
      " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n",
      " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n",
  };
  const bool small = Type < HWX_FIRST_32BYTE_DESCRIPTOR_TYPE;
  const CHAR* const* lines = small ? k16ByteLines : k32ByteLines;
  // Gives 2 or 4 parts. The same type boundary picks the table of lines above, so the index stays
  // within it.
  const UINT32 parts = DescriptorBytes(Type) / sizeof(HWX_DESCRIPTOR_PART);
  for (UINT32 i = 0; i < parts; ++i) {
    HWX_DESCRIPTOR_PART part;
    // Copying each part out means Descriptor needs no particular alignment or type.
    std::memcpy(&part, static_cast<const UINT8*>(Descriptor) + i * sizeof part, sizeof part);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, lines[i], part.LowDword, part.HighDword);
  }
}

// The first 10G family's transmit and receive rings, single frames, bulk
// packets, the resource counts, its packet-buffer FIFO window and its
// statistics. There is one ring of each direction: the queue arguments are
// accepted and ignored.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "module2/olsk_txrx_i.h"
#include "module2/olsk_record_i.h"
#include "module2/sedn_binding.h"
#include "module2/sedn_hw.h"
#include "txpool_i.h"

namespace {

// Handles are tested here before the private record behind them is touched. The file and line
// handed on are those of this helper, so a failed check is reported against this spot and not
// against the calling operation.
BOOLEAN IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Stands in for an amount of 0 or 0xFFFFFFFF when a ring is allocated.
constexpr UINT32 kDefaultAmount = 64;
// Every DMA block obtained through AllocateDma, ring or frame buffer, starts on a 4096-byte
// boundary.
constexpr UINT32 kRingAlignment = 0x1000;
// Upper limit for one frame buffer: 16384 bytes, less where the platform cannot allocate that much
// contiguously.
constexpr UINT32 kLargestBuffer = 0x4000;
constexpr UINT32 kDescriptorBytes = sizeof(HWX_GENERIC_DESCRIPTOR);
// A transmit needs more free descriptors than this.
constexpr UINT32 kReservedDescriptors = 2;
// The caller's flag bit for the last piece of a frame; without it the data is queued with the
// "more" command.
constexpr UINT32 kTransmitFlagEndOfPacket = 0x1;
constexpr UINT32 kRxFlagEndOfPacket = 0x1;
constexpr UINT32 kConfirmPollMicroseconds = 1;
constexpr UINT32 kResourceMask = HWX_DEBUG_MASK_DRIVER_MAPPING;
constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kStatusShift = 32;  // of the descriptor's high part: byte 12

// The three accessors below dereference the adapter's private record without a test, so a caller
// must have validated the handle first. They return references into the live record: a write
// through them is seen by every later call on that adapter.
HWX_OLSK_INTERFACE& Olsk(HWX_ADAPTER_HANDLE handle) { return *_HwxOlskInterface(handle); }
SEDN_TX_CONTROL_STRUCT& Tx(HWX_ADAPTER_HANDLE handle) { return Olsk(handle).TxControl; }
SEDN_RX_CONTROL_STRUCT& Rx(HWX_ADAPTER_HANDLE handle) { return Olsk(handle).RxControl; }

// Sizes the buffers at allocation and also caps each copy into or out of them, so both uses must
// keep getting the same answer. With a 64 KB contiguous limit it gives 16384; with a 4 KB limit it
// gives 4096.
UINT32 BufferBytes() { return std::min(HwxGetMaximumContiguousAllocationSize(), kLargestBuffer); }

// The descriptors live in DMA memory: they are read and written whole
// through the core's descriptor copies.
HWX_GENERIC_DESCRIPTOR ReadDescriptor(void* ring, UINT32 index) {
  // The result is a snapshot. A status the adapter writes afterwards shows up only in a new read,
  // which is why code waiting for the done bit calls this again on each round.
  HWX_GENERIC_DESCRIPTOR copy{};
  _HwxFetchGenericDescriptor(static_cast<HWX_GENERIC_DESCRIPTOR*>(ring) + index, &copy, 0, FALSE);
  return copy;
}
void WriteDescriptor(void* ring, UINT32 index, HWX_GENERIC_DESCRIPTOR descriptor) {
  _HwxReturnGenericDescriptor(static_cast<HWX_GENERIC_DESCRIPTOR*>(ring) + index, &descriptor, 0,
                              FALSE);
}
// The status sits in the upper dword of the high part for both directions, so transmit and receive
// share this test for the done bit.
UINT32 StatusOf(const HWX_GENERIC_DESCRIPTOR& descriptor) {
  return descriptor.HighPart.HighDword & SEDN_DESC_STATUS_BYTE;
}

// Steps around the ring: with 64 descriptors, 62 gives 63 and 63 gives 0. A count of 0, as a freed
// ring has, gives 0 and avoids a division by zero.
UINT32 Next(UINT32 index, UINT32 count) { return count == 0 ? 0 : (index + 1) % count; }

// One zeroed DMA block; NULL when there is none.
void* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT32 bytes, HWX_PHYSICAL_ADDRESS* physical) {
  void* memory =
      _HwxAllocateDeviceDmaMemory(handle, bytes, kRingAlignment, physical, __FILE__, __LINE__);
  // Zeroing matters for descriptors: the write-back count takes an all-zero descriptor as
  // available, and leftover memory contents could read as a descriptor still in use.
  if (memory != nullptr) HwxKMemset(memory, 0, bytes);
  return memory;
}

template <typename Entry>
Entry* AllocateArray(UINT32 count) {
  void* array = _HwxAllocateMemory(count * sizeof(Entry), __FILE__, __LINE__);
  // The zeroes let FreeRing walk an array that was filled only in part, as it skips the entries
  // that are still NULL.
  if (array != nullptr) std::memset(array, 0, count * sizeof(Entry));
  return static_cast<Entry*>(array);
}

// Takes the pointer by reference and clears it, so the owning record keeps no stale address and a
// second free does nothing.
template <typename Entry>
void FreeArray(Entry*& array) {
  if (array != nullptr) _HwxFreeMemory(array, __FILE__, __LINE__);
  array = nullptr;
}

// A ring of one direction as both control records have it.
struct RingParts {
  // The members are references into a control record, so AllocateRing and FreeRing change the
  // adapter's own fields even through a const RingParts. An instance must not outlive the record
  // it was made from.
  void*& ring;
  UINT64& ringPhysical;
  UINT32& descriptors;
  HWX_PHYSICAL_ADDRESS*& buffersPhysical;
  void**& buffers;
  UINT32& bufferCount;
};
// Both overloads list the fields in the order RingParts declares them. The two physical and
// virtual pairs have to stay matched, since this is the one place where a direction's names are
// tied to the shared ring code.
RingParts PartsOf(SEDN_TX_CONTROL_STRUCT& tx) {
  return {tx.TxDescVirtual,     tx.TxDescPhysical,   tx.TxDescCount,
          tx.TxBuffersPhysical, tx.TxBuffersVirtual, tx.TxBuffersCount};
}
RingParts PartsOf(SEDN_RX_CONTROL_STRUCT& rx) {
  return {rx.RxDescVirtual,     rx.RxDescPhysical,   rx.RxDescCount,
          rx.RxBuffersPhysical, rx.RxBuffersVirtual, rx.RxNumBuffers};
}

// Copes with a ring in any stage of construction: a missing ring, missing arrays and missing
// buffers are all skipped. AllocateRing relies on this to undo a partial allocation, and calling
// it twice is harmless.
void FreeRing(HWX_ADAPTER_HANDLE handle, const RingParts& parts) {
  if (parts.ring != nullptr) _HwxFreeDeviceDmaMemory(handle, parts.ring, __FILE__, __LINE__);
  parts.ring = nullptr;
  parts.ringPhysical = 0;
  // The buffers go before the array that holds their addresses, and bufferCount is reset only
  // after the loop that needs it.
  for (UINT32 i = 0; parts.buffers != nullptr && i < parts.bufferCount; ++i)
    if (parts.buffers[i] != nullptr)
      _HwxFreeDeviceDmaMemory(handle, parts.buffers[i], __FILE__, __LINE__);
  FreeArray(parts.buffers);
  FreeArray(parts.buffersPhysical);
  parts.bufferCount = 0;
  // The descriptor count returns to 0 together with the ring pointer. The counting loops are
  // bounded by it, so on a freed ring they end at once and never read through the NULL ring.
  parts.descriptors = 0;
}

// What each direction prints while it allocates.
struct AllocationLines {
  // The first three texts are printed with one number as argument, which a text without %d leaves
  // unused; the freeing text is printed without any.
  const CHAR* allocating;
  const CHAR* ring;
  const CHAR* buffers;
  const CHAR* freeing;
};
constexpr AllocationLines kTxLines = {"Allocating %d TX resources\n", "Adjusted TxDescCount %d\n",
                                      "Allocating TX Buffers\n", "Freeing TX Resources\n"};
constexpr AllocationLines kRxLines = {"Allocating %d receive resources\n",
                                      "Allocating rx descriptor ring\n",
                                      "Allocating %d receive resources\n",
                                      "Freeing RX Resources\n"};

// The ring (unless it exists), the two address arrays and one zeroed buffer
// per descriptor (unless they exist); a failed buffer frees the direction.
HWX_STATUS AllocateRing(HWX_ADAPTER_HANDLE handle, UINT32 amount, const RingParts& parts,
                        const AllocationLines& lines) {
  // Both 0 and all ones mean that the caller has no preference, and become 64.
  if (amount == 0 || amount == 0xFFFFFFFF) amount = kDefaultAmount;
  HwxMaskedDebugPrint(kResourceMask, lines.allocating, amount);
  // An existing ring is kept with its size, and the new amount is then ignored. Changing the
  // number of descriptors takes a free of the direction first.
  if (parts.ring == nullptr) {
    // Rounds up to a multiple of eight: 10 becomes 16, while 64 stays 64. At 16 bytes a
    // descriptor, the ring's length is thus a multiple of 128 bytes.
    parts.descriptors = (amount + 7) & ~UINT32{7};
    HwxMaskedDebugPrint(kResourceMask, lines.ring, parts.descriptors);
    HWX_PHYSICAL_ADDRESS physical = 0;
    parts.ring = AllocateDma(handle, parts.descriptors * kDescriptorBytes, &physical);
    if (parts.ring == nullptr) {
      // Keeps the rule that a record without a ring has a descriptor count of 0.
      parts.descriptors = 0;
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    parts.ringPhysical = physical;
  }
  // Existing buffers mean that the direction is complete, so a repeated allocation succeeds
  // without doing anything. With a ring but no buffers, the call goes on and adds just the missing
  // part.
  if (parts.buffers != nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kResourceMask, lines.buffers, parts.descriptors);
  parts.buffersPhysical = AllocateArray<HWX_PHYSICAL_ADDRESS>(parts.descriptors);
  parts.buffers = AllocateArray<void*>(parts.descriptors);
  // Either array may be the one that failed, so both are released. The ring survives this failure,
  // unlike that of a buffer below, and a later call resumes from it.
  if (parts.buffersPhysical == nullptr || parts.buffers == nullptr) {
    FreeArray(parts.buffers);
    FreeArray(parts.buffersPhysical);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // Set before the first buffer is allocated, because FreeRing needs the count to find the buffers
  // obtained so far when a later one fails.
  parts.bufferCount = parts.descriptors;
  for (UINT32 i = 0; i < parts.bufferCount; ++i) {
    // Buffer i belongs to descriptor i for the ring's whole life. The physical address stored here
    // is what the descriptor later carries, while the virtual one serves the copies.
    parts.buffers[i] = AllocateDma(handle, BufferBytes(), &parts.buffersPhysical[i]);
    if (parts.buffers[i] == nullptr) {
      FreeRing(handle, parts);
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS FreeDirection(HWX_ADAPTER_HANDLE handle, bool transmit) {
  // Freeing is lenient: an invalid handle or an adapter without a private record has nothing to
  // release and still answers success. This lets teardown run after an initialization that stopped
  // halfway.
  if (!IsValid(handle) || handle->AdapterInterface == nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kResourceMask, transmit ? kTxLines.freeing : kRxLines.freeing);
  FreeRing(handle, transmit ? PartsOf(Tx(handle)) : PartsOf(Rx(handle)));
  return HWX_STATUS_SUCCESS;
}

// Programs one direction's ring. The 64-bit address is split over two registers, so 0x123456000 is
// written as low 0x23456000 and high 0x1. The length register takes bytes and not descriptors: 64
// descriptors of 16 bytes give 1024.
void WriteRingRegisters(HWX_ADAPTER_HANDLE handle, UINT32 baseLow, UINT32 baseHigh,
                        UINT32 length, UINT64 physical, UINT32 count) {
  hwxdev::HwxWriteMacRegister32(handle, baseLow, static_cast<UINT32>(physical));
  hwxdev::HwxWriteMacRegister32(handle, baseHigh, static_cast<UINT32>(physical >> 32));
  hwxdev::HwxWriteMacRegister32(handle, length, count * kDescriptorBytes);
}

// Shared by both directions, which differ in the register and its enable bit. It touches neither
// the rings nor their indexes, so those must be set up separately.
HWX_STATUS SetUnit(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 enable, BOOLEAN on) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  sedn_hw* hw = _HwxOlskHw(handle);
  if (on)
    sedn_set_bits(hw, reg, enable);
  else
    sedn_clear_bits(hw, reg, enable);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS HwxOlskSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SetUnit(Handle, SEDN_TCTL, SEDN_TCTL_TXEN, Enable);
}

HWX_STATUS HwxOlskSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SetUnit(Handle, SEDN_RCTL, SEDN_RCTL_RXEN, Enable);
}

// ---------------------------------------------------------------------------
// Resources.

HWX_STATUS HwxOlskAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount, void*) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return AllocateRing(Handle, Amount, PartsOf(Tx(Handle)), kTxLines);
}

HWX_STATUS HwxOlskAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount, void*) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return AllocateRing(Handle, Amount, PartsOf(Rx(Handle)), kRxLines);
}

HWX_STATUS HwxOlskFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  return FreeDirection(Handle, true);
}

HWX_STATUS HwxOlskFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  return FreeDirection(Handle, false);
}

// Transmit: an empty ring, all of it available. Receive: every descriptor
// handed with its buffer, the tail one short of the head.
HWX_STATUS _HwxOlskSetupTransmitStructures(HWX_ADAPTER_STRUCTURE* Adapter) {
  // This and the receive counterpart take the adapter structure during setup and do not validate
  // it; the structure's pointer itself serves as the handle.
  SEDN_TX_CONTROL_STRUCT& tx = Tx(Adapter);
  if (tx.TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // An all-zero descriptor counts as available in write-back mode, so clearing the ring is what
  // makes all of it free. Old descriptors that were never marked done would otherwise block the
  // count.
  HwxKMemset(tx.TxDescVirtual, 0, tx.TxDescCount * kDescriptorBytes);
  tx.TxNextAvailDesc = 0;
  tx.TxOldestUsedDesc = 0;
  // The software indexes go back to 0 along with the head and tail registers below. They have to
  // agree, since the next frame is placed at TxNextAvailDesc and the tail register is then derived
  // from it.
  tx.TxNumDescAvail = tx.TxDescCount;
  WriteRingRegisters(Adapter, SEDN_TDBAL, SEDN_TDBAH, SEDN_TDLEN, tx.TxDescPhysical,
                     tx.TxDescCount);
  // Equal head and tail mean an empty transmit ring: nothing is sent until a transmit moves the
  // tail.
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_TDH, 0);
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_TDT, 0);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskSetupReceiveStructures(HWX_ADAPTER_STRUCTURE* Adapter) {
  SEDN_RX_CONTROL_STRUCT& rx = Rx(Adapter);
  // The addresses are needed as well as the ring, because an allocation may have left a ring
  // without its buffer arrays.
  if (rx.RxDescVirtual == nullptr || rx.RxBuffersPhysical == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  for (UINT32 i = 0; i < rx.RxDescCount; ++i) {
    HWX_GENERIC_DESCRIPTOR descriptor{};
    // Just the buffer address is set. The high part stays zero, so no descriptor looks done before
    // the adapter has written a frame.
    descriptor.LowPart.QuadPart = rx.RxBuffersPhysical[i];
    WriteDescriptor(rx.RxDescVirtual, i, descriptor);
  }
  // Despite its name, this is the slot software reads next and not the value of the tail register.
  // The register starts at the last slot and then follows one behind this index.
  rx.RxDescTailIndex = 0;
  rx.RxDescDoneCount = 0;
  WriteRingRegisters(Adapter, SEDN_RDBAL, SEDN_RDBAH, SEDN_RDLEN, rx.RxDescPhysical,
                     rx.RxDescCount);
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_RDH, 0);
  // With 64 descriptors the tail is 63. A tail of 0 would equal the head and read as a ring with
  // nothing handed over.
  hwxdev::HwxWriteMacRegister32(Adapter, SEDN_RDT, rx.RxDescCount - 1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskSetupTxRxResources(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Transmit comes first, and its failure ends the setup with the receive registers untouched.
  const HWX_STATUS status = _HwxOlskSetupTransmitStructures(Adapter);
  return status != HWX_STATUS_SUCCESS ? status : _HwxOlskSetupReceiveStructures(Adapter);
}

HWX_STATUS _HwxOlskGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  // A bad handle is reported here as an invalid parameter, not as an invalid handle as in most
  // operations of this group. The count is the size the ring was allocated with, not the number of
  // free descriptors.
  if (!IsValid(Handle) || Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Handle->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *Count = Tx(Handle).TxDescCount;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  if (!IsValid(Handle) || Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Handle->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *Count = Rx(Handle).RxDescCount;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Counts.

// Write-back: from the next available descriptor, those left all zero or
// done, up to the first that is neither. Otherwise by head and tail.
HWX_STATUS _HwxOlskGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32,
                                                   UINT32* Count) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const SEDN_TX_CONTROL_STRUCT& tx = Tx(Handle);
  // The register method does not look at descriptors. The adapter owns the slots from head up to
  // tail, and the rest are free. With 64 descriptors, head 10 and tail 14 leave 60; after a wrap,
  // head 60 and tail 4 leave 56; equal values leave all 64.
  if (Handle->TxResourceMethod != HWX_RESOURCE_WRITEBACK) {
    const UINT32 tail = _HwxReadMacReg(Handle, SEDN_TDT);
    const UINT32 head = _HwxReadMacReg(Handle, SEDN_TDH);
    *Count = head <= tail ? tx.TxDescCount - (tail - head) : head - tail;
    return HWX_STATUS_SUCCESS;
  }
  UINT32 clean = 0;
  // Walks forward from the next slot to fill and stops after one full round at the latest. Only an
  // unbroken run counts: a finished descriptor behind an unfinished one cannot be used yet, as
  // slots are filled in order.
  for (UINT32 index = tx.TxNextAvailDesc; clean < tx.TxDescCount;
       index = Next(index, tx.TxDescCount), ++clean) {
    const HWX_GENERIC_DESCRIPTOR d = ReadDescriptor(tx.TxDescVirtual, index);
    const bool zero = d.LowPart.QuadPart == 0 && d.HighPart.QuadPart == 0;
    if (zero || (StatusOf(d) & SEDN_DESC_STATUS_DONE) != 0) continue;
    HwxMaskedDebugPrint(kDescriptorMask, "Desc index %d not clean, TX resources available: %d\n",
                        index, clean);
    break;
  }
  *Count = clean;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32,
                                                  UINT32* Count) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Starts at the slot software reads next and counts the done descriptors in a row. Nothing is
  // consumed: the frames stay until a receive call takes them, and a full ring of done descriptors
  // ends the loop at its size.
  SEDN_RX_CONTROL_STRUCT& rx = Rx(Handle);
  UINT32 done = 0;
  for (UINT32 index = rx.RxDescTailIndex; done < rx.RxDescCount;
       index = Next(index, rx.RxDescCount), ++done)
    if ((StatusOf(ReadDescriptor(rx.RxDescVirtual, index)) & SEDN_DESC_STATUS_DONE) == 0) break;
  // The record keeps the latest result too, where a holder of the control pointer can see it.
  rx.RxDescDoneCount = done;
  *Count = done;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Transmit.

HWX_STATUS _HwxOlskTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 Length, UINT32*,
                                                    void* Descriptor) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Descriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  SEDN_TX_CONTROL_STRUCT& tx = Tx(Handle);
  UINT32 available = 0;
  // The count is taken afresh for each frame and stored in the record even when the frame is then
  // refused.
  _HwxOlskGetTransmitResourceCountOnQueue(Handle, Queue, &available);
  tx.TxNumDescAvail = available;
  const UINT32 slot = tx.TxNextAvailDesc;
  // With two free descriptors the call is refused, with three it goes ahead. The other tests cover
  // a ring whose buffers were not allocated, as the slot indexes the buffer arrays too.
  if (available <= kReservedDescriptors || tx.TxBuffersVirtual == nullptr ||
      slot >= tx.TxBuffersCount || tx.TxBuffersVirtual[slot] == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_GENERIC_DESCRIPTOR d{};
  // Works on a private copy, so the length and buffer address filled in below do not appear in the
  // caller's descriptor.
  std::memcpy(&d, Descriptor, sizeof d);
  // Data is copied only for a descriptor that carries a command bit. Otherwise, or without data,
  // the descriptor goes to the ring exactly as the caller built it, with its own address and
  // length.
  if ((d.HighPart.LowDword & SEDN_TXD_COMMAND_BITS) != 0 && Data != nullptr) {
    const UINT32 length = std::min(Length & SEDN_DESC_LENGTH, BufferBytes());
    HwxUtoKMemcpy(tx.TxBuffersVirtual[slot], Data, length);
    // The length is ORed into the command dword, so a descriptor passed together with data must
    // leave its length bits zero.
    d.HighPart.LowDword |= length;
    d.LowPart.QuadPart = tx.TxBuffersPhysical[slot];
  }
  WriteDescriptor(tx.TxDescVirtual, slot, d);
  tx.TxNextAvailDesc = Next(slot, tx.TxDescCount);
  // The tail write hands the slot to the adapter. It has to follow the buffer copy and the
  // descriptor write, or the adapter could fetch a slot that is not filled in yet.
  hwxdev::HwxWriteMacRegister32(Handle, SEDN_TDT, tx.TxNextAvailDesc);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* Descriptor) {
  return _HwxOlskTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

HWX_STATUS _HwxOlskTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 Length, UINT32* Flags) {
  HWX_GENERIC_DESCRIPTOR d{};
  // Missing flags mean a complete frame. Flags that are present but lack bit 0 mark the data as
  // one piece, with more to follow in the next descriptor.
  d.HighPart.LowDword = Flags == nullptr || (*Flags & kTransmitFlagEndOfPacket) != 0
                            ? SEDN_TXD_CMD_END_OF_PACKET
                            : SEDN_TXD_CMD_MORE;
  return _HwxOlskTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, &d);
}

HWX_STATUS _HwxOlskTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 Length, UINT32 Timeout,
                                                 UINT32* Flags) {
  const HWX_STATUS status = _HwxOlskTransmitDataOnQueue(Handle, Queue, Data, Length, Flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  const SEDN_TX_CONTROL_STRUCT& tx = Tx(Handle);
  // The transmit has already advanced the index, so the descriptor to watch is the one before it.
  // Adding the count first avoids going below zero: with 64 descriptors, index 0 gives 63. The
  // count cannot be 0 here, since the transmit succeeded.
  const UINT32 written = (tx.TxNextAvailDesc + tx.TxDescCount - 1) % tx.TxDescCount;
  // The descriptor is host memory: no read of it answers all ones.
  const bool done = _HwxPollFor(
      {Timeout, _HwxMicroseconds(kConfirmPollMicroseconds), HwxPollOrder::kReadThenWait}, [&] {
        return (StatusOf(ReadDescriptor(tx.TxDescVirtual, written)) & SEDN_DESC_STATUS_DONE) != 0;
      });
  return done ? HWX_STATUS_SUCCESS : HWX_STATUS_TRANSMIT_TIMEOUT;
}

// From the slot the tail names, each packet's bytes from the caller's data
// at the running offset (back to 0 at the buffer's end) into its buffer;
// the tail is not moved.
HWX_STATUS _HwxOlskLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* Count) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Data == nullptr || Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  SEDN_TX_CONTROL_STRUCT& tx = Tx(Handle);
  UINT32 available = 0;
  _HwxOlskGetTransmitResourceCountOnQueue(Handle, Queue, &available);
  *Count = std::min({*Count, available, tx.TxBuffersCount});
  // A packet larger than a DMA buffer is cut to the buffer's size, and the offset below advances
  // by this shortened length.
  const UINT32 length = std::min(PacketSize, BufferBytes());
  const auto* bytes = static_cast<const UINT8*>(Data);
  // The starting slot comes from the tail register and not from TxNextAvailDesc, because the later
  // tail move also counts from the register. The divisor of at least 1 covers a ring that is not
  // allocated.
  UINT32 slot = _HwxReadMacReg(Handle, SEDN_TDT) % std::max(tx.TxDescCount, UINT32{1});
  UINT32 offset = 0;
  for (UINT32 packet = 0; packet < *Count; ++packet) {
    // Only whole packets are taken from the caller's data. With 1000 bytes and packets of 400, the
    // offsets run 0, 400, 0, 400, and the last 200 bytes are not sent.
    if (offset + length > BufferSize) offset = 0;
    HwxUtoKMemcpy(tx.TxBuffersVirtual[slot], bytes + offset, length);
    offset += length;
    HWX_GENERIC_DESCRIPTOR d{};
    d.LowPart.QuadPart = tx.TxBuffersPhysical[slot];
    d.HighPart.LowDword = length | SEDN_TXD_CMD_END_OF_PACKET;
    WriteDescriptor(tx.TxDescVirtual, slot, d);
    slot = Next(slot, tx.TxDescCount);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* Count) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // With data, the packets are loaded first and the count becomes what was really loaded. Without
  // data, the descriptors already in the ring are sent, limited to the available count.
  if (Data != nullptr) {
    const HWX_STATUS status =
        hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, Count);
    HwxMaskedDebugPrint(kDescriptorMask, "Packet Count from HwxLoadPackets = %d\n", *Count);
    if (status != HWX_STATUS_SUCCESS) return status;
  } else {
    UINT32 available = 0;
    hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, &available);
    *Count = std::min(*Count, available);
  }
  SEDN_TX_CONTROL_STRUCT& tx = Tx(Handle);
  // Advancing by the whole ring would bring the tail back to where it was, and the adapter would
  // see nothing new. A full ring of 64 is therefore sent as 63, and the caller gets that number
  // back.
  if (*Count == tx.TxDescCount && *Count != 0) --*Count;
  const UINT32 count = std::max(tx.TxDescCount, UINT32{1});
  // One register write releases the whole batch. With 64 descriptors, tail 60 and 10 packets, the
  // new tail is 6.
  const UINT32 tail = (_HwxReadMacReg(Handle, SEDN_TDT) + std::min(*Count, count)) % count;
  hwxdev::HwxWriteMacRegister32(Handle, SEDN_TDT, tail);
  // Keeps the software index level with the register, so that a single frame sent next lands right
  // behind this batch.
  tx.TxNextAvailDesc = tail;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive.

HWX_STATUS _HwxOlskGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  SEDN_RX_CONTROL_STRUCT& rx = Rx(Handle);
  HWX_GENERIC_DESCRIPTOR d = ReadDescriptor(rx.RxDescVirtual, rx.RxDescTailIndex);
  // Clears the length and status but keeps the buffer address in the low part. A done bit left
  // standing would make the old frame look like a new one when the ring comes round.
  d.HighPart.QuadPart = 0;
  WriteDescriptor(rx.RxDescVirtual, rx.RxDescTailIndex, d);
  // The tail gets the slot just returned, before the index moves on. After setup the register is
  // 63 and the index 0; returning slot 0 writes 0, which releases slot 63, and the index becomes
  // 1. The cleared descriptor must be in place before this write.
  hwxdev::HwxWriteMacRegister32(Handle, SEDN_RDT, rx.RxDescTailIndex);
  rx.RxDescTailIndex = Next(rx.RxDescTailIndex, rx.RxDescCount);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32,
                                                   void* Data, UINT32* Length, UINT32* Flags,
                                                   void* Descriptor) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  SEDN_RX_CONTROL_STRUCT& rx = Rx(Handle);
  if (rx.RxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 slot = rx.RxDescTailIndex;
  const HWX_GENERIC_DESCRIPTOR d = ReadDescriptor(rx.RxDescVirtual, slot);
  const UINT32 status = StatusOf(d);
  // The library's receive flags: 0x1 for a frame's end (0x2 would read as a
  // CRC error).
  if (Flags != nullptr) *Flags = (status & SEDN_RXD_STATUS_EOP) != 0 ? kRxFlagEndOfPacket : 0;
  // Flags and descriptor are filled in before the done test, so a caller gets them even when the
  // answer is that no frame has arrived. Their contents describe a received frame only on success.
  if (Descriptor != nullptr) std::memcpy(Descriptor, &d, sizeof d);
  if ((status & SEDN_DESC_STATUS_DONE) == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // The length is both the room offered and the result: a 100-byte frame read with room for 60
  // returns 60, and the rest is dropped. Without data, length or room, the frame is discarded, but
  // its descriptor is still returned below.
  if (Data != nullptr && Length != nullptr && *Length != 0) {
    *Length = std::min({*Length, d.HighPart.LowDword & SEDN_DESC_LENGTH, BufferBytes()});
    HwxMaskedDebugPrint(kDescriptorMask, "Packet length: %d\n", *Length);
    HwxKtoUMemcpy(Data, rx.RxBuffersVirtual[slot], *Length);
  }
  // Comes after the copy, since the adapter may reuse the buffer once it has been handed back.
  return _HwxOlskGiveRxDescToHardware(Handle);
}

HWX_STATUS _HwxOlskReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* Length, UINT32* Flags) {
  return _HwxOlskReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, nullptr);
}

// ---------------------------------------------------------------------------
// The forms without a queue: the one ring.

HWX_STATUS HwxOlskTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* Descriptor) {
  return _HwxOlskTransmitDescriptorOnQueue(Handle, 0, Descriptor);
}
HWX_STATUS HwxOlskTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                            UINT32* Flags, void* Descriptor) {
  return _HwxOlskTransmitDataAndDescriptorOnQueue(Handle, 0, Data, Length, Flags, Descriptor);
}
HWX_STATUS HwxOlskTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                               UINT32* Flags) {
  return _HwxOlskTransmitDataOnQueue(Handle, 0, Data, Length, Flags);
}
HWX_STATUS HwxOlskTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                         UINT32 Timeout, UINT32* Flags) {
  return _HwxOlskTransmitDataOnQueueAndConfirm(Handle, 0, Data, Length, Timeout, Flags);
}
HWX_STATUS HwxOlskReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                              UINT32* Flags) {
  return _HwxOlskReceiveDataOnQueue(Handle, 0, Data, Length, Flags);
}
HWX_STATUS HwxOlskReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                                           UINT32* Flags, void* Descriptor) {
  return _HwxOlskReceiveDataAndDescriptorOnQueue(Handle, 0, Data, Length, Flags, Descriptor);
}
HWX_STATUS HwxOlskGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return _HwxOlskGetTransmitResourceCountOnQueue(Handle, 0, Count);
}
HWX_STATUS HwxOlskGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return _HwxOlskGetReceiveResourceCountOnQueue(Handle, 0, Count);
}

// ---------------------------------------------------------------------------
// Control records.

HWX_STATUS HwxOlskGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Control == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Copies the record as it is now, and the buffer must hold a whole SEDN_TX_CONTROL_STRUCT, as no
  // size is passed. The pointers inside the copy still lead to the live ring and buffers, so they
  // go stale when the resources are freed.
  std::memcpy(Control, &Tx(Handle), sizeof(SEDN_TX_CONTROL_STRUCT));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Control == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::memcpy(Control, &Rx(Handle), sizeof(SEDN_RX_CONTROL_STRUCT));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskAcquireTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                          SEDN_TX_CONTROL_STRUCT** Control) {
  // Hands out the live record and not a copy, so changes by the holder take effect on the next
  // transmit. No lock or reference is taken, which is why the release function has nothing to undo
  // and just checks the handle.
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Control == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Control = &Tx(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskAcquireRxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                          SEDN_RX_CONTROL_STRUCT** Control) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Control == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Control = &Rx(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskReleaseTxControlPointer(HWX_ADAPTER_HANDLE Handle) {
  return IsValid(Handle) ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_ADAPTER_HANDLE;
}

HWX_STATUS HwxOlskReleaseRxControlPointer(HWX_ADAPTER_HANDLE Handle) {
  return IsValid(Handle) ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_ADAPTER_HANDLE;
}

// ---------------------------------------------------------------------------
// The FIFO window.

UINT32 HwxOlskGetFifoSize(HWX_ADAPTER_HANDLE) { return SEDN_FIFO_BYTES; }

HWX_STATUS _HwxOlskGetFifoRange(HWX_ADAPTER_HANDLE, HWX_FIFO_TYPE Type, UINT32* Start,
                                UINT32* End) {
  if (Start == nullptr || End == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Receive takes the first part of the memory and transmit the rest; every type other than
  // receive is treated as transmit. The limits are in dwords and the end is the first dword past
  // the part, so one part's end is the other's start.
  const bool receive = Type == HWX_FIFO_TYPE_RX;
  *Start = (receive ? 0 : SEDN_FIFO_TX_START) / 4;
  *End = (receive ? SEDN_FIFO_TX_START : SEDN_FIFO_BYTES) / 4;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32* Value) {
  // Widened before the multiplication: in 32 bits, dword 0x40000000 would wrap to offset 0 and
  // pass the range test.
  const UINT64 offset = UINT64{Dword} * 4;
  if (!IsValid(Handle) || Value == nullptr || offset >= SEDN_FIFO_BYTES)
    return HWX_STATUS_INVALID_PARAMETER;
  const bool receive = offset < SEDN_FIFO_TX_START;
  const UINT64 inPart = receive ? offset : offset - SEDN_FIFO_TX_START;
  sedn_hw* hw = _HwxOlskHw(Handle);
  // The window shows one page at a time, so the page has to be selected before the data register
  // is read. The page number counts from the start of the part, but the position in the page comes
  // from the full dword index. That works as long as the transmit part begins on a page boundary
  // and a page's dword count is a power of two.
  sedn_write_reg(hw, receive ? SEDN_FIFO_RX_PAGE : SEDN_FIFO_TX_PAGE,
                 static_cast<UINT32>(inPart >> SEDN_FIFO_PAGE_SHIFT));
  const UINT32 data = receive ? SEDN_FIFO_RX_DATA : SEDN_FIFO_TX_DATA;
  *Value = sedn_read_reg(hw, data + (Dword & (SEDN_FIFO_PAGE_DWORDS - 1)) * 4);
  return HWX_STATUS_SUCCESS;
}


// ---------------------------------------------------------------------------
// Statistics.

namespace {

// One statistic: its register (and the high half of a 64-bit one, 0 for a
// 32-bit one) and its first RegisterCounters entry.
struct StatisticRow {
  // Register offsets for the two halves. The counter index differs from the row number, because a
  // 64-bit statistic takes two entries in RegisterCounters and a 32-bit one takes a single entry.
  UINT32 low;
  UINT32 high;
  UINT32 counter;
};

// The table of the 42 statistics in their order.
constexpr std::array<StatisticRow, SEDN_STATISTICS> StatisticRows() {
  std::array<StatisticRow, SEDN_STATISTICS> rows{};
  UINT32 row = 0;
  UINT32 counter = 0;
  // A pair takes 8 bytes of registers, low half first, and two counters. The third receive pair,
  // for example, is at SEDN_STATS_RX + 16 and + 20 with counters 4 and 5.
  const auto pairs = [&](UINT32 first, UINT32 count) {
    for (UINT32 i = 0; i < count; ++i, counter += 2) rows[row++] = {first + 8 * i, first + 8 * i + 4, counter};
  };
  // Single registers are 8 bytes apart as well, but take one counter each.
  const auto singles = [&](UINT32 first, UINT32 count) {
    for (UINT32 i = 0; i < count; ++i) rows[row++] = {first + 8 * i, 0, counter++};
  };
  // The order of these calls fixes both the row numbers and the counter numbers, so moving one
  // shifts the named statistics below and the layout that callers receive. The singles start at
  // 0x48 because nine pairs of 8 bytes come before them.
  pairs(SEDN_STATS_RX, 9);
  singles(SEDN_STATS_RX + 0x48, 8);
  pairs(SEDN_STATS_TX, 9);
  singles(SEDN_STATS_TX + 0x48, 2);
  singles(SEDN_STATS_MAC, 14);
  return rows;
}
constexpr std::array<StatisticRow, SEDN_STATISTICS> kStatistics = StatisticRows();
// The rows use 18 + 8 + 18 + 2 + 14 = 60 counters, so the last one is 59. A changed group count
// that no longer fills the counter array stops the build here.
static_assert(kStatistics.back().counter == SEDN_REGISTER_COUNTERS - 1);

// The statistics the three updates name.
constexpr UINT32 kReceivedStatistic = 0;
// Rows 0 to 8 are the receive pairs, so row 13 is the fifth receive single, at SEDN_STATS_RX +
// 0x68.
constexpr UINT32 kFailureStatistic = 13;
// The first transmit pair, after nine receive pairs and eight receive singles.
constexpr UINT32 kTransmittedStatistic = 17;

// Reads the statistic's registers (the low half first: reading the high
// one clears a pair) into its entries.
void Accumulate(HWX_ADAPTER_HANDLE handle, UINT32 statistic) {
  HWX_OLSK_INTERFACE& olsk = Olsk(handle);
  const StatisticRow& row = kStatistics[statistic];
  const UINT64 low = _HwxReadMacReg(handle, row.low);
  // The two arrays are kept side by side: RegisterCounters sums each register half on its own,
  // while Statistics sums the combined value.
  olsk.RegisterCounters[row.counter] += low;
  UINT64 high = 0;
  if (row.high != 0) {
    high = _HwxReadMacReg(handle, row.high);
    olsk.RegisterCounters[row.counter + 1] += high;
  }
  // A low half of 5 and a high half of 1 add 0x100000005. For a 32-bit statistic the high half
  // stays 0.
  olsk.Statistics[statistic] += low + (high << 32);
}

}  // namespace

HWX_STATUS HwxOlskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                       BOOLEAN Receive) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Each direction updates a single statistic, its first pair; the other rows are brought up to
  // date by HwxOlskGetAdapterStatistics.
  if (Transmit) Accumulate(Handle, kTransmittedStatistic);
  if (Receive) Accumulate(Handle, kReceivedStatistic);
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxOlskGetHwStatFailures(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return 0;
  Accumulate(Handle, kFailureStatistic);
  // The running total since the last clear, cut to 32 bits, and not just the failures since the
  // previous call. An invalid handle gives 0, which a caller cannot tell from an adapter without
  // failures.
  return static_cast<UINT32>(Olsk(Handle).Statistics[kFailureStatistic]);
}

HWX_STATUS HwxOlskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer, UINT32 Size) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The three named statistics are updated through their own functions and then left out of the
  // loop, so that each register is read once per call.
  HwxOlskUpdateTxRxStatistics(Handle, TRUE, TRUE);
  _HwxOlskGetHwStatFailures(Handle);
  for (UINT32 statistic = 0; statistic < SEDN_STATISTICS; ++statistic)
    if (statistic != kReceivedStatistic && statistic != kFailureStatistic &&
        statistic != kTransmittedStatistic)
      Accumulate(Handle, statistic);
  // Tested after the update on purpose of order: a call without a buffer reports an invalid
  // parameter, yet the totals have already taken in the current register values.
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_OLSK_INTERFACE& olsk = Olsk(Handle);
  // The size selects the layout and must match exactly: that of Statistics gives the 42 combined
  // values, that of RegisterCounters the 60 separate halves. Every other size is refused, a larger
  // one included.
  if (Size == sizeof olsk.Statistics)
    std::memcpy(Buffer, olsk.Statistics, sizeof olsk.Statistics);
  else if (Size == sizeof olsk.RegisterCounters)
    std::memcpy(Buffer, olsk.RegisterCounters, sizeof olsk.RegisterCounters);
  else
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  return HWX_STATUS_SUCCESS;
}

// The shared code clears the counters as if the adapter ran: stopped, it
// would leave them, and the next update would count them again.
HWX_STATUS HwxOlskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_OLSK_INTERFACE& olsk = Olsk(Handle);
  const BOOLEAN stopped = olsk.Hw.adapter_stopped;
  olsk.Hw.adapter_stopped = FALSE;
  sedn_clear_hw_cntrs(&olsk.Hw);
  // The earlier flag is put back, so the override is limited to the one call that clears the
  // registers.
  olsk.Hw.adapter_stopped = stopped;
  // Both arrays are cleared together, because Accumulate adds to both and their totals would
  // otherwise disagree.
  std::memset(olsk.RegisterCounters, 0, sizeof olsk.RegisterCounters);
  std::memset(olsk.Statistics, 0, sizeof olsk.Statistics);
  return HWX_STATUS_SUCCESS;
}

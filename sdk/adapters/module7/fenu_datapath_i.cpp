// The 100G family's data path over its queues: one packet out with its pool
// buffer and doorbell, free descriptors counted by write-back, the
// confirmation of a transmit, one packet in with its flags and VLAN tags,
// receive descriptors given back, completed receive descriptors counted,
// test packets loaded into the ring's copy and sent in one burst, and the
// choice of how free transmit descriptors are counted.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"
#include "module7/fenu_txrx_i.h"

namespace {

constexpr UINT32 kLegacyType = 0;
constexpr UINT32 kAdvancedType = HWX_FIRST_32BYTE_DESCRIPTOR_TYPE;
// A transmit leaves more than this many descriptors free.
constexpr UINT32 kReservedDescriptors = 3;
// The write-back count keeps two descriptors back.
constexpr UINT32 kKeptBack = 2;
constexpr UINT32 kFlagEndOfPacket = 0x1;
constexpr UINT32 kVlanShift = 16;
// 16383 bytes. The length is shifted into the descriptor without being masked, so both paths that
// build one check against this limit first.
constexpr UINT32 kMaxTxLength = 0x3FFF;
constexpr UINT32 kArea = HWX_DEBUG_MASK_DESCRIPTOR;

// The receive error bits and the flags they add.
struct ErrorFlag {
  UINT32 bit;
  UINT32 flag;
};
// Bit numbers count within the error field after it has been shifted down, not within the whole
// quadword. Example: an error field of 0x9 has bits 0 and 3 set and adds 0x100000 and 0x40.
constexpr ErrorFlag kErrorFlags[] = {
    {0, 0x100000}, {1, 0x200000}, {2, 0x400000}, {3, 0x40}, {4, 0x20}, {5, 0x1000000},
};
// In the 32-byte form: byte 16 bit 0 marks the second VLAN tag, bytes
// 22-23 hold it.
constexpr UINT32 kSecondTagFlagByte = 16;
constexpr UINT32 kSecondTagByte = 22;

// Wraps only at exactly count, so index must already lie inside the ring: with 512 entries 510
// gives 511 and 511 gives 0.
UINT32 Next(UINT32 index, UINT32 count) { return index + 1 == count ? 0 : index + 1; }

// Two types matter to the code here: FENU_TXD_TYPE_NO_DATA for a descriptor without packet data,
// and FENU_TXD_TYPE_DONE for one the device has finished with.
UINT64 TxType(const HWX_GENERIC_DESCRIPTOR& descriptor) {
  return descriptor.HighPart.QuadPart & FENU_TXD_TYPE_MASK;
}

// Returns a copy, so that a caller testing several fields sees one state of the descriptor even if
// the device writes to the ring meanwhile.
HWX_GENERIC_DESCRIPTOR FetchTx(const FENU_TX_CONTROL_STRUCT* tx, UINT32 index) {
  HWX_GENERIC_DESCRIPTOR copy{};
  std::memcpy(&copy,
              _HwxFetchGenericDescriptor(&tx->TxDescVirtual[index], &copy, kLegacyType, FALSE),
              sizeof(copy));
  return copy;
}

void StoreTx(FENU_TX_CONTROL_STRUCT* tx, UINT32 index, HWX_GENERIC_DESCRIPTOR descriptor) {
  _HwxReturnGenericDescriptor(&tx->TxDescVirtual[index], &descriptor, kLegacyType, FALSE);
}

// Gives up the ring entry's hold on its pool buffer. Entries that carry HWX_NO_TX_BUFFER, such as
// those of descriptors without data, are passed over.
void ReleaseBuffer(HWX_ADAPTER_HANDLE handle, FENU_TX_CONTROL_STRUCT* tx, UINT32 index,
                   UINT32 queue) {
  if (tx->BufferIndex[index] != HWX_NO_TX_BUFFER)
    _HwxReleaseTransmitBufferAt(handle, &tx->BufferIndex[index], queue);
}

UINT32 TypeOf(const FENU_RX_CONTROL_STRUCT* rx) {
  return rx->DescriptorType == HWX_DESC_ADVANCED ? kAdvancedType : kLegacyType;
}
// Must stay in step with TypeOf: the two together decide which form is fetched and how many of its
// bytes are copied.
UINT32 RxBytes(const FENU_RX_CONTROL_STRUCT* rx) {
  return rx->DescriptorType == HWX_DESC_ADVANCED ? sizeof(HWX_GENERIC_32BYTE_DESCRIPTOR)
                                                 : sizeof(HWX_GENERIC_DESCRIPTOR);
}

// slot counts in units of HWX_GENERIC_DESCRIPTOR and comes from _HwxFenuRxSlot; it is not the
// descriptor's index. The copy starts zeroed, so for the short form the bytes past it read as 0.
HWX_GENERIC_32BYTE_DESCRIPTOR FetchRx(const FENU_RX_CONTROL_STRUCT* rx, UINT32 slot) {
  HWX_GENERIC_32BYTE_DESCRIPTOR copy{};
  std::memcpy(&copy, _HwxFetchGenericDescriptor(&rx->RxDescVirtual[slot], &copy, TypeOf(rx), FALSE),
              RxBytes(rx));
  return copy;
}

bool Done(const HWX_GENERIC_32BYTE_DESCRIPTOR& descriptor) {
  return (descriptor.HighPart.QuadPart & FENU_RXD_DONE) != 0;
}

// The transmit tail as the device holds it, read once more when it lies
// beyond the ring; nothing when it still does.
bool ReadTail(HWX_ADAPTER_HANDLE handle, UINT32 queue, const FENU_TX_CONTROL_STRUCT* tx,
              UINT32* tail) {
  *tail = fenu_rd32(_HwxFenuHw(handle), FENU_TX_DOORBELL(queue));
  // The tail goes on to index the ring and its cached copy, so a value outside the ring must not
  // get past this function. All ones, as read from a device gone from the bus, fails both looks.
  if (*tail < tx->TxDescCount) return true;
  HwxMaskedDebugPrint(kArea, "Index was invalid at %d re-reading Tail Offset\n", *tail);
  *tail = fenu_rd32(_HwxFenuHw(handle), FENU_TX_DOORBELL(queue));
  return *tail < tx->TxDescCount;
}

}  // namespace

// ---------------------------------------------------------------------------
// Transmit.

// A packet longer than a pool buffer is refused before anything is claimed:
// copying it would run past the buffer.
HWX_STATUS _HwxFenuTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength, UINT32*,
                                                    void* TxDescriptor) {
  if (TxDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  FENU_TX_CONTROL_STRUCT* tx = _HwxFenuTxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  std::memcpy(&descriptor, TxDescriptor, sizeof(descriptor));
  // Only a data descriptor that comes with Data needs a pool buffer. Otherwise the caller's
  // descriptor goes into the ring as it is, with its own address and length.
  const bool carriesData = TxType(descriptor) != FENU_TXD_TYPE_NO_DATA && Data != nullptr;
  UINT32 free = 0;
  const HWX_STATUS counted = carriesData
                                 ? hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                 : _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  if (counted != HWX_STATUS_SUCCESS) return counted;
  tx->TxNumDescAvail = free;
  // At least 4 must be reported free. Where the figure comes from the write-back count, which
  // keeps back 2 itself, 5 descriptors found free are reported as 3 and refused, and 6 are
  // reported as 4 and accepted.
  if (free <= kReservedDescriptors) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 slot = tx->TxNextAvailDesc;
  if (carriesData) {
    if (DataLength > Handle->TxControl.Size || DataLength > kMaxTxLength)
      return HWX_STATUS_PACKET_TOO_LARGE;
    // Claimed only after every check that can refuse the packet; past this point the send runs to
    // its end, so a claimed buffer always gets a ring entry that can release it.
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(Handle, Queue);
    if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
    // The slot may still hold the buffer of an earlier packet. It is released before the index is
    // overwritten, since afterwards nothing here would remember it.
    ReleaseBuffer(Handle, tx, slot, Queue);
    tx->BufferIndex[slot] = buffer;
    const HWX_TX_BUFFER& pool = Handle->TxControl.Buffers[buffer];
    HwxUtoKMemcpy(pool.VirtualAddress, Data, DataLength);
    descriptor.LowPart.QuadPart = pool.PhysicalAddress;
    // The caller's length bits are cleared before the real length is put in; the other bits of the
    // quadword, such as the type and end-of-packet, stay as the caller set them.
    descriptor.HighPart.QuadPart = (descriptor.HighPart.QuadPart & ~FENU_TXD_LENGTH_MASK) |
                                   UINT64{DataLength} << FENU_TXD_LENGTH_SHIFT;
  }
  // The descriptor must be in the ring before the doorbell below, which lets the device fetch it.
  StoreTx(tx, slot, descriptor);
  tx->TxNextAvailDesc = Next(slot, tx->TxDescCount);
  // A descriptor without data does not ring the doorbell; it waits for the data descriptor that
  // follows. Example: one without data in slot 4 and a data one in slot 5 are both released by the
  // single doorbell value 6.
  if (TxType(descriptor) != FENU_TXD_TYPE_NO_DATA)
    fenu_wr32(_HwxFenuHw(Handle), FENU_TX_DOORBELL(Queue), tx->TxNextAvailDesc);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags) {
  HWX_GENERIC_DESCRIPTOR descriptor{};
  const HWX_RESOURCE_METHOD method = Handle->TxResourceMethod;
  // The write-back count and the confirmation both look for FENU_TXD_TYPE_DONE in the ring, and
  // this bit asks the device to report it. With the completion-queue method it is left out.
  if (method == HWX_RESOURCE_DEFAULT || method == HWX_RESOURCE_WRITEBACK)
    descriptor.HighPart.QuadPart |= FENU_TXD_RS;
  // Null flags mean a whole packet in one descriptor. To send a piece that is not the last, pass
  // flags with the end-of-packet bit clear.
  if (TransmitFlags == nullptr || (*TransmitFlags & kFlagEndOfPacket) != 0)
    descriptor.HighPart.QuadPart |= FENU_TXD_EOP;
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags,
                                                     &descriptor);
}

HWX_STATUS _HwxFenuTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* TxDescriptor) {
  // With null Data no pool buffer is claimed, so a data descriptor sent this way must already name
  // memory the device can read.
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr,
                                                     TxDescriptor);
}

HWX_STATUS _HwxFenuConfirmTransmit(HWX_ADAPTER_HANDLE Handle, FENU_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue) {
  // The descriptor sent last sits just before TxNextAvailDesc: with 512 entries, 0 leads back to
  // 511. Confirm before anything else is sent on this queue, or a later descriptor is watched
  // instead.
  const UINT32 last = TxControl->TxNextAvailDesc == 0 ? TxControl->TxDescCount - 1
                                                      : TxControl->TxNextAvailDesc - 1;
  const bool writeBack = Handle->TxResourceMethod != HWX_RESOURCE_COMPLETION_Q;
  // Timeout + 1 looks at the write-back in host memory (which a card gone
  // from the bus leaves as it was: the poll runs its count).
  const auto looks = static_cast<UINT32>(std::min<UINT64>(UINT64{Timeout} + 1, ~UINT32{0}));
  if (!_HwxPollFor({looks, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait}, [&] {
        return writeBack && TxType(FetchTx(TxControl, last)) == FENU_TXD_TYPE_DONE;
      }))
    return HWX_STATUS_TRANSMIT_TIMEOUT;
  // A finished descriptor means the device has read the packet, so its buffer can go back now
  // without waiting for the next count.
  ReleaseBuffer(Handle, TxControl, last, Queue);
  return HWX_STATUS_SUCCESS;
}

namespace {

// The send is carried out while this call's arguments are evaluated, and its status arrives as
// sent. A failed send is passed straight on, so a queue without a ring is never confirmed.
HWX_STATUS Confirm(HWX_ADAPTER_HANDLE handle, UINT32 queue, UINT32 timeout, HWX_STATUS sent) {
  if (sent != HWX_STATUS_SUCCESS) return sent;
  return _HwxFenuConfirmTransmit(handle, _HwxFenuTxRing(handle, queue), timeout, queue);
}

}  // namespace

HWX_STATUS _HwxFenuTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                 UINT32* TransmitFlags) {
  return Confirm(Handle, Queue, TimeoutMs,
                 _HwxFenuTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags));
}

HWX_STATUS _HwxFenuTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 TimeoutMs, UINT32* TransmitFlags,
                                                        void* TxDescriptor) {
  return Confirm(Handle, Queue, TimeoutMs,
                 _HwxFenuTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength,
                                                          TransmitFlags, TxDescriptor));
}

// ---------------------------------------------------------------------------
// Counts.

HWX_STATUS _HwxFenuGetTransmitDescriptorCountOnQueueWb(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                       UINT32* Count) {
  HwxMaskedDebugPrint(kArea, "Using descriptor writeback for TX resource count\n");
  if (Count == nullptr || Handle->TxResourceMethod == HWX_RESOURCE_COMPLETION_Q)
    return HWX_STATUS_INVALID_PARAMETER;
  FENU_TX_CONTROL_STRUCT* tx = _HwxFenuTxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  static constexpr HWX_GENERIC_DESCRIPTOR kClean{};
  UINT32 free = 0;
  // Starts at the next entry to be written and goes forward, so after a wrap it meets the oldest
  // outstanding descriptor first and stops there. The bound on free ends the walk after one round
  // when the whole ring is clean.
  for (UINT32 index = tx->TxNextAvailDesc; free < tx->TxDescCount;
       ++free, index = Next(index, tx->TxDescCount)) {
    const HWX_GENERIC_DESCRIPTOR descriptor = FetchTx(tx, index);
    const UINT64 type = TxType(descriptor);
    // Entries never used are all zero, and descriptors without data are not waited for; both count
    // as free with no buffer to release.
    if (std::memcmp(&descriptor, &kClean, sizeof(descriptor)) == 0 ||
        type == FENU_TXD_TYPE_NO_DATA)
      continue;
    if (type == FENU_TXD_TYPE_DONE) {
      // Counting is also what returns the buffers of finished packets to the pool, so this
      // function changes state and is more than a query.
      ReleaseBuffer(Handle, tx, index, Queue);
      continue;
    }
    HwxMaskedDebugPrint(kArea,
                        "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x "
                        "0x%08x'0x%08x\n",
                        index, free, descriptor.HighPart.HighDword, descriptor.HighPart.LowDword,
                        descriptor.LowPart.HighDword, descriptor.LowPart.LowDword);
    break;
  }
  *Count = free > kKeptBack ? free - kKeptBack : 0;
  // Example: a clean ring of 512 is reported as 510, and 2 or fewer free descriptors are reported
  // as 0.
  HwxMaskedDebugPrint(kArea, "%d TX resources available (lowered by 2 from total available)\n",
                      *Count);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* Count) {
  FENU_RX_CONTROL_STRUCT* rx = _HwxFenuRxRing(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 descriptors = _HwxFenuRxDescriptors(rx);
  UINT32 done = 0;
  // Walks from the next descriptor to be read and stops at the first one the device has not
  // completed, or after one full round. The loop's header does all the work.
  for (UINT32 index = rx->RxDescTailIndex;
       done < descriptors && Done(FetchRx(rx, _HwxFenuRxSlot(rx, index)));
       ++done, index = Next(index, descriptors)) {
  }
  // Stored ahead of the check on Count, so a call with a null Count still refreshes the ring's own
  // figure.
  rx->RxDescDoneCount = done;
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Count = done;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive.

HWX_STATUS _HwxFenuGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 Index) {
  FENU_RX_CONTROL_STRUCT* rx = _HwxFenuRxRing(Handle, Queue);
  // A missing ring counts as having 0 descriptors, so the single test below refuses both a bad
  // queue and an index out of range.
  const UINT32 descriptors = rx != nullptr ? _HwxFenuRxDescriptors(rx) : 0;
  if (Index >= descriptors) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 slot = _HwxFenuRxSlot(rx, Index);
  HWX_GENERIC_32BYTE_DESCRIPTOR descriptor = FetchRx(rx, slot);
  // The completed descriptor is kept in RxDescStored before the ring entry is rebuilt, as the
  // rebuilding wipes what the device wrote.
  std::memcpy(&rx->RxDescStored[slot], &descriptor, RxBytes(rx));
  descriptor = HWX_GENERIC_32BYTE_DESCRIPTOR{};
  descriptor.LowPart.QuadPart = rx->RxBuffersPhysical[slot];
  // Writing the address here also replaces the completion status. For Done to read false until the
  // next packet arrives, the bits of FENU_RXD_DONE must be 0 in the buffer's address.
  descriptor.HighPart.QuadPart = rx->RxBuffersPhysical[slot];
  _HwxReturnGenericDescriptor(&rx->RxDescVirtual[slot], &descriptor, TypeOf(rx), FALSE);
  // Written after the descriptor is back in the ring. The register takes the descriptor's index
  // and not its slot, and names the one just given back.
  fenu_wr32(_HwxFenuHw(Handle), FENU_RX_TAIL(Queue), Index);
  // The next descriptor to read follows the one given back, so descriptors have to be returned in
  // ring order; another Index would move the reading position with it.
  rx->RxDescTailIndex = Next(Index, descriptors);
  return HWX_STATUS_SUCCESS;
}

namespace {

UINT32 ReceiveFlags(const FENU_RX_CONTROL_STRUCT* rx, const HWX_GENERIC_32BYTE_DESCRIPTOR& written) {
  const UINT64 status = written.HighPart.QuadPart;
  // A descriptor that does not end its packet reports no flags: errors and VLAN tags are looked at
  // only on the last one.
  if ((status & FENU_RXD_EOP) == 0) return 0;
  UINT32 flags = kFlagEndOfPacket;
  const UINT64 errors = status >> FENU_RXD_ERROR_SHIFT & FENU_RXD_ERROR_MASK;
  for (const ErrorFlag& row : kErrorFlags)
    if (errors & (UINT64{1} << row.bit)) flags |= row.flag;
  if (status & FENU_RXD_VLAN) {
    // The first tag is the upper half of the low dword. Example: 0x00641234 gives tag 0x0064.
    const UINT32 tag = written.LowPart.LowDword >> kVlanShift;
    HwxMaskedDebugPrint(kArea, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
    flags |= tag << kVlanShift;
  }
  if (rx->DescriptorType != HWX_DESC_ADVANCED) return flags;
  // Read by byte because these fields lie beyond the two quadwords. The shorter form was turned
  // away above, as it has no such bytes.
  const auto* bytes = reinterpret_cast<const UINT8*>(&written);
  if ((bytes[kSecondTagFlagByte] & 1) == 0) return flags;
  // Low byte first: bytes 0x64 and 0x01 give 0x0164.
  const UINT32 second = bytes[kSecondTagByte] | UINT32{bytes[kSecondTagByte + 1]} << 8;
  HwxMaskedDebugPrint(kArea, "Vlan packet is identified.  VLAN Tag 2 = 0x%04X\n", second);
  return (flags & 0xFFFF) | second << kVlanShift;
}

}  // namespace

HWX_STATUS _HwxFenuReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* StatusFlags, void* RxDescriptor) {
  HwxMaskedDebugPrint(kArea, "%s (RX Queue = %d)\n", __func__, Queue);
  FENU_RX_CONTROL_STRUCT* rx = _HwxFenuRxRing(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 index = rx->RxDescTailIndex;
  const UINT32 slot = _HwxFenuRxSlot(rx, index);
  // Everything reported below comes from this copy, which stays valid when the ring entry is
  // rebuilt at the end.
  const HWX_GENERIC_32BYTE_DESCRIPTOR written = FetchRx(rx, slot);
  if (!Done(written)) {
    // The slot and not the index is multiplied by the short descriptor's size, because slots are
    // counted in that unit for both descriptor forms.
    const UINT64 physical = rx->RxDescPhysical + UINT64{slot} * sizeof(HWX_GENERIC_DESCRIPTOR);
    HwxMaskedDebugPrint(kArea,
                        "_HwxFenuReceiveDataAndDescriptorOnQueue: Resource not available.  "
                        "Queue = %X\n",
                        Queue);
    HwxMaskedDebugPrint(kArea, "Descriptor Physical:  %08X'%08X\n",
                        static_cast<UINT32>(physical >> 32), static_cast<UINT32>(physical));
    // Nothing has been taken and the reading position has not moved, so the caller can simply try
    // again later.
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  if (StatusFlags != nullptr) *StatusFlags = ReceiveFlags(rx, written);
  // Without a buffer, or with a length of 0, the packet is dropped: its data is not copied, yet
  // its descriptor still goes back to the device.
  if (Data != nullptr && DataLength != nullptr && *DataLength != 0) {
    const auto length =
        static_cast<UINT32>(written.HighPart.QuadPart >> FENU_RXD_LENGTH_SHIFT & FENU_RXD_LENGTH_MASK);
    *DataLength = std::min({*DataLength, length, Handle->MaxPacketSize});
    // At most the caller's room, the packet's length and MaxPacketSize is copied, whichever is
    // smallest. A 1500-byte packet read into 100 bytes gives *DataLength 100, and the rest is
    // lost.
    HwxKtoUMemcpy(Data, rx->RxBuffersVirtual[slot], *DataLength);
    const UINT64 buffer = rx->RxBuffersPhysical[slot];
    HwxMaskedDebugPrint(kArea, "%d) Length of packet = %d\n", index, *DataLength);
    HwxMaskedDebugPrint(kArea, "%d) Buffer Address: %08X'%08X\n", index,
                        static_cast<UINT32>(buffer >> 32), static_cast<UINT32>(buffer));
    HwxMaskedDebugPrint(kArea, "%d) Raw Fields: %08X'%08X\n", index, written.HighPart.HighDword,
                        written.HighPart.LowDword);
  }
  // The caller's memory must hold the ring's descriptor form: the larger one when the ring uses
  // HWX_DESC_ADVANCED.
  if (RxDescriptor != nullptr) std::memcpy(RxDescriptor, &written, RxBytes(rx));
  // Last, because the device may overwrite the packet buffer as soon as it has the descriptor
  // back.
  return _HwxFenuGiveRxDescToHardware(Handle, Queue, index);
}

HWX_STATUS _HwxFenuReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags) {
  return hwxdev::HwxReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                    nullptr);
}

// ---------------------------------------------------------------------------
// Packet loading and bulk transmit.

// A packet longer than a pool buffer is refused before a buffer is claimed,
// and only as many packets are claimed as descriptors carry: a buffer that
// no descriptor names would keep its use for good.
HWX_STATUS _HwxFenuLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  if (Data == nullptr || PacketCount == nullptr || PacketSize == 0) return HWX_STATUS_INVALID_PARAMETER;
  // Only whole packets count: 4096 bytes at a PacketSize of 1500 hold 2, and data shorter than one
  // packet is refused. The zero check above has to come before this division.
  if (BufferSize / PacketSize == 0) return HWX_STATUS_INVALID_PARAMETER;
  FENU_TX_CONTROL_STRUCT* tx = _HwxFenuTxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (PacketSize > Handle->TxControl.Size || PacketSize > kMaxTxLength)
    return HWX_STATUS_PACKET_TOO_LARGE;
  UINT32 free = 0;
  // The status is not looked at; free starts at 0, and a count that leaves it there is refused on
  // the next line.
  hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (free == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  UINT32 index = 0;
  // Loading starts at the device's tail, and _HwxFenuTransmitPackets reads the same tail again.
  // The loaded entries line up only if nothing is sent on the queue in between.
  if (!ReadTail(Handle, Queue, tx, &index)) return HWX_STATUS_HARDWARE_FAILURE;
  // 0xFFFFFFFF asks for the whole ring whatever is free now; any other number is held to the free
  // count.
  const UINT32 count = *PacketCount == 0xFFFFFFFF ? tx->TxDescCount : std::min(*PacketCount, free);
  const UINT32 packets = std::min(BufferSize / PacketSize, count);
  // At least one element, so that a request for 0 packets does not ask for an empty array.
  HwxScopedArray<UINT32> buffers = _HwxAllocateArray<UINT32>(std::max(packets, 1u), __FILE__, __LINE__);
  if (buffers == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const UINT32 loaded = _HwxLoadPacketsIntoTransmitBuffers(Handle, Queue, Data, packets, PacketSize,
                                                           buffers.get(), kArea);
  if (loaded == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  descriptor.HighPart.QuadPart =
      FENU_TXD_EOP | FENU_TXD_RS | UINT64{PacketSize} << FENU_TXD_LENGTH_SHIFT;
  // With fewer packets than descriptors the buffers are used in turn: 2 loaded and a count of 5
  // give buffers 0, 1, 0, 1, 0.
  for (UINT32 packet = 0; packet < count; ++packet) {
    const UINT32 buffer = buffers[packet % loaded];
    // The first use of a buffer is covered by its claim. Each repeat adds a reference, because
    // every ring entry later releases its buffer on its own.
    if (packet >= loaded) _HwxIncrementTransmitBufferReferenceAt(Handle, buffer, Queue);
    ReleaseBuffer(Handle, tx, index, Queue);
    tx->BufferIndex[index] = buffer;
    descriptor.LowPart.QuadPart = Handle->TxControl.Buffers[buffer].PhysicalAddress;
    // Only the ring's copy in host memory is filled; the device sees nothing of it until
    // _HwxFenuTransmitPackets stores the entries and rings the doorbell.
    tx->TxDescCache[index] = descriptor;
    HwxMaskedDebugPrint(kArea, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                        packet % loaded, index, PacketSize);
    index = Next(index, tx->TxDescCount);
  }
  *PacketCount = count;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  FENU_TX_CONTROL_STRUCT* tx = _HwxFenuTxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // With Data the packets are loaded first; with null Data the descriptors already in the cache
  // are sent again, held to the number now free.
  if (Data != nullptr) {
    const HWX_STATUS status =
        _HwxFenuLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Sending a whole ring would bring the tail back to where it began, which tells the device of
    // no new work. A ring of 512 therefore sends 510.
    if (*PacketCount == tx->TxDescCount) *PacketCount -= kKeptBack;
    HwxMaskedDebugPrint(kArea, "Packet Count from HwxLoadPackets = %d\n", *PacketCount);
  } else {
    UINT32 free = 0;
    const HWX_STATUS status = _HwxGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    if (status != HWX_STATUS_SUCCESS) return status;
    *PacketCount = std::min(*PacketCount, free);
    HwxMaskedDebugPrint(kArea, "Packet Count = %d\n", *PacketCount);
  }
  UINT32 index = 0;
  if (!ReadTail(Handle, Queue, tx, &index)) return HWX_STATUS_HARDWARE_FAILURE;
  const UINT32 packets = std::min(*PacketCount, tx->TxDescCount);
  for (UINT32 packet = 0; packet < packets; ++packet) {
    // Copies the prepared entries into the real ring from the tail on, with no doorbell yet, so
    // the device gets the burst at once.
    StoreTx(tx, index, tx->TxDescCache[index]);
    index = Next(index, tx->TxDescCount);
  }
  fenu_wr32(_HwxFenuHw(Handle), FENU_TX_DOORBELL(Queue), index);
  // Keeps the software position equal to the doorbell value, so that later single sends and counts
  // start right after the burst.
  tx->TxNextAvailDesc = index;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Resource methods.

UINT32 _HwxFenuGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  // The answer is a set of method bits; for receive only write-back is offered, in line with the
  // transmit-only row in kMethods.
  return Transmit ? HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_COMPLETION_Q : HWX_RESOURCE_WRITEBACK;
}

namespace {

// The choice of method traces under the queues' area.
constexpr UINT32 kAreaQueues = HWX_DEBUG_MASK_DRIVER_MAPPING;

// line is used as a format string with the word transmit or receive as its argument, so each row
// needs exactly one %s in it.
struct MethodRow {
  HWX_RESOURCE_METHOD method;
  bool transmitOnly;
  const CHAR* line;
};
constexpr MethodRow kMethods[] = {
    {HWX_RESOURCE_WRITEBACK, false,
     "Setting %s resource calculation method to descriptor writeback\n"},
    {HWX_RESOURCE_DEFAULT, false, "Setting %s resource calculation method to default\n"},
    {HWX_RESOURCE_COMPLETION_Q, true,
     "Setting %s resource calculation method to completion queue\n"},
};

}  // namespace

HWX_STATUS _HwxFenuSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  const MethodRow* row = std::find_if(std::begin(kMethods), std::end(kMethods),
                                      [&](const MethodRow& each) { return each.method == Method; });
  // Refuses an unknown method, and also the completion queue for receive; nothing has been changed
  // at that point.
  if (row == std::end(kMethods) || (row->transmitOnly && !Transmit))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kAreaQueues, row->line, Transmit ? "transmit" : "receive");
  if (!Transmit) {
    Handle->RxResourceMethod = Method;
    return HWX_STATUS_SUCCESS;
  }
  Handle->TxResourceMethod = Method;
  // The count routine in the dispatch table is switched together with TxResourceMethod, since the
  // write-back routine refuses to run under the completion-queue method. Default and write-back
  // share that routine.
  Handle->NdiFunctions.HwxFuncGetTransmitDescriptorCountOnQueue =
      Method == HWX_RESOURCE_COMPLETION_Q ? &_HwxFenuGetTransmitDescriptorCountOnQueueCq
                                          : &_HwxFenuGetTransmitDescriptorCountOnQueueWb;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuGetTransmitDescriptorCountOnQueueCq(HWX_ADAPTER_HANDLE, UINT32, UINT32*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR, "Using completion queue for TX resource count\n");
  return HWX_STATUS_NOT_IMPLEMENTED;
}

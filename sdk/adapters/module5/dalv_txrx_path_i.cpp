// The 40G adapter layer's polled data paths over the queue rings: counting
// free transmit and completed receive descriptors, sending a caller's or a
// built descriptor with its offloads, confirming a send, receiving one
// frame with its flags, and bursts of prepared packets. Descriptors are
// reached through the generic fetch and return helpers, so that a ring
// mapped into the process is read and changed in place.
#include <algorithm>
#include <cstring>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "hwxpoll_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"
#include "module5/dalv_txrx.h"
#include "module5/dalv_txrx_i.h"
#include "txpool_i.h"

namespace {

constexpr UINT32 kAreaPaths = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kAreaMethod = 0x18;
constexpr UINT32 kAreaSend = 0x8;
constexpr UINT32 kAreaTail = HWX_DEBUG_MASK_RESOURCES;

// The generic descriptor kinds.
constexpr UINT32 kRxNarrowKind = 0;
// The kind handed to the fetch and return helpers has to match the image behind the pointer. A
// send picks between this one and the data kind by the descriptor's type field, and the two
// receive kinds follow the ring's descriptor width.
constexpr UINT32 kContextKind = 1;
constexpr UINT32 kTxDataKind = 2;
constexpr UINT32 kRxWideKind = 5;

// The bits this family accepts for transmit. The same mask is the filter in
// _HwxDalvSetResourceCalculationMethod, so widening it also widens what that method lets through.
constexpr UINT32 kTransmitMethods = HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_HEAD_WRITEBACK;
constexpr UINT32 kReceiveMethods = HWX_RESOURCE_WRITEBACK;
// Descriptors kept back from the count of free ones.
constexpr UINT32 kReservedDescriptors = 2;
// A send needs 4 free resources; 3 do for a descriptor with QW1 bit 4.
constexpr UINT32 kMinFree = 4;
constexpr UINT32 kMinFreeLast = 3;
// Multiplier on the caller's timeout in _HwxDalvConfirmTransmit. The extended time covers the
// basic one as well: a timeout of 5 gives 10 * 5 + 1 = 51 reads in all.
constexpr UINT32 kConfirmExtension = 10;
// A packet count of this value is a request for the whole ring. It is compared for equality before
// any clamping, so it has to stay outside the range of real counts.
constexpr UINT32 kLoadAll = 0xFFFFFFFF;
// Bounds the receive loop, so that a queue full of LLDP frames cannot hold the caller: four are
// passed over and a fifth in a row is delivered like an ordinary frame.
constexpr UINT32 kMaxLldpDrops = 4;
constexpr UINT16 kLldpEtherType = 0x88CC;
constexpr UINT32 kEtherTypeAt = 12;

// Transmit flags.
constexpr UINT32 kTxFlagEndOfPacket = 0x1;
constexpr UINT32 kTxFlagInsertTag = 0x4;
constexpr unsigned kTxFlagTagShift = 16;

// The packet context's type bits and layer-4 kinds.
constexpr UINT16 kPacketIp = 0x3;  // bits 0-1
constexpr UINT16 kPacketTcp = 0x10;
constexpr UINT16 kPacketUdp = 0x20;
constexpr UINT16 kPacketSctp = 0x30;
constexpr UINT16 kPacketGre = 0x800;
constexpr UINT16 kPacketTunnel = 0x1800;
// Zero is a real kind here, as it is for UDP below. A packet context whose kinds were left at zero
// therefore reads as IPv6 with UDP, not as having no kind.
constexpr UINT16 kIpv6Context = 0;
constexpr UINT16 kIpv4Context = 1;
constexpr UINT16 kUdpContext = 0;
constexpr UINT16 kTcpContext = 1;
constexpr UINT16 kSctpContext = 2;
constexpr UINT32 kTxChecksums = HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM |
                                HWX_OFFLOAD_UDP_TX_CHECKSUM | HWX_OFFLOAD_SCTP_TX_CHECKSUM;

// Receive flags: end of packet, and the flag each error bit gives.
constexpr UINT32 kRxFlagEndOfPacket = 0x1;
// Indexed by the bit's position in the descriptor's error field, so the order matters: error bit 0
// gives 0x00100000 and bit 3 gives 0x00000040. A new entry extends the decode loop by itself,
// since that runs to std::size.
constexpr UINT32 kRxErrorFlags[] = {0x00100000, 0x00200000, 0x00400000,
                                    0x00000040, 0x00000020, 0x01000000};
constexpr UINT32 kRxTagMask = 0xFFFF;
constexpr unsigned kRxFlagTagShift = 16;

// The flag an RSS-hashed frame's packet type gives.
struct RssTypeFlag {
  UINT32 Ptype;
  UINT32 Flag;
};
constexpr RssTypeFlag kRssTypeFlags[] = {
    {23, 0x01000000}, {26, 0x00800000}, {89, 0x02800000}, {92, 0x01800000}};
// Fallback for an RSS-hashed frame whose packet type has no row in the table, so a hashed frame
// still gets a flag.
constexpr UINT32 kRssOtherTypeFlag = 0x07800000;

// The per-queue registers lie 4 bytes apart: queue 3 is at base + 12. The queue number is not
// checked here.
constexpr UINT32 QueueRegister(UINT32 base, UINT32 queue) { return base + 4 * queue; }
UINT32 TxTail(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return _HwxReadMacReg(handle, QueueRegister(DALV_QTX_TAIL, queue));
}
void WriteTxTail(HWX_ADAPTER_HANDLE handle, UINT32 queue, UINT32 tail) {
  hwxdev::HwxWriteMacRegister32(handle, QueueRegister(DALV_QTX_TAIL, queue), tail);
}

// Gives null both for a queue without a control structure and for one whose ring has no memory
// yet, so callers need a single test before they index the descriptors.
DALV_TX_CONTROL_STRUCT* TxRing(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  DALV_TX_CONTROL_STRUCT* tx = _HwxDalvTxQueue(handle, queue);
  return tx != nullptr && tx->TxDescVirtual != nullptr ? tx : nullptr;
}
// The packet buffers are required along with the ring, because receiving a frame copies out of
// RxBuffersVirtual by slot.
DALV_RX_CONTROL_STRUCT* RxRing(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  DALV_RX_CONTROL_STRUCT* rx = _HwxDalvRxQueue(handle, queue);
  return rx != nullptr && rx->RxDescVirtual != nullptr && rx->RxBuffersVirtual != nullptr ? rx
                                                                                           : nullptr;
}

// Wraps by comparison instead of a division, which works for ring sizes that are not a power of
// two. The index must already be below count: with 512 descriptors 511 goes to 0, but 512 would go
// on to 513.
UINT32 Next(UINT32 index, UINT32 count) { return index + 1 == count ? 0 : index + 1; }
UINT32 Previous(UINT32 index, UINT32 count) { return index == 0 ? count - 1 : index - 1; }

// The field holds the kind a descriptor was queued with until the device overwrites it with the
// done type, so one read tells a context descriptor, a pending one and a completed one apart.
UINT64 TxType(const HWX_GENERIC_DESCRIPTOR& d) { return d.HighPart.QuadPart & DALV_TXD_TYPE_MASK; }

// A ring slot to read or change: the slot itself when the ring is mapped
// into the process, else a copy that Put writes back.
template <typename Descriptor>
class Slot {
 public:
  // The fetch happens here, once per object. When the slot is a copy it does not follow later
  // changes by the device, so code that waits for a change must build a new Slot for each look.
  Slot(void* device, UINT32 kind)
      : device_(device),
        kind_(kind),
        d_(static_cast<Descriptor*>(_HwxFetchGenericDescriptor(device, &copy_, kind, TRUE))) {}
  // Not copyable, because d_ may point at this object's own copy_: a copied Slot would keep
  // pointing into the first one.
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  Descriptor& operator*() { return *d_; }
  Descriptor* operator->() { return d_; }
  // Needed after a change, as a change to a copied slot stays in the process until this call.
  // Reading alone needs no Put.
  void Put() { _HwxReturnGenericDescriptor(device_, d_, kind_, TRUE); }

 private:
  void* device_;
  UINT32 kind_;
  // Declared before d_ on purpose: members are initialised in this order, and the fetch that sets
  // d_ may write into copy_.
  Descriptor copy_{};
  Descriptor* d_;
};
using TxSlot = Slot<HWX_GENERIC_DESCRIPTOR>;
using RxSlot = Slot<HWX_GENERIC_32BYTE_DESCRIPTOR>;

// Takes a descriptor index, not a slot. _HwxDalvRxSlot turns it into the position in
// RxDescVirtual, and the stored images and buffer arrays are reached by that same slot number.
void* RxAt(const DALV_RX_CONTROL_STRUCT& rx, UINT32 index) {
  return &rx.RxDescVirtual[_HwxDalvRxSlot(rx, index)];
}
UINT32 RxKind(const DALV_RX_CONTROL_STRUCT& rx) {
  return _HwxDalvIsWideRx(rx) ? kRxWideKind : kRxNarrowKind;
}
// The size for copying a receive descriptor out: 32 bytes on a wide ring, 16 on a narrow one. On a
// mapped narrow ring a 32-byte copy would take in the neighbouring descriptor too.
UINT32 RxBytes(const DALV_RX_CONTROL_STRUCT& rx) {
  return _HwxDalvIsWideRx(rx) ? sizeof(HWX_GENERIC_32BYTE_DESCRIPTOR)
                              : sizeof(HWX_GENERIC_DESCRIPTOR);
}
bool RxDone(const HWX_GENERIC_32BYTE_DESCRIPTOR& d) {
  return (d.HighPart.QuadPart & DALV_RXD_DONE) != 0;
}

// The head write-back word, through the kernel-memory copy (which reads a
// mapped word in place).
UINT32 HeadWord(const DALV_TX_CONTROL_STRUCT& tx) {
  UINT32 head = 0;
  HwxKtoUMemcpy(&head, tx.TxHeadVirtual, sizeof head);
  return head;
}

// The pool buffer a transmit slot holds goes back to the pool.
void ReleaseSlotBuffer(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT& tx, UINT32 slot,
                       UINT32 queue) {
  // Slots without a pool buffer are normal: a context descriptor or one sent with the caller's own
  // buffer address claims none.
  if (tx.BufferIndex[slot] != HWX_NO_TX_BUFFER)
    _HwxReleaseTransmitBufferAt(handle, &tx.BufferIndex[slot], queue);
}

// Free descriptors by the head the device wrote back and the tail; the
// buffers of the slots before the head go back to the pool, up to the
// first slot without one or as many as there are free descriptors.
UINT32 FreeByHeadWriteBack(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT& tx, UINT32 queue) {
  const UINT32 count = tx.TxDescCount;
  const UINT32 head = HeadWord(tx);
  HwxMaskedDebugPrint(kAreaPaths, "Using Head-Writeback to calculate TX resource count\n");
  // The head is an index into BufferIndex further down, so a value outside the ring must stop
  // here. The queue then counts as having nothing free and no buffer is released.
  if (head >= count) {
    HwxMaskedDebugPrint(kAreaPaths,
                        "Invalid value read from head writeback: Head = 0x%X, Descriptor count = "
                        "0x%X\n",
                        head, count);
    return 0;
  }
  const UINT32 tail = TxTail(handle, queue);
  UINT32 free = 0;
  if (head > tail) {
    free = head - tail;
    HwxMaskedDebugPrint(kAreaPaths,
                        "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                        tail, head, count, free);
  } else {
    // Head equal to tail means nothing is pending, and the whole ring is free. With 512
    // descriptors, head 10 and tail 500, 490 are pending and 512 - 490 = 22 are free.
    free = count - (tail - head);
    HwxMaskedDebugPrint(kAreaPaths,
                        "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                        tail, head, count, free);
  }
  // The head names the next descriptor the device will handle, so the newest finished one is just
  // before it. The walk steps back first and releases second, leaving the slot at the head alone.
  UINT32 slot = head;
  for (UINT32 released = 0; released < free; ++released) {
    slot = Previous(slot, count);
    if (tx.BufferIndex[slot] == HWX_NO_TX_BUFFER) break;
    ReleaseSlotBuffer(handle, tx, slot, queue);
  }
  return free;
}

// Free descriptors by write-back: from the next slot to fill once around the
// ring, as long as each is empty, a context descriptor or complete (its
// buffer then goes back to the pool).
UINT32 FreeByWriteBack(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT& tx, UINT32 queue) {
  HwxMaskedDebugPrint(kAreaPaths, "Using Writeback for TX resource count\n");
  const UINT32 count = tx.TxDescCount;
  UINT32 free = 0;
  // In a full ring the next slot to fill is also the oldest one sent, so the walk meets
  // descriptors in the order they were queued and can stop at the first pending one. With 512
  // descriptors, the next slot 10 and slots 8 and 9 pending, it passes 10 to 511 and 0 to 7 and
  // finds 510 free.
  for (UINT32 slot = tx.TxNextAvailDesc; free < count; slot = Next(slot, count)) {
    TxSlot d(&tx.TxDescVirtual[slot], kTxDataKind);
    // An all-zero descriptor has not been used since the ring was cleared. It needs its own test
    // because it does not carry the done type.
    const bool empty = d->LowPart.QuadPart == 0 && d->HighPart.QuadPart == 0;
    const UINT64 type = TxType(*d);
    if (type == DALV_TXD_TYPE_DONE) {
      ReleaseSlotBuffer(handle, tx, slot, queue);
    } else if (!empty && type != DALV_TXD_TYPE_CONTEXT) {
      HwxMaskedDebugPrint(kAreaPaths,
                          "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x "
                          "0x%08x'0x%08x\n",
                          slot, free, d->LowPart.HighDword, d->LowPart.LowDword,
                          d->HighPart.HighDword, d->HighPart.LowDword);
      break;
    }
    ++free;
  }
  return free;
}

// ---------------------------------------------------------------------------
// Sending.

// Whether a send may go ahead with free resources: 4, or 3 for a descriptor
// with QW1 bit 4 (end of packet, or segmentation on a context descriptor).
bool EnoughFree(UINT32 free, const HWX_GENERIC_DESCRIPTOR& d) {
  // Example: 4 or more passes for either kind, 3 passes with bit 4 set and fails without it, 2
  // fails in both cases. The count tested has already been lowered by the reserved descriptors
  // when it comes from the count method in this layer.
  return free >= kMinFree || (free == kMinFreeLast && (d.HighPart.QuadPart & DALV_TXD_CMD_EOP) != 0);
}

// Data too long for a pool buffer or the descriptor's length field.
bool FitsPoolBuffer(HWX_ADAPTER_HANDLE handle, UINT32 length) {
  // Both limits matter: the first keeps the copy inside the pool buffer, the second keeps the
  // length from losing its upper bits when AttachData masks it into the descriptor.
  return length <= handle->TxControl.Size && length <= DALV_TXD_BUFFER_SIZE_MASK;
}

// Claims a pool buffer for the descriptor's slot, copies the data into it
// and points the descriptor at it; false when the pool has none.
bool AttachData(HWX_ADAPTER_HANDLE handle, DALV_TX_CONTROL_STRUCT& tx, UINT32 queue,
                HWX_GENERIC_DESCRIPTOR& d, const void* data, UINT32 length) {
  const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(handle, queue);
  if (buffer == HWX_NO_TX_BUFFER) return false;
  // Recorded against the slot about to be filled, which is how the counting and confirming methods
  // later find the buffer to give back. TxNextAvailDesc must therefore not move between this call
  // and the write of the descriptor.
  tx.BufferIndex[tx.TxNextAvailDesc] = buffer;
  const HWX_TX_BUFFER& pooled = handle->TxControl.Buffers[buffer];
  HwxUtoKMemcpy(pooled.VirtualAddress, data, length);
  d.LowPart.QuadPart = pooled.PhysicalAddress;
  // The length is ORed in, so the descriptor must arrive with an empty length field; bits already
  // there would mix with the new length. The address above is replaced outright.
  d.HighPart.QuadPart |= (UINT64{length} & DALV_TXD_BUFFER_SIZE_MASK) << DALV_TXD_BUFFER_SIZE_SHIFT;
  return true;
}

// The checksum variant is given for the IPv4 kind alone. A kind other than the two known ones is
// marked as plain IPv4, without a request for the header checksum.
UINT64 IpTypeOf(UINT16 ipPacketType) {
  if (ipPacketType == kIpv6Context) return DALV_TXD_IP_TYPE_IPV6;
  if (ipPacketType == kIpv4Context) return DALV_TXD_IP_TYPE_IPV4_CHECKSUM;
  return DALV_TXD_IP_TYPE_IPV4;
}

// The layer-4 type of each context kind; 0 for none.
UINT64 Layer4TypeOf(UINT16 l4PacketType) {
  switch (l4PacketType) {
    case kTcpContext:
      return DALV_TXD_L4_TYPE_TCP;
    case kUdpContext:
      return DALV_TXD_L4_TYPE_UDP;
    case kSctpContext:
      return DALV_TXD_L4_TYPE_SCTP;
    default:
      return 0;
  }
}

// The transmit checksum offload a packet's layer-4 kind asks for.
UINT32 Layer4ChecksumOf(UINT16 l4PacketType) {
  switch (l4PacketType) {
    case kTcpContext:
      return HWX_OFFLOAD_TCP_TX_CHECKSUM;
    case kUdpContext:
      return HWX_OFFLOAD_UDP_TX_CHECKSUM;
    case kSctpContext:
      return HWX_OFFLOAD_SCTP_TX_CHECKSUM;
    default:
      return 0;
  }
}

// The tunnel's context descriptor: the outer IPv4 header with its checksum,
// its length, the tunnel's type and length.
HWX_GENERIC_DESCRIPTOR TunnelContext(const HWX_PACKET_CONTEXT_INFO& packet) {
  // The lengths go in as units, 4 bytes for the outer IP header and 2 bytes for the tunnel: a
  // 20-byte header is stored as 5 and an 8-byte tunnel as 4. A packet without the GRE bit is
  // described as a UDP tunnel, since the caller has already checked that one of the tunnel bits is
  // set.
  HWX_GENERIC_DESCRIPTOR context{};
  context.HighPart.QuadPart = DALV_TXD_TYPE_CONTEXT;
  const UINT64 tunnel =
      (packet.PacketType & kPacketGre) != 0 ? DALV_TXD_CTX_TUNNEL_GRE : DALV_TXD_CTX_TUNNEL_UDP;
  context.LowPart.LowDword = static_cast<UINT32>(
      DALV_TXD_CTX_OUTER_IPV4_CHECKSUM |
      UINT64{packet.OuterIpLength / 4u} << DALV_TXD_CTX_OUTER_IP_LENGTH_SHIFT |
      tunnel << DALV_TXD_CTX_TUNNEL_TYPE_SHIFT |
      UINT64{packet.TunnelLength / 2u} << DALV_TXD_CTX_TUNNEL_LENGTH_SHIFT);
  return context;
}

// The segmentation context descriptor: the payload and the MSS.
HWX_GENERIC_DESCRIPTOR SegmentationContext(const HWX_PACKET_CONTEXT_INFO& packet) {
  // The payload length and MSS are shifted into place without a mask, so both must fit their
  // fields; an oversized payload length would spill into the bits above it.
  HWX_GENERIC_DESCRIPTOR context{};
  context.HighPart.QuadPart = DALV_TXD_TYPE_CONTEXT | DALV_TXD_CTX_CMD_TSO |
                              UINT64{packet.PayLength} << DALV_TXD_CTX_TSO_LENGTH_SHIFT |
                              UINT64{packet.Mss} << DALV_TXD_CTX_MSS_SHIFT;
  return context;
}

// ---------------------------------------------------------------------------
// Receiving.

void TraceTag(const CHAR* format, UINT32 tag) { HwxMaskedDebugPrint(kAreaPaths, format, tag); }

// The receive flags of a written-back descriptor, before the RSS check.
UINT32 DecodeReceiveFlags(const DALV_RX_CONTROL_STRUCT& rx, const HWX_GENERIC_32BYTE_DESCRIPTOR& d) {
  const UINT64 status = d.HighPart.QuadPart;
  UINT32 flags = 0;
  // Errors are looked at on the last descriptor of a packet only, so an earlier piece of a longer
  // frame reports neither the end flag nor an error.
  if ((status & DALV_RXD_EOP) != 0) {
    flags = kRxFlagEndOfPacket;
    const UINT64 errors = status >> DALV_RXD_ERROR_SHIFT & DALV_RXD_ERROR_MASK;
    for (UINT32 bit = 0; bit < std::size(kRxErrorFlags); ++bit)
      if ((errors >> bit & 1) != 0) flags |= kRxErrorFlags[bit];
  }
  if ((status & DALV_RXD_L2TAG1_PRESENT) != 0) {
    const auto tag = static_cast<UINT32>(d.LowPart.QuadPart >> DALV_RXD_L2TAG1_SHIFT & kRxTagMask);
    TraceTag("Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
    flags |= tag << kRxFlagTagShift;
  }
  // The width is tested before PartThree is read: on a mapped narrow ring those bytes belong to
  // the next descriptor, and their bits would pass for a tag.
  if (_HwxDalvIsWideRx(rx) && (d.PartThree.QuadPart & DALV_RXD_L2TAG2_PRESENT) != 0) {
    const auto tag = static_cast<UINT32>(d.PartThree.QuadPart >> DALV_RXD_L2TAG2_SHIFT & kRxTagMask);
    TraceTag("Vlan packet is identified.  VLAN Tag 2 = 0x%04X\n", tag);
    // The second tag replaces the whole upper half of the flags, and the lower half stays. With
    // the end flag set, a first tag of 0x0064 and a second of 0x00C8, 0x00640001 becomes
    // 0x00C80001.
    flags = (flags & kRxTagMask) | tag << kRxFlagTagShift;
  }
  return flags;
}

// The frame's EtherType from the bytes taken; 0 when they do not reach it.
UINT16 EtherTypeOf(const void* data, UINT32 length) {
  // Both EtherType bytes must have been copied, so 14 bytes are the least. The 0 for a shorter
  // piece differs from the LLDP type, so such a frame is handed to the caller and not passed over.
  if (length < kEtherTypeAt + 2) return 0;
  const auto* bytes = static_cast<const UINT8*>(data);
  return static_cast<UINT16>(bytes[kEtherTypeAt] << 8 | bytes[kEtherTypeAt + 1]);
}

// Takes the frame of the next descriptor; its EtherType (0 when no bytes
// were taken).
UINT16 TakeFrame(HWX_ADAPTER_HANDLE handle, UINT32 queue, DALV_RX_CONTROL_STRUCT& rx,
                 const HWX_GENERIC_32BYTE_DESCRIPTOR& d, void* data, UINT32* dataLength,
                 UINT32 capacity) {
  // A caller may want the descriptor or the flags alone. The frame is then consumed without a
  // copy, DataLength is left as it was, and the 0 returned switches off the LLDP check for it.
  if (data == nullptr || dataLength == nullptr || capacity == 0) return 0;
  // The slot comes from RxDescTailIndex, so this has to run before _HwxDalvGiveRxDescToHardware
  // moves that index on.
  const UINT32 slot = _HwxDalvRxSlot(rx, rx.RxDescTailIndex);
  const auto received =
      static_cast<UINT32>(d.HighPart.QuadPart >> DALV_RXD_LENGTH_SHIFT & DALV_RXD_LENGTH_MASK);
  // The smallest of the three wins and a longer frame is cut without an error: a capacity of 100
  // with 1514 bytes received copies 100 and reports 100.
  const UINT32 length = std::min({capacity, received, handle->MaxPacketSize});
  HwxKtoUMemcpy(data, rx.RxBuffersVirtual[slot], length);
  *dataLength = length;
  const UINT64 buffer = rx.RxBuffersPhysical[slot];
  HwxMaskedDebugPrint(kAreaPaths, "%d) Length of packet = %d\n", queue, length);
  HwxMaskedDebugPrint(kAreaPaths, "%d) Buffer Address: %08X'%08X\n", queue,
                      static_cast<UINT32>(buffer >> 32), static_cast<UINT32>(buffer));
  HwxMaskedDebugPrint(kAreaPaths, "%d) Raw Fields: %08X'%08X\n", queue, d.HighPart.HighDword,
                      d.HighPart.LowDword);
  return EtherTypeOf(data, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Resource methods and counts.

UINT32 _HwxDalvGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? kTransmitMethods : kReceiveMethods;
}

HWX_STATUS _HwxDalvSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit) {
  // Only write-back, head write-back and the default are this family's.
  if ((Method & ~kTransmitMethods) != 0) return HWX_STATUS_INVALID_PARAMETER;
  // The test above is by bits, so a value of zero or both bits together is passed on to the shared
  // setter as well.
  return _HwxSetResourceMethod(Handle, Method, Transmit, kAreaMethod);
}

HWX_STATUS _HwxDalvGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* ResourceCount) {
  DALV_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Head write-back is used on an exact match only; every other setting, the default included,
  // counts by scanning the descriptors. Either way counting has a side effect: it returns the
  // buffers of finished sends to the pool.
  const UINT32 free = Handle->TxResourceMethod == HWX_RESOURCE_HEAD_WRITEBACK
                          ? FreeByHeadWriteBack(Handle, *tx, Queue)
                          : FreeByWriteBack(Handle, *tx, Queue);
  // Stops at 0 instead of wrapping the unsigned value: 22 free are reported as 20, while 1 or 2
  // free are reported as 0.
  const UINT32 reported = free > kReservedDescriptors ? free - kReservedDescriptors : 0;
  HwxMaskedDebugPrint(kAreaPaths, "%d TX resources available (lowered by 2 from total available)\n",
                      reported);
  // Checked last, so a call without a result pointer still gives finished buffers back before it
  // fails.
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = reported;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* ResourceCount) {
  DALV_RX_CONTROL_STRUCT* rx = RxRing(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 count = _HwxDalvRxDescriptors(*rx);
  UINT32 done = 0;
  // Starts at the next descriptor to be read and stops at the first one not done, so the count is
  // of frames that can be taken in a row. The done < count bound ends the walk when the whole ring
  // is complete.
  for (UINT32 index = rx->RxDescTailIndex; done < count; index = Next(index, count)) {
    RxSlot d(RxAt(*rx, index), RxKind(*rx));
    if (!RxDone(*d)) break;
    ++done;
  }
  // Stored before the pointer check, so the control structure is up to date even when the caller
  // passes no result pointer.
  rx->RxDescDoneCount = done;
  if (ResourceCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ResourceCount = done;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Sending.

HWX_STATUS _HwxDalvTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength, UINT32*,
                                                    void* TxDescriptor) {
  if (TxDescriptor == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DALV_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // A reference to the caller's own descriptor: when data is attached, its address and length
  // fields are changed for the caller too.
  auto& d = *static_cast<HWX_GENERIC_DESCRIPTOR*>(TxDescriptor);
  const bool context = TxType(d) == DALV_TXD_TYPE_CONTEXT;
  // Data is ignored for a context descriptor, which has no buffer address to fill. Without data,
  // the address and length in the caller's descriptor are used as they are.
  const bool withData = Data != nullptr && !context;
  if (withData && !FitsPoolBuffer(Handle, DataLength)) return HWX_STATUS_INVALID_PARAMETER;

  UINT32 free = 0;
  if (withData)
    _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  else
    _HwxDalvGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  tx->TxNumDescAvail = free;
  // Tested before a buffer is claimed, so a send refused for lack of descriptors takes nothing
  // from the pool.
  if (!EnoughFree(free, d)) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (withData && !AttachData(Handle, *tx, Queue, d, Data, DataLength))
    return HWX_STATUS_RESOURCE_UNAVAILABLE;

  // The caller's image goes into the ring whether or not it is mapped.
  _HwxReturnGenericDescriptor(&tx->TxDescVirtual[tx->TxNextAvailDesc], &d,
                              context ? kContextKind : kTxDataKind, FALSE);
  // The software index moves for a context descriptor too, while the tail register does not. The
  // data descriptor that follows writes a tail beyond both, and the device sees the pair together.
  tx->TxNextAvailDesc = Next(tx->TxNextAvailDesc, tx->TxDescCount);
  // A context descriptor goes with the data descriptor behind it.
  if (!context) WriteTxTail(Handle, Queue, tx->TxNextAvailDesc);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* TxDescriptor) {
  // Goes through the common device interface with no data, so the descriptor must already carry a
  // buffer address and length if it is a data descriptor.
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr,
                                                     TxDescriptor);
}

HWX_STATUS _HwxDalvTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags) {
  if (TxRing(Handle, Queue) == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HWX_GENERIC_DESCRIPTOR d{};
  UINT64& command = d.HighPart.QuadPart;
  command = DALV_TXD_CMD_ICRC;
  // Outside head write-back, completion is read from the descriptor itself, so the device has to
  // be asked to report it there; the counting scan and the confirmation both wait for that done
  // type.
  if (Handle->TxResourceMethod != HWX_RESOURCE_HEAD_WRITEBACK) command |= DALV_TXD_CMD_RS;
  // No flags at all means a complete packet. Flags of 0x00640005 set the end of packet and insert
  // tag 0x0064, taken from the upper 16 bits; flags of 0 send a piece without an end.
  if (TransmitFlags == nullptr || (*TransmitFlags & kTxFlagEndOfPacket) != 0)
    command |= DALV_TXD_CMD_EOP;
  if (TransmitFlags != nullptr && (*TransmitFlags & kTxFlagInsertTag) != 0)
    command |= DALV_TXD_CMD_IL2TAG1 | UINT64{*TransmitFlags >> kTxFlagTagShift}
                                          << DALV_TXD_L2TAG1_SHIFT;
  HWX_GENERIC_DESCRIPTOR context{};
  BOOLEAN contextUsed = FALSE;
  if (Handle->OffloadInfo.EnabledOffload != 0 && Handle->PacketContextInfo.PacketType != 0) {
    // Cleared before the context is used to build the descriptors below.
    Handle->PacketContextInfo.UpdatedContext = FALSE;
    _HwxDalvSetupHwOffloadInDesc(Handle, &d, &context, &contextUsed);
  }
  if (contextUsed) {
    // The context descriptor must enter the ring first, as it applies to the data descriptor
    // behind it. If it is refused, the data is not sent, since it would go out without its offload
    // settings.
    const HWX_STATUS status = hwxdev::HwxTransmitDescriptorOnQueue(Handle, Queue, &context);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaSend, "ERROR: Failed to trensmit context descriptor.\n");
      return status;
    }
  }
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags,
                                                     &d);
}

HWX_STATUS _HwxDalvSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle,
                                        HWX_GENERIC_DESCRIPTOR* TxDataDesc,
                                        HWX_GENERIC_DESCRIPTOR* ContextDesc,
                                        BOOLEAN* ContextDescUsed) {
  const HWX_PACKET_CONTEXT_INFO& packet = Handle->PacketContextInfo;
  // A reference to the adapter's own setting, not a copy: the checksum bits that segmentation adds
  // below stay enabled for later sends.
  HWX_OFFLOAD_CAPABILITIES& enabled = Handle->OffloadInfo.EnabledOffload;
  *ContextDescUsed = FALSE;
  if ((enabled & HWX_OFFLOAD_TSO) != 0 && (packet.PacketType & kPacketTcp) != 0) {
    // Segmentation inserts the checksums of every segment.
    UINT32 added = Layer4ChecksumOf(packet.L4PacketType);
    if (packet.IpPacketType == kIpv4Context) added |= HWX_OFFLOAD_IPV4_TX_CHECKSUM;
    enabled = static_cast<HWX_OFFLOAD_CAPABILITIES>(enabled | added);
    // Must come after the added bits are stored, because this method reads the enabled offloads
    // from the adapter again instead of taking them as an argument.
    _HwxDalvSetupChecksumOffloadInDesc(Handle, TxDataDesc);
    *ContextDesc = SegmentationContext(packet);
    *ContextDescUsed = TRUE;
  } else if ((enabled & kTxChecksums) != 0) {
    // Reached only when segmentation does not apply. One context descriptor is sent per call, so
    // it describes either the segmentation or the tunnel.
    if ((packet.PacketType & kPacketTunnel) != 0) {
      *ContextDesc = TunnelContext(packet);
      *ContextDescUsed = TRUE;
    }
    _HwxDalvSetupChecksumOffloadInDesc(Handle, TxDataDesc);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSetupChecksumOffloadInDesc(HWX_ADAPTER_HANDLE Handle,
                                              HWX_GENERIC_DESCRIPTOR* TxDataDesc) {
  const HWX_PACKET_CONTEXT_INFO& packet = Handle->PacketContextInfo;
  const UINT32 enabled = Handle->OffloadInfo.EnabledOffload;
  UINT64& command = TxDataDesc->HighPart.QuadPart;
  // Header lengths are stored in units, 2 bytes for the MAC header and 4 for the others: 14, 20
  // and 20 bytes become 7, 5 and 5. The values are ORed in, so the descriptor's offset fields must
  // be empty on entry.
  command |= DALV_TXD_CMD_ICRC | UINT64{packet.MacLength / 2u} << DALV_TXD_MAC_LENGTH_SHIFT;
  command |= UINT64{packet.IpHeaderLength / 4u} << DALV_TXD_IP_LENGTH_SHIFT & DALV_TXD_OFFSETS_MASK;
  command |= UINT64{packet.L4HeaderLength / 4u} << DALV_TXD_L4_LENGTH_SHIFT & DALV_TXD_OFFSETS_MASK;
  if ((enabled & HWX_OFFLOAD_IPV4_TX_CHECKSUM) != 0 && (packet.PacketType & kPacketIp) != 0)
    command |= IpTypeOf(packet.IpPacketType) << DALV_TXD_IP_TYPE_SHIFT;
  const bool layer4 =
      ((enabled & HWX_OFFLOAD_TCP_TX_CHECKSUM) != 0 && (packet.PacketType & kPacketTcp) != 0) ||
      ((enabled & HWX_OFFLOAD_UDP_TX_CHECKSUM) != 0 && (packet.PacketType & kPacketUdp) != 0) ||
      ((enabled & HWX_OFFLOAD_SCTP_TX_CHECKSUM) != 0 && (packet.PacketType & kPacketSctp) != 0);
  // The bits tested above decide whether to ask for a checksum, but the type itself comes from
  // L4PacketType. An unknown kind gives 0 and leaves the command unchanged.
  if (layer4) command |= Layer4TypeOf(packet.L4PacketType) << DALV_TXD_L4_TYPE_SHIFT;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Confirmation.

HWX_STATUS _HwxDalvConfirmTransmit(HWX_ADAPTER_HANDLE Handle, DALV_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue) {
  if (TxControl == nullptr || TxControl->TxDescVirtual == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  DALV_TX_CONTROL_STRUCT& tx = *TxControl;
  // TxNextAvailDesc is already past the send, so the last queued descriptor is the one before it;
  // an index of 0 means the last slot of the ring. Another send on this queue before the
  // confirmation would change which one is watched.
  const UINT32 watched = Previous(tx.TxNextAvailDesc, tx.TxDescCount);
  const UINT32 tail = TxTail(Handle, Queue);
  const bool byHead = Handle->TxResourceMethod == HWX_RESOURCE_HEAD_WRITEBACK;
  // The basic time, then the extended one: a read 1 us apart, in host
  // memory (the head write-back or the descriptor's done type).
  const auto reads = static_cast<UINT32>(
      std::min<UINT64>(UINT64{kConfirmExtension} * Timeout + 1, ~UINT32{0}));
  UINT32 polls = 0;
  UINT32 head = 0;
  const bool complete =
      _HwxPollFor({reads, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait}, [&] {
        // True once, on the read after the basic time has run out: with a timeout of 5 that is the
        // sixth read. A timeout of 0 has no basic time to report.
        if (polls++ == Timeout && Timeout != 0)
          HwxMaskedDebugPrint(kAreaSend,
                              "Basic time for waiting for packet has ended, switch to extended "
                              "timeout.\n");
        // The head equals the tail only when the queue has drained, so this waits for everything
        // queued before the tail was read, not just for the last packet.
        if (byHead) return (head = HeadWord(tx)) == tail;
        // The slot is built anew on each poll. A copy taken once, for a ring that is not mapped,
        // would keep its first value and the wait would run to its end.
        return TxType(*TxSlot(&tx.TxDescVirtual[watched], kTxDataKind)) == DALV_TXD_TYPE_DONE;
      });
  if (!complete) return HWX_STATUS_TRANSMIT_TIMEOUT;
  // By descriptor write-back the confirmed descriptor's own buffer goes
  // back. The head comes from device memory: only a slot of the ring is
  // released.
  const UINT32 released = byHead ? head : watched;
  if (released < tx.TxDescCount) ReleaseSlotBuffer(Handle, tx, released, Queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 Timeout,
                                                 UINT32* TransmitFlags) {
  const HWX_STATUS status =
      _HwxDalvTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
  if (status != HWX_STATUS_SUCCESS) return status;
  // After a timeout the packet is still queued and its slot keeps the buffer; a later count of
  // free descriptors can return it once the device is done.
  return _HwxDalvConfirmTransmit(Handle, _HwxDalvTxQueue(Handle, Queue), Timeout, Queue);
}

HWX_STATUS _HwxDalvTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* TxDescriptor) {
  const HWX_STATUS status = _HwxDalvTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvConfirmTransmit(Handle, _HwxDalvTxQueue(Handle, Queue), Timeout, Queue);
}

// ---------------------------------------------------------------------------
// Receiving.

HWX_STATUS _HwxDalvCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                    HWX_GENERIC_DESCRIPTOR* RxDesc, UINT32* StatusFlags) {
  const UINT64 status = RxDesc->HighPart.QuadPart;
  // Without an RSS hash the flags and the stored hash stay untouched. The receive path ignores
  // this status, as an unhashed frame is not a failure there.
  if ((status >> DALV_RXD_FILTER_STATUS_SHIFT & DALV_RXD_FILTER_STATUS_MASK) !=
      DALV_RXD_FILTER_STATUS_RSS)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  const UINT64 ptype = status >> DALV_RXD_PTYPE_SHIFT & DALV_RXD_PTYPE_MASK;
  const auto* row = std::find_if(std::begin(kRssTypeFlags), std::end(kRssTypeFlags),
                                 [ptype](const RssTypeFlag& each) { return each.Ptype == ptype; });
  *StatusFlags |= row != std::end(kRssTypeFlags) ? row->Flag : kRssOtherTypeFlag;
  // The hash takes the upper half of QW0, which must be read before the descriptor is given back,
  // as its buffer address then overwrites it. The receive path gets here only when the caller asks
  // for flags.
  Handle->RssInfo.CurrentRssHash = RxDesc->LowPart.HighDword;
  return HWX_STATUS_SUCCESS;
}

void _HwxDalvGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex) {
  DALV_RX_CONTROL_STRUCT* rx = RxRing(Handle, Queue);
  if (rx == nullptr) return;
  const UINT32 slot = _HwxDalvRxSlot(*rx, DescIndex);
  RxSlot d(RxAt(*rx, DescIndex), RxKind(*rx));
  // Keeps the written-back image, since the buffer address is about to replace the length, status
  // and hash.
  std::memcpy(&rx->RxDescStored[slot], &*d, RxBytes(*rx));
  // A 16-byte descriptor has no QW2 and QW3: its ring goes on behind it.
  if (_HwxDalvIsWideRx(*rx)) {
    d->PartThree.QuadPart = 0;
    d->PartFour.QuadPart = 0;
  }
  d->LowPart.QuadPart = rx->RxBuffersPhysical[slot];
  d->HighPart.QuadPart = rx->RxBuffersPhysical[slot];
  // The descriptor has to be in the ring before the tail is written, because the tail write is
  // what offers it to the device.
  d.Put();
  // The register gets the index just returned, while the software index moves one further.
  // Returning descriptor 511 of 512 writes 511 and makes 0 the next one to read.
  hwxdev::HwxWriteMacRegister32(Handle, QueueRegister(DALV_QRX_TAIL, Queue), DescIndex);
  rx->RxDescTailIndex = Next(DescIndex, _HwxDalvRxDescriptors(*rx));
}

HWX_STATUS _HwxDalvReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* ReceiveFlags, void* RxDescriptor) {
  HwxMaskedDebugPrint(kAreaPaths, "%s (RX Queue = %d)\n", "_HwxDalvReceiveDataAndDescriptorOnQueue",
                      Queue);
  DALV_RX_CONTROL_STRUCT* rx = RxRing(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Every frame taken, the LLDP ones passed over too, is limited by the
  // capacity the caller gave.
  const UINT32 capacity = DataLength != nullptr ? *DataLength : 0;
  // One pass per frame: an LLDP frame is consumed and the loop goes on, and another kind ends it.
  // Dropped counts 0 to 4, so a fifth LLDP frame in a row is returned.
  for (UINT32 dropped = 0;; ++dropped) {
    const UINT32 index = rx->RxDescTailIndex;
    RxSlot d(RxAt(*rx, index), RxKind(*rx));
    if (!RxDone(*d)) {
      // The slot counts units of 16 bytes on both kinds of ring, hence the narrow descriptor's
      // size here even when the ring is wide.
      const UINT64 at = rx->RxDescPhysical + UINT64{_HwxDalvRxSlot(*rx, index)} *
                                                 sizeof(HWX_GENERIC_DESCRIPTOR);
      HwxMaskedDebugPrint(kAreaPaths,
                          "_HwxDalvReceiveDataAndDescriptorOnQueue: Resource not available.  "
                          "Queue = %X\n",
                          Queue);
      HwxMaskedDebugPrint(kAreaPaths, "Descriptor Physical:  %08X'%08X\n",
                          static_cast<UINT32>(at >> 32), static_cast<UINT32>(at));
      // This can follow LLDP frames that were passed over, in which case the data, length and
      // flags still hold the last of them. Callers should use the outputs on success only.
      return HWX_STATUS_RESOURCE_UNAVAILABLE;
    }
    // Flags, data and the descriptor copy must be taken before the give-back below: on a mapped
    // ring d is the ring slot itself, and its fields are then replaced.
    if (ReceiveFlags != nullptr) {
      *ReceiveFlags = DecodeReceiveFlags(*rx, *d);
      _HwxDalvCheckRssInRxDesc(Handle, Queue, reinterpret_cast<HWX_GENERIC_DESCRIPTOR*>(&*d),
                               ReceiveFlags);
    }
    const UINT16 etherType = TakeFrame(Handle, Queue, *rx, *d, Data, DataLength, capacity);
    // The caller's buffer must have room for the ring's descriptor size, 32 bytes on a wide ring
    // and 16 on a narrow one.
    if (RxDescriptor != nullptr) std::memcpy(RxDescriptor, &*d, RxBytes(*rx));
    _HwxDalvGiveRxDescToHardware(Handle, Queue, index);
    if (etherType != kLldpEtherType || dropped == kMaxLldpDrops) return HWX_STATUS_SUCCESS;
  }
}

HWX_STATUS _HwxDalvReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags) {
  return hwxdev::HwxReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                    nullptr);
}

// ---------------------------------------------------------------------------
// Bursts of prepared packets.

HWX_STATUS _HwxDalvLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  DALV_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // A remainder at the end of the buffer is left out: 4000 bytes with packets of 1500 give 2
  // packets.
  UINT32 packets = PacketSize == 0 ? 0 : BufferSize / PacketSize;
  if (packets == 0) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 free = 0;
  _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (free == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // The tail comes from the device: a value outside the ring prepares
  // nothing.
  UINT32 index = TxTail(Handle, Queue);
  if (index >= tx->TxDescCount) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *PacketCount = *PacketCount == kLoadAll ? tx->TxDescCount : std::min(*PacketCount, free);
  // Packets beyond those the burst sends would hold their buffers for good.
  packets = std::min(packets, std::max(*PacketCount, UINT32{1}));
  const HwxScopedArray<UINT32> buffers = _HwxAllocateArray<UINT32>(packets, __FILE__, __LINE__);
  if (buffers == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;

  const auto* bytes = static_cast<const UINT8*>(Data);
  for (UINT32 i = 0; i < packets; ++i) {
    // Claims one buffer per distinct packet, not per descriptor; the descriptors beyond that share
    // them by reference in the loop further down.
    buffers[i] = _HwxGetNextAvailableTransmitBuffer(Handle, Queue);
    if (buffers[i] != HWX_NO_TX_BUFFER) {
      HwxUtoKMemcpy(Handle->TxControl.Buffers[buffers[i]].VirtualAddress,
                    bytes + UINT64{i} * PacketSize, PacketSize);
      continue;
    }
    if (i == 0) {
      HwxMaskedDebugPrint(kAreaPaths,
                          "Not enough buffers (%d) to transmit any of the requested packets "
                          "(%d)\n",
                          i, packets);
      return HWX_STATUS_RESOURCE_UNAVAILABLE;
    }
    HwxMaskedDebugPrint(kAreaPaths,
                        "Not enough buffers (%d) to transmit all packets (%d).Only pakets that "
                        "have assigned buffer will be transmitted\n",
                        i, packets);
    // The burst keeps its length and repeats the packets that did get a buffer. The entries of the
    // array from i on hold no usable index, and the modulo below must not reach them.
    packets = i;
  }

  const UINT64 command = DALV_TXD_CMD_EOP | DALV_TXD_CMD_RS | DALV_TXD_CMD_ICRC |
                         (UINT64{PacketSize} & DALV_TXD_BUFFER_SIZE_MASK)
                             << DALV_TXD_BUFFER_SIZE_SHIFT;
  // Fills the prepared images and not the ring, going round the packets: 3 packets over 8
  // descriptors give 0, 1, 2, 0, 1, 2, 0, 1. Neither the tail nor TxNextAvailDesc moves, so the
  // device sees nothing until _HwxDalvTransmitPackets copies the images.
  for (UINT32 j = 0; j < *PacketCount; ++j) {
    const UINT32 packet = j % packets;
    HwxMaskedDebugPrint(kAreaPaths,
                        "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                        packet, index, PacketSize);
    const UINT32 buffer = buffers[packet];
    // The claim covers a buffer's first use; each repeat adds a reference, because every slot that
    // names the buffer later releases it once. In the example of 3 packets and 8 descriptors,
    // packet 0 is used three times and gets two extra references.
    if (j >= packets) _HwxIncrementTransmitBufferReferenceAt(Handle, buffer, Queue);
    tx->BufferIndex[index] = buffer;
    tx->TxDescCache[index].LowPart.QuadPart = Handle->TxControl.Buffers[buffer].PhysicalAddress;
    tx->TxDescCache[index].HighPart.QuadPart = command;
    // Filling began at the tail, and the transmit step begins at the tail it reads itself. Another
    // send on the queue in between would shift that start away from the prepared images.
    index = Next(index, tx->TxDescCount);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  DALV_TX_CONTROL_STRUCT* tx = TxRing(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 count = tx->TxDescCount;
  // With data the packets are prepared first. Without it the images from an earlier load are sent
  // as they stand, so there must have been one.
  if (Data != nullptr) {
    const HWX_STATUS status =
        hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
    HwxMaskedDebugPrint(kAreaPaths, "Packet Count from HwxLoadPackets = %d\n", *PacketCount);
    if (status != HWX_STATUS_SUCCESS) return status;
    // A full ring's worth would bring the index back to where it started, and the tail written
    // would equal the old one. Holding two back keeps them apart: with 512 descriptors 510 are
    // sent.
    if (*PacketCount == count) *PacketCount -= kReservedDescriptors;
  } else {
    UINT32 free = 0;
    // The prepared images may outnumber the slots free by now, so the caller's count is lowered to
    // what fits and handed back through the same pointer.
    _HwxDalvGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    *PacketCount = std::min(*PacketCount, free);
    HwxMaskedDebugPrint(kAreaPaths, "Packet Count = %d\n", *PacketCount);
  }
  UINT32 index = TxTail(Handle, Queue);
  if (index >= count) {
    HwxMaskedDebugPrint(kAreaTail, "Index was invalid at %d re-reading Tail Offset\n", index);
    index = TxTail(Handle, Queue);
    // A second read outside the ring moves nothing.
    if (index >= count) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  if (*PacketCount != 0) {
    // Bounded by the ring size, so that no slot is written twice in one burst.
    for (UINT32 k = 0; k < std::min(*PacketCount, count); ++k) {
      TxSlot d(&tx->TxDescVirtual[index], kTxDataKind);
      *d = tx->TxDescCache[index];
      d.Put();
      index = Next(index, count);
    }
    // One register write for the whole burst, after the last descriptor is in place: the device
    // then finds complete descriptors up to the new tail.
    WriteTxTail(Handle, Queue, index);
  }
  // Brings the software index in line with the tail, so that a following single send continues
  // behind the burst. With a count of 0 this still sets it to the tail just read.
  tx->TxNextAvailDesc = index;
  return HWX_STATUS_SUCCESS;
}

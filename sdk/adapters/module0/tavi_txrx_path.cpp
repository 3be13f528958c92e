// The 1G family's data path (tavi_txrx_path.h).
#include "module0/tavi_txrx_path.h"

#include <algorithm>
#include <array>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module0/tavi_i.h"
#include "module0/tavi_offload.h"
#include "module0/tavi_queues_i.h"

using namespace tavi_queues;

namespace {

constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
// A send is refused below this many free descriptors, except that one carrying the end-of-packet
// bit may go with three.
constexpr UINT32 kMinimumFree = 4;
constexpr UINT32 kEndOfPacketCommand = 1u << 24;
constexpr UINT32 kLengthMask = 0xFFFF;

// Transmit commands: end of packet, insert FCS, report status; extended.
constexpr UINT32 kLegacyCommand = 0x0B000000;
// Differs from kLegacyCommand in bit 24 alone, the end-of-packet bit. kExtendedCommandNoEnd stands
// in the same relation to kExtendedCommand.
constexpr UINT32 kLegacyCommandNoEnd = 0x0A000000;
constexpr UINT32 kExtendedCommand = 0x2B000000;
constexpr UINT32 kExtendedCommandNoEnd = 0x2A000000;
constexpr UINT32 kExtendedData = 0x00100000;
constexpr UINT32 kAdvancedData = 0x00300000;
// These two kinds are compared with a command masked by kDescriptorTypeMask, so they hold the
// extended bit (bit 29) plus the data type and none of the other command bits.
constexpr UINT32 kExtendedDataKind = 0x20100000;
constexpr UINT32 kAdvancedDataKind = 0x20300000;
constexpr UINT32 kInsertVlan = 0x40000000;
constexpr UINT32 kPacketTemplateLegacy = 0x0B000000;
// Equal to kExtendedCommand | kAdvancedData, so a preloaded packet goes out with the same command
// as a single send that ends its packet.
constexpr UINT32 kPacketTemplateAdvanced = 0x2B300000;
constexpr UINT32 kPayloadShift = 14;
constexpr UINT32 kPayloadKept = (1u << kPayloadShift) - 1;  // the offload fields below it
constexpr UINT32 kTsoPacketBit = 1u << 4;

// The transmit flags word.
constexpr UINT32 kFlagEndOfPacket = 1u << 0;
constexpr UINT32 kFlagVlan = 1u << 2;
// The VLAN tag fills the upper half of the flags word. Legacy receive decoding uses the same
// shift, so a received tag sits where a sender would put one.
constexpr UINT32 kTagShift = 16;

// Receive status.
constexpr UINT8 kRxEndOfPacket = 1u << 1;
constexpr UINT8 kRxVlanPacket = 1u << 3;
constexpr UINT32 kAdvancedDone = 1u << 0;
constexpr UINT32 kAdvancedEndOfPacket = 1u << 1;
constexpr UINT32 kSecurityProcessed = 1u << 17;
constexpr UINT32 kSecurityErrorShift = 27;
constexpr UINT32 kIpsecPacketBits = 0x3u << 12;
constexpr UINT32 kT122PacketTypeValid = 1u << 15;
constexpr UINT32 kT122PacketTypeShift = 4;
constexpr UINT32 kT122PacketFlagsShift = 20;
constexpr UINT32 kRssTypeMask = 0xF;
constexpr UINT32 kRssShift = 23;
constexpr UINT32 kChipsetSecurityProcessed = 1u << 24;
constexpr UINT32 kChipsetSecurityErrorShift = 29;
// The base bit for error code 0. The two-bit hardware code shifts it left, so codes 0 to 3 become
// 0x10000, 0x20000, 0x40000 and 0x80000. kMacSecNoError works alike in bits 12 to 15.
constexpr UINT32 kIpsecNoError = 0x10000;
constexpr UINT32 kMacSecNoError = 0x1000;
// The bits of the legacy error byte and of the advanced dword 2 that become
// flag bits 1-7, in order.
constexpr std::array<UINT32, 7> kLegacyErrorBits = {0, 1, 2, 4, 5, 6, 7};
constexpr std::array<UINT32, 7> kAdvancedErrorBits = {24, 25, 26, 28, 29, 30, 31};

// Asks for the current receive queue in ResolvedQueue and for the whole ring in
// _HwxTaviLoadPackets.
constexpr UINT32 kUnlimited = 0xFFFFFFFF;

bool IsAdvancedQueue(const GORV_TX_CONTROL_STRUCT& tx) {
  return tx.DescriptorType == HWX_DESC_ADVANCED;
}

// Position i in the table becomes flag bit i + 1, leaving bit 0 for end of packet. A legacy error
// byte of 0x21 has bits 0 and 5 set, at positions 0 and 4, which gives 0x02 | 0x20 = 0x22.
UINT32 ErrorFlags(UINT32 value, const std::array<UINT32, 7>& bits) {
  UINT32 flags = 0;
  for (UINT32 i = 0; i < bits.size(); ++i)
    if (value >> bits[i] & 1) flags |= 1u << (i + 1);
  return flags;
}

// The status bits a sent descriptor's dword 3 starts without: bits 3:0 on
// T114 and types above 51, bits 7:0 on the others.
UINT32 StatusBits(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T114 || type > HWX_MAC_TYPE_TAVI_JSH5 ? 0xF : 0xFF;
}

// The payload length of an advanced data descriptor: the data length,
// unless TSO is on and the packet context is a TCP packet (the offload
// builder sets it then).
bool SetsPayload(const HWX_ADAPTER_STRUCTURE* adapter) {
  return (adapter->OffloadInfo.EnabledOffload & HWX_OFFLOAD_TSO) == 0 ||
         (adapter->PacketContextInfo.PacketType & kTsoPacketBit) == 0;
}

void TraceDescriptor(const HWX_GENERIC_DESCRIPTOR& d) {
  HwxMaskedDebugPrint(kDescriptorMask,
                      "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                      d.LowPart.HighDword, d.LowPart.LowDword, d.HighPart.HighDword,
                      d.HighPart.LowDword);
}

// The descriptor goes at the software tail, which moves on; the tail
// register follows.
void Post(HWX_ADAPTER_HANDLE handle, GORV_TX_CONTROL_STRUCT& tx,
          const HWX_GENERIC_DESCRIPTOR& descriptor) {
  TraceDescriptor(descriptor);
  // The descriptor has to be in the ring before the tail register is written, because that write
  // lets the hardware fetch it. There is no room check here, so callers must have made one. In a
  // ring of 256, slot 255 is followed by 0.
  WriteDescriptor(tx.TxDescVirtual, tx.TxNextAvailDesc, descriptor);
  tx.TxNextAvailDesc = (tx.TxNextAvailDesc + 1) % tx.TxDescCount;
  HwxMaskedDebugPrint(kDescriptorMask, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n",
                      tx.TailOffset, tx.TxNextAvailDesc);
  hwxdev::HwxWriteMacRegister32(handle, tx.TailOffset, tx.TxNextAvailDesc);
}

void TraceNotDone(const GORV_RX_CONTROL_STRUCT& rx, UINT32 index,
                  const HWX_GENERIC_DESCRIPTOR& d) {
  HwxMaskedDebugPrint(kDescriptorMask, "HwxTaviReceiveDataAndDescriptor: Resource not available\n");
  HwxMaskedDebugPrint(kDescriptorMask, "Descriptor:\n");
  HwxMaskedDebugPrint(kDescriptorMask, "  Buffer Address: %08X'%08X\n", d.LowPart.HighDword,
                      d.LowPart.LowDword);
  HwxMaskedDebugPrint(kDescriptorMask, "  Length: 0x%X\n", d.HighPart.LowDword & kLengthMask);
  HwxMaskedDebugPrint(kDescriptorMask, "  Status: 0x%X\n", StatusByte(d));
  HwxMaskedDebugPrint(kDescriptorMask, "  Errors: 0x%X\n", d.HighPart.HighDword >> 8 & 0xFF);
  HwxMaskedDebugPrint(kDescriptorMask, "Descriptor V-Address: %08X\n",
                      static_cast<UINT32>(reinterpret_cast<UINT64>(
                          static_cast<HWX_GENERIC_DESCRIPTOR*>(rx.RxDescVirtual) + index)));
  HwxMaskedDebugPrint(kDescriptorMask, "Descriptor Physical:  %08X\n",
                      static_cast<UINT32>(rx.RxDescPhysical + index * sizeof(HWX_GENERIC_DESCRIPTOR)));
}

// What a received descriptor says: done, its length and the flags.
struct Received {
  bool done = false;
  UINT32 length = 0;
  // Bit 0 is end of packet and bits 1 to 7 are errors. The upper bits depend on the ring type:
  // legacy puts the VLAN tag in 16 to 31, while advanced puts MACsec in 12 to 15, IPsec in 16 to
  // 19, the T122 packet type in 20 to 22 and the RSS type in 23 to 26.
  UINT32 flags = 0;
};

// The other fields are filled in even when the done bit is clear, so the caller must test done
// before it uses them.
Received DecodeLegacy(const HWX_GENERIC_DESCRIPTOR& d) {
  const UINT8 status = StatusByte(d);
  Received received{.done = (status & kDescriptorDone) != 0,
                    .length = d.HighPart.LowDword & kLengthMask};
  // The error byte is read just for the descriptor that ends a packet. Earlier pieces of a packet
  // report no errors.
  if (status & kRxEndOfPacket) {
    const UINT32 errors = d.HighPart.HighDword >> 8 & 0xFF;
    HwxMaskedDebugPrint(kDescriptorMask, "Legacy Descriptor Rx Error byte = 0x%08x\n", errors);
    received.flags = 1 | ErrorFlags(errors, kLegacyErrorBits);
  }
  if (status & kRxVlanPacket) {
    const UINT32 tag = d.HighPart.HighDword >> kTagShift;
    received.flags |= tag << kTagShift;
    HwxMaskedDebugPrint(kDescriptorMask, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
  }
  return received;
}

// Decodes the write-back layout, where the status and errors share dword 2 and the length is in
// dword 3. A status of 0x81000003 is done and end of packet with error bits 24 and 31, so the
// flags start as 1 | 0x02 | 0x80 = 0x83.
Received DecodeAdvanced(HWX_ADAPTER_HANDLE handle, UINT32 queue, HWX_GENERIC_DESCRIPTOR& d) {
  const UINT32 status = d.HighPart.LowDword;
  Received received{.done = (status & kAdvancedDone) != 0,
                    .length = d.HighPart.HighDword & kLengthMask};
  if (status & kAdvancedEndOfPacket) received.flags = 1 | ErrorFlags(status, kAdvancedErrorBits);
  HWX_GENERIC_DESCRIPTOR* at = &d;
  // The security result is looked up on the last descriptor of a packet. The MACsec check runs
  // when the IPsec check does not apply, so a descriptor gets bits from one of the two at most.
  if (received.flags & 1 &&
      _HwxTaviCheckIpSecInRxDesc(handle, queue, &at, &received.flags) ==
          HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW)
    _HwxTaviCheckWiresafeInRxDesc(handle, queue, &at, &received.flags);
  // The packet type and the RSS type are added whether or not the packet ends here, so the flags
  // can be nonzero without bit 0.
  const HWX_MAC_TYPE type = MacType(handle);
  if (type == HWX_MAC_TYPE_TAVI_T122 && (d.LowPart.LowDword & kT122PacketTypeValid) != 0)
    received.flags |= (d.LowPart.LowDword >> kT122PacketTypeShift & 0x7) << kT122PacketFlagsShift;
  _HwxTaviCheckRssInRxDesc(handle, queue, &at, &received.flags);
  return received;
}

// Relies on the order of the HWX_MAC_TYPE values: a type inserted between the two ends of the
// range would be taken in as well.
bool IsChipsetSecurityType(HWX_MAC_TYPE type) {
  return (type >= HWX_MAC_TYPE_TAVI_JSH6 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKR) ||
         type == HWX_MAC_TYPE_TAVI_VNQ_WKS;
}

UINT32 ResolvedQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  return queue == kUnlimited ? _HwxTaviInterface(handle)->CurrentRxQueue : queue;
}

}  // namespace

// ---------------------------------------------------------------------------
// Transmit.

HWX_STATUS _HwxTaviTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength,
                                                    UINT32*, void* Descriptor) {
  HwxMaskedDebugPrint(kDescriptorMask, "In HwxTransmitDataAndDescriptorOnQueue function\n");
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (Descriptor == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (Data != nullptr && DataLength > _HwxTaviBufferSize()) return HWX_STATUS_PACKET_TOO_LARGE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // Works on a copy, so the caller's descriptor keeps its contents and can be used again.
  HWX_GENERIC_DESCRIPTOR descriptor = *static_cast<HWX_GENERIC_DESCRIPTOR*>(Descriptor);
  const UINT32 command = descriptor.HighPart.LowDword;
  // The kind decides the treatment below: a context descriptor takes no buffer even if data is
  // passed, and an extended or advanced data descriptor may also need its payload length filled
  // in.
  const UINT32 kind = command & kDescriptorTypeMask;
  const bool context = kind == kExtendedContext || kind == kAdvancedContext;
  const bool extended = kind == kExtendedDataKind || kind == kAdvancedDataKind;
  UINT32 free = 0;
  // A bare descriptor takes no pool buffer, so it is counted by descriptors alone.
  const HWX_STATUS counted =
      Data != nullptr ? _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                      : _HwxTaviGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  if (counted != HWX_STATUS_SUCCESS) return counted;
  // The fresh count is stored before the room check, so it is up to date even when the send is
  // refused.
  tx->TxNumDescAvail = free;
  const bool endOfPacket = (command & kEndOfPacketCommand) != 0;
  // With 4 free the send goes on, with 3 only if it ends a packet, with 2 or fewer not at all.
  // This lets a context descriptor take the fourth slot and a closing data descriptor still follow
  // it.
  if (free < kMinimumFree && !(free == kMinimumFree - 1 && endOfPacket))
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (!context && Data != nullptr) {
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
    if (buffer == HWX_NO_TX_BUFFER) return HWX_STATUS_RESOURCE_UNAVAILABLE;
    // The buffer is recorded under the slot the descriptor is about to take, which is where
    // _HwxTaviConfirmTransmit finds it for release. This must come before Post, which moves
    // TxNextAvailDesc on.
    tx->BufferIndex[tx->TxNextAvailDesc] = buffer;
    HwxMaskedDebugPrint(kDescriptorMask, "Copying buffer - transmit flags = NULL\n");
    const HWX_TX_BUFFER& pool = adapter->TxControl.Buffers[buffer];
    HwxUtoKMemcpy(pool.VirtualAddress, Data, DataLength);
    descriptor.LowPart.QuadPart = pool.PhysicalAddress;
    // The length is ORed in, so the caller must leave the low 16 bits of this dword zero. The size
    // check above bounds it by the pool buffer.
    descriptor.HighPart.LowDword |= DataLength;
    // The payload length goes above the 14 bits of offload fields, which are kept. For 1500 bytes
    // it is 1500 << 14 = 0x1770000. Under TSO with a TCP context the field stays as the offload
    // builder left it.
    if (extended && IsAdvancedGeneration(adapter->HwxMacType) && SetsPayload(adapter))
      descriptor.HighPart.HighDword =
          (descriptor.HighPart.HighDword & kPayloadKept) | DataLength << kPayloadShift;
    // A done bit left over from the caller would make the confirm poll succeed before the hardware
    // had sent anything.
    descriptor.HighPart.HighDword &= ~StatusBits(adapter->HwxMacType);
  }
  Post(Handle, *tx, descriptor);
  return HWX_STATUS_SUCCESS;
}

// With no data, no buffer is claimed and the descriptor enters the ring exactly as given. Context
// descriptors go this way.
HWX_STATUS _HwxTaviTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* Descriptor) {
  return _HwxTaviTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// Builds the descriptor from the flags and the ring's type, then hands it to the common send.
HWX_STATUS _HwxTaviTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags) {
  const GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // A null flags pointer means a complete packet. A flags word of 0 does not: it sends a piece
  // without the end-of-packet bit.
  const bool noEnd = TransmitFlags != nullptr && (*TransmitFlags & kFlagEndOfPacket) == 0;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  if (!IsAdvancedQueue(*tx)) {
    descriptor.HighPart.LowDword = noEnd ? kLegacyCommandNoEnd : kLegacyCommand;
    // Flags of 0x00640005 end the packet and insert VLAN tag 0x64: the command becomes 0x4B000000
    // and the upper dword 0x00640000.
    if (TransmitFlags != nullptr && (*TransmitFlags & kFlagVlan) != 0) {
      descriptor.HighPart.LowDword |= kInsertVlan;
      descriptor.HighPart.HighDword = *TransmitFlags & 0xFFFF0000;
    }
    return _HwxTaviTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength,
                                                    TransmitFlags, &descriptor);
  }
  // The ring type picks the extended command form, and the MAC generation picks the data type
  // within it.
  descriptor.HighPart.LowDword =
      (noEnd ? kExtendedCommandNoEnd : kExtendedCommand) |
      (IsAdvancedGeneration(MacType(Handle)) ? kAdvancedData : kExtendedData);
  HWX_GENERIC_DESCRIPTOR context{};
  BOOLEAN contextUsed = FALSE;
  // May change the data descriptor and may also fill a context descriptor, which contextUsed then
  // reports.
  HWX_STATUS status = _HwxTaviSetupHwOffloadInDesc(Handle, Queue, &descriptor, &context,
                                                   &contextUsed);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The context must enter the ring ahead of the data, since the hardware applies it to the data
  // descriptors that follow. If the data send then fails, the context has already been posted.
  if (contextUsed) {
    status = _HwxTaviTransmitDescriptorOnQueue(Handle, Queue, &context);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return _HwxTaviTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags,
                                                  &descriptor);
}

// Call it before anything else is sent on the queue, because it watches the slot just behind the
// software tail. TxControl must be non-null and belong to Queue, as the buffer is released under
// that number.
HWX_STATUS _HwxTaviConfirmTransmit(HWX_ADAPTER_HANDLE Handle, GORV_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue) {
  GORV_TX_CONTROL_STRUCT& tx = *TxControl;
  // Adding the count before subtracting keeps the unsigned value from wrapping below zero: with a
  // tail of 0 in a ring of 256 the watched slot is 255.
  const UINT32 watched = (tx.TxNextAvailDesc + tx.TxDescCount - 1) % tx.TxDescCount;
  const UINT32 tail = ReadRegister(Handle, tx.TailOffset);
  const bool headWriteBack = Adapter(Handle)->TxResourceMethod == HWX_RESOURCE_HEAD_WRITEBACK;
  // The descriptor or the head lives in host memory, which a card that is
  // gone does not change.
  const bool done =
      _HwxPollFor({Timeout, _HwxMicroseconds(1), HwxPollOrder::kReadThenWait}, [&] {
        // Without head write-back, the hardware marks the descriptor itself as done. With it, the
        // hardware writes its head index to host memory, and a head equal to the tail means that
        // everything posted has been consumed.
        if (!headWriteBack)
          return (StatusByte(ReadDescriptor(tx.TxDescVirtual, watched)) & kDescriptorDone) != 0;
        UINT32 head = 0;
        HwxKtoUMemcpy(&head, tx.TxHeadVirtual, sizeof head);
        return head == tail;
      });
  // On a timeout the buffer stays claimed, since the hardware may still be reading it.
  if (!done) return HWX_STATUS_TRANSMIT_TIMEOUT;
  _HwxReleaseTransmitBufferAt(Adapter(Handle), &tx.BufferIndex[watched], Queue);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 Timeout,
                                                 UINT32* TransmitFlags) {
  const HWX_STATUS status =
      _HwxTaviTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
  if (status != HWX_STATUS_SUCCESS) return status;
  // When an offload context was sent too, the watched slot is still the data descriptor, because
  // that was posted last.
  return _HwxTaviConfirmTransmit(Handle, _HwxTaviTxQueue(Handle, Queue), Timeout, Queue);
}

// When completion is seen through the done bit, the caller's descriptor must ask for a status
// report, or the wait runs into its timeout.
HWX_STATUS _HwxTaviTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* Descriptor) {
  const HWX_STATUS status = _HwxTaviTransmitDataAndDescriptorOnQueue(
      Handle, Queue, Data, DataLength, TransmitFlags, Descriptor);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxTaviConfirmTransmit(Handle, _HwxTaviTxQueue(Handle, Queue), Timeout, Queue);
}

// The packets go into pool buffers, one each while the pool lasts, and the
// descriptors from the tail register on take them in turn (a buffer taken
// again gets another use); the tail does not move.
HWX_STATUS _HwxTaviLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (PacketSize > _HwxTaviBufferSize()) return HWX_STATUS_PACKET_TOO_LARGE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  UINT32 free = 0;
  _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  // Whole packets only: 4096 bytes at 1500 each give 2 packets, and the last 1096 bytes are not
  // sent. A packet size of 0 is caught here before the division and ends as an invalid parameter.
  const UINT32 packets = PacketSize == 0 ? 0 : BufferSize / PacketSize;
  if (packets == 0) return HWX_STATUS_INVALID_PARAMETER;
  // PacketCount counts descriptors, not distinct packets, and may exceed the packets in Data. The
  // unlimited value becomes the full ring size, and another count is cut down to what is free.
  if (free == 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  *PacketCount = *PacketCount == kUnlimited ? tx->TxDescCount : std::min(*PacketCount, free);
  std::vector<UINT32> claimed;
  for (UINT32 packet = 0; packet < packets; ++packet) {
    const UINT32 buffer = _HwxGetNextAvailableTransmitBuffer(adapter, Queue);
    // Running out of buffers is not a failure by itself. The packets copied so far are used, and
    // the call fails if there are none.
    if (buffer == HWX_NO_TX_BUFFER) break;
    HwxUtoKMemcpy(adapter->TxControl.Buffers[buffer].VirtualAddress,
                  static_cast<UINT8*>(Data) + packet * PacketSize, PacketSize);
    claimed.push_back(buffer);
  }
  const auto got = static_cast<UINT32>(claimed.size());
  if (got == 0) {
    HwxMaskedDebugPrint(kDescriptorMask,
                        "Not enough buffers (%d) to transmit any of the requested packets (%d)\n",
                        got, packets);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  if (got < packets)
    HwxMaskedDebugPrint(kDescriptorMask,
                        "Not enough buffers (%d) to transmit all packets (%d).Only pakets that "
                        "have assigned buffer will be transmitted\n",
                        got, packets);
  const UINT32 tail = ReadRegister(Handle, tx->TailOffset);
  // An index outside the ring cannot be a real tail. A device that no longer answers on the bus
  // typically reads as all ones, which ends here.
  if (tail >= tx->TxDescCount) return HWX_STATUS_HARDWARE_FAILURE;
  const bool advanced = IsAdvancedQueue(*tx);
  for (UINT32 i = 0; i < *PacketCount; ++i) {
    // With the tail at 254 in a ring of 256, the slots used are 254, 255, 0, 1 and so on.
    const UINT32 index = (tail + i) % tx->TxDescCount;
    const UINT32 buffer = claimed[i % got];
    // With 3 buffers and 8 descriptors the order is 0, 1, 2, 0, 1, 2, 0, 1, so buffer 0 gets two
    // further references. Without them, releasing the first slot could return a buffer that later
    // slots still point to.
    if (i >= got) _HwxIncrementTransmitBufferReferenceAt(adapter, buffer, Queue);
    tx->BufferIndex[index] = buffer;
    HWX_GENERIC_DESCRIPTOR descriptor{};
    descriptor.LowPart.QuadPart = adapter->TxControl.Buffers[buffer].PhysicalAddress;
    descriptor.HighPart.LowDword =
        PacketSize | (advanced ? kPacketTemplateAdvanced : kPacketTemplateLegacy);
    // Loaded descriptors are marked done until they are really sent. _HwxTaviTransmitPackets
    // clears the bit before it moves the tail.
    descriptor.HighPart.HighDword = kDescriptorDone;
    HwxMaskedDebugPrint(kDescriptorMask,
                        "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                        (i % got) * PacketSize, index, PacketSize);
    WriteDescriptor(tx->TxDescVirtual, index, descriptor);
  }
  return HWX_STATUS_SUCCESS;
}

// With data it loads the ring first. With a null Data it sends the descriptors that already lie
// from the tail on, so an earlier load can be sent again. It does not wait for completion.
HWX_STATUS _HwxTaviTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr || tx->TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  if (Data != nullptr) {
    const HWX_STATUS status =
        hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
    if (status != HWX_STATUS_SUCCESS) return status;
    HwxMaskedDebugPrint(kDescriptorMask, "Packet Count from HwxLoadPackets = %d\n", *PacketCount);
  } else {
    UINT32 free = 0;
    _HwxGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    *PacketCount = std::min(*PacketCount, free);
    HwxMaskedDebugPrint(kDescriptorMask, "Packet Count = %d\n", *PacketCount);
  }
  // One slot is held back, because advancing by the whole ring would leave the tail where it was
  // and tell the hardware nothing. A ring of 256 sends 255.
  if (*PacketCount == tx->TxDescCount) --*PacketCount;
  const UINT32 tail = ReadRegister(Handle, tx->TailOffset);
  if (tail >= tx->TxDescCount) {
    HwxMaskedDebugPrint(kDescriptorMask,
                        "Tail value is incorrect (out of the Tx descriptor count range), Index = "
                        "%d\n",
                        tail);
    return HWX_STATUS_HARDWARE_FAILURE;
  }
  // With the done bits cleared first, a done bit seen later comes from the hardware.
  for (UINT32 i = 0; i < std::min(*PacketCount, tx->TxDescCount); ++i) {
    const UINT32 index = (tail + i) % tx->TxDescCount;
    HWX_GENERIC_DESCRIPTOR descriptor = ReadDescriptor(tx->TxDescVirtual, index);
    descriptor.HighPart.HighDword &= ~UINT32{kDescriptorDone};
    WriteDescriptor(tx->TxDescVirtual, index, descriptor);
  }
  // The software tail is set again from the register, and a single register write then releases
  // the whole batch.
  tx->TxNextAvailDesc = (tail + *PacketCount) % tx->TxDescCount;
  hwxdev::HwxWriteMacRegister32(Handle, tx->TailOffset, tx->TxNextAvailDesc);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive.

HWX_STATUS _HwxTaviReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* StatusFlags, void* Descriptor) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, Queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 index = rx->RxDescTailIndex;
  HWX_GENERIC_DESCRIPTOR descriptor = ReadDescriptor(rx->RxDescVirtual, index);
  // A ring type that is neither legacy nor advanced leaves done false, so it is reported as having
  // nothing to receive.
  Received received;
  if (rx->DescriptorType == HWX_DESC_LEGACY) {
    received = DecodeLegacy(descriptor);
  } else if (rx->DescriptorType == HWX_DESC_ADVANCED) {
    received = DecodeAdvanced(Handle, Queue, descriptor);
    // On types below T121 a piece that does not end its packet reports no flags, which also drops
    // any type bits the decoder added.
    if (MacType(Handle) < HWX_MAC_TYPE_TAVI_T121 &&
        (descriptor.HighPart.LowDword & kAdvancedEndOfPacket) == 0)
      received.flags = 0;
  }
  if (!received.done) {
    TraceNotDone(*rx, index, descriptor);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  // DataLength is the caller's capacity on entry and the copied length on return. A 60-byte frame
  // with room for 2048 sets it to 60. A 1500-byte frame with room for 100 copies 100 and leaves it
  // at 100; the rest is lost when the slot is given back.
  if (Data != nullptr && DataLength != nullptr && *DataLength != 0) {
    // A length beyond the buffer (a corrupt write-back) copies the buffer only.
    const UINT32 length = std::min(received.length, _HwxTaviBufferSize());
    HwxKtoUMemcpy(Data, rx->RxBuffersVirtual[index], std::min(length, *DataLength));
    if (length < *DataLength) *DataLength = length;
    HwxMaskedDebugPrint(kDescriptorMask, "%d) Length of packet = %d\n", index, received.length);
    HwxMaskedDebugPrint(kDescriptorMask, "%d) Buffer Address: %08X'%08X\n", index,
                        descriptor.LowPart.HighDword, descriptor.LowPart.LowDword);
    HwxMaskedDebugPrint(kDescriptorMask, "%d) RX Ctrls Buffer Address: %08X'%08X\n", index,
                        static_cast<UINT32>(rx->RxBuffersPhysical[index] >> 32),
                        static_cast<UINT32>(rx->RxBuffersPhysical[index]));
  }
  if (Descriptor != nullptr) *static_cast<HWX_GENERIC_DESCRIPTOR*>(Descriptor) = descriptor;
  if (StatusFlags != nullptr) *StatusFlags = received.flags;
  // This comes last because the hardware may overwrite the buffer once the tail register is
  // written. The descriptor handed to the caller is the received one, from before the rearm.
  _HwxTaviGiveRxDescToHardware(Handle, Queue, index);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags) {
  return _HwxTaviReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                 nullptr);
}

// A type of 0 means that no hash was computed. Otherwise the type goes into flag bits 23 to 26
// (type 2 gives 0x01000000) and the hash is kept in the adapter, where the next hashed packet on
// any queue replaces it.
HWX_STATUS _HwxTaviCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                    HWX_GENERIC_DESCRIPTOR** Descriptor, UINT32* StatusFlags) {
  const HWX_GENERIC_DESCRIPTOR& d = **Descriptor;
  const UINT32 rssType = d.LowPart.LowDword & kRssTypeMask;
  if (MacType(Handle) < HWX_MAC_TYPE_TAVI_T123 || rssType == 0)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *StatusFlags |= rssType << kRssShift;
  Adapter(Handle)->RssInfo.CurrentRssHash = d.LowPart.HighDword;
  return HWX_STATUS_SUCCESS;
}

// Needs both the processed bit and an IPsec packet type. Otherwise it returns not enabled, which
// tells DecodeAdvanced to try the MACsec check.
HWX_STATUS _HwxTaviCheckIpSecInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                      HWX_GENERIC_DESCRIPTOR** Descriptor, UINT32* StatusFlags) {
  const HWX_GENERIC_DESCRIPTOR& d = **Descriptor;
  if (MacType(Handle) != HWX_MAC_TYPE_TAVI_T122 ||
      (d.HighPart.LowDword & kSecurityProcessed) == 0 ||
      (d.LowPart.LowDword & kIpsecPacketBits) == 0)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *StatusFlags |= kIpsecNoError << (d.HighPart.LowDword >> kSecurityErrorShift & 0x3);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviCheckWiresafeInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32,
                                         HWX_GENERIC_DESCRIPTOR** Descriptor,
                                         UINT32* StatusFlags) {
  const HWX_GENERIC_DESCRIPTOR& d = **Descriptor;
  const HWX_MAC_TYPE type = MacType(Handle);
  // T122 reports the result in the status dword, with the error code at bit 27. The chipset types
  // below report it in dword 0, with the code at bit 29. Code 2 gives flag 0x4000 either way.
  if (type == HWX_MAC_TYPE_TAVI_T122 && (d.HighPart.LowDword & kSecurityProcessed) != 0) {
    *StatusFlags |= kMacSecNoError << (d.HighPart.LowDword >> kSecurityErrorShift & 0x3);
    return HWX_STATUS_SUCCESS;
  }
  if (IsChipsetSecurityType(type) && (d.LowPart.LowDword & kChipsetSecurityProcessed) != 0) {
    *StatusFlags |= kMacSecNoError << (d.LowPart.LowDword >> kChipsetSecurityErrorShift & 0x3);
    return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
}

// The queue must exist, as the pointer is used unchecked. The software tail continues from
// DescIndex, so passing a slot other than the current one moves the reading position there.
void _HwxTaviGiveRxDescToHardware(HWX_ADAPTER_HANDLE HwxAdapter, UINT32 Queue, UINT32 DescIndex) {
  GORV_RX_CONTROL_STRUCT& rx = *_HwxTaviRxQueue(HwxAdapter, Queue);
  HWX_GENERIC_DESCRIPTOR descriptor = ReadDescriptor(rx.RxDescVirtual, DescIndex);
  static_cast<HWX_GENERIC_DESCRIPTOR*>(rx.RxDescStored)[DescIndex] = descriptor;
  const UINT64 buffer = rx.RxBuffersPhysical[DescIndex];
  const bool advanced = rx.DescriptorType == HWX_DESC_ADVANCED;
  if (advanced && IsAdvancedGeneration(MacType(HwxAdapter))) {
    // The write-back overwrote both addresses, so both are set again. The low dword of the second
    // is where the done bit is read, so the buffer address must be even or the empty slot would
    // look done.
    descriptor.LowPart.QuadPart = buffer;
    descriptor.HighPart.QuadPart = buffer;
    HwxMaskedDebugPrint(kDescriptorMask, "Setting desc %d buffer address to 0x%08x'%08x\n",
                        DescIndex, static_cast<UINT32>(buffer >> 32), static_cast<UINT32>(buffer));
  } else {
    // Zeroing the upper half clears the old status and its done bit. On a legacy ring the buffer
    // address in the lower half survives the write-back and is kept.
    descriptor.HighPart.QuadPart = 0;
    if (advanced) descriptor.LowPart.QuadPart = buffer;
  }
  WriteDescriptor(rx.RxDescVirtual, DescIndex, descriptor);
  hwxdev::HwxWriteMacRegister32(HwxAdapter, rx.TailOffset, DescIndex);
  rx.RxDescTailIndex = (DescIndex + 1) % rx.RxDescCount;
}

// Gives up the current slot without reading it, so a frame waiting there is dropped.
HWX_STATUS _HwxTaviGiveCurrentRxResourceBackToHw(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const UINT32 queue = ResolvedQueue(Handle, Queue);
  const GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, queue);
  if (rx == nullptr || rx->RxDescVirtual == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxTaviGiveRxDescToHardware(Handle, queue, rx->RxDescTailIndex);
  return HWX_STATUS_SUCCESS;
}

// Points at the slot the next receive will read, without checking that a frame has arrived. The
// contents hold until that slot is given back.
void* _HwxTaviGetCurrentRxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const GORV_RX_CONTROL_STRUCT* rx = _HwxTaviRxQueue(Handle, ResolvedQueue(Handle, Queue));
  if (rx == nullptr || rx->RxBuffersVirtual == nullptr) return nullptr;
  return rx->RxBuffersVirtual[rx->RxDescTailIndex];
}

// Returns the buffer recorded for the next transmit slot, or null if it has none. It claims
// nothing, and a later send with data records a newly claimed buffer in that slot.
void* _HwxTaviGetCurrentTxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const GORV_TX_CONTROL_STRUCT* tx = _HwxTaviTxQueue(Handle, Queue);
  if (tx == nullptr || tx->BufferIndex == nullptr) return nullptr;
  const UINT32 buffer = tx->BufferIndex[tx->TxNextAvailDesc];
  if (buffer == HWX_NO_TX_BUFFER) return nullptr;
  return Adapter(Handle)->TxControl.Buffers[buffer].VirtualAddress;
}

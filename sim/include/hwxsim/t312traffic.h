// The simulated T312's data path: what a test needs to drive its rings in
// RAM and to set up where its frames go (t312.h describes the behaviour).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hwxsim/descriptorrings.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/ports.h"

namespace hwxsim {

namespace t312 {

constexpr unsigned kQueues = 128;  // each way
constexpr uint64_t kDescriptorBytes = 16;

// A queue's register block: transmit queue q at 0x6000 + 0x40·q, receive
// queue q at 0x1000 + 0x40·q (q < 64) or 0xD000 + 0x40·(q − 64).
constexpr uint64_t kTxQueueBlocks = 0x6000;
constexpr uint64_t kRxQueueBlocks = 0x1000;
constexpr uint64_t kRxHighQueueBlocks = 0xD000;
constexpr uint64_t kQueueBlockStride = 0x40;
// Registers inside a block.
constexpr uint64_t kRingBaseLow = 0x00;
constexpr uint64_t kRingBaseHigh = 0x04;
constexpr uint32_t kRingBaseBits = 0xFFFFFF80;  // of the transmit base's low half
constexpr uint64_t kRingLength = 0x08;          // bytes: 16 per descriptor
constexpr uint64_t kRingHead = 0x10;
constexpr uint64_t kRingTail = 0x18;
constexpr uint64_t kDescriptorControl = 0x28;
constexpr uint64_t kHeadWriteBackLow = 0x38;  // transmit; bit 0 enables
constexpr uint64_t kHeadWriteBackHigh = 0x3C;
constexpr uint64_t kBlockBufferControl = 0x14;  // receive queues from 16 on

constexpr uint64_t TxQueueRegister(unsigned queue, uint64_t reg) {
  return kTxQueueBlocks + kQueueBlockStride * queue + reg;
}
constexpr uint64_t RxQueueRegister(unsigned queue, uint64_t reg) {
  return queue < 64 ? kRxQueueBlocks + kQueueBlockStride * queue + reg
                    : kRxHighQueueBlocks + kQueueBlockStride * (queue - 64) + reg;
}
// The receive buffer control ("SRRCTL"): 0x2100 + 4·q for q < 16.
constexpr uint64_t RxBufferControl(unsigned queue) {
  return queue < 16 ? 0x2100 + 4 * uint64_t{queue} : RxQueueRegister(queue, kBlockBufferControl);
}

constexpr uint32_t kQueueEnable = 0x02000000;  // descriptor control bit 25
constexpr uint32_t kStripVlan = 0x40000000;    // receive descriptor control bit 30
constexpr uint32_t kT311StripVlan = 0x80000000;  // T311: VLAN control bit 31, every queue
constexpr uint32_t kHeadWriteBackEnable = 0x1;
// Receive buffer control: the buffer size in KiB (2 at reset) and the
// descriptor format (0 legacy, else advanced).
constexpr uint32_t kBufferSizeField = 0x3F;
constexpr uint32_t kDescriptorFormatField = 0x0E000000;
constexpr uint32_t kAdvancedFormat = 0x02000000;

constexpr uint64_t kRxControl = 0x03000;  // bit 0: receive enable
constexpr uint32_t kRxEnable = 0x1;
constexpr uint64_t kDmaTxControl = 0x04A80;  // bit 0: transmit enable
constexpr uint32_t kTxEnable = 0x1;
constexpr uint64_t kMacControl = 0x04240;
constexpr uint32_t kMacJumboFrames = 0x0004;  // MHADD's limit applies
constexpr uint32_t kMacPadShortFrames = 0x0400;
constexpr uint32_t kMacLoopback = 0x8000;
constexpr uint64_t kMaxFrameSize = 0x04268;  // "MHADD": bits 16-31
constexpr unsigned kMaxFrameSizeShift = 16;
constexpr uint64_t kLineLoopbackControl = 0x042B8;
constexpr uint32_t kLineLoopback = 0x800;
constexpr uint32_t kAutocForceLinkUp = 0x1;

// Receive filtering.
constexpr uint64_t kFilterControl = 0x05080;
constexpr uint32_t kStoreBadPackets = 0x002;
constexpr uint32_t kAcceptAllMulticast = 0x100;
constexpr uint32_t kAcceptAllUnicast = 0x200;
constexpr uint32_t kAcceptBroadcast = 0x400;
constexpr uint64_t kVlanControl = 0x05088;  // bits 0-15 the VLAN EtherType (0x8100)
constexpr uint32_t kVlanFilterEnable = 0x40000000;
// Double VLAN: received frames carry two VLAN tags (extended control bit 26).
constexpr uint64_t kExtendedControl = 0x00018;
constexpr uint32_t kDoubleVlan = 0x04000000;
// The tag headers a received frame may carry between its addresses (and
// VLAN tags) and its network header, on the parts that read them (the T315
// without its system-on-chip variants, and the T312 of revision 2). Each has
// a low and a high word; bit 31 of the high word switches it on.
//   CTS layer 2: the high word's bits 15-0 are its EtherType; as many 16-bit
//   command-tag words as the low word's bits 22-18 count follow, then the
//   inner EtherType.
//   SIA: the high word's bits 15-0 are its type word, its bits 27-16 a VLAN
//   identifier: when not 0, only a frame whose last VLAN tag carries it has
//   the header. With the low word's GRE flag (bit 16) an IP header of that
//   type carrying GRE and a 4-byte GRE header of the low word's protocol
//   (bits 15-0) follow; then as many 16-bit words as the low word's bits
//   22-18 count; then the inner EtherType, or with the nibble flag (bit 17)
//   none: the IP header's version tells it.
// The T312 of revision 2 also reads a CTS layer-3 tag behind an IP header
// that names ESP: a first word equal to the low word, 12 more bytes, and as
// many 32-bit command-tag words as the high word's bits 22-19 count, the
// first of them leading with the protocol of the layer-4 header behind the
// tag. A trailer may end the IP packet: pad bytes, their count, the high
// word's bits 7-0 and a 16-byte check value; a packet without that byte 17
// bytes before its end has none.
constexpr uint64_t kSiaLow = 0x05B00;
constexpr uint64_t kSiaHigh = 0x05B04;
constexpr uint64_t kCtsL2Low = 0x05B80;
constexpr uint64_t kCtsL2High = 0x05B84;
constexpr uint64_t kCtsL3Low = 0x05B88;
constexpr uint64_t kCtsL3High = 0x05B8C;
constexpr uint32_t kTagHeaderOn = 0x80000000;
constexpr unsigned kTagWordsShift = 18;
constexpr uint32_t kTagWordsField = 0x1F;
constexpr uint32_t kSiaGre = 0x10000;
constexpr uint32_t kSiaNibble = 0x20000;
constexpr unsigned kSiaVlanShift = 16;
constexpr uint32_t kSiaVlanField = 0xFFF;
constexpr unsigned kCtsL3WordsShift = 19;
constexpr uint32_t kCtsL3WordsField = 0xF;
constexpr size_t kCtsL3FixedBytes = 16;
constexpr size_t kCtsL3TrailerBytes = 18;  // with no pad bytes
constexpr uint32_t kCtsL3TrailerMarkField = 0xFF;
constexpr uint64_t kMulticastControl = 0x05090;  // bits 0-1 filter type
constexpr uint32_t kMulticastEnable = 0x4;
constexpr uint64_t kMulticastTable = 0x05200;  // 128 words
constexpr uint64_t kVlanTable = 0x0A000;       // 128 words
constexpr unsigned kReceiveAddresses = 128;
constexpr uint64_t ReceiveAddressLow(unsigned entry) {
  return entry < 16 ? 0x05400 + 8 * uint64_t{entry} : 0x0A200 + 8 * uint64_t{entry};
}
constexpr uint64_t ReceiveAddressHigh(unsigned entry) { return ReceiveAddressLow(entry) + 4; }
// Pools 0-31 of entry i; pools 32-63 in the next register.
constexpr uint64_t ReceiveAddressPools(unsigned entry) { return 0x0A600 + 8 * uint64_t{entry}; }
constexpr uint64_t kVirtualizationControl = 0x051B0;  // bit 0: pools on
constexpr uint64_t kPoolControl = 0x05818;            // low bits 0xA: 4 queues per pool
constexpr uint32_t kFourQueuesPerPool = 0xA;
// Each pool's counters of its good traffic (never cleared, 32 bits that
// wrap; an octet counter carries into the low 4 bits of its high register).
constexpr unsigned kPools = 64;
constexpr uint64_t PoolRxPackets(unsigned pool) { return 0x0101C + 0x40 * uint64_t{pool}; }
constexpr uint64_t PoolRxOctetsLow(unsigned pool) { return 0x01020 + 0x40 * uint64_t{pool}; }
constexpr uint64_t PoolRxOctetsHigh(unsigned pool) { return 0x0D020 + 0x40 * uint64_t{pool}; }
constexpr uint64_t PoolRxMulticast(unsigned pool) { return 0x0D01C + 0x40 * uint64_t{pool}; }
constexpr uint64_t PoolTxPackets(unsigned pool) { return 0x08300 + 4 * uint64_t{pool}; }
constexpr uint64_t PoolTxOctetsLow(unsigned pool) { return 0x08400 + 8 * uint64_t{pool}; }
constexpr uint64_t PoolTxOctetsHigh(unsigned pool) { return 0x08404 + 8 * uint64_t{pool}; }

// Statistics (clear on read; a 64-bit pair clears when its high register is
// read).
constexpr uint64_t kCrcErrors = 0x04000;
constexpr uint64_t kRxNoBuffers = 0x03FC0;  // class n at + 4n
constexpr uint64_t kRxMissed = 0x03FA0;     // class n at + 4n
constexpr uint64_t kRxSize64 = 0x0405C;     // then 127, 255, 511, 1023, 1522, 4 apart
constexpr uint64_t kGoodRx = 0x04074;
constexpr uint64_t kBroadcastRx = 0x04078;
constexpr uint64_t kMulticastRx = 0x0407C;
constexpr uint64_t kGoodTx = 0x04080;
constexpr uint64_t kGoodRxOctets = 0x04088;  // pairs: low, then high at + 4
constexpr uint64_t kGoodTxOctets = 0x04090;
constexpr uint64_t kRxUndersize = 0x040A4;
constexpr uint64_t kRxOversize = 0x040AC;
constexpr uint64_t kTotalRxOctets = 0x040C0;
constexpr uint64_t kTotalRx = 0x040D0;
constexpr uint64_t kTotalTx = 0x040D4;
constexpr uint64_t kTxSize64 = 0x040D8;  // then 127, 255, 511, 1023, 1522, 4 apart
constexpr uint64_t kMulticastTx = 0x040F0;
constexpr uint64_t kBroadcastTx = 0x040F4;
constexpr unsigned kStatisticsQueues = 16;
constexpr uint64_t QueueRxPackets(unsigned queue) { return RxQueueRegister(queue, 0x30); }
constexpr uint64_t QueueRxOctets(unsigned queue) { return RxQueueRegister(queue, 0x34); }
constexpr uint64_t QueueTxPackets(unsigned queue) { return TxQueueRegister(queue, 0x30); }
constexpr uint64_t QueueTxOctets(unsigned queue) { return 0x08700 + 8 * uint64_t{queue}; }

// Interrupts.
constexpr uint64_t kInterruptCause = 0x00800;  // read clears
constexpr uint64_t kInterruptCauseSet = 0x00808;
constexpr uint64_t kInterruptAutoClear = 0x00810;
constexpr uint64_t kInterruptMaskSet = 0x00880;  // reads the mask
constexpr uint64_t kInterruptMaskClear = 0x00888;
constexpr uint64_t kInterruptPending = 0x11068;  // vectors 0-31; writing 1 clears
constexpr uint32_t kLinkStatusChange = 0x00100000;
constexpr unsigned kQueueCauses = 16;  // cause q: a finished descriptor of queue q
// The interrupt throttle timer of vector v (v < 24): its interval in bits
// 3-11, in units of 2.048 us (0: the timer stands still).
constexpr uint64_t ThrottleRegister(unsigned vector) { return 0x00820 + 4 * uint64_t{vector}; }
constexpr unsigned kThrottleIntervalShift = 3;
constexpr uint32_t kThrottleIntervalField = 0x1FF;
constexpr uint64_t kThrottleUnitNanoseconds = 2048;
// MSI-X: the table from offset 0 of BAR 3, the pending bits at 0x2000; the
// message interrupts' fields (messageinterrupts.h).
using Messages = MessageInterrupts;
constexpr uint64_t kMsixEntryBytes = Messages::kMsixEntryBytes;
constexpr uint64_t kMsixVectorControl = Messages::kMsixVectorControl;
constexpr uint32_t kMsixVectorMasked = Messages::kMsixVectorMasked;
constexpr uint64_t kMsixPendingBits = 0x2000;
constexpr unsigned kMsixHighCausesVector = 16;  // causes 16-31
constexpr size_t kMsiControl = Messages::kMsiControl;
constexpr size_t kMsiAddressLow = Messages::kMsiAddressLow;
constexpr size_t kMsiAddressHigh = Messages::kMsiAddressHigh;
constexpr size_t kMsiData = Messages::kMsiData;
constexpr size_t kMsiMask = Messages::kMsiMask;
constexpr size_t kMsiPending = Messages::kMsiPending;
constexpr size_t kMsixControl = Messages::kMsixControl;
constexpr uint16_t kMsiEnable = Messages::kMsiEnable;
constexpr uint16_t kMsixEnable = Messages::kMsixEnable;
constexpr uint16_t kMsixFunctionMask = Messages::kMsixFunctionMask;

// Time synchronisation.
constexpr uint64_t kRxStampControl = 0x05188;  // bit 0 latched, bit 4 enable
constexpr uint64_t kRxStampLow = 0x051E8;
constexpr uint64_t kRxStampHigh = 0x051A4;   // reading it releases the stamp
constexpr uint64_t kRxSequenceId = 0x051A8;  // bits 31..16
constexpr uint64_t kTxStampControl = 0x08C00;
constexpr uint64_t kTxStampLow = 0x08C04;
constexpr uint64_t kTxStampHigh = 0x08C08;
constexpr uint64_t kSystemTimeLow = 0x08C0C;  // reading it latches the high word
constexpr uint64_t kSystemTimeHigh = 0x08C10;
constexpr uint64_t kTimeIncrement = 0x08C14;  // bits 23..0 per 16 ns
constexpr uint64_t kTimeAdjustLow = 0x08C18;
constexpr uint64_t kTimeAdjustHigh = 0x08C1C;  // bit 31: negative; writing it steps
constexpr uint64_t kAuxiliaryControl = 0x08C20;
constexpr uint32_t kLoadSystemTime = 0x80000000;
constexpr uint64_t kEtherTypeFilter = 0x05128;  // filter 0
constexpr uint32_t kEtherTypeFilterEnable = 0x80000000;
constexpr uint32_t kEtherTypeFilterStamp = 0x40000000;
constexpr uint32_t kStampLatched = 0x01;
constexpr uint32_t kStampEnable = 0x10;
constexpr uint64_t kTimePeriodNanoseconds = 16;

// Receive steering (t312.h tells the order): the EtherType filters' queue
// selects (queue in bits 22-16, bit 31 on); receive-side scaling's key
// registers (key byte 4i + j in bits 8j + 7 to 8j of word i), the receive
// checksum control's bit 13 that puts the RSS hash into advanced
// descriptors (dword 1, the type in dword 0 bits 3-0), and the RSS types.
constexpr uint64_t kEtherTypeQueueSelect = 0x0EC00;
constexpr uint64_t kRssKey = 0x05C80;
constexpr unsigned kRssKeyWords = 10;
constexpr uint64_t kRxChecksumControl = 0x05000;
constexpr uint32_t kRssHashInDescriptor = 0x2000;
constexpr uint32_t kRssTypeField = 0xF;
constexpr uint32_t kRssIpv4Tcp = 1;
constexpr uint32_t kRssIpv4 = 2;
constexpr uint32_t kRssIpv6Tcp = 3;
constexpr uint32_t kRssIpv6 = 5;

// Descriptors (16 bytes, little-endian; dword n at bytes 4n to 4n + 3).
constexpr uint32_t kTxEndOfPacket = 0x01000000;   // dword 2
constexpr uint32_t kTxInsertVlan = 0x40000000;    // dword 2 of a legacy descriptor
constexpr uint32_t kTxAdvancedKind = 0x20F00000;  // dword 2 AND this:
constexpr uint32_t kTxAdvancedContext = 0x20200000;
constexpr uint32_t kTxAdvancedData = 0x20300000;
constexpr uint32_t kTxStamp = 0x00080000;  // dword 2 of an advanced data descriptor
// Dword 2 of an advanced data descriptor: the tunnel's offloads (third
// generation; bit 26 on the system-on-chip variant A).
constexpr uint32_t kTxTunnel = 0x04020000;
constexpr uint32_t kTxDone = 0x1;  // dword 3
// Dword 3 of an advanced data descriptor: the CM tag, or with an FCoE
// context (dword 2 bit 15) the FC CRC and trailer.
constexpr uint32_t kTxCmTagOrFcCrc = 0x80;
constexpr uint32_t kTxContextFcoe = 0x8000;
// The CM tag's transmit control: its bits 7-0 all set insert the tag.
constexpr uint64_t kCmTagTxControl = 0x04A90;
constexpr uint32_t kCmTagTxOn = 0xFF;
// DCB: the receive arbiter's disable bit and the user-priority-to-class map
// (3 bits per priority), with pools (multiple-receive-queue mode 0xA) off.
// A class's frames go to its first queue, 16 per class.
constexpr uint64_t kRxArbiterControl = 0x02430;
constexpr uint32_t kRxArbiterDisable = 0x40;
constexpr uint64_t kRxPriorityToClass = 0x03020;
constexpr uint32_t kMultipleQueuesPools = 0xA;
constexpr unsigned kQueuesPerClass = 16;
// The T311's DCB: its receive arbiter's disable bit and the user-priority
// packet-buffer map's on bit; each user priority is its own class, 8 queues
// per class.
constexpr uint64_t kT311RxArbiterControl = 0x03D00;
constexpr uint32_t kT311RxArbiterDisable = 0x40;
constexpr uint64_t kT311PriorityBuffers = 0x050A0;
constexpr uint32_t kT311PriorityBuffersOn = 0x80000000;
constexpr unsigned kT311QueuesPerClass = 8;
// Receive write-back: the status of a legacy descriptor in dword 3 (errors
// in bits 8-15, the VLAN tag in 16-31), of an advanced one in dword 2 (errors
// in bits 24-31; the length and the VLAN tag in dword 3).
constexpr uint32_t kRxDone = 0x1;
constexpr uint32_t kRxEndOfPacket = 0x2;
constexpr uint32_t kRxVlanPresent = 0x8;
constexpr uint32_t kRxCrcError = 0x1;  // error bit 0
// Checksum errors (error bits 6 and 7: advanced dword 2 bits 30 and 31,
// legacy dword 3 bits 14 and 15), reported on the last descriptor when the
// receive checksum control asks for the check.
constexpr uint32_t kRxLayer4ChecksumError = 0x40;
constexpr uint32_t kRxIpChecksumError = 0x80;
constexpr uint32_t kRxCheckIpv4Checksum = 0x100;    // receive checksum control bit 8
constexpr uint32_t kRxCheckLayer4Checksum = 0x200;  // bit 9: TCP, UDP and SCTP
// The checks that ran, in the status (both formats): status bit 5 the
// layer-4 check, bit 6 the IPv4 header check.
constexpr uint32_t kRxLayer4Checked = 0x20;
constexpr uint32_t kRxIpv4Checked = 0x40;
// Packet types of an advanced write-back's dword 0: SCTP, and NFS (a TCP or
// UDP packet from or to port 2049) while bits 9:8 of the NFS control are 10.
constexpr uint32_t kRxPacketTypeSctp = 0x400;
constexpr uint32_t kRxPacketTypeNfs = 0x800;
constexpr uint64_t kNfsControl = 0x05008;
constexpr uint32_t kNfsIdentifyField = 0x300;
constexpr uint32_t kNfsIdentify = 0x200;
constexpr uint16_t kNfsPort = 2049;
// The security engines' status (advanced dword 2 bit 17) and the IPsec
// packet types in dword 0.
constexpr uint32_t kRxSecurityProcessed = 0x00020000;
constexpr uint32_t kRxPacketTypeEsp = 0x1000;
constexpr uint32_t kRxPacketTypeAh = 0x2000;
// An EtherType filter's match in dword 0: bit 15 and the filter in bits 4-6.
constexpr uint32_t kRxEtherTypeMatched = 0x8000;
constexpr uint32_t kEtherTypeFilterField = 0x7;
constexpr unsigned kEtherTypeFilterShift = 4;
// Receive coalescing: a queue's RSC control (bit 0 on) in its block, and
// the count of segments a coalesced frame joined in dword 0 bits 17-20.
constexpr uint64_t RscControl(unsigned queue) { return RxQueueRegister(queue, 0x2C); }
constexpr uint32_t kRscEnable = 0x1;
constexpr unsigned kRxRscCountShift = 17;
constexpr uint32_t kRxRscCountField = 0xF;
constexpr uint64_t kIpSecRxIndex = 0x08E00;  // bit 0: receive IPsec on
constexpr uint32_t kIpSecRxEnable = 0x1;
constexpr uint64_t kMacSecRxControl = 0x08F04;  // bits 2-3: the receive mode (0 off)
constexpr uint32_t kMacSecRxMode = 0x0C;
constexpr uint16_t kMacSecEtherType = 0x88E5;
constexpr uint64_t kMacSecTxControl = 0x08A04;  // bits 0-1: the transmit mode (0 off)
constexpr uint32_t kMacSecTxMode = 0x03;
constexpr uint32_t kMacSecTxSci = 0x20;  // the SCI goes along in the SecTAG
constexpr uint64_t kMacSecTxPacketNumber = 0x08A14;

// Transmit offloads of an advanced packet, by its first data descriptor with
// the queue's last context descriptor: dword 2 bit 31 segmentation; dword 3
// bit 8 the IPv4 header checksum, bit 9 the layer-4 checksum (TCP, UDP, or
// SCTP's CRC-32C). The context: dword 0 the IP header length (bits 0-8) and
// MAC header length (bits 9-15); dword 2 bit 10 IPv4 (else IPv6), bits
// 11-12 the layer-4 type (0 UDP, 1 TCP, 2 SCTP); dword 3 the TCP header
// length (bits 8-15) and the MSS (bits 16-31).
constexpr uint32_t kTxSegmentation = 0x80000000;
constexpr uint32_t kTxIpv4Checksum = 0x100;
constexpr uint32_t kTxLayer4Checksum = 0x200;
// An ESP packet (dword 3 bit 10 with an ESP context, dword 2 bit 13): its
// layer-4 checksum leaves out the ESP trailer whose length the context's
// dword 2 gives (bits 0-7).
constexpr uint32_t kTxIpsec = 0x400;
constexpr uint32_t kTxContextEsp = 0x2000;
constexpr uint32_t kTxContextEspTrailer = 0xFF;

// Ways a port turns its traffic back.
enum class Loopback { kMac, kPhy, kTransceiver, kLine };

// Frames that cross a cable or loop back are logged as "frame": function =
// the sending port, address = its transmit queue (kNoQueue for a frame a
// line loopback sends back), value = FrameDigest (frames.h) of its bytes, width = its
// length without the FCS, failed = a bad FCS.
constexpr uint64_t kNoQueue = 0xFFFFFFFF;

// Queue stops are logged as "queue-stop" (descriptorrings.h): function = the port, address =
// the queue's tail register, value = the reason.
using QueueStop = RingStop;

}  // namespace t312

// A checksum that a port's transmit offload inserts.
enum class T312Checksum : uint8_t { kNone, kIpv4, kTcp, kUdp, kSctp };

// What a port's receive security engines do wrong (fault knobs): frames
// they take are written back without their mark; the integrity check value
// of an IPsec frame they take is rewritten (an ESP frame's last 16 bytes, an
// AH header's value field).
struct T312SecurityFaults {
  bool unflagged = false;
  bool rewriteIcv = false;
};

// The T312's names of the shared port parts (ports.h).
using T312Frames = FrameSelection;
using T312Cable = Cable;

}  // namespace hwxsim

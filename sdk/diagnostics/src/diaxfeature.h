// The generic feature tests: test bodies for one hardware feature each (a
// checksum offload, a tunnel, a receive filter, RSS), which the families put
// into slots of the node's function table. Each sends test frames to itself
// in loopback through the traffic engine and checks what the hardware did
// to them.
//
// The frame they share (diaxfeature.cpp): two ways to ready the adapter and
// their clean-ups, the frame buffers and one receive on a queue.
#pragma once

#include "diax/diaxtypes.h"
#include "diaxhlpr.h"
#include "diaxpacket_offload.h"
#include "hwx/hwx.h"

// Debug areas of the feature tests.
constexpr UINT32 DIAX_FEATURE_PROGRESS = HWX_DEBUG_MASK_TEST_PROGRESS;  // 0x100000
constexpr UINT32 DIAX_FEATURE_FAILURE = DIAX_DEBUG_MASK_TEST_FAILURE;   // 0x900000
constexpr UINT32 DIAX_FEATURE_ERROR = HWX_DEBUG_MASK_RESOURCES;         // 0x800000

// The TransmitFlags word of a plain frame, and its mark of a frame whose
// IPv4 header checksum the test spoilt.
constexpr UINT32 DIAX_TX_FLAGS_DEFAULT = 1;
constexpr UINT32 DIAX_TX_FLAGS_SPOILT_IPV4_CHECKSUM = 0x10;
// ReceiveFlags: the hardware's checksum errors (layer 4, IPv4 header) and
// the RSS type in bits 23-26.
constexpr UINT32 DIAX_RX_FLAGS_LAYER4_CHECKSUM_ERROR = 0x20;
constexpr UINT32 DIAX_RX_FLAGS_IPV4_CHECKSUM_ERROR = 0x40;
constexpr UINT32 DIAX_RX_FLAGS_RSS_TYPE_SHIFT = 23;
constexpr UINT32 DIAX_RX_FLAGS_RSS_TYPE_MASK = 0xF;

// PacketFormat for a packet type with payload pattern 1, every byte above
// the type set.
constexpr UINT64 _DiaxFeaturePacketFormat(UINT8 packetType) {
  return 0xFFFFFFFFFF000001ull | UINT64{packetType} << 16;
}
// PacketFormat with the packet type replaced, the caller's payload pattern
// kept and every byte above the type set.
constexpr UINT64 _DiaxWithPacketType(UINT64 packetFormat, UINT8 packetType) {
  return 0xFFFFFFFFFF000000ull | UINT64{packetType} << 16 | (packetFormat & 0xFFFF);
}

// The step of a preparation that failed.
enum DIAX_FEATURE_STEP : UINT32 {
  DIAX_FEATURE_STEP_NONE = 0,
  DIAX_FEATURE_STEP_START,     // the adapter (or its offload mode) did not start
  DIAX_FEATURE_STEP_LOOPBACK,  // the loopback mode was refused
  DIAX_FEATURE_STEP_LINK,      // no link (HWX_STATUS_NO_LINK)
};

// The plain form: a reset unless DontResetAdapter, the descriptor types, a
// start, the preferred loopback mode (or the caller's link settings), the
// link wait (stop flag, default time, IgnoreLinkStatus), the adapter's MAC
// address into the node, both units on. The first failing step's status
// (its step into *failed when given); 0.
HWX_STATUS _DiaxPrepareFeatureTestPlain(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                        HWX_DESCRIPTOR_TYPE transmitType,
                                        HWX_DESCRIPTOR_TYPE receiveType, DIAX_FEATURE_STEP* failed);
// Both units off, the link reset with all-zero settings, offload mode 0, the
// adapter stopped.
void _DiaxCleanUpFeatureTestPlain(DIAX_ADAPTER_NODE* node);

// What the test form does besides its fixed steps.
constexpr UINT32 DIAX_FEATURE_QUEUES_ZERO = 0x1;    // current transmit and receive queue 0
constexpr UINT32 DIAX_FEATURE_LINK_STATUS = 0x2;    // test status 2 during the link wait
constexpr UINT32 DIAX_FEATURE_START_CHECKED = 0x4;  // a failed start ends the preparation
// The test form: advanced descriptors both ways (and queue 0 as options
// ask), _DiaxStartAdapterForTest with the units on (its TRUE, the offload
// mode not set, ends the preparation with 1 only when options ask), the
// loopback mode, the link wait, the MAC address. The first failing step's
// status (its step into *failed when given); 0.
HWX_STATUS _DiaxPrepareFeatureTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                   UINT32 options, DIAX_FEATURE_STEP* failed);
// Offload mode 0 and the adapter stopped.
void _DiaxCleanUpFeatureTest(DIAX_ADAPTER_NODE* node);

// Clears the receive buffer and waits for our frame on the queue, offering
// the whole 16,384 bytes; the engine's answer (0, DIAX_EXPECTED_PACKET_NOT_RECEIVED,
// DIAX_PACKET_FAILED_VALIDATION). The frame's length and receive flags go to *length and
// *receiveFlags when given.
HWX_STATUS _DiaxFeatureReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               UINT32 queue, UINT8* buffer, UINT32* length, UINT32* receiveFlags);
// TRUE when the caller's stop flag asks to end.
BOOLEAN _DiaxFeatureStopped(const DIAX_STOP_FLAG* stopFlag);
// The link wait (the caller's stop flag, or one that stays 0; the block's
// IgnoreLinkStatus), whatever it finds, then the adapter's MAC address into
// the node.
void _DiaxAwaitLinkAndAddress(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              DIAX_STOP_FLAG* stopFlag);

// The receive-checksum validators of the families whose descriptors come
// back whole (slot 10): what a family reads from a descriptor of up to 32
// bytes, whether the hardware checked the IPv4 header and whether it found
// the checksum good.
struct DIAX_IPV4_CHECKSUM_VERDICT {
  bool Checked;
  bool Good;
};
constexpr UINT32 DIAX_RX_DESCRIPTOR_MAX_BYTES = 32;
using DIAX_IPV4_CHECKSUM_READER = DIAX_IPV4_CHECKSUM_VERDICT (*)(const UINT8* descriptor);
// Waits up to 200 ms for a frame on the current receive queue and takes
// one into a 16,384-byte buffer with its descriptor: DIAX_EXPECTED_PACKET_NOT_RECEIVED when
// none waits, the buffer cannot be had or the frame is not ours, the
// receive's own status when it failed. Unchecked: "IPv4 checksum test failed
// to set IPCS in RX descriptor." and DIAX_PACKET_FAILED_VALIDATION; else *checksumGood
// from the reader and 0. 1 for a NULL node, block or flag.
HWX_STATUS _DiaxReceiveAndReadIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                           DIAX_TXRX_PARAMETERS* parameters, UINT8* checksumGood,
                                           DIAX_IPV4_CHECKSUM_READER read);

// The segments a TCP frame is cut into as a segmentation offload would cut
// it (_DiaxBuildPacketSegments): room for 18,252 bytes of segments and 32
// lengths at first, grown when a frame needs more.
struct DiaxFrameSegments {
  static constexpr UINT32 kFirstRoom = 18252;
  static constexpr UINT32 kFirstEntries = 32;
  DiaxLibraryPtr<UINT8> Bytes = _DiaxAllocateBuffer(kFirstRoom);
  DiaxLibraryPtr<UINT8> LengthTable = _DiaxAllocateBuffer(kFirstEntries * sizeof(UINT32));
  UINT32 Room = kFirstRoom;
  UINT32 Entries = kFirstEntries;
  UINT32 Count = 0;
  UINT32* Lengths() const { return reinterpret_cast<UINT32*>(LengthTable.get()); }
  bool Ready() const { return Bytes != nullptr && LengthTable != nullptr; }
  // Cuts the frame (the node's header list describes it), growing the room
  // when its segments need more. No segments (Count 0) when it cannot be
  // cut: the status of the sizing or the cut, or HWX_STATUS_NOT_ENOUGH_SPACE when the room
  // cannot grow; else 0.
  HWX_STATUS Cut(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32 length);
  // Where segment number `segment` starts.
  UINT8* Start(UINT32 segment) const;
};

// ---------------------------------------------------------------------------
// Checksum offload tests (diaxfeature_checksum.cpp). Slots 55, 49, 68, 69.

// The packet type of the transmit-checksum test's pass (0 IPv4, 1 TCP, 2
// UDP) for the block's EnableOffloads: plain, or tagged as a CTS layer-2,
// CTS layer-3 or SIA tag asks; 0 for another pass.
UINT8 _DiaxTxChecksumPacketType(UINT32 pass, UINT32 enableOffloads);

HWX_STATUS _DiaxGenericTestRxChecksumOffload(DIAX_ADAPTER_NODE* node,
                                             DIAX_TXRX_PARAMETERS* parameters,
                                             HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestTxChecksumOffload(DIAX_ADAPTER_NODE* node,
                                             DIAX_TXRX_PARAMETERS* parameters,
                                             HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestSctpTxCrcOffload(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestSctpRxCrcOffload(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// The families' SCTP checks (slot 13) once their descriptor is read, each
// with its verdict lines; 0 or DIAX_PACKET_FAILED_VALIDATION. The transmit
// check: the CRC the received frame carries at checksum (most significant
// byte first) must be the one expected, and the descriptor's CRC error bit
// clear. The receive check: the CRC error bit must be what the test
// expected.
HWX_STATUS _DiaxCheckSctpTransmitCrc(const UINT8* checksum, UINT32 expected, BOOLEAN crcError);
HWX_STATUS _DiaxCheckSctpCrcErrorBit(BOOLEAN crcError, BOOLEAN errorExpected);

// ---------------------------------------------------------------------------
// Receive-steering tests (diaxfeature_steering.cpp). Slots 87, 83, 84.

// The RSS test table (diaxfeature_rsstable.cpp): 88 flows, each with the
// hash the library's RSS key gives it and its RSS type.
constexpr UINT32 DIAX_RSS_TEST_ROWS = 88;
extern const DIAX_RSS_FLOW_ENTRY Global_HwxRssTestTable[DIAX_RSS_TEST_ROWS];

// Programs the adapter's flow-steering filters for the Pathmark test into
// info (its FilterInfo must hold HwxGetFilterCount(handle, 2) records):
// filter i matches VLAN i + 1, addresses i + 1 and i + 257, ports i + 257
// and i + 1, and steers to queue (i + 1) modulo the receive queues. The
// library's answer.
HWX_STATUS _DiaxConfigurePMFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_PATHMARK_INFO* info);
HWX_STATUS _DiaxGenericTestPathmarkOffload(DIAX_ADAPTER_NODE* node,
                                           DIAX_TXRX_PARAMETERS* parameters,
                                           HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestTupleOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestRssOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Tunnel tests (diaxfeature_tunnel.cpp). Slots 91, 89, 90, 88 of the third
// generation.

HWX_STATUS _DiaxGenericTestVxlanOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestNvgreOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestVxlanFiltering(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestNvgreFiltering(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Data-centre tests (diaxfeature_dce.cpp): the DCE arbiters (slot 53), BCN
// receive (63) and transmit (64).

// Describes and builds the VLAN frame (packet type 25) to the destination
// whose tag's bits 13-14 are replaced by the user priority (bit 15 kept, the
// priority shifted to bit 13 ORed in); its length.
UINT16 _DiaxBuildPriorityFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const UINT8* destination, UINT32 priority, UINT8* buffer);
// The passes of a DCE arbiter test, each a frame of every traffic class.
constexpr UINT32 DIAX_DCE_ARBITER_PASSES = 500;
// What a DCE arbiter test keeps between its start and its end.
struct DiaxDceArbiterTest {
  UINT32 Classes = 0;  // the traffic classes the arbiters serve
  DiaxLibraryPtr<UINT8> Transmit;
  DiaxLibraryPtr<UINT8> Receive;
};
// The arbiter tests' start: the adapter started for the test with its units
// on and VLAN frames (packet type 25) in the block; the arbiters on; then
// "Running DCE Arbiter test", the loopback mode, the link wait, the MAC
// address and both buffers. The arbiters' status when not 0, HWX_STATUS_NOT_ENOUGH_SPACE
// without both buffers, else 0.
HWX_STATUS _DiaxStartDceArbiterTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                    DiaxDceArbiterTest& test);
// Both units off, offload mode 0, the adapter stopped, the arbiters off.
void _DiaxEndDceArbiterTest(DIAX_ADAPTER_NODE* node, DiaxDceArbiterTest& test);

HWX_STATUS _DiaxGenericTestDceArbiters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// filterNumber: the EtherType filter that steers the BCN frames.
HWX_STATUS _DiaxGenericTestBcnRx(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 UINT8 filterNumber, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestBcnTx(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// FCoE (diaxfeature_fcoe.cpp, slot 85).

// The FCoE modes a MAC type runs: legacy (mode 0) and default (mode 1), and
// whether the test switches legacy filtering before each (printing the
// mode).
struct DIAX_FCOE_MODES {
  BOOLEAN Legacy;
  BOOLEAN Default;
  BOOLEAN Switched;
};
// The T314 runs legacy and, past revision 0, default mode; later types
// default mode only; earlier ones legacy mode only.
DIAX_FCOE_MODES _DiaxFcoeModes(HWX_MAC_TYPE macType, UINT8 revision);

// The buffers of a test whose FCoE frames the hardware completes: the
// frame as built, as sent and as received.
struct DiaxFcoeBuffers {
  DiaxLibraryPtr<UINT8> Transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> Receive = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> Build = _DiaxAllocateBuffer();
  bool Present() const { return Transmit != nullptr && Receive != nullptr && Build != nullptr; }
};
// Builds the FCoE frame of the node's header list into buffers.Build, sets
// the adapter's packet-context packet type to 128 (the hardware appends the
// FC CRC and the trailer) and sends the frame without its last 8 bytes from
// buffers.Transmit on the current transmit queue. The length sent; *crc
// the FC CRC the builder computed, most significant byte first.
UINT32 _DiaxSendFcoeFrameWithoutTrailer(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        DiaxFcoeBuffers& buffers, UINT32* crc);
// The 4 received bytes at offset `at` against the expected FC CRC, most
// significant byte first: 0, or the mismatch line, the four lines
// "FcCrcExpected[i]=.., RxBuffer[at+i]=.." and 0x486B701A.
HWX_STATUS _DiaxCheckFcCrc(const UINT8* receive, UINT32 at, UINT32 expected, const CHAR* mismatch);

// 1 for a NULL node or block (nothing ran).
HWX_STATUS _DiaxGenericTestFcoeTxRxFeatures(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Receive coalescing (diaxfeature_rsc.cpp, slot 71 of the 10G family).

// Three TCP flows, their segments sent interleaved (as many rounds as flow
// 0 has segments), taken back after the throttle timer's time: 0 when every
// frame was coalesced and matched its flow from byte 55; DIAX_RSC_PACKETS_NOT_RECEIVED when a
// frame came uncoalesced, unless a later one matched no flow (DIAX_PACKET_FAILED_VALIDATION,
// which ends the test); DIAX_EXPECTED_PACKET_NOT_RECEIVED when nothing came; 1 for a NULL node or
// block, or when the RSC offload mode cannot be set. The stop flag is not
// consulted.
HWX_STATUS _DiaxGenericTestRscOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Service tests (diaxfeature_services.cpp): time stamps (slot 66), wake-up
// filters (67), flash security (73), Energy Efficient Ethernet (96).

// TRUE when the wake-up status raises no bit the pass's frame may not
// (pass 0 MAG, MC, BC; pass 1 MAG, EX; pass 2 BC, MC).
BOOLEAN _DiaxWakeUpVerdict(UINT32 pass, HWX_WAKEUP_STATUS status);
// One frame of the wake-up filter tests: TCP in IPv4 behind a PTP header
// (packet type 55 with the payload pattern) built into frame, the node's
// address written over its destination when asked; every wake-up filter
// enabled and the status cleared, settleMilliseconds waited, the frame sent
// on the current transmit queue and awaited on the current receive queue
// (each failure with its "DiaxTestWakeUpFilters: " line); the status it
// raised ORed into *wakeUpStatus. The first failing step's status.
HWX_STATUS _DiaxRaiseWakeUp(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            UINT8 payloadPattern, BOOLEAN ownDestination, UINT32 settleMilliseconds,
                            UINT8* frame, UINT8* receive, HWX_WAKEUP_STATUS* wakeUpStatus);

HWX_STATUS _DiaxGenericTestTimeSyncSupportinHw(DIAX_ADAPTER_NODE* node,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               HWX_LINK_SETTINGS* settings,
                                               DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestWakeUpFilters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// 0 for a protected flash, DIAX_TEST_NOT_SUPPORTED where the part has no security, else
// DIAX_FLASH_SECURITY_TEST_FAILED.
HWX_STATUS _DiaxGenericTestFlashSecurity(DIAX_ADAPTER_NODE* node);

// Energy Efficient Ethernet (the 1G family's slot 96): the link must rest in
// low-power idle (LPI) before and after the traffic, and the traffic must
// wake it. What the test's periodic callback works with:
struct DIAX_EEE_CALLBACK_RECORD {
  DIAX_ADAPTER_NODE* Node;
  DIAX_STOP_FLAG* StopFlag;    // the test's: raised to end the traffic
  HWX_STATUS* Result;          // the test's result
  UINT64 ElapsedMilliseconds;  // callback intervals so far
  UINT8 StoppedByCallback;     // 1 once the callback raised the stop flag
};

// Runs from the traffic loop every 250 ms: counts the interval; past 30 s
// of traffic ends it with DIAX_EEE_LPI_NOT_ACHIEVED as the test's result; ends it once the
// transmit LPI status reads 0 (the traffic woke the link). The status of
// that read.
HWX_STATUS _DiaxEeeTestCallback(DIAX_EEE_CALLBACK_RECORD* record);

// EEE on in PHY loopback (the caller's link settings when given), the
// transmit LPI status checked 1 s after the start, endless test frames
// through the transmit-and-receive test until the callback stops them, the
// status checked again; EEE support put back as found. 0, DIAX_EEE_LPI_NOT_ACHIEVED when
// LPI was missing before or after the traffic or the traffic never woke the
// link, 1 when the adapter did not start (or for a NULL node or stop flag).
HWX_STATUS _DiaxGenericTestEee(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                               DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Security engine offload tests (diaxfeature_security.cpp). Slots 60, 61, 59.
// Each restores the offload mode it found (also into the block's
// EnableOffloads for the IPsec tests).

// The IPsec tests' association table of count records, zeroed first:
// association i gets its own test key words (0x4B000000 | i << 8 | w) and
// salt (0x5A000000 | i), address word 3 i + 1 for exactly 256 associations
// (else (i AND 0x7F) + 1), SPI, TCP and sequence number i + 1, ProtocolType
// i modulo 3 (0 with segmentation).
void _DiaxFillIpSecAssociations(HWX_IPSEC_SA_INFO* sas, UINT32 count, BOOLEAN segmentation);

HWX_STATUS _DiaxGenericTestIpSecOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestIpSecWithTsoOffload(DIAX_ADAPTER_NODE* node,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               HWX_LINK_SETTINGS* settings,
                                               DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxGenericTestMacSecOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Address filtering (diaxfeature_filters.cpp). Slots 15, 52, 70.

// Enable: with count at most the receive-address entries, entries
// 1..count-1 get the base address (NULL: the adapter's) raised by their
// index; transmit descriptors legacy, receive advanced; the first queue of
// each of the first min(pools, count) pools made current; classification
// on. Disable: the receive resources freed, queue 0 current both ways,
// classification off. The classification call's status.
HWX_STATUS _DiaxGenericSetMacAddressPacketClassification(DIAX_ADAPTER_NODE* node,
                                                         UINT8* baseAddress, UINT32 count,
                                                         BOOLEAN enable);
// Slot 15: with enable, every receive-address entry into the pools (*count
// the entries) and the pool layout reported on success; else the pools
// taken down for *count addresses.
HWX_STATUS _DiaxGenericSetupQpartForTest(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* pools,
                                         UINT32* queuesPerPool, BOOLEAN* contiguous,
                                         BOOLEAN enable);
// 256 frames, frame j to the address of entry j modulo the entries, each
// awaited on its pool's first queue; DIAX_HW_CONFIGURATION_FAILURE before any frame when the
// family reports no entries or no pools.
HWX_STATUS _DiaxGenericTestQpartSupportInHw(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Two passes (unicast, multicast) of 7 frames against 6 programmed
// addresses, the last frame resent in promiscuous mode: 7 kept is right,
// fewer DIAX_EXPECTED_PACKET_NOT_RECEIVED, more DIAX_UNEXPECTED_PACKET_RECEIVED; the status of the
// last pass that failed. The stop flag is not consulted.
HWX_STATUS _DiaxGenericTestRxFilters(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);

// Listens for a spanning-tree bridge frame (to 01-80-C2-00-00-00) for
// milliseconds (0: 90,000) or until the stop flag is 1, after a reset with
// the receive unit on; *found tells whether one came. 0 also when none
// came; DIAX_UNKNOWN_FAILURE without a buffer, DIAX_ADAPTER_NOT_READY when the reset or the
// receive unit fails; 1 for a NULL node, found flag or stop flag.
HWX_STATUS _DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32 milliseconds, BOOLEAN* found,
                                    DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Virtual functions (diaxfeature_iov.cpp, slot 65 of the 10G family).

// Two virtual functions enabled on the node's port (which is put into its
// preferred loopback mode first), each function's traffic, the mailbox test
// with the first and the switch test from the first to the second; the
// first failing step's status. DIAX_TEST_NOT_SUPPORTED when the port supports fewer than
// two functions (nothing touched) or a function is not in the list. Once
// enabled, the functions are disabled again and every function node the
// list brought up is released.
HWX_STATUS _DiaxGenericTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);

// A family's mailbox between the PF and VF 0: a one-dword message written
// from the PF, and one read on the VF.
struct DIAX_MAILBOX_ECHO {
  void* Hw;  // the family's shared-code record
  void (*Write)(void* hw, UINT32* message);
  void (*Read)(void* hw, UINT32* message);
};
// The families' mailbox test (slot 12): 0xDEADBEEF sent from the PF to VF 0
// and read back there, with its progress lines; 0 when it came back, else
// the line with what came and DIAX_EXPECTED_PACKET_NOT_RECEIVED.
HWX_STATUS _DiaxTestMailboxEcho(const DIAX_MAILBOX_ECHO& mailbox);
// One 1,008-byte test frame from the sender to the receiver's address after
// a reset of both, awaited for 500 tries 1 ms apart and compared over the
// bytes received: 0, DIAX_EXPECTED_PACKET_NOT_RECEIVED when it never came, the transmit's status,
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED without buffers. Both adapters are stopped afterwards.
HWX_STATUS _DiaxTestIovTwoVfTxRx(DIAX_ADAPTER_NODE* sender, DIAX_ADAPTER_NODE* receiver);

// VLAN tests (diaxfeature_vlan.cpp). Slot 50.

// 4,096 VLAN-tagged frames (packet type 25) through the front end's
// loopback test with VLAN filtering and stripping on, each to the next
// enabled id; then one frame sent to every disabled id, none of which may
// come back (DIAX_PACKET_FAILED_VALIDATION when one does). Leaves VLAN filtering off.
HWX_STATUS _DiaxGenericTestVlan(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// 10 Ethernet II frames through the front end's loopback test, tagged with
// ids 1..10 and stripped on receive, VLAN filtering on in the hardware but
// not judged by the test; leaves VLAN filtering off. The loopback's status.
HWX_STATUS _DiaxClientTestVlan(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

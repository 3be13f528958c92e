// The 10G family's own feature-test bodies and the validators that the
// generic offload tests call back (merx_features.cpp; the receive-queue
// tests in merx_queues.cpp).
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The 16-byte receive descriptor as the adapter layer hands it back: the
// legacy status byte (bit 6: IPv4 checksum computed) and error byte (bit 7:
// IPv4 checksum error); the advanced form's packet-type dword (dword 0; bit
// 10 SCTP, bit 11 NFS) and status-and-error dword (dword 2; bit 5 layer-4
// check done, bit 30 layer-4 error).
constexpr UINT32 DIAX_MERX_RX_DESCRIPTOR_BYTES = 16;
constexpr UINT32 DIAX_MERX_LEGACY_STATUS_BYTE = 12;
constexpr UINT32 DIAX_MERX_LEGACY_ERROR_BYTE = 13;
constexpr UINT8 DIAX_MERX_LEGACY_IPV4_CHECKED = 0x40;
constexpr UINT8 DIAX_MERX_LEGACY_IPV4_ERROR = 0x80;
constexpr UINT32 DIAX_MERX_PACKET_TYPE_SCTP = 1u << 10;
constexpr UINT32 DIAX_MERX_PACKET_TYPE_NFS = 1u << 11;
constexpr UINT32 DIAX_MERX_LAYER4_CHECKED = 1u << 5;
constexpr UINT32 DIAX_MERX_LAYER4_ERROR = 1u << 30;

// The NFS identification control: bits 9:8 of 0x5008 set to 10 make the
// hardware mark NFS packets.
constexpr UINT32 DIAX_MERX_NFS_CONTROL = 0x5008;
constexpr UINT32 DIAX_MERX_NFS_IDENTIFY_FIELD = 0x300;
constexpr UINT32 DIAX_MERX_NFS_IDENTIFY = 0x200;
// The frames of each pass of the NFS test, at most.
constexpr UINT64 DIAX_MERX_NFS_FRAMES = 20000;

// Slot 10: takes frames on the current receive queue (200 ms) until one is
// ours; its legacy status byte must show the IPv4 check done ("IPv4
// checksum test failed to set IPCS in RX descriptor." and 0x486B701A
// otherwise), and *checksumGood is TRUE unless the error byte reports a bad
// IPv4 checksum. DIAX_EXPECTED_PACKET_NOT_RECEIVED when no frame of ours came,
// HWX_STATUS_NOT_ENOUGH_SPACE without a receive buffer.
HWX_STATUS _DiaxMerxReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters,
                                                DIAX_STOP_FLAG* stopFlag, UINT8* checksumGood);

// Slot 13: the SCTP verdict of a received frame from its advanced
// descriptor (the packet-type dword in descriptorLow's low half, the
// status-and-error dword in descriptorHigh's). Only MAC types of the T312 up
// to the last chip answer anything but DIAX_PACKET_FAILED_VALIDATION; the descriptor must mark
// an SCTP packet whose layer-4 check ran. With the adapter's SCTP transmit
// offload on, the frame's CRC (most significant byte first, 8 bytes into the
// SCTP header, which a CTS layer-2 or SIA tag moves) must equal expected and
// the CRC error be clear; otherwise the CRC error must be set exactly when
// errorExpected. 0 or DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS _DiaxMerxValidateSctpTxRxOffload(DIAX_ADAPTER_NODE* node, UINT64 descriptorLow,
                                            UINT64 descriptorHigh, UINT32 expected, UINT8* frame,
                                            UINT8 errorExpected);

// Slot 56: with advanced receive descriptors and 0x5008 bits 9:8 set to 10
// (left so), pass 0 sends NFS frames (packet type 40) and needs the NFS
// packet-type bit on each, pass 1 plain IPv4 frames (type 3) and needs it
// clear; at most PacketsToSend frames (no more than 20,000) a pass, each
// received on the current queue. DIAX_PACKET_FAILED_VALIDATION for a wrong bit or a missing
// frame, HWX_STATUS_NOT_ENOUGH_SPACE without both buffers, else the preparation's status.
// Units, link, offload mode and adapter are undone on every path.
HWX_STATUS _DiaxMerxTestNfsPacketIdentification(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters,
                                                HWX_LINK_SETTINGS* settings,
                                                DIAX_STOP_FLAG* stopFlag);

// Slot 54 of the T312 generation and later (merx_queues.cpp): pools with
// two RSS queues each. Every pool's second queue and then every
// receive-address entry is classified (entry i to the node's address raised
// by i); for address index k of 256 (modulo the entries), RSS test cases 0
// and 1 are sent on queue 0 to that address and awaited on the first queue
// of its pool plus the queue the case's hash selects. A frame that misses
// its queue is looked for on the queue below; DIAX_PACKET_FAILED_VALIDATION. DIAX_TXRX_INIT_FAILED
// when the adapter reports no receive-address entries or no pools, HWX_STATUS_NOT_ENOUGH_SPACE
// without both buffers. Classification, offload mode, units and adapter
// are undone on every path.
HWX_STATUS _DiaxT312TestMultipleRxQueues(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Slot 54 of the first generation (merx_queues.cpp): the DCB arbiters on
// and 8 addresses classified; for address i and each traffic class b, 100
// VLAN frames of user priority b to the node's address raised by i, each on
// the next transmit queue, awaited on queue i + 8 b (DIAX_PACKET_FAILED_VALIDATION when one is
// missing). The class queues of an address get their receive resources
// just before its frames and lose them after. HWX_STATUS_NOT_ENOUGH_SPACE without both
// buffers. Units, adapter, arbiters and classification are undone on every
// path.
HWX_STATUS _DiaxMerxTestMultipleRxQueues(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// Slot 14: fills every five-tuple filter n below the adapter's count of
// them: priority n mod 7 + 1 and that priority's mask (1..7: 0x10, 0x0F,
// 0x0D, 0x0E, 0x0C, 0x04, 0x00), addresses n + 1 and n + 257, ports n + 257
// and n + 1, protocol 0 for priority 1, (n AND 1) + 1 for priority 2, else
// n mod 3; with receive queues, queue n modulo their count (the first
// priority-2 filter of a protocol gives that protocol's default queue).
// Protocol mask 7, DeleteAll; the answer of HwxSetTupleParams (Fill TRUE).
// info->FilterInfo must hold the adapter's five-tuple filter count.
HWX_STATUS _DiaxMerxConfigureTupleFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info);

// Slot 12: the PF writes the one-dword message 0xDEADBEEF into VF 0's
// mailbox through the shared code and reads one dword back; 0 when it is
// the message, else 0xC86B7014 ("Received nothing or ..."). The second node
// and the stop flag are not looked at.
HWX_STATUS _DiaxMerxTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE* virtualFunction,
                                   DIAX_STOP_FLAG* stopFlag);

// Slot 104 of the third generation: the Pathmark offload into the block's
// EnableOffloads and the adapter's flow-steering filters set afresh (perfect
// match, all deleted first, drop queue 0): filter 0 takes flow type 13
// (tunnelled frames) to the receive queue, every other filter disabled. 0,
// 1 when the library refused the filters, HWX_STATUS_NOT_ENOUGH_SPACE without memory for
// them.
HWX_STATUS _DiaxT315ConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 queue,
                                                       DIAX_TXRX_PARAMETERS* parameters);

// DMA coalescing: register 0x2400, whose bit 31 the test sets (and leaves
// set) and whose bits 0-15 give the pacing in units of 64 us.
constexpr UINT32 DIAX_MERX_DMAC_CONTROL = 0x2400;
constexpr UINT32 DIAX_MERX_DMAC_ENABLE = 0x80000000;
constexpr UINT32 DIAX_MERX_DMAC_WATCHDOG = 0xFFFF;
constexpr UINT32 DIAX_MERX_DMAC_PACING_UNIT = 64;
// Slot 100 of the third generation: with DMA coalescing on, 100 60-byte
// frames of packet type 1 to the node's own address through
// DiaxTestTransmit, 10G full duplex forced in MAC loopback, paced by the
// coalescing watchdog, whatever the link says; DiaxTestTransmit's answer.
HWX_STATUS _DiaxT315TestDmac(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// Traffic tests of the arbiters, the FCoE CRC offload and time sync
// (merx_features_traffic.cpp).

// Slot 53 of the T312 and later: the arbiters on, then 500 passes of one
// VLAN frame per traffic class i with user priority i, sent on the class's
// first transmit queue (32i for classes 0-1, 16i + 32 for 2-3, 8i + 64 for
// 4-7) and awaited on receive queue 16i. DIAX_PACKET_FAILED_VALIDATION at the first frame
// missing there, the arbiters' status when they refuse, HWX_STATUS_NOT_ENOUGH_SPACE
// without both buffers. Units, offload mode, adapter and arbiters are
// undone on every path; a stop flag of 1 ends the passes.
HWX_STATUS _DiaxT312TestDceArbiters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// Slot 72: with advanced descriptors, two passes (FCoE frames of packet
// type 23, then 11) of at most PacketsToSend frames (no more than 1,000),
// each sent without its last 8 bytes for the hardware to append the FC CRC
// and trailer, and taken back on receive queue 0: the 4 bytes behind what
// was sent must be the CRC the builder computed, most significant byte
// first. DIAX_PACKET_FAILED_VALIDATION for a missing frame or a wrong CRC (with the four byte
// lines), HWX_STATUS_NOT_ENOUGH_SPACE without the three buffers, else the preparation's
// status. Units, link, offload mode and adapter are undone on every path.
HWX_STATUS _DiaxMerxTestFcoeTxCrcOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

// Slot 66 of the third generation: the generic time-sync test, without
// caller settings in the family's default link settings with PHY loopback,
// or transceiver loopback for the system-on-chip's KR and KX4 backplanes;
// 0xC86B8017 ("Unable to get link settings!") when there are no defaults.
HWX_STATUS _DiaxT315TestTimeSyncSupportinHw(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);

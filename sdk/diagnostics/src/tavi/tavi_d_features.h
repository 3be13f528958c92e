// The 1G family's feature tests and the hooks of the generic feature tests
// (slots 10, 12, 13, 14, 57 and 58; the thermal-alarm test of slot 95 is in
// tavi_d_thermal.cpp).
#pragma once

#include "diax/diaxtypes.h"

// The receive descriptor as the adapter layer hands it back: the legacy
// status dword (bytes 12-15; bit 6 the IPv4 checksum computed, bit 14 an
// IPv4 checksum error); the advanced form's packet type (bit 10 an SCTP
// packet) and status-and-error dword (bit 5 the layer-4 check done, bit 29
// a layer-4 CRC error).
constexpr UINT32 DIAX_TAVI_RX_DESCRIPTOR_BYTES = 16;
constexpr UINT32 DIAX_TAVI_LEGACY_STATUS_DWORD = 3;
constexpr UINT32 DIAX_TAVI_LEGACY_IPV4_CHECKED = 1u << 6;
constexpr UINT32 DIAX_TAVI_LEGACY_IPV4_ERROR = 1u << 14;
constexpr UINT64 DIAX_TAVI_PACKET_TYPE_SCTP = 1u << 10;
constexpr UINT64 DIAX_TAVI_LAYER4_CHECKED = 1u << 5;
constexpr UINT64 DIAX_TAVI_LAYER4_CRC_ERROR = 1u << 29;

// Slot 10: takes frames on the current receive queue (200 ms) until one is
// ours; its descriptor must show the IPv4 check done ("IPv4 checksum test
// failed to set IPCS in RX descriptor." and 0x486B701A otherwise), and
// *checksumGood is 1 unless it reports a bad IPv4 checksum. 0xC86B7014 when
// nothing came or a receive failed, 0xC86A0002 without a receive buffer.
HWX_STATUS _DiaxTaviReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters,
                                                DIAX_STOP_FLAG* stopFlag, UINT8* checksumGood);
// Slot 12: the PF writes the one-dword message 0xDEADBEEF into VF 0's
// mailbox through the shared code and reads one dword back; 0 when it is the
// message, else 0xC86B7014. The second node and the stop flag are not
// looked at.
HWX_STATUS _DiaxTaviTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE* virtualFunction,
                                   DIAX_STOP_FLAG* stopFlag);
// Slot 13: the SCTP verdict of a received frame from its advanced
// descriptor (rxStatus: the packet-type qword, rxStatusErrors: the
// status-and-error qword). Only MAC types above 63 answer anything but
// 0x486B701A. With exactly the SCTP transmit offload on, the frame's CRC
// (bytes 42-45, most significant first) must equal expected and the CRC
// error be clear; otherwise the check must have run and the CRC error be set
// exactly when crcErrorExpected. 0 or 0x486B701A.
HWX_STATUS _DiaxTaviValidateSctpTxRxOffload(DIAX_ADAPTER_NODE* node, UINT64 rxStatus,
                                            UINT64 rxStatusErrors, UINT32 expected, UINT8* frame,
                                            UINT8 crcErrorExpected);
// Slot 14: fills every five-tuple filter i below the adapter's count of
// them: priority i mod 7 + 1 and that priority's mask and protocol,
// addresses i + 1 and 0x101 + i, destination port i + 1, queue i modulo the
// receive queues; priorities 1 to 3 give their protocol's default queue the
// filter's previous queue. Protocol mask 7, DeleteAll; the answer of
// HwxSetTupleParams (Fill TRUE). info->FilterInfo must hold the count.
HWX_STATUS _DiaxTaviConfigureTupleFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info);
// Slot 57: the zq PHY answers its identifier after an adapter reset, reads
// 0 while CTRL bit 24 holds it powered down and answers again after the
// next reset. 0, 0xC86B8011, or 0xC86A0003 for any other PHY.
HWX_STATUS _DiaxTaviTestPhyPowerDown(DIAX_ADAPTER_NODE* node);
// Slot 58, in two calls around a cable pull: prepare (a reset, a link, and
// energy-detect power-down off with a PHY soft reset), then the check that
// energy detect was off and reports no energy once energy-detect
// power-down is on. 0, 0xC86B8011, 0xC86A2008 without a link at the
// preparation, or 0xC86A0003 for any PHY but the zq.
HWX_STATUS _DiaxTaviTestLinkDisconnect(DIAX_ADAPTER_NODE* node, BOOLEAN prepare, void* value);
// Slot 95 (tavi_d_thermal.cpp): the thermal sensor forced through a
// temperature ramp, each alarm rising and clearing where it must; only while
// intrusive tests are allowed (else HWX_STATUS_NOT_IMPLEMENTED). Thresholds
// and test mode are put back. 0, 0xC86B8021 or 0xC86B8019.
HWX_STATUS _DiaxTaviTestOverheatingAlarms(DIAX_ADAPTER_NODE* node);

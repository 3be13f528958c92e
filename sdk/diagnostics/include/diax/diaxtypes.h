// The diagnostics library's records: the adapter node with its function
// table, the adapter list, the user filter and the multi-adapter list.
#pragma once

#include "hwx/hwx.h"

struct DIAX_ADAPTER_NODE;

// ---------------------------------------------------------------------------
// Statistics records.

// The node's own counters of the tests (29 counters; those named here are the
// front end's, the others belong to the test engine).
struct DIAX_DIAGS_STATS {
  UINT64 TransmitBitsPerSecond;
  UINT64 ReceiveBitsPerSecond;
  UINT64 TransmitMegabitsPerSecond;
  UINT64 ReceiveMegabitsPerSecond;
  UINT64 TotalMegabitsPerSecond;
  UINT64 EngineCounter0;
  UINT64 CurrentTimeStamp;
  UINT64 PreviousTimeStamp;
  UINT64 TotalBytesTransmitted;
  UINT64 TotalBytesReceived;
  UINT64 EngineCounter1[2];
  UINT64 PreviousBytesTransmitted;
  UINT64 PreviousBytesReceived;
  UINT64 EngineCounter2[2];
  UINT64 PacketsReceived;
  UINT64 PacketsFailedValidation;
  UINT64 PacketsPassedValidation;
  UINT64 PacketsSent;
  UINT64 TransmitFailures;
  UINT64 EngineCounter3;
  UINT64 ReceiveFailures;
  UINT64 DataVerifyErrors;
  UINT64 DataVerifySuccesses;
  UINT64 PayloadCrcErrors;
  UINT64 PayloadCrcSuccesses;
  UINT64 EngineCounter4[2];
};
static_assert(sizeof(DIAX_DIAGS_STATS) == 29 * sizeof(UINT64));

struct DIAX_IEEE_STATS {
  UINT64 GoodPacketsReceived;
  UINT64 CrcErrors;
  UINT64 MissedPackets;
  UINT64 ExpectedPackets;
  UINT64 ReceiveErrors;
  UINT64 TotalPacketsReceived;
};
static_assert(sizeof(DIAX_IEEE_STATS) == 48);

struct DIAX_BASIC_HW_STATS {
  UINT64 MissedPackets;
  UINT64 CrcErrors;
  UINT64 ReceiveErrors;
  UINT64 GoodPacketsReceived;
  UINT64 GoodPacketsTransmitted;
  UINT64 TotalPacketsReceived;
  UINT64 TotalPacketsTransmitted;
};

// ---------------------------------------------------------------------------
// Test ids (the numbers of the tests; those the front end itself names).

enum DIAX_TEST_ID : UINT32 {
  DIAX_TEST_EEPROM = 1,
  DIAX_TEST_FIFO = 2,
  DIAX_TEST_REGISTER = 3,
  DIAX_TEST_MAC_LOOPBACK = 5,
  DIAX_TEST_PHY_LOOPBACK = 6,
  DIAX_TEST_LOOPBACK = 17,  // the preconfigured loopback of the family's kind
  DIAX_TEST_SWITCH_LOOPBACK = 56,
};
// The most test ids an adapter lists.
constexpr UINT32 DIAX_MAX_SUPPORTED_TESTS = 67;

// ---------------------------------------------------------------------------
// The function table: one slot per diagnostics operation, filled per family
// when a node is initialised. Every slot takes the node first; an empty slot
// means the family lacks the operation ("Not Implemented").

// A slot whose further arguments come with its test body.
typedef HWX_STATUS (*DIAX_FUNCTION)(DIAX_ADAPTER_NODE* Node);
typedef HWX_STATUS (*DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS)(DIAX_ADAPTER_NODE* Node,
                                                          HWX_LINK_SETTINGS* Settings);
typedef HWX_STATUS (*DIAX_FUNC_GET_IEEE_STATS)(DIAX_ADAPTER_NODE* Node, DIAX_IEEE_STATS* Stats);
typedef HWX_STATUS (*DIAX_FUNC_ADAPTER_SPECIFIC_INIT)(DIAX_ADAPTER_NODE* Node, UINT32 InitFlags);
typedef BOOLEAN (*DIAX_FUNC_IS_DES_SUPPORTED)(DIAX_ADAPTER_NODE* Node);
typedef HWX_STATUS (*DIAX_FUNC_GET_TOTAL_BYTES)(DIAX_ADAPTER_NODE* Node, UINT64* Bytes);
// Writes at most *Count test ids into List; *Count becomes the number the
// adapter supports.
typedef HWX_STATUS (*DIAX_FUNC_GET_SUPPORTED_TESTS)(DIAX_ADAPTER_NODE* Node, UINT32* Count,
                                                    UINT32* List);
typedef HWX_STATUS (*DIAX_FUNC_GET_BASIC_HW_STATS)(DIAX_ADAPTER_NODE* Node,
                                                   DIAX_BASIC_HW_STATS* Stats);

struct DIAX_FUNCTION_TABLE {
  DIAX_FUNCTION DiaxFuncLoopback;                                      // 0
  DIAX_FUNCTION DiaxFuncTransmitAndReceive;                            // 1
  DIAX_FUNCTION DiaxFuncTransmit;                                      // 2
  DIAX_FUNCTION DiaxFuncCustomBlastTransmit;                           // 3
  DIAX_FUNCTION DiaxFuncSetupExternalLoopback;                         // 4
  DIAX_FUNCTION DiaxFuncUpdateTxStats;                                 // 5
  DIAX_FUNCTION DiaxFuncAllocateHwStats;                               // 6
  DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS DiaxFuncGetDefaultLinkSettings;  // 7
  DIAX_FUNC_GET_IEEE_STATS DiaxFuncGetIeeeStats;                       // 8
  DIAX_FUNCTION DiaxFuncSetMacAddressPacketClassification;             // 9
  DIAX_FUNCTION DiaxFuncReceiveAndCheckIpv4Checksum;                   // 10
  DIAX_FUNC_ADAPTER_SPECIFIC_INIT DiaxFuncAdapterSpecificInit;         // 11
  DIAX_FUNCTION DiaxFuncTestIovMailbox;                                // 12
  DIAX_FUNCTION DiaxFuncValidateSctpTxRxOffload;                       // 13
  DIAX_FUNCTION DiaxFuncConfigureTupleFiltersForTest;                  // 14
  DIAX_FUNCTION DiaxFuncSetupQpartForTest;                             // 15
  DIAX_FUNCTION DiaxFuncTestLoopback;                                  // 16
  DIAX_FUNCTION DiaxFuncTestPhyLoopback;                               // 17
  DIAX_FUNCTION DiaxFuncTestPcsPhyLoopback;                            // 18
  DIAX_FUNCTION DiaxFuncTestMacLoopback;                               // 19
  DIAX_FUNCTION DiaxFuncTestSwitchLoopback;                            // 20
  DIAX_FUNCTION DiaxFuncTestTcvrLoopback;                              // 21
  DIAX_FUNCTION DiaxFuncTestAdapterRegisters;                          // 22
  DIAX_FUNCTION DiaxFuncTestAdapterInterrupt;                          // 23
  DIAX_FUNCTION DiaxFuncTestFifo;                                      // 24
  DIAX_FUNCTION DiaxFuncTestForLink;                                   // 25
  DIAX_FUNCTION DiaxFuncTestTransmit;                                  // 26
  DIAX_FUNCTION DiaxFuncTestBlastTransmit;                             // 27
  DIAX_FUNCTION DiaxFuncTestReceive;                                   // 28
  DIAX_FUNCTION DiaxFuncTestPerformBerTransmit;                        // 29
  DIAX_FUNCTION DiaxFuncTestPerformBerReceive;                         // 30
  DIAX_FUNCTION DiaxFuncTestTransmitAndReceive;                        // 31
  DIAX_FUNCTION DiaxFuncTestSender;                                    // 32
  DIAX_FUNCTION DiaxFuncTestResponder;                                 // 33
  DIAX_FUNCTION DiaxFuncTestEeprom;                                    // 34
  DIAX_FUNCTION DiaxFuncTestTimesyncMasterMode;                        // 35
  DIAX_FUNCTION DiaxFuncTestTimesyncSlaveMode;                         // 36
  DIAX_FUNCTION DiaxFuncTestTransmitAndReceiveLockStep;                // 37
  DIAX_FUNCTION DiaxFuncTestTransmitAndReceiveIncPayload;              // 38
  DIAX_FUNCTION DiaxFuncTestIPSecurity;                                // 39
  DIAX_FUNCTION DiaxFuncTestForModem;                                  // 40
  DIAX_FUNC_IS_DES_SUPPORTED DiaxFuncIsDesSupported;                   // 41
  DIAX_FUNCTION DiaxFuncGetCableQuality;                               // 42
  DIAX_FUNCTION DiaxFuncTestFirmwareInterface;                         // 43
  DIAX_FUNCTION DiaxFuncTestMrx;                                       // 44
  DIAX_FUNCTION DiaxFuncGetMrxStatus;                                  // 45
  DIAX_FUNCTION DiaxFuncPreconfiguredLoopbackTest;                     // 46
  DIAX_FUNCTION DiaxFuncPreconfiguredExtendedLoopbackTest;             // 47
  DIAX_FUNCTION DiaxFuncTestTripgateFilter;                            // 48
  DIAX_FUNCTION DiaxFuncTestTxChecksumOffload;                         // 49
  DIAX_FUNCTION DiaxFuncTestVlan;                                      // 50
  DIAX_FUNCTION DiaxFuncTestPortVlan;                                  // 51
  DIAX_FUNCTION DiaxFuncTestQpartSupportInHw;                          // 52
  DIAX_FUNCTION DiaxFuncTestDceArbiters;                               // 53
  DIAX_FUNCTION DiaxFuncTestMultipleRxQueues;                          // 54
  DIAX_FUNCTION DiaxFuncTestRxChecksumOffload;                         // 55
  DIAX_FUNCTION DiaxFuncTestNfsPacketIdentification;                   // 56
  DIAX_FUNCTION DiaxFuncTestPhyPowerDown;                              // 57
  DIAX_FUNCTION DiaxFuncTestLinkDisconnect;                            // 58
  DIAX_FUNCTION DiaxFuncTestMacSecOffload;                             // 59
  DIAX_FUNCTION DiaxFuncTestIpSecOffload;                              // 60
  DIAX_FUNCTION DiaxFuncTestIpSecTsoOffload;                           // 61
  DIAX_FUNCTION DiaxFuncUnused62;                                      // 62: no operation
  DIAX_FUNCTION DiaxFuncTestBcnRx;                                     // 63
  DIAX_FUNCTION DiaxFuncTestBcnTx;                                     // 64
  DIAX_FUNCTION DiaxFuncTestIov;                                       // 65
  DIAX_FUNCTION DiaxFuncTestTimeSyncOffload;                           // 66
  DIAX_FUNCTION DiaxFuncTestWakeUpFilters;                             // 67
  DIAX_FUNCTION DiaxFuncTestSctpTxCrcOffload;                          // 68
  DIAX_FUNCTION DiaxFuncTestSctpRxCrcOffload;                          // 69
  DIAX_FUNCTION DiaxFuncPreconfiguredRxFilterTest;                     // 70
  DIAX_FUNCTION DiaxFuncTestRscOffload;                                // 71
  DIAX_FUNCTION DiaxFuncTestFcoeTxCrcOffload;                          // 72
  DIAX_FUNCTION DiaxFuncTestFlashSecurity;                             // 73
  DIAX_FUNCTION DiaxFuncTestAutoload;                                  // 74
  DIAX_FUNCTION DiaxFuncCalculateCurrentWireSpeed;                     // 75
  DIAX_FUNC_GET_TOTAL_BYTES DiaxFuncGetTotalBytesTransmitted;          // 76
  DIAX_FUNC_GET_TOTAL_BYTES DiaxFuncGetTotalBytesReceived;             // 77
  DIAX_FUNC_GET_SUPPORTED_TESTS DiaxFuncGetSupportedTests;             // 78
  DIAX_FUNCTION DiaxFuncTestExternalLoopback;                          // 79
  DIAX_FUNCTION DiaxFuncTestTdr;                                       // 80
  DIAX_FUNCTION DiaxFuncPollForValidLinkState;                         // 81
  DIAX_FUNCTION DiaxFuncTestFanFailure;                                // 82
  DIAX_FUNCTION DiaxFuncTestTupleOffload;                              // 83
  DIAX_FUNCTION DiaxFuncTestRss;                                       // 84
  DIAX_FUNCTION DiaxFuncTestFcoeTxRxFeatures;                          // 85
  DIAX_FUNCTION DiaxFuncTestAdapterMsiXInterrupt;                      // 86
  DIAX_FUNCTION DiaxFuncTestPathmarkOffload;                           // 87
  DIAX_FUNCTION DiaxFuncTestNvgreFiltering;                            // 88
  DIAX_FUNCTION DiaxFuncTestNvgreOffload;                              // 89
  DIAX_FUNCTION DiaxFuncTestVxlanFiltering;                            // 90
  DIAX_FUNCTION DiaxFuncTestVxlanOffload;                              // 91
  DIAX_FUNCTION DiaxFuncTestMemoryShorts;                              // 92
  DIAX_FUNCTION DiaxFuncTestEcc;                                       // 93
  DIAX_FUNCTION DiaxFuncCheckHwAlarm;                                  // 94
  DIAX_FUNCTION DiaxFuncTestOverheatingAlarms;                         // 95
  DIAX_FUNCTION DiaxFuncTestEee;                                       // 96
  DIAX_FUNCTION DiaxFuncPreconfiguredPeBasicTest;                      // 97
  DIAX_FUNCTION DiaxFuncPreconfiguredIwarpLoopbackTest;                // 98
  DIAX_FUNCTION DiaxFuncTestShadowRam;                                 // 99
  DIAX_FUNCTION DiaxFuncTestDmac;                                      // 100
  DIAX_FUNCTION DiaxFuncQavTestsEngine;                                // 101
  DIAX_FUNCTION DiaxFuncTestPushMode;                                  // 102
  DIAX_FUNCTION DiaxFuncTestFlash;                                     // 103
  DIAX_FUNCTION DiaxFuncConfigureFiltersForTunneledPackets;            // 104
  DIAX_FUNCTION DiaxFuncCleanUpFiltersForTunneledPackets;              // 105
  DIAX_FUNC_GET_BASIC_HW_STATS DiaxFuncGetBasicHwStats;                // 106
};
constexpr UINT32 DIAX_FUNCTION_TABLE_SLOTS = 107;
static_assert(sizeof(DIAX_FUNCTION_TABLE) == DIAX_FUNCTION_TABLE_SLOTS * sizeof(void*));

// ---------------------------------------------------------------------------
// The adapter node.

enum DIAX_TEST_STATUS : UINT32 {
  DIAX_TEST_STATUS_IDLE = 0,
  DIAX_TEST_STATUS_RUNNING = 1,
  DIAX_TEST_STATUS_WAITING_FOR_LINK = 2,
  DIAX_TEST_STATUS_LOCATING_RESPONDER = 3,
  DIAX_TEST_STATUS_RESPONDER_FOUND = 4,
  DIAX_TEST_STATUS_TRANSMITTING = 5,
  DIAX_TEST_STATUS_RECEIVING = 6,
  DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING = 7,
};

// A periodic callback that the transmit/receive loops of the tests run.
struct DIAX_TXRX_CALLBACK {
  UINT32 IntervalMilliseconds;  // 0: none registered
  HWX_TIMER_CALLBACK Callback;  // called with Context
  UINT64 LastCallTimeStamp;     // 0 at registration
  void* Context;
};

// The tests' work area. Its first byte set to 1 marks a captured corrupted
// packet; the tests lay out the rest. It is kept 8-byte aligned for the
// records they keep in it.
struct alignas(8) DIAX_TEST_WORK_AREA {
  UINT8 Bytes[32780];
};

// One vector of the MSI-X interrupt test: its 4-byte slot in the target page.
struct DIAX_MSIX_VECTOR {
  UINT64 PhysicalAddress;
  UINT32* Slot;
  UINT32 Mask;  // every bit but the vector's
  UINT32 Bit;   // the vector's bit
};

// One receive queue's counter of the multi-queue tests.
struct DIAX_RX_QUEUE_STATS {
  UINT64 PacketsReceived;
  UINT8 Enabled;
};

// ---------------------------------------------------------------------------
// The register-test script: one element per script line, in script order.

struct DIAX_REGISTER_SCRIPT_NODE {
  UINT32 Operation;                 // 1 read, 2 compare, 3 write, 4 delay
  UINT32 MemoryType;                // 1 csr, 2 phy, 3 fifo, 4 eeprom, 5 flash, 6 pci, 7 msix
  UINT32 Offset;                    // phy: page << 16 | register
  UINT32 Value;                     // the value to write or expect; delay: microseconds
  UINT32 Mask;                      // the bits that count; 0xFFFFFFFF: no mask
  UINT32 Line;                      // the script line
  DIAX_REGISTER_SCRIPT_NODE* Next;  // NULL at the end
};

// ---------------------------------------------------------------------------
// Test packets.

// The kind of a whole test frame (byte 2 of a parameter block's
// PacketFormat) and the kind of one header record of the packet description
// store. The codes up to 24 and 45 to 52 name compound packets that the store
// expands into their headers.
enum DIAX_PACKET_TYPE : UINT8 {
  DIAX_PACKET_TYPE_RAW = 0,     // the payload pattern only
  DIAX_PACKET_TYPE_8023 = 1,    // an 802.3 frame with its length field
  DIAX_PACKET_TYPE_NORMAL = 2,  // the diagnostic test frame
  DIAX_PACKET_TYPE_ETH_II = 3,
  DIAX_PACKET_TYPE_ETH_SNAP = 4,  // 802.3 with LLC and SNAP
  DIAX_PACKET_TYPE_TCP_IPV6_ETH_II = 5,
  DIAX_PACKET_TYPE_TCP_IPV4_ETH_II = 6,
  DIAX_PACKET_TYPE_TCP_IPV4_SNAP = 7,
  DIAX_PACKET_TYPE_UDP_IPV4_ETH_II = 8,
  DIAX_PACKET_TYPE_UDP_IPV4_SNAP = 9,
  DIAX_PACKET_TYPE_FCOE_128 = 10,  // FCoE frame, 128-byte header form
  DIAX_PACKET_TYPE_FCOE_64 = 11,   // FCoE frame, 64-byte header form
  DIAX_PACKET_TYPE_SCTP_IPV4_ETH_II = 12,
  // TCP, UDP or SCTP over IPv4 over VLAN Ethernet II, inside GRE or VXLAN
  // over (UDP over) IPv4 over VLAN Ethernet II.
  DIAX_PACKET_TYPE_TCP_IN_GRE = 13,
  DIAX_PACKET_TYPE_UDP_IN_GRE = 14,
  DIAX_PACKET_TYPE_SCTP_IN_GRE = 15,
  DIAX_PACKET_TYPE_TCP_IN_VXLAN = 16,
  DIAX_PACKET_TYPE_UDP_IN_VXLAN = 17,
  DIAX_PACKET_TYPE_SCTP_IN_VXLAN = 18,
  DIAX_PACKET_TYPE_TCP_IPV4_CTS_L2 = 19,
  DIAX_PACKET_TYPE_TCP_CTS_L3_IPV4_ETH_II = 20,
  DIAX_PACKET_TYPE_TCP_IPV4_SIA = 21,
  DIAX_PACKET_TYPE_FCOE_128_SECOND = 22,
  DIAX_PACKET_TYPE_FCOE_64_SECOND = 23,
  DIAX_PACKET_TYPE_UDP_IPV6_ETH_II = 24,
  DIAX_PACKET_TYPE_VLAN_ETH_II = 25,
  DIAX_PACKET_TYPE_VLAN_ETH_SNAP = 26,
  DIAX_PACKET_TYPE_PTPV2 = 27,
  DIAX_PACKET_TYPE_PTPV2_FORMATTED = 28,
  DIAX_PACKET_TYPE_8023_RAW = 29,  // 802.3 without LLC
  DIAX_PACKET_TYPE_8023_LLC = 30,
  DIAX_PACKET_TYPE_IPV4 = 31,
  DIAX_PACKET_TYPE_IPV6 = 32,
  DIAX_PACKET_TYPE_IPSEC_AH = 33,
  DIAX_PACKET_TYPE_IPSEC_ESP = 34,
  DIAX_PACKET_TYPE_ICMPV4_ECHO = 35,
  DIAX_PACKET_TYPE_TCP = 36,
  DIAX_PACKET_TYPE_UDP = 37,
  DIAX_PACKET_TYPE_SCTP = 38,
  DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST = 39,  // behind an RPC call
  DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE = 40,  // behind an RPC reply
  DIAX_PACKET_TYPE_SIA = 41,
  DIAX_PACKET_TYPE_CTS_L2 = 42,
  DIAX_PACKET_TYPE_CTS_L3 = 43,
  DIAX_PACKET_TYPE_UNUSED = 44,
  DIAX_PACKET_TYPE_IPV4_CTS_L2 = 45,
  DIAX_PACKET_TYPE_CTS_L3_IPV4_ETH_II = 46,
  DIAX_PACKET_TYPE_IPV4_SIA = 47,
  DIAX_PACKET_TYPE_UDP_IPV4_CTS_L2 = 48,
  DIAX_PACKET_TYPE_SCTP_IPV4_CTS_L2 = 49,
  DIAX_PACKET_TYPE_UDP_CTS_L3_IPV4_ETH_II = 50,
  DIAX_PACKET_TYPE_UDP_IPV4_SIA = 51,
  DIAX_PACKET_TYPE_SCTP_IPV4_SIA = 52,
  DIAX_PACKET_TYPE_GRE = 53,
  DIAX_PACKET_TYPE_VXLAN = 54,
  DIAX_PACKET_TYPE_HEADER_LIST = 55,  // the caller filled the header list
};
constexpr UINT32 DIAX_PACKET_TYPE_COUNT = 56;
// The size of the buffer every test frame is built in.
constexpr UINT32 DIAX_FRAME_BUFFER_BYTES = 16384;

// The offload descriptors a test hands the transmit path with each frame.
struct DIAX_OFFLOAD_CONTEXT {
  UINT32 DataDescriptorOptions;  // handed to the transmit call
  UINT64 DataDescriptor;         // its low 16 bits, when not 0, replace the frame length
  UINT64 ContextDescriptor[2];   // sent ahead of the frame when either is not 0
  UINT8 UseDescriptorPath;       // 1: transmit through the descriptor path
};
static_assert(sizeof(DIAX_OFFLOAD_CONTEXT) == 40);

// The parameter block of the traffic tests. A test may change its fields;
// the changes stay with the caller's block.
struct DIAX_TXRX_PARAMETERS {
  UINT64 PacketCountLimit;
  UINT64 PacketsToSend;  // 0xFFFFFFFF: no limit
  UINT64 PacketsToReceive;
  DIAX_OFFLOAD_CONTEXT OffloadContext;
  UINT32 PacketSize;
  UINT32 MinRandomPacketSize;
  UINT32 MaxRandomPacketSize;
  UINT32 HwStatErrorThreshold;
  UINT32 PacketPacingMicrosecondValue;
  UINT32 TxQueueNumber;  // 0xFFFFFFFF (-1): round robin
  UINT32 RxQueueNumber;  // 0xFFFFFFFF (-1): round robin
  UINT32 TxFifoCfg;
  UINT32 RxFifoCfg;
  UINT8 ExpectedSourceAddress[6];
  UINT32 NumberOfDestinationAddresses;
  UINT32 DiagTestMaxMissingPackets;
  UINT32 EnableOffloads;
  // Bits 0-15 the payload pattern, 16-23 the DIAX_PACKET_TYPE.
  UINT64 PacketFormat;
  UINT32 PacketVerifyPercentage;
  UINT32 BytesPerTransmit;
  UINT32 Threads;
  UINT32 TestComplexity;
  BOOLEAN ClearStatsCounts;
  BOOLEAN StopOnDescWbError;
  BOOLEAN IgnoreLinkStatus;
  BOOLEAN UseDiaxHardwareStats;
  BOOLEAN ContinueAfterVerifyError;
  BOOLEAN ConfirmEveryTransmit;
  BOOLEAN DontResetAdapter;
  BOOLEAN DontStartAdapter;
  BOOLEAN ContinueOnMissingPacket;
  BOOLEAN AcceptBroadcastPackets;
  BOOLEAN CalculatePacketDataCrc;
  BOOLEAN GenerateRandomPacketData;
  BOOLEAN GenerateRandomPayloadData;
  BOOLEAN GenerateRandomPacketSize;
  BOOLEAN GenerateRandomPayloadSize;
  BOOLEAN SmartEchoDisabled;
  BOOLEAN TxPacketPacingDisabled;
  BOOLEAN StopOnHwStatError;
  BOOLEAN VlanStrippingEnabled;
  BOOLEAN VlanFilteringEnabled;
  BOOLEAN AddFabricTag;
  BOOLEAN EnableCustomProtocolInfo;
  BOOLEAN VerifyHwGeneratedCrc;
  BOOLEAN VerifyPacketDataCrc;
  BOOLEAN VerifyReceiveData;
  BOOLEAN RestrictToExpectedSource;
  BOOLEAN EnableThreadedTxrx;
  BOOLEAN DropBadPackets;
  BOOLEAN LineLoopback;
  BOOLEAN DisableK1;
};
static_assert(sizeof(DIAX_TXRX_PARAMETERS) == 176);

// ---------------------------------------------------------------------------
// The packet description store: the headers of the next test packet.

constexpr UINT32 DIAX_MAX_PROTOCOL_HEADERS = 8;
constexpr UINT32 DIAX_PROTOCOL_HEADER_BYTES = 852;
constexpr UINT32 DIAX_IPV6_EXTENSION_AREA_BYTES = 2048;
constexpr UINT32 DIAX_SCTP_CHUNK_AREA_BYTES = 65536;

// The build options of one header, by its kind.
union __attribute__((packed)) DIAX_PROTOCOL_OPTIONS {
  struct __attribute__((packed)) {  // layer-2 kinds 1, 3, 4, 25, 26, 29, 30
    UINT8 AppendFcs;
    UINT8 PadToMinimum;
    UINT8 VlanFlags[2];  // set by the default VLAN headers
  } Layer2;
  struct __attribute__((packed)) {  // FCoE kinds 10, 11, 22, 23
    UINT8 InsertHeaderCrc;
    UINT8 LongForm;  // 1: the 128-byte header form
    UINT8 AppendFrameCrc;
  } Fcoe;
  struct __attribute__((packed)) {  // kind 31
    UINT32 InsertChecksum;
  } IpV4;
  struct __attribute__((packed)) {                     // kind 32
    UINT8 Extensions[DIAX_IPV6_EXTENSION_AREA_BYTES];  // extension headers in wire order
    UINT16 ExtensionLength;
    UINT8 ExtensionCount;
    UINT8 ExtensionsPresent;
  } IpV6;
  struct __attribute__((packed)) {  // kind 36
    UINT32 Mss;
    UINT32 ChecksumMode;  // 0 full, 1 pseudo header with length, 2 without
    UINT8 AdvanceSequence;
  } Tcp;
  struct __attribute__((packed)) {  // kind 37
    UINT8 FullChecksum;
  } Udp;
  struct __attribute__((packed)) {  // kind 38
    UINT8 AddPaddingChunk;
    UINT8 DefaultFlag;
    UINT8 Chunks[DIAX_SCTP_CHUNK_AREA_BYTES];  // chunks in host order, back to back
    UINT8 ChunkCount;
    UINT16 ChunkLength;
  } Sctp;
  UINT8 DefaultFlag;  // kinds 27, 35, 39, 40
};

struct __attribute__((packed)) DIAX_PROTOCOL_HEADER {
  UINT32 HeaderLength;                       // as written, options and extensions included
  UINT32 HeaderType;                         // the header's kind; 0: a free record
  UINT8 Header[DIAX_PROTOCOL_HEADER_BYTES];  // fields in host order at their wire offsets
  DIAX_PROTOCOL_OPTIONS Options;
};

// The header of the diagnostic test frame (packet type 2), as on the wire.
// Bytes 14 to 35 are the signature by which receivers recognise a test
// frame; the payload pattern follows.
struct __attribute__((packed)) DIAX_NORMAL_PACKET_HEADER {
  UINT8 DestinationAddress[6];  // all ones when none is given
  UINT8 SourceAddress[6];       // the node's permanent MAC address
  UINT16 EtherType;             // 0x8887
  UINT32 Reserved;              // 0
  CHAR Signature[18];           // "ADAPTER DIAGNOSTIC", no terminator
  UINT32 Length;                // the frame length less 14
  UINT32 SequenceNumber;        // the store's PacketSequenceNumber at build time
  UINT32 Crc;                   // the frame's CRC when asked for, else 0
};
static_assert(sizeof(DIAX_NORMAL_PACKET_HEADER) == 48);

// Records 0..n-1 hold the headers, innermost first; n is the index of the
// first free record.
struct __attribute__((packed)) DIAX_PACKET_INFO {
  DIAX_PROTOCOL_HEADER ProtocolHeaders[DIAX_MAX_PROTOCOL_HEADERS];
  UINT32 FabricTag[2];
  UINT32 TcpSequenceNumber;     // of each new default TCP header
  UINT32 PacketSequenceNumber;  // of the next built packet
  UINT8 KeepHeaderLengths;      // non-zero: lengths as stored, no validation
};

struct DIAX_ADAPTER_NODE {
  HWX_ADAPTER_HANDLE AdapterHandle;  // NULL while the node is not initialised
  UINT8 MacAddress[6];               // the permanent MAC address
  DIAX_FUNCTION_TABLE FunctionTable;
  DIAX_DIAGS_STATS DiagsStats;
  HWX_DEVICE_LOCATION DeviceLocation;
  PCI_DEVICE PciDevice;
  HWX_DEVICE HwxDevice;                       // valid when it carries the device signature
  void* HardwareStats;                        // the family's statistics block (slot 6)
  DIAX_REGISTER_SCRIPT_NODE* RegisterScript;  // the parsed register-test script
  UINT32 InitFlags;                           // the flags of the last initialisation
  DIAX_TXRX_CALLBACK TxRxCallback;
  DIAX_TEST_STATUS TestStatus;
  DIAX_TEST_WORK_AREA CorruptedPacketData;
  UINT32 MsiXVectorCount;
  DIAX_MSIX_VECTOR* MsiXVectors;
  void* MsiXTargetPage;
  UINT64 MsiXTableAddress;
  UINT32 MsiXTableOffset;
  UINT32 MsiXCapabilityOffset;
  void* MsiTargetPage;
  UINT64 MsiTargetPhysicalAddress;
  UINT32 MsiCapabilityOffset;
  UINT8 LinkState[32];  // the cached link state
  UINT8 RandomTable[256];
  DIAX_PACKET_INFO* PacketInfo;
  void* ThreadContexts;
  DIAX_RX_QUEUE_STATS* RxQueueStats;
  HWX_LOOPBACK_MODE PreferredLoopbackMode;
};
static_assert(sizeof(DIAX_ADAPTER_NODE) == 34752);

// ---------------------------------------------------------------------------
// The adapter list: singly linked copies of nodes; the list owns them.

struct DIAX_ADAPTER_LIST_ELEMENT {
  DIAX_ADAPTER_NODE Node;
  DIAX_ADAPTER_LIST_ELEMENT* Next;  // NULL at the end
};
typedef DIAX_ADAPTER_LIST_ELEMENT* DIAX_ADAPTER_LIST;

// Which scanned devices a list takes.
enum DIAX_SELECTION_TYPE : UINT32 {
  DIAX_SELECT_ALL = 1,              // every device the scan found
  DIAX_SELECT_NETWORK_CLASS = 2,    // devices of the network class
  DIAX_SELECT_SUPPORTED = 3,        // devices some module supports
  DIAX_SELECT_ANVM_SUPPORTED = 10,  // devices whose family has the alternate NVM interface
};

// A row of the user filter; 0xFFFF matches any value.
struct DIAX_ADAPTER_FILTER {
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT16 SubVendorId;
  UINT16 SubDeviceId;
};
constexpr UINT16 DIAX_FILTER_ANY = 0xFFFF;

// ---------------------------------------------------------------------------
// The multi-adapter transmit/receive list.

struct DIAX_TXRX_LIST_ENTRY {
  DIAX_ADAPTER_NODE* Node;
  UINT8 MacAddress[6];
  UINT32 Role;    // the caller's value: poll this adapter for link
  UINT32 NoLink;  // set by the tests when the adapter had no link
};
constexpr UINT32 DIAX_TXRX_LIST_SIZE = 16;

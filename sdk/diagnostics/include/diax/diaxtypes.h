// The diagnostics library's records: the adapter node with its function
// table, the adapter list, the user filter and the multi-adapter list.
#pragma once

#include "hwx/hwx.h"

struct DIAX_ADAPTER_NODE;
struct DIAX_PACKET_INFO;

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
// The peer command frame, by which one side of a sender/responder or
// bit-error-rate pair steers the other. The frame is zero-filled before it
// is written; the size and the code are in host byte order.

#pragma pack(push, 1)
struct DIAX_COMMAND_PACKET {
  UINT8 DestinationAddress[6];
  UINT8 SourceAddress[6];  // the sending node's MacAddress
  UINT16 Size;             // 100, where an EtherType or length would stand
  CHAR Tag[12];            // "DIAX COMMAND", no terminator
  UINT32 Command;
  UINT8 Data[70];
};
#pragma pack(pop)
static_assert(sizeof(DIAX_COMMAND_PACKET) == 100);

// The tag that makes a frame a command frame, without its terminator.
constexpr CHAR DIAX_COMMAND_TAG[] = "DIAX COMMAND";
static_assert(sizeof(DIAX_COMMAND_TAG) - 1 == sizeof(DIAX_COMMAND_PACKET::Tag));
// The most data a command frame carries.
constexpr UINT32 DIAX_COMMAND_DATA_BYTES = sizeof(DIAX_COMMAND_PACKET::Data);

enum DIAX_COMMAND : UINT32 {
  DIAX_COMMAND_RESET_ADAPTER = 1,
  DIAX_COMMAND_STOP = 3,
  DIAX_COMMAND_CLEAR_STATISTICS = 4,
  DIAX_COMMAND_PACKETS_TO_SEND = 5,  // data: the u64 count
  DIAX_COMMAND_GET_IEEE_STATS = 6,   // the reply's data: the DIAX_IEEE_STATS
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
// The stop flag of every test: the caller's 32-bit word, which the caller or
// the periodic timer callback sets to 1 (from the timer signal) while the test
// runs. Test loops read it afresh at every poll, through this volatile type.

typedef volatile UINT32 DIAX_STOP_FLAG;

// ---------------------------------------------------------------------------
// The transmit/receive parameter block of the traffic tests.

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

// PacketsToSend of this value means no limit.
constexpr UINT64 DIAX_UNLIMITED_PACKETS = 0xFFFFFFFF;

// The packet format of a fresh block with defaults: the test frame (type 2)
// with incrementing payload.
constexpr UINT64 DIAX_DEFAULT_PACKET_FORMAT = 0xFFFFFFFFFF020000;

// One entry of the time-synchronisation slave's adjustment window.
struct DIAX_TIMESYNC_ADJUSTMENT {
  INT64 OffsetAdjustment;
  UINT64 T1;
};

// The time-synchronisation tests' record: the block and the clock set-up the
// front end reads, then what the master and slave bodies keep.
struct DIAX_TIMESYNC_PARAMETERS {
  DIAX_TXRX_PARAMETERS TxrxParameters;
  UINT32 Mode;                          // HWX_TIMESYNC_MODE: 0 master, else slave
  HWX_TIMESYNC_PERIOD TimerResolution;  // of the adapter's system timer
  UINT64 TargetTimeClockSettings[2];    // frequency and its unit
  UINT8 UseTargetTimeClock;             // advance the target time clock at every step
  HWX_TIMESYNC_PERIOD SyncInterval;     // master: between Syncs
  UINT32 AdjustmentBufferSize;          // slave: exchanges per clock-rate correction
  UINT8 NoClockAdjustment;              // slave: measure only
  UINT64 SystemTime;
  UINT64 TxTimestamp;  // of the last message sent
  UINT64 RxTimestamp;  // of the last message received
  INT64 PathDelay;     // slave: the last computed
  UINT64 SyncsSent;
  UINT64 FollowUpsSent;
  UINT64 DelayRequestsSent;
  UINT64 DelayResponsesSent;
  UINT64 SyncsReceived;
  UINT64 FollowUpsReceived;
  UINT64 DelayRequestsReceived;
  UINT64 DelayResponsesReceived;
  // Slave: the master's Sync send time, the local Sync receive time, the
  // local Delay_Req send time, the master's Delay_Req receive time.
  UINT64 T1;
  UINT64 T2;
  UINT64 T3;
  UINT64 T4;
  UINT16 SequenceId;                           // of the current exchange
  DIAX_TIMESYNC_ADJUSTMENT* AdjustmentBuffer;  // slave: while it runs, else NULL
  UINT32 AdjustmentCount;
};

// What a cable-quality test found: the nearest fault, the number of faulty
// pairs and each pair's fault (kind 0: none) and distance.
struct DIAX_CABLE_PAIR_RESULT {
  UINT32 FaultKind;
  UINT32 Distance;
};
struct DIAX_CABLE_RESULT {
  UINT32 FaultKind;
  UINT32 Distance;
  UINT32 FaultyPairs;
  DIAX_CABLE_PAIR_RESULT Pairs[4];  // A to D
};
static_assert(sizeof(DIAX_CABLE_RESULT) == 11 * sizeof(UINT32));

// The packets an external-loopback test sends at each speed; a speed whose
// count is 0 is skipped.
struct DIAX_EXTERNAL_LOOPBACK_REQUEST {
  UINT32 Packets10Mb;
  UINT32 Packets100Mb;
  UINT32 Packets1Gb;
  UINT32 Unused;  // no family reads it
  UINT32 Packets10Gb;
  UINT32 Packets40Gb;
};
static_assert(sizeof(DIAX_EXTERNAL_LOOPBACK_REQUEST) == 6 * sizeof(UINT32));

// The loopback a preconfigured loopback slot runs.
constexpr UINT32 DIAX_PRECONFIGURED_MAC_LOOPBACK = 0;
constexpr UINT32 DIAX_PRECONFIGURED_PHY_LOOPBACK = 1;

// ---------------------------------------------------------------------------
// The function table: one slot per diagnostics operation, filled per family
// when a node is initialised. Every slot takes the node first; an empty slot
// means the family lacks the operation ("Not Implemented"). A slot takes what
// its callers pass; a family body that needs less ignores the rest.
//
// Arguments named Value, Parameters (void*) and UserData are the caller's and
// go through untouched; a destination is a 6-byte MAC address (NULL:
// broadcast where the body says so).

// The node alone.
typedef HWX_STATUS (*DIAX_FUNCTION)(DIAX_ADAPTER_NODE* Node);
// The node and the caller's stop flag.
typedef HWX_STATUS (*DIAX_FUNC_STOPPABLE)(DIAX_ADAPTER_NODE* Node, DIAX_STOP_FLAG* StopFlag);
// The node and a caller's value.
typedef HWX_STATUS (*DIAX_FUNC_WITH_VALUE)(DIAX_ADAPTER_NODE* Node, void* Value);
// A traffic test driven by a block: the responder and the feature and
// offload tests (link settings may be NULL).
typedef HWX_STATUS (*DIAX_FUNC_TRAFFIC_TEST)(DIAX_ADAPTER_NODE* Node,
                                             DIAX_TXRX_PARAMETERS* Parameters,
                                             HWX_LINK_SETTINGS* Settings, DIAX_STOP_FLAG* StopFlag);
// Slot 0 and the loopback tests of slots 17 to 21.
typedef HWX_STATUS (*DIAX_FUNC_LOOPBACK)(DIAX_ADAPTER_NODE* Node, DIAX_TXRX_PARAMETERS* Parameters,
                                         HWX_LINK_SETTINGS* Settings, UINT16 UserDataLength,
                                         void* UserData, DIAX_STOP_FLAG* StopFlag);
// Slot 16: the loopback test in the mode given.
typedef HWX_STATUS (*DIAX_FUNC_TEST_LOOPBACK)(DIAX_ADAPTER_NODE* Node,
                                              DIAX_TXRX_PARAMETERS* Parameters,
                                              HWX_LINK_SETTINGS* Settings, UINT16 UserDataLength,
                                              void* UserData, DIAX_STOP_FLAG* StopFlag,
                                              HWX_LOOPBACK_MODE Mode);
// Slots 1, 2 and 37: traffic to a destination with the caller's user data.
typedef HWX_STATUS (*DIAX_FUNC_TRANSMIT_AND_RECEIVE)(DIAX_ADAPTER_NODE* Node,
                                                     DIAX_TXRX_PARAMETERS* Parameters,
                                                     UINT8* Destination, UINT16 UserDataLength,
                                                     void* UserData, DIAX_STOP_FLAG* StopFlag);
// Slots 3 and 38: traffic to a destination.
typedef HWX_STATUS (*DIAX_FUNC_TO_DESTINATION)(DIAX_ADAPTER_NODE* Node,
                                               DIAX_TXRX_PARAMETERS* Parameters, UINT8* Destination,
                                               DIAX_STOP_FLAG* StopFlag);
// Slot 4: sets an external loopback up.
typedef HWX_STATUS (*DIAX_FUNC_SETUP_EXTERNAL_LOOPBACK)(DIAX_ADAPTER_NODE* Node,
                                                        HWX_LINK_SETTINGS* Settings,
                                                        DIAX_TXRX_PARAMETERS* Parameters);
typedef HWX_STATUS (*DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS)(DIAX_ADAPTER_NODE* Node,
                                                          HWX_LINK_SETTINGS* Settings);
typedef HWX_STATUS (*DIAX_FUNC_GET_IEEE_STATS)(DIAX_ADAPTER_NODE* Node, DIAX_IEEE_STATS* Stats);
typedef HWX_STATUS (*DIAX_FUNC_SET_MAC_ADDRESS_PACKET_CLASSIFICATION)(DIAX_ADAPTER_NODE* Node,
                                                                      UINT32 Classification,
                                                                      BOOLEAN Enable);
// Slot 10: receives one frame and tells whether the hardware found its IPv4
// checksum good.
typedef HWX_STATUS (*DIAX_FUNC_RECEIVE_AND_CHECK_IPV4_CHECKSUM)(DIAX_ADAPTER_NODE* Node,
                                                                DIAX_TXRX_PARAMETERS* Parameters,
                                                                DIAX_STOP_FLAG* StopFlag,
                                                                UINT8* ChecksumGood);
typedef HWX_STATUS (*DIAX_FUNC_ADAPTER_SPECIFIC_INIT)(DIAX_ADAPTER_NODE* Node, UINT32 InitFlags);
// Slot 12: the mailbox test between the node and one of its virtual
// functions.
typedef HWX_STATUS (*DIAX_FUNC_TEST_IOV_MAILBOX)(DIAX_ADAPTER_NODE* Node,
                                                 DIAX_ADAPTER_NODE* VirtualFunction,
                                                 DIAX_STOP_FLAG* StopFlag);
// Slot 13: checks a received SCTP frame against its receive descriptor.
typedef HWX_STATUS (*DIAX_FUNC_VALIDATE_SCTP_TX_RX_OFFLOAD)(DIAX_ADAPTER_NODE* Node,
                                                            UINT64 DescriptorLow,
                                                            UINT64 DescriptorHigh,
                                                            UINT32 ExpectedChecksum, UINT8* Frame,
                                                            UINT8 Pass);
typedef HWX_STATUS (*DIAX_FUNC_CONFIGURE_TUPLE_FILTERS)(DIAX_ADAPTER_NODE* Node,
                                                        HWX_5TUPLE_INFO* Info);
typedef HWX_STATUS (*DIAX_FUNC_SETUP_QPART)(DIAX_ADAPTER_NODE* Node, UINT32* Count, UINT32* Pools,
                                            UINT32* QueuesPerPool, BOOLEAN* Contiguous,
                                            BOOLEAN Enable);
// Slot 22: the failing register's offset goes to FailedRegister.
typedef HWX_STATUS (*DIAX_FUNC_TEST_REGISTERS)(DIAX_ADAPTER_NODE* Node, UINT32* FailedRegister,
                                               DIAX_STOP_FLAG* StopFlag);
// Slots 26 and 31.
typedef HWX_STATUS (*DIAX_FUNC_TEST_TRANSMIT)(DIAX_ADAPTER_NODE* Node,
                                              DIAX_TXRX_PARAMETERS* Parameters,
                                              HWX_LINK_SETTINGS* Settings, UINT8* Destination,
                                              UINT16 UserDataLength, void* UserData,
                                              DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TEST_BLAST_TRANSMIT)(DIAX_ADAPTER_NODE* Node,
                                                    DIAX_TXRX_PARAMETERS* Parameters,
                                                    HWX_LINK_SETTINGS* Settings, UINT8* Destination,
                                                    const CHAR* BlastFileName,
                                                    DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TEST_RECEIVE)(DIAX_ADAPTER_NODE* Node,
                                             DIAX_TXRX_PARAMETERS* Parameters,
                                             HWX_LINK_SETTINGS* Settings, UINT16 UserDataLength,
                                             void* UserData, DIAX_STOP_FLAG* StopFlag);
// Slots 29 and 30: the bit-error-rate tests.
typedef HWX_STATUS (*DIAX_FUNC_BIT_ERROR_RATE)(DIAX_ADAPTER_NODE* Node, HWX_LINK_SETTINGS* Settings,
                                               DIAX_TXRX_PARAMETERS* Parameters,
                                               DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TEST_SENDER)(DIAX_ADAPTER_NODE* Node, UINT32 PacketsToSend,
                                            HWX_LINK_SETTINGS* Settings, UINT16 UserDataLength,
                                            void* UserData, DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TIMESYNC)(DIAX_ADAPTER_NODE* Node,
                                         DIAX_TIMESYNC_PARAMETERS* Parameters,
                                         DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TEST_IP_SECURITY)(DIAX_ADAPTER_NODE* Node, void* Parameters,
                                                 DIAX_STOP_FLAG* StopFlag);
typedef BOOLEAN (*DIAX_FUNC_IS_DES_SUPPORTED)(DIAX_ADAPTER_NODE* Node, UINT32 CipherType);
typedef HWX_STATUS (*DIAX_FUNC_GET_CABLE_QUALITY)(DIAX_ADAPTER_NODE* Node, UINT32* Quality,
                                                  DIAX_CABLE_RESULT* Result);
typedef HWX_STATUS (*DIAX_FUNC_GET_MRX_STATUS)(DIAX_ADAPTER_NODE* Node, UINT32* State, UINT32* Code,
                                               UINT32* FirmwareCodes);
// Slots 46 and 47: Mode is DIAX_PRECONFIGURED_MAC_LOOPBACK or _PHY_LOOPBACK.
typedef HWX_STATUS (*DIAX_FUNC_PRECONFIGURED_LOOPBACK)(DIAX_ADAPTER_NODE* Node, UINT32 Mode,
                                                       DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TEST_LINK_DISCONNECT)(DIAX_ADAPTER_NODE* Node, BOOLEAN Prepare,
                                                     void* Value);
// Slot 63: one round of the congestion-notification receive test.
typedef HWX_STATUS (*DIAX_FUNC_TEST_BCN_RX)(DIAX_ADAPTER_NODE* Node,
                                            DIAX_TXRX_PARAMETERS* Parameters, UINT8 Priority,
                                            DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_GET_TOTAL_BYTES)(DIAX_ADAPTER_NODE* Node, UINT64* Bytes);
// Writes at most *Count test ids into List; *Count becomes the number the
// adapter supports.
typedef HWX_STATUS (*DIAX_FUNC_GET_SUPPORTED_TESTS)(DIAX_ADAPTER_NODE* Node, UINT32* Count,
                                                    UINT32* List);
// Slot 79: Message, when given, has room for 80 characters.
typedef HWX_STATUS (*DIAX_FUNC_TEST_EXTERNAL_LOOPBACK)(DIAX_ADAPTER_NODE* Node,
                                                       DIAX_EXTERNAL_LOOPBACK_REQUEST* Request,
                                                       CHAR* Message, DIAX_STOP_FLAG* StopFlag);
typedef HWX_STATUS (*DIAX_FUNC_TEST_TDR)(DIAX_ADAPTER_NODE* Node, CHAR* Message,
                                         DIAX_STOP_FLAG* StopFlag);
// Slot 81: a family's own link wait; the low byte of the answer is TRUE when
// the link is valid.
typedef HWX_STATUS (*DIAX_FUNC_POLL_FOR_VALID_LINK_STATE)(DIAX_ADAPTER_NODE* Node,
                                                          DIAX_STOP_FLAG* StopFlag,
                                                          UINT32 Milliseconds,
                                                          BOOLEAN IgnoreLinkStatus);
typedef HWX_STATUS (*DIAX_FUNC_TEST_EEE)(DIAX_ADAPTER_NODE* Node, HWX_LINK_SETTINGS* Settings,
                                         DIAX_STOP_FLAG* StopFlag);
// Slot 101: TestId 51 to 54 chooses the Qav test.
typedef HWX_STATUS (*DIAX_FUNC_QAV_TESTS_ENGINE)(DIAX_ADAPTER_NODE* Node, UINT32 TestId,
                                                 void* Value, DIAX_STOP_FLAG* StopFlag);
// Slots 104 and 105.
typedef HWX_STATUS (*DIAX_FUNC_TUNNEL_FILTERS)(DIAX_ADAPTER_NODE* Node, UINT32 TunnelType,
                                               DIAX_TXRX_PARAMETERS* Parameters);
typedef HWX_STATUS (*DIAX_FUNC_GET_BASIC_HW_STATS)(DIAX_ADAPTER_NODE* Node,
                                                   DIAX_BASIC_HW_STATS* Stats);

struct DIAX_FUNCTION_TABLE {
  DIAX_FUNC_LOOPBACK DiaxFuncLoopback;                                                        // 0
  DIAX_FUNC_TRANSMIT_AND_RECEIVE DiaxFuncTransmitAndReceive;                                  // 1
  DIAX_FUNC_TRANSMIT_AND_RECEIVE DiaxFuncTransmit;                                            // 2
  DIAX_FUNC_TO_DESTINATION DiaxFuncCustomBlastTransmit;                                       // 3
  DIAX_FUNC_SETUP_EXTERNAL_LOOPBACK DiaxFuncSetupExternalLoopback;                            // 4
  DIAX_FUNCTION DiaxFuncUpdateTxStats;                                                        // 5
  DIAX_FUNCTION DiaxFuncAllocateHwStats;                                                      // 6
  DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS DiaxFuncGetDefaultLinkSettings;                         // 7
  DIAX_FUNC_GET_IEEE_STATS DiaxFuncGetIeeeStats;                                              // 8
  DIAX_FUNC_SET_MAC_ADDRESS_PACKET_CLASSIFICATION DiaxFuncSetMacAddressPacketClassification;  // 9
  DIAX_FUNC_RECEIVE_AND_CHECK_IPV4_CHECKSUM DiaxFuncReceiveAndCheckIpv4Checksum;              // 10
  DIAX_FUNC_ADAPTER_SPECIFIC_INIT DiaxFuncAdapterSpecificInit;                                // 11
  DIAX_FUNC_TEST_IOV_MAILBOX DiaxFuncTestIovMailbox;                                          // 12
  DIAX_FUNC_VALIDATE_SCTP_TX_RX_OFFLOAD DiaxFuncValidateSctpTxRxOffload;                      // 13
  DIAX_FUNC_CONFIGURE_TUPLE_FILTERS DiaxFuncConfigureTupleFiltersForTest;                     // 14
  DIAX_FUNC_SETUP_QPART DiaxFuncSetupQpartForTest;                                            // 15
  DIAX_FUNC_TEST_LOOPBACK DiaxFuncTestLoopback;                                               // 16
  DIAX_FUNC_LOOPBACK DiaxFuncTestPhyLoopback;                                                 // 17
  DIAX_FUNC_LOOPBACK DiaxFuncTestPcsPhyLoopback;                                              // 18
  DIAX_FUNC_LOOPBACK DiaxFuncTestMacLoopback;                                                 // 19
  DIAX_FUNC_LOOPBACK DiaxFuncTestSwitchLoopback;                                              // 20
  DIAX_FUNC_LOOPBACK DiaxFuncTestTcvrLoopback;                                                // 21
  DIAX_FUNC_TEST_REGISTERS DiaxFuncTestAdapterRegisters;                                      // 22
  DIAX_FUNCTION DiaxFuncTestAdapterInterrupt;                                                 // 23
  DIAX_FUNC_STOPPABLE DiaxFuncTestFifo;                                                       // 24
  DIAX_FUNC_STOPPABLE DiaxFuncTestForLink;                                                    // 25
  DIAX_FUNC_TEST_TRANSMIT DiaxFuncTestTransmit;                                               // 26
  DIAX_FUNC_TEST_BLAST_TRANSMIT DiaxFuncTestBlastTransmit;                                    // 27
  DIAX_FUNC_TEST_RECEIVE DiaxFuncTestReceive;                                                 // 28
  DIAX_FUNC_BIT_ERROR_RATE DiaxFuncTestPerformBerTransmit;                                    // 29
  DIAX_FUNC_BIT_ERROR_RATE DiaxFuncTestPerformBerReceive;                                     // 30
  DIAX_FUNC_TEST_TRANSMIT DiaxFuncTestTransmitAndReceive;                                     // 31
  DIAX_FUNC_TEST_SENDER DiaxFuncTestSender;                                                   // 32
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestResponder;                                               // 33
  DIAX_FUNCTION DiaxFuncTestEeprom;                                                           // 34
  DIAX_FUNC_TIMESYNC DiaxFuncTestTimesyncMasterMode;                                          // 35
  DIAX_FUNC_TIMESYNC DiaxFuncTestTimesyncSlaveMode;                                           // 36
  DIAX_FUNC_TRANSMIT_AND_RECEIVE DiaxFuncTestTransmitAndReceiveLockStep;                      // 37
  DIAX_FUNC_TO_DESTINATION DiaxFuncTestTransmitAndReceiveIncPayload;                          // 38
  DIAX_FUNC_TEST_IP_SECURITY DiaxFuncTestIPSecurity;                                          // 39
  DIAX_FUNCTION DiaxFuncTestForModem;                                                         // 40
  DIAX_FUNC_IS_DES_SUPPORTED DiaxFuncIsDesSupported;                                          // 41
  DIAX_FUNC_GET_CABLE_QUALITY DiaxFuncGetCableQuality;                                        // 42
  DIAX_FUNCTION DiaxFuncTestFirmwareInterface;                                                // 43
  DIAX_FUNCTION DiaxFuncTestMrx;                                                              // 44
  DIAX_FUNC_GET_MRX_STATUS DiaxFuncGetMrxStatus;                                              // 45
  DIAX_FUNC_PRECONFIGURED_LOOPBACK DiaxFuncPreconfiguredLoopbackTest;                         // 46
  DIAX_FUNC_PRECONFIGURED_LOOPBACK DiaxFuncPreconfiguredExtendedLoopbackTest;                 // 47
  DIAX_FUNC_WITH_VALUE DiaxFuncTestTripgateFilter;                                            // 48
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestTxChecksumOffload;                                       // 49
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestVlan;                                                    // 50
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestPortVlan;                                                // 51
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestQpartSupportInHw;                                        // 52
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestDceArbiters;                                             // 53
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestMultipleRxQueues;                                        // 54
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestRxChecksumOffload;                                       // 55
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestNfsPacketIdentification;                                 // 56
  DIAX_FUNCTION DiaxFuncTestPhyPowerDown;                                                     // 57
  DIAX_FUNC_TEST_LINK_DISCONNECT DiaxFuncTestLinkDisconnect;                                  // 58
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestMacSecOffload;                                           // 59
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestIpSecOffload;                                            // 60
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestIpSecTsoOffload;                                         // 61
  DIAX_FUNCTION DiaxFuncUnused62;                                       // 62: no operation
  DIAX_FUNC_TEST_BCN_RX DiaxFuncTestBcnRx;                              // 63
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestBcnTx;                             // 64
  DIAX_FUNC_STOPPABLE DiaxFuncTestIov;                                  // 65
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestTimeSyncOffload;                   // 66
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestWakeUpFilters;                     // 67
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestSctpTxCrcOffload;                  // 68
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestSctpRxCrcOffload;                  // 69
  DIAX_FUNC_STOPPABLE DiaxFuncPreconfiguredRxFilterTest;                // 70
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestRscOffload;                        // 71
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestFcoeTxCrcOffload;                  // 72
  DIAX_FUNCTION DiaxFuncTestFlashSecurity;                              // 73
  DIAX_FUNC_WITH_VALUE DiaxFuncTestAutoload;                            // 74
  DIAX_FUNC_WITH_VALUE DiaxFuncCalculateCurrentWireSpeed;               // 75
  DIAX_FUNC_GET_TOTAL_BYTES DiaxFuncGetTotalBytesTransmitted;           // 76
  DIAX_FUNC_GET_TOTAL_BYTES DiaxFuncGetTotalBytesReceived;              // 77
  DIAX_FUNC_GET_SUPPORTED_TESTS DiaxFuncGetSupportedTests;              // 78
  DIAX_FUNC_TEST_EXTERNAL_LOOPBACK DiaxFuncTestExternalLoopback;        // 79
  DIAX_FUNC_TEST_TDR DiaxFuncTestTdr;                                   // 80
  DIAX_FUNC_POLL_FOR_VALID_LINK_STATE DiaxFuncPollForValidLinkState;    // 81
  DIAX_FUNCTION DiaxFuncTestFanFailure;                                 // 82
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestTupleOffload;                      // 83
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestRss;                               // 84
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestFcoeTxRxFeatures;                  // 85
  DIAX_FUNCTION DiaxFuncTestAdapterMsiXInterrupt;                       // 86
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestPathmarkOffload;                   // 87
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestNvgreFiltering;                    // 88
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestNvgreOffload;                      // 89
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestVxlanFiltering;                    // 90
  DIAX_FUNC_TRAFFIC_TEST DiaxFuncTestVxlanOffload;                      // 91
  DIAX_FUNC_STOPPABLE DiaxFuncTestMemoryShorts;                         // 92
  DIAX_FUNC_STOPPABLE DiaxFuncTestEcc;                                  // 93
  DIAX_FUNC_WITH_VALUE DiaxFuncCheckHwAlarm;                            // 94
  DIAX_FUNCTION DiaxFuncTestOverheatingAlarms;                          // 95
  DIAX_FUNC_TEST_EEE DiaxFuncTestEee;                                   // 96
  DIAX_FUNCTION DiaxFuncPreconfiguredPeBasicTest;                       // 97
  DIAX_FUNC_WITH_VALUE DiaxFuncPreconfiguredIwarpLoopbackTest;          // 98
  DIAX_FUNCTION DiaxFuncTestShadowRam;                                  // 99
  DIAX_FUNCTION DiaxFuncTestDmac;                                       // 100
  DIAX_FUNC_QAV_TESTS_ENGINE DiaxFuncQavTestsEngine;                    // 101
  DIAX_FUNC_STOPPABLE DiaxFuncTestPushMode;                             // 102
  DIAX_FUNCTION DiaxFuncTestFlash;                                      // 103
  DIAX_FUNC_TUNNEL_FILTERS DiaxFuncConfigureFiltersForTunneledPackets;  // 104
  DIAX_FUNC_TUNNEL_FILTERS DiaxFuncCleanUpFiltersForTunneledPackets;    // 105
  DIAX_FUNC_GET_BASIC_HW_STATS DiaxFuncGetBasicHwStats;                 // 106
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

// The last payload mismatch a comparison found: the first compared bytes of
// the received and of the expected frame, the offset of the first differing
// byte and the number of bytes compared. IsStored is 1 while it holds one.
struct DIAX_CORRUPTED_PACKET_DATA {
  UINT8 IsStored;
  UINT8 ReceivedPacket[DIAX_FRAME_BUFFER_BYTES];
  UINT8 ExpectedPacket[DIAX_FRAME_BUFFER_BYTES];
  UINT32 BadOffset;
  UINT32 CompareSize;
};
static_assert(sizeof(DIAX_CORRUPTED_PACKET_DATA) == 32780);

// One worker of the per-queue threaded tests (an array on the node, indexed
// by queue number): its buffers, the destination its packets carry, its own
// copy of the node's packet description and its counters. The rest of the
// record stays zero.
struct DIAX_THREAD_CONTEXT {
  UINT8* TransmitBuffer;  // 16,384 bytes
  UINT8* ReceiveBuffer;   // 16,384 bytes
  UINT8 ExpectedDestination[6];
  DIAX_PACKET_INFO* PacketInfo;
  UINT64 PacketsReceived;
  UINT64 PacketsSent;
  UINT8 Reserved[224];
};
static_assert(sizeof(DIAX_THREAD_CONTEXT) == 272);

// The argument of one worker of the per-queue threaded tests; its index is
// also its queue.
struct DIAX_THREAD_ARGUMENT {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT8* Destination;  // the base address the worker's own one derives from
  UINT32 Index;
  UINT16 UserDataLength;
  void* UserData;
  HWX_THREAD Thread;
  DIAX_STOP_FLAG* StopFlag;
  HWX_STATUS Result;  // written by the worker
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

// The operations of a script element.
enum DIAX_SCRIPT_OPERATION : UINT32 {
  DIAX_SCRIPT_READ = 1,
  DIAX_SCRIPT_COMPARE = 2,
  DIAX_SCRIPT_WRITE = 3,
  DIAX_SCRIPT_DELAY = 4,
};
// The memories a script element reaches.
enum DIAX_SCRIPT_MEMORY : UINT32 {
  DIAX_SCRIPT_MEMORY_CSR = 1,
  DIAX_SCRIPT_MEMORY_PHY = 2,
  DIAX_SCRIPT_MEMORY_FIFO = 3,
  DIAX_SCRIPT_MEMORY_EEPROM = 4,
  DIAX_SCRIPT_MEMORY_FLASH = 5,
  DIAX_SCRIPT_MEMORY_PCI = 6,
  DIAX_SCRIPT_MEMORY_MSIX = 7,
};
// A script mask that selects every bit: the value is taken whole.
constexpr UINT32 DIAX_SCRIPT_NO_MASK = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Register test rows.

// One row of a register matrix. MAC rows name a register offset; PHY rows a
// page in the upper 16 bits and a register number in the lower 16, and use
// the lower 16 bits of the values.
struct DIAX_REGISTER_MATRIX_ENTRY {
  UINT32 Register;
  UINT32 Mask;               // the bits compared; the default write mask of MAC rows
  UINT32 ExpectedValue;      // what (read AND Mask) must equal
  UINT32 ReadValue;          // out: MAC rows the value read; PHY rows written: the value before
  UINT32 WriteValue;         // written when Write is 1
  UINT32 WriteMask;          // MAC rows: applied to WriteValue, 0 meaning Mask
  UINT16 DelayMicroseconds;  // the wait after the test write
  UINT8 Write;               // 1: write before reading
  UINT8 Passed;              // out 1 matched, 0 not; a MAC row coming in non-zero is not read
};
static_assert(sizeof(DIAX_REGISTER_MATRIX_ENTRY) == 28);

// One run of consecutive 32-bit registers for the pattern test.
struct DIAX_REG_PATTERN_TEST_ENTRY {
  UINT32 Register;   // the first register of the run
  UINT32 ReadMask;   // bits that read back as written; every other bit reads 0
  UINT32 WriteMask;  // bits of the pattern that are written
  UINT32 Count;      // registers, 4 bytes apart
};
static_assert(sizeof(DIAX_REG_PATTERN_TEST_ENTRY) == 16);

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
  alignas(8) DIAX_CORRUPTED_PACKET_DATA CorruptedPacketData;
  UINT32 Reserved;  // the rest of the record's 8-byte slot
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
  DIAX_THREAD_CONTEXT* ThreadContexts;  // NULL outside the threaded tests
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
  UINT8 MacAddress[6];  // the peer: destination of this adapter's frames
  UINT32 Role;          // DIAX_TXRX_ROLE_*
  UINT32 NoLink;        // set by the tests when the adapter had no link
};
// What an adapter of the list does in a multi-adapter test.
constexpr UINT32 DIAX_TXRX_ROLE_NONE = 0;
constexpr UINT32 DIAX_TXRX_ROLE_SEND_AND_RECEIVE = 1;
constexpr UINT32 DIAX_TXRX_ROLE_SEND_ONLY = 2;
constexpr UINT32 DIAX_TXRX_ROLE_RECEIVE_ONLY = 3;
constexpr UINT32 DIAX_TXRX_LIST_SIZE = 16;

// The diagnostics front end: adapter lists, adapter nodes, their accessors,
// the multi-adapter transmit/receive list, a node's periodic callback and the
// description of its next test packet.
//
// A node is described (location and device records) when a scan or an add
// creates it, and open between a successful initialisation and its release.
// Every operation that takes a node answers 1 (or NULL, 0) for a NULL node
// unless its comment says otherwise.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// Intrusive tests.

// Whether test steps that write the NVM or force an alarm may run; off until
// allowed. While off such a step is skipped (with a debug line), and a test
// made only of such a step answers HWX_STATUS_NOT_IMPLEMENTED.
void DiaxSetIntrusiveTestsAllowed(BOOLEAN allowed);
BOOLEAN DiaxAreIntrusiveTestsAllowed();

// ---------------------------------------------------------------------------
// Adapter lists.

// Replaces *list (freeing the old one) with the devices of the selection
// type that pass the user filter, sorted by segment, bus, device and
// function; with initialise each node is also initialised (init flags 0).
// DIAX_ADAPTER_LIST_NOT_GENERATED when the list is empty.
HWX_STATUS DiaxGenerateAdapterList(UINT32 selectionType, BOOLEAN initialise,
                                   DIAX_ADAPTER_LIST* list);
// The user filter for later scans; the library keeps the caller's rows. 1
// without change when the rows or the count are the ones in force.
HWX_STATUS DiaxSetUserAdapterFilter(const DIAX_ADAPTER_FILTER* filter, UINT32 count);
HWX_STATUS DiaxFreeUserAdapterFilter();
// The 0-based index-th node; NULL past the end.
DIAX_ADAPTER_NODE* DiaxGetNthAdapter(DIAX_ADAPTER_LIST list, UINT32 index);
UINT32 DiaxGetNumberOfAdaptersInList(DIAX_ADAPTER_LIST list);
// Appends one device without scanning, its record read when none is given;
// the new node, or NULL when memory runs out.
DIAX_ADAPTER_NODE* DiaxAddDeviceLocationToList(DIAX_ADAPTER_LIST* list,
                                               HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                                               BOOLEAN initialise, UINT32 initFlags);
DIAX_ADAPTER_NODE* DiaxAddPciLocationToList(DIAX_ADAPTER_LIST* list, HWX_DEVICE_LOCATION location,
                                            PCI_DEVICE* pci, BOOLEAN initialise, UINT32 initFlags);
// Releases every open node, frees every element and sets *list to NULL.
void DiaxFreeAdapterList(DIAX_ADAPTER_LIST* list);
// The first node with the handle, NULL when there is none.
DIAX_ADAPTER_NODE* DiaxGetAdapterNodeFromHandle(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_LIST list);

// Replaces *list with the enabled virtual functions of the physical function
// behind handle, each node initialised with init flags 0, in the order the
// family lists them (not sorted). DIAX_ADAPTER_LIST_NOT_GENERATED when the list is empty.
HWX_STATUS DiaxGenerateVirtualAdapterList(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_LIST* list);
// The virtual-function list of the node's adapter, with the first count
// nodes initialised again with init flags 0xFF000000 (a failure only goes to
// the debug output); NULL for a NULL node or when there is no virtual
// function. The caller frees the list.
DIAX_ADAPTER_LIST DiaxFindAndInitVfs(DIAX_ADAPTER_NODE* node, UINT32 count);

// ---------------------------------------------------------------------------
// Nodes.

// Describes the device at *location in *node without opening it.
HWX_STATUS DiaxGenerateAdapterNode(const HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
// Stores the init flags, the location (unless its first 64 bits are 0) and
// the device record (an HWX_DEVICE or a 256-byte PCI_DEVICE, or NULL to keep
// the node's own); with initialise opens the adapter (releasing one the node
// holds first), fills the function table from the first diagnostics module
// that accepts the device and lets the family set the node up. The answer is
// the library's on a failed open, else the family's set-up answer (0 without
// one).
HWX_STATUS DiaxInitializeAdapterNode(HWX_DEVICE_LOCATION location, const void* device,
                                     BOOLEAN initialise, UINT32 initFlags, DIAX_ADAPTER_NODE* node);
// Opens the node's own device with the flags.
HWX_STATUS DiaxInitializeAdapter(UINT32 initFlags, DIAX_ADAPTER_NODE* node);
// Frees the node's allocations and releases its adapter: 0, or 1 when the
// library refused the release (a node that was never opened).
HWX_STATUS DiaxReleaseAdapter(DIAX_ADAPTER_NODE* node);

// Reads the adapter's MSI-X and MSI capabilities into the node. With MSI-X,
// one vector record per set bit of the vector mask, each with its 4-byte slot
// in a 4,096-byte DMA target page; with MSI, a DMA target page of its own.
// Without memory for the records or the page the vector count is 0. What is
// allocated belongs to the interrupt test that asked; nothing is freed here.
void DiaxSetExtendedInterruptCapabilities(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// Supported tests.

// Up to *count test ids that the node's adapter supports into list; *count
// becomes their number. Without a list *count becomes 67 and the answer is
// HWX_STATUS_NOT_ENOUGH_SPACE. The family's list gains the preconfigured loopback (17) when
// it holds the MAC, PHY or switch loopback and there is room. In driverless
// mode the list holds only EEPROM and register tests (and FIFO outside the
// 40G family), *count is kept and the answer is 1.
HWX_STATUS DiaxGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);
// Whether the test id is in the node's supported-test list.
BOOLEAN DiaxIsTestSupported(DIAX_ADAPTER_NODE* node, UINT32 testId);

// ---------------------------------------------------------------------------
// Accessors.

HWX_ADAPTER_HANDLE DiaxGetAdapterHandle(DIAX_ADAPTER_NODE* node);
UINT8* DiaxGetPermanentNetAddress(DIAX_ADAPTER_NODE* node);
HWX_DEVICE_LOCATION* DiaxGetDeviceLocationStruct(DIAX_ADAPTER_NODE* node);
PCI_DEVICE* DiaxGetDeviceInfoStruct(DIAX_ADAPTER_NODE* node);
DIAX_DIAGS_STATS* DiaxGetDiagsStatsStruct(DIAX_ADAPTER_NODE* node);
void* DiaxGetHardwareStatsStruct(DIAX_ADAPTER_NODE* node);
UINT32 DiaxGetHwxInitFlags(DIAX_ADAPTER_NODE* node);
UINT32 DiaxGetCurrentTestStatus(DIAX_ADAPTER_NODE* node);
// No NULL test: the caller passes a node.
UINT8* DiaxGetCachedLinkState(DIAX_ADAPTER_NODE* node);
// The last payload mismatch while one is stored, else NULL.
DIAX_CORRUPTED_PACKET_DATA* DiaxGetCorruptedPacketData(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The multi-adapter transmit/receive list (16 entries, filled from the front).

extern DIAX_TXRX_LIST_ENTRY Global_AdapterTxrxList[DIAX_TXRX_LIST_SIZE];
extern UINT32 Global_TxRxAdapterCount;

DIAX_TXRX_LIST_ENTRY* DiaxGetAdapterMultiTxrxList();
UINT32 DiaxGetAdapterMultiTxrxListSize();
HWX_STATUS DiaxClearTxRxList();
// 1 for a NULL node or address; DIAX_TXRX_LIST_FULL when the list is full.
HWX_STATUS DiaxAddAdapterToTxRxList(DIAX_ADAPTER_NODE* node, const UINT8* macAddress, UINT32 role);

// ---------------------------------------------------------------------------
// The node's periodic transmit/receive callback.

// 1 for a NULL callback or an interval of 0; DIAX_CALLBACK_NOT_REGISTERED when one is
// registered already.
HWX_STATUS DiaxRegisterTxRxCallback(DIAX_ADAPTER_NODE* node, HWX_TIMER_CALLBACK callback,
                                    UINT32 intervalMilliseconds, void* context);
// Clears the callback: 0, or DIAX_CALLBACK_NOT_REGISTERED when none was registered.
HWX_STATUS DiaxUnregisterTxRxCallback(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The node's packet description: the headers of its next test packet, a
// list of up to eight records, innermost first. A node initialised without
// transmit/receive resources has no description: these operations then do
// nothing (NULL, 0).

// Empties the header list; the fabric tag, the sequence numbers and the
// header-length switch stay. Answers 0.
HWX_STATUS DiaxClearProtocolInfo(DIAX_ADAPTER_NODE* node);
// Appends the default header of the kind (a DIAX_PACKET_TYPE header code),
// its protocol field taken from the header inside it, and answers the
// record; NULL when the list is full. For a kind this operation does not
// create the free record is answered untouched (it stays free).
DIAX_PROTOCOL_HEADER* DiaxAddProtocol(DIAX_ADAPTER_NODE* node, UINT32 kind);
// The same for a PTPv2 header with the given message type and sequence id.
DIAX_PROTOCOL_HEADER* DiaxAddFormattedPtpHeader(DIAX_ADAPTER_NODE* node, UINT8 messageType,
                                                UINT16 sequenceId);
// Appends an extension header of dataLength bytes (NULL data: zeros) to an
// IPv6 record, padded to 8 bytes, and chains the next-header bytes through
// it: type code 0 hop-by-hop, 1 destination options, 2 routing, 3 AH, 4 ESP,
// 5 fragment (other codes name 254). 1 for a NULL record or one that is not
// IPv6; HWX_STATUS_NOT_ENOUGH_SPACE, the record unchanged, when the length byte cannot hold
// the length or the header does not fit in the 2,048-byte extension area.
HWX_STATUS DiaxAddIpV6ExtensionHeader(DIAX_PROTOCOL_HEADER* record, UINT32 dataLength,
                                      const UINT8* data, UINT32 typeCode);
// Appends one chunk to the first SCTP record of the list: type code 0-14 the
// chunk types DATA to SHUTDOWN COMPLETE, 15 PAD, 16 type 254, others 255.
// The payload is the given data (as much of it as the payload takes) or,
// without data, the block's payload pattern; its length is random with
// GenerateRandomPacketSize and no data, PacketSize - 62 without
// GenerateRandomPacketSize, else dataLength, and at least 2. 1 for a NULL
// node or block or a list without an SCTP record; HWX_STATUS_NOT_ENOUGH_SPACE, nothing
// changed, when the chunk would not fit in the 65,536-byte chunk area or its
// 16-bit total.
HWX_STATUS DiaxAddSctpChunk(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8 flags,
                            UINT32 typeCode, const UINT8* data, UINT32 dataLength);
// The length of the headers in the list when it holds any; else the fixed
// header size of the packet type (0 for types without one).
UINT16 DiaxGetHeaderSize(DIAX_ADAPTER_NODE* node, UINT32 packetType);
// The IPv4 address of dotted-decimal text, the first number in the most
// significant byte ("10.1" is 0x0A010000); 0 for NULL, an empty first number
// or a number above 255.
UINT32 DiaxAddIpV4Address(const CHAR* text);

// Builds one frame from the node's header list as the caller left it into
// buffer (16,384 bytes): lengths, headers, the payload pattern of the
// block's PacketFormat (or the user data), padding, checksums and network
// byte order; hands the frame's offload context to the adapter and advances
// the packet sequence number. Answers the frame length, 0 when it could not
// be built.
UINT16 DiaxBuildProtocolPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const void* userData, UINT16 userDataLength, UINT8* buffer);
// Builds a 60-byte flow-control frame to the destination (NULL: all ones)
// from the node's MAC address: type 0 an 802.3x pause (time: parameters[0]),
// 1 a class-based pause (class-enable vector parameters[0], the eight times
// parameters[1..8]), 2 a BCN frame, any other a pause of time 0; without
// parameters the values are 0. Answers 60, 0 for a NULL node or buffer.
UINT16 DiaxBuildFlowControlFrame(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 type,
                                 const UINT32* parameters, UINT8* buffer);

// ---------------------------------------------------------------------------
// The transmit/receive parameter block.

// A zeroed block from the library allocator (NULL when memory is short); with
// defaults also ClearStatsCounts and the test frame's PacketFormat. The caller
// frees it with _HwxFreeMemory.
DIAX_TXRX_PARAMETERS* DiaxAllocateTxrxParametersStructure(BOOLEAN defaults);
// Every field of the block, one debug line each (debug area 0x18).
void DiaxDebugPrintTxrxParametersStructure(DIAX_TXRX_PARAMETERS* parameters);
// The number of per-queue workers a threaded test runs: 1 unless
// EnableThreadedTxrx is on and Threads is above 1; then Threads, at most the
// smaller queue count of the two directions and the processors.
UINT32 DiaxGetTxrxThreadCount(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters);

// ---------------------------------------------------------------------------
// The function table's wrappers. Each calls one slot with the node followed by
// its own arguments and answers the slot's answer: 1 for a NULL node or a
// NULL argument its comment names, 0xC86A0003 ("Not Implemented") when the
// family left the slot empty. Wrappers marked "status" hold the node's test
// status at 1 during the call and 0 after; "reset" resets the adapter first;
// "not ready" answers 0xC86B600C ("Adapter not ready") without calling the
// slot when that reset fails; "stop" sets a given stop flag to 0 first;
// "traced" writes a debug line (mask 0x100000) before the call and one with
// the answer and its description after it.

HWX_STATUS DiaxCalculateCurrentWireSpeed(DIAX_ADAPTER_NODE* node, void* value);
// bytes is checked.
HWX_STATUS DiaxGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS DiaxGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// The extended loopback slot in MAC or PHY mode; stopFlag is checked, and 1
// answers when it is already 1.
HWX_STATUS DiaxPreconfiguredExtendedMacLoopbackTest(DIAX_ADAPTER_NODE* node,
                                                    DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxPreconfiguredExtendedPhyLoopbackTest(DIAX_ADAPTER_NODE* node,
                                                    DIAX_STOP_FLAG* stopFlag);
// FALSE for a NULL node or an empty slot.
BOOLEAN DiaxIsDesSupported(DIAX_ADAPTER_NODE* node, UINT32 cipherType);
// quality is checked.
HWX_STATUS DiaxGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality, DIAX_CABLE_RESULT* result);
// All three are checked; without the family's status (an empty slot, or a
// slot answering HWX_STATUS_NOT_IMPLEMENTED) they become 0, 1 and 0 and HWX_STATUS_NOT_IMPLEMENTED
// answers.
HWX_STATUS DiaxGetMrxStatus(DIAX_ADAPTER_NODE* node, UINT32* state, UINT32* code,
                            UINT32* firmwareCodes);
HWX_STATUS DiaxTestTripgateFilter(DIAX_ADAPTER_NODE* node, void* value);
// stats is checked.
HWX_STATUS DiaxGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats);
HWX_STATUS DiaxSetMacAddressPacketClassification(DIAX_ADAPTER_NODE* node, UINT32 classification,
                                                 BOOLEAN enable);
HWX_STATUS DiaxTestPhyPowerDown(DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxTestLinkDisconnect(DIAX_ADAPTER_NODE* node, BOOLEAN prepare, void* value);
// stopFlag is checked.
HWX_STATUS DiaxTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// stopFlag is checked, and 1 answers when it is already 1.
HWX_STATUS DiaxPreconfiguredRxFilterTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestFanFailure(DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxCheckHwAlarm(DIAX_ADAPTER_NODE* node, void* value);
HWX_STATUS DiaxTestOverheatingAlarms(DIAX_ADAPTER_NODE* node);
// stopFlag is checked.
HWX_STATUS DiaxTestEee(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                       DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxPreconfiguredPeBasicTest(DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxTestAutoload(DIAX_ADAPTER_NODE* node, void* value);
HWX_STATUS DiaxPreconfiguredIwarpLoopbackTest(DIAX_ADAPTER_NODE* node, void* value);
// The tunnel filters' set-up and removal, each after the debug line
// "\nSetting device filters for cloud traffic\n".
HWX_STATUS DiaxConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                  DIAX_TXRX_PARAMETERS* parameters);
HWX_STATUS DiaxCleanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                DIAX_TXRX_PARAMETERS* parameters);
// stopFlag is checked.
HWX_STATUS DiaxTestPushMode(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// 0xC86A0008 ("Status not set") for a NULL node or record.
HWX_STATUS DiaxGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats);
// Status, traced.
HWX_STATUS DiaxTestFlashSecurity(DIAX_ADAPTER_NODE* node);
// Traced.
HWX_STATUS DiaxTestMrx(DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxTestFirmwareInterface(DIAX_ADAPTER_NODE* node);
// Status, traced.
HWX_STATUS DiaxTestAdapterMsiXInterrupt(DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
// Status, traced; the node's statistics are cleared first; without a stop
// flag the slot gets a local one that stays 0.
HWX_STATUS DiaxTestExternalLoopback(DIAX_ADAPTER_NODE* node,
                                    DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                    DIAX_STOP_FLAG* stopFlag);
// Status, reset, not ready, traced.
HWX_STATUS DiaxTestEeprom(DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxTestShadowRam(DIAX_ADAPTER_NODE* node);
// Status, reset, not ready, stop, traced.
HWX_STATUS DiaxTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                    DIAX_STOP_FLAG* stopFlag);
// Status, reset, not ready, stop; the slot gets the node alone.
HWX_STATUS DiaxTestForModem(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Status, reset, not ready, stop.
HWX_STATUS DiaxTestIPSecurity(DIAX_ADAPTER_NODE* node, void* parameters, DIAX_STOP_FLAG* stopFlag);
// The Qav tests (ids 51 to 54) of one slot: status, reset, not ready,
// traced.
HWX_STATUS DiaxTestQavBandwidth1Q(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestQavBandwidth2Q(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestQavPriority(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestQavFetchConst(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag);
// Status, reset, traced; a failed reset answers 1 without calling the slot.
HWX_STATUS DiaxTestDmac(DIAX_ADAPTER_NODE* node);
// Reset (its answer ignored); without a stop flag the slot gets a local one
// that stays 0.
HWX_STATUS DiaxTestMemoryShorts(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxTestEcc(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Status, reset (its answer ignored), stop; without the family's test (an
// empty slot, or a slot answering 0xC86A0003) the debug line "TDR not
// supported by this adapter\n" and 0xC86A0003.
HWX_STATUS DiaxTestTdr(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Wrappers without a slot of their own.

// Always HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS DiaxGetCableDiagnostics();
// The fan test, whose failure (not 0, not HWX_STATUS_NOT_IMPLEMENTED) is the answer; else
// the overheating test, with HWX_STATUS_NOT_IMPLEMENTED answered as 0.
HWX_STATUS DiaxTestHwAlarm(DIAX_ADAPTER_NODE* node);
// Resets the adapter again and again, counting into *counter (when given),
// until the stop flag (set to 0 first) is 1, which only another party (the
// periodic timer callback) sets; 0, or 1 when handle or stopFlag is NULL.
HWX_STATUS DiaxPerformResetLoop(HWX_ADAPTER_HANDLE* handle, DIAX_STOP_FLAG* stopFlag,
                                UINT32* counter);
// The PHY extended loopback when the node prefers PHY or transceiver
// loopback, else the MAC one when the adapter lists the MAC loopback test,
// else HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS DiaxPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                                 void* value);
// Zeroes the node's diagnostics statistics and clears the adapter's and the
// receive queues' counters; 0.
HWX_STATUS DiaxClearAdapterStatistics(DIAX_ADAPTER_NODE* node);
// One command packet to a peer; node and destination are checked.
HWX_STATUS DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                 const void* data, UINT32 size);
// Listens for a spanning-tree bridge frame.
HWX_STATUS DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32 milliseconds, BOOLEAN* found,
                                   DIAX_STOP_FLAG* stopFlag);

// Register scripts: text files of reads, compares, writes and delays, run
// against the node's adapter. A script file must be a regular file of at
// most 1 MiB, not reached through a symbolic link; any other path is a file
// that cannot be opened: DIAX_SCRIPT_SYNTAX_ERROR, and the node's script stays as it was.
// Otherwise the node's script is replaced by the file's; a syntax error
// answers DIAX_SCRIPT_SYNTAX_ERROR with its line through line (when given) and leaves the
// node without a script. 1 for a NULL node or path.
HWX_STATUS DiaxParseScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path, UINT32* line);
// Parses the file and runs the script: 0 when every compare held, else
// DIAX_REGISTER_TEST_FAILED (a failed compare) or the status of an access the library
// refused, with the offset, the value read (compares only) and the line
// through the pointers given.
HWX_STATUS DiaxTestRegistersFromScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path,
                                           UINT32* failedOffset, UINT32* failedValue,
                                           UINT32* failedLine);
// Runs the node's script as it stands.
HWX_STATUS DiaxTestRegistersFromScriptStructure(DIAX_ADAPTER_NODE* node, UINT32* failedOffset,
                                                UINT32* failedValue, UINT32* failedLine);
// The register matrix test over the caller's rows; 1 for a NULL node or
// rows; without a stop flag a local one that stays 0.
HWX_STATUS DiaxTestAdapterRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                              DIAX_REGISTER_MATRIX_ENTRY* rows, UINT32 rowCount,
                                              DIAX_STOP_FLAG* stopFlag);
// One sender/responder run between two nodes; the user-data length is cut
// to 16 bits.
HWX_STATUS DiaxTestDualAdapterSenderResponder(DIAX_ADAPTER_NODE* sender,
                                              DIAX_ADAPTER_NODE* responder,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              HWX_LINK_SETTINGS* settings, UINT32 userDataLength,
                                              void* userData, DIAX_STOP_FLAG* stopFlag);
// The serial-link lanes of the node that handle's adapter belongs to.
HWX_STATUS DiaxSetIeeeHssLanes(HWX_ADAPTER_HANDLE handle, UINT32 request);
HWX_STATUS DiaxGetIeeeHssLanes(HWX_ADAPTER_HANDLE handle, UINT8* lanes);
// A serial-link or IEEE PHY test mode held until the stop flag is 1; node
// and stopFlag are checked.
HWX_STATUS DiaxPerformIeeeHssTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1,
                                  UINT32 value2, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS DiaxPerformIeeeTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag);
// The milliseconds to a stable link (0xFFFFFFFF: none); 0 for a NULL node.
UINT32 DiaxTestTimeToLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                          DIAX_STOP_FLAG* stopFlag);
// TRUE once the link is valid, FALSE at the deadline (0: 20,000 ms), on stop
// or for a NULL node; without a stop flag a local one that stays 0.
BOOLEAN DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                  UINT32 milliseconds);

// Builds one test frame into buffer and answers its length; 0 for a NULL
// node, block or buffer. A NULL destination is broadcast. The user-data
// length and the frame are cut to 16,384 bytes, so the frame fits the buffer.
UINT16 DiaxBuildPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       const UINT8* destination, UINT32 userDataLength, const void* userData,
                       UINT8* buffer);
// Builds a frame of the packet type and payload pattern to the destination
// given as 12 hexadecimal characters (NULL: "FFFFFFFFFFFF", broadcast); 0 for
// a NULL node or buffer, or a destination that is not 12 hexadecimal
// characters.
UINT16 DiaxBuildSimplePacket(DIAX_ADAPTER_NODE* node, const CHAR* destination, UINT8 packetType,
                             UINT16 pattern, UINT32 frameSize, const void* userData,
                             UINT16 userDataLength, UINT8* buffer);
// Transmit and receive across the multi-adapter list: DIAX_TXRX_LIST_EMPTY when the
// list is empty, 1 for a NULL block.
HWX_STATUS DiaxTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                     HWX_LINK_SETTINGS* settings,
                                                     UINT16 userDataLength, void* userData,
                                                     DIAX_STOP_FLAG* stopFlag);

// The generic diagnostics engine's shared pieces: the node's register-test
// script list, the node's random table with the process-wide seeding of the
// C library generator and the receive queues' counters; and the engine's
// test bodies that the front end calls. The traffic engine itself is
// diaxengine.h.
#pragma once

#include <array>
#include <cstdio>
#include <span>

#include "diax/diaxtypes.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwx/hwx.h"


// The pattern tests' five patterns in pass order; the one at
// DIAX_RANDOM_PATTERN is drawn afresh (_DiaxRandomPattern) for each pass.
inline constexpr std::array<UINT32, 5> DIAX_TEST_PATTERNS{0x5A5A5A5A, 0xA5A5A5A5, 0, 0x00000000,
                                                          0xFFFFFFFF};
inline constexpr size_t DIAX_RANDOM_PATTERN = 2;
// A 32-bit pattern from two calls of the C library generator (seeded
// first), each scaled to a 16-bit half; the first call gives the upper half.
UINT32 _DiaxRandomPattern();
// On the vnq_wkr and vnq_wks chipset parts switches the packet buffers' ECC
// off first (left off; a refused switch is the answer, nothing tested).
// Writes five patterns (0x5A5A5A5A, 0xA5A5A5A5, a random one, 0, all ones)
// to each of the FIFO's first DwordCount dwords, reading each back at once
// and once more after a difference; a pattern stops at a dword that still
// differs (DIAX_FIFO_TEST_FAILED) and the next one runs. No pattern starts once the stop
// flag is 1. 0 when every dword read back.
HWX_STATUS _DiaxFifoPatternTest(DIAX_ADAPTER_NODE* node, UINT32 DwordCount,
                                DIAX_STOP_FLAG* StopFlag);
// Stops the adapter and runs the pattern test over the whole FIFO.
HWX_STATUS _DiaxGenericTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* StopFlag);
// The adapter's link settings now (their Size set).
HWX_LINK_SETTINGS _DiaxCurrentLinkSettings(HWX_ADAPTER_HANDLE handle);
// Ends a loopback test: no loopback on the link, the adapter stopped.
void _DiaxLeaveLoopback(HWX_ADAPTER_HANDLE handle, HWX_LINK_SETTINGS* settings);
// A family's loopback test in a mode: the adapter's statistics cleared and
// the adapter started, the settings (the adapter's own when none are given)
// set to the mode, the family's loopback body run with them, and the test
// left as _DiaxLeaveLoopback leaves it. The body's status; 1 for a NULL node.
HWX_STATUS _DiaxRunLoopbackInMode(DIAX_FUNC_LOOPBACK body, DIAX_ADAPTER_NODE* node,
                                  DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS* settings,
                                  UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                                  HWX_LOOPBACK_MODE mode);
// A family loopback body's pass: the lock-step test with the transmit and
// receive units switched on around it (5 ms to settle before they go off);
// the pass's status, or DIAX_NO_PACKETS_TRANSFERRED with "<body>: Zero
// packets sent" when nothing was sent. A NULL stop flag runs to the end.
HWX_STATUS _DiaxLockStepWithUnits(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                                  const CHAR* body);
// The passes a loopback body makes after missed frames: 3, or one per 5,000
// frames of PacketsToSend from 20,000 frames on.
UINT32 _DiaxLoopbackRetryLimit(const DIAX_TXRX_PARAMETERS& parameters);
// How a loopback body goes on after a run of the lock-step test.
enum DIAX_NEXT_RUN : UINT32 {
  DIAX_RUNS_END,           // the runs end with the run's status
  DIAX_RUN_AGAIN,          // the next run follows at once
  DIAX_RUN_AFTER_RESTART,  // the adapter restarts first, within the limit
};
// A run of the lock-step test as a family's retry condition sees it: its
// status, the frames the node counted sent before it, the restarts so far
// and the stop flag after it.
struct DIAX_RUN_RESULT {
  HWX_STATUS Status;
  UINT64 SentBefore;
  UINT64 Restarts;
  UINT32 Stop;
};
using DIAX_RETRY_CONDITION = DIAX_NEXT_RUN (*)(const DIAX_ADAPTER_NODE* node,
                                               const DIAX_TXRX_PARAMETERS& block,
                                               const DIAX_RUN_RESULT& run);
// The usual condition: a restart after a run that missed a frame
// (DIAX_EXPECTED_PACKET_NOT_RECEIVED) having sent at least 2 frames, unless
// the stop flag is 1; else the runs end.
DIAX_NEXT_RUN _DiaxRestartAfterMissedFrame(const DIAX_ADAPTER_NODE* node,
                                           const DIAX_TXRX_PARAMETERS& block,
                                           const DIAX_RUN_RESULT& run);
// A family's retries of the lock-step test in its loopback body.
struct DIAX_LOCKSTEP_RETRIES {
  // What follows a run.
  DIAX_RETRY_CONDITION Condition;
  // The runs go on while this count of the node's is below the block's
  // PacketsToSend; with FirstAlways the first run is made whatever it is.
  UINT64 DIAX_DIAGS_STATS::*Until;
  BOOLEAN FirstAlways = FALSE;
  // Each run sends the block's PacketsToSend less this count of the node's,
  // so that the test sends PacketsToSend frames in all.
  UINT64 DIAX_DIAGS_STATS::*SentFrom;
  // A restart counts against the limit before the adapter restarts (at most
  // limit restarts); else after it (one restart more).
  BOOLEAN CountBeforeRestart = FALSE;
  // The adapter restarts with the run's block (else without a block).
  BOOLEAN RestartWithBlock = FALSE;
  // Readies the run's block before each run (NULL: nothing to ready).
  void (*PrepareRun)(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* run) = nullptr;
  // The runs made at most for the block; the restart after the last still
  // happens (NULL: no bound but the counts and the limit).
  UINT64 (*RunsAtMost)(const DIAX_TXRX_PARAMETERS& block) = nullptr;
  // The lines of a restart (with the frames sent so far), of the limit
  // reached and of too many bad frames counted by the hardware.
  const CHAR* RestartLine;
  const CHAR* TooManyLine;
  const CHAR* HwErrorLine;
};
// The runs of a loopback body's lock-step test to the destination with the
// block. When the family's condition asks for a restart, the runs end
// instead when (with StopOnHwStatError) the hardware counted more bad frames
// than HwStatErrorThreshold ("Errors: %d" traced), or when the restarts pass
// limit; else the adapter is restarted for the test with the settings and
// the frames lost in flight no longer count as sent. The last run's status.
HWX_STATUS _DiaxRetryLockStep(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& block,
                              UINT32 limit, UINT8* destination, HWX_LINK_SETTINGS* settings,
                              UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                              const DIAX_LOCKSTEP_RETRIES& retries);
// How a family's loopback body checks that its loopback mode took.
enum DIAX_MODE_CHECK : UINT32 {
  DIAX_MODE_UNCHECKED,   // not checked: the link reset reports no link state
  DIAX_MODE_FROM_RESET,  // the link state the link reset reported
  DIAX_MODE_READ_AGAIN,  // the link state read again once the set-up is done
};
// A family's loopback body (slot 0) as _DiaxRunLoopbackBody runs it.
struct DIAX_LOOPBACK_BODY {
  // "Entering <Name>" is traced first when TracesEntry.
  const CHAR* Name;
  BOOLEAN TracesEntry = FALSE;
  // Shapes the runs' block, a copy of the caller's (NULL: the copy as it is).
  void (*ShapeBlock)(const DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& settings,
                     DIAX_TXRX_PARAMETERS* block) = nullptr;
  // Where the frames go.
  UINT8* (*Destination)(DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& settings);
  // The set-up into the settings' loopback mode. With StartsForTest the
  // adapter is started for the test with the block and the settings, its
  // units on. Else the random table is shuffled when the caller's block asks
  // for random data, the link is reset with the settings, AfterLinkReset
  // (when given) follows, the node's statistics are cleared when the block
  // asks, and the units go on once the mode is checked.
  BOOLEAN StartsForTest = FALSE;
  void (*AfterLinkReset)(HWX_ADAPTER_HANDLE handle) = nullptr;
  // A mode that did not take ends the body with DIAX_LOOPBACK_MODE_NOT_SET
  // and "Failing loopbackmode because loopback state could not be
  // established" (and, with TracesModes, the modes asked for and got); the
  // units started for the test go off again.
  DIAX_MODE_CHECK Check;
  BOOLEAN TracesModes = FALSE;
  DIAX_LOCKSTEP_RETRIES Retries;
  // The end: the units off, with StatsBytes not 0 after 5 ms to settle and
  // followed by that many bytes of the adapter's statistics into the node's
  // block; a passing body that sent nothing traces ZeroSentLine and answers
  // DIAX_NO_PACKETS_TRANSFERRED.
  UINT32 StatsBytes = 0;
  const CHAR* ZeroSentLine;
};
// A family's loopback body: 1 for a NULL node, block or settings; the
// set-up into the loopback mode, the lock-step runs with their retries
// (within _DiaxLoopbackRetryLimit of the caller's block) and the end, as
// the family's table asks. A NULL stop flag runs to the end.
HWX_STATUS _DiaxRunLoopbackBody(const DIAX_LOOPBACK_BODY& body, DIAX_ADAPTER_NODE* node,
                                DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS* settings,
                                UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag);
// The port's own address, where most bodies send their frames.
UINT8* _DiaxOwnAddress(DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& settings);
// The preconfigured loopback's block: 50,000 frames of random size (64 to
// 4,096 bytes) and data, all verified, the adapter reset, a missed frame
// resent, a hardware error ending the retries.
constexpr DIAX_TXRX_PARAMETERS DiaxPreconfiguredLoopbackBlock() {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = 50000;
  block.PacketSize = 1008;
  block.GenerateRandomPacketSize = TRUE;
  block.MinRandomPacketSize = 64;
  block.MaxRandomPacketSize = 4096;
  block.GenerateRandomPacketData = TRUE;
  block.GenerateRandomPayloadData = TRUE;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  block.PacketVerifyPercentage = 100;
  block.VerifyReceiveData = TRUE;
  block.ClearStatsCounts = TRUE;
  block.StopOnDescWbError = TRUE;
  block.ConfirmEveryTransmit = TRUE;
  block.StopOnHwStatError = TRUE;
  block.HwStatErrorThreshold = 1;
  block.DiagTestMaxMissingPackets = 10;
  block.ContinueOnMissingPacket = TRUE;
  block.DontResetAdapter = FALSE;
  return block;
}
constexpr DIAX_TXRX_PARAMETERS DIAX_PRECONFIGURED_LOOPBACK_BLOCK = DiaxPreconfiguredLoopbackBlock();
// A preconfigured loopback test: the link settings kept; with tso the front
// end's TSO test, else the family's loopback (with phy its PHY-side form)
// with the family's traces, its status traced; then no reset delay, the
// kept settings back without loopback and the adapter stopped. The test's
// status.
using DIAX_PRECONFIGURED_LOOPBACK = HWX_STATUS (*)(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                   DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxRunPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, BOOLEAN phy, BOOLEAN tso,
                                         DIAX_STOP_FLAG* stopFlag,
                                         DIAX_PRECONFIGURED_LOOPBACK loopback);
// The link of an external-loopback pass: the external loopback with the
// speed forced, autonegotiating when autoNeg.
HWX_LINK_SETTINGS _DiaxExternalLoopbackLink(HWX_SPEED_DUPLEX forced, BOOLEAN autoNeg);
// An external-loopback pass's block: packets frames of 1,008 bytes, sent
// and received, each confirmed and verified, the statistics cleared.
constexpr DIAX_TXRX_PARAMETERS DiaxExternalLoopbackBlock(UINT32 packets) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = packets;
  block.PacketsToReceive = packets;
  block.PacketSize = 1008;
  block.PacketFormat = 0xFFFFFFFFFF020000;
  block.ClearStatsCounts = TRUE;
  block.VerifyReceiveData = TRUE;
  block.ConfirmEveryTransmit = TRUE;
  return block;
}
// A speed of an external-loopback request: the capability that lets it run,
// its count in the request and what the family's pass takes for it.
struct DIAX_EXTERNAL_SPEED {
  HWX_SPEED_DUPLEX Capability;
  UINT32 DIAX_EXTERNAL_LOOPBACK_REQUEST::*Count;
  UINT32 Pass;
};
// A family's pass at one speed (its Pass value), with its count.
using DIAX_EXTERNAL_PASS = HWX_STATUS (*)(DIAX_ADAPTER_NODE* node, UINT32 pass, UINT32 packets,
                                          CHAR* message, DIAX_STOP_FLAG* stopFlag);
// An external-loopback test over the family's speeds in their order: 1 for
// a NULL request or one without a count of them ("Incorrect number of
// packets set for all supported speeds"); else the message (when given)
// emptied and a pass for each speed both capable and counted, up to the
// first failure. All passed: "ExternalLoopback test - successful." and 0;
// else the failure line (a format taking the status text) and the status,
// 1 when no speed ran.
HWX_STATUS _DiaxRunExternalLoopbackSpeeds(DIAX_ADAPTER_NODE* node,
                                          const DIAX_EXTERNAL_LOOPBACK_REQUEST* request,
                                          std::span<const DIAX_EXTERNAL_SPEED> speeds,
                                          HWX_SPEED_DUPLEX capabilities, DIAX_EXTERNAL_PASS pass,
                                          const CHAR* failureLine, CHAR* message,
                                          DIAX_STOP_FLAG* stopFlag);
// One external-loopback pass at megabits: the current link settings are
// kept, the statistics cleared, then up to five management-tolerant
// lock-step runs of the block to the destination, each after an adapter
// reset and a link reset with the link, both units on (a run that missed a
// frame or found no link is tried again). A pass whose last run answered 0
// still fails with DIAX_EXTERNAL_LOOPBACK_FAILED unless frames were verified
// without an error; the kept settings come back without loopback and the
// adapter stops; a stop flag of 1 answers DIAX_OPERATOR_TERMINATION. A stop
// or a failure is appended to the message (80 characters, or NULL) and
// traced.
HWX_STATUS _DiaxRunExternalLoopbackPass(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                        const HWX_LINK_SETTINGS& link,
                                        DIAX_TXRX_PARAMETERS* block, UINT8* destination,
                                        CHAR* message, DIAX_STOP_FLAG* stopFlag);
// The report of an external-loopback pass at megabits that answered status:
// a stop flag of 1 answers DIAX_OPERATOR_TERMINATION; the stop or a failure
// is appended to the message (80 characters, or NULL) and traced.
HWX_STATUS _DiaxReportExternalLoopbackPass(UINT32 megabits, HWX_STATUS status, CHAR* message,
                                           const DIAX_STOP_FLAG* stopFlag);
// Stops the adapter; the stored checksum word against the computed checksum
// (DIAX_EEPROM_TEST_FAILED), then the family's size word (DIAX_EEPROM_UNCONFIGURED unless it
// answers 0 or has no check).
HWX_STATUS _DiaxGenericTestEeprom(DIAX_ADAPTER_NODE* node, UINT16 ChecksumWord);
// The write-back test of the NVM's boot configuration word (0x30), only
// while tests that write the NVM are allowed (else one debug line and
// HWX_STATUS_NOT_IMPLEMENTED, nothing written). The word is read before
// anything is written (a failed read answers DIAX_EEPROM_TEST_FAILED); 0xDEAD
// is written, the checksum updated and the word read back after 100 ms.
// Once it has written, the saved value and the checksum are restored on
// every path and the word and a valid checksum checked: either failing is
// the "may be corrupted" line and DIAX_EEPROM_TEST_FAILED. Else the test
// write's verdict: 0, or DIAX_EEPROM_TEST_FAILED.
HWX_STATUS _DiaxTestNvmWordWrite(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// Register scripts (diaxdiag_script.cpp): a list of reads, compares, writes
// and delays on the node, parsed from a text file or built in code.

// Frees every element of the node's register-script list, head first, and
// leaves the list empty; answers 0.
HWX_STATUS _DiaxFreeRegisterScriptStructure(DIAX_ADAPTER_NODE* node);
// Appends one element at the list's tail: 0, or HWX_STATUS_RESOURCE_ALLOCATION_FAILED without
// memory.
HWX_STATUS _DiaxAddRegisterScriptNode(DIAX_ADAPTER_NODE* node, UINT32 operation, UINT32 memoryType,
                                      UINT32 offset, UINT32 value, UINT32 mask, UINT32 line);
// Parses the open script text onto the node's list: 0 at the end of the
// file; at the first bad line DIAX_SCRIPT_SYNTAX_ERROR (HWX_STATUS_RESOURCE_ALLOCATION_FAILED when
// an element cannot be allocated) with that line's number through line (when given), and the list
// emptied, so that a half-read script never runs.
HWX_STATUS _DiaxParseOpenScriptFile(DIAX_ADAPTER_NODE* node, FILE* file, UINT32* line);
// Runs the node's list in order: 0 when it is empty or every compare held;
// DIAX_REGISTER_TEST_FAILED at the first failed compare (its offset, the value read and its
// line go through the pointers given). An access the library refuses ends
// the run with its status, the offset and the line; an element of a memory
// without an access (msix, or an unknown type) with HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _DiaxTestRegistersFromScriptStructure(DIAX_ADAPTER_NODE* node, UINT32* failedOffset,
                                                 UINT32* failedValue, UINT32* failedLine);
// Bits 0..bitCount-1 from newValue where mask has a 1, else from oldValue;
// bits from bitCount up are 0.
UINT32 _DiaxSetBitsWithMask(UINT32 oldValue, UINT32 newValue, UINT32 mask, UINT32 bitCount);
// FALSE at the lowest bit below bitCount where mask has a 1 and the values
// differ (that bit is traced); TRUE otherwise.
BOOLEAN _DiaxCompareBitsWithMask(UINT32 a, UINT32 b, UINT32 mask, UINT32 bitCount);

// ---------------------------------------------------------------------------
// Register matrix and pattern tests (diaxdiag_registers.cpp).

// Each row (Write 1: written first; Passed non-zero on entry: not read)
// compared as (read AND Mask) == ExpectedValue: 0 when every compared row
// matched, DIAX_REGISTER_TEST_FAILED when one did not. The stop flag is looked at before
// every row after the first; a row count of 0 or a raised flag answers 0.
HWX_STATUS _DiaxGenericTestAdapterRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                                      DIAX_REGISTER_MATRIX_ENTRY* rows,
                                                      UINT32 rowCount, DIAX_STOP_FLAG* stopFlag);
// The same over PHY registers (page << 16 | register), each written row
// restored afterwards; a failed PHY access of the test ends it with
// DIAX_REGISTER_TEST_FAILED at once.
HWX_STATUS _DiaxGenericTestPhyRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                                  DIAX_REGISTER_MATRIX_ENTRY* rows, UINT32 rowCount,
                                                  DIAX_STOP_FLAG* stopFlag);
// Up to 50 passes of five patterns (0x5A5A5A5A, 0xA5A5A5A5, a fresh random
// value, 0, all ones) over count registers from reg: the error count of the
// first pass with errors, 0 when all matched or the stop flag ended it.
UINT32 _DiaxPatternTest(DIAX_ADAPTER_NODE* node, UINT32 reg, UINT32 readMask, UINT32 writeMask,
                        UINT32 count, DIAX_STOP_FLAG* stopFlag);
// Writes value to count registers from offset, stride bytes apart, reading
// each back: the number that did not read (value AND mask).
UINT32 _DiaxBlockMemoryTest(DIAX_ADAPTER_NODE* node, UINT32 offset, UINT32 value, UINT32 mask,
                            UINT32 count, UINT32 stride, DIAX_STOP_FLAG* stopFlag);


// ---------------------------------------------------------------------------
// MSI and MSI-X interrupt tests (diaxdiag_interrupts.cpp), on the node's
// capability offsets and vector records.

// With setup, switches the function to MSI (enableMsi: MSI-X off, then MSI
// on) or to MSI-X (MSI off, then MSI-X on), each control dword saved through
// its pointer when given; without setup writes the saved dwords back (MSI-X
// first), each only when its pointer is given. A capability at offset 0 is
// left alone. A write that does not read back is made again 10 ms later,
// five writes at most, and then accepted. Always 0.
HWX_STATUS _DiaxGenericSetMsiTypeInterrupts(DIAX_ADAPTER_NODE* node, BOOLEAN enableMsi,
                                            BOOLEAN setup, UINT32* savedMsiControl,
                                            UINT32* savedMsixControl);
// With setup, saves the four table dwords of every vector of the node into
// savedTable (four per vector, in order), programs each vector from its
// record (unmasked) and clears its test word; without setup writes the saved
// entries back, vector control first. 1 us after every table access.
void _DiaxGenericSetupAndRestoreMsix(DIAX_ADAPTER_NODE* node, UINT32* savedTable, BOOLEAN setup);
// Frees what DiaxSetExtendedInterruptCapabilities prepared: the two DMA
// pages and the vector records (count 0 again).
void _DiaxFreeExtendedInterruptCapabilities(DIAX_ADAPTER_NODE* node);
// The MSI test: points the MSI capability at the node's MSI test word with
// message data 0xBEEF and fires every cause bit named in causeEnabled through
// the family's cause-set register; 0, or DIAX_INTERRUPT_TEST_FAILED at the first cause that
// does not latch or whose message did not arrive. The MSI and MSI-X settings
// and the MSI address and data are restored in every case.
HWX_STATUS _DiaxGenericTestMsiInterrupts(DIAX_ADAPTER_NODE* node, UINT32 causeReadRegister,
                                         UINT32 causeSetRegister, UINT32 maskClearRegister,
                                         UINT32 maskSetRegister, const UINT8 causeEnabled[32]);

// ---------------------------------------------------------------------------
// The peer protocol (diaxdiag_peer.cpp): command frames, the responder, the
// sender side and the two-adapter tests.

// Sends a command frame (DIAX_COMMAND_PACKET) with the code and, when data is
// given, size bytes of it from byte 30, on transmit queue 0 with a 500 ms
// confirm: the transmit's status. 1 for a NULL node or destination, more
// than 70 data bytes (nothing is sent) or no memory.
HWX_STATUS _DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                  const void* data, UINT32 size);
// The command code of a received frame of length bytes: 0 unless it holds the
// tag and the code (30 bytes) and is a command frame.
UINT32 _DiaxCommandOfFrame(const UINT8* frame, UINT32 length);

// The responder: until the stop flag (or a stop command) echoes every test
// frame and unknown command back to its source from the node's address
// (unchanged with SmartEchoDisabled), counting it in PacketsReceived, and
// acts on the reset, stop, clear-statistics and IEEE-statistics commands
// (never echoed) that are addressed to the node and, when the block names
// a peer (RestrictToExpectedSource with a non-zero ExpectedSourceAddress),
// come from it; others are dropped. The frames are awaited 1 ms at a time.
// The answer is _DiaxDetermineSenderResults; DIAX_TRANSMIT_FAILURE without memory; 1
// for a NULL node, block or stop flag. The link settings are not used.
HWX_STATUS _DiaxGenericActAsResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Slot 33: the responder between starting the adapter for the test and
// stopping it.
HWX_STATUS _DiaxGenericTestResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                     HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// 0 when more than a quarter of the frames sent came back, else 0x886B700B.
HWX_STATUS _DiaxDetermineSenderResults(DIAX_ADAPTER_NODE* node);

// Sends the block's test frame to destination until an answer (ours, with
// the diagnostic signature) comes, PacketsToSend frames went out or the
// stop flag; its source goes to responder (NULL: answers are only counted).
// DIAX_RESPONDER_FOUND found, DIAX_RESPONDER_NOT_FOUND not found, 1 without memory.
HWX_STATUS _DiaxLocateResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                const UINT8* destination, UINT8* responder,
                                DIAX_STOP_FLAG* stopFlag);
// Up to nine broadcast searches of 8, 16, ... 72 frames once the link is
// up, the adapter restarted after the fourth: 0 with the responder's
// address, else the last search's status; HWX_STATUS_NO_LINK without link.
HWX_STATUS _DiaxFindResponder(DIAX_ADAPTER_NODE* node, UINT8* responder,
                              HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
// Streams PacketsToSend test frames to the responder, counting the answers;
// a second, paced attempt when too many were missing. The answer of the
// last attempt (_DiaxDetermineSenderResults); HWX_STATUS_NO_LINK without link.
HWX_STATUS _DiaxTransmitToResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    const UINT8* responder, UINT32 unused, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 32: finds a responder and streams the frames to it.
HWX_STATUS _DiaxGenericTestSender(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                  HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                  void* userData, DIAX_STOP_FLAG* stopFlag);
// Finds a responder and runs the lock-step transmission to it; the search's
// status when none answered.
HWX_STATUS _DiaxGenericTestSenderLockStep(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                          HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                          void* userData, UINT32 packetFormat,
                                          DIAX_STOP_FLAG* stopFlag);
// The lock-step test to destination with a block of its own: verified
// frames of 100 to 1,024 bytes in the packet format, each transmit
// confirmed. 1 for a NULL node or without memory.
HWX_STATUS _DiaxGenericTransmitToSenderLockStep(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                                HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                                void* userData, UINT32 packetFormat,
                                                UINT8* destination, DIAX_STOP_FLAG* stopFlag);

// Both adapters in one loop: the sender's frame to the responder, which
// sends it back; until both targets are reached (0), an error or the stop
// flag (HWX_STATUS_NO_LINK). HWX_STATUS_NO_LINK without link, 1 without buffers.
HWX_STATUS _DiaxGenericTestDualAdapterSenderResponder(
    DIAX_ADAPTER_NODE* sender, DIAX_ADAPTER_NODE* responder, DIAX_TXRX_PARAMETERS* parameters,
    HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag);
// The two-adapter test at every speed both nodes can link at, slowest
// first: 0, the first failing pass's status, DIAX_HW_CONFIGURATION_FAILURE when the
// capabilities cannot be read, DIAX_NO_COMPATIBLE_LINK_PARTNER when no speed is shared.
HWX_STATUS _DiaxGenericTestPeerSenderResponder(DIAX_ADAPTER_NODE* first, DIAX_ADAPTER_NODE* second,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               DIAX_STOP_FLAG* stopFlag);
// Up to three resets of both adapters and their links with the settings:
// TRUE once both have link.
BOOLEAN _DiaxGenericTestPeerSenderResponderReset(DIAX_ADAPTER_NODE* first,
                                                 DIAX_ADAPTER_NODE* second,
                                                 HWX_LINK_SETTINGS* settings,
                                                 DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// The bit-error-rate tests (diaxdiag_ber.cpp). The stop flag doubles as the
// progress word: 3 while waiting for link, 4 while running, 1 once ended
// (by the body, or by the caller to end the run early). Without link they
// answer HWX_STATUS_NO_LINK with the progress word 1.

// Slot 29: PacketsToSend broadcast test frames of PacketSize bytes (at most
// the 16,384-byte buffer), paced; the last transmit status.
HWX_STATUS _DiaxGenericPerformBerTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                          DIAX_TXRX_PARAMETERS* parameters,
                                          DIAX_STOP_FLAG* stopFlag);
// Slot 30: counts received frames until PacketsToReceive (0: the first one)
// and answers 0, or until ended from outside with the last receive status.
HWX_STATUS _DiaxGenericPerformBerReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                         DIAX_TXRX_PARAMETERS* parameters,
                                         DIAX_STOP_FLAG* stopFlag);
// Waits for the receiver's count (command 5), sends count - 1 broadcast
// test frames and a broadcast stop command.
HWX_STATUS _DiaxGenericPerformSmartBerTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               DIAX_STOP_FLAG* stopFlag);
// Sends PacketsToReceive as command 5, counts frames until that many or a
// stop command, then reads the IEEE statistics into stats with the expected
// count. 0 without running when memory is short.
HWX_STATUS _DiaxGenericPerformSmartBerReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              DIAX_STOP_FLAG* stopFlag, DIAX_IEEE_STATS* stats);

// ---------------------------------------------------------------------------
// The link tests (diaxdiag_link.cpp).

// Slot 25: starts the adapter and waits up to 20 s for link; 0, or
// 0xC86B8007 "Link test failed". 1 for a NULL node.
HWX_STATUS _DiaxGenericTestForLink(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
// Resets the adapter and the link (with the adapter's current settings when
// none are given) and answers the milliseconds from the link reset to a link
// that stays up over five checks 600 ms apart; a link that flops is measured
// again, at most five times. 0xFFFFFFFF without link within 30 s (checks
// every 500 ms on fibre, 100 ms otherwise), after five flops, on the stop
// flag or for a NULL node.
UINT32 _DiaxGenericTestTimeToLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag);
// The outside 10G copper PHY's cable test (MDIO device 30): resets the
// adapter, runs the PHY's reflectometry and answers 1 when it completed,
// with the distances in metres to the worst reflection of pairs A, B, C, D
// in distances[3], [2], [1], [0] and cableGood 1 when no pair shows a fault;
// 0 when the run did not end within 200 polls 100 ms apart (or an output is
// NULL).
UINT8 _DiaxAquantiaPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 distances[4], UINT8* cableGood);
// The same PHY's cable quality from one such run: the record's (when
// given) word 1 starts at 100; a good cable gives quality 9 and an all-zero
// record. Otherwise the status register 0xC800 holds a 3-bit code per pair
// (pair A in bits 2-0): 4 a short and 7 an open (the pair counts, and the
// nearest sets words 0 and 1 and quality 0), 1-3 an impedance fault (kind
// 3; before any short or open it becomes the cable's fault, counts and
// ends the scan with DIAX_CABLE_DIAGNOSTIC_FAILURE, after one it is only
// recorded), the others no fault (kind and distance 0); without any code
// the quality is 9 and words 0-2 are 0. A run that did not end answers
// DIAX_CABLE_DIAGNOSTIC_FAILURE with *finished (when given) FALSE.
HWX_STATUS _DiaxAquantiaGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                        DIAX_CABLE_RESULT* result, BOOLEAN* finished);
// The cable-quality bodies' verdicts: a good cable ("Final Result: Channel
// Good\n", quality 9, the record all zeros), and a fault that becomes the
// cable's (its kind and distance, quality 0) when it is nearer than the
// record's distance.
void _DiaxReportCableGood(DIAX_CABLE_RESULT* record, UINT32* quality);
void _DiaxNoteNearestCableFault(DIAX_CABLE_RESULT* record, UINT32* quality, UINT32 kind,
                                UINT32 distance);

// ---------------------------------------------------------------------------
// Multi-adapter transmit and receive over the front end's list
// (diaxdiag_multi.cpp). Each answers 1 for an empty list or a NULL block or
// stop flag.

// Readies every row (link reset with the settings when given, adapter
// started, units on, queues chosen), runs the streaming test and stops
// every adapter; 1 also for a row without a node.
HWX_STATUS _DiaxGenericTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                             HWX_LINK_SETTINGS* settings,
                                                             UINT16 userDataLength, void* userData,
                                                             DIAX_STOP_FLAG* stopFlag);
// Visits the rows in turn until the stop flag or until the row just visited
// has sent PacketsToSend: a row of role 1 or 3 takes one received frame
// (pieces of at most 2,048 bytes up to the last, each compared with the
// same slice of the row's own frame) and counts it received or failed, a
// row of role 1 or 2 sends its frame to its peer in such pieces. PacketSize
// is cut to 12,272 in the block. HWX_STATUS_NO_LINK when a row with a role has no
// link, 1 when no row has a role or memory is short, else 0.
HWX_STATUS _DiaxGenericMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                         UINT16 userDataLength, void* userData,
                                                         DIAX_STOP_FLAG* stopFlag);
// Sets every row up in external loopback (slot 4; the first failure is the
// answer), then runs the lock-step form.
HWX_STATUS _DiaxLaunchMultipleAdapterExternalLoopback(DIAX_TXRX_PARAMETERS* parameters,
                                                      HWX_LINK_SETTINGS* settings,
                                                      DIAX_STOP_FLAG* stopFlag);
// Each row with a role in turn sends its frame and waits up to 200 ms for
// one on its current receive queue, until the row just visited reached both
// targets or the stop flag: 0 when the last receive succeeded, else 1.
// HWX_STATUS_NO_LINK, with the row's NoLink set, when a row has no link.
HWX_STATUS _DiaxGenericMultiTransmitAndReceiveLockStep(DIAX_TXRX_PARAMETERS* parameters,
                                                       DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Time-synchronisation master and slave tests over PTPv2 (diaxdiag_timesync.cpp).
// Each answers 1 for a NULL node, record or stop flag.

// Sends one PTPv2 message (TCP, IPv4, PTPv2 and Ethernet II headers, the
// 8-byte payload) on the transmit queue of the block and reads its transmit
// stamp into TxTimestamp (up to six reads 100 us apart); the send status.
HWX_STATUS _DiaxSendOneTimesyncPacket(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync,
                                      UINT8 messageType, UINT16 sequenceId, UINT64 payload);
// Slot 35: a Sync and its Follow_Up every SyncInterval, a Delay_Resp to each
// Delay_Req, until the stop flag; the last receive or send status.
HWX_STATUS _DiaxGenericTestTimesyncMasterMode(DIAX_ADAPTER_NODE* node,
                                              DIAX_TIMESYNC_PARAMETERS* timesync,
                                              DIAX_STOP_FLAG* stopFlag);
// Slot 36: a Delay_Req after each Follow_Up of the current Sync; at each
// complete exchange the path delay and the offset, written to the clock
// unless NoClockAdjustment; after AdjustmentBufferSize exchanges (never
// with 0) a clock-rate correction. The window is the body's own, freed when
// it ends. The last receive or send status.
HWX_STATUS _DiaxGenericTestTimesyncSlaveMode(DIAX_ADAPTER_NODE* node,
                                             DIAX_TIMESYNC_PARAMETERS* timesync,
                                             DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// The 10/100 PHY's cable tests (diaxphytest.cpp), installed by the families
// whose adapters carry that PHY. All PHY accesses use the generic PHY calls.

// One measurement: up to 100 readings of the reflectometer, 100 us apart,
// until the last three agree; the last decides. Quality 9 without a fault
// (open and short together count as none), 0 with one; the record, when
// given, is cleared and on a fault takes its kind (1 short, 2 open) and
// distance (0.8 m per count) as the cable's and its first pair's. Always 0.
HWX_STATUS _DiaxFEPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                  DIAX_CABLE_RESULT* record);
// Slot 42: forced 100 Mb/s full duplex, the first pair measured and, when
// it shows no fault and a record is given, the second (register 28 bit 6);
// registers 28 and 0 are put back. 1 for a NULL node or quality.
HWX_STATUS _DiaxFEGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                  DIAX_CABLE_RESULT* record);
// Slot 80: the cable-quality test; 0 without a fault, else
// DIAX_CABLE_DIAGNOSTIC_FAILURE with "TDR Test located problem: " and the
// fault (Short, Open or Internal TDR Test Error) in the message (80
// characters) when one is given. 1 for a NULL node; the stop flag is unused.
HWX_STATUS _DiaxFETdrTest(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Test bodies still to come: each answers as a test the adapter does not have
// (HWX_STATUS_NOT_IMPLEMENTED) until its body is built.

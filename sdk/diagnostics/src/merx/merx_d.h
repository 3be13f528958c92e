// The 10G family's diagnostics: the filler of the node's function table and
// the family's small slot functions.
#pragma once

#include <span>
#include <vector>

#include "diax/diaxtypes.h"
#include "diaxdiag.h"

// The size of the family's hardware-statistics block.
constexpr UINT32 DIAX_MERX_HW_STATS_SIZE = 1600;

// Devices of the family's list that the diagnostics single out: a dual-port
// T312 network connection, which has the external loopback test; a T316
// SFP+ connection, which has no time-sync test; the fan-cooled board (the
// T312 copper connection without the over-temperature check), which has the
// fan-failure test.
constexpr UINT16 DIAX_MERX_T312_DUAL_PORT_DEVICE_ID = 0x7320;
constexpr UINT16 DIAX_MERX_T316_SFP_DEVICE_ID = 0x7372;
constexpr UINT16 DIAX_MERX_FAN_COOLED_DEVICE_ID = 0x731A;

// Writes the family's functions into the node's table by the adapter's
// generation, offloads and, with full initialisation (init flag bit 31), its
// PHY type and physical layers; 0.
HWX_STATUS _DiaxMerxInitFuncPointers(DIAX_ADAPTER_NODE* node);
// Slot 6: allocates the node's hardware-statistics block (the pointer stays
// NULL when that fails); 0, 1 for a NULL node.
HWX_STATUS _DiaxMerxAllocateHwStats(DIAX_ADAPTER_NODE* node);
// Slot 11: chooses the node's preferred loopback mode: transceiver, or with
// full initialisation (init flag bit 31) PHY when the adapter lists the PHY
// loopback test and is older than the T314, else MAC; 0.
HWX_STATUS _DiaxMerxAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32 initFlags);
// Slot 5: refreshes the adapter's transmit statistics and copies its
// transmitted-packet counter into the node's; 0.
HWX_STATUS _DiaxMerxUpdateTxStats(DIAX_ADAPTER_NODE* node);
// Slot 7: the port's default link settings after PHY detection: its speeds
// advertised when it negotiates, else forced; no loopback, no flow control,
// no wait for autonegotiation; 0.
HWX_STATUS _DiaxMerxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);
// Slot 8: the IEEE counters from a fresh statistics read; HWX_STATUS_RESOURCE_ALLOCATION_FAILED
// when no memory is left for the read, else the read's status.
HWX_STATUS _DiaxMerxGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats);
// Slots 76 and 77: the good octets transmitted and the total octets received
// as the adapter layer last counted them; 0.
HWX_STATUS _DiaxMerxGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes);
HWX_STATUS _DiaxMerxGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes);
// Slot 78: the ids of the tests the adapter supports, at most *count of them
// into list; *count becomes the number supported, and HWX_STATUS_NOT_ENOUGH_SPACE answers
// when that is more than was given room.
HWX_STATUS _DiaxMerxGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list);
// The ids of every test the family lists for some adapter, in list order,
// each once.
std::vector<UINT32> _DiaxMerxFamilyTests();
// Slot 106: the basic counters from the node's statistics block, refreshed
// first; 1 for a NULL node or record, else 0.
HWX_STATUS _DiaxMerxGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats);

// ---------------------------------------------------------------------------
// The register test (slot 22).

// One register of the test: pattern A written and expected, then pattern B,
// under one mask (all ones: plain write, exact compare; else the written
// bits merge into the register and only they are compared).
struct DIAX_MERX_REGISTER_ROW {
  UINT32 Register;
  UINT32 WriteA;
  UINT32 ExpectA;
  UINT32 WriteB;
  UINT32 ExpectB;
  UINT32 Mask;
};
// The rows of each generation: the first; the T312; the T314 (the
// generations after it all but the last row).
constexpr UINT32 DIAX_MERX_FIRST_GENERATION_REGISTERS = 218;
constexpr UINT32 DIAX_MERX_T312_REGISTERS = 215;
constexpr UINT32 DIAX_MERX_T314_REGISTERS = 536;
// The rows the test of the MAC type runs, in order.
std::span<const DIAX_MERX_REGISTER_ROW> _DiaxMerxRegisterRows(HWX_MAC_TYPE macType);

// The test of the first generation (0x30001 and lower), of the T312 and of
// the T314 and later: the MAC reset through the shared code, each row
// written and compared with both patterns, the MAC reset again on every
// path. 0, or DIAX_REGISTER_TEST_FAILED at the first failing compare (the status of a
// refused register access likewise); *failedRegister (when given) gets the
// failing register, 0 when the test passes. A register script the node
// holds is neither run nor freed. The stop flag is not looked at.
HWX_STATUS _DiaxMerxTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxT312TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                             DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxT314TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                             DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Non-traffic hardware tests.

// Slot 34: the checksum (DIAX_EEPROM_TEST_FAILED), with the manageability CRCs checked
// beside it; then the size word and word 0's signature (DIAX_EEPROM_UNCONFIGURED) and
// EEC's present bit, read again after 100 us (DIAX_EEPROM_TEST_FAILED); an emulated part
// then gets the write-back test.
HWX_STATUS _DiaxMerxTestEeprom(DIAX_ADAPTER_NODE* node);
// Writes 0xDEAD to word 0x30 with the checksum and reads it back; the word
// is read before anything is written (a failed read ends the test with
// DIAX_EEPROM_TEST_FAILED, nothing written) and restored with the checksum on every path
// afterwards; a restore that does not read back or leaves a bad checksum
// answers DIAX_EEPROM_TEST_FAILED.
HWX_STATUS _DiaxMerxTestEepromWrite(DIAX_ADAPTER_NODE* node);
// Slot 99: two shadow-RAM commits after the previous one ended (T314) or
// with valid firmware (T315 and later); DIAX_FLASH_TEST_FAILED for a failure, warnings
// only for a bank bit that does not change.
HWX_STATUS _DiaxT314TestShadowRam(DIAX_ADAPTER_NODE* node);
// Slot 74: FWSM and the firmware reset count after the NVM autoload of the
// T315 system-on-chip variant X (DIAX_REGISTER_TEST_FAILED); DIAX_TEST_NOT_SUPPORTED for other
// types.
HWX_STATUS _DiaxT315emVerifyNvmAutoload(DIAX_ADAPTER_NODE* node, void* value);
// Slot 24: the generic FIFO test, the memory-shorts test and the ECC test;
// the first failure.
HWX_STATUS _DiaxMerxTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* StopFlag);
// Slot 92: every dword of the FIFO takes 0x1, 0x10, ... 0x10000000 in turn;
// DIAX_FIFO_TEST_FAILED at the first that does not read back.
HWX_STATUS _DiaxMerxTestMemoryShorts(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* StopFlag);
// Slot 93: resets the adapter; every eighth dword of the FIFO must read 0
// while the buffers' ECC registers hold 1 and its value 1 again at 0
// (DIAX_FIFO_TEST_FAILED); the first generation passes at once.
HWX_STATUS _DiaxMerxTestEcc(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* StopFlag);
// Slot 82: the fan-cooled board's fan input (SDP1, made an input first):
// DIAX_FAN_FAILED when set; HWX_STATUS_NOT_IMPLEMENTED on other adapters.
HWX_STATUS _DiaxMerxTestFanFailure(DIAX_ADAPTER_NODE* node);
// Slot 94: by PHY type, the fan test or the copper PHY's over-temperature
// alarm (DIAX_ADAPTER_OVERHEATED), or the adapter's overheating check (DIAX_ADAPTER_OVERHEATED when
// overheated, else HWX_STATUS_NOT_IMPLEMENTED); HWX_STATUS_NOT_IMPLEMENTED otherwise.
HWX_STATUS _DiaxMerxCheckHwAlarm(DIAX_ADAPTER_NODE* node, void* value);

// ---------------------------------------------------------------------------
// The interrupt tests (slots 23 and 86).

// The cause bits the MSI test fires, one flag per bit: 0-19 and 30, and 31
// on the first generation (MAC type below the T312's).
void _DiaxMerxDetermineInterruptBits(DIAX_ADAPTER_NODE* node, UINT8 causeEnabled[32]);
// Disables every cause (0x888), waits 10 ms and reads the cause register to
// clear what is pending.
void _DiaxMerxClearInterruptMask(HWX_ADAPTER_HANDLE handle);
// Saves and programs (setup) or writes back the node's MSI-X vectors, as
// _DiaxGenericSetupAndRestoreMsix does; the save area holds 2,048 bytes.
void _DiaxMerxSetupAndRestoreMsix(DIAX_ADAPTER_NODE* node, UINT32* saveArea, BOOLEAN setup);
// Slot 23: resets the adapter and runs the MSI test over the family's cause
// registers with bit 30 of 0x898 set; without an MSI page it passes with
// "MSI test is unsupported.". The pages and vector records are freed and the
// adapter stopped afterwards. 0 or DIAX_INTERRUPT_TEST_FAILED.
HWX_STATUS _DiaxMerxTestAdapterInterrupt(DIAX_ADAPTER_NODE* node);
// Slot 86: resets the adapter, prepares the vectors and runs the body of the
// generation with bits 31, 30 and 4 of 0x898 set; HWX_STATUS_FEATURE_NOT_SUPPORTED without vector
// records or below the first generation (0x898 untouched). The pages and
// vector records are freed afterwards.
HWX_STATUS _DiaxMerxTestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
// The bodies: the first generation's delivery pass over every vector and its
// auto-clear pass; the T312's and later's masked-vector pass over the
// vectors the MSI-X control announces, which also checks auto-clear. Both
// restore the MSI and MSI-X settings and the MSI-X table. 0 or DIAX_INTERRUPT_TEST_FAILED.
HWX_STATUS _DiaxT311TestMsiXInterrupts(DIAX_ADAPTER_NODE* node);
HWX_STATUS _DiaxT312TestMsiXInterrupts(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The loopback tests (slots 0, 16, 17, 19, 21, 46, 47, 79).

// Slot 0: resets the link with the settings (their LoopbackMode the one
// wanted) and runs the lock-step test to the port's own address; a missed
// frame restarts the adapter and resends from the first missing frame, at
// most 3 times (PacketsToSend / 5,000 times from 20,000 frames on), unless
// the run sent at most one frame, the stop flag is 1 or, with
// StopOnHwStatError, the CRC errors pass HwStatErrorThreshold. Nothing is
// sent when PacketsToSend is 0. The units are disabled and the node's
// statistics block refreshed afterwards. DIAX_LOOPBACK_MODE_NOT_SET when the link does not
// report the loopback mode, DIAX_NO_PACKETS_TRANSFERRED when a good run sent nothing, else
// the last run's status; 1 for a NULL node, block or settings.
HWX_STATUS _DiaxMerxLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// Slot 16: the body in the mode with the caller's settings or the current
// ones; the settings (the caller's too) end with loopback mode none, the link
// is reset with them and the adapter stopped.
HWX_STATUS _DiaxMerxTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode);
// Slots 17, 21 and 19: slot 16 in PHY, transceiver and MAC loopback.
HWX_STATUS _DiaxMerxTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxTestTransceiverLoopback(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                            void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
// Slots 46 and 47 (mode DIAX_PRECONFIGURED_PHY_LOOPBACK: phy): the
// preconfigured test without and with TSO.
HWX_STATUS _DiaxMerxPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMerxPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag);
// With tso the front end's TSO test, else the MAC loopback, or with phy the
// transceiver loopback (PHY loopback on copper), with 50,000 frames of
// random size and data; then no reset delay, the saved link settings back
// without loopback and the adapter stopped. The test's status.
HWX_STATUS _DiaxMerxPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                     BOOLEAN tso, DIAX_STOP_FLAG* stopFlag);
// Slot 79: one run per speed the request counts and the port is capable of
// (10 and 100 Mb/s both run at 100), up to the first failure. 1 for a NULL
// request or all counts 0, or when no speed ran. message, when given, has
// room for 80 characters and gets each failed speed's line.
HWX_STATUS _DiaxMerxExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag);
// One speed: up to five lock-step runs in external loopback (another after a
// missed frame or without link); a good run without verified data answers
// DIAX_EXTERNAL_LOOPBACK_FAILED, a stop flag of 1 DIAX_OPERATOR_TERMINATION. The link settings are
// restored without loopback and the adapter stopped.
HWX_STATUS _DiaxMerxPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// The cable-quality tests (slot 42). Quality 9 means no fault, 0 a fault
// (serial links: a grade 0 to 5). Without a record the copper bodies fill a
// record of their own.

// One run of the outside vendor's reflectometry: TRUE when it ended within
// 130 polls 100 ms apart, with the pair lengths (tenths of a metre) and good
// TRUE when no pair shows a fault.
BOOLEAN _DiaxMerxPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 lengths[4], BOOLEAN* good);
// Up to five runs until one finds the cable good; the nearest fault's kind
// (1 short, 2 open) and metres, the faulty pairs and each pair; the PHY is
// reset afterwards. DIAX_CABLE_DIAGNOSTIC_FAILURE when the last run did not end, else 0.
HWX_STATUS _DiaxMerxGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                    DIAX_CABLE_RESULT* result);
// The outside 10G PHY's run (with a MAC reset around it on the T314): codes
// 4 (short) and 7 (open) as faults, codes 1-3 as impedance faults (kind 3;
// the first of all ends the scan with DIAX_CABLE_DIAGNOSTIC_FAILURE). DIAX_CABLE_DIAGNOSTIC_FAILURE
// when the run did not end.
HWX_STATUS _DiaxMerxGetCableQualityAq(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                      DIAX_CABLE_RESULT* result);
// The grade of the serial link's signal-to-noise ratio; the record (when
// given) gets only kind 5. The ratio's failure is answered; on other
// physical layers the quality is not written. 0.
HWX_STATUS _DiaxMerxGetCableQualitySerialLink(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                              DIAX_CABLE_RESULT* result);
// The grade of a ratio on the physical layers: FALSE when they have no
// grade table.
BOOLEAN _DiaxMerxGradeSignalToNoise(UINT32 layers, double decibels, UINT32* grade);

// The switch-host family's diagnostics table and its services: the
// statistics block and counters, the default link settings, the supported
// tests, and the queue-register, MSI-X and flash tests.
#include "brask/brask_d.h"

#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxpci.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"
#include "module6/brask_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// Each entry ties one member of the function table to the routine that serves it, and
// _DiaxBraskInitFuncPointers applies the entries in order. Routines named _DiaxGeneric are shared
// ones, while those named _DiaxBrask read or drive this family's own registers and counters.
// Supporting another operation means adding an entry here and raising the count asserted below.
constexpr std::array kSlots{
    kDiaxSlot<&Table::DiaxFuncLoopback, _DiaxBraskLoopback>,
    kDiaxSlot<&Table::DiaxFuncTransmitAndReceive, _DiaxGenericTransmitAndReceiveSamePacket>,
    kDiaxSlot<&Table::DiaxFuncTransmit, _DiaxGenericTransmitSamePacket>,
    kDiaxSlot<&Table::DiaxFuncCustomBlastTransmit, _DiaxCustomBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncUpdateTxStats, _DiaxBraskUpdateTxStats>,
    kDiaxSlot<&Table::DiaxFuncAllocateHwStats, _DiaxBraskAllocateHwStats>,
    kDiaxSlot<&Table::DiaxFuncGetDefaultLinkSettings, _DiaxBraskGetDefaultLinkSettings>,
    kDiaxSlot<&Table::DiaxFuncReceiveAndCheckIpv4Checksum, _DiaxBraskReceiveAndCheckIpv4Checksum>,
    kDiaxSlot<&Table::DiaxFuncAdapterSpecificInit, _DiaxBraskAdapterSpecificInit>,
    kDiaxSlot<&Table::DiaxFuncTestLoopback, _DiaxBraskTestLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestSwitchLoopback, _DiaxBraskTestZymLoopback>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterRegisters, _DiaxBraskTestAdapterRegisters>,
    kDiaxSlot<&Table::DiaxFuncTestForLink, _DiaxGenericTestForLink>,
    kDiaxSlot<&Table::DiaxFuncTestTransmit, _DiaxGenericTestTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestBlastTransmit, _DiaxGenericTestBlastTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestReceive, _DiaxGenericTestReceive>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceive, _DiaxGenericTestTransmitAndReceive>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerTransmit, _DiaxGenericPerformBerTransmit>,
    kDiaxSlot<&Table::DiaxFuncTestPerformBerReceive, _DiaxGenericPerformBerReceive>,
    kDiaxSlot<&Table::DiaxFuncTestSender, _DiaxGenericTestSender>,
    kDiaxSlot<&Table::DiaxFuncTestResponder, _DiaxGenericTestResponder>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveLockStep,
              _DiaxGenericTestTransmitAndReceiveLockStep>,
    kDiaxSlot<&Table::DiaxFuncTestTransmitAndReceiveIncPayload,
              _DiaxGenericTestTransmitAndReceiveIncPayload>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredLoopbackTest, _DiaxBraskPreconfiguredLoopbackTest>,
    kDiaxSlot<&Table::DiaxFuncTestTxChecksumOffload, _DiaxGenericTestTxChecksumOffload>,
    kDiaxSlot<&Table::DiaxFuncTestRxChecksumOffload, _DiaxGenericTestRxChecksumOffload>,
    kDiaxSlot<&Table::DiaxFuncTestVlan, _DiaxGenericTestVlan>,
    kDiaxSlot<&Table::DiaxFuncPreconfiguredRxFilterTest, _DiaxGenericTestRxFilters>,
    kDiaxSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, _DiaxWireSpeedSlot>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesTransmitted, _DiaxBraskGetTotalBytesTransmitted>,
    kDiaxSlot<&Table::DiaxFuncGetTotalBytesReceived, _DiaxBraskGetTotalBytesReceived>,
    kDiaxSlot<&Table::DiaxFuncGetSupportedTests, _DiaxBraskGetSupportedTests>,
    kDiaxSlot<&Table::DiaxFuncTestRss, _DiaxGenericTestRssOffload>,
    kDiaxSlot<&Table::DiaxFuncTestAdapterMsiXInterrupt, _DiaxBraskTestMsiXInterrupts>,
    kDiaxSlot<&Table::DiaxFuncTestPushMode, _DiaxBraskTestPushMode>,
    kDiaxSlot<&Table::DiaxFuncTestFlash, _DiaxBraskTestFlash>,
    kDiaxSlot<&Table::DiaxFuncGetBasicHwStats, _DiaxBraskGetBasicHwStats>,
};
// An entry added or dropped fails the build until this number is changed with it.
static_assert(kSlots.size() == 37);

// Register, checksum offloads, TSO, loopback, switch loopback, MSI-X, RSS,
// VLAN, push mode, link; the flash test with the switch register space.
constexpr std::array<UINT32, 11> kTests = {3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11};
constexpr UINT32 kFlashTest = 63;

constexpr UINT32 kErrorMask = DIAX_DEBUG_MASK_TEST_FAILURE;

HWX_BRASK_INTERFACE& Family(DIAX_ADAPTER_NODE* node) {
  return *_HwxBraskInterface(node->AdapterHandle);
}
// The counters are only as fresh as the last HwxUpdateTxRxStatistics call, so the readers below
// refresh first and then index the block by queue.
brask_hw_stats& Statistics(DIAX_ADAPTER_NODE* node) { return Family(node).HwStats; }

}  // namespace

// Only the members listed in kSlots are written; any other member of the table keeps what it held
// before the call.
HWX_STATUS _DiaxBraskInitFuncPointers(DIAX_ADAPTER_NODE* node) {
  for (const DiaxSlotFill fill : kSlots) fill(node->FunctionTable);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Services.

HWX_STATUS _DiaxBraskAllocateHwStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The size is the same constant that _DiaxBraskGetBasicHwStats passes when it has the buffer
  // filled, and that function then reads the buffer as a brask_hw_stats. The constant must
  // therefore cover the whole of that structure.
  node->HardwareStats = _HwxAllocateMemory(DIAX_BRASK_HW_STATS_SIZE, __FILE__, __LINE__);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBraskAdapterSpecificInit(DIAX_ADAPTER_NODE* node, UINT32) {
  node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_SWITCH;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBraskGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  _HwxBraskGetLinkSettings(node->AdapterHandle, settings);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBraskUpdateTxStats(DIAX_ADAPTER_NODE* node) {
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  // The count is assigned, not added, so PacketsSent follows the running counter of the current
  // transmit queue and repeated calls do not count packets twice.
  node->DiagsStats.PacketsSent =
      Statistics(node).q[HwxGetCurrentTxQueue(node->AdapterHandle)].tx_packets.count;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBraskGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  HwxUpdateTxRxStatistics(node->AdapterHandle, TRUE, FALSE);
  *bytes = Statistics(node).q[HwxGetCurrentTxQueue(node->AdapterHandle)].tx_bytes.count;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBraskGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  // The two flags are swapped against the transmit readers: here the receive counters are the ones
  // refreshed.
  HwxUpdateTxRxStatistics(node->AdapterHandle, FALSE, TRUE);
  *bytes = Statistics(node).q[HwxGetCurrentTxQueue(node->AdapterHandle)].rx_bytes.count;
  return HWX_STATUS_SUCCESS;
}

// Totals are built from a fresh copy of the hardware block held in node->HardwareStats, so
// _DiaxBraskAllocateHwStats must have run first. The result is cleared before the read; if the
// read fails the caller gets zeros along with DIAX_OPERATOR_TERMINATION, whatever the underlying
// status was.
HWX_STATUS _DiaxBraskGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats) {
  if (node == nullptr || stats == nullptr || node->HardwareStats == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *stats = DIAX_BASIC_HW_STATS{};
  if (HwxGetAdapterStatistics(node->AdapterHandle, node->HardwareStats,
                              DIAX_BRASK_HW_STATS_SIZE) != HWX_STATUS_SUCCESS)
    return DIAX_OPERATOR_TERMINATION;
  const auto& block = *static_cast<const brask_hw_stats*>(node->HardwareStats);
  // Drops and packets are kept per queue and have to be summed, which relies on the zeroed result
  // above. The CRC error counter exists once for the whole block and is simply copied.
  for (const brask_hw_stats_q& queue : block.q) {
    stats->MissedPackets += queue.rx_drops.count;
    stats->TotalPacketsReceived += queue.rx_packets.count;
    stats->TotalPacketsTransmitted += queue.tx_packets.count;
  }
  stats->CrcErrors = block.xec.count;
  return HWX_STATUS_SUCCESS;
}

// Every id is counted; only those within the caller's count are stored.
HWX_STATUS _DiaxBraskGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  // The caller's capacity has to be saved first, because the same variable carries the total back
  // out.
  const UINT32 capacity = *count;
  UINT32 listed = 0;
  // Counting goes on after the list is full, so a short buffer still learns the size it needs.
  // With a capacity of 5 and no BAR 4, five ids are stored, the count comes back as 11 and the
  // status is HWX_STATUS_NOT_ENOUGH_SPACE. A capacity of 0 never touches the list.
  const auto append = [&](UINT32 id) {
    if (listed < capacity) list[listed] = id;
    ++listed;
  };
  for (const UINT32 id : kTests) append(id);
  if (Family(node).IsBar4Enabled) append(kFlashTest);
  *count = listed;
  return listed > capacity ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The queue-register test.

namespace {

struct ScriptRegister {
  UINT32 base;  // block n's register is base + 64 n
  UINT32 mask;
};
// The bases fall in two ranges, 0x8000 and 0x4000. The highest block, 255, adds 0x3FC0, so 0x4001
// reaches 0x7FC1 and stays below the range that starts at 0x8000.
constexpr std::array<ScriptRegister, 8> kScriptRegisters = {{
    {0x8001, 0xFFFFFFFF},
    {0x8000, 0xFFFFFF80},
    {0x8002, 0x000FFF80},
    {0x4001, 0xFFFFFFFF},
    {0x4000, 0xFFFFFF80},
    {0x4002, 0x000FFF80},
    {0x400E, 0x0000FFFF},
    {0x800D, 0x0000FFFF},
}};
constexpr UINT32 kScriptBlocks = 256;
constexpr UINT32 kBlockStride = 64;
// The patterns are complements of each other, so between them every bit is driven both to 0 and to
// 1.
constexpr std::array<UINT32, 2> kPatterns = {0xAAAAAAAA, 0x55555555};
// 256 blocks of 8 registers, each with 2 patterns and a write and a compare for each pattern, make
// 8192 lines. Changing any of these tables requires DIAX_BRASK_SCRIPT_LINES to change too.
static_assert(kScriptBlocks * kScriptRegisters.size() * 2 * kPatterns.size() ==
              DIAX_BRASK_SCRIPT_LINES);

}  // namespace

HWX_STATUS _DiaxBraskBuildRegisterScript(DIAX_ADAPTER_NODE* node) {
  UINT32 line = 1;
  for (UINT32 block = 0; block < kScriptBlocks; ++block)
    for (const ScriptRegister& reg : kScriptRegisters)
      for (const UINT32 pattern : kPatterns)
        for (const UINT32 operation : {DIAX_SCRIPT_WRITE, DIAX_SCRIPT_COMPARE}) {
          const HWX_STATUS status =
              _DiaxAddRegisterScriptNode(node, operation, DIAX_SCRIPT_MEMORY_CSR,
                                         reg.base + kBlockStride * block, pattern, reg.mask, line++);
          if (status != HWX_STATUS_SUCCESS) return status;
        }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBraskTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                          DIAX_STOP_FLAG*) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering %s.\n", "_DiaxBraskTestAdapterRegisters");
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The script overwrites live queue registers, so the adapter is stopped before any pattern is
  // written and reset once the test is over.
  HwxStopAdapter(handle);
  // Any script already attached to the node is dropped first, so that the new lines are not mixed
  // with old ones.
  _DiaxFreeRegisterScriptStructure(node);
  HWX_STATUS status = _DiaxBraskBuildRegisterScript(node);
  // This stays 0 when the script cannot be built, and that is what failedRegister then reports.
  UINT32 offset = 0;
  if (status == HWX_STATUS_SUCCESS) {
    UINT32 value = 0;
    UINT32 line = 0;
    status = DiaxTestRegistersFromScriptStructure(node, &offset, &value, &line);
  }
  if (failedRegister != nullptr) *failedRegister = offset;
  _DiaxFreeRegisterScriptStructure(node);
  // The reset runs on failure as well as on success, so the test patterns are not left in the
  // queue registers. The returned status is that of the script alone.
  HwxResetAdapter(handle);
  return status;
}

// ---------------------------------------------------------------------------
// The MSI-X test.

namespace {

constexpr UINT32 kVectors = 256;
constexpr UINT32 kQueueBlocks = 256;
constexpr UINT32 kTxInterruptMap = 0x8008;
constexpr UINT32 kRxInterruptMap = 0x4008;
constexpr UINT32 kInterruptMapValue = 0x300;
constexpr UINT32 kInterruptMask = 0x7;
constexpr UINT32 kInterruptMaskValue = 0x55555555;
constexpr UINT32 kInterruptControl = 0x12000;
constexpr UINT32 kInterruptControlEnable = 0x400;
constexpr UINT32 kInterruptTrigger = 0x12400;
constexpr UINT32 kInterruptTriggers = 768;
constexpr UINT32 kTriggerValue = 0x90000000;
constexpr UINT32 kMsixTable = 0x11000;
constexpr UINT32 kMsixEnable = 0x80000000;
// The value only has to differ from the 0 stored in the word before the trigger, since the poll
// looks for this exact value.
constexpr UINT32 kMessageData = 0xDEADBEAF;
// Eleven reads with 10 microseconds between them bound the wait for one message to roughly a tenth
// of a millisecond.
constexpr UINT32 kMessageReads = 11;
constexpr UINT32 kMessageWaitMicroseconds = 10;

// The format must hold exactly one %s, which receives the test's name. Setup failures return the
// same code as a message that never arrived.
HWX_STATUS InterruptTestFailed(const CHAR* format) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, format, "_DiaxBraskTestMsiXInterrupts");
  return _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

// Fills one MSI-X table entry: address low, address high, data and vector control, in four
// consecutive registers. Register numbers count 32-bit words, so vector 3 starts at 0x1100C and
// its control word is 0x1100F. Bit 0 of the control word masks the vector.
void WriteEntry(HWX_ADAPTER_HANDLE handle, UINT32 vector, UINT64 address, UINT32 data,
                UINT32 control) {
  const UINT32 entry = kMsixTable + 4 * vector;
  HwxWriteMacRegister32(handle, entry, static_cast<UINT32>(address));
  HwxWriteMacRegister32(handle, entry + 1, static_cast<UINT32>(address >> 32));
  HwxWriteMacRegister32(handle, entry + 2, data);
  HwxWriteMacRegister32(handle, entry + 3, control);
}

}  // namespace

// Points one vector's message at a word of host memory, triggers the vector and watches the word
// for the message data, so no interrupt handler is involved. With enabled false the entry is
// masked and no message is expected, which makes DIAX_INTERRUPT_TEST_FAILED the normal outcome. It
// relies on the setup done by _DiaxBraskTestMsiXInterrupts, where MSI-X is switched on.
HWX_STATUS _DiaxBraskTestAdapterMsiXSingleInterrupt(DIAX_ADAPTER_NODE* node, UINT32 vector,
                                                    BOOLEAN enabled) {
  if (node == nullptr || node->AdapterHandle == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT64 physical = 0;
  // The device writes this word behind the compiler's back; volatile makes each poll read memory
  // again. The entry needs the physical address, while the poll uses the virtual one.
  auto* word = static_cast<volatile UINT32*>(
      _HwxAllocateMemoryNonPaged(sizeof(UINT32), sizeof(UINT32), &physical, __FILE__, __LINE__));
  if (word == nullptr)
    return InterruptTestFailed("%s: Could not allocate DMA memory to save current MSIx vector\n");
  // The enable bit, 0x400, lies above the largest vector number, 255, so the two can be combined
  // without overlapping.
  HwxWriteMacRegister32(handle, kInterruptControl, vector | kInterruptControlEnable);
  *word = 0;
  WriteEntry(handle, vector, physical, kMessageData, enabled ? 0 : 1);
  UINT32 flush = 0;
  // Writes to the device may be posted. Reading any register back pushes them out, so the table
  // entry is in place before the trigger; the value read is not used.
  HwxReadMacRegister32(handle, 0, &flush);
  HwxWriteMacRegister32(handle, kInterruptTrigger + vector, kTriggerValue);
  // The message lands in host memory: a card gone from the bus leaves it
  // as it was, and the poll runs its count.
  const HWX_STATUS status =
      _HwxPollFor({kMessageReads, _HwxMicroseconds(kMessageWaitMicroseconds),
                   HwxPollOrder::kReadThenWait},
                  [word] { return *word == kMessageData; })
          ? HWX_STATUS_SUCCESS
          : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
  _HwxFreeMemoryNonPaged(const_cast<UINT32*>(word), __FILE__, __LINE__);
  WriteEntry(handle, vector, 0, 0, 1);
  return status;
}

// Sets up interrupt routing, turns MSI-X on in PCI configuration space, then runs each of the 256
// vectors unmasked and masked. The capability lookup must come before the enable, because it
// supplies the offset that is written. The first vector to fail ends the test, and its number is
// logged.
HWX_STATUS _DiaxBraskTestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr || node->AdapterHandle == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  for (UINT32 block = 0; block < kQueueBlocks; ++block) {
    HwxWriteMacRegister32(handle, kTxInterruptMap + 64 * block, kInterruptMapValue);
    HwxWriteMacRegister32(handle, kRxInterruptMap + 64 * block, kInterruptMapValue);
  }
  HwxWriteMacRegister32(handle, kInterruptMask, kInterruptMaskValue);
  HwxWriteMacRegister32(handle, kInterruptControl, kInterruptControlEnable);
  UINT32 mask = 0;
  HWX_PHYSICAL_ADDRESS table = 0;
  UINT32 tableOffset = 0;
  UINT32 capability = 0;
  BOOLEAN present = FALSE;
  if (HwxGetMsiXCapabilities(handle, &mask, &table, &tableOffset, &capability, &present) !=
          HWX_STATUS_SUCCESS ||
      !present)
    return InterruptTestFailed("%s: Could not find MSIx capability\n");
  // The capability offset is in bytes and the configuration write takes a 32-bit word index, hence
  // the division: offset 0x70 becomes word 0x1C. Bit 31 of that word is the MSI-X enable bit of
  // the message control field; bit 30, the function mask, is written as 0, because setting it
  // would hold back every vector.
  if (HwxWritePciConfig32(handle->DeviceLocation, capability / 4, kMsixEnable) !=
      HWX_STATUS_SUCCESS)
    return InterruptTestFailed("%s: Failed to write to PCI config space\n");
  for (UINT32 trigger = 0; trigger < kInterruptTriggers; ++trigger)
    HwxWriteMacRegister32(handle, kInterruptTrigger + trigger, kTriggerValue);
  for (UINT32 vector = 0; vector < kVectors; ++vector) {
    HWX_STATUS status = _DiaxBraskTestAdapterMsiXSingleInterrupt(node, vector, TRUE);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kErrorMask, "%s: MSIx Interrupt Test (vector enabled): Failed. (Vector: %d)\n",
                          "_DiaxBraskTestMsiXInterrupts", vector);
      return status;
    }
    status = _DiaxBraskTestAdapterMsiXSingleInterrupt(node, vector, FALSE);
    // A masked vector is expected to let the poll run out, so that code does not stop the loop.
    // Other failures, such as an invalid parameter, do.
    if (status != HWX_STATUS_SUCCESS && status != _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED)) {
      HwxMaskedDebugPrint(kErrorMask, "%s: MSIx Interrupt Test (vector blocked): Failed. (Vector: %d)\n",
                          "_DiaxBraskTestMsiXInterrupts", vector);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The flash test.

namespace {

constexpr UINT32 kBankByte = 11;
constexpr UINT8 kBankBActive = 0x01;
constexpr UINT32 kActivePointer = 1;
constexpr UINT32 kBankAPointer = 21;
constexpr UINT32 kBankBPointer = 25;
// The top 8 bits of the 32-bit value are dropped, so pointers are compared on their low 24 bits
// only.
constexpr UINT32 kPointerBits = 0xFFFFFF;

// The low 24 bits of the flash value at offset; false when it cannot be read.
bool ReadPointer(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32* pointer) {
  UINT32 value = 0;
  if (HwxReadFlash32(handle, offset, &value) != HWX_STATUS_SUCCESS) return false;
  *pointer = value & kPointerBits;
  return true;
}

// The text is printed through a %s format, so a percent sign in it would be shown as it is.
HWX_STATUS FlashTestFailed(const CHAR* line) {
  HwxMaskedDebugPrint(kErrorMask, "%s", line);
  return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
}

}  // namespace

// A flash that cannot be read fails the pointer check.
HWX_STATUS _DiaxBraskTestFlash(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The checksum goes first: if it fails, the pointers are not read at all.
  if (HwxValidateEepromChecksum(handle) != HWX_STATUS_SUCCESS)
    return FlashTestFailed("Flash test failed because checksums were incorrect\n");
  UINT8 bank = 0;
  UINT32 active = 0;
  UINT32 bankA = 0;
  UINT32 bankB = 0;
  // The chain stops at the first read that fails. The later variables then keep their 0, which is
  // why the check below looks at read before it compares anything.
  const bool read = HwxReadFlash8(handle, kBankByte, &bank) == HWX_STATUS_SUCCESS &&
                    ReadPointer(handle, kActivePointer, &active) &&
                    ReadPointer(handle, kBankAPointer, &bankA) &&
                    ReadPointer(handle, kBankBPointer, &bankB);
  // Bit 0 of the bank byte selects which bank's pointer the active pointer has to equal. A byte of
  // 0x01 demands the bank B pointer, and 0xFE, with bit 0 clear, demands that of bank A.
  if (!read || active != ((bank & kBankBActive) != 0 ? bankB : bankA))
    return FlashTestFailed("Flash test failed because pointers were incorrect\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The receive-checksum check.

namespace {

// Descriptor bytes 8-9: the IPv4 header checked (bits 3-4) and its
// checksum errors (bits 14-15).
constexpr UINT16 kIpv4Checked = 1u << 3 | 1u << 4;
// Either bit alone marks the checksum as bad; a good one needs both clear.
constexpr UINT16 kIpv4Error = 1u << 14 | 1u << 15;

// Joins the two bytes low byte first and returns whether the header was checked, then whether it
// was free of errors. Bytes 0x18, 0x00 give 0x0018, checked and good; 0x18, 0x40 give 0x4018,
// checked and bad. A word of 0 yields false and true, so the second answer means something only
// when the first is true.
DIAX_IPV4_CHECKSUM_VERDICT ReadIpv4Checksum(const UINT8* descriptor) {
  const auto word = static_cast<UINT16>(descriptor[8] | descriptor[9] << 8);
  return {(word & kIpv4Checked) != 0, (word & kIpv4Error) == 0};
}

}  // namespace

// The family's receive descriptor is 32 bytes: the whole of it is taken.
HWX_STATUS _DiaxBraskReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                 DIAX_TXRX_PARAMETERS* parameters, DIAX_STOP_FLAG*,
                                                 UINT8* checksumGood) {
  // Only the decoding of the descriptor belongs to this family; it is handed as a callback to the
  // shared receive routine. The callback reads bytes 8 and 9, so it must be given at least 10
  // bytes of descriptor.
  return _DiaxReceiveAndReadIpv4Checksum(node, parameters, checksumGood, ReadIpv4Checksum);
}

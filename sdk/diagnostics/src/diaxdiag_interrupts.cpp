// The family-independent interrupt pieces: switching the function between
// MSI and MSI-X delivery in configuration space, saving and programming the
// MSI-X table, and the whole MSI test.
#include <array>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"

namespace {

// Every delivery change goes through one descriptor per capability, so MSI and MSI-X share the
// same switch, retry and restore code. Nothing is kept here between calls: the caller holds the
// saved control dwords and the saved table and must hand the same storage back for the restore.
// The MSI test builds on the delivery switch. It points the message at the node's target page,
// fires the enabled causes one at a time until one fails, then puts the control dwords and the
// message back whatever the outcome.
constexpr UINT32 kControlWrites = 5;
constexpr UINT32 kControlRetryMilliseconds = 10;
constexpr UINT32 kTableAccessMicroseconds = 1;
constexpr UINT32 kDwordsPerVector = 4;
constexpr UINT32 kVectorControl = 3;  // the entry's dword that masks it
constexpr UINT32 kCauseBits = 32;
constexpr UINT16 kMsiTestData = 0xBEEF;
constexpr UINT32 kCauseSettleMilliseconds = 10;

// One capability's control dword: where it lies, its enable bit and the
// lines that report a change.
struct ControlSwitch {
  // The node field named here holds a byte offset, divided by 4 for the dword accesses. An offset
  // of 0 makes Switch and Restore do nothing.
  UINT32 DIAX_ADAPTER_NODE::*Offset;
  UINT32 EnableBit;
  const CHAR* Enabled;
  const CHAR* Disabled;
  const CHAR* Restored;
};
// The 16-bit message control word is the upper half of the capability's first dword, so its bit 0,
// the MSI enable, is bit 16 here.
constexpr ControlSwitch kMsi{&DIAX_ADAPTER_NODE::MsiCapabilityOffset, 1u << 16,
                             " Enabled MSI in PCI Express\n", " Disabled MSI in PCI Express\n",
                             " Restored original MSI in PCI Express\n"};
// The MSI-X enable is bit 15 of its control word, hence bit 31 of the dword.
constexpr ControlSwitch kMsix{&DIAX_ADAPTER_NODE::MsiXCapabilityOffset, 1u << 31,
                              " Enabled MSIx in PCI Express\n", " Disabled MSIx in PCI Express\n",
                              " Restored original MSIx in PCI Express\n"};

HWX_DEVICE_LOCATION LocationOf(const DIAX_ADAPTER_NODE* node) {
  return node->AdapterHandle->DeviceLocation;
}

// Writes the dword and reads it back, writing again 10 ms after every
// read-back that differs, five writes at most; the outcome is accepted.
void WriteControl(HWX_DEVICE_LOCATION location, UINT32 dword, UINT32 value, UINT32 line) {
  // Advances only on a mismatch, so five failed tries are traced as attempts 0 to 4.
  UINT32 attempt = 0;
  _HwxPollFor(
      {kControlWrites, _HwxMilliseconds(kControlRetryMilliseconds), HwxPollOrder::kReadThenWait},
      [&] {
        HwxWritePciConfig32(location, dword, value);
        UINT32 readBack = 0;
        HwxReadPciConfig32(location, dword, &readBack);
        if (readBack == value) return true;
        HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                            " MsgControl word didnt write line %d attempt %d, trying again\n", line,
                            attempt++);
        return false;
      });
}

// Sets or clears the capability's enable bit, saving the dword first.
void Switch(const DIAX_ADAPTER_NODE* node, const ControlSwitch& capability, bool enable,
            UINT32* saved, UINT32 line) {
  const UINT32 offset = node->*capability.Offset;
  // Returns before saved is written, so the caller should initialise it. Restore skips on the same
  // offset and never uses that value.
  if (offset == 0) return;
  const HWX_DEVICE_LOCATION location = LocationOf(node);
  UINT32 control = 0;
  HwxReadPciConfig32(location, offset / 4, &control);
  // The whole dword is kept before the bit changes, so a restore also brings back the fields
  // beside the enable bit.
  if (saved != nullptr) *saved = control;
  // Only the enable bit moves: enabling MSI turns 0x00800005 into 0x00810005, and disabling it
  // turns that back.
  control = enable ? control | capability.EnableBit : control & ~capability.EnableBit;
  WriteControl(location, offset / 4, control, line);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s",
                      enable ? capability.Enabled : capability.Disabled);
}

// Writes back the dword that Switch saved, with the same read-back and retries. A null saved means
// there is nothing to put back.
void Restore(const DIAX_ADAPTER_NODE* node, const ControlSwitch& capability, const UINT32* saved,
             UINT32 line) {
  const UINT32 offset = node->*capability.Offset;
  if (offset == 0 || saved == nullptr) return;
  WriteControl(LocationOf(node), offset / 4, *saved, line);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", capability.Restored);
}

// Entries lie back to back, four dwords each: vector 2, dword 3 is index 11.
UINT32 TableDword(UINT32 vector, UINT32 dword) { return vector * kDwordsPerVector + dword; }

void WriteTable(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT32 value) {
  HwxWriteMsixMemory32(handle, index, value);
  HwxDelayMicroseconds(kTableAccessMicroseconds);
}

// Works in three passes over the vectors: save all, program all, clear all slots. savedTable must
// have room for four dwords per vector, laid out by TableDword as RestoreTable expects.
void SaveAndProgramTable(const DIAX_ADAPTER_NODE* node, UINT32* savedTable) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The save is complete before the first write, so no programmed value can end up in savedTable.
  for (UINT32 vector = 0; vector < node->MsiXVectorCount; ++vector)
    for (UINT32 dword = 0; dword < kDwordsPerVector; ++dword) {
      HwxReadMsixMemory32(handle, TableDword(vector, dword),
                          &savedTable[TableDword(vector, dword)]);
      HwxDelayMicroseconds(kTableAccessMicroseconds);
    }
  for (UINT32 vector = 0; vector < node->MsiXVectorCount; ++vector) {
    const DIAX_MSIX_VECTOR& record = node->MsiXVectors[vector];
    // Address low, address high, message data, vector control. An address of 0x123456000 is split
    // into 0x23456000 and 0x1. The closing 0 unmasks the vector, and since the dwords are written
    // in ascending order that happens only after its address and data are in place.
    const std::array<UINT32, kDwordsPerVector> entry{
        static_cast<UINT32>(record.PhysicalAddress),
        static_cast<UINT32>(record.PhysicalAddress >> 32), record.Mask, 0};
    for (UINT32 dword = 0; dword < kDwordsPerVector; ++dword)
      WriteTable(handle, TableDword(vector, dword), entry[dword]);
  }
  // The volatile access keeps the compiler from dropping these stores.
  for (UINT32 vector = 0; vector < node->MsiXVectorCount; ++vector)
    *static_cast<volatile UINT32*>(node->MsiXVectors[vector].Slot) = 0;
}

void RestoreTable(const DIAX_ADAPTER_NODE* node, const UINT32* savedTable) {
  // Vector control goes first, so an entry that was saved masked is masked again before its
  // address and data change.
  constexpr std::array<UINT32, kDwordsPerVector> kOrder{kVectorControl, 0, 1, 2};
  for (UINT32 vector = 0; vector < node->MsiXVectorCount; ++vector)
    for (const UINT32 dword : kOrder)
      WriteTable(node->AdapterHandle, TableDword(vector, dword),
                 savedTable[TableDword(vector, dword)]);
}

// ---------------------------------------------------------------------------
// The MSI test.

// The registers the family fires and checks its causes with.
struct CauseRegisters {
  // The MSI test fills this struct by position, so the order of the fields must match the order in
  // its initialiser.
  UINT32 Read;
  UINT32 Set;
  UINT32 MaskClear;
  UINT32 MaskSet;
};

// The MSI capability's address and data dwords (1, 2, 3).
constexpr UINT32 kMsiMessageDwords = 3;
using MsiMessage = std::array<UINT32, kMsiMessageDwords>;

// Assumes the 64-bit layout: address low, address high, data. A capability at byte 0x50 is dword
// 20, so the message is read from dwords 21, 22 and 23.
MsiMessage ReadMsiMessage(const DIAX_ADAPTER_NODE* node) {
  MsiMessage message{};
  for (UINT32 n = 0; n < kMsiMessageDwords; ++n)
    HwxReadPciConfig32(LocationOf(node), node->MsiCapabilityOffset / 4 + 1 + n, &message[n]);
  return message;
}

void WriteMsiMessage(const DIAX_ADAPTER_NODE* node, const MsiMessage& message) {
  for (UINT32 n = 0; n < kMsiMessageDwords; ++n)
    HwxWritePciConfig32(LocationOf(node), node->MsiCapabilityOffset / 4 + 1 + n, message[n]);
}

// Fires one cause with only its bit enabled: TRUE when the cause latched and
// the message arrived as 0xBEEF.
bool FireMsiCause(const DIAX_ADAPTER_NODE* node, const CauseRegisters& reg, UINT32 bit) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Volatile because the device writes this word behind the compiler's back; 16 bits wide because
  // that is the size of MSI message data.
  auto* testWord = static_cast<volatile UINT16*>(node->MsiTargetPage);
  const UINT32 mask = 1u << bit;
  // The test word is zeroed before anything fires, so the 0xBEEF left by the previous cause cannot
  // pass for this one's message.
  UINT32 cause = 0;
  *testWord = 0;
  HwxWriteMacRegister32(handle, reg.MaskClear, 0xFFFFFFFF);
  HwxDelayMilliseconds(kCauseSettleMilliseconds);
  // This value is not tested; the read after the trigger overwrites it.
  HwxReadMacRegister32(handle, reg.Read, &cause);
  // The cause is enabled before it is set, so that setting it can raise a message.
  HwxWriteMacRegister32(handle, reg.MaskSet, mask);
  HwxDelayMicroseconds(1);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      " MSI Interrupt Test: Pass %d, Setting ICS for bit %x\n", bit, mask);
  HwxWriteMacRegister32(handle, reg.Set, mask);
  HwxDelayMilliseconds(kCauseSettleMilliseconds);
  HwxReadMacRegister32(handle, reg.Read, &cause);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, " MSI Interrupt Test: Pass %d, Read ICR: %x\n", bit,
                      cause);
  // Checked before the message, so that a cause that never latched is reported apart from a
  // message that never arrived.
  if ((cause & mask) == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        " MSI Interrupt Test: Failed. The ICR did not respond to the ICS trigger "
                        "for bit %d\n",
                        mask);
    return false;
  }
  // Copied once, so the comparison and the trace show the same value.
  const UINT16 received = *testWord;
  HwxWriteMacRegister32(handle, reg.MaskClear, mask);
  if (received != kMsiTestData) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        " MSI Interrupt Test: Failed. Message Received/Expected %4.4X/%4.4X\n",
                        received, kMsiTestData);
    return false;
  }
  HwxDelayMilliseconds(kCauseSettleMilliseconds);
  return true;
}

// Stops at the first failing cause. A zero entry skips its bit, and with all 32 entries zero
// nothing fires and the answer is true.
bool FireMsiCauses(const DIAX_ADAPTER_NODE* node, const CauseRegisters& reg,
                   const UINT8 causeEnabled[kCauseBits]) {
  for (UINT32 bit = 0; bit < kCauseBits; ++bit)
    if (causeEnabled[bit] != 0 && !FireMsiCause(node, reg, bit)) return false;
  return true;
}

}  // namespace

// One capability is switched off before the other is switched on, because PCI Express does not
// allow both to be enabled at once. With setup FALSE, enableMsi is ignored and the saved dwords
// decide.
HWX_STATUS _DiaxGenericSetMsiTypeInterrupts(DIAX_ADAPTER_NODE* node, BOOLEAN enableMsi,
                                            BOOLEAN setup, UINT32* savedMsiControl,
                                            UINT32* savedMsixControl) {
  if (setup == FALSE) {
    Restore(node, kMsix, savedMsixControl, __LINE__);
    Restore(node, kMsi, savedMsiControl, __LINE__);
  } else if (enableMsi != FALSE) {
    Switch(node, kMsix, false, savedMsixControl, __LINE__);
    Switch(node, kMsi, true, savedMsiControl, __LINE__);
  } else {
    Switch(node, kMsi, false, savedMsiControl, __LINE__);
    Switch(node, kMsix, true, savedMsixControl, __LINE__);
  }
  return HWX_STATUS_SUCCESS;
}

// Clearing the pointers and the count leaves no stale reference behind: with a count of 0 the
// table loops do nothing.
void _DiaxFreeExtendedInterruptCapabilities(DIAX_ADAPTER_NODE* node) {
  _HwxFreeMemoryNonPaged(node->MsiTargetPage, __FILE__, __LINE__);
  node->MsiTargetPage = nullptr;
  _HwxFreeMemoryNonPaged(node->MsiXTargetPage, __FILE__, __LINE__);
  node->MsiXTargetPage = nullptr;
  _HwxFreeMemory(node->MsiXVectors, __FILE__, __LINE__);
  node->MsiXVectors = nullptr;
  node->MsiXVectorCount = 0;
}

// Both calls need the same savedTable and an unchanged vector count, since the restore writes back
// exactly what the set-up stored.
void _DiaxGenericSetupAndRestoreMsix(DIAX_ADAPTER_NODE* node, UINT32* savedTable, BOOLEAN setup) {
  if (setup != FALSE)
    SaveAndProgramTable(node, savedTable);
  else
    RestoreTable(node, savedTable);
}

// MsiTargetPage and MsiTargetPhysicalAddress must name the same memory: the device writes through
// the one and FireMsiCause reads through the other.
HWX_STATUS _DiaxGenericTestMsiInterrupts(DIAX_ADAPTER_NODE* node, UINT32 causeReadRegister,
                                         UINT32 causeSetRegister, UINT32 maskClearRegister,
                                         UINT32 maskSetRegister, const UINT8 causeEnabled[32]) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering Generic PCI-E MSI Interrupt Test\n");
  UINT32 savedMsi = 0;
  UINT32 savedMsix = 0;
  _DiaxGenericSetMsiTypeInterrupts(node, TRUE, TRUE, &savedMsi, &savedMsix);
  // Must be read before the test's own message overwrites it.
  const MsiMessage saved = ReadMsiMessage(node);
  const UINT64 address = node->MsiTargetPhysicalAddress;
  WriteMsiMessage(node,
                  {static_cast<UINT32>(address), static_cast<UINT32>(address >> 32), kMsiTestData});
  const CauseRegisters reg{causeReadRegister, causeSetRegister, maskClearRegister, maskSetRegister};
  // The verdict is only kept here, so the restoring steps below run after a failure too.
  const bool passed = FireMsiCauses(node, reg, causeEnabled);
  _DiaxGenericSetMsiTypeInterrupts(node, TRUE, FALSE, &savedMsi, &savedMsix);
  WriteMsiMessage(node, saved);
  return passed ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

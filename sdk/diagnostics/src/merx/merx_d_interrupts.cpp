// The 10G family's interrupt tests: the MSI test of slot 23 with the
// family's cause registers and cause-bit choice, and the MSI-X test of slot
// 86, one body for the first generation and one for the T312 and later.
#include <algorithm>
#include <array>
#include <cstdint>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "merx/merx_d.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace {

// The cause bits the MSI test fires: 0-19 and 30, and 31 on the first
// generation only.
constexpr UINT32 kTestedCauses = 0x000FFFFF | 1u << 30;
constexpr UINT32 kFirstGenerationCauses = 1u << 31;
constexpr UINT32 kCauseBits = 32;

constexpr UINT32 kSaveAreaBytes = 2048;
constexpr UINT32 kDwordsPerVector = 4;
constexpr UINT32 kVectorControl = 3;
constexpr UINT32 kVectorMasked = 0x1;
constexpr UINT32 kTableSizeBits = 0x7FF;  // of the message control word
constexpr UINT32 kLowCauses = 0xFFFF;     // the causes that must auto-clear
constexpr UINT32 kFilledWord = 0x55555555;
constexpr UINT32 kAllOnes = 0xFFFFFFFF;

void SetBits(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 bits) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  HwxWriteMacRegister32(handle, offset, value | bits);
}

void ClearBits(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 bits) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  HwxWriteMacRegister32(handle, offset, value & ~bits);
}

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

// The interrupt registers the MSI-X bodies change and no adapter reset puts
// back: the causes that auto-clear and the mask. They are put back after the
// test, so that a test run after it (the MSI test) finds them as they were.
struct InterruptSettings {
  UINT32 AutoClear = 0;
  UINT32 Mask = 0;
};

InterruptSettings SaveInterruptSettings(HWX_ADAPTER_HANDLE handle) {
  return {Read(handle, MERX_EIAC), Read(handle, MERX_EIMS)};
}

void RestoreInterruptSettings(HWX_ADAPTER_HANDLE handle, const InterruptSettings& saved) {
  HwxWriteMacRegister32(handle, MERX_EIAC, saved.AutoClear);
  HwxWriteMacRegister32(handle, MERX_EIMC, kAllOnes);
  HwxWriteMacRegister32(handle, MERX_EIMS, saved.Mask);
}

// Resets the adapter and prepares the node's vector records and DMA pages.
void PrepareInterrupts(DIAX_ADAPTER_NODE* node) {
  HwxResetAdapter(node->AdapterHandle);
  DiaxSetExtendedInterruptCapabilities(node);
}

volatile UINT32& TargetWord(const DIAX_MSIX_VECTOR& vector) {
  return *static_cast<volatile UINT32*>(vector.Slot);
}

// The vector's message arrived: it writes the complement of its cause bit.
bool Delivered(const DIAX_MSIX_VECTOR& vector) {
  return (TargetWord(vector) | vector.Bit) == kAllOnes;
}

void ReportWrongMessage(const DIAX_MSIX_VECTOR& vector) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                      static_cast<UINT32>(TargetWord(vector)), ~vector.Bit);
}

UINT32 CausesOf(const DIAX_ADAPTER_NODE* node, UINT32 vectors) {
  UINT32 causes = 0;
  for (UINT32 n = 0; n < vectors; ++n) causes |= node->MsiXVectors[n].Bit;
  return causes;
}

void FillTargetWords(const DIAX_ADAPTER_NODE* node, UINT32 vectors, UINT32 value) {
  for (UINT32 n = 0; n < vectors; ++n) TargetWord(node->MsiXVectors[n]) = value;
}

HWX_DEVICE_LOCATION LocationOf(const DIAX_ADAPTER_NODE* node) {
  return node->AdapterHandle->DeviceLocation;
}

UINT32 MsixControlDword(const DIAX_ADAPTER_NODE* node) {
  UINT32 value = 0;
  HwxReadPciConfig32(LocationOf(node), node->MsiXCapabilityOffset / 4, &value);
  return value;
}

// The checks after the vectors were fired: every vector passed and the low
// causes were cleared by their messages.
bool AutoClearHeld(HWX_ADAPTER_HANDLE handle, UINT32 passed, UINT32 vectors) {
  const UINT32 cause = Read(handle, MERX_EICR);
  if ((cause & kLowCauses) == 0 && passed == vectors) return true;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "MSI-X Interrupt Test:  Failed Auto-Clear test.\n");
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).\n",
                      passed, vectors, cause);
  return false;
}

HWX_STATUS Outcome(bool passed) {
  return passed ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

// The settings both bodies switch and restore: the MSI and MSI-X control
// words and the saved MSI-X table.
struct MsixFrame {
  UINT32* SavedTable = nullptr;
  UINT32 SavedMsi = 0;
  UINT32 SavedMsix = 0;
};

// Allocates the save area and switches the function to MSI-X; FALSE (with
// the line printed) when there is no memory for the save area.
bool EnterMsix(DIAX_ADAPTER_NODE* node, MsixFrame& frame) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering 10 Gigabit MSI-X Interrupt Test\n");
  frame.SavedTable = static_cast<UINT32*>(_HwxAllocateMemory(kSaveAreaBytes, __FILE__, __LINE__));
  if (frame.SavedTable == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Could not allocate memory to save current MSI-X table\n");
    return false;
  }
  _DiaxGenericSetMsiTypeInterrupts(node, FALSE, TRUE, &frame.SavedMsi, &frame.SavedMsix);
  return true;
}

void RestoreMsiSettings(DIAX_ADAPTER_NODE* node, MsixFrame& frame) {
  _DiaxGenericSetMsiTypeInterrupts(node, FALSE, FALSE, &frame.SavedMsi, &frame.SavedMsix);
}

void LeaveMsix(DIAX_ADAPTER_NODE* node, MsixFrame& frame) {
  _DiaxMerxSetupAndRestoreMsix(node, frame.SavedTable, FALSE);
  _HwxFreeMemory(frame.SavedTable, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// The T312 and later.

void WriteAndWait(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  HwxWriteMacRegister32(handle, offset, value);
  HwxDelayMicroseconds(1);
}

UINT32 TableDword(UINT32 vector, UINT32 dword) { return vector * kDwordsPerVector + dword; }

void WriteVectorControl(HWX_ADAPTER_HANDLE handle, UINT32 vector, UINT32 value) {
  HwxWriteMsixMemory32(handle, TableDword(vector, kVectorControl), value);
  HwxDelayMicroseconds(1);
}

void DumpVector(const DIAX_ADAPTER_NODE* node, UINT32 vector) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, " MSI-X Message Control = 0x%08x\n",
                      MsixControlDword(node) >> 16);
  std::array<UINT32, kDwordsPerVector> entry{};
  for (UINT32 dword = 0; dword < kDwordsPerVector; ++dword)
    HwxReadMsixMemory32(handle, TableDword(vector, dword), &entry[dword]);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      " MSI-X Table Entry %d = 0x%08x 0x%08x 0x%08x 0x%08x\n", vector, entry[0],
                      entry[1], entry[2], entry[3]);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, " MSI-X Pending Bits = 0x%08x\n",
                      Read(handle, MERX_EIPEND));
}

// Fires the vector's cause while the vector is masked and unmasks it: its
// message must arrive then, clearing its cause.
bool FireMaskedVector(const DIAX_ADAPTER_NODE* node, UINT32 n) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DIAX_MSIX_VECTOR& vector = node->MsiXVectors[n];
  WriteVectorControl(handle, n, kVectorMasked);
  UINT32 control = 0;
  HwxReadMsixMemory32(handle, TableDword(n, kVectorControl), &control);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, " MSI-X vector %d masked, vector control 0x%08x\n", n,
                      control);
  HwxWriteMacRegister32(handle, MERX_EICS, vector.Bit);
  HwxDelayMicroseconds(500);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, " MSI-X pending bits 0x%08x\n",
                      Read(handle, MERX_EIPEND));
  WriteVectorControl(handle, n, 0);
  HwxDelayMilliseconds(10);
  if (Delivered(vector)) return true;
  ReportWrongMessage(vector);
  DumpVector(node, n);
  return false;
}

// The vectors that passed, in order, up to the first that did not.
UINT32 FireMaskedVectors(const DIAX_ADAPTER_NODE* node, UINT32 vectors) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (vectors == 0) {
    HwxWriteMacRegister32(handle, MERX_EIMS, 0);
    HwxWriteMacRegister32(handle, MERX_EIAC, 0);
    return 0;
  }
  const UINT32 causes = CausesOf(node, vectors);
  HwxWriteMacRegister32(handle, MERX_EIMS, causes);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Starting MSIx auto-clear test\n");
  FillTargetWords(node, vectors, kFilledWord);
  HwxWriteMacRegister32(handle, MERX_EIAC, causes);
  UINT32 passed = 0;
  while (passed < vectors && FireMaskedVector(node, passed)) ++passed;
  return passed;
}

// ---------------------------------------------------------------------------
// The first generation.

// Fires every vector once, all unmasked, without auto-clear: each cause
// must latch and each message arrive. Every vector is visited.
bool DeliverEveryVector(const DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  bool passed = true;
  for (UINT32 n = 0; n < node->MsiXVectorCount; ++n) {
    const DIAX_MSIX_VECTOR& vector = node->MsiXVectors[n];
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entry %d VirtAddr = 0x%08x, PHYS = 0x%08x\n", n,
                        static_cast<UINT32>(reinterpret_cast<uintptr_t>(vector.Slot)),
                        static_cast<UINT32>(vector.PhysicalAddress));
    HwxWriteMacRegister32(handle, MERX_EICS, vector.Bit);
    HwxDelayMicroseconds(50);
    const UINT32 cause = Read(handle, MERX_EICR);
    if ((cause & vector.Bit) == 0) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          " MSI-X Interrupt Test: Failed. EICR is %8.8X but Expected %8.8X\n",
                          cause, vector.Bit);
      passed = false;
    }
    if (!Delivered(vector)) {
      ReportWrongMessage(vector);
      passed = false;
    }
  }
  return passed;
}

// Fires every vector with auto-clear enabled, up to the first whose message
// did not arrive; then the causes must have been cleared.
bool AutoClearEveryVector(const DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 vectors = node->MsiXVectorCount;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Starting auto-clear test\n");
  FillTargetWords(node, vectors, 0);
  HwxWriteMacRegister32(handle, MERX_EIAC, CausesOf(node, vectors));
  UINT32 passed = 0;
  for (; passed < vectors; ++passed) {
    const DIAX_MSIX_VECTOR& vector = node->MsiXVectors[passed];
    HwxWriteMacRegister32(handle, MERX_EICS, vector.Bit);
    HwxDelayMicroseconds(50);
    if (!Delivered(vector)) {
      ReportWrongMessage(vector);
      break;
    }
  }
  return AutoClearHeld(handle, passed, vectors);
}

}  // namespace

void _DiaxMerxDetermineInterruptBits(DIAX_ADAPTER_NODE* node, UINT8 causeEnabled[32]) {
  UINT32 tested = kTestedCauses;
  if (HwxGetMacType(node->AdapterHandle) < HWX_MAC_TYPE_MERX_T312) tested |= kFirstGenerationCauses;
  for (UINT32 bit = 0; bit < kCauseBits; ++bit) causeEnabled[bit] = (tested >> bit) & 1;
}

void _DiaxMerxClearInterruptMask(HWX_ADAPTER_HANDLE handle) {
  HwxWriteMacRegister32(handle, MERX_EIMC, kAllOnes);
  HwxDelayMilliseconds(10);
  Read(handle, MERX_EICR);
}

void _DiaxMerxSetupAndRestoreMsix(DIAX_ADAPTER_NODE* node, UINT32* saveArea, BOOLEAN setup) {
  _DiaxGenericSetupAndRestoreMsix(node, saveArea, setup);
}

HWX_STATUS _DiaxMerxTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxMerxClearInterruptMask(handle);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Resetting Adapter to put into known state.\n");
  PrepareInterrupts(node);
  // The reset keeps the causes that auto-clear; a cause cleared as its
  // message goes out would be missing when the test reads it.
  HwxWriteMacRegister32(handle, MERX_EIAC, 0);
  node->MsiXCapabilityOffset = 0;
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  if (node->MsiTargetPage != nullptr) {
    UINT8 causes[kCauseBits] = {};
    _DiaxMerxDetermineInterruptBits(node, causes);
    SetBits(handle, MERX_GPIE, MERX_GPIE_MSI);
    result =
        _DiaxGenericTestMsiInterrupts(node, MERX_EICR, MERX_EICS, MERX_EIMC, MERX_EIMS, causes);
    ClearBits(handle, MERX_GPIE, MERX_GPIE_MSI);
  } else {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "MSI test is unsupported.\n");
  }
  _DiaxFreeExtendedInterruptCapabilities(node);
  HwxStopAdapter(handle);
  return result;
}

HWX_STATUS _DiaxMerxTestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  PrepareInterrupts(node);
  const HWX_MAC_TYPE macType = HwxGetMacType(handle);
  HWX_STATUS result = HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (node->MsiXVectors != nullptr && macType >= HWX_MAC_TYPE_MERX_T311) {
    const InterruptSettings saved = SaveInterruptSettings(handle);
    SetBits(handle, MERX_GPIE, MERX_GPIE_MSIX);
    result = macType == HWX_MAC_TYPE_MERX_T311 ? _DiaxT311TestMsiXInterrupts(node)
                                               : _DiaxT312TestMsiXInterrupts(node);
    ClearBits(handle, MERX_GPIE, MERX_GPIE_MSIX);
    RestoreInterruptSettings(handle, saved);
  }
  _DiaxFreeExtendedInterruptCapabilities(node);
  return result;
}

HWX_STATUS _DiaxT312TestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  MsixFrame frame;
  if (!EnterMsix(node, frame)) return _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 tableSize = ((MsixControlDword(node) >> 16) & kTableSizeBits) + 1;
  const UINT32 vectors = std::min(node->MsiXVectorCount, tableSize);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n", vectors);
  for (const UINT32 offset : {MERX_EIMS, MERX_EIMC, MERX_EIAC}) WriteAndWait(handle, offset, 0);
  Read(handle, MERX_EICR);
  HwxWriteMacRegister32(handle, MERX_GPIE, MERX_GPIE_MSIX);
  _DiaxMerxSetupAndRestoreMsix(node, frame.SavedTable, TRUE);
  const UINT32 passed = FireMaskedVectors(node, vectors);
  const bool held = AutoClearHeld(handle, passed, vectors);
  _DiaxMerxClearInterruptMask(handle);
  RestoreMsiSettings(node, frame);
  HwxWriteMacRegister32(handle, MERX_EIMS, 0);
  HwxWriteMacRegister32(handle, MERX_EIMC, 0);
  Read(handle, MERX_EICR);
  LeaveMsix(node, frame);
  return Outcome(held);
}

HWX_STATUS _DiaxT311TestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  MsixFrame frame;
  if (!EnterMsix(node, frame)) return _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  for (const UINT32 offset : {MERX_EICR, MERX_EIMS, MERX_EIMC, MERX_EIAC})
    HwxWriteMacRegister32(handle, offset, 0);
  _DiaxMerxSetupAndRestoreMsix(node, frame.SavedTable, TRUE);
  HwxWriteMacRegister32(handle, MERX_EIMS, CausesOf(node, node->MsiXVectorCount));
  const bool passed = DeliverEveryVector(node) && AutoClearEveryVector(node);
  HwxSetInterrupts(handle, FALSE);
  HwxDelayMilliseconds(1);
  RestoreMsiSettings(node, frame);
  for (UINT32 n = 0; n < node->MsiXVectorCount; ++n)
    HwxWriteMacRegister32(handle, MERX_EITR_T311(n), 0);
  LeaveMsix(node, frame);
  return Outcome(passed);
}

// The 1G family's interrupt tests: the cause test of slot 23 over the MAC
// type's causes with the generic MSI test after it, the MSI-X test of slot
// 86 in the three forms of the MAC generations, and the propagation test
// through the kernel support driver's interrupt services.
#include "tavi/tavi_d_interrupts.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "module0/gorv_regs.h"

namespace {

constexpr UINT32 kProgress = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kCauseBits = 32;
constexpr UINT32 kAllOnes = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// The cause map.

constexpr UINT32 Bits(std::initializer_list<UINT32> bits) {
  UINT32 mask = 0;
  for (const UINT32 bit : bits) mask |= 1u << bit;
  return mask;
}

// Every MAC type has causes 0-4, 6 and 7.
constexpr UINT32 kCommonCauses = Bits({0, 1, 2, 3, 4, 6, 7});

// The causes a range of MAC types adds to and takes off the common ones; the
// first row that holds the type decides.
struct CauseRow {
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
  UINT32 Added;
  UINT32 Removed;
};
constexpr HWX_MAC_TYPE kHighest = 0xFFFFFFFF;
constexpr std::array kCauseRows{
    CauseRow{0, 0, 0, 0},
    CauseRow{1, 1, Bits({5, 8}), 0},
    CauseRow{2, 2, 0, 0},
    CauseRow{3, 3, Bits({9, 10}), 0},
    CauseRow{4, 5, 0, 0},
    CauseRow{6, 6, Bits({9, 10}), 0},
    CauseRow{30, 31, Bits({9, 15, 16, 17, 18}), Bits({3})},
    CauseRow{50, 52, Bits({5, 9, 12, 15, 16, 17, 18, 19, 20, 21}), 0},
    CauseRow{60, 60, Bits({9, 10, 11, 12, 13, 14, 18, 20, 21, 22, 23, 24, 25, 26, 28}), 0},
    CauseRow{62, 62,
             Bits({5, 8, 9, 11, 12, 13, 14, 15, 18, 20, 22, 23, 24, 25, 26, 28, 30}),
             Bits({1})},
    CauseRow{7, kHighest, Bits({9, 10, 12, 15, 16}), 0},
};

UINT32 CausesOf(HWX_MAC_TYPE type) {
  const auto row = std::ranges::find_if(
      kCauseRows, [type](const CauseRow& r) { return type >= r.First && type <= r.Last; });
  return row != kCauseRows.end() ? (kCommonCauses | row->Added) & ~row->Removed : kCommonCauses;
}

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

void Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  HwxWriteMacRegister32(handle, offset, value);
}

bool RevisionZeroSinglePort(const DIAX_ADAPTER_NODE* node) {
  return HwxGetMacType(node->AdapterHandle) > HWX_MAC_TYPE_TAVI_T125 &&
         node->PciDevice.RevisionId == 0;
}

// The vnq and vnq7 answer after the cause test.
bool AnswersAfterCauses(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_VNQ || type == HWX_MAC_TYPE_TAVI_VNQ7;
}

// One cause set through ICS must show in ICR.
bool CauseLatches(HWX_ADAPTER_HANDLE handle, UINT32 bit) {
  const UINT32 mask = 1u << bit;
  _DiaxTaviClearInterruptMask(handle);
  HwxMaskedDebugPrint(kProgress, " Pass %d, Setting ICS for bit %x\n", bit, mask);
  Write(handle, GORV_ICS, mask);
  HwxDelayMilliseconds(10);
  const UINT32 cause = Read(handle, GORV_ICR);
  HwxMaskedDebugPrint(kProgress, " Pass %d, Read ICR: %x\n", bit, cause);
  if ((cause & mask) != 0) {
    HwxDelayMilliseconds(10);
    return true;
  }
  HwxMaskedDebugPrint(kFailure, " Failed. The ICR did not respond to the ICS trigger for bit %d\n",
                      mask);
  _DiaxTaviClearInterruptMask(handle);
  return false;
}

// Frees the node's MSI and MSI-X resources and stops the adapter.
HWX_STATUS EndInterruptTest(DIAX_ADAPTER_NODE* node, HWX_STATUS status) {
  _DiaxFreeExtendedInterruptCapabilities(node);
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

HWX_STATUS Outcome(bool passed) {
  return passed ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

// ---------------------------------------------------------------------------
// What the three MSI-X tests share.

constexpr UINT32 kSavedTableBytes = 2048;
constexpr UINT32 kDwordsPerVector = 4;
constexpr UINT32 kVectorControl = 3;
constexpr UINT32 kVectorMasked = 1;
constexpr UINT32 kTableSizeBits = 0x7FF;  // of the message control word
constexpr UINT32 kFillWord = 0x55555555;

// One run of an MSI-X test: the node, the vectors it tests and what it
// saved to put back.
struct MsixRun {
  DIAX_ADAPTER_NODE* Node;
  HWX_ADAPTER_HANDLE Handle;
  UINT32 Vectors = 0;
  UINT32* SavedTable = nullptr;
  UINT32 SavedMsi = 0;
  UINT32 SavedMsix = 0;

  const DIAX_MSIX_VECTOR& Vector(UINT32 n) const { return Node->MsiXVectors[n]; }
};

// A member of the family: its lines, how many vectors it tests, and its own
// steps around the shared ones.
struct MsixMember {
  const CHAR* EntryLine;
  const CHAR* VectorsLine;  // nullptr: every vector of the node, no limit
  void (*Setup)(MsixRun&);  // registers before the table is set up
  void (*Arm)(MsixRun&);    // registers after it
  bool (*Test)(MsixRun&);
  void (*Cleanup)(MsixRun&);  // registers before the table is restored
};

UINT32 TableDword(UINT32 vector, UINT32 dword) { return vector * kDwordsPerVector + dword; }

volatile UINT32& TestWord(const DIAX_MSIX_VECTOR& vector) {
  return *static_cast<volatile UINT32*>(vector.Slot);
}

UINT32 MsixControlDword(const MsixRun& run) {
  UINT32 value = 0;
  HwxReadPciConfig32(run.Handle->DeviceLocation, run.Node->MsiXCapabilityOffset / 4, &value);
  return value;
}

// The vectors of the node the message control word announces.
UINT32 AnnouncedVectors(const MsixRun& run) {
  const UINT32 tableSize = ((MsixControlDword(run) >> 16) & kTableSizeBits) + 1;
  return std::min(run.Node->MsiXVectorCount, tableSize);
}

UINT32 CausesOfVectors(const MsixRun& run, UINT32 vectors) {
  UINT32 causes = 0;
  for (UINT32 n = 0; n < vectors; ++n) causes |= run.Vector(n).Bit;
  return causes;
}

void FillTestWords(const MsixRun& run, UINT32 vectors, UINT32 value) {
  for (UINT32 n = 0; n < vectors; ++n) TestWord(run.Vector(n)) = value;
}

void DumpVector(const MsixRun& run, UINT32 n) {
  HwxMaskedDebugPrint(kFailure, " MSI-X PCI-E message control word 0x%08x\n",
                      MsixControlDword(run));
  for (UINT32 dword = 0; dword < kDwordsPerVector; ++dword) {
    UINT32 value = 0;
    HwxReadMsixMemory32(run.Handle, TableDword(n, dword), &value);
    HwxMaskedDebugPrint(kFailure, " MSIx Table[%d] DWORD%d = 0x%08x\n", n, dword, value);
  }
  HwxMaskedDebugPrint(kFailure, " PBACL (0x5b68) = 0x%08x\n", Read(run.Handle, GORV_PBACL));
}

// The vector's message arrived: it wrote its data, the complement of its
// cause bit, over the test word. A message that did not is reported with
// the vector's table entry.
bool MessageArrived(const MsixRun& run, UINT32 n) {
  const DIAX_MSIX_VECTOR& vector = run.Vector(n);
  const UINT32 message = TestWord(vector);
  if ((message | vector.Bit) == kAllOnes) return true;
  HwxMaskedDebugPrint(kFailure,
                      " MSI-X Interrupt Test: Failed. Message Received/Expected %8.8X/%8.8X\n",
                      message, ~vector.Bit);
  DumpVector(run, n);
  return false;
}

// The shared frame: the saved table, the switch to MSI-X, the member's
// steps and the clean-up that puts the configuration words and the table
// back whatever happened.
HWX_STATUS RunMsixMember(DIAX_ADAPTER_NODE* node, const MsixMember& member) {
  HwxMaskedDebugPrint(kProgress, "%s", member.EntryLine);
  MsixRun run{node, node->AdapterHandle};
  run.SavedTable = static_cast<UINT32*>(_HwxAllocateMemory(kSavedTableBytes, __FILE__, __LINE__));
  if (run.SavedTable == nullptr) {
    HwxMaskedDebugPrint(kFailure, "Could not allocate memory to save current MSI-X table\n");
    return _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
  }
  _DiaxGenericSetMsiTypeInterrupts(node, FALSE, TRUE, &run.SavedMsi, &run.SavedMsix);
  run.Vectors = node->MsiXVectorCount;
  if (member.VectorsLine != nullptr) {
    run.Vectors = AnnouncedVectors(run);
    HwxMaskedDebugPrint(kProgress, member.VectorsLine, run.Vectors);
  }
  member.Setup(run);
  _DiaxTaviSetupAndRestoreMsix(node, run.SavedTable, TRUE);
  member.Arm(run);
  const bool passed = member.Test(run);
  member.Cleanup(run);
  _DiaxGenericSetMsiTypeInterrupts(node, FALSE, FALSE, &run.SavedMsi, &run.SavedMsix);
  _DiaxTaviSetupAndRestoreMsix(node, run.SavedTable, FALSE);
  _HwxFreeMemory(run.SavedTable, __FILE__, __LINE__);
  return Outcome(passed);
}

void Nothing(MsixRun&) {}

// The legacy mask cleared and left empty, pending causes read away.
void CleanLegacyCauses(MsixRun& run) {
  _DiaxTaviClearInterruptMask(run.Handle);
  Write(run.Handle, GORV_IMS, 0);
  Write(run.Handle, GORV_IMC, 0);
  Read(run.Handle, GORV_ICR);
}

// Vectors that reached the end of the test, and the causes auto-clear left:
// the test passes when every vector passed and none is left.
bool AutoClearHeld(UINT32 passed, UINT32 vectors, UINT32 leftCauses) {
  if (leftCauses == 0 && passed == vectors) return true;
  HwxMaskedDebugPrint(kFailure, "MSI-X Interrupt Test:  Failed Auto-Clear test.\n");
  HwxMaskedDebugPrint(kFailure,
                      "Vectors test %d out of %d. InterruptRegister = 0x%08x (should be 0).\n",
                      passed, vectors, leftCauses);
  return false;
}

// ---------------------------------------------------------------------------
// From the T122 on: each vector fired while masked, its message sent when it
// is unmasked, its cause cleared by auto-clear.

constexpr UINT32 kT122Gpie = 0xC0000010;
constexpr UINT32 kLowCauses = 0xFFFF;

void T122Setup(MsixRun& run) {
  for (const UINT32 offset : {GORV_EIMS, GORV_EIMC, GORV_EIAC}) Write(run.Handle, offset, 0);
  Read(run.Handle, GORV_EICR);
  Write(run.Handle, GORV_GPIE, kT122Gpie);
}

void WriteVectorControl(const MsixRun& run, UINT32 n, UINT32 value) {
  HwxWriteMsixMemory32(run.Handle, TableDword(n, kVectorControl), value);
}

bool FireMaskedVector(const MsixRun& run, UINT32 n) {
  const HWX_ADAPTER_HANDLE handle = run.Handle;
  const UINT32 control = TableDword(n, kVectorControl);
  HwxMaskedDebugPrint(kProgress, " Setting bit 0=1 in MSIx Vector control for DWORD %d\n", control);
  WriteVectorControl(run, n, kVectorMasked);
  UINT32 readBack = 0;
  HwxReadMsixMemory32(handle, control, &readBack);
  HwxMaskedDebugPrint(kProgress, " Reading vector control DWORD %d = 0x%08x\n", control, readBack);
  const UINT32 bit = run.Vector(n).Bit;
  HwxMaskedDebugPrint(kProgress,
                      " Triggering interrupt vector by writing 0x%08x to EICS (0x%08x)\n", bit,
                      GORV_EICS);
  Write(handle, GORV_EICS, bit);
  HwxDelayMicroseconds(500);
  HwxMaskedDebugPrint(kProgress, " Reading PBACL (0x5b68) = 0x%08x\n", Read(handle, GORV_PBACL));
  HwxMaskedDebugPrint(kProgress, " Setting bit 0=0 in MSIx Vector control for DWORD %d\n", control);
  WriteVectorControl(run, n, 0);
  HwxDelayMilliseconds(10);
  if (!MessageArrived(run, n)) return false;
  HwxMaskedDebugPrint(kProgress,
                      " MSI-X Interrupt Test: OK. Message Received/Expected %8.8X/%8.8X\n",
                      static_cast<UINT32>(TestWord(run.Vector(n))), ~bit);
  return true;
}

bool T122Test(MsixRun& run) {
  const HWX_ADAPTER_HANDLE handle = run.Handle;
  UINT32 passed = 0;
  if (run.Vectors == 0) {
    Write(handle, GORV_EIMS, 0);
    HwxMaskedDebugPrint(kProgress, "Starting MSIx auto-clear test\n");
    Write(handle, GORV_EIAC, 0);
  } else {
    const UINT32 causes = CausesOfVectors(run, run.Vectors);
    FillTestWords(run, run.Vectors, 0);
    Write(handle, GORV_EIMS, causes);
    HwxMaskedDebugPrint(kProgress, "Starting MSIx auto-clear test\n");
    FillTestWords(run, run.Node->MsiXVectorCount, kFillWord);
    Write(handle, GORV_EIAC, causes);
    while (passed < run.Vectors && FireMaskedVector(run, passed)) ++passed;
  }
  return AutoClearHeld(passed, run.Vectors, Read(handle, GORV_EICR) & kLowCauses);
}

// ---------------------------------------------------------------------------
// The T121: every vector fired and its cause read back, then again with
// auto-clear.

constexpr UINT32 kOtherCausesVector = 0x80000000;
constexpr UINT32 kOtherCause = 0x04000000;  // the ICR cause raised for it
constexpr UINT32 kExtendedCauses = 0x7FFFFFFF;

void ZeroT121Registers(const MsixRun& run) {
  for (const UINT32 offset :
       {GORV_EICR, GORV_EIMS, GORV_EIMC, GORV_EIAC, GORV_ICR, GORV_IMS, GORV_IMC})
    Write(run.Handle, offset, 0);
}

void T121Setup(MsixRun& run) { ZeroT121Registers(run); }

void T121Arm(MsixRun& run) {
  for (UINT32 n = 0; n < run.Vectors; ++n) Write(run.Handle, GORV_MSIXBM(n), run.Vector(n).Bit);
  Write(run.Handle, GORV_EIMS, CausesOfVectors(run, run.Vectors));
}

void T121Cleanup(MsixRun& run) {
  ZeroT121Registers(run);
  for (UINT32 n = 0; n < run.Vectors; ++n) Write(run.Handle, GORV_MSIXBM(n), 0);
}

// The other-causes vector is fired through a legacy cause; the others
// through EICS.
void TriggerT121Vector(const MsixRun& run, UINT32 n) {
  const UINT32 bit = run.Vector(n).Bit;
  if (bit == kOtherCausesVector) {
    Write(run.Handle, GORV_IMS, kOtherCause);
    HwxDelayMicroseconds(1);
    Write(run.Handle, GORV_ICS, kOtherCause);
  } else {
    Write(run.Handle, GORV_EICS, bit);
  }
}

bool CauseAndMessageOf(const MsixRun& run, UINT32 n) {
  const UINT32 bit = run.Vector(n).Bit;
  HwxMaskedDebugPrint(kProgress, " MSI-X Interrupt Test: Pass %d, Setting EICS for bit %x\n", n,
                      bit);
  TriggerT121Vector(run, n);
  HwxDelayMicroseconds(50);
  const UINT32 cause = Read(run.Handle, GORV_EICR);
  HwxMaskedDebugPrint(kProgress, " MSI-X Interrupt Test: Pass %d, Read EICR: %x\n", n, cause);
  return cause == bit && MessageArrived(run, n);
}

bool T121Test(MsixRun& run) {
  for (UINT32 n = 0; n < run.Vectors; ++n)
    if (!CauseAndMessageOf(run, n)) return false;
  // With auto-clear every vector but the last (the other-causes vector).
  FillTestWords(run, run.Vectors, 0);
  Write(run.Handle, GORV_EIAC, CausesOfVectors(run, run.Vectors));
  const UINT32 fired = run.Vectors > 0 ? run.Vectors - 1 : 0;
  UINT32 passed = 0;
  for (; passed < fired; ++passed) {
    TriggerT121Vector(run, passed);
    HwxDelayMicroseconds(50);
    if (!MessageArrived(run, passed)) break;
  }
  return (Read(run.Handle, GORV_EICR) & kExtendedCauses) == 0 && passed == fired;
}

// ---------------------------------------------------------------------------
// The T114: the legacy causes 20 on, all routed to one vector at a time
// through IVAR.

constexpr UINT32 kFirstVectorCause = 20;

void T114Setup(MsixRun& run) {
  Write(run.Handle, GORV_CTRL_EXT, Read(run.Handle, GORV_CTRL_EXT) | GORV_CTRL_EXT_T114_MSIX);
  Write(run.Handle, GORV_IMS, 0);
  Write(run.Handle, GORV_IMC, 0);
  Read(run.Handle, GORV_ICR);
}

// Every vector cause, each routed to vector v, latches and sends v's
// message.
bool CausesReachVector(const MsixRun& run, UINT32 v) {
  const HWX_ADAPTER_HANDLE handle = run.Handle;
  const UINT32 last = kFirstVectorCause + run.Node->MsiXVectorCount;
  for (UINT32 i = kFirstVectorCause; i < last; ++i) {
    const UINT32 mask = 1u << i;
    _DiaxTaviClearInterruptMask(handle);
    TestWord(run.Vector(v)) = 0;
    HwxMaskedDebugPrint(kProgress, " Bit %d, Setting IMS for bit %x\n", i, mask);
    Write(handle, GORV_IMS, mask);
    HwxMaskedDebugPrint(kProgress, " Bit %d, Setting ICS for bit %x\n", i, mask);
    Write(handle, GORV_ICS, mask);
    HwxDelayMilliseconds(10);
    const UINT32 cause = Read(handle, GORV_ICR);
    HwxMaskedDebugPrint(kProgress, " Bit %d, Read ICR: %x\n", i, cause);
    if ((cause & mask) == 0) {
      HwxMaskedDebugPrint(kFailure,
                          " Failed. The ICR did not respond to the ICS trigger for bit %d\n", mask);
      return false;
    }
    if (!MessageArrived(run, v)) return false;
    HwxMaskedDebugPrint(kProgress, " Bit %d, Received MSIx message buffer of 0x%08x correctly\n", i,
                        static_cast<UINT32>(TestWord(run.Vector(v))));
    HwxMaskedDebugPrint(kProgress, " Pass %d, Clearing IMC for bit %x\n", i - kFirstVectorCause,
                        mask);
    Write(handle, GORV_IMC, mask);
    HwxDelayMilliseconds(10);
  }
  return true;
}

bool T114Test(MsixRun& run) {
  for (UINT32 v = 0; v < run.Vectors; ++v) {
    const UINT32 route = GORV_IVAR_T114_VALID | v | v << 4 | v << 8 | v << 12 | v << 16;
    Write(run.Handle, GORV_IVAR_T114, route);
    HwxMaskedDebugPrint(kProgress, "Testing MSIx for vector %d. Wrote 0x%08x to IVAR\n", v, route);
    if (!CausesReachVector(run, v)) return false;
  }
  return true;
}

constexpr MsixMember kT122{"Entering T122 MSI-X Interrupt Test\n",
                           "%d MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n",
                           T122Setup, Nothing, T122Test, CleanLegacyCauses};
constexpr MsixMember kT121{"Entering T121 MSI-X Interrupt Test\n", nullptr, T121Setup, T121Arm,
                           T121Test, T121Cleanup};
constexpr MsixMember kT114{"Entering T114 MSI-X Interrupt Test\n",
                           "%d MSIx vectors enabled by word 0x1B in EEPROM\n",
                           T114Setup, Nothing, T114Test, CleanLegacyCauses};

}  // namespace

// ---------------------------------------------------------------------------
// Slot 23.

void _DiaxTaviDetermineInterruptBits(HWX_MAC_TYPE type, BOOLEAN map[32]) {
  const UINT32 causes = CausesOf(type);
  for (UINT32 bit = 0; bit < kCauseBits; ++bit) map[bit] = (causes >> bit) & 1;
}

void _DiaxTaviClearInterruptMask(HWX_ADAPTER_HANDLE handle) {
  Write(handle, GORV_IMC, GORV_IMC_ALL);
  HwxDelayMilliseconds(10);
  Read(handle, GORV_ICR);
}

BOOLEAN _DiaxTaviTestInterruptOnAdapter(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 causes = CausesOf(HwxGetMacType(handle));
  for (UINT32 bit = 0; bit < kCauseBits; ++bit)
    if (((causes >> bit) & 1) != 0 && !CauseLatches(handle, bit)) return FALSE;
  _DiaxTaviClearInterruptMask(handle);
  return TRUE;
}

HWX_STATUS _DiaxTaviTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  _DiaxTaviClearInterruptMask(handle);
  HwxMaskedDebugPrint(kProgress, "Resetting Adapter to put into known state.\n");
  HwxResetAdapter(handle);
  if (RevisionZeroSinglePort(node))
    Write(handle, GORV_GPIE, Read(handle, GORV_GPIE) & ~GORV_GPIE_T126_WORKAROUND);
  const bool passed = _DiaxTaviTestInterruptOnAdapter(node) == TRUE;
  const HWX_STATUS status = Outcome(passed);
  if (AnswersAfterCauses(type)) return status;

  DiaxSetExtendedInterruptCapabilities(node);
  node->MsiXCapabilityOffset = 0;
  if (!passed || node->MsiTargetPage == nullptr) return EndInterruptTest(node, status);
  BOOLEAN causes[kCauseBits] = {};
  _DiaxTaviDetermineInterruptBits(type, causes);
  return EndInterruptTest(
      node, _DiaxGenericTestMsiInterrupts(node, GORV_ICR, GORV_ICS, GORV_IMC, GORV_IMS, causes));
}

// ---------------------------------------------------------------------------
// Slot 86.

void _DiaxTaviSetupAndRestoreMsix(DIAX_ADAPTER_NODE* node, UINT32* saved, BOOLEAN setup) {
  _DiaxGenericSetupAndRestoreMsix(node, saved, setup);
}

HWX_STATUS _DiaxT122TestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  return RunMsixMember(node, kT122);
}

HWX_STATUS _DiaxT121TestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  return RunMsixMember(node, kT121);
}

HWX_STATUS _DiaxT114TestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  return RunMsixMember(node, kT114);
}

HWX_STATUS _DiaxTaviTestMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  const HWX_MAC_TYPE type = HwxGetMacType(node->AdapterHandle);
  if (type == HWX_MAC_TYPE_TAVI_T114) return _DiaxT114TestMsiXInterrupts(node);
  if (type == HWX_MAC_TYPE_TAVI_T121) return _DiaxT121TestMsiXInterrupts(node);
  if (type >= HWX_MAC_TYPE_TAVI_T122) return _DiaxT122TestMsiXInterrupts(node);
  return HWX_STATUS_FEATURE_NOT_SUPPORTED;
}

HWX_STATUS _DiaxTaviTestAdapterMsiXInterrupts(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxResetAdapter(node->AdapterHandle);
  DiaxSetExtendedInterruptCapabilities(node);
  const HWX_STATUS status =
      node->MsiXVectors != nullptr ? _DiaxTaviTestMsiXInterrupts(node) : HWX_STATUS_SUCCESS;
  return EndInterruptTest(node, status);
}

// ---------------------------------------------------------------------------
// Propagation.

BOOLEAN _DiaxTaviTestInterruptPropagation(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return FALSE;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kProgress, "Initializing Interrupts\n");
  if (HwxInitializeInterrupts(handle) != HWX_STATUS_SUCCESS) return FALSE;
  HwxMaskedDebugPrint(kProgress, "Beginning Interrupt Propogation Test\n");
  Write(handle, GORV_IMC, GORV_IMC_ALL);
  Read(handle, GORV_ICR);
  HwxMaskedDebugPrint(kProgress, "Setting 1 Interrupt\n");
  Write(handle, GORV_IMS, 1);
  HwxMaskedDebugPrint(kProgress, "Causing 1 interrupt\n");
  Write(handle, GORV_ICS, 1);
  HwxMaskedDebugPrint(kProgress, "Delaying, then checking interrupt.\n");
  HwxDelayMilliseconds(10);
  HwxMaskedDebugPrint(kProgress, "Reading ICR one more time.\n");
  Read(handle, GORV_ICR);
  HwxMaskedDebugPrint(kProgress, "Masking off all interrupts on the adapter\n");
  _DiaxTaviClearInterruptMask(handle);
  const BOOLEAN reached = HwxHasInterruptOccurred(handle);
  HwxMaskedDebugPrint(kProgress, reached ? "Interrupt HAS been propagated to the system\n"
                                         : "Interrupt has not been propagated to the system\n");
  HwxUninitializeInterrupts(handle);
  return reached;
}

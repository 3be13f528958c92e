// The first 10G family's own tests: the register pattern test over its
// matrix, the interrupt tests through the cause set register, the loopback
// body and the MAC loopback test, and the EEPROM test.
#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwx/hwxmactypes.h"
#include "module2/sedn_regs.h"
#include "olsk/olsk_d.h"

// Tests the family's hardware by driving it directly. The register test runs this matrix on a
// stopped adapter and ends at the first failing row; the interrupt test raises causes one by one
// and looks for them in the cause register, while the propagation test asks whether one reached
// the system. The MAC loopback test prepares the adapter and settings and leaves the traffic to
// the loopback body, which can also be called by itself. The tests disturb the adapter, so the
// order of their closing resets, stops and masking matters.
const std::array<DIAX_REG_PATTERN_TEST_ENTRY, 17> Global_olskRegTestMatrix = {{
    {0x138, 0x0000FFFF, 0xFFFFFFFF, 1},
    {0x118, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x11C, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x120, 0x000FFF80, 0x000FFFFF, 1},
    {0x128, 0x0000FFFF, 0x0000FFFF, 1},
    {0x130, 0x0000FFFF, 0x0000FFFF, 1},
    {0x200, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x400, 0xFFFFFFFF, 0xFFFFFFFF, 128},
    {0x110, 0x0000FFF8, 0x0000FFF8, 1},
    {0x108, 0x8000FFF8, 0x8000FFF8, 1},
    {0x608, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {0x60C, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x610, 0x000FFF80, 0x000FFFFF, 1},
    {0x618, 0x0000FFFF, 0x0000FFFF, 1},
    {0x620, 0x0000FFFF, 0x0000FFFF, 1},
    {0x628, 0x0000FFFF, 0x0000FFFF, 1},
    {0x640, 0x0000FFFF, 0x0000FFFF, 1},
}};

namespace {

constexpr UINT32 kInterruptWaitMilliseconds = 10;
// Handed to the generic test as the checksum's place, after words 0 to 62.
constexpr UINT32 kEepromChecksumWord = 63;
// Cannot be mistaken for a failing register, since the highest offset in the matrix is 0x640.
constexpr UINT32 kAllPassed = 0xFFFFFFFF;
constexpr UINT32 kCauseBits = 32;

// The causes every device raises; bit 9 in addition on the T301.
constexpr std::array<UINT32, 7> kEveryDeviceBits = {0, 1, 2, 3, 4, 6, 7};
constexpr UINT32 kT301Bit = 9;

// The line goes in as an argument and not as the format, so a percent sign in it would print
// unchanged.
void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The cause starts at 0, so a read that stores nothing reports no cause raised.
UINT32 ReadCause(HWX_ADAPTER_HANDLE handle) {
  UINT32 cause = 0;
  HwxReadMacRegister32(handle, SEDN_ICR, &cause);
  return cause;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers.

HWX_STATUS _DiaxOlskTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The patterns overwrite live registers, so the adapter is stopped first; both ways out reset it
  // so that no test value stays behind.
  HwxStopAdapter(handle);
  for (UINT32 index = 0; index < Global_olskRegTestMatrix.size(); ++index) {
    const DIAX_REG_PATTERN_TEST_ENTRY& row = Global_olskRegTestMatrix[index];
    // Zero alone means the row passed; any other answer is reported as a register failure and its
    // own value is dropped.
    if (_DiaxPatternTest(node, row.Register, row.ReadMask, row.WriteMask, row.Count, stopFlag) ==
        0)
      continue;
    // This names the row, not the exact register: a failure anywhere in the 128-count row at 0x200
    // is reported as 0x200.
    if (failedRegister != nullptr) *failedRegister = row.Register;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Register Test Failing, Loop index: %d, Register: %08X\n",
                        index, row.Register);
    HwxResetAdapter(handle);
    return _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
  }
  if (failedRegister != nullptr) *failedRegister = kAllPassed;
  HwxResetAdapter(handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Interrupts.

void _DiaxOlskClearInterruptMask(HWX_ADAPTER_HANDLE handle) {
  HwxWriteMacRegister32(handle, SEDN_IMC, SEDN_ALL_INTERRUPTS);
  HwxDelayMilliseconds(kInterruptWaitMilliseconds);
  // The value is dropped; callers that need the cause read it again after raising one.
  ReadCause(handle);
}

// The array bound is not enforced by the language, so the caller must supply 32 bytes. All of them
// are written, whatever they held before. The T301 gets bits 0-4, 6, 7 and 9 (0x2DF as a mask),
// every other type the same without bit 9 (0xDF).
void _DiaxOlskDetermineInterruptBits(HWX_MAC_TYPE macType, UINT8 flags[32]) {
  std::fill_n(flags, kCauseBits, UINT8{0});
  for (const UINT32 bit : kEveryDeviceBits) flags[bit] = 1;
  if (macType == HWX_MAC_TYPE_OLSK_T301) flags[kT301Bit] = 1;
}

BOOLEAN _DiaxOlskTestInterruptOnAdapter(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  std::array<UINT8, kCauseBits> flags{};
  _DiaxOlskDetermineInterruptBits(HwxGetMacType(handle), flags.data());
  // Counts the bits tested, for the debug lines only; it falls behind the bit number after a gap,
  // so bit 6 is pass 5.
  UINT32 pass = 0;
  for (UINT32 bit = 0; bit < kCauseBits; ++bit) {
    if (flags[bit] == 0) continue;
    // Repeated for each bit so that every pass starts with all interrupts masked and the cause
    // register freshly read.
    _DiaxOlskClearInterruptMask(handle);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Pass %d, Setting ICS for bit %x\n", pass, bit);
    HwxWriteMacRegister32(handle, SEDN_ICS, UINT32{1} << bit);
    HwxDelayMilliseconds(kInterruptWaitMilliseconds);
    const UINT32 cause = ReadCause(handle);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Pass %d, Read ICR: %x\n", pass, cause);
    // The shift binds tighter than the &. Only the raised bit matters: for bit 2 a cause of 0x6
    // passes and 0x2 fails.
    if ((cause & UINT32{1} << bit) == 0) {
      // The early exit leaves the interrupts masked, just as the normal end does.
      _DiaxOlskClearInterruptMask(handle);
      return FALSE;
    }
    HwxDelayMilliseconds(kInterruptWaitMilliseconds);
    ++pass;
  }
  _DiaxOlskClearInterruptMask(handle);
  return TRUE;
}

HWX_STATUS _DiaxOlskTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxOlskClearInterruptMask(handle);
  Progress("Resetting Adapter\n");
  HwxResetAdapter(handle);
  const BOOLEAN passed = _DiaxOlskTestInterruptOnAdapter(node);
  // Stopped whether the test passed or not, before the result is turned into a code.
  HwxStopAdapter(handle);
  return passed ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_INTERRUPT_TEST_FAILED);
}

BOOLEAN _DiaxOlskTestInterruptPropagation(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  Progress("Initializing Interrupts\n");
  // Nothing has been changed on the adapter yet, so this exit needs no clean-up; past this point
  // HwxUninitializeInterrupts must run.
  if (HwxInitializeInterrupts(handle) != HWX_STATUS_SUCCESS) return FALSE;
  Progress("Beginning Interrupt Propogation Test\n");
  HwxWriteMacRegister32(handle, SEDN_IMC, SEDN_ALL_INTERRUPTS);
  Progress("Setting 1 Interrupt\n");
  // Unlike the cause test, which keeps everything masked, this one must unmask the cause so that
  // it can leave the adapter. Masking all first leaves bit 0 as the only one enabled.
  HwxWriteMacRegister32(handle, SEDN_IMS, 1);
  Progress("Causing 1 interrupt\n");
  HwxWriteMacRegister32(handle, SEDN_ICS, 1);
  HwxDelayMilliseconds(kInterruptWaitMilliseconds);
  ReadCause(handle);
  // Asked before delivery is taken down below; the cause just read has no part in the verdict.
  const BOOLEAN arrived = HwxHasInterruptOccurred(handle);
  Progress(arrived ? "Interrupt HAS been propagated to the system\n"
                   : "Interrupt has not been propagated to the system\n");
  HwxUninitializeInterrupts(handle);
  Progress("Masking off all interrupts on the adapter\n");
  _DiaxOlskClearInterruptMask(handle);
  return arrived;
}

// ---------------------------------------------------------------------------
// Loopback.

HWX_STATUS _DiaxOlskLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || settings == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxResetLink(handle, settings, &state);
  // Cleared after the link reset, so the counts start with the test's own traffic.
  DiaxClearAdapterStatistics(node);
  // The mode the link reports decides, not the answer of the reset; traffic without the loopback
  // would prove nothing.
  if (state.LoopbackMode != settings->LoopbackMode) return _DiaxMakeCode(DIAX_LOOPBACK_FAILED);

  return _DiaxLockStepWithUnits(node, parameters, userDataLength, userData, stopFlag,
                                "_DiaxOlskLoopback");
}

HWX_STATUS _DiaxOlskTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxClearAdapterStatistics(handle);
  HwxStartAdapter(handle);
  HWX_LINK_SETTINGS current{};
  current.Size = sizeof(current);
  // The local record lives until the function returns, so settings may point to it through the
  // final link reset.
  if (settings == nullptr) {
    HwxGetLinkSettings(handle, &current);
    settings = &current;
  }
  settings->LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  const HWX_STATUS status =
      _DiaxOlskLoopback(node, parameters, settings, userDataLength, userData, stopFlag);
  // A caller's own record is changed too: it comes back with no loopback, whatever mode it held
  // before.
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  // The test's status is already saved, so the clean-up cannot change the answer.
  HwxResetLink(handle, settings, nullptr);
  HwxStopAdapter(handle);
  return status;
}

// ---------------------------------------------------------------------------
// EEPROM.

HWX_STATUS _DiaxOlskTestEeprom(DIAX_ADAPTER_NODE* node) {
  return _DiaxGenericTestEeprom(node, kEepromChecksumWord);
}

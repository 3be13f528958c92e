// The family-independent register tests: MAC and PHY register matrices, and
// the pattern test over runs of consecutive registers.
#include <array>
#include <cstdlib>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"

namespace {

// PHY registers carry 16 bits while the matrix fields have 32, so this cuts masks, expected values
// and register numbers to what a PHY access can hold.
constexpr UINT32 kPhyBits = 0xFFFF;

// Only the exact value 1 stops a run. The flag is looked at between rows or registers, so one that
// has been started is finished first. The entry points rule out a null pointer before calling.
bool Stopped(const DIAX_STOP_FLAG* stopFlag) { return *stopFlag == 1; }

// ---------------------------------------------------------------------------
// MAC rows.

void TestMacRow(HWX_ADAPTER_HANDLE handle, DIAX_REGISTER_MATRIX_ENTRY& row, HWX_STATUS* result) {
  // The write also happens for a row that enters with Passed set; just the read and compare
  // further down are left out for it.
  if (row.Write == 1) {
    // A WriteMask of 0 lets Mask stand in: WriteValue 0xFFFFFFFF with WriteMask 0 and Mask 0xFFFF
    // writes 0x0000FFFF. The old contents are not merged in, so bits outside the mask are written
    // as 0.
    const UINT32 writeMask = row.WriteMask != 0 ? row.WriteMask : row.Mask;
    HwxWriteMacRegister32(handle, row.Register, row.WriteValue & writeMask);
    HwxDelayMicroseconds(row.DelayMicroseconds);
  }
  // Passed is an input as well as the outcome. It must be 0 on entry for the register to be
  // checked; otherwise ReadValue and *result stay as they were.
  if (row.Passed != 0) return;
  // A register that cannot be read does not match, whatever ReadValue held.
  const bool read = HwxReadMacRegister32(handle, row.Register, &row.ReadValue) == 0;
  // ReadValue keeps the unmasked register for the caller and the trace; the compare alone uses the
  // masked copy.
  const UINT32 masked = row.ReadValue & row.Mask;
  // ExpectedValue is compared as it stands, so it must not have bits outside Mask: with Mask 0x0F,
  // an ExpectedValue of 0x13 fails whatever the register holds.
  row.Passed = read && masked == row.ExpectedValue ? 1 : 0;
  if (row.Passed == 1) return;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Offset 0x%08x not expected value. Expected/Masked = 0x%08x/0x%08x, "
                      "Register = 0x%08x\n",
                      row.Register, row.ExpectedValue, masked, row.ReadValue);
  *result = _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
}

// ---------------------------------------------------------------------------
// PHY rows.

struct PhyRegister {
  UINT32 Page;
  UINT32 Number;
};
// The matrix packs both parts into one field, page in the high half: 0x00030010 is page 3,
// register 0x0010.
PhyRegister PhyRegisterOf(const DIAX_REGISTER_MATRIX_ENTRY& row) {
  return {row.Register >> 16, row.Register & kPhyBits};
}

// A failed access of the test itself: the row fails and the test ends.
HWX_STATUS PhyAccessFailed(DIAX_REGISTER_MATRIX_ENTRY& row, const CHAR* format) {
  // The format must take exactly two numbers, page and then register, because each caller's
  // message is filled from these.
  const PhyRegister reg = PhyRegisterOf(row);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, format, reg.Page, reg.Number);
  // Overrides a pass that CheckPhyRow may have recorded just before, as when the value matched but
  // could not be put back.
  row.Passed = 0;
  return _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
}

// Reads the row's register and compares it: 0 when it could be read (the
// outcome is in Passed and *result), else the status that ends the test.
HWX_STATUS CheckPhyRow(HWX_ADAPTER_HANDLE handle, DIAX_REGISTER_MATRIX_ENTRY& row,
                       HWX_STATUS* result) {
  const PhyRegister reg = PhyRegisterOf(row);
  UINT16 value = 0;
  if (HwxReadPhyRegister16Ex(handle, reg.Page, reg.Number, &value) != 0)
    return PhyAccessFailed(row, "Can't read PHY register %x.%04x.\n");
  const UINT32 masked = value & row.Mask & kPhyBits;
  // ExpectedValue is cut to 16 bits but not to Mask, so its low half must lie within Mask for the
  // row to pass.
  row.Passed = masked == (row.ExpectedValue & kPhyBits) ? 1 : 0;
  if (row.Passed == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Offset %x.%04x not expected value. Expected/Masked = 0x%04x/0x%04x, "
                        "Register = 0x%04x\n",
                        reg.Page, reg.Number, row.ExpectedValue & kPhyBits, masked, value);
    *result = _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
  }
  // A mismatch is still a success here: it is noted in *result, and the run goes on to the next
  // row.
  return HWX_STATUS_SUCCESS;
}

// 0 when the row could be tested (its outcome is in Passed and *result), else
// the status that ends the test. A row that writes puts the register's
// value from before back on every path once that value was read.
HWX_STATUS TestPhyRow(HWX_ADAPTER_HANDLE handle, DIAX_REGISTER_MATRIX_ENTRY& row,
                      HWX_STATUS* result) {
  // A row that only reads has nothing to restore and leaves its ReadValue untouched.
  if (row.Write != 1) return CheckPhyRow(handle, row, result);
  const PhyRegister reg = PhyRegisterOf(row);
  UINT16 initial = 0;
  // This read has to come before the write. Without the initial value nothing could be put back,
  // so a failure here ends the test with the register unchanged.
  if (HwxReadPhyRegister16Ex(handle, reg.Page, reg.Number, &initial) != 0)
    return PhyAccessFailed(row, "Can't read PHY register %x.%04x initial value.\n");
  // For PHY rows ReadValue is the value from before the write, not the one that CheckPhyRow
  // compares, which appears in the trace alone.
  row.ReadValue = initial;
  HWX_STATUS ended = HWX_STATUS_SUCCESS;
  // Mask alone limits the written value; WriteMask has no part in PHY rows.
  if (HwxWritePhyRegister16Ex(handle, reg.Page, reg.Number,
                              static_cast<UINT16>(row.Mask & row.WriteValue)) != 0) {
    ended = PhyAccessFailed(row, "Can't write PHY register %x.%04x.\n");
  } else {
    HwxDelayMicroseconds(row.DelayMicroseconds);
    ended = CheckPhyRow(handle, row, result);
  }
  // Runs after a failed write or check too. A failure to restore fails the row through *result but
  // does not change the returned status, so by itself it does not end the test.
  if (HwxWritePhyRegister16Ex(handle, reg.Page, reg.Number, initial) != 0)
    *result = PhyAccessFailed(row, "Can't write PHY register %x.%04x initial value.\n");
  return ended;
}

// ---------------------------------------------------------------------------
// The pattern test.

constexpr UINT32 kPatternPasses = 50;
// Addresses count bytes and a MAC register has 32 bits, so consecutive registers lie four apart.
constexpr UINT32 kRegisterStride = 4;

void TraceBlockError(UINT32 address, UINT32 index, UINT32 value, UINT32 mask, UINT32 read) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "_DiaxBlockMemoryTest:\n");
  // The casts here and below match the argument to %lX, which expects an unsigned long whatever
  // size UINT32 has.
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Error occurred at address: %lX\n",
                      static_cast<unsigned long>(address));
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Index:  %d\n", index);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "StartValue:  %lX\n",
                      static_cast<unsigned long>(value));
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "PatternMask: %lX\n",
                      static_cast<unsigned long>(mask));
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "ReadValue:   %lX\n",
                      static_cast<unsigned long>(read));
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "(StartValue & PatternMask): %lX\n",
                      static_cast<unsigned long>(value & mask));
}

}  // namespace

// Goes through all rows even after a failure, so one run traces each mismatch. A stopped run
// returns the result of the rows done so far and leaves Passed in the others as it was; success
// therefore does not prove that every row was tested.
HWX_STATUS _DiaxGenericTestAdapterRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                                      DIAX_REGISTER_MATRIX_ENTRY* rows,
                                                      UINT32 rowCount, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || rows == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  for (UINT32 index = 0; index < rowCount && !Stopped(stopFlag); ++index)
    TestMacRow(node->AdapterHandle, rows[index], &result);
  return result;
}

// Differs from the MAC run in that a failed access ends it at that row, while a mismatch lets it
// continue.
HWX_STATUS _DiaxGenericTestPhyRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                                  DIAX_REGISTER_MATRIX_ENTRY* rows, UINT32 rowCount,
                                                  DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || rows == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  for (UINT32 index = 0; index < rowCount && !Stopped(stopFlag); ++index) {
    const HWX_STATUS ended = TestPhyRow(node->AdapterHandle, rows[index], &result);
    if (ended != HWX_STATUS_SUCCESS) return ended;
  }
  return result;
}

// Returns the error count of the first pass that has errors, not a total over the passes. A null
// argument or a stop between passes gives 0 as well, so 0 means that no error was found, not that
// all passes ran.
UINT32 _DiaxPatternTest(DIAX_ADAPTER_NODE* node, UINT32 reg, UINT32 readMask, UINT32 writeMask,
                        UINT32 count, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return 0;
  _DiaxSeedRandomNumberGenerator();
  // A local copy, because the random slot is overwritten below while the shared table must keep
  // its contents.
  std::array<UINT32, DIAX_TEST_PATTERNS.size()> patterns = DIAX_TEST_PATTERNS;
  for (UINT32 pass = 0; pass < kPatternPasses; ++pass) {
    if (Stopped(stopFlag)) return 0;
    const UINT32 slot = pass % patterns.size();
    // Drawn again each time the passes come round to this slot, so later rounds try other bits.
    if (slot == DIAX_RANDOM_PATTERN) patterns[slot] = _DiaxRandomPattern();
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Running pattern test with pattern 0x%08x\n",
                        patterns[slot]);
    // The two masks act at different points: writeMask limits what is written, readMask what is
    // expected back. Pattern 0xFFFFFFFF with writeMask 0xFF and readMask 0x0F writes 0xFF and
    // expects 0x0F.
    const UINT32 errors = _DiaxBlockMemoryTest(node, reg, patterns[slot] & writeMask, readMask,
                                               count, kRegisterStride, stopFlag);
    if (errors != 0) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Error count at %d, quitting test\n",
                          errors);
      return errors;
    }
  }
  return 0;
}

// Writes and checks one register at a time, and leaves the written value in each. Errors are
// counted without ending the run; a stop returns the count so far.
UINT32 _DiaxBlockMemoryTest(DIAX_ADAPTER_NODE* node, UINT32 offset, UINT32 value, UINT32 mask,
                            UINT32 count, UINT32 stride, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return 0;
  UINT32 errors = 0;
  for (UINT32 index = 0; index < count && !Stopped(stopFlag); ++index) {
    // With offset 0x100 and stride 4, indexes 0, 1 and 2 reach 0x100, 0x104 and 0x108.
    const UINT32 address = offset + index * stride;
    HwxWriteMacRegister32(node->AdapterHandle, address, value);
    UINT32 read = 0;
    // A register that cannot be read counts as an error.
    const bool readBack = HwxReadMacRegister32(node->AdapterHandle, address, &read) == 0;
    // The mask applies to the expected value and not to the one read, so bits outside it must read
    // as 0: value 0xFFFFFFFF with mask 0xFFFF needs exactly 0x0000FFFF.
    if (readBack && read == (value & mask)) continue;
    ++errors;
    TraceBlockError(address, index, value, mask, read);
  }
  return errors;
}

// The register matrix tests (MAC and PHY rows) and the pattern test on the
// simulated card.
#include <functional>
#include <string>
#include <vector>

#include "device_i.h"
#include "diaxdiag.h"
#include "registertest.h"

namespace {

using registertest::RegisterNodeTest;

constexpr UINT32 kAll = 0xFFFFFFFF;
// Registers of the card that keep every bit written.
constexpr UINT32 kPlain = 0x4298;
constexpr UINT32 kTimers = 0x3200;  // four of them, 4 bytes apart
// Keeps only the bits 0xF80000FF.
constexpr UINT32 kNarrow = 0x11010;
constexpr UINT32 kNarrowBits = 0xF80000FF;

// The device goes in the upper half and the register in the lower: device 30, register 0x10 gives
// 0x001E0010.
constexpr UINT32 Phy(UINT32 device, UINT32 reg) { return device << 16 | reg; }
constexpr unsigned kVendorDevice = 30;

// A row: write 1 writes (writeValue AND writeMask, or mask when 0) first.
struct RowSpec {
  UINT32 reg;
  UINT32 mask;
  UINT32 expected = 0;
  UINT32 writeValue = 0;
  // Just the value 1 makes a MAC row write; a row with 7 is still read and compared.
  UINT8 write = 0;
  UINT32 writeMask = 0;
  // An input as well as a result: a MAC row that starts with 1 is not compared. The PHY tests
  // preset 7, neither pass nor fail, to tell a row that was never reached from one that was
  // judged.
  UINT8 passed = 0;
};
// Value initialisation leaves ReadValue at 0, which RowSpec has no field for, so a nonzero
// ReadValue afterwards came from the test.
DIAX_REGISTER_MATRIX_ENTRY Row(const RowSpec& spec) {
  DIAX_REGISTER_MATRIX_ENTRY row{};
  row.Register = spec.reg;
  row.Mask = spec.mask;
  row.ExpectedValue = spec.expected;
  row.WriteValue = spec.writeValue;
  row.WriteMask = spec.writeMask;
  row.Write = spec.write;
  row.Passed = spec.passed;
  return row;
}

class MatrixTest : public RegisterNodeTest {
 protected:
  // Clear at the start of each test, since gtest builds a fresh fixture for every TEST_F.
  DIAX_STOP_FLAG stop_ = 0;
};

TEST_F(MatrixTest, NoRowsOrARaisedStopFlagAnswerZeroAndTouchNoRegister) {
  DIAX_ADAPTER_NODE* node = Open();
  // This row would fail if it were run, as it writes 1 and expects 0. An answer of 0 therefore
  // means that it was skipped.
  DIAX_REGISTER_MATRIX_ENTRY row = Row({.reg = kPlain, .mask = kAll, .writeValue = 1, .write = 1});
  DIAX_STOP_FLAG clear = 0;
  DIAX_STOP_FLAG raised = 1;
  struct Case {
    std::string name;
    std::function<UINT32()> run;
  };
  // The lambdas capture by reference, so node, row and both flags have to outlive this vector. The
  // zero counts go with the clear flag and the raised flag with a count of 1, so each case has a
  // single reason to do nothing.
  const std::vector<Case> cases{
      {"mac rows 0",
       [&] { return _DiaxGenericTestAdapterRegistersWithMatrix(node, &row, 0, &clear); }},
      {"mac stop",
       [&] { return _DiaxGenericTestAdapterRegistersWithMatrix(node, &row, 1, &raised); }},
      {"phy rows 0", [&] { return _DiaxGenericTestPhyRegistersWithMatrix(node, &row, 0, &clear); }},
      {"phy stop", [&] { return _DiaxGenericTestPhyRegistersWithMatrix(node, &row, 1, &raised); }},
      {"pattern count 0", [&] { return _DiaxPatternTest(node, kPlain, kAll, kAll, 0, &clear); }},
      {"pattern stop", [&] { return _DiaxPatternTest(node, kPlain, kAll, kAll, 1, &raised); }},
      {"block count 0", [&] { return _DiaxBlockMemoryTest(node, kPlain, 1, kAll, 0, 4, &clear); }},
      {"block stop", [&] { return _DiaxBlockMemoryTest(node, kPlain, 1, kAll, 1, 4, &raised); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.run(), 0u);
    // Looked at after each case, so that the trace names the entry point that touched a register.
    EXPECT_EQ(AllAccesses(), 0u);
  }
}

TEST_F(MatrixTest, MacRowsAreWrittenUnderTheirMaskAndComparedUnlessAlreadyPassed) {
  DIAX_ADAPTER_NODE* node = Open();
  Poke(kTimers + 0xC, 0xCAFE);
  // Bit 8 reads 0 here, so the 0xFFFFFFFF written by the fourth row comes back as 0xFFFFFEFF.
  model().SetStuckBits({.offset = kTimers + 8, .mask = 0x100, .value = 0});
  DIAX_REGISTER_MATRIX_ENTRY rows[] = {
      // Written, then taken as passed: not read.
      Row({.reg = kPlain, .mask = kAll, .writeValue = 0x12345678, .write = 1, .passed = 1}),
      // Write mask 0: the compare mask.
      Row({.reg = kTimers,
           .mask = 0x00FF00FF,
           .expected = 0x00340078,
           .writeValue = 0x12345678,
           .write = 1}),
      // The low half only, whatever the compare mask says.
      Row({.reg = kTimers + 4,
           .mask = 0xFF000000,
           .writeValue = 0x12345678,
           .write = 1,
           .writeMask = 0x0000FFFF}),
      // A stuck bit.
      Row({.reg = kTimers + 8, .mask = kAll, .expected = kAll, .writeValue = kAll, .write = 1}),
      // Read only.
      Row({.reg = kTimers + 0xC, .mask = kAll, .expected = 0xCAFE, .write = 7}),
  };
  // The fourth row fails and the fifth is still run: one bad row decides the status but does not
  // end a MAC test. A null stop flag is accepted.
  EXPECT_EQ(DiaxTestAdapterRegistersWithMatrix(node, rows, 5, nullptr), DIAX_REGISTER_TEST_FAILED);

  // The preset pass skips only the compare, not the write. With an expected value of 0 against
  // 0x12345678, a compare would have failed.
  EXPECT_EQ(Accesses("mmio-write", kPlain), std::vector<UINT32>{0x12345678});
  EXPECT_TRUE(Accesses("mmio-read", kPlain).empty());
  // 0x12345678 AND 0x00FF00FF is 0x00340078, the same value the row expects back under that mask.
  EXPECT_EQ(Accesses("mmio-write", kTimers), std::vector<UINT32>{0x00340078});
  // 0x12345678 AND 0x0000FFFF is 0x5678. The compare mask 0xFF000000 then sees a zero top byte,
  // which matches the default expected value of 0.
  EXPECT_EQ(Accesses("mmio-write", kTimers + 4), std::vector<UINT32>{0x5678});
  EXPECT_TRUE(Accesses("mmio-write", kTimers + 0xC).empty());
  const std::vector<UINT8> passed{rows[0].Passed, rows[1].Passed, rows[2].Passed, rows[3].Passed,
                                  rows[4].Passed};
  // The first 1 is the preset one; the others started at 0 and were set by the test.
  EXPECT_EQ(passed, (std::vector<UINT8>{1, 1, 1, 0, 1}));
  EXPECT_EQ(rows[3].ReadValue, 0xFFFFFEFFu);
  EXPECT_EQ(rows[4].ReadValue, 0xCAFEu);

  // The front end refuses a null node or null rows even when the row count is 1.
  EXPECT_EQ(DiaxTestAdapterRegistersWithMatrix(nullptr, rows, 1, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxTestAdapterRegistersWithMatrix(node, nullptr, 1, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(MatrixTest, PhyRowsRestoreWhatTheyWroteEvenWhenTheCheckFails) {
  DIAX_ADAPTER_NODE* node = Open(Copper());
  hwxsim::MdioPhy& phy = *model().phy(0);
  phy.Set(kVendorDevice, 0x10, 0xAAAA);
  phy.Set(kVendorDevice, 0x11, 0x5554);
  phy.Set(kVendorDevice, 0x12, 0x12AB);
  // Bit 0 of register 0x11 reads 0, so 0x00FF comes back as 0x00FE and the second row fails. The
  // seed 0x5554 has that bit clear, so the restored value can still be compared exactly.
  phy.StickBits(kVendorDevice, 0x11, 0x0001, 0);
  DIAX_REGISTER_MATRIX_ENTRY rows[] = {
      Row({.reg = Phy(kVendorDevice, 0x10),
           .mask = 0xFFFF,
           .expected = 0x1234,
           .writeValue = 0x1234,
           .write = 1}),
      Row({.reg = Phy(kVendorDevice, 0x11),
           .mask = 0xFFFF,
           .expected = 0x00FF,
           .writeValue = 0x00FF,
           .write = 1}),
      Row({.reg = Phy(kVendorDevice, 0x12), .mask = 0xFF00, .expected = 0x1200}),
  };
  EXPECT_EQ(_DiaxGenericTestPhyRegistersWithMatrix(node, rows, 3, &stop_),
            DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(rows[0].Passed, 1);
  EXPECT_EQ(rows[1].Passed, 0);
  // The row after the failing one still ran. It writes nothing and passes because 0x12AB AND
  // 0xFF00 is 0x1200.
  EXPECT_EQ(rows[2].Passed, 1);
  // For a PHY row that writes, ReadValue holds what the register had before the write, not what
  // the check read back as on the MAC side.
  EXPECT_EQ(rows[0].ReadValue, 0xAAAAu);
  EXPECT_EQ(rows[1].ReadValue, 0x5554u);
  EXPECT_EQ(phy.Get(kVendorDevice, 0x10), 0xAAAA);
  EXPECT_EQ(phy.Get(kVendorDevice, 0x11), 0x5554);
}

TEST_F(MatrixTest, AnMdioBusStuckBusyEndsThePhyTestAtOnce) {
  DIAX_ADAPTER_NODE* node = Open(Copper());
  model().StickMdioBusy(true);
  DIAX_REGISTER_MATRIX_ENTRY rows[] = {
      Row({.reg = Phy(kVendorDevice, 0x10),
           .mask = 0xFFFF,
           .writeValue = 1,
           .write = 1,
           .passed = 7}),
      Row({.reg = Phy(kVendorDevice, 0x11), .mask = 0xFFFF, .passed = 7}),
  };
  EXPECT_EQ(_DiaxGenericTestPhyRegistersWithMatrix(node, rows, 2, &stop_),
            DIAX_REGISTER_TEST_FAILED);
  // The first row is marked failed, while the second keeps its 7: a failed access ends the test,
  // unlike a failed compare.
  EXPECT_EQ(rows[0].Passed, 0);
  EXPECT_EQ(rows[1].Passed, 7);
}

// The card's PHY accesses, with the nth read or write since the counts were
// reset answering a failure (a failing write still lands, as one that went
// out and was not acknowledged).
struct PhyFaults {
  HWX_READ_PHY_REGISTER_16_EX read = nullptr;
  HWX_WRITE_PHY_REGISTER_16_EX write = nullptr;
  unsigned reads = 0;
  unsigned writes = 0;
  // Counting starts at 1 because the counters are incremented before the compare, so 0 matches no
  // access.
  unsigned failingRead = 0;  // 0: none
  unsigned failingWrite = 0;
};
// Global because the slots take plain function pointers, whose arguments have no room for the
// test's own state.
PhyFaults phyFaults;
HWX_STATUS FaultyPhyRead(HWX_ADAPTER_HANDLE handle, UINT32 page, UINT32 reg, UINT16* value) {
  // A failing read returns before the PHY is accessed and leaves the caller's value as it was.
  if (++phyFaults.reads == phyFaults.failingRead) return HWX_STATUS_HARDWARE_FAILURE;
  return phyFaults.read(handle, page, reg, value);
}
HWX_STATUS FaultyPhyWrite(HWX_ADAPTER_HANDLE handle, UINT32 page, UINT32 reg, UINT16 value) {
  const HWX_STATUS status = phyFaults.write(handle, page, reg, value);
  return ++phyFaults.writes == phyFaults.failingWrite ? HWX_STATUS_HARDWARE_FAILURE : status;
}

// A row that wrote puts the register back however its test ends, and the
// access's failure ends the test before the next row.
TEST_F(MatrixTest, AWritingPhyRowRestoresTheRegisterOnEveryPath) {
  struct Case {
    const char* name;
    unsigned failingRead;
    unsigned failingWrite;
    UINT16 readValue;  // the row's ReadValue afterwards
  };
  // Read 1 saves the register, write 1 puts the test value in, read 2 checks it and write 2
  // restores. The failed test write has still landed, so without a restore the register would keep
  // 0x1234. When read 1 fails nothing was saved, so writing back a 0 would destroy the 0xAAAA.
  const Case cases[] = {
      {"the check's read", 2, 0, 0xAAAA},
      {"the test write", 0, 1, 0xAAAA},
      {"the initial read", 1, 0, 0},
  };
  DIAX_ADAPTER_NODE* node = Open(Copper());
  hwxsim::MdioPhy& phy = *model().phy(0);
  // A reference into the opened adapter's own table, so the assignments below take effect on its
  // PHY accesses.
  HWX_NDI_FUNCTION_TABLE& slots = _HwxHandleToStructurePtr(node->AdapterHandle)->NdiFunctions;
  phyFaults.read = slots.HwxFuncReadPhyRegister16Ex;
  phyFaults.write = slots.HwxFuncWritePhyRegister16Ex;
  slots.HwxFuncReadPhyRegister16Ex = FaultyPhyRead;
  slots.HwxFuncWritePhyRegister16Ex = FaultyPhyWrite;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    phy.Set(kVendorDevice, 0x10, 0xAAAA);
    phy.Set(kVendorDevice, 0x11, 0x5555);
    // The fault positions count from the start of each case, so both counters have to go back to 0
    // here.
    phyFaults.reads = phyFaults.writes = 0;
    phyFaults.failingRead = c.failingRead;
    phyFaults.failingWrite = c.failingWrite;
    DIAX_REGISTER_MATRIX_ENTRY rows[] = {
        Row({.reg = Phy(kVendorDevice, 0x10),
             .mask = 0xFFFF,
             .expected = 0x1234,
             .writeValue = 0x1234,
             .write = 1,
             .passed = 7}),
        Row({.reg = Phy(kVendorDevice, 0x11),
             .mask = 0xFFFF,
             .writeValue = 0x1111,
             .write = 1,
             .passed = 7}),
    };
    EXPECT_EQ(_DiaxGenericTestPhyRegistersWithMatrix(node, rows, 2, &stop_),
              DIAX_REGISTER_TEST_FAILED);
    EXPECT_EQ(phy.Get(kVendorDevice, 0x10), 0xAAAA);
    EXPECT_EQ(rows[0].Passed, 0);
    EXPECT_EQ(rows[0].ReadValue, c.readValue);
    // The register's 0x5555 alone would also fit a row that wrote and restored; the untouched 7
    // shows that the second row never began.
    EXPECT_EQ(rows[1].Passed, 7);
    EXPECT_EQ(phy.Get(kVendorDevice, 0x11), 0x5555);
  }
  // Gives the adapter its real functions back before teardown. The loop uses EXPECT and not
  // ASSERT, so this is reached even after a failed check.
  slots.HwxFuncReadPhyRegister16Ex = phyFaults.read;
  slots.HwxFuncWritePhyRegister16Ex = phyFaults.write;
}

// ---------------------------------------------------------------------------
// The pattern test.

TEST_F(MatrixTest, PatternTestRunsFiftyPassesOfFivePatternsOnPlainRegisters) {
  DIAX_ADAPTER_NODE* node = Open();
  EXPECT_EQ(_DiaxPatternTest(node, kTimers, kAll, kAll, 4, &stop_), 0u);
  const std::vector<UINT32> written = Accesses("mmio-write", kTimers);
  // Each pass writes one pattern to all four registers, so one register sees 50 writes, ten rounds
  // of the five patterns. It has to be an ASSERT because the code below indexes into the list.
  ASSERT_EQ(written.size(), 50u);
  // The last register got the same sequence, random values included, so a pass draws its value
  // once for all registers.
  EXPECT_EQ(Accesses("mmio-write", kTimers + 0xC), written);
  // Steps one round at a time. Index 2 of a round is the random pattern and is left to the checks
  // after the loop.
  for (size_t pass = 0; pass < written.size(); pass += 5) {
    EXPECT_EQ(written[pass], 0x5A5A5A5Au);
    EXPECT_EQ(written[pass + 1], 0xA5A5A5A5u);
    EXPECT_EQ(written[pass + 3], 0u);
    EXPECT_EQ(written[pass + 4], kAll);
  }
  // Each random pass draws afresh.
  EXPECT_NE(written[2], written[7]);
  EXPECT_NE(written[7], written[12]);
}

TEST_F(MatrixTest, PatternTestPassesANarrowReadMaskOnlyWhereTheOtherBitsReadZero) {
  DIAX_ADAPTER_NODE* node = Open();
  // 0x5A5A5A5A is expected back as 0x5800005A under the read mask, and that is all this register
  // keeps.
  EXPECT_EQ(_DiaxPatternTest(node, kNarrow, kNarrowBits, kAll, 1, &stop_), 0u);
  // Here the full 0x5A5A5A5A comes back. The read mask cuts the expected value but not the value
  // read, so the extra bits count as an error in the first pass.
  EXPECT_EQ(_DiaxPatternTest(node, kPlain, kNarrowBits, kAll, 1, &stop_), 1u);
  // The write mask cuts the expected value too: 0x00005A5A is written and has to read back whole
  // under a full read mask.
  EXPECT_EQ(_DiaxPatternTest(node, kTimers, kAll, 0x0000FFFF, 4, &stop_), 0u);
}

TEST_F(MatrixTest, PatternTestAnswersTheFirstFailingPassesErrorCount) {
  DIAX_ADAPTER_NODE* node = Open();
  // Bit 0 of the second register reads 0: 0xA5A5A5A5, the second pass,
  // fails on it alone.
  model().SetStuckBits({.offset = kTimers + 4, .mask = 1, .value = 0});
  EXPECT_EQ(_DiaxPatternTest(node, kTimers, kAll, kAll, 4, &stop_), 1u);
  // No third pattern was written, so the test ends with the pass that failed.
  EXPECT_EQ(Accesses("mmio-write", kTimers), (std::vector<UINT32>{0x5A5A5A5A, 0xA5A5A5A5}));
  // Every bit of the third register reads 1: the first pass fails on it.
  model().SetStuckBits({.offset = kTimers + 8, .mask = kAll, .value = kAll});
  // Still 1, not 2: 0x5A5A5A5A has bit 0 clear, so the second register agrees in this pass, and
  // the pass that would fail on it is not reached.
  EXPECT_EQ(_DiaxPatternTest(node, kTimers, kAll, kAll, 4, &stop_), 1u);
  // The block test does a single pass with the given pattern over four registers 4 bytes apart,
  // and finds the same one error.
  EXPECT_EQ(_DiaxBlockMemoryTest(node, kTimers, 0x5A5A5A5A, kAll, 4, 4, &stop_), 1u);
}

TEST_F(MatrixTest, AStopBetweenPassesEndsThePatternTestWithoutError) {
  DIAX_ADAPTER_NODE* node = Open();
  // Makes the second pass fail if it runs, so the answer of 0 below proves that the stop came
  // first.
  model().SetStuckBits({.offset = kTimers + 4, .mask = 1, .value = 0});
  // Raised right after the first pass (four writes and four reads).
  model().AfterAccesses(model().accesses() + 8, [this] { stop_ = 1; });
  EXPECT_EQ(_DiaxPatternTest(node, kTimers, kAll, kAll, 4, &stop_), 0u);
  EXPECT_EQ(Accesses("mmio-write", kTimers), std::vector<UINT32>{0x5A5A5A5A});
}

}  // namespace

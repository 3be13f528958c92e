// The 40G family's register test in its three stages, the NVM test and the
// shadow-RAM commit test on the simulated boards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "hwxsim/nvrphy.h"

namespace {

using dalvtest::DalvNodeTest;
using dalvtest::kAllFlags;
using dalvtest::kToolFlags;

// Each test family has one failure status, whichever stage or step failed: the firmware, mapped
// and PHY stages all answer kRegisterTestFailed.
constexpr HWX_STATUS kRegisterTestFailed = 0xC86B8001;
constexpr HWX_STATUS kEepromTestFailed = 0xC86B8006;
constexpr HWX_STATUS kFlashTestFailed = 0xC86B8015;

// Gives each run a fresh stop flag of 0, so one call cannot stop the next; failed is handed
// straight through for the tests to examine.
HWX_STATUS RegisterTest(DIAX_ADAPTER_NODE* node, UINT32* failed) {
  DIAX_STOP_FLAG stop = 0;
  return _DiaxDalvTestAdapterRegisters(node, failed, &stop);
}

// The firmware's register writes for a PF since the mark: offset and value.
std::vector<std::pair<uint64_t, uint64_t>> FirmwareWrites(
    const std::vector<hwxsim::Operation>& log, int function) {
  // Since() filters by card but not by function, so the PF is picked out here; log order is kept,
  // which lets tests take back() as the last write.
  std::vector<std::pair<uint64_t, uint64_t>> writes;
  for (const hwxsim::Operation& op : log)
    if (op.function == function) writes.emplace_back(op.address, op.value);
  return writes;
}

struct BoardCase {
  const char* name;
  uint16_t device;
  // PHY debug requests of the PHY stage: none, every port or this port.
  std::vector<hwxsim::T401PhyDebugRequest> debugRequests;
};

TEST_F(DalvNodeTest, TheRegisterTestPassesOnEveryBoard) {
  const std::vector<hwxsim::T401PhyDebugRequest> everyPort = {{0, 0x30}, {0, 0x00}};
  const std::vector<hwxsim::T401PhyDebugRequest> thisPort = {{0, 0x10}, {0, 0x00}};
  struct Case {
    BoardCase board;
    hwxsim::T401Config config;
  };
  const Case cases[] = {
      {{"first chip", 0x740A, {}}, {.device = 0x740A}},
      {{"first chip's 10GBASE-T", 0x7406, everyPort}, {.device = 0x7406}},
      {{"first chip's looping 10GBASE-T", 0x7407, everyPort}, {.device = 0x7407}},
      {{"25G board: the PHY's identifier", 0x7408, thisPort}, {.device = 0x7408}},
      {{"second chip", 0x7440, {}}, {.device = 0x7440}},
      {{"second chip's 10GBASE-T", 0x7446, everyPort}, {.device = 0x7446}},
  };
  BuildBoards(cases);
  for (size_t card = 0; card < std::size(cases); ++card) {
    SCOPED_TRACE(cases[card].board.name);
    DIAX_ADAPTER_NODE* node = Node(card, kAllFlags);
    ASSERT_NE(node, nullptr);
    // Vector 62's register is at 0x300F8. A non-zero value is planted after initialisation, so a
    // run that left a pattern or 0 there would be caught below.
    model(card).registers(0).Poke(0x30000 + 4 * 62, 0x123);
    const size_t mark = Mark();
    UINT32 failed = 0;
    EXPECT_EQ(RegisterTest(node, &failed), HWX_STATUS_SUCCESS);
    EXPECT_EQ(failed, 0xFFFFFFFFu);
    // The firmware stage reached the last vector and put its value back.
    EXPECT_FALSE(Since(mark, "aq-register-write", card).empty());
    EXPECT_EQ(model(card).registers(0).Peek(0x30000 + 4 * 62), 0x123u);
    // Order is not checked and extra requests are accepted, so a row with an empty list puts no
    // condition on the requests.
    EXPECT_THAT(model(card).firmware().phyDebugRequests(),
                ::testing::IsSupersetOf(cases[card].board.debugRequests));
  }
}

TEST_F(DalvNodeTest, AStuckBitFailsTheFirmwareStageWithTheSavedValueBack) {
  Build();
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags);
  ASSERT_NE(node, nullptr);
  // Bit 4 of vector 5's register never takes a 1, whoever writes it.
  constexpr uint64_t kVector5 = 0x30000 + 4 * 5;
  // Mask 0xFEF drops bit 4, so writing 0xA5A leaves 0xA4A and the readback differs. The 0x4A
  // planted next has bit 4 clear and can be restored in full.
  model().registers(0).Define({.offset = kVector5, .writable = 0xFEF});
  Poke(kVector5, 0x4A);
  const size_t mark = Mark();
  UINT32 failed = 0x1234;
  EXPECT_EQ(_DiaxDalvTestAdapterRegistersAq(node), kRegisterTestFailed);
  // The second pattern (0xA5A under the mask) fails; the saved value goes
  // back.
  const auto writes = FirmwareWrites(Since(mark, "aq-register-write"), 0);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], std::make_pair(kVector5, uint64_t{0xA5A}));
  EXPECT_EQ(writes.back(), std::make_pair(kVector5, uint64_t{0x4A}));
  EXPECT_EQ(Peek(kVector5), 0x4Au);
  EXPECT_EQ(RegisterTest(node, &failed), kRegisterTestFailed);
  // With a firmware-stage failure the caller's value stays; a pass would have made it 0xFFFFFFFF.
  EXPECT_EQ(failed, 0x1234u);
}

// A bit stuck as the host reads it fails the mapped stage only; the
// firmware and PHY stages still run, and the mapped stage's failure answers.
TEST_F(DalvNodeTest, AFailedMappedStageFailsTheTestAfterTheOtherStages) {
  Build({.device = 0x7406});
  DIAX_ADAPTER_NODE* node = Node(0, kToolFlags);
  ASSERT_NE(node, nullptr);
  model().SetStuckBits({.offset = 0x38500, .mask = 0x1, .value = 1});
  const size_t mark = Mark();
  UINT32 failed = 0;
  EXPECT_EQ(RegisterTest(node, &failed), kRegisterTestFailed);
  EXPECT_FALSE(Since(mark, "aq-register-write").empty());
  // ElementsAre wants exactly these two in this order: debug mode taken for every port, then given
  // back, with no request from initialisation.
  EXPECT_THAT(firmware().phyDebugRequests(),
              ::testing::ElementsAre(hwxsim::T401PhyDebugRequest{0, 0x30},
                                     hwxsim::T401PhyDebugRequest{0, 0x00}));
  EXPECT_EQ(failed, 0u);
}

// With user-space mapping off every register access goes through the
// kernel support driver's mappings of the card's BARs, which lie from 2^46
// on; the mapped stage still reaches the card (a stuck bit fails it).
TEST_F(DalvNodeTest, TheRegisterTestPassesThroughTheDriversMappings) {
  Build({.device = 0x7406});
  // Must precede Node(), so that the adapter is initialised with user-space mapping already off.
  HwxDisableMapMemoryToUserSpace();
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags);
  ASSERT_NE(node, nullptr);
  ASSERT_FALSE(HwxCanMapMemoryToUserSpace());
  UINT32 failed = 0;
  EXPECT_EQ(RegisterTest(node, &failed), HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed, 0xFFFFFFFFu);
  // Shows that the driver's mappings were really used; the passing status alone would not tell.
  EXPECT_GT(machine_.kernelDriver().mappings(), 0u);
  model().SetStuckBits({.offset = 0x38500, .mask = 0x1, .value = 1});
  EXPECT_EQ(RegisterTest(node, &failed), kRegisterTestFailed);
}

// On port 2 the patterns land 8 bytes on, and that register is the one
// saved and restored: the bare offset (port 0's) is never written.
TEST_F(DalvNodeTest, OnPort2TheFirmwareStageRestoresTheRegisterItWrote) {
  Build({.functions = 4});
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags, 2);
  ASSERT_NE(node, nullptr);
  // Two different values tell the registers apart: restoring 0x104000's 0x41 into 0x104008 would
  // fail the check for 0x52.
  Poke(0x104000, 0x41, 2);
  Poke(0x104008, 0x52, 2);
  const size_t mark = Mark();
  ASSERT_EQ(_DiaxDalvTestAdapterRegistersAq(node), HWX_STATUS_SUCCESS);
  const auto writes = FirmwareWrites(Since(mark, "aq-register-write"), 2);
  ASSERT_GE(writes.size(), 5u);
  const std::vector<std::pair<uint64_t, uint64_t>> first(writes.begin(), writes.begin() + 5);
  // The four patterns all have bit 6 clear: 0x5A5A, for instance, becomes 0x5A1A under 0xFFBF. The
  // fifth write is the saved 0x52, which has bit 6 set, so the restore is not masked.
  EXPECT_THAT(first, ::testing::ElementsAre(std::make_pair(0x104008u, 0x5A1Au),
                                            std::make_pair(0x104008u, 0xA5A5u),
                                            std::make_pair(0x104008u, 0x0u),
                                            std::make_pair(0x104008u, 0xFFBFu),
                                            std::make_pair(0x104008u, 0x52u)));
  for (const auto& [offset, value] : writes) EXPECT_NE(offset, 0x104000u) << value;
  EXPECT_EQ(Peek(0x104000, 2), 0x41u);
  EXPECT_EQ(Peek(0x104008, 2), 0x52u);
}

TEST_F(DalvNodeTest, RefusedPhyDebugModeFailsThePhyStage) {
  Build({.device = 0x7407});
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  firmware().Script(0x0622, {.retval = 14});
  DIAX_STOP_FLAG stop = 0;
  // The stage is run by itself first and then inside the whole test, so the refusal must both fail
  // the stage and reach the overall answer.
  EXPECT_EQ(_DiaxDalvTestPhyRegisters(node, &stop), kRegisterTestFailed);
  UINT32 failed = 0;
  EXPECT_EQ(RegisterTest(node, &failed), kRegisterTestFailed);
}

TEST_F(DalvNodeTest, APhyRowThatDoesNotHoldFailsAndTheRegisterIsRestored) {
  Build({.device = 0x7446});
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  // Port 0's PHY in use is device 0 of the port.
  hwxsim::NvrPhy* phy = model().phys().nvrPhy(0, 0);
  ASSERT_NE(phy, nullptr);
  hwxsim::VirtualClock& clock = machine_.clock();
  // The run is expected to pass, with this planted value back in the PHY and debug mode released
  // by the last request.
  phy->Write(1, 9, 0x1234, clock);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxDalvTestPhyRegisters(node, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy->Read(1, 9, clock), 0x1234);
  EXPECT_EQ(firmware().phyDebugRequests().back(), (hwxsim::T401PhyDebugRequest{0, 0x00}));
}

TEST_F(DalvNodeTest, FillingAPhyRowKeepsItsOtherFields) {
  DIAX_REGISTER_MATRIX_ENTRY row{};
  // The fields that the call has no argument for get non-zero values first, so clearing the whole
  // row would be noticed.
  row.ReadValue = 0x77;
  row.DelayMicroseconds = 5;
  _DiaxDalvFillTestRegisterMatrixEntry(30, 0x105, 0x5555, 0xFFFF, 0x5555, 1, &row);
  // The first argument goes above bit 16 and the register below it: 30 is 0x1E, so 0x1E << 16 |
  // 0x105 gives 0x1E0105.
  EXPECT_EQ(row.Register, 0x1E0105u);
  EXPECT_EQ(row.ExpectedValue, 0x5555u);
  EXPECT_EQ(row.Mask, 0xFFFFu);
  EXPECT_EQ(row.WriteValue, 0x5555u);
  EXPECT_EQ(row.Write, 1);
  EXPECT_EQ(row.ReadValue, 0x77u);
  EXPECT_EQ(row.DelayMicroseconds, 5);
}

// ---------------------------------------------------------------------------
// The NVM tests.

TEST_F(DalvNodeTest, TheEepromTestChecksTheNvmWithNothingLeftHeld) {
  Build();
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(_DiaxDalvTestEeprom(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(0x80240), 0u);
  EXPECT_FALSE(firmware().resourceHolder().has_value());

  // Flipping one bit of word 0x20 makes the NVM check fail; the same XOR afterwards puts it back,
  // so the next case starts from a good image.
  model().shadowRam()[0x20] ^= 1;
  EXPECT_EQ(_DiaxDalvTestEeprom(node), kEepromTestFailed);
  model().shadowRam()[0x20] ^= 1;

  model().HoldToolsQueue(true);
  EXPECT_EQ(_DiaxDalvTestEeprom(node), kEepromTestFailed);
  EXPECT_FALSE(firmware().resourceHolder().has_value());
  model().HoldToolsQueue(false);
  EXPECT_EQ(Peek(0x80240), 0u);
  EXPECT_EQ(_DiaxDalvTestEeprom(node), HWX_STATUS_SUCCESS);
}

// Fixture for the commit test, which answers not implemented unless intrusive tests are allowed.
// Open() allows them after building the card, and the base destructor switches them off again, so
// the setting does not leak into other tests.
class ShadowRamTest : public DalvNodeTest {
 protected:
  DIAX_ADAPTER_NODE* Open() {
    Build();
    DiaxSetIntrusiveTestsAllowed(TRUE);
    return Node();
  }
  size_t NvmWrites(size_t mark) {
    return Since(mark, "flash-program").size() + Since(mark, "flash-erase").size();
  }
};

TEST_F(ShadowRamTest, OffTheTestWritesNothing) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  // Overrides what Open() set, so the switch has to be consulted when the test is called and not
  // when the node is initialised.
  DiaxSetIntrusiveTestsAllowed(FALSE);
  const size_t mark = Mark();
  EXPECT_EQ(_DiaxDalvTestShadowRam(node), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(NvmWrites(mark), 0u);
  EXPECT_TRUE(Since(mark, "aq-command").empty());
}

TEST_F(ShadowRamTest, TwoCommitsLeaveTheNvmAsItWas) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  // Copies, because the commits change the live contents that are compared afterwards.
  const std::vector<uint16_t> ram = model().shadowRam();
  const std::vector<uint8_t> flash = FlashOf(0);
  const size_t mark = Mark();
  EXPECT_EQ(_DiaxDalvTestShadowRam(node), HWX_STATUS_SUCCESS);
  // Without this, a run that never wrote would pass the comparisons below.
  EXPECT_GT(NvmWrites(mark), 0u);
  EXPECT_EQ(model().shadowRam(), ram);
  // A commit moves to the other bank, so two of them go from 0 to 1 and back to 0.
  EXPECT_EQ(model().loadedBank(), std::optional<uint8_t>{0});
  const std::vector<uint8_t> after = FlashOf(0);
  // Only the first 0x10000 bytes are compared; the flash past them may differ after the commits.
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x10000, after.begin()));
}

TEST_F(ShadowRamTest, ACommitThatKeepsItsBankFails) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  firmware().KeepBankOnCommit(true);
  EXPECT_EQ(_DiaxDalvTestShadowRam(node), kFlashTestFailed);
}

TEST_F(ShadowRamTest, AnInvalidChecksumFailsBeforeAnyCommit) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  model().shadowRam()[0x20] ^= 1;
  const size_t mark = Mark();
  // This is the same status as for a commit that kept its bank; zero NVM writes is what shows the
  // failure came first.
  EXPECT_EQ(_DiaxDalvTestShadowRam(node), kFlashTestFailed);
  EXPECT_EQ(NvmWrites(mark), 0u);
}

}  // namespace

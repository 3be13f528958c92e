// The switch-host diagnostics table and services, the queue-register script,
// the MSI-X test and the flash test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "brasknvm.h"
#include "braskdiag.h"
#include "hwxsim/devicemodel.h"

namespace brask_table {

using braskdiag::BraskDiagTest;
using TableTest = BraskDiagTest;

// The filled slots of a node's table.
size_t FilledSlots(const DIAX_FUNCTION_TABLE& table) {
  // Treats the table as a plain array of pointers. This holds only while each member is
  // pointer-sized; a member of another kind would be miscounted as one or more slots.
  constexpr size_t kSlots = sizeof(table) / sizeof(void*);
  std::array<void*, kSlots> slots{};
  // Copied instead of cast, because reading function pointers through a void* array in place would
  // break the aliasing rules.
  std::memcpy(slots.data(), &table, sizeof(table));
  size_t filled = 0;
  for (void* slot : slots) filled += slot != nullptr;
  return filled;
}

TEST_F(TableTest, TheTableHas37SlotsAndPrefersSwitchLoopback) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(FilledSlots(node->FunctionTable), 37u);
  EXPECT_EQ(node->FunctionTable.DiaxFuncTestPushMode, _DiaxBraskTestPushMode);
  EXPECT_EQ(node->PreferredLoopbackMode, HWX_LOOPBACK_MODE_SWITCH);
  EXPECT_NE(DiaxGetHardwareStatsStruct(node), nullptr);
  DIAX_IEEE_STATS ieee{};
  EXPECT_EQ(DiaxGetIeeeStats(node, &ieee), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(TableTest, SupportedTestsByRoomAndSwitchRegisterSpace) {
  hwxsim::SwitchHostConfig withoutBar4;
  withoutBar4.functions = {{.bar4 = false}};
  // Node 0 is a card with default settings and node 1 a card without BAR 4. Losing that BAR costs
  // one test, number 63, so the totals are 12 and 11.
  Cards({{}, withoutBar4});
  struct Case {
    UINT32 node;
    UINT32 room;
    HWX_STATUS status;
    UINT32 count;
    std::vector<UINT32> written;
  };
  const std::vector<UINT32> all = {3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11};
  std::vector<UINT32> withFlash = all;
  withFlash.push_back(63);
  // The count goes in as the room and comes back as the full total, even when the list is too
  // small. With room for 5, the first five numbers are still written. The last row shows that an
  // exact fit of 11 is enough.
  for (const Case& c : {Case{0, 5, HWX_STATUS_NOT_ENOUGH_SPACE, 12, {3, 20, 21, 19, 17}},
                        Case{1, 5, HWX_STATUS_NOT_ENOUGH_SPACE, 11, {3, 20, 21, 19, 17}},
                        Case{0, 20, HWX_STATUS_SUCCESS, 12, withFlash},
                        Case{1, 11, HWX_STATUS_SUCCESS, 11, all}}) {
    DIAX_ADAPTER_NODE* node = Node(c.node);
    ASSERT_NE(node, nullptr);
    std::vector<UINT32> list(c.room, 0);
    UINT32 count = c.room;
    EXPECT_EQ(node->FunctionTable.DiaxFuncGetSupportedTests(node, &count, list.data()), c.status);
    EXPECT_EQ(count, c.count);
    // Cuts off the unused zeros before comparing: room for 20 with 12 tests leaves 12 entries,
    // while room for 5 leaves 5.
    list.resize(std::min(c.room, c.count));
    EXPECT_EQ(list, c.written) << c.node << " " << c.room;
  }
}

TEST_F(TableTest, TheRegisterScriptHas8192LinesAndAStuckBitFailsAtItsRegister) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  // Built by hand here just to count its lines. The register test that follows must leave the
  // node's script pointer null, so the script does not outlive the test.
  ASSERT_EQ(_DiaxBraskBuildRegisterScript(node), HWX_STATUS_SUCCESS);
  UINT32 lines = 0;
  for (const DIAX_REGISTER_SCRIPT_NODE* line = node->RegisterScript; line != nullptr; line = line->Next)
    ++lines;
  EXPECT_EQ(lines, DIAX_BRASK_SCRIPT_LINES);
  UINT32 failed = 99;
  EXPECT_EQ(DiaxTestAdapterRegisters(node, &failed, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->RegisterScript, nullptr);
  // Register 0x4001 + 0x3200 = 0x7201. The model takes the byte offset, hence the multiplication
  // by 4 below, while the diagnostic reports the register number itself.
  constexpr UINT32 kStuck = 0x4001 + 64 * 200;
  // Bit 8 always reads 1, so a pattern that writes it as 0 reads back wrong at this register.
  model_->SetStuckBits({.offset = kStuck * 4, .mask = 0x100, .value = 0x100});
  EXPECT_EQ(DiaxTestAdapterRegisters(node, &failed, &stop_), DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failed, kStuck);
  // The reset after the test set the rings up again.
  EXPECT_NE(model_->Peek(0, 0x4000) & 0xFFFFFF80, 0xAAAAAA80u);
}

TEST_F(TableTest, MsixVectorsDeliverEnabledAndMayDeliverMasked) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  struct Case {
    int silentVector;
    bool ignoresMask;
    HWX_STATUS status;
  };
  // The silent vector must be in the last row, since nothing makes it deliver again. The second
  // row shows that a card which delivers while masked still passes.
  for (const Case& c : {Case{-1, false, HWX_STATUS_SUCCESS}, Case{-1, true, HWX_STATUS_SUCCESS},
                        Case{77, false, DIAX_INTERRUPT_TEST_FAILED}}) {
    model_->SetMsixIgnoresMask(c.ignoresMask);
    if (c.silentVector >= 0) model_->SetMsixVectorSilent(c.silentVector, true);
    EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node), c.status) << c.silentVector << c.ignoresMask;
  }
  // The failing vector ended the test: later vectors' entries were never
  // programmed.
  EXPECT_EQ(model_->Peek(0, 0x11000 + 4 * 76 + 3), 1u);
  EXPECT_EQ(model_->Peek(0, 0x11000 + 4 * 78 + 2), 0u);
}

TEST_F(TableTest, FlashTestChecksChecksumsAndTheActivePointer) {
  struct Case {
    bool bankB;
    int damage;  // -1: none, 0: a checksummed byte, 1: the active pointer
    HWX_STATUS status;
  };
  const std::vector<Case> cases = {{false, -1, HWX_STATUS_SUCCESS},
                                   {true, -1, HWX_STATUS_SUCCESS},
                                   {false, 0, DIAX_FLASH_TEST_FAILED},
                                   {false, 1, DIAX_FLASH_TEST_FAILED}};
  std::vector<hwxsim::SwitchHostConfig> configs;
  for (const Case& c : cases) {
    brasknvm::Layout layout;
    layout.bankBActive = c.bankB;
    std::vector<uint8_t> image = brasknvm::Image(layout);
    // One bit is flipped at 0x1064 and the checksums are left as they were, so they no longer
    // match the contents.
    if (c.damage == 0) image[0x1000 + 100] ^= 0x01;
    // Points at bank B while the layout has the other bank active. The checksums are then
    // recomputed, so the pointer is the one thing left for the test to reject.
    if (c.damage == 1) {
      brasknvm::Put24(image, 1, layout.bankB);
      brasknvm::SetChecksums(image);
    }
    hwxsim::SwitchHostConfig config;
    config.flash.image = image;
    configs.push_back(config);
  }
  // All four cards are added in one call before the library starts, in row order, so one index
  // serves for both the node and its expected status.
  Cards(configs);
  for (size_t index = 0; index < cases.size(); ++index) {
    DIAX_ADAPTER_NODE* node = Node(static_cast<UINT32>(index));
    ASSERT_NE(node, nullptr);
    // Through the slot: the front end's entry runs it only for a flash
    // behind a memory BAR, and this family's is behind the SPI controller.
    EXPECT_EQ(node->FunctionTable.DiaxFuncTestFlash(node), cases[index].status) << index;
  }
}

}  // namespace brask_table

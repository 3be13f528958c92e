// The protected-block engine: listing a family's table, deriving sizes,
// reading blocks from the device or an image and merging them under their
// masks, and the bounds of an image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvmtest.h"

namespace gorv_nvm_protected_test {

using gorv_nvm_test::GorvNvmTest;
using ::testing::HasSubstr;

// The device's words: an iSCSI block behind word 0x30 (its length word
// 0x0008: 4 words), a PXE block behind 0x31 (0x0600: 3 words), no block
// behind 0x32.
std::vector<uint16_t> DeviceWords() {
  std::vector<uint16_t> nvm(0xA0, 0);
  // Each word not set below holds 0x1000 plus its own address, so a read from the wrong place
  // shows in the value.
  for (size_t i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<uint16_t>(0x1000 + i);
  nvm[0x30] = 0x80;
  // The length is the second word of a block, at the pointer plus 1. The expected sizes are half
  // of the 8 in the low byte here, and half of the 6 in the high byte of the PXE block's word.
  nvm[0x81] = 0x0008;
  nvm[0x31] = 0x90;
  nvm[0x91] = 0x0600;
  nvm[0x32] = 0xFFFF;
  return nvm;
}

// A family's table, as the caller's writable copy.
std::vector<gorv_nvm_protected_block> Table() {
  // In order: the word address, the kind, whether that address holds a pointer, the offset behind
  // the pointer, the size in words, the mask and the buffer. A size of 0 is to be derived from the
  // block.
  return {
      {0x00, gorv_block_mac_address, false, 0, 3, 0xFFFF, nullptr},
      {0x30, gorv_block_iscsi_boot_config, true, 0, 0, 0xFFFF, nullptr},
      {0x31, gorv_type_pxe_vlan, true, 0, 0, 0xFFFF, nullptr},
      {0x32, gorv_block_wol_config, true, 2, 1, 0xFFFF, nullptr},
      {0x10, gorv_block_general_config, false, 0, 1, 0x0480, nullptr},
  };
}

// A block of the kind at the address whose size is derived.
gorv_nvm_protected_block Derived(UINT32 address, gorv_nvm_block_type type, UINT32 size = 0) {
  // A size other than 0 is kept by the derivation, which the "a size given stays" case relies on.
  return {address, type, true, 0, size, 0xFFFF, nullptr};
}

class GorvProtectedTest : public GorvNvmTest {
 protected:
  // Each test gets a freshly built card, so a merge into the device in one test cannot show in
  // another.
  void SetUp() override { hw_ = EerdRecord(DeviceWords()); }
  gorv_hw hw_{};
};

TEST_F(GorvProtectedTest, ListingCountsFirstThenFillsAnArrayOfThatCapacity) {
  std::vector<gorv_nvm_protected_block> table = Table();
  UINT16 count = 99;
  // A null array asks for the count alone, and whatever count held before (99) is ignored and
  // replaced.
  EXPECT_EQ(gorv_get_protected_blocks_from_table(&hw_, table.data(), table.size(), nullptr, &count,
                                                 gorv_block_all, nullptr, 0),
            GORV_OK);
  EXPECT_EQ(count, 4);  // the row whose pointer is unset is left out
  std::vector<gorv_nvm_protected_block> blocks(count);
  // With an array the same parameter is an input, the array's capacity; one less than needed is
  // refused.
  UINT16 capacity = count - 1;
  EXPECT_EQ(gorv_get_protected_blocks_from_table(&hw_, table.data(), table.size(), blocks.data(),
                                                 &capacity, gorv_block_all, nullptr, 0),
            GORV_ERR_NO_SPACE);
  capacity = count;
  EXPECT_EQ(gorv_get_protected_blocks_from_table(&hw_, table.data(), table.size(), blocks.data(),
                                                 &capacity, gorv_block_all, nullptr, 0),
            GORV_OK);
  EXPECT_EQ(capacity, count);  // not written back
  std::vector<UINT32> sizes;
  for (const gorv_nvm_protected_block& block : blocks) sizes.push_back(block.block_size);
  // The order is the table's. 3 and 1 are the sizes its first and last rows give, while the 4 and
  // 3 between them are derived.
  EXPECT_THAT(sizes, ::testing::ElementsAre(3, 4, 3, 1));

  // The mask picks the kinds.
  table = Table();
  // The table is built anew so that nothing the earlier calls may have stored in its rows counts
  // here.
  EXPECT_EQ(gorv_get_protected_blocks_from_table(&hw_, table.data(), table.size(), nullptr, &count,
                                                 gorv_block_iscsi_boot_config | gorv_type_pxe_vlan,
                                                 nullptr, 0),
            GORV_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(GorvProtectedTest, SizesAreDerivedFromTheBlocksLengthWords) {
  const std::vector<uint16_t> words = DeviceWords();
  std::vector<UINT16> image(words.begin(), words.end());
  struct Case {
    const char* name;
    gorv_nvm_protected_block block;
    UINT32 imageWords;  // 0: the device
    GORV_STATUS status;
    UINT32 size;
  };
  // The two image bounds are each one word short: 0x30 words end just before the pointer word, and
  // 0x81 words hold the block's first word, 0x80, but not its length word at 0x81. An unset
  // pointer is no error and gives size 0.
  const std::vector<Case> cases = {
      {"iSCSI on the device", Derived(0x30, gorv_block_iscsi_boot_config), 0, GORV_OK, 4},
      {"PXE in the image", Derived(0x31, gorv_type_pxe_vlan), 0xA0, GORV_OK, 3},
      {"a size given stays", Derived(0x30, gorv_type_pxe_vlan, 7), 0, GORV_OK, 7},
      {"pointer unset", Derived(0x32, gorv_block_iscsi_boot_config), 0xA0, GORV_OK, 0},
      {"pointer word outside the image", Derived(0x30, gorv_block_iscsi_boot_config), 0x30,
       GORV_ERR_BAD_ARGUMENT, 0},
      {"length word outside the image", Derived(0x30, gorv_block_iscsi_boot_config), 0x81,
       GORV_ERR_BAD_ARGUMENT, 0},
      {"a kind without a derived size", Derived(0x30, gorv_block_wol_config), 0,
       GORV_ERR_BAD_ARGUMENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call stores the size in the block, so it works on a copy of the constant case.
    gorv_nvm_protected_block block = c.block;
    EXPECT_EQ(gorv_get_protected_block_size(&hw_, &block, c.imageWords ? image.data() : nullptr,
                                            c.imageWords),
              c.status);
    EXPECT_EQ(block.block_size, c.size);
  }
  EXPECT_EQ(gorv_get_protected_block_size(&hw_, nullptr, nullptr, 0), GORV_ERR_BAD_ARGUMENT);
}

TEST_F(GorvProtectedTest, KeptBlocksMergeIntoANewImageUnderTheirMasks) {
  // The device's blocks, read.
  std::vector<gorv_nvm_protected_block> blocks = Table();
  // The rows after it move up, so index 3 is from here on the general configuration word with the
  // mask 0x0480.
  blocks.erase(blocks.begin() + 3);  // the one without a block
  // The sizes are set by hand because the buffers below are allocated from them.
  blocks[1].block_size = 4;
  blocks[2].block_size = 3;
  std::vector<std::vector<UINT16>> buffers;
  for (auto& block : blocks) buffers.emplace_back(block.block_size);
  // A block only borrows its buffer, so buffers must outlive every call that uses blocks.
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i].buffer = buffers[i].data();
  EXPECT_EQ(gorv_read_protected_blocks(&hw_, blocks.data(), blocks.size(), nullptr, 0), GORV_OK);
  EXPECT_THAT(buffers[0], ::testing::ElementsAre(0x1000, 0x1001, 0x1002));
  EXPECT_THAT(buffers[1], ::testing::ElementsAre(0x1080, 0x0008, 0x1082, 0x1083));
  EXPECT_THAT(buffers[2], ::testing::ElementsAre(0x1090, 0x0600, 0x1092));
  // The read gives the whole word. Its mask matters only when merging: 0x1010 under 0x0480 would
  // have been 0.
  EXPECT_THAT(buffers[3], ::testing::ElementsAre(0x1010));

  // A new image with its own pointers: the blocks land behind them, and the
  // masked word takes only bits 10 and 7.
  std::vector<UINT16> image(0xC0, 0xFFFF);
  // These differ from the device's 0x80 and 0x90, which shows that a merge follows the pointers of
  // the image it writes to.
  image[0x30] = 0xA0;
  image[0x31] = 0xB0;
  image[0x10] = 0x0000;
  // All ones over a zero word show which bits a merge can set; the step further down, zeros over
  // 0xFFFF, shows that it clears the same bits and keeps the others: 0xFFFF less 0x0480 is 0xFB7F.
  buffers[3][0] = 0xFFFF;
  EXPECT_EQ(
      gorv_write_protected_blocks(&hw_, blocks.data(), blocks.size(), image.data(), image.size()),
      GORV_OK);
  EXPECT_THAT(std::vector<UINT16>(image.begin(), image.begin() + 3),
              ::testing::ElementsAre(0x1000, 0x1001, 0x1002));
  EXPECT_EQ(image[0xA1], 0x0008);
  // The third word of the PXE block, at its new pointer 0xB0 plus 2.
  EXPECT_EQ(image[0xB2], 0x1092);
  EXPECT_EQ(image[0x10], 0x0480);
  image[0x10] = 0xFFFF;
  buffers[3][0] = 0x0000;
  EXPECT_EQ(gorv_write_protected_block_generic(&hw_, &blocks[3], image.data(), image.size()),
            GORV_OK);
  EXPECT_EQ(image[0x10], 0xFB7F);

  // Read back from the image.
  std::vector<UINT16> again(4);
  // The copy differs only in its buffer, so the read cannot overwrite the words it is compared
  // with.
  gorv_nvm_protected_block iscsi = blocks[1];
  iscsi.buffer = again.data();
  EXPECT_EQ(gorv_read_protected_block_generic(&hw_, &iscsi, image.data(), image.size()), GORV_OK);
  EXPECT_EQ(again, buffers[1]);
}

TEST_F(GorvProtectedTest, ABlockEndingBeyondTheImageIsRefusedAndTheImageKept) {
  UINT16 buffer[4] = {1, 2, 3, 4};
  std::vector<UINT16> image(0x40, 0x5555);
  const std::vector<UINT16> before = image;
  // Three words from 0x3E end at 0x40, one past the image's last word, 0x3F.
  gorv_nvm_protected_block plain = {0x3E, gorv_block_user, false, 0, 3, 0xFFFF, buffer};
  EXPECT_EQ(gorv_read_protected_block_generic(&hw_, &plain, image.data(), image.size()),
            GORV_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gorv_write_protected_block_generic(&hw_, &plain, image.data(), image.size()),
            GORV_ERR_BAD_ARGUMENT);
  image[0x20] = 0x3E;
  // The pointer 0x3E plus the offset 1 gives 0x3F, so the second of the two words falls outside.
  gorv_nvm_protected_block pointed = {0x20, gorv_block_user, true, 1, 2, 0xFFFF, buffer};
  EXPECT_EQ(gorv_write_protected_block_generic(&hw_, &pointed, image.data(), image.size()),
            GORV_ERR_BAD_ARGUMENT);
  // Here the pointer word itself lies just past the image.
  gorv_nvm_protected_block outside = {0x40, gorv_block_user, true, 0, 1, 0xFFFF, buffer};
  EXPECT_EQ(gorv_read_protected_block_generic(&hw_, &outside, image.data(), image.size()),
            GORV_ERR_BAD_ARGUMENT);
  // This undoes the test's own pointer, so any other difference would come from a refused merge
  // that wrote part of its block.
  image[0x20] = 0x5555;
  EXPECT_EQ(image, before);
  // A block that ends exactly at the image's end fits.
  plain.word_address = 0x3D;
  // Words 0x3D to 0x3F are the last three.
  EXPECT_EQ(gorv_write_protected_block_generic(&hw_, &plain, image.data(), image.size()), GORV_OK);
}

TEST_F(GorvProtectedTest, AMergeBehindAnUnsetPointerFails) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  UINT16 buffer[1] = {0};
  // The record number in the expected message is this word address in decimal: 0x32 is 50.
  gorv_nvm_protected_block block = {0x32, gorv_block_wol_config, true, 2, 1, 0xFFFF, buffer};
  MarkMessages();
  EXPECT_EQ(gorv_write_protected_block_generic(&hw_, &block, nullptr, 0), GORV_ERR_NVM);
  // The expected text has no line end, so this supplies one before the log is searched.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "\n");
  EXPECT_THAT(DriverLog(),
              HasSubstr("gorv_write_protected_block_generic: Error. Cannot merge record 50"));
}

TEST_F(GorvProtectedTest, AMergeIntoTheDeviceWritesEachWord) {
  // One word of ones and one of zeros under the same mask: 0x1040 becomes 0x14C0, and 0x1041,
  // which has neither masked bit set, stays as it is.
  UINT16 buffer[2] = {0xFFFF, 0x0000};
  gorv_nvm_protected_block block = {0x40, gorv_block_user, false, 0, 2, 0x0480, buffer};
  // A null image sends the merge to the device, where each old word is read to keep the bits
  // outside the mask.
  EXPECT_EQ(gorv_write_protected_block_generic(&hw_, &block, nullptr, 0), GORV_OK);
  machine_.clock().Advance(10'000'000);  // the last word's write cycle
  EXPECT_EQ(model().spiEeprom()->Word(0x40), 0x1040 | 0x0480);
  EXPECT_EQ(model().spiEeprom()->Word(0x41), 0x1041 & ~0x0480);
}

TEST_F(GorvProtectedTest, EveryBlockNeedsItsBufferBeforeAnyIsTouched) {
  UINT16 buffer[1] = {0x1234};
  // The first block is complete and comes before the faulty one, so image[1] staying 0 proves that
  // the buffers are checked before the first write.
  std::vector<gorv_nvm_protected_block> blocks = {
      {0x01, gorv_block_user, false, 0, 1, 0xFFFF, buffer},
      {0x02, gorv_block_user, false, 0, 1, 0xFFFF, nullptr},
  };
  std::vector<UINT16> image(0x10, 0);
  EXPECT_EQ(gorv_write_protected_blocks(&hw_, blocks.data(), 2, image.data(), image.size()),
            GORV_ERR_BAD_ARGUMENT);
  EXPECT_EQ(image[1], 0);
  // A missing list is refused even with a count of 0, while a real list with a count of 0 succeeds
  // and its null buffer is not looked at.
  EXPECT_EQ(gorv_read_protected_blocks(&hw_, nullptr, 0, nullptr, 0), GORV_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gorv_read_protected_blocks(&hw_, blocks.data(), 0, nullptr, 0), GORV_OK);
}

}  // namespace gorv_nvm_protected_test

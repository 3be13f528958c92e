// Protected blocks: listed from a generation's table, sized by their kind,
// read and merged, from and into the device or an image.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "eepromtest.h"

namespace merxeeprom {
namespace {

// Checks how protected blocks are listed, sized, read and merged, on a device whose NVM holds a
// few hand-placed sections. The fixture builds that device before each test; Direct and Pointed
// make block records, and Table strings them together for the walker. A null image with length 0
// sends a call to the device, while an image pointer and its length in words send it to memory.
// Reads and merges need a buffer in each block, and a pointed block also needs its size set first,
// because the helpers leave both empty.
constexpr uint32_t kDeviceWords = 4096;

// The device's NVM: a LAN core module at 0x100 (length 5), PXE VLAN data
// behind 0x200 (size byte 0x14: 10 words), iSCSI data behind 0x300 (0x20:
// 16 words), an absent section, and a general word pair at 0x10.
std::vector<uint16_t> DeviceImage() {
  // The pattern goes in first and the section words overwrite it, so words not named here, such as
  // the pair at 0x10, keep pattern values.
  std::vector<uint16_t> nvm = Pattern(kDeviceWords, 0x3456);
  // The two size bytes sit in different halves of their word: 0x1400 carries 0x14 in the high byte
  // (20 bytes, 10 words), 0x0020 carries 0x20 in the low byte (32 bytes, 16 words).
  const std::map<uint32_t, uint16_t> words = {{0x09, 0x100},   {0x100, 5},    {0x30, 0x200},
                                              {0x201, 0x1400}, {0x31, 0x300}, {0x301, 0x20},
                                              {0x32, 0xFFFF}};
  for (const auto& [word, value] : words) nvm[word] = value;
  return nvm;
}

// A block that lies at the address itself, with its size given by the caller. The buffer starts
// null and must be set before a read or merge.
merx_eeprom_protected_block Direct(UINT32 address, merx_eeprom_block_type type, UINT32 size,
                                   UINT16 mask = 0xFFFF) {
  return {address, type, false, 0, size, mask, nullptr};
}
// Here the address is that of a pointer word, and the offset is added to what it holds: word 0x09
// holds 0x100, so offset 1 starts the block at 0x101. The size starts at 0.
merx_eeprom_protected_block Pointed(UINT32 address, merx_eeprom_block_type type, UINT32 offset,
                                    UINT16 mask = 0xFFFF) {
  return {address, type, true, offset, 0, mask, nullptr};
}

// Returned by value, so a caller can hand the walker a fresh table. The absent section sits before
// the last entry, so skipping it must not end the walk.
std::array<merx_eeprom_protected_block, 6> Table() {
  return {Direct(0x0, merx_type_mac_address, 3),
          Pointed(0x09, merx_type_lan_core_module, 0),
          Pointed(0x30, merx_type_pxe_vlan, 2),
          Pointed(0x31, merx_type_iscsi_boot_cfg, 1),
          Pointed(0x32, merx_type_lan_core_module, 0),
          Direct(0x10, merx_type_general_config, 2, 0x00FF)};
}

class MerxBlocksTest : public MerxEepromTest {
 protected:
  void SetUp() override { BuildPart(kDeviceWords, 32, 16, DeviceImage()); }
};

TEST_F(MerxBlocksTest, TheWalkerCountsThenListsSizedBlocks) {
  std::array<merx_eeprom_protected_block, 6> table = Table();
  UINT16 count = 0;
  // A null block array asks for the count alone.
  ASSERT_EQ(merx_get_protected_blocks_from_table(&hw_, table.data(), 6, nullptr, &count,
                                                 merx_type_all, nullptr, 0),
            MERX_SUCCESS);
  EXPECT_EQ(count, 5);  // the absent section is not counted
  // Block types are bits, so two of them can be selected together.
  ASSERT_EQ(
      merx_get_protected_blocks_from_table(&hw_, table.data(), 6, nullptr, &count,
                                           merx_type_mac_address | merx_type_pxe_vlan, nullptr, 0),
      MERX_SUCCESS);
  EXPECT_EQ(count, 2);

  std::array<merx_eeprom_protected_block, 5> blocks{};
  // On the way in the count is the array's capacity; on the way out it is the number of blocks
  // listed.
  count = 5;
  ASSERT_EQ(merx_get_protected_blocks_from_table(&hw_, table.data(), 6, blocks.data(), &count,
                                                 merx_type_all, nullptr, 0),
            MERX_SUCCESS);
  // The LAN core module counts its length word too: 5 + 1 = 6. The direct blocks keep the 3 and 2
  // from the table.
  const std::array<UINT32, 5> sizes = {3, 6, 10, 16, 2};
  const std::array<UINT32, 5> addresses = {0x0, 0x09, 0x30, 0x31, 0x10};
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].block_size, sizes[i]) << i;
    // A listed block keeps the address of its pointer word, 0x09 and not 0x100, and the general
    // block moves up into the absent section's place.
    EXPECT_EQ(blocks[i].word_address, addresses[i]) << i;
  }
  EXPECT_EQ(count, 5);

  // One entry short: the array is filled, then -25.
  std::array<merx_eeprom_protected_block, 6> again = Table();
  count = 4;
  EXPECT_EQ(merx_get_protected_blocks_from_table(&hw_, again.data(), 6, blocks.data(), &count,
                                                 merx_type_all, nullptr, 0),
            MERX_ERR_NO_SPACE);
}

struct SizeCase {
  const char* name;
  merx_eeprom_protected_block block;
  bool fromImage;
  MERX_STATUS status;
  // Expected block_size after the call; pointed blocks start at 0, so a case that fails must leave
  // it there.
  UINT32 size;
};

class MerxBlockSizeTest : public MerxBlocksTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MerxBlockSizeTest, SizeFollowsTheKindOfBlock) {
  // A copy, because the call stores the size in the block and the parameter is const.
  SizeCase test = GetParam();
  // An image whose LAN core module is 9 words long.
  std::vector<UINT16> image = DeviceImage();
  image[0x100] = 8;
  // The image is declared 0x180 words long although the vector is larger. The module at 0x100 is
  // inside that length, the PXE section at 0x200 is not.
  EXPECT_EQ(
      merx_get_protected_block_size_generic(
          &hw_, &test.block, test.fromImage ? image.data() : nullptr, test.fromImage ? 0x180 : 0),
      test.status);
  EXPECT_EQ(test.block.block_size, test.size);
}

// An absent section is a success with size 0, whereas the wake-on-LAN kind is refused even though
// its pointer word is valid.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MerxBlockSizeTest,
    ::testing::Values(
        SizeCase{"LanCoreModule", Pointed(0x09, merx_type_lan_core_module, 0), false, 0, 6},
        SizeCase{"LanCoreModuleOfTheImage", Pointed(0x09, merx_type_lan_core_module, 0), true, 0,
                 9},
        SizeCase{"PxeVlan", Pointed(0x30, merx_type_pxe_vlan, 0), false, 0, 10},
        // The image ends before the section.
        SizeCase{"PxeVlanPastTheImage", Pointed(0x30, merx_type_pxe_vlan, 0), true, -32, 0},
        SizeCase{"IscsiBootConfiguration", Pointed(0x31, merx_type_iscsi_boot_cfg, 0), false, 0,
                 16},
        SizeCase{"AbsentPointer", Pointed(0x32, merx_type_lan_core_module, 0), false, 0, 0},
        SizeCase{"WakeOnLanConfiguration", Pointed(0x09, merx_type_wol_config, 0), false, -32, 0},
        SizeCase{"GeneralConfiguration", Direct(0x10, merx_type_general_config, 2), false, 0, 2}),
    casenames::ByName());

TEST_F(MerxBlocksTest, BlocksReadFromTheDeviceOrAnImage) {
  std::array<UINT16, 6> lan{};
  std::array<UINT16, 3> mac{};
  // Offset 1 skips the module's length word, so the six words read are 0x101-0x106.
  std::array<merx_eeprom_protected_block, 2> blocks = {Pointed(0x09, merx_type_lan_core_module, 1),
                                                       Direct(0x0, merx_type_mac_address, 3)};
  blocks[0].block_size = 6;
  blocks[0].buffer = lan.data();
  blocks[1].buffer = mac.data();
  ASSERT_EQ(merx_read_protected_blocks(&hw_, blocks.data(), 2, nullptr, 0), MERX_SUCCESS);
  EXPECT_EQ(std::vector<UINT16>(lan.begin(), lan.end()), Words(0x101, 6));
  EXPECT_EQ(std::vector<UINT16>(mac.begin(), mac.end()), Words(0, 3));

  std::vector<UINT16> image(0x200, 0);
  image[0x09] = 0x150;
  // With the pointer at 0x150 and offset 1, the block fills words 0x151-0x156 of the image.
  for (UINT16 i = 0; i < 6; ++i) image[0x151 + i] = static_cast<UINT16>(0xA0 + i);
  ASSERT_EQ(merx_read_protected_blocks(&hw_, blocks.data(), 2, image.data(), 0x200), MERX_SUCCESS);
  EXPECT_EQ(lan[0], 0xA0);
  EXPECT_EQ(lan[5], 0xA5);
  // An image that ends inside the block.
  EXPECT_EQ(merx_read_protected_blocks(&hw_, blocks.data(), 2, image.data(), 0x155),
            MERX_ERR_INVALID_ARGUMENT);
}

TEST_F(MerxBlocksTest, ABlockWithoutBufferStopsTheRunBeforeAnything) {
  std::array<UINT16, 3> mac{};
  std::array<merx_eeprom_protected_block, 2> blocks = {Direct(0x0, merx_type_mac_address, 3),
                                                       Direct(0x10, merx_type_general_config, 2)};
  // The first block is complete and the second has no buffer, so a call that checked blocks one at
  // a time would already have read the first.
  blocks[0].buffer = mac.data();
  EXPECT_EQ(merx_read_protected_blocks(&hw_, blocks.data(), 2, nullptr, 0),
            MERX_ERR_INVALID_ARGUMENT);
  // The device's word 0 is 0xB456, so a zero here means nothing was copied.
  EXPECT_EQ(mac[0], 0);
  EXPECT_EQ(merx_write_protected_blocks(&hw_, blocks.data(), 2, nullptr, 0),
            MERX_ERR_INVALID_ARGUMENT);
  // A null array is refused even with a count of 0, while a real array with a count of 0 succeeds
  // with nothing to do.
  EXPECT_EQ(merx_read_protected_blocks(&hw_, nullptr, 0, nullptr, 0), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(merx_read_protected_blocks(&hw_, blocks.data(), 0, nullptr, 0), MERX_SUCCESS);
}

TEST_F(MerxBlocksTest, AMaskedMergeIntoTheDeviceKeepsTheOtherBits) {
  std::array<UINT16, 2> kept = {0x12AB, 0x34CD};
  merx_eeprom_protected_block block = Direct(0x10, merx_type_general_config, 2, 0x00FF);
  block.buffer = kept.data();
  // Taken before the merge, since the bits outside the mask must be compared with the old words.
  const std::vector<uint16_t> before = Words(0x10, 2);
  ASSERT_EQ(merx_write_protected_blocks(&hw_, &block, 1, nullptr, 0), MERX_SUCCESS);
  // Mask bits come from the buffer and the rest from the device: 0xC466 and 0x12AB give 0xC4AB.
  EXPECT_EQ(Word(0x10), (before[0] & 0xFF00) | 0xAB);
  EXPECT_EQ(Word(0x11), (before[1] & 0xFF00) | 0xCD);
  EXPECT_EQ(EepromWrites().size(), 2u);
}

TEST_F(MerxBlocksTest, AMergeIntoAnImageTakesTheImagesOtherBitsAndLeavesTheDevice) {
  std::array<UINT16, 3> kept = {0x11AA, 0x22BB, 0x33CC};
  merx_eeprom_protected_block block = Pointed(0x09, merx_type_lan_core_module, 1, 0x00FF);
  block.block_size = 3;
  block.buffer = kept.data();
  std::vector<UINT16> image(0x200, 0x7700);
  image[0x09] = 0x180;
  ASSERT_EQ(merx_write_protected_blocks(&hw_, &block, 1, image.data(), 0x200), MERX_SUCCESS);
  // The pointer 0x180 plus offset 1 puts the three words at 0x181-0x183; 0x7700 merged with 0x11AA
  // gives 0x77AA.
  EXPECT_EQ(image[0x181], 0x77AA);
  EXPECT_EQ(image[0x183], 0x77CC);
  // The word just after the block stays as it was.
  EXPECT_EQ(image[0x184], 0x7700);
  EXPECT_TRUE(EepromWrites().empty());
  // Past the image's end.
  image[0x09] = 0x1FE;
  // The block would now start at 0x1FF and need words up to 0x201, but the image ends at 0x1FF.
  EXPECT_EQ(merx_write_protected_blocks(&hw_, &block, 1, image.data(), 0x200),
            MERX_ERR_INVALID_ARGUMENT);
}

TEST_F(MerxBlocksTest, ABlockWithoutSectionCannotBeMerged) {
  std::array<UINT16, 1> kept = {0};
  merx_eeprom_protected_block block = Pointed(0x32, merx_type_lan_core_module, 0);
  // Size and buffer are both valid, which leaves the 0xFFFF pointer as the reason for the failure.
  block.block_size = 1;
  block.buffer = kept.data();
  EXPECT_EQ(merx_write_protected_blocks(&hw_, &block, 1, nullptr, 0), MERX_ERR_EEPROM);
  EXPECT_TRUE(EepromWrites().empty());
}

}  // namespace
}  // namespace merxeeprom

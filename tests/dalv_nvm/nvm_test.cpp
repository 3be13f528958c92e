// The 40G NVM services on a simulated card: the shadow RAM by register and
// by admin queue, the NVM resource, writes, the checksum and the protected
// blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "dalvcardtest.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_nvm.h"
#include "module5/dalv_osdep.h"

namespace {

using dalvtest::DalvCardTest;
using hwxsim::AdminCommandRecord;

constexpr uint64_t kMillisecond = 1'000'000;
constexpr UINT16 kRequest = 0x0008;
constexpr UINT16 kRelease = 0x0009;
constexpr UINT16 kRead = 0x0701;
constexpr UINT16 kUpdate = 0x0703;

// The default image with the words given changed.
std::vector<uint16_t> Image(std::initializer_list<std::pair<UINT32, UINT16>> words) {
  std::vector<uint16_t> image = hwxsim::T401DefaultNvm();
  for (const auto& [address, value] : words) image.at(address) = value;
  return image;
}

// The checksum rule, independently: 0xBABA minus the sum of every word but
// the checksum word and the 512 words at each of the two pointers.
UINT16 ExpectedChecksum(const std::vector<uint16_t>& ram) {
  const UINT32 vpd = ram[0x2F];
  const UINT32 alt = ram[0x3E];
  UINT16 sum = 0;
  for (UINT32 i = 0; i < ram.size(); ++i) {
    if (i == 0x3F || (i >= vpd && i < vpd + 512) || (i >= alt && i < alt + 512)) continue;
    sum = static_cast<UINT16>(sum + ram[i]);
  }
  return static_cast<UINT16>(0xBABA - sum);
}

class DalvNvmTest : public DalvCardTest {
 protected:
  // The card, its record with the shadow RAM's size and, unless blank, the
  // admin queue up; aq chooses the admin-queue path for reads.
  void Start(const hwxsim::T401Config& config = {}, bool aq = false) {
    Build(config);
    hw_ = Record();
    if (aq) hw_.flags |= DALV_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE;
    if (dalv_init_nvm(&hw_) == DALV_SUCCESS) {
      ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
    }
  }
  void TearDown() override {
    if (hw_.aq.asq.count != 0) dalv_shutdown_adminq(&hw_);
  }
  std::vector<AdminCommandRecord> Commands(UINT16 opcode) {
    std::vector<AdminCommandRecord> found;
    for (const AdminCommandRecord& c : model().adminQueue(0).commands())
      if (c.descriptor.opcode() == opcode) found.push_back(c);
    return found;
  }
  size_t Count(UINT16 opcode) { return Commands(opcode).size(); }
  std::vector<uint16_t>& ram() { return model().shadowRam(); }

  dalv_hw hw_{};
};

TEST_F(DalvNvmTest, BlankModeSendsNothing) {
  hwxsim::T401Config config;
  config.nvm = Image({{0, 0x0000}});  // no valid bank
  Start(config);
  EXPECT_TRUE(hw_.nvm.blank_nvm_mode);
  EXPECT_EQ(dalv_init_nvm(&hw_), DALV_ERR_NVM_BLANK_MODE);
  EXPECT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_SUCCESS);
  EXPECT_EQ(dalv_release_nvm(&hw_), DALV_SUCCESS);
  EXPECT_TRUE(model().adminQueue(0).commands().empty());
}

TEST_F(DalvNvmTest, RegisterPathReadsWordsAndRefusesWhatItCannot) {
  Start();
  EXPECT_EQ(hw_.nvm.sr_size, 32768);
  EXPECT_EQ(hw_.nvm.timeout, 18000u);
  std::array<UINT16, 8> words{};
  UINT16 count = words.size();
  EXPECT_EQ(dalv_read_nvm_buffer(&hw_, 0x28, &count, words.data()), DALV_SUCCESS);
  EXPECT_EQ(count, 8);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), ram().begin() + 0x28));
  EXPECT_EQ(Count(kRead) + Count(kRequest), 0u);  // neither resource nor command

  UINT16 word = 0xAAAA;
  EXPECT_EQ(dalv_read_nvm_word(&hw_, 32768 - 1, &word), DALV_SUCCESS);
  hw_.nvm.sr_size = 0x30;
  count = words.size();
  EXPECT_EQ(dalv_read_nvm_buffer(&hw_, 0x2C, &count, words.data()), DALV_ERR_PARAM);
  EXPECT_EQ(count, 4);  // the words before the limit
  hw_.nvm.sr_size = 32768;
  model().NeverFinishShadowControl(true);
  EXPECT_EQ(dalv_read_nvm_word(&hw_, 0x18, &word), DALV_ERR_TIMEOUT);
}

TEST_F(DalvNvmTest, AdminQueueReadsGoInSectorPiecesUnderTheResource) {
  Start({}, true);
  for (UINT32 i = 0; i < ram().size(); ++i) ram()[i] = static_cast<uint16_t>(i * 7);
  std::vector<UINT16> words(5000);
  UINT16 count = 5000;
  const size_t earlier = Count(kRead);  // bring-up's version words
  ASSERT_EQ(dalv_read_nvm_buffer(&hw_, 1000, &count, words.data()), DALV_SUCCESS);
  EXPECT_EQ(count, 5000);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), ram().begin() + 1000));
  const auto all = Commands(kRead);
  const std::vector<AdminCommandRecord> reads(all.begin() + earlier, all.end());
  ASSERT_EQ(reads.size(), 3u);
  const std::array<std::array<UINT32, 3>, 3> pieces = {
      {{2 * 1048, 2 * 1000, 0}, {2 * 2048, 2 * 2048, 0}, {2 * 1904, 2 * 4096, 1}}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reads[i].descriptor.Param(2, 2), pieces[i][0]) << i;
    EXPECT_EQ(reads[i].descriptor.Param(4, 4), pieces[i][1]) << i;
    EXPECT_EQ(reads[i].descriptor.Param(0, 1), pieces[i][2]) << i;
  }
  EXPECT_EQ(Count(kRequest), 1u);
  EXPECT_EQ(model().adminQueue(0).commands().back().descriptor.opcode(), kRelease);
  EXPECT_EQ(hw_.nvm_wb_desc.opcode, kRead);
  UINT16 word = 0;
  EXPECT_EQ(dalv_read_nvm_word(&hw_, 3, &word), DALV_SUCCESS);
  EXPECT_EQ(word, 21);
}

TEST_F(DalvNvmTest, OneCommandStaysInsideASectorAndTheShadowRam) {
  Start({}, true);
  ASSERT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_SUCCESS);
  std::array<UINT16, 2049> data{};
  struct Case {
    bool write;
    UINT32 offset;
    UINT16 words;
    dalv_status_code status;
  };
  for (const Case& c : {Case{true, 2047, 2, DALV_ERR_NVM}, Case{true, 2046, 2, DALV_SUCCESS},
                        Case{true, 0, 2049, DALV_ERR_NVM}, Case{true, 32767, 2, DALV_ERR_NVM},
                        Case{false, 4095, 2, DALV_ERR_NVM}, Case{false, 6144, 2048, DALV_SUCCESS},
                        Case{false, 30720, 2049, DALV_ERR_NVM}}) {
    const size_t before = model().adminQueue(0).commands().size();
    const dalv_status_code status =
        c.write ? dalv_write_nvm_aq(&hw_, 0, c.offset, c.words, data.data(), FALSE)
                : dalv_read_nvm_aq(&hw_, 0, c.offset, c.words, data.data(), FALSE);
    EXPECT_EQ(status, c.status) << c.write << " " << c.offset << " " << c.words;
    EXPECT_EQ(model().adminQueue(0).commands().size() - before, c.status == DALV_SUCCESS ? 1u : 0u);
  }
  EXPECT_EQ(dalv_release_nvm(&hw_), DALV_SUCCESS);
}

TEST_F(DalvNvmTest, ChecksumFollowsTheRuleAndUpdatesWord0x3F) {
  // A VPD module at 0x200 and no PCIe-alternate module.
  hwxsim::T401Config config;
  config.nvm = Image({{0x2F, 0x200}, {0x3E, 0xFFFF}, {0x210, 0x1234}, {0x7000, 0x4321}});
  Start(config, true);
  UINT16 checksum = 0;
  ASSERT_EQ(dalv_calc_nvm_checksum(&hw_, &checksum), DALV_SUCCESS);
  EXPECT_EQ(checksum, ExpectedChecksum(ram()));
  // A word inside the VPD window does not count; one outside does.
  ram()[0x210] = 0x9999;
  EXPECT_EQ(dalv_calc_nvm_checksum(&hw_, &checksum), DALV_SUCCESS);
  EXPECT_EQ(checksum, ExpectedChecksum(ram()));
  ram()[0x7000] = 0;
  EXPECT_EQ(dalv_validate_nvm_checksum(&hw_, &checksum), ram()[0x3F] == checksum
                                                              ? DALV_SUCCESS
                                                              : DALV_ERR_NVM_CHECKSUM);
  EXPECT_EQ(dalv_validate_nvm_checksum(&hw_, nullptr), DALV_ERR_NVM_CHECKSUM);

  ASSERT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_SUCCESS);
  // The last command commits the shadow RAM to flash, which takes the
  // flash's erase and program time: longer than the ordinary time-out.
  hw_.aq.asq_cmd_timeout = 40000;
  ASSERT_EQ(dalv_update_nvm_checksum(&hw_), DALV_SUCCESS);
  const AdminCommandRecord update = Commands(kUpdate).back();
  EXPECT_EQ(update.descriptor.Param(4, 4), 2u * 0x3F);
  EXPECT_EQ(update.descriptor.Param(0, 1), 1u);  // the last command
  EXPECT_EQ(dalv_release_nvm(&hw_), DALV_SUCCESS);
  EXPECT_EQ(ram()[0x3F], ExpectedChecksum(ram()));
  EXPECT_EQ(dalv_validate_nvm_checksum(&hw_, nullptr), DALV_SUCCESS);
}

TEST_F(DalvNvmTest, AcquireRetriesABusyResourceOnTheDeviceTimer) {
  Start();
  // Granted once the other holder lets go: asked every 10 ms until then.
  firmware().HoldResource(55 * kMillisecond);
  ASSERT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_SUCCESS);
  const size_t requests = Count(kRequest);
  EXPECT_GE(requests, 5u);
  EXPECT_LE(requests, 7u);
  const UINT32 timer = model().Timer();
  EXPECT_GT(hw_.nvm.hw_semaphore_timeout, UINT64{timer});
  EXPECT_LE(hw_.nvm.hw_semaphore_timeout, UINT64{timer} + 180'000'000);
  EXPECT_EQ(dalv_release_nvm(&hw_), DALV_SUCCESS);

  // A busy answer without a time-out is not asked again.
  std::array<uint8_t, 16> no_time{};
  no_time[0] = 1;
  firmware().Script(kRequest, {.retval = 12, .params = no_time, .count = 1});
  const size_t before = Count(kRequest);
  EXPECT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_READ), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(Count(kRequest) - before, 1u);
}

TEST_F(DalvNvmTest, AcquireGivesUpAfter18SecondsOfDeviceTimeAcrossTheTimersWrap) {
  Start();
  firmware().HoldResource(hwxsim::T401Firmware::kForever);
  std::vector<size_t> requests;
  for (bool wrap : {false, true}) {
    if (wrap) model().SetTimerOffset(UINT32{0} - model().Timer() - 5'000'000);  // wraps in 5 s
    const size_t before = Count(kRequest);
    const uint64_t start = machine_.clock().Now();
    hw_.nvm.hw_semaphore_timeout = 1;
    EXPECT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_ERR_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(hw_.nvm.hw_semaphore_timeout, 0u);
    const uint64_t took = machine_.clock().Now() - start;
    EXPECT_GE(took, 18'000 * kMillisecond) << wrap;
    EXPECT_LT(took, 19'000 * kMillisecond) << wrap;
    requests.push_back(Count(kRequest) - before);
  }
  EXPECT_EQ(requests[0], requests[1]);
}

TEST_F(DalvNvmTest, ATimedOutReleaseWithoutACommandTimeOutStaysATimeOut) {
  Start();
  ASSERT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_SUCCESS);
  model().adminQueueFaults().NeverComplete(kRelease, 1);
  hw_.aq.asq_cmd_timeout = 0;
  EXPECT_EQ(dalv_release_nvm(&hw_), DALV_ERR_ADMIN_QUEUE_TIMEOUT);
  EXPECT_EQ(Count(kRelease), 2u);  // bring-up's and this one
}

// The protected blocks of an NVM with an iSCSI block at 0x1000 (0x100
// bytes), no first preboot block, a second one at 0x2000 (3 words after
// its length word), the fixed word 0x33 and a PXE VLAN block at 0x3000.
class DalvProtectedBlocksTest : public DalvNvmTest {
 protected:
  void SetUp() override {
    hwxsim::T401Config config;
    config.nvm = Image({{0x17, 0x1000}, {0x1001, 0x100}, {0x30, 0xFFFF}, {0x31, 0x2000},
                        {0x2000, 3}, {0x2001, 0xA1}, {0x2002, 0xA2}, {0x2003, 0xA3},
                        {0x33, 0x3333}, {0x37, 0x3000}, {0x3000, 3}});
    Start(config);
  }
};

TEST_F(DalvProtectedBlocksTest, BlocksAreFoundAndSizedFromTheNvmOrTheImage) {
  UINT16 count = 0;
  EXPECT_EQ(dalv_get_protected_blocks(&hw_, nullptr, nullptr, dalv_type_all, nullptr, 0),
            DALV_ERR_PARAM);
  ASSERT_EQ(dalv_get_protected_blocks(&hw_, nullptr, &count, dalv_type_all, nullptr, 0),
            DALV_SUCCESS);
  EXPECT_EQ(count, 4);
  std::array<dalv_eeprom_protected_block, 4> blocks{};
  count = 3;
  EXPECT_EQ(dalv_get_protected_blocks(&hw_, blocks.data(), &count, dalv_type_all, nullptr, 0),
            DALV_ERR_BUF_TOO_SHORT);
  count = 4;
  ASSERT_EQ(dalv_get_protected_blocks(&hw_, blocks.data(), &count, dalv_type_all, nullptr, 0),
            DALV_SUCCESS);
  const std::array<std::pair<UINT32, UINT32>, 4> found = {
      {{0x17, 0x80}, {0x31, 4}, {0x33, 1}, {0x37, 4}}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[i].word_address, found[i].first);
    EXPECT_EQ(blocks[i].block_size, found[i].second) << i;
  }
  // Only the PXE VLAN row, sized from an image whose block says 5.
  std::vector<UINT16> image(0x4000);
  image[0x37] = 0x3800;
  image[0x3800] = 5;
  count = 4;
  ASSERT_EQ(dalv_get_protected_blocks(&hw_, blocks.data(), &count, dalv_type_pxe_vlan,
                                      image.data(), image.size()),
            DALV_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(blocks[0].block_size, 6u);
  // An image too short for the pointer word refuses the size.
  count = 4;
  EXPECT_EQ(dalv_get_protected_blocks(&hw_, blocks.data(), &count, dalv_type_pxe_vlan,
                                      image.data(), 0x20),
            DALV_ERR_PARAM);
}

TEST_F(DalvProtectedBlocksTest, SavedBlocksMergeIntoAnImageOrTheNvm) {
  std::array<dalv_eeprom_protected_block, 4> blocks{};
  UINT16 count = 4;
  ASSERT_EQ(dalv_get_protected_blocks(&hw_, blocks.data(), &count, dalv_type_preboot_data,
                                      nullptr, 0),
            DALV_SUCCESS);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(dalv_read_protected_blocks(&hw_, blocks.data(), count, nullptr, 0), DALV_ERR_PARAM);
  std::array<UINT16, 4> preboot{};
  UINT16 fixed = 0;
  blocks[0].buffer = preboot.data();
  blocks[1].buffer = &fixed;
  ASSERT_EQ(dalv_read_protected_blocks(&hw_, blocks.data(), count, nullptr, 0), DALV_SUCCESS);
  EXPECT_EQ(preboot, (std::array<UINT16, 4>{3, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(fixed, 0x3333);

  // Into an image whose pointer puts the block at 0x2100; with a mask the
  // NVM keeps the bits outside it.
  std::vector<UINT16> image(0x2200, 0xEEEE);
  image[0x31] = 0x2100;
  blocks[1].word_mask = 0x00FF;
  ASSERT_EQ(dalv_write_protected_blocks(&hw_, blocks.data(), count, image.data(), image.size()),
            DALV_SUCCESS);
  EXPECT_EQ(std::vector<UINT16>(image.begin() + 0x2100, image.begin() + 0x2104),
            (std::vector<UINT16>{3, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(image[0x33], 0x3333);
  // A block ending beyond the image leaves the image as it was.
  std::vector<UINT16> short_image(0x2102, 0xEEEE);
  short_image[0x31] = 0x2100;
  EXPECT_EQ(dalv_write_protected_blocks(&hw_, blocks.data(), 1, short_image.data(),
                                        short_image.size()),
            DALV_ERR_PARAM);
  EXPECT_EQ(short_image[0x2100], 0xEEEE);

  // Into the NVM, under the write resource.
  preboot = {3, 0xB1, 0xB2, 0xB3};
  fixed = 0x0044;
  ASSERT_EQ(dalv_acquire_nvm(&hw_, DALV_RESOURCE_WRITE), DALV_SUCCESS);
  ASSERT_EQ(dalv_write_protected_blocks(&hw_, blocks.data(), count, nullptr, 0), DALV_SUCCESS);
  EXPECT_EQ(dalv_release_nvm(&hw_), DALV_SUCCESS);
  EXPECT_EQ(ram()[0x2002], 0xB2);
  EXPECT_EQ(ram()[0x33], 0x3344);

  // A pointer block whose pointer is not set cannot be merged.
  dalv_eeprom_protected_block unset = {0x30, dalv_type_preboot_data, TRUE, 0, 1, 0xFFFF,
                                       preboot.data()};
  EXPECT_EQ(dalv_write_protected_blocks(&hw_, &unset, 1, nullptr, 0), DALV_ERR_CONFIG);
}

}  // namespace

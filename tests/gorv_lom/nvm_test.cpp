// The family's set-up by device, the EEPROM's geometry from EECD and the
// override, and the write that fixes words 0x19 and 0x1B up in the
// caller's buffer.
#include <gtest/gtest.h>

#include <vector>

#include "adapters_i.h"
#include "casenames.h"
#include "lomtest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t130lan.h"
#include "testfamily.h"

namespace gorv_lom_nvm_test {

using namespace gorvlomtest;

struct MediaCase {
  UINT16 device;
  gorv_media_type media;
  gorv_phy_type phy;
  // The link functions are compared by address, which shows which media's path the set-up chose
  // without running it.
  GORV_STATUS (*check_for_link)(gorv_hw*);
  GORV_STATUS (*setup_physical_interface)(gorv_hw*);
};
// The serdes device has no PHY, so its type is gorv_phy_none and its link is handled by the
// generic serdes functions.
const MediaCase mediaCases[] = {
    {kCopper, gorv_media_type_copper, gorv_phy_t142, gorv_check_for_copper_link_generic,
     gorv_setup_copper_link_t130lan},
    {kSerdes, gorv_media_type_internal_serdes, gorv_phy_none, gorv_check_for_serdes_link_generic,
     gorv_setup_fiber_serdes_link_generic},
};

class GorvLomMediaTest : public GorvLomTest, public testing::WithParamInterface<MediaCase> {};

TEST_P(GorvLomMediaTest, EachDeviceIsSetUpForItsMedia) {
  const MediaCase& c = GetParam();
  ASSERT_EQ(Start(LomCard(c.device)), GORV_OK);
  EXPECT_EQ(hw_.phy.media_type, c.media);
  EXPECT_EQ(hw_.phy.type, c.phy);
  EXPECT_EQ(hw_.mac.ops.check_for_link, c.check_for_link);
  EXPECT_EQ(hw_.mac.ops.setup_physical_interface, c.setup_physical_interface);
  EXPECT_EQ(hw_.mac.rar_entry_count, 15);
  EXPECT_EQ(hw_.mac.mta_reg_count, 128);
  EXPECT_EQ(hw_.nvm.ops.write, gorv_write_nvm_t130lan);
  EXPECT_EQ(hw_.nvm.type, gorv_nvm_eeprom_spi);
  // The word count given to LomCard by default, found again by the set-up through EECD.
  EXPECT_EQ(hw_.nvm.word_size, 1024);
}

INSTANTIATE_TEST_SUITE_P(Devices, GorvLomMediaTest, testing::ValuesIn(mediaCases),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device);
                         });

// EECD as read with another size code and address-width bit.
UINT32 shownEecd = 0;
// Does the real read first, then swaps the size and address-width fields if the register is EECD.
// The other EECD bits and the other registers come through as the card gave them.
HWX_STATUS ReadWithSize(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  const HWX_STATUS status = testfamily::ReadRegister32(handle, offset, value);
  if (offset == GORV_EECD) *value = (*value & ~(GORV_EECD_SIZE_EX_MASK | GORV_EECD_ADDR_BITS)) | shownEecd;
  return status;
}

TEST_F(GorvLomTest, TheEepromsSizeAndGeometryComeFromEecdAndTheOverride) {
  struct Case {
    UINT32 size_code;
    bool wide;  // EECD bit 10
    gorv_nvm_override override;
    UINT16 words;
    UINT16 page_size;
    UINT16 address_bits;
  };
  // The word count is 64 shifted left by the size code: 4 gives 1024, 7 gives 8192 and 8 gives
  // 16384, where 9 and 15 stay as well. Without an override the wide bit picks 32-byte pages and
  // 16 address bits, or else 8 and 8. The small and large overrides win over the bit, as rows
  // three and four show.
  const Case cases[] = {
      {0, false, gorv_nvm_override_none, 64, 8, 8},
      {4, true, gorv_nvm_override_none, 1024, 32, 16},
      {7, true, gorv_nvm_override_spi_small, 8192, 8, 8},
      {8, false, gorv_nvm_override_spi_large, 16384, 32, 16},
      {9, true, gorv_nvm_override_none, 16384, 32, 16},
      {15, true, gorv_nvm_override_none, 16384, 32, 16},
  };
  ASSERT_EQ(Start(), GORV_OK);
  // Hooked in after Start, so the set-up sees the card's own EECD and just the repeated
  // gorv_init_nvm_params_t130lan calls see the changed one.
  _HwxHandleToStructurePtr(hw_.back)->NdiFunctions.HwxFuncReadMacRegister32 = ReadWithSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_code);
    shownEecd = c.size_code << GORV_EECD_SIZE_EX_SHIFT | (c.wide ? GORV_EECD_ADDR_BITS : 0);
    hw_.nvm.override = c.override;
    ASSERT_EQ(gorv_init_nvm_params_t130lan(&hw_), GORV_OK);
    EXPECT_EQ(hw_.nvm.word_size, c.words);
    EXPECT_EQ(hw_.nvm.page_size, c.page_size);
    EXPECT_EQ(hw_.nvm.address_bits, c.address_bits);
  }
}

TEST_F(GorvLomTest, AWriteFixesWords19And1BUpInTheCallersBufferBeforeWritingThem) {
  struct Case {
    UINT16 offset;
    std::vector<UINT16> words;
    std::vector<UINT16> written;
  };
  // Word 0x19 gets bit 12 set, and word 0x1B gets bits 9:6 cleared. The first row starts at 0x18,
  // so its second word is 0x19 (0x0000 becomes 0x1000) and its fourth is 0x1B (0xFFFF becomes
  // 0xFC3F). The last row starts past both and stays as it is.
  const Case cases[] = {
      {0x18, {0x1111, 0x0000, 0x2222, 0xFFFF, 0x3333}, {0x1111, 0x1000, 0x2222, 0xFC3F, 0x3333}},
      {0x1A, {0x2222, 0x03C0}, {0x2222, 0x0000}},
      {0x19, {0xEFFF}, {0xFFFF}},
      {0x1C, {0xFFFF, 0x0000}, {0xFFFF, 0x0000}},
  };
  ASSERT_EQ(Start(), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // A copy, because the write changes the words it is handed.
    std::vector<UINT16> buffer = c.words;
    const auto count = static_cast<UINT16>(buffer.size());
    ASSERT_EQ(gorv_write_nvm(&hw_, c.offset, count, buffer.data()), GORV_OK);
    EXPECT_EQ(buffer, c.written) << "the caller's buffer";
    std::vector<UINT16> read(count);
    ASSERT_EQ(gorv_read_nvm(&hw_, c.offset, count, read.data()), GORV_OK);
    EXPECT_EQ(read, c.written) << "the EEPROM";
  }
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u) << "the EEPROM's claim given back";

  // A write the bounds refuse leaves the caller's words as they were.
  std::vector<UINT16> beyond(hw_.nvm.word_size - 0x18 + 1, 0x03C0);
  // From word 0x18, 1024 - 24 + 1 = 1001 words run one past the end. The value 0x03C0 would show a
  // fix-up made before the bounds check: word 0x19 would become 0x13C0 and word 0x1B would become
  // 0.
  const std::vector<UINT16> passed = beyond;
  EXPECT_EQ(gorv_write_nvm(&hw_, 0x18, static_cast<UINT16>(beyond.size()), beyond.data()),
            GORV_ERR_NVM);
  EXPECT_EQ(beyond, passed);
}

}  // namespace gorv_lom_nvm_test

// The family's binding to the platform layer, on the simulated card: register
// reads and writes, the flush, PCI Express words and the register-offset
// table reach the port the record's handle names.
#include <gtest/gtest.h>

#include "cardtest.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"

namespace {

namespace t312 = hwxsim::t312;

class MerxBindingTest : public cardtest::CardTest {
 protected:
  merx_hw Record(UINT32 port) {
    merx_hw hw{};
    hw.back = Open(port);
    hw.vendor_id = HWX_MAKER_VENDOR_ID;
    hw.device_id = HWX_T312_SFP_DEVICE_ID;
    EXPECT_EQ(merx_set_mac_type(&hw), MERX_SUCCESS);
    return hw;
  }
};

TEST_F(MerxBindingTest, RegistersOfTheRecordsPort) {
  Build();
  merx_hw port0 = Record(0);
  merx_hw port1 = Record(1);
  EXPECT_EQ(merx_read_reg(&port1, MERX_STATUS_REG) >> t312::kStatusLanIdShift & 3, 1u);
  merx_write_reg(&port1, 0x1000, 0x12345678);
  EXPECT_EQ(model().registers(1).Peek(0x1000), 0x12345678u);
  EXPECT_EQ(model().registers(0).Peek(0x1000), 0u);
  EXPECT_EQ(merx_read_reg(&port0, 0x1000), 0u);
  // The EEPROM control register through the generation's table: the card
  // has an EEPROM.
  EXPECT_NE(merx_read_reg(&port0, merx_mval(&port0, MERX_MVALS_EEC)) & t312::kEecPresent, 0u);
}

TEST_F(MerxBindingTest, FlushReadsTheStatusRegister) {
  Build();
  merx_hw hw = Record(0);
  machine_.log().Clear();
  merx_write_flush(&hw);
  const auto reads = machine_.log().Select("mmio-read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].address, t312::kStatus);
}

TEST_F(MerxBindingTest, PciExpressWordsOfThePort) {
  Build();
  merx_hw hw = Record(1);
  EXPECT_EQ(merx_read_pci_cfg_word(&hw, 0), HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(merx_read_pci_cfg_word(&hw, 2), HWX_T312_SFP_DEVICE_ID);
}

TEST_F(MerxBindingTest, RegisterReadWithoutAnAdapterAnswersZero) {
  Build();
  merx_hw hw{};
  EXPECT_EQ(merx_read_reg(&hw, MERX_STATUS_REG), 0u);
}

}  // namespace

// The 40G self-tests on a simulated card: firmware alive, NVM, registers
// and loopback.
#include <gtest/gtest.h>

#include <vector>

#include "dalvcardtest.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_diag.h"
#include "module5/dalv_nvm.h"

namespace {

using dalvtest::DalvCardTest;

class DalvDiagTest : public DalvCardTest {
 protected:
  // The second chip: its shadow RAM is read through firmware, whose reads
  // reach every word of it.
  void SetUp() override {
    Build({.device = 0x7440});
    hw_ = Record();
    ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
    ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
    std::vector<uint8_t> caps(1024);
    UINT16 size = 0;
    ASSERT_EQ(dalv_aq_discover_capabilities(&hw_, caps.data(), 1024, &size,
                                            dalv_aqc_opc_list_func_capabilities, nullptr),
              DALV_SUCCESS);
  }
  void TearDown() override { dalv_shutdown_adminq(&hw_); }

  dalv_hw hw_{};
};

TEST_F(DalvDiagTest, EveryTestPassesOnAHealthyCard) {
  EXPECT_EQ(dalv_diag_fw_alive_test(&hw_), DALV_SUCCESS);
  EXPECT_EQ(dalv_diag_eeprom_test(&hw_), DALV_SUCCESS);
  dalv_wr32(&hw_, 0x30000 + 4 * 62, 0x123);
  EXPECT_EQ(dalv_diag_reg_test(&hw_), DALV_SUCCESS);
  // Every register keeps its value; the MSI-X rows reach the 63rd vector.
  EXPECT_EQ(Peek(0x30000 + 4 * 62), 0x123u);
  EXPECT_EQ(dalv_diag_set_loopback(&hw_, 0x4), DALV_SUCCESS);
  const auto loopback = firmware().Kept(0x0618);
  ASSERT_TRUE(loopback.has_value());
  EXPECT_EQ(loopback->descriptor.Param(0, 2), 0x4u);
}

TEST_F(DalvDiagTest, NvmTestChecksTheSignatureBeforeTheChecksum) {
  std::vector<uint16_t>& ram = model().shadowRam();
  const uint16_t word0 = ram[0];
  ram[0] = 0x0080;
  const auto reads = [this] {
    size_t n = 0;
    for (const hwxsim::AdminCommandRecord& c : model().adminQueue(0).commands())
      n += c.descriptor.opcode() == 0x0701;
    return n;
  };
  const size_t before = reads();
  EXPECT_EQ(dalv_diag_eeprom_test(&hw_), DALV_ERR_DIAG_TEST_FAILED);
  // Word 0 only: a checksum would read the whole shadow RAM.
  EXPECT_EQ(reads() - before, 1u);
  ram[0] = word0;
  ram[0x20] ^= 1;
  EXPECT_EQ(dalv_diag_eeprom_test(&hw_), DALV_ERR_NVM_CHECKSUM);
}

TEST_F(DalvDiagTest, RegisterTestStopsAtAStuckBitLeavingThePattern) {
  // Vector 6's bit 0 reads 0: the second pattern (0x5A5 under the mask)
  // fails there and stays written.
  model().SetStuckBits({.offset = 0x30000 + 4 * 6, .mask = 0x1, .value = 0});
  EXPECT_EQ(dalv_diag_reg_test(&hw_), DALV_ERR_DIAG_TEST_FAILED);
  EXPECT_EQ(Peek(0x30000 + 4 * 6), 0x5A5u);
  // The rows after it were never reached.
  dalv_wr32(&hw_, 0x3A000, 0x77);
  EXPECT_EQ(Peek(0x3A000), 0x77u);
}

TEST_F(DalvDiagTest, EachAdapterTestsItsOwnCounts) {
  model().SetStuckBits({.offset = 0x30000 + 4 * 6, .mask = 0x1, .value = 0});
  dalv_hw eight = hw_;  // vectors 0-6 beyond the PF's own
  eight.func_caps.num_msix_vectors = 8;
  dalv_hw four = hw_;
  four.func_caps.num_msix_vectors = 4;
  dalv_hw none = hw_;  // the list's own count: vector 0 only
  none.func_caps.num_msix_vectors = 0;
  EXPECT_EQ(dalv_diag_reg_test(&eight), DALV_ERR_DIAG_TEST_FAILED);
  EXPECT_EQ(dalv_diag_reg_test(&four), DALV_SUCCESS);
  EXPECT_EQ(dalv_diag_reg_test(&eight), DALV_ERR_DIAG_TEST_FAILED);
  EXPECT_EQ(dalv_diag_reg_test(&none), DALV_SUCCESS);
}

TEST_F(DalvDiagTest, ARefusedLoopbackFails) {
  firmware().Script(0x0618, {.retval = 14, .count = 1});
  EXPECT_EQ(dalv_diag_set_loopback(&hw_, 0x4), DALV_ERR_DIAG_TEST_FAILED);
}

}  // namespace

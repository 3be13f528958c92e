/*
 * Sets up a shared-code record on one port of a simulated card and turns the machine's operation
 * log into lists that a test can compare with the register traffic it expects. SetUp has to run
 * first, because it fills hw_ and port_, and the log filters pick out operations by port_.
 * StartCopper adds a link partner and the copper link operations on top of it, after which
 * Advertise reaches the PHY through the record.
 */
#include "gorvmactest.h"

#include <gtest/gtest.h>

#include "hwxsim/oplog.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"

namespace gorvmactest {
namespace {

// The NVM words the record reads: all the tests' NVMs hold.
constexpr UINT16 kNvmWords = 0x200;

}  // namespace

hwxsim::TaviConfig Card(UINT16 device) {
  hwxsim::TaviConfig config;
  config.device = device;
  return config;
}

void GorvMacTest::SetUp(const hwxsim::TaviConfig& config, UINT32 port,
                        HWX_OS_INIT_OPTIONS options) {
  Build(config, options);
  port_ = port;
  hw_ = Record(port);
  ASSERT_NE(hw_.back, nullptr);
  // The tables come first, so that the NVM and PHY operations installed below are the ones that
  // stay.
  ASSERT_EQ(gorv_setup_init_funcs(&hw_, false), GORV_OK);
  hw_.nvm.ops.read = gorv_read_nvm_eerd;
  hw_.nvm.word_size = kNvmWords;
  hw_.phy.addr = 1;
  hw_.phy.ops.read_reg = gorv_read_phy_reg_mdic;
  hw_.phy.ops.write_reg = gorv_write_phy_reg_mdic;
  // Cleared last, so that building the card does not show up in a test's lists.
  ClearLog();
}

std::vector<Write> GorvMacTest::Writes() {
  std::vector<Write> writes;
  // PHY writes go through MDIC too, so they are left out along with the reads. EERD and MDIC reads
  // do stay in Reads().
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
    if (op.bar == 0 && op.function == static_cast<int>(port_) && op.address != GORV_EERD &&
        op.address != GORV_MDIC)
      writes.push_back({op.address, static_cast<uint32_t>(op.value)});
  return writes;
}

std::vector<Write> GorvMacTest::WritesTo(uint64_t offset) {
  std::vector<Write> writes = Writes();
  std::erase_if(writes, [&](const Write& write) { return write.offset != offset; });
  return writes;
}

std::vector<uint64_t> GorvMacTest::Reads() {
  std::vector<uint64_t> reads;
  for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
    if (op.bar == 0 && op.function == static_cast<int>(port_)) reads.push_back(op.address);
  return reads;
}

void GorvMacTest::Wait(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }

void GorvCopperTest::StartCopper(hwxsim::TaviPartner partner) {
  hwxsim::TaviConfig config = Card(kT111);
  // Overrides any link time the caller put in the partner.
  partner.linkNanoseconds = kCopperLinkNanoseconds;
  config.partner = {partner};
  SetUp(config);
  hw_.phy.media_type = gorv_media_type_copper;
  hw_.mac.autoneg = true;
  hw_.mac.ops.get_link_up_info = gorv_get_speed_and_duplex_copper_generic;
  hw_.mac.ops.config_collision_dist = gorv_config_collision_dist_generic;
}

void GorvCopperTest::Advertise(UINT16 advertisement, UINT16 gigabit) {
  ASSERT_EQ(gorv_write_phy_reg_mdic(&hw_, GORV_PHY_AUTONEG_ADV, advertisement), GORV_OK);
  ASSERT_EQ(gorv_write_phy_reg_mdic(&hw_, GORV_PHY_1000T_CTRL, gigabit), GORV_OK);
  // The restart comes after both ability registers, so the new negotiation uses them.
  ASSERT_EQ(gorv_write_phy_reg_mdic(&hw_, GORV_PHY_CONTROL,
                                    GORV_MII_CR_AUTO_NEG_EN | GORV_MII_CR_RESTART_AUTO_NEG), GORV_OK);
}

void PrintTo(const Write& write, std::ostream* out) {
  *out << std::hex << "{0x" << write.offset << ", 0x" << write.value << "}";
}

}  // namespace gorvmactest

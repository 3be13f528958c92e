// The oldest PCI MACs: the T103 (its old register map) and the T101 family.
#include <gtest/gtest.h>

#include "casenames.h"
#include "gorvpcitest.h"
#include "module0/gorv_T103.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_phy.h"

namespace gorvpcitest {
namespace {

// NVM words 0-2 of the address 00-AA-BB-CC-DD-EE.
const std::vector<uint16_t> kT103AddressWords = {0xAA00, 0xCCBB, 0xEEDD};

// An image of 0x40 words that is erased (0xFFFF) except for the address in words 0 to 2 and the
// one word under test. The word must be below 0x40, and one below 3 would change the address.
std::vector<uint16_t> T103NvmWith(uint16_t word, uint16_t value) {
  std::vector<uint16_t> nvm = kT103AddressWords;
  nvm.resize(0x40, 0xFFFF);
  nvm[word] = value;
  return nvm;
}

// The card's device, NVM size and PHY identifier (0 keeps the card's default), followed by what
// the record must hold after the set-up.
struct T103SetUpRow {
  UINT16 device;
  uint32_t eepromWords;
  uint32_t phy;
  GORV_STATUS status;
  gorv_media_type media;
  UINT16 words;
  UINT16 addressBits;
  gorv_phy_type phyType;
};
class T103SetUpTest : public GorvPciTest, public ::testing::WithParamInterface<T103SetUpRow> {};

// Address bits follow the size: 6 reach 64 words and 8 reach 256. The T103 has no PHY to identify
// and still sets up with OK.
INSTANTIATE_TEST_SUITE_P(
    Types, T103SetUpTest,
    ::testing::Values(
        T103SetUpRow{kT103, 64, 0, GORV_OK, gorv_media_type_fiber, 64, 6, gorv_phy_none},
        T103SetUpRow{kT101, 256, 0, GORV_OK, gorv_media_type_copper, 256, 8, gorv_phy_m88},
        T103SetUpRow{kT101, 64, 0, GORV_OK, gorv_media_type_copper, 64, 6, gorv_phy_m88},
        T103SetUpRow{kT107Rev3Serdes, 64, PHY_ID_M88_T101, GORV_OK, gorv_media_type_internal_serdes,
                     64, 6, gorv_phy_m88},
        // Another M88 than the family's.
        T103SetUpRow{kT101, 64, PHY_ID_M88_T104, GORV_ERR_PHY, gorv_media_type_copper, 64, 6,
                     gorv_phy_m88}),
    [](const auto& info) {
      return casenames::Hex("Device", info.param.device) + std::to_string(info.param.eepromWords) +
             "Words" + (info.param.phy != 0 ? casenames::Hex("Phy", info.param.phy) : "");
    });

TEST_P(T103SetUpTest, EachTypeSetsUpItsMediaNvmAndPhy) {
  const T103SetUpRow& row = GetParam();
  hwxsim::TaviConfig config = Card(row.device);
  config.eeprom.words = row.eepromWords;
  if (row.phy != 0) config.phy = {{.identifier = row.phy}};
  // Not an ASSERT: the row with the foreign PHY fails in the last step, the PHY parameters, and
  // its media type, NVM and receive address count must be right all the same.
  EXPECT_EQ(Start(config), row.status);
  EXPECT_EQ(hw_.phy.media_type, row.media);
  EXPECT_EQ(hw_.nvm.type, gorv_nvm_eeprom_microwire);
  EXPECT_EQ(hw_.nvm.word_size, row.words);
  EXPECT_EQ(hw_.nvm.address_bits, row.addressBits);
  EXPECT_EQ(hw_.phy.type, row.phyType);
  EXPECT_EQ(hw_.mac.rar_entry_count, 15);
}

TEST_F(GorvPciTest, MicrowireOverridesChooseTheSize) {
  hwxsim::TaviConfig config = Card(kT101);
  config.eeprom.words = 256;
  ASSERT_EQ(Start(config), GORV_OK);
  const std::pair<gorv_nvm_override, UINT16> rows[] = {
      {gorv_nvm_override_microwire_small, 64},
      {gorv_nvm_override_microwire_large, 256},
      {gorv_nvm_override_none, 256},  // EECD bit 9
  };
  for (const auto& [override, words] : rows) {
    // Each pass works the parameters out anew on the same record, so the last row shows that
    // without an override the part's own size counts again.
    hw_.nvm.override = override;
    ASSERT_EQ(gorv_init_nvm_params(&hw_), GORV_OK);
    EXPECT_EQ(hw_.nvm.word_size, words) << override;
  }
}

TEST_F(GorvPciTest, T103ReceiveAddressesArePairsAtTheOldBase) {
  ASSERT_EQ(Start(Card(kT103)), GORV_OK);
  UINT8 address[6] = {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  UINT8 zero[6] = {};
  // Entry 2 starts out as a valid address, so that clearing it is visible.
  CardWrite(0x0050, 0x1234);
  CardWrite(0x0054, 0x80005678);
  ClearLog();
  // An entry is a pair of registers, eight bytes apart from 0x0040 on: entry 3 is at 0x0058 and
  // 0x005C. The bytes go in lowest first, so 00 AA BB CC becomes 0xCCBBAA00, and bit 31 of the
  // second register marks the entry valid. For the all-zero address that bit stays clear.
  ASSERT_EQ(gorv_rar_set(&hw_, address, 3), GORV_OK);
  ASSERT_EQ(gorv_rar_set(&hw_, zero, 2), GORV_OK);
  EXPECT_EQ(Writes(),
            (std::vector<Write>{
                {0, 0x0058, 0xCCBBAA00}, {0, 0x005C, 0x8000EEDD}, {0, 0x0050, 0}, {0, 0x0054, 0}}));
}

// The last byte is the only one that depends on the port: the second port flips its bit 0, so 0xEE
// becomes 0xEF.
struct T103AddressRow {
  UINT16 device;
  UINT32 port;
  UINT8 last;
};
class T103AddressTest : public GorvPciTest, public ::testing::WithParamInterface<T103AddressRow> {};
INSTANTIATE_TEST_SUITE_P(Ports, T103AddressTest,
                         ::testing::Values(T103AddressRow{kT103, 0, 0xEE},
                                           T103AddressRow{kT101, 0, 0xEE},
                                           T103AddressRow{kT101, 1, 0xEF}),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device) + "Port" +
                                  std::to_string(info.param.port);
                         });

TEST_P(T103AddressTest, AddressFromNvmWordsWithThePortsBit) {
  const T103AddressRow& row = GetParam();
  ASSERT_EQ(Start(Card(row.device, kT103AddressWords), row.port), GORV_OK);
  ASSERT_EQ(gorv_read_mac_addr(&hw_), GORV_OK);
  // Each NVM word holds two bytes with the low one first: 0xAA00 gives 00, then AA.
  const std::vector<UINT8> expected = {0x00, 0xAA, 0xBB, 0xCC, 0xDD, row.last};
  EXPECT_EQ(std::vector<UINT8>(hw_.mac.perm_addr, hw_.mac.perm_addr + 6), expected);
  EXPECT_EQ(std::vector<UINT8>(hw_.mac.addr, hw_.mac.addr + 6), expected);
}

// The device, its NVM word 7 and whether the PHY mode must be programmed.
struct T103PhyModeRow {
  UINT16 device;
  uint16_t word;
  bool programmed;
};
class T103PhyModeTest : public GorvPciTest, public ::testing::WithParamInterface<T103PhyModeRow> {};
// Bit 15 of word 7 asks for the mode, so 0x7FFF does not. 0xFFFF has the bit set too but is an
// erased word and counts as no request.
INSTANTIATE_TEST_SUITE_P(Words, T103PhyModeTest,
                         ::testing::Values(T103PhyModeRow{kT106Rev3, 0xFFFF, false},
                                           T103PhyModeRow{kT106Rev3, 0x7FFF, false},
                                           T103PhyModeRow{kT106Rev3, 0x8000, true},
                                           // Other types never look.
                                           T103PhyModeRow{kT101, 0x8000, false}),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device) +
                                  casenames::Hex("Word", info.param.word);
                         });

TEST_P(T103PhyModeTest, Rev3PhyModeFollowsNvmWord7) {
  // The PHY mode is written to register 30 of bank 0x0B.
  const T103PhyModeRow& row = GetParam();
  ASSERT_EQ(Start(Card(row.device, T103NvmWith(7, row.word))), GORV_OK);
  // Cleared on the card's side first, so that 0x8104 can come only from the call under test.
  PhySet(30, 0, 0x0B);
  // Starts out true because programming the mode must turn it off; where nothing is programmed it
  // must stay true.
  hw_.phy.reset_disable = true;
  EXPECT_EQ(gorv_set_phy_mode_T101(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(30, 0x0B), row.programmed ? 0x8104 : 0);
  EXPECT_EQ(hw_.phy.reset_disable, !row.programmed);
}

class T103SerdesTest : public GorvPciTest,
                       public ::testing::WithParamInterface<std::pair<uint16_t, uint16_t>> {};
// An NVM word 6 of 0x0005 goes to register 26 as it is; the erased 0xFFFF is ignored, and the
// register keeps the 0x1234 the test put there.
INSTANTIATE_TEST_SUITE_P(Words, T103SerdesTest,
                         ::testing::Values(std::pair<uint16_t, uint16_t>{0x0005, 0x0005},
                                           std::pair<uint16_t, uint16_t>{0xFFFF, 0x1234}),
                         [](const auto& info) { return casenames::Hex("Word", info.param.first); });

TEST_P(T103SerdesTest, Rev3SerdesAmplitudeAndVcoBeforeTheLink) {
  const auto [word, amplitude] = GetParam();
  hwxsim::TaviConfig config = Card(kT107Rev3Serdes, T103NvmWith(6, word));
  config.phy = {{.identifier = PHY_ID_M88_T101}};
  ASSERT_EQ(Start(config), GORV_OK);
  PhySet(26, 0x1234);
  // Register 29 selects the bank behind register 30. The set-up has to switch it to reach banks 5
  // and 4 and must put 3 back, or the next access to register 30 would land in the wrong bank.
  PhySet(29, 0x0003);
  // The seeds are chosen so that one changed bit stands out: bits 11:0 set where one is to be
  // cleared, and all clear where one is to be set.
  PhySet(30, 0x0FFF, 5);
  PhySet(30, 0x0000, 4);
  EXPECT_EQ(gorv_setup_fiber_serdes_link_T101(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(26), amplitude) << word;
  EXPECT_EQ(PhyGet(30, 5), 0x0EFF);  // bit 8 cleared
  EXPECT_EQ(PhyGet(30, 4), 0x0800);  // bit 11 set
  EXPECT_EQ(PhyGet(29), 0x0003);     // the bank as it was
}

class T103LinkTest : public GorvPciTest,
                     public ::testing::WithParamInterface<std::pair<bool, gorv_fc_mode>> {};
// The T103 may not send pause frames, so full flow control shrinks to receive pause; when
// transmits are reported early, that goes too and nothing is left.
INSTANTIATE_TEST_SUITE_P(Reports, T103LinkTest,
                         ::testing::Values(std::pair{false, gorv_fc_rx_pause},
                                           std::pair{true, gorv_fc_none}),
                         [](const auto& info) {
                           return info.param.first ? "TxEarlyReported" : "TxNotReportedEarly";
                         });

TEST_P(T103LinkTest, T103LinkSetUpDropsTransmitPause) {
  const auto [reportTxEarly, mode] = GetParam();
  // Word 0x0F asks for full flow control.
  ASSERT_EQ(Start(Card(kT103, T103NvmWith(0x0F, 0x3000))), GORV_OK);
  // Set after Start, which builds a new record, and before the link set-up, which chooses the mode
  // from it.
  hw_.mac.report_tx_early = reportTxEarly;
  hw_.fc.pause_time = 0x0680;
  EXPECT_EQ(gorv_setup_link_T103(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.requested_mode, mode);
  EXPECT_EQ(hw_.fc.current_mode, mode);
  // The reserved multicast address of pause frames, lowest byte first: four bytes here and the
  // last two in the next register, followed by the EtherType 0x8808. These and the pause time are
  // written even when the mode ends up as none.
  EXPECT_EQ(Reg(0x0028), 0x00C28001u);
  EXPECT_EQ(Reg(0x002C), 0x0100u);
  EXPECT_EQ(Reg(0x0030), 0x8808u);
  EXPECT_EQ(Reg(0x0170), 0x0680u);
  // No transmit pause: the receive watermarks (at the T103's 0x0168) stay 0.
  EXPECT_EQ(WritesTo(0x0168), (std::vector<Write>{{0, 0x0168, 0}}));
}

// The silicon revision and the configuration writes one reset must cause, in order; an empty list
// means none.
struct T103MwiRow {
  uint8_t revision;
  std::vector<Write> config;  // the command register's bytes as written
};
class T103MwiTest : public GorvPciTest, public ::testing::WithParamInterface<T103MwiRow> {};
// The command word 0x0117 is written as two bytes, at 4 and 5. Clearing bit 4, memory write and
// invalidate, gives 0x07 and 0x01; writing the word back gives 0x17 and 0x01. Revision 0 needs
// none of this.
INSTANTIATE_TEST_SUITE_P(
    Revisions, T103MwiTest,
    ::testing::Values(T103MwiRow{2, {{-1, 4, 0x07}, {-1, 5, 0x01}, {-1, 4, 0x17}, {-1, 5, 0x01}}},
                      T103MwiRow{0, {}}),
    [](const auto& info) { return "Revision" + std::to_string(info.param.revision); });

TEST_P(T103MwiTest, T103Revision2ClearsMwiAroundTheReceiverReset) {
  const T103MwiRow& row = GetParam();
  hwxsim::TaviConfig config = Card(kT103);
  config.revision = row.revision;
  ASSERT_EQ(Start(config, 0, HWX_TAVI_INIT_FLAG_PCI_COMMAND, gorvtest::kWithDriver), GORV_OK);
  // Both command words are made from this saved value, so it must be set before the first reset.
  hw_.bus.pci_cmd_word = 0x0117;
  // The status is not looked at; what counts are the writes the initialisation leaves in the log.
  gorv_init_hw_T103(&hw_);
  EXPECT_EQ(ConfigWrites(), row.config) << "init, revision " << int{row.revision};
  // The receive control register gets its reset bit and then 0, on revision 2 only.
  const std::vector<Write> rctl =
      row.revision == 2 ? std::vector<Write>{{0, 0x0100, 1}, {0, 0x0100, 0}} : std::vector<Write>{};
  EXPECT_EQ(WritesTo(0x0100), rctl);
  // Without this the writes of the initialisation would still be in the list compared after the
  // reset.
  ClearLog();
  EXPECT_EQ(gorv_reset_hw_T103(&hw_), GORV_OK);
  EXPECT_EQ(ConfigWrites(), row.config) << "reset, revision " << int{row.revision};
}

// The BAR and offset through which a type must reset itself. In memory the control register is
// reached at 0 or, for the T106's revision 3, at 4; in the I/O BAR the value goes through the data
// port at 4.
struct T103ResetRow {
  UINT16 device;
  Write reset;  // the write that carries CTRL's reset bit (its value not compared)
};
class ResetPathTest : public GorvPciTest, public ::testing::WithParamInterface<T103ResetRow> {};
INSTANTIATE_TEST_SUITE_P(
    Types, ResetPathTest,
    ::testing::Values(T103ResetRow{kT103, {0, 0x0000, 0}},
                      // the I/O BAR's data port
                      T103ResetRow{kT101, {2, 0x0004, 0}}, T103ResetRow{kT106Rev3, {0, 0x0004, 0}},
                      T103ResetRow{kT104, {0, 0x0000, 0}}, T103ResetRow{kT105, {2, 0x0004, 0}},
                      T103ResetRow{kT102, {2, 0x0004, 0}}, T103ResetRow{kT102Rev2, {2, 0x0004, 0}},
                      T103ResetRow{kT108, {0, 0x0000, 0}}),
    [](const auto& info) { return casenames::Hex("Device", info.param.device); });

TEST_P(ResetPathTest, ResetsGoThroughThePathOfTheType) {
  const T103ResetRow& row = GetParam();
  ASSERT_EQ(Start(Card(row.device), 0, 0, gorvtest::kWithDriver), GORV_OK);
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  std::vector<Write> resets = Writes();
  // Keeps the writes that carry the reset bit and can reach the control register: those at 0 or 4
  // of the memory BAR and those of the I/O BAR. The write that selects the register in the I/O BAR
  // holds a small offset without that bit, so it drops out.
  std::erase_if(resets, [](const Write& w) {
    return (w.value & GORV_CTRL_RST) == 0 || (w.bar == 0 && w.offset > 4);
  });
  // Exactly one may remain: a second would mean that the type was reset twice or by two paths.
  ASSERT_EQ(resets.size(), 1u) << row.device;
  EXPECT_EQ(resets[0].bar, row.reset.bar) << row.device;
  EXPECT_EQ(resets[0].offset, row.reset.offset) << row.device;
}

class T101InitTest : public GorvPciTest,
                     public ::testing::WithParamInterface<std::pair<UINT16, bool>> {};
// Both devices get the descriptor setting; bit 17 of CTRL_EXT must be set for the second and stay
// clear for the first.
INSTANTIATE_TEST_SUITE_P(Types, T101InitTest,
                         ::testing::Values(std::pair{kT101, false},
                                           std::pair{kT107Rev3Bit17, true}),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.first);
                         });

TEST_P(T101InitTest, T101InitialisationSetsDescriptorWriteBackAndBit17) {
  const auto [device, bit17] = GetParam();
  ASSERT_EQ(Start(Card(device)), GORV_OK);
  // Bits 21:16 start at their maximum, 0x3F, and the initialisation must bring them to 1. The low
  // bits are set to show that they survive: 0x013F00FF becomes 0x010100FF.
  CardWrite(GORV_TXDCTL, 0x013F00FF);
  hw_.mac.autoneg = true;
  hw_.fc.requested_mode = gorv_fc_none;
  gorv_init_hw(&hw_);
  EXPECT_EQ(Reg(GORV_TXDCTL), 0x010100FFu) << device;
  EXPECT_EQ((Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_BIT17) != 0, bit17) << device;
}

TEST_F(GorvPciTest, T101PhyStaysPoweredForManageability) {
  ASSERT_EQ(Start(Card(kT101)), GORV_OK);
  // With SMBus management enabled in MANC the PHY must stay on, because the management traffic
  // needs the link; with MANC at 0 it may be powered down.
  for (const auto& [manc, down] : {std::pair{GORV_MANC_SMBUS_EN, false}, std::pair{0u, true}}) {
    // Written anew in each pass with the power-down bit clear, so that each pass starts from a
    // powered PHY.
    PhySet(GORV_PHY_CONTROL, 0x1140);
    CardWrite(GORV_MANC, manc);
    gorv_power_down_phy(&hw_);
    EXPECT_EQ((PhyGet(GORV_PHY_CONTROL) & GORV_MII_CR_POWER_DOWN) != 0, down) << manc;
  }
}

}  // namespace
}  // namespace gorvpcitest

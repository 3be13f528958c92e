// Module 0's register and PHY paths on the simulated cards: one register
// through memory, I/O and the configuration window, the window's support
// test, the memory path's map, hole and end, the manageability filter pair,
// paged PHY registers with each kind's paging and the wake-up pages, page
// extraction, the PHY address, the SFP module's bytes, and the t125's mPHY
// and its modes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/taviserdes.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_T121_i2c.h"
#include "module0/gorv_T121_phy.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "taviadaptertest.h"
#include "taviids.h"

namespace tavi_access {

using taviadaptertest::kToolFlags;
using taviadaptertest::PhyWrite;
using taviadaptertest::TaviAdapterTest;

using namespace taviids;
constexpr UINT32 kFirstBus = 0x10;
constexpr UINT32 kPattern = 0x5A5AC3C3;
constexpr uint64_t kCsrAddress = 0x98;

TEST_F(TaviAdapterTest, OneRegisterReadsTheSameThroughMemoryIoAndTheWindow) {
  Build(kT123, true);
  Global_OsVariables.PortIoWord = 1;  // the platform's port I/O, which the library never enables
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags | HWX_TAVI_INIT_FLAG_PCI_COMMAND);
  ASSERT_NE(handle, nullptr);
  CardWrite(0x5400, kPattern);
  UINT32 memory = 0;
  UINT32 io = 0;
  UINT32 window = 0;
  EXPECT_EQ(_HwxTaviReadMacRegister32(handle, 0x5400, &memory), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(handle, 0x5400, &io), HWX_STATUS_SUCCESS);
  ASSERT_TRUE(_HwxTaviIsPciCsrSupported(handle));
  machine_.log().Clear();
  EXPECT_EQ(_HwxGenericReadMacRegister32Pci(handle, 0x5400, &window), HWX_STATUS_SUCCESS);
  EXPECT_EQ(memory, kPattern);
  EXPECT_EQ(io, kPattern);
  EXPECT_EQ(window, kPattern);
  // The address with the enable bit, the data read, the address cleared.
  std::vector<uint64_t> addresses;
  for (const hwxsim::Operation& op : machine_.log().Select("config-write"))
    if (op.address == kCsrAddress) addresses.push_back(op.value);
  EXPECT_EQ(addresses, (std::vector<uint64_t>{0x80005400, 0x5400}));
  Global_OsVariables.PortIoWord = 0;
}

TEST_F(TaviAdapterTest, TheWindowIsSupportedOnlyWhereItAnswers) {
  AddCard(kT123, kFirstBus);
  AddCard(0x1A00, kFirstBus + 1);  // a T111 has no window
  Start();
  struct Case {
    UINT32 bus;
    BOOLEAN supported;
  };
  for (const Case& c : {Case{kFirstBus, TRUE}, Case{kFirstBus + 1, FALSE}}) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(c.bus, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxTaviIsPciCsrSupported(handle), c.supported) << c.bus;
    HwxReleaseAdapter(handle);
  }
}

TEST_F(TaviAdapterTest, TheMemoryPathMapsTheT103AndRefusesTheHoleAndThePastTheWindow) {
  struct Case {
    UINT16 device;
    UINT32 offset;
    HWX_STATUS status;
    uint64_t reached;  // where the card keeps it
  };
  const Case cases[] = {
      {kT123, 0x1FFFC, HWX_STATUS_SUCCESS, 0x1FFFC},
      {kT123, 0x20000, HWX_STATUS_INVALID_MAC_REGISTER, 0},
      {0x1902, 0x057FC, HWX_STATUS_SUCCESS, 0x057FC},  // T104
      {0x1902, 0x05800, HWX_STATUS_INVALID_MAC_REGISTER, 0},
      {0x1902, 0x0FFFC, HWX_STATUS_INVALID_MAC_REGISTER, 0},
      {0x1902, 0x10000, HWX_STATUS_SUCCESS, 0x10000},
      {0x1904, 0x05800, HWX_STATUS_SUCCESS, 0x05800},  // T105: no hole
      {0x1901, 0x02410, HWX_STATUS_INVALID_MAC_REGISTER, 0},  // T103: to 0x08000, the hole
      {0x1901, 0x02804, HWX_STATUS_SUCCESS, 0x00114},
      {0x1901, 0x05400, HWX_STATUS_SUCCESS, 0x00040},
      {0x1901, 0x05404, HWX_STATUS_SUCCESS, 0x00044},  // receive address 0's high word
      {0x1901, 0x05208, HWX_STATUS_SUCCESS, 0x00208},
      {0x1901, 0x057FC, HWX_STATUS_SUCCESS, 0x007FC},
  };
  for (UINT32 index = 0; index < std::size(cases); ++index)
    AddCard(cases[index].device, kFirstBus + index);
  Start();
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.offset));
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    hwxsim::Card& card = *machine_.FindCard("lan" + std::to_string(kFirstBus + index));
    auto& model = card.model<hwxsim::TaviModel>();
    EXPECT_EQ(_HwxTaviWriteMacRegister32(handle, c.offset, kPattern + index), c.status);
    UINT32 value = 0;
    EXPECT_EQ(_HwxTaviReadMacRegister32(handle, c.offset, &value), c.status);
    if (c.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(model.HandleRead(*card.function(0), 0, c.reached, 4), kPattern + index);
      EXPECT_EQ(value, kPattern + index);
    }
    HwxReleaseAdapter(handle);
  }
}

TEST_F(TaviAdapterTest, TheIoPathRefusesWithoutAnIoBarBeforeTheOffset) {
  Build(kT123);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT32 value = 0;
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(handle, 0x20000, &value), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(handle, 0x8, nullptr), HWX_STATUS_INVALID_PARAMETER);
  Adapter(handle).HardwareIoAddress = 0;
  EXPECT_EQ(_HwxTaviReadMacRegisterIo32(handle, 0x20000, &value), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(_HwxTaviWriteMacRegisterIo32(handle, 0x8, 0), HWX_STATUS_IO_FAILURE);
}

TEST_F(TaviAdapterTest, TheFilterRegistersAreIndirectOnChipsetPartsAndPlainElsewhere) {
  hwxsim::TaviModel& chipset = AddCard(0x1C00, kFirstBus).model<hwxsim::TaviModel>();
  AddCard(0x1B00, kFirstBus + 1);  // a T121
  Start();
  HWX_ADAPTER_HANDLE jsh4 = nullptr;
  HWX_ADAPTER_HANDLE t121 = nullptr;
  ASSERT_EQ(Initialize(kFirstBus, kToolFlags, &jsh4), HWX_STATUS_SUCCESS);
  ASSERT_EQ(Initialize(kFirstBus + 1, kToolFlags, &t121), HWX_STATUS_SUCCESS);

  EXPECT_EQ(_HwxWriteTripgateReg32(jsh4, 0x10, kPattern), HWX_STATUS_SUCCESS);
  UINT32 value = 0;
  EXPECT_EQ(_HwxReadTripgateReg32(jsh4, 0x10, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, kPattern);
  UINT32 plain = 0;
  HwxReadMacRegister32(jsh4, 0x10, &plain);
  EXPECT_NE(plain, kPattern) << "the filter register is not the MAC register";

  chipset.access().SetFilterNeverDone(true);
  const uint64_t before = machine_.clock().Now();
  EXPECT_EQ(_HwxReadTripgateReg32(jsh4, 0x10, &value), HWX_STATUS_TIMEOUT);
  EXPECT_GE(machine_.clock().Now() - before, 50 * 2000u) << "50 polls 2 us apart";
  EXPECT_EQ(_HwxWriteTripgateReg32(jsh4, 0x10, 0), HWX_STATUS_TIMEOUT);

  machine_.log().Clear();
  EXPECT_EQ(_HwxWriteTripgateReg32(t121, 0x5400, kPattern), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxReadTripgateReg32(t121, 0x5400, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, kPattern);
  EXPECT_TRUE(WritesTo(0x5B64, 0).empty()) << "no indirect access on a T121";
}

TEST_F(TaviAdapterTest, APagedMarvellPhySelectsThePageAndRestoresIt) {
  Build(0x1A18);  // a T113 with a paged Marvell PHY
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  gorv_hw& hw = Shared(handle);
  hw.phy.type = gorv_phy_m88;
  hw.phy.id = PHY_ID_M88_T113;
  hw.phy.addr = 1;
  hw.phy.ops.read_reg = gorv_read_phy_reg_mdic;
  hw.phy.ops.write_reg = gorv_write_phy_reg_mdic;
  ASSERT_EQ(HwxWritePhyRegister16(handle, 22, 0x0003), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxWritePhyRegister16(handle, 29, 0x0007), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 0x123, 5, 0xBEEF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 0x41, 30, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PhyWrites(), (std::vector<PhyWrite>{
                             {22, 0x23}, {5, 0xBEEF}, {22, 0x0003},  // low 8 bits of the page
                             {29, 0x01}, {30, 0x1234}, {29, 0x0007},  // low 6 bits
                         }));
  UINT16 value = 0;
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle, 0x123, 32, &value), HWX_STATUS_INVALID_PARAMETER);

  struct Extract {
    gorv_phy_type type;
    UINT32 reg;
    UINT16 value;
    BOOLEAN selects;
    UINT16 page;
  };
  const Extract cases[] = {
      {gorv_phy_m88, 22, 0x1FF, TRUE, 0xFF},   {gorv_phy_m88, 29, 0xFF, TRUE, 0x3F},
      {gorv_phy_m88, 31, 0x6400, FALSE, 0x6400}, {gorv_phy_t126, 22, 0x1FF, TRUE, 0x1FF},
      {gorv_phy_t126, 31, 0x6400, FALSE, 0x6400}, {gorv_phy_phq, 31, 0x6400, TRUE, 800},
      {gorv_phy_phq, 22, 0x1FF, FALSE, 0x1FF},
  };
  for (const Extract& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.reg));
    hw.phy.type = c.type;
    UINT16 page = c.value;
    EXPECT_EQ(_HwxTaviExtractPhyPage(handle, c.reg, &page), c.selects);
    EXPECT_EQ(page, c.page);
  }
  EXPECT_EQ(_HwxTaviSetPhyAddress(handle, 32), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(hw.phy.addr, 1u);
  EXPECT_EQ(_HwxTaviSetPhyAddress(handle, 31), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxTaviGetPhyAddress(handle), 31u);
}

TEST_F(TaviAdapterTest, TheZqWakeUpPagesGoThroughPage769) {
  Build(0x1C10);  // a jsh5 with the zq PHY
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  gorv_hw& hw = Shared(handle);
  hw.phy.type = gorv_phy_zq;
  hw.phy.id = PHY_ID_ZQ;
  machine_.log().Clear();
  EXPECT_EQ(HwxWritePhyRegister16Ex(handle, 800, 0x10, 0x4321), HWX_STATUS_SUCCESS);
  const std::vector<PhyWrite> writes = PhyWrites();
  ASSERT_EQ(writes.size(), 8u);
  const UINT16 enable = writes[7].data;  // restored at the end
  EXPECT_EQ(writes, (std::vector<PhyWrite>{{31, 0x6020},
                                           {17, static_cast<UINT16>(enable & 0xFFCF)},
                                           {17, static_cast<UINT16>((enable & 0xFFCF) | 4)},
                                           {31, 0x6400},
                                           {17, 0x10},
                                           {18, 0x4321},
                                           {31, 0x6020},
                                           {17, enable}}));
  UINT16 value = 0;
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle, 800, 0x10, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x4321);
  EXPECT_EQ(hw.phy.addr, 1u);

  // A failing MDIO access fails the sequence: the plain PHY access's
  // answer, not the shared code's negative status.
  model_->phys().SetMdicError(0, true);
  EXPECT_EQ(HwxReadPhyRegister16Ex(handle, 801, 0x10, &value), HWX_STATUS_HARDWARE_FAILURE);
}

// An EEPROM image the GbE script reads through the adapter's EEPROM slot.
std::map<UINT32, UINT16> eeprom;
HWX_STATUS ReadImage(HWX_ADAPTER_HANDLE, UINT32 word, UINT16* value) {
  *value = eeprom.count(word) != 0 ? eeprom[word] : 0xFFFF;
  return HWX_STATUS_SUCCESS;
}

// The SFP module's bytes through I2CCMD: the identification page through the
// device API, a write keeping the byte beside it, the diagnostics page's last
// offset through the shared code and the first offset past it refused before
// I2CCMD is written.
TEST_F(TaviAdapterTest, TheSfpModulesBytesGoThroughI2ccmd) {
  constexpr UINT16 kT121 = 0x1B00;
  constexpr uint64_t kI2ccmd = 0x1028;
  hwxsim::TaviConfig config;
  config.sfp = {{.port = 0, .identifier = 3, .compliance = 0x01}};
  Build(kT121, false, config);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadI2CEeprom8(handle, 0, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 3);
  EXPECT_EQ(HwxReadI2CEeprom8(handle, 6, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x01);
  EXPECT_EQ(HwxWriteI2CEeprom8(handle, 5, 0xA5), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadI2CEeprom8(handle, 5, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0xA5);
  EXPECT_EQ(HwxReadI2CEeprom8(handle, 6, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x01) << "the byte beside the one written";

  gorv_hw* hw = _HwxTaviSharedCode(handle);
  EXPECT_EQ(gorv_read_sfp_data_byte(hw, 511, &byte), GORV_OK);
  machine_.log().Clear();
  EXPECT_EQ(gorv_read_sfp_data_byte(hw, 512, &byte), GORV_ERR_PHY);
  EXPECT_EQ(gorv_write_sfp_data_byte(hw, 512, 0), GORV_ERR_PHY);
  EXPECT_TRUE(WritesTo(kI2ccmd).empty());
}

// A port whose SGMII PHY sits on I2C: the PHY set-up without reset gives it
// the SGMII reset and CTRL_EXT bit 25, and its registers go over I2CCMD
// under the function's PHY claim, which is given back; a register above
// 255 is refused before I2CCMD is written.
TEST_F(TaviAdapterTest, AnSgmiiPhyOnI2cIsReachedUnderTheFunctionsClaim) {
  constexpr uint64_t kI2ccmd = 0x1028;
  hwxsim::TaviConfig config;
  config.phy = {{.identifier = 0x01410CC0, .address = 1, .i2c = true}};
  // Word 0x24 does not put the PHY on the external MDIO bus.
  config.nvm = std::vector<uint16_t>(0x40, 0);
  Build(kT123, false, config);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  gorv_hw* hw = _HwxTaviSharedCode(handle);
  hw->dev_spec._T121.sgmii_active = true;
  hw->phy.addr = 1;
  _HwxTaviInitPhyWithoutReset(handle);
  EXPECT_NE(CardRead(GORV_CTRL_EXT) & GORV_CTRL_EXT_SGMII_PHY, 0u);
  EXPECT_EQ(hw->phy.ops.reset, gorv_phy_hw_reset_sgmii_T121);
  machine_.log().Clear();
  UINT16 id = 0;
  EXPECT_EQ(HwxReadPhyRegister16(handle, 2, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x0141);
  EXPECT_FALSE(WritesTo(kI2ccmd).empty());
  EXPECT_EQ(CardRead(GORV_SW_FW_SYNC) & GORV_SWFW_PHY0_SM, 0u) << "the claim given back";
  machine_.log().Clear();
  EXPECT_EQ(gorv_read_phy_reg_sgmii_T121(hw, 256, &id), GORV_ERR_PARAM);
  EXPECT_EQ(gorv_write_phy_reg_sgmii_T121(hw, 256, 0), GORV_ERR_PARAM);
  EXPECT_TRUE(WritesTo(kI2ccmd).empty());
}

// The outside vendor's init sequence goes to its own PHY only, in order,
// then the commit.
TEST_F(TaviAdapterTest, AnM88InitSequenceRunsOnItsOwnPhyOnly) {
  Build(kT123);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  gorv_hw* hw = _HwxTaviSharedCode(handle);
  hw->phy.addr = 1;
  hw->phy.ops.read_reg = gorv_read_phy_reg_T123;
  hw->phy.ops.write_reg = gorv_write_phy_reg_T123;
  hw->phy.ops.commit = gorv_phy_sw_reset_generic;
  hw->phy.id = PHY_ID_M88E1543;
  machine_.log().Clear();
  EXPECT_EQ(gorv_initialize_M88E1512_phy(hw), GORV_OK);
  EXPECT_TRUE(PhyWrites().empty()) << "another PHY's sequence";
  EXPECT_EQ(gorv_initialize_M88E1543_phy(hw), GORV_OK);
  const std::vector<PhyWrite> writes = PhyWrites();
  ASSERT_GE(writes.size(), 17u);
  EXPECT_EQ(writes.front(), (PhyWrite{22, 0x00FF}));
  EXPECT_EQ(writes[14], (PhyWrite{0, 0x9140}));
  EXPECT_EQ(writes[15], (PhyWrite{22, 0x0000}));
  EXPECT_EQ(writes[16].reg, 0u) << "the commit's control register write";
}

TEST_F(TaviAdapterTest, AnEmptySfpCageFailsEveryByte) {
  Build(0x1B00);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadI2CEeprom8(handle, 0, &byte), HWX_STATUS_SFP_EEPROM_ACCESS_FAILED);
  EXPECT_EQ(HwxWriteI2CEeprom8(handle, 0, 1), HWX_STATUS_SFP_EEPROM_ACCESS_FAILED);
}

TEST_F(TaviAdapterTest, TheT125sMphyModesAndItsGbeScript) {
  Build(0x1B40);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  hwxsim::TaviSerdes& serdes = model_->serdes();
  EXPECT_EQ(HwxSetMphyTolvarMode(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(serdes.mphy(0, 0x15), 0x13061A20u);
  EXPECT_EQ(serdes.mphy(0, 0x24), 0x1E00001Cu);
  EXPECT_EQ(HwxSetMphyLoopbackInTolvarMode(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(serdes.mphy(0, 0x04), 0x00600770u);

  Adapter(handle).NdiFunctions.HwxFuncReadEeprom16 = ReadImage;
  eeprom = {{0x27, 0xFFFF}};
  EXPECT_EQ(HwxSetMphyGbeMode(handle), HWX_STATUS_SUCCESS) << "no script";
  // A data record not after an address record is skipped; the one after it
  // is written; the override bits 15:14 are cleared from the address.
  eeprom = {{0x27, 0x100}, {0x100, 9},
            {0x102, 900}, {0x103, 0x1111}, {0x104, 0x0000},
            {0x105, 9},   {0x106, 0xC031}, {0x107, 0x4000},
            {0x108, 900}, {0x109, 0x5678}, {0x10A, 0x1234}};
  EXPECT_EQ(HwxSetMphyGbeMode(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(serdes.mphy(0, 0x31), 0x12345678u);
  EXPECT_EQ(serdes.mphy(0, 0x00), 0u);

  model_->access().SetMphyFault(0, true);
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMphyRegister32(handle, 0x40000015, &value), HWX_STATUS_MPHY_READ_FAILED);
  EXPECT_EQ(HwxWriteMphyRegister32(handle, 0x40000015, 0, FALSE), HWX_STATUS_MPHY_WRITE_FAILED);
  EXPECT_EQ(HwxSetMphyGbeMode(handle), HWX_STATUS_MPHY_WRITE_FAILED);
}

}  // namespace tavi_access

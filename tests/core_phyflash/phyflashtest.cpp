#include "phyflashtest.h"

#include <algorithm>

#include "module3/merx_flash.h"
#include "module3/merx_i.h"
#include "module3/merx_i2c.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace phyflashtest {

const Board kFlashPhyBoard = {0x7364, HWX_MAC_TYPE_MERX_T315EM_X};
const Board kI2cEepromPhyBoard = {0x7363, HWX_MAC_TYPE_MERX_T315EM_X};
const Board kMdioEepromPhyBoard = {0x7378, HWX_MAC_TYPE_MERX_T315EM_A};

namespace {

// The combined I2C transfers as the system-on-chip variants' link
// operations make them, with the port's PHY semaphore.
MERX_STATUS ReadLink(merx_hw* hw, UINT8 address, UINT16 reg, UINT16* value) {
  return merx_read_i2c_combined_generic_int(hw, address, reg, value, true);
}
MERX_STATUS WriteLink(merx_hw* hw, UINT8 address, UINT16 reg, UINT16 value) {
  return merx_write_i2c_combined_generic_int(hw, address, reg, value, true);
}

// The EEPROM commands a PHY has taken: all, or of one kind.
size_t CountCommands(const hwxsim::EepromPhy& phy, std::optional<uint16_t> command) {
  return static_cast<size_t>(std::count_if(
      phy.writes().begin(), phy.writes().end(), [command](const hwxsim::MdioWrite& write) {
        return write.number == hwxsim::EepromPhy::kEepromCommand &&
               (!command || write.value == *command);
      }));
}

// The card's register layout with the I2C output-enable bits of the
// system-on-chip variants. Their I2C control register has those bits, and
// module 3 releases the data line through them before it clocks a byte in;
// the card's has none, so after acknowledging one byte module 3 would go on
// holding the line low and read the next as 0. The card's register ignores
// the bits, so they only make module 3 let go of the line, as on the boards.
merx_mvals CardWithI2cOutputEnables() {
  merx_mvals mvals = merx_mvals_base;
  mvals[MERX_MVALS_I2C_DATA_OE_N_EN] = 0x800;
  mvals[MERX_MVALS_I2C_BB_EN] = 0x100;
  mvals[MERX_MVALS_I2C_CLK_OE_N_EN] = 0x2000;
  return mvals;
}
const merx_mvals kCardWithI2cOutputEnables = CardWithI2cOutputEnables();

std::vector<OwnershipCall> ownershipCalls;
const hwxsim::EepromPhy* ownershipPhy = nullptr;
size_t CommandsSoFar() { return CountCommands(*ownershipPhy, std::nullopt); }
HWX_STATUS RecordAcquire(HWX_ADAPTER_HANDLE handle, BOOLEAN write) {
  ownershipCalls.push_back({true, CommandsSoFar()});
  return _HwxT314AcquireFlashOwnership(handle, write);
}
HWX_STATUS RecordRelease(HWX_ADAPTER_HANDLE handle) {
  ownershipCalls.push_back({false, CommandsSoFar()});
  return _HwxT314ReleaseFlashOwnership(handle);
}

}  // namespace

void PhyFlashTest::Build(const hwxsim::NvrPhyConfig& nvr, const hwxsim::EepromPhyConfig& eeprom) {
  MuteRegisterAccesses();
  ModuleCardTest::Build();
  hwxsim::NvrPhyConfig nvrAt = nvr;
  nvrAt.address = kNvrPhyAddress;
  hwxsim::EepromPhyConfig eepromAt = eeprom;
  eepromAt.mdioAddress = kEepromPhyAddress;
  nvrPhy_ = std::make_unique<hwxsim::NvrPhy>(nvrAt);
  eepromPhy_ = std::make_unique<hwxsim::EepromPhy>(eepromAt);
  model_->mdio(0).Attach(*nvrPhy_);
  model_->mdio(0).Attach(*eepromPhy_);
  model_->i2c(0).Attach(*eepromPhy_);
  handle_ = Open(0);
  ASSERT_NE(handle_, nullptr);
  merx_hw* hw = _HwxMerxHw(handle_);
  hw->link.ops.read_link = ReadLink;
  hw->link.ops.write_link = WriteLink;
  hw->mvals = kCardWithI2cOutputEnables.data();
}

void PhyFlashTest::FillAsBoard(const Board& board) {
  HWX_ADAPTER_STRUCTURE* adapter = handle_;
  const HWX_MAC_TYPE macType = adapter->HwxMacType;
  const UINT16 device = adapter->VendorInfo.Device;
  adapter->HwxMacType = board.MacType;
  adapter->VendorInfo.Device = board.Device;
  _HwxMerxInitAdapterFunctions(adapter, adapter->InitFlags);
  adapter->HwxMacType = macType;
  adapter->VendorInfo.Device = device;
  ASSERT_EQ(HwxSetPhyAddress(handle_, kNvrPhyAddress), HWX_STATUS_SUCCESS);
}

void PhyFlashTest::RecordOwnership() {
  ownershipCalls.clear();
  ownershipPhy = eepromPhy_.get();
  slots().HwxFuncAcquireFlashOwnership = RecordAcquire;
  slots().HwxFuncReleaseFlashOwnership = RecordRelease;
}

const std::vector<OwnershipCall>& PhyFlashTest::ownership() { return ownershipCalls; }

size_t PhyFlashTest::EepromCommands(std::optional<uint16_t> command) const {
  return CountCommands(*eepromPhy_, command);
}

}  // namespace phyflashtest

/*
 * Stands in for an adapter family: Open puts this file's callbacks in rows of the module table,
 * the library opens the card through them, and Initialize fills the adapter's function table with
 * the slot functions here. The slots are plain functions with no link to the fixture, so they
 * reach the simulated PHY, the clock and the recorded state through file-level pointers and the
 * global family. Open must therefore come before any use of the slots or logs, and each call
 * replaces both the PHY and the recorded state.
 */
#include "ieeetest.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>

#include "device_i.h"
#include "diaxdiag.h"
#include "diaxpacket.h"
#include "hwxsim/genericmodel.h"

namespace ieeetest {

// Open assigns a fresh Family, so a test sets refusals, statuses and register contents after Open,
// or they are lost.
Family family;

namespace {

// Borrowed from the fixture, which owns the PHY; Open points it at the new PHY and the destructor
// sets it back to null.
hwxsim::MdioPhy* activePhy = nullptr;
hwxsim::Machine* activeMachine = nullptr;
UINT16 activeDevice = kTestDevice;

hwxsim::VirtualClock& Clock() { return activeMachine->clock(); }

// Module row's claim: the test device while the test family stands in for
// that module.
template <UINT32 row>
BOOLEAN IsTestDevice(const HWX_DEVICE_LOCATION* location) {
  UINT32 ids = 0;
  // The predicate sits in three rows with the same device ID, so the module comparison is what
  // lets only one row claim the card. Device ID 0xA1E0 must read back as 0xA1E00000 with the
  // vendor ID in the low 16 bits.
  if (family.module != row || location == nullptr ||
      HwxGetPciDeviceInformation(*location, &ids, 1) != HWX_STATUS_SUCCESS)
    return FALSE;
  return ids == (UINT32{activeDevice} << 16 | HWX_MAKER_VENDOR_ID);
}
// The callback takes no argument, so the row is fixed at compile time to find its entry.
template <UINT32 row>
UINT32 ValidityCode() {
  return Global_DeviceValidityTable[row];
}

HWX_STATUS ReadPhy(HWX_ADAPTER_HANDLE, HWX_REGISTER reg, UINT16* value) {
  *value = activePhy->Read(hwxsim::MdioDevice::kClause22, static_cast<uint16_t>(reg), Clock());
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WritePhy(HWX_ADAPTER_HANDLE, HWX_REGISTER reg, UINT16 value) {
  // The write reaches the PHY whatever phyWriteStatus says, so a test that makes writes fail can
  // still see what was attempted.
  activePhy->Write(hwxsim::MdioDevice::kClause22, static_cast<uint16_t>(reg), value, Clock());
  return family.phyWriteStatus;
}
// The paged access: the page to register 22, the register, page 0 again.
HWX_STATUS ReadPhyEx(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg, UINT16* value) {
  // Refused before the page select, so a refused access causes no PHY write.
  if (family.extendedRefused) return HWX_STATUS_INVALID_PARAMETER;
  WritePhy(handle, hwxsim::MdioPhy::kPageSelect, static_cast<UINT16>(page));
  const HWX_STATUS status = ReadPhy(handle, reg, value);
  WritePhy(handle, hwxsim::MdioPhy::kPageSelect, 0);
  return status;
}
HWX_STATUS WritePhyEx(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg, UINT16 value) {
  if (family.extendedRefused) return HWX_STATUS_INVALID_PARAMETER;
  WritePhy(handle, hwxsim::MdioPhy::kPageSelect, static_cast<UINT16>(page));
  // This middle write's status is the one answered; page 0 is selected again even after a failure,
  // so that later plain accesses do not land on the wrong page.
  const HWX_STATUS status = WritePhy(handle, reg, value);
  WritePhy(handle, hwxsim::MdioPhy::kPageSelect, 0);
  return status;
}
HWX_STATUS GetPhyId(HWX_ADAPTER_HANDLE, UINT32* id) {
  *id = activePhy->config().identifier;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS ReadMac(HWX_ADAPTER_HANDLE, HWX_REGISTER offset, UINT32* value) {
  *value = family.macRegisters[offset];
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteMac(HWX_ADAPTER_HANDLE, HWX_REGISTER offset, UINT32 value) {
  family.macRegisters[offset] = value;
  family.macWrites.push_back({offset, value});
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS GetLinkSettings(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* settings) {
  *settings = family.settings;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS ResetLink(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* settings, HWX_LINK_STATE*) {
  // The requested settings become what GetLinkSettings answers next, while linkResets keeps the
  // history and events shows the order relative to the transmit and receive units.
  family.settings = *settings;
  family.linkResets.push_back(*settings);
  family.events.push_back("reset link");
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS SetTransmitUnit(HWX_ADAPTER_HANDLE, BOOLEAN enable) {
  family.events.push_back(enable ? "transmit on" : "transmit off");
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS SetReceiveUnit(HWX_ADAPTER_HANDLE, BOOLEAN enable) {
  family.events.push_back(enable ? "receive on" : "receive off");
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS TransmitOnQueue(HWX_ADAPTER_HANDLE, UINT32, void* data, UINT32 length, UINT32*) {
  // With refusedTransmits at 2, two calls fail without recording a frame and the third is queued.
  if (family.refusedTransmits > 0) {
    --family.refusedTransmits;
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const auto* bytes = static_cast<const UINT8*>(data);
  family.frames.emplace_back(bytes, bytes + length);
  return HWX_STATUS_SUCCESS;
}
// The I2C devices answer at their addresses; nobody else does.
HWX_STATUS ReadI2c(HWX_ADAPTER_HANDLE, UINT16 reg, UINT16* value, UINT8 address) {
  const auto device = family.i2cDevices.find(address);
  if (device == family.i2cDevices.end()) return HWX_STATUS_INVALID_PARAMETER;
  *value = device->second[reg];
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteI2c(HWX_ADAPTER_HANDLE handle, UINT16 reg, UINT16 value, UINT8 address) {
  // Logged before the address is looked up, so a write to an absent device is recorded too.
  family.i2cWrites.push_back(
      {address, reg, value, handle->FlashInfo.FlashWriteOwnership == TRUE, Clock().Now()});
  handle->FlashInfo.FlashWriteOwnership = FALSE;  // each write shows its own flag
  const auto device = family.i2cDevices.find(address);
  if (device == family.i2cDevices.end()) return HWX_STATUS_INVALID_PARAMETER;
  device->second[reg] = value;
  return family.i2cWriteStatus;
}
HWX_STATUS ReadSideBand(HWX_ADAPTER_HANDLE, HWX_REGISTER reg, UINT32 target, UINT32* value) {
  *value = family.sideBand[UINT64{target} << 32 | reg];
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteSideBand(HWX_ADAPTER_HANDLE, HWX_REGISTER reg, UINT32 target, UINT32 value) {
  // The widening comes before the shift, or the target would be lost: target 1 and register 0x10
  // give key 0x100000010.
  family.sideBand[UINT64{target} << 32 | reg] = value;
  family.sideBandWrites.push_back({target, reg, value});
  return HWX_STATUS_SUCCESS;
}
HWX_DEVICE_FAMILY AdapterFamily(HWX_ADAPTER_HANDLE) {
  return static_cast<HWX_DEVICE_FAMILY>(family.module);
}

HWX_STATUS Initialize(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE* handle, UINT32) {
  // The caller has already provided the structure behind the handle; it is only filled in here.
  HWX_ADAPTER_STRUCTURE* adapter = *handle;
  adapter->HwxMacType = family.macType;
  HWX_NDI_FUNCTION_TABLE& slots = adapter->NdiFunctions;
  slots.HwxFuncReadPhyRegister16 = ReadPhy;
  slots.HwxFuncWritePhyRegister16 = WritePhy;
  slots.HwxFuncReadPhyRegister16Ex = ReadPhyEx;
  slots.HwxFuncWritePhyRegister16Ex = WritePhyEx;
  slots.HwxFuncGetPhyId = GetPhyId;
  slots.HwxFuncReadMacRegister32 = ReadMac;
  slots.HwxFuncWriteMacRegister32 = WriteMac;
  slots.HwxFuncGetLinkSettings = GetLinkSettings;
  slots.HwxFuncResetLink = ResetLink;
  slots.HwxFuncSetTransmitUnit = SetTransmitUnit;
  slots.HwxFuncSetReceiveUnit = SetReceiveUnit;
  slots.HwxFuncTransmitDataOnQueue = TransmitOnQueue;
  slots.HwxFuncGetAdapterFamily = AdapterFamily;
  slots.HwxFuncReadI2CCombined = ReadI2c;
  slots.HwxFuncWriteI2CCombined = WriteI2c;
  slots.HwxFuncReadSideBandOcfxRegister32 = ReadSideBand;
  slots.HwxFuncWriteSideBandOcfxRegister32 = WriteSideBand;
  adapter->AdapterInitialized = TRUE;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PhyWrite& write) {
  out << "{" << write.number << ", 0x" << std::hex << write.value << std::dec;
  if (write.millisecondsAfterPrevious)
    out << ", after " << *write.millisecondsAfterPrevious << " ms";
  return out << "}";
}

DIAX_ADAPTER_NODE* IeeeTest::Open(UINT32 module, UINT32 phyIdentifier, HWX_MAC_TYPE macType,
                                  std::vector<hwxsim::MdioRegister> defaults) {
  family = Family();
  family.module = module;
  family.macType = macType;
  family.settings.Size = sizeof(HWX_LINK_SETTINGS);
  hwxsim::MdioPhyConfig config;
  config.identifier = phyIdentifier;
  config.debugBank = true;
  // Only identifiers with 0x0154 in the upper half get this bank, such as 0x01540242.
  config.indirectBank = (phyIdentifier >> 16) == 0x0154;
  config.pages = true;
  config.logWrites = true;
  config.registers = std::move(defaults);
  phy_.emplace(config);
  activePhy = &*phy_;
  activeMachine = &machine_;
  // A later call stops here: the card, table rows and node exist already, and the slots installed
  // in the node reach the new PHY and family through the globals.
  if (node_ != nullptr) {
    node_->AdapterHandle->HwxMacType = macType;
    return node_;
  }
  table_[0].IsSupportedDevice = IsTestDevice<0>;
  table_[0].InitializeAdapter = Initialize;
  table_[0].GetValidityCode = ValidityCode<0>;
  table_[1].IsSupportedDevice = IsTestDevice<1>;
  table_[1].InitializeAdapter = Initialize;
  table_[1].GetValidityCode = ValidityCode<1>;
  table_[3].IsSupportedDevice = IsTestDevice<3>;
  table_[3].InitializeAdapter = Initialize;
  table_[3].GetValidityCode = ValidityCode<3>;
  // Set before the library looks for devices, because IsTestDevice compares against it.
  activeDevice = device_;
  machine_.AddCard(
      "copper", {0, 2, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
      {platformtest::NetworkFunction(device_, 0), platformtest::NetworkFunction(device_, 1)});
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  HWX_DEVICE_LOCATION location{};
  // Matches the bus the card was added on above; the fields left at zero match as well.
  location.Pci.Bus = 2;
  node_ = DiaxAddDeviceLocationToList(&list_, location, nullptr, TRUE, 0);
  EXPECT_NE(node_, nullptr);
  if (node_ != nullptr) {
    EXPECT_NE(node_->AdapterHandle, nullptr);
    // What a node initialised for traffic has: the random table and the
    // packet builder's records.
    _DiaxShuffleRandomTable(node_, TRUE);
    EXPECT_EQ(_DiaxInitializePacketInfo(node_), HWX_STATUS_SUCCESS);
  }
  // Drops what opening the node recorded, so a test starts with empty logs.
  ClearLogs();
  return node_;
}

DIAX_ADAPTER_NODE* IeeeTest::NodeOfFunction1() {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = 2;
  location.Pci.Function = 1;
  // The node joins list_, so the destructor frees it with the first one.
  DIAX_ADAPTER_NODE* node = DiaxAddDeviceLocationToList(&list_, location, nullptr, TRUE, 0);
  EXPECT_NE(node, nullptr);
  return node;
}

IeeeTest::~IeeeTest() {
  // The PHY pointer is cleared last, so a slot called while the adapters are released still finds
  // its PHY.
  DiaxFreeAdapterList(&list_);
  platformtest::ReleaseAdapters();
  activePhy = nullptr;
}

void IeeeTest::ClearLogs() {
  // Only the records go; MAC, I2C and side-band register contents stay. The PHY must exist, so
  // Open comes first.
  phy_->ClearWrites();
  family.macWrites.clear();
  family.events.clear();
  family.frames.clear();
  family.linkResets.clear();
  family.i2cWrites.clear();
  family.sideBandWrites.clear();
}

std::vector<PhyWrite> IeeeTest::PhyWrites() const {
  std::vector<PhyWrite> writes;
  uint64_t previous = 0;
  for (const hwxsim::MdioTimedWrite& write : phy_->writes()) {
    // The division drops fractions: writes at 5,000,000 and 7,900,000 ns are 2 ms apart. The first
    // write has no predecessor and so no wait.
    const std::optional<uint64_t> after =
        writes.empty() ? std::nullopt
                       : std::optional<uint64_t>((write.time - previous) / kMillisecond);
    writes.push_back({write.number, write.value, after});
    previous = write.time;
  }
  return writes;
}

void IeeeTest::ExpectRecipe(const std::vector<PhyWrite>& recipe) const {
  const std::vector<PhyWrite> writes = PhyWrites();
  // PhyWrite's equality ignores the wait, so this checks registers, values and the count; the
  // equal sizes make writes[i] valid below. Waits are compared only where the recipe gives one.
  ASSERT_EQ(writes, recipe);
  for (size_t i = 0; i < recipe.size(); ++i)
    if (recipe[i].millisecondsAfterPrevious) {
      EXPECT_EQ(writes[i].millisecondsAfterPrevious, recipe[i].millisecondsAfterPrevious)
          << "write " << i << " " << recipe[i];
    }
}

namespace {
void RaiseStop(void* flag) { *static_cast<DIAX_STOP_FLAG*>(flag) = 1; }
}  // namespace

StopAfter::StopAfter(DIAX_STOP_FLAG* flag, UINT32 milliseconds) {
  *flag = 0;
  // The cast takes off the flag type's qualifier to fit the callback's void pointer, and RaiseStop
  // restores the type before writing. The flag must outlive this object.
  EXPECT_EQ(HwxRegisterTimerCallback(RaiseStop, &milliseconds, const_cast<UINT32*>(flag), &id_),
            HWX_STATUS_SUCCESS);
}
StopAfter::~StopAfter() { HwxUnregisterTimerCallback(id_); }

}  // namespace ieeetest

// The 10G family's dispatch-table filler: its rows as data (each writes one
// slot with a function, none repeats another under the same condition, each
// decides its slot for some adapter), the slots that chosen adapters get
// where a narrow row replaces a broad one, and what the filler sets besides
// the slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "device_i.h"
#include "filltest.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwx.h"
#include "hwxflash.h"
#include "hwxphyflash.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module3/merx_bypass.h"
#include "module3/merx_eeprom.h"
#include "module3/merx_filler.h"
#include "module3/merx_flash.h"
#include "module3/merx_i.h"
#include "module3/merx_link_i.h"
#include "module3/merx_stats.h"
#include "module3/merx_t315.h"
#include "module3/merx_txrx.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/module3.h"

namespace {

using filltest::Address;
using filltest::kSlotCount;
using filltest::SlotAt;
using filltest::SlotWant;
using filltest::Table;

// The slots a row writes into an empty table, with what it writes there.
std::map<size_t, const void*> Written(const HwxFillRow& row) {
  Table table{};
  row.Write(table);
  std::map<size_t, const void*> written;
  for (size_t slot = 0; slot < kSlotCount; ++slot)
    if (SlotAt(table, slot) != nullptr) written[slot] = SlotAt(table, slot);
  return written;
}

// ---------------------------------------------------------------------------
// The cases: a MAC type, a device ID with its role, revision, PCI function,
// init flags and the platform's abilities.

enum class Role { kNone, kInternal1GPhy, kPhyFlash, kPhyEeprom, kBypass, kVirtualFunction };

struct Platform {
  bool Driverless;
  bool CanMap;
  INT32 DriverDescriptor;
};
// The update tool's situation: driverless, the window mapped, no OS driver.
constexpr Platform kMapped = {true, true, -1};
constexpr Platform kSerial = {true, false, -1};

constexpr UINT32 kToolFlags = 0x60000000;
constexpr UINT32 kConfigSpaceFlags = kToolFlags | MERX_INIT_FLAG_PCI_CSR;
constexpr UINT32 kIoFlags = kToolFlags | MERX_INIT_FLAG_IO_PORTS;

constexpr HWX_MAC_TYPE kT311 = HWX_MAC_TYPE_MERX_T311;
constexpr HWX_MAC_TYPE kT312 = HWX_MAC_TYPE_MERX_T312;
constexpr HWX_MAC_TYPE kT314 = HWX_MAC_TYPE_MERX_T314;
constexpr HWX_MAC_TYPE kT315 = HWX_MAC_TYPE_MERX_T315;
constexpr HWX_MAC_TYPE kT315x = HWX_MAC_TYPE_MERX_T315EM_X;
constexpr HWX_MAC_TYPE kT315a = HWX_MAC_TYPE_MERX_T315EM_A;
constexpr HWX_MAC_TYPE kVf = HWX_MAC_TYPE_MERX_VF;

struct Case {
  const char* Name;
  HWX_MAC_TYPE Type;
  UINT16 Device;
  Role DeviceRole;
  UINT8 Revision;
  UINT8 Function;
  UINT32 Mode;
  Platform Abilities;
};

const Case kCases[] = {
    {"Card", kT312, 0x7312, Role::kNone, 1, 0, kToolFlags, kMapped},
    {"T311Revision0", kT311, 0x7301, Role::kNone, 0, 0, kToolFlags, kMapped},
    {"T311Revision1", kT311, 0x7301, Role::kNone, 1, 0, kToolFlags, kMapped},
    {"T314", kT314, 0x7340, Role::kNone, 1, 0, kToolFlags, kMapped},
    {"T315", kT315, 0x7350, Role::kNone, 1, 0, kToolFlags, kMapped},
    {"T315EMx", kT315x, 0x7360, Role::kNone, 1, 0, kToolFlags, kMapped},
    {"T315EMa", kT315a, 0x7370, Role::kNone, 1, 0, kToolFlags, kMapped},
    {"T315EMaInternal1GPhy", kT315a, 0x7379, Role::kInternal1GPhy, 1, 0, kToolFlags, kMapped},
    {"T315EMaInternal1GPhy2", kT315a, 0x737A, Role::kInternal1GPhy, 1, 0, kToolFlags, kMapped},
    {"T315EMxPhyFlash", kT315x, 0x7364, Role::kPhyFlash, 1, 0, kToolFlags, kMapped},
    {"T315EMaPhyFlash", kT315a, 0x7375, Role::kPhyFlash, 1, 0, kToolFlags, kMapped},
    {"T315EMxPhyEeprom", kT315x, 0x7363, Role::kPhyEeprom, 1, 0, kToolFlags, kMapped},
    {"T315EMaPhyEeprom", kT315a, 0x7378, Role::kPhyEeprom, 1, 0, kToolFlags, kMapped},
    // Register access modes: a T312 has no configuration-space path and keeps
    // the memory routines.
    {"T312ConfigSpace", kT312, 0x7312, Role::kNone, 1, 0, kConfigSpaceFlags, kMapped},
    {"T312IoPorts", kT312, 0x7312, Role::kNone, 1, 0, kIoFlags, kMapped},
    {"T314ConfigSpace", kT314, 0x7340, Role::kNone, 1, 0, kConfigSpaceFlags, kMapped},
    {"T314IoPorts", kT314, 0x7340, Role::kNone, 1, 0, kIoFlags, kMapped},
    {"T312BypassFunction0", kT312, 0x731B, Role::kBypass, 1, 0, kToolFlags, kMapped},
    {"T312BypassFunction1", kT312, 0x731B, Role::kBypass, 1, 1, kToolFlags, kMapped},
    {"T314BypassFunction0", kT314, 0x7343, Role::kBypass, 1, 0, kToolFlags, kMapped},
    {"T314BypassFunction1", kT314, 0x7343, Role::kBypass, 1, 1, kToolFlags, kMapped},
    {"T312VirtualFunction", kVf, 0x7330, Role::kVirtualFunction, 1, 0, 0, kMapped},
    {"T312VirtualFunction2", kVf, 0x7331, Role::kVirtualFunction, 1, 0, 0, kMapped},
    {"T314VirtualFunction", kVf, 0x7348, Role::kVirtualFunction, 1, 0, 0, kMapped},
    {"T314VirtualFunction2", kVf, 0x7349, Role::kVirtualFunction, 1, 0, 0, kMapped},
    // A T315 virtual-function ID is not among those that reset as nothing.
    {"T315VirtualFunction", kVf, 0x7358, Role::kNone, 1, 0, 0, kMapped},
    // The serial flash lines: all four conditions, then each one missing (the
    // card's own case is the one with the window mapped).
    {"T312SerialLines", kT312, 0x7312, Role::kNone, 1, 0, kToolFlags, kSerial},
    {"T314SerialLines", kT314, 0x7340, Role::kNone, 1, 0, kToolFlags, kSerial},
    {"T312KernelDriver", kT312, 0x7312, Role::kNone, 1, 0, kToolFlags, {false, false, -1}},
    {"T312OsDriverChannel", kT312, 0x7312, Role::kNone, 1, 0, kToolFlags, {true, false, 5}},
    {"T315NoMapping", kT315, 0x7350, Role::kNone, 1, 0, kToolFlags, kSerial},
};

// A zeroed adapter record set up as a case says, with the platform's state
// swapped in for the test and restored after it.
class FillerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDriverMode_ = Global_OsVariables.JxDriverMode;
    savedMappingDisabled_ = Global_OsVariables.UserSpaceMappingDisabled;
    savedMappingDescriptor_ = Global_OsVariables.MappingDescriptor;
  }
  void TearDown() override {
    Unregister();
    Global_OsVariables.JxDriverMode = savedDriverMode_;
    Global_OsVariables.UserSpaceMappingDisabled = savedMappingDisabled_;
    Global_OsVariables.MappingDescriptor = savedMappingDescriptor_;
  }

  HWX_ADAPTER_STRUCTURE& Fill(const Case& c, bool withPrivate = true) {
    Unregister();
    adapter_ = std::make_unique<HWX_ADAPTER_STRUCTURE>();
    private_ = std::make_unique<HWX_ADAPTER_PRIVATE_STRUCTURE>();
    HWX_ADAPTER_STRUCTURE& adapter = *adapter_;
    adapter.HwxMacType = c.Type;
    adapter.VendorInfo.Vendor = HWX_MAKER_VENDOR_ID;
    adapter.VendorInfo.Device = c.Device;
    adapter.VendorInfo.Revision = c.Revision;
    adapter.DeviceLocation.Pci.Function = c.Function;
    adapter.InitFlags = c.Mode;
    adapter.BaseDriverFileDescriptor = c.Abilities.DriverDescriptor;
    if (withPrivate) adapter.Private = private_.get();
    Global_OsVariables.JxDriverMode = c.Abilities.Driverless ? 0 : 1;
    Global_OsVariables.UserSpaceMappingDisabled = 0;
    Global_OsVariables.MappingDescriptor = c.Abilities.CanMap ? 3 : HWX_NO_DESCRIPTOR;
    _HwxMerxInitAdapterFunctions(&adapter, c.Mode);
    return adapter;
  }

  // Lists the adapter in the adapter table, so that the device API takes its
  // handle.
  HWX_ADAPTER_HANDLE Register(HWX_ADAPTER_STRUCTURE& adapter) {
    auto free = std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), nullptr);
    EXPECT_NE(free, Global_HwxAdapters.end());
    *free = &adapter;
    registered_ = &adapter;
    return &adapter;
  }

  std::unique_ptr<HWX_ADAPTER_STRUCTURE> adapter_;
  std::unique_ptr<HWX_ADAPTER_PRIVATE_STRUCTURE> private_;

 private:
  void Unregister() {
    if (registered_ == nullptr) return;
    std::replace(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), registered_,
                 HWX_ADAPTER_HANDLE{nullptr});
    registered_ = nullptr;
  }

  UINT8 savedDriverMode_ = 0;
  UINT8 savedMappingDisabled_ = 0;
  INT32 savedMappingDescriptor_ = 0;
  HWX_ADAPTER_HANDLE registered_ = nullptr;
};

TEST(FillerRows, EachWritesOneSlotWithAFunctionAndNoneRepeatsASlotUnderItsCondition) {
  std::set<std::tuple<size_t, HWX_MAC_TYPE, HWX_MAC_TYPE, UINT32>> seen;
  const std::span<const HwxFillRow> rows = _HwxMerxFillRows();
  for (size_t index = 0; index < rows.size(); ++index) {
    const HwxFillRow& row = rows[index];
    const std::map<size_t, const void*> written = Written(row);
    ASSERT_EQ(written.size(), 1u) << "row " << index;
    const HwxFillCondition& when = row.When;
    EXPECT_TRUE(seen.emplace(written.begin()->first, when.First, when.Last, when.Need).second)
        << "row " << index << " writes slot " << written.begin()->first
        << " under the condition of an earlier row";
  }
}

// A row that no adapter takes, or that a later row always replaces, decides
// nothing: every row is the last one to write its slot for some case.
TEST_F(FillerTest, EveryRowDecidesItsSlotForSomeAdapter) {
  const std::span<const HwxFillRow> rows = _HwxMerxFillRows();
  std::set<size_t> deciding;
  for (const Case& c : kCases) {
    const HWX_ADAPTER_STRUCTURE& adapter = Fill(c);
    const UINT32 facts = _HwxMerxFillFacts(&adapter, c.Mode);
    std::map<size_t, size_t> last;
    for (size_t index = 0; index < rows.size(); ++index)
      if (_HwxFillRowApplies(rows[index].When, adapter.HwxMacType, facts))
        last[Written(rows[index]).begin()->first] = index;
    for (const auto& [slot, index] : last) {
      deciding.insert(index);
      EXPECT_EQ(SlotAt(adapter.NdiFunctions, slot), Written(rows[index]).at(slot))
          << c.Name << " slot " << slot;
    }
  }
  for (size_t index = 0; index < rows.size(); ++index)
    EXPECT_TRUE(deciding.contains(index)) << "row " << index;
}

// Where a narrow row replaces a broad one, and where a condition keeps a
// slot empty.
const SlotWant kChosenSlots[] = {
    // The card: the memory window and its flash words without a semaphore,
    // the named link modes, no flash ownership.
    FILL_WANT("Card", ReadMacRegister32, _HwxMerxReadMacRegister32),
    FILL_WANT("Card", ReadFlash32, HwxMemReadFlash32),
    FILL_WANT("Card", GetLinkMode, _HwxMerxGetLinkMode),
    FILL_WANT("Card", AcquireFlashOwnership, nullptr),
    FILL_WANT("Card", IsPciCsrSupported, nullptr),
    FILL_WANT("Card", GetFlashChipIdString, nullptr),
    FILL_WANT("Card", GetFlashWritePercentage, nullptr),
    // T311 at revision 0 has its own rings and the later statistics.
    FILL_WANT("T311Revision0", LoadPackets, _HwxMerxT311Rev0LoadPackets),
    FILL_WANT("T311Revision0", GetAdapterStatistics, _HwxMerxGetAdapterStatistics),
    FILL_WANT("T311Revision1", LoadPackets, _HwxMerxLoadPackets),
    FILL_WANT("T311Revision1", GetAdapterStatistics, _HwxMerxT311GetAdapterStatistics),
    // T314 erases through the controller; T315 through the serial commands.
    FILL_WANT("T314", ReadFlash32, HwxMemReadFlash32WithSemaphore),
    FILL_WANT("T314", EraseFlashImage, _HwxMerxRegisterSetEraseFlashImage),
    FILL_WANT("T314", GetFirmwareVersion, _HwxMerxGetFirmwareVersion),
    FILL_WANT("T315", EraseFlashImage, _HwxMerxSerialEraseFlashImage),
    FILL_WANT("T315", GetFirmwareVersion, _HwxT315GetFirmwareVersion),
    FILL_WANT("T315", GetLinkMode, nullptr),
    // The serial flash lines only up to T314 and only with nothing else.
    FILL_WANT("T314SerialLines", ReadFlash32, HwxSerialReadFlash32),
    FILL_WANT("T312SerialLines", WriteFlash8, HwxSerialWriteFlash8),
    FILL_WANT("T315NoMapping", ReadFlash32, HwxMemReadFlash32WithSemaphore),
    FILL_WANT("T312OsDriverChannel", ReadFlash32, HwxMemReadFlash32),
    FILL_WANT("T312KernelDriver", ReadFlash32, HwxMemReadFlash32),
    // Register paths: configuration space only from T314 on.
    FILL_WANT("T312ConfigSpace", ReadMacRegister32, _HwxMerxReadMacRegister32),
    FILL_WANT("T312ConfigSpace", IsPciCsrSupported, nullptr),
    FILL_WANT("T314ConfigSpace", ReadMacRegister32, _HwxGenericReadMacRegister32Pci),
    FILL_WANT("T314ConfigSpace", IsPciCsrSupported, _HwxMerxIsPciCsrSupported),
    FILL_WANT("T312IoPorts", WriteMacRegister32, _HwxMerxWriteMacRegisterIo32),
    // External PHYs.
    FILL_WANT("T315EMxPhyEeprom", ReadPhyRegister16, _HwxCortinaReadI2CPhyRegister16),
    FILL_WANT("T315EMxPhyEeprom", GetPhyAddress, _HwxCortinaGetI2CPhyAddress),
    FILL_WANT("T315EMxPhyEeprom", DetectPhyEeprom, _HwxCortinaDetectI2CPhyEeprom),
    FILL_WANT("T315EMaPhyEeprom", ReadPhyRegister16, _HwxCortinaReadMdioPhyRegister16),
    FILL_WANT("T315EMaPhyEeprom", GetPhyAddress, _HwxMerxGetPhyAddress),
    FILL_WANT("T315EMaPhyEeprom", DetectPhyEeprom, _HwxCortinaDetectMdioPhyEeprom),
    FILL_WANT("T315EMaPhyEeprom", GetPhyFirmwareVersion, _HwxCortinaGetPhyFirmwareVersion),
    FILL_WANT("T315EMxPhyFlash", GetPhyFirmwareVersion, _HwxAquantiaGetExternalPhyFirmwareVersion),
    FILL_WANT("T315EMxPhyFlash", CheckOverheating, _HwxT315EmTCheckOverheating),
    FILL_WANT("T315EMaInternal1GPhy", CheckOverheating, _HwxMerxCheckOverheating),
    FILL_WANT("T315EMx", CheckOverheating, nullptr),
    FILL_WANT("T315EMx", DetectPhyEeprom, nullptr),
    // Bypass boards on function 0 only; virtual-function IDs of T312 and T314.
    FILL_WANT("T312BypassFunction0", SetBypassMode, _HwxMerxSetBypassMode),
    FILL_WANT("T312BypassFunction1", SetBypassMode, nullptr),
    FILL_WANT("T312VirtualFunction", ResetAdapter, _HwxMerxVfResetAdapter),
    FILL_WANT("T315VirtualFunction", ResetAdapter, _HwxMerxResetAdapter),
};

TEST_F(FillerTest, ChosenAdaptersGetTheirSlots) {
  for (const SlotWant& want : kChosenSlots) {
    const Case* c = std::find_if(std::begin(kCases), std::end(kCases),
                                 [&](const Case& k) { return std::string(k.Name) == want.Case; });
    ASSERT_NE(c, std::end(kCases)) << want.Case;
    EXPECT_EQ(SlotAt(Fill(*c).NdiFunctions, want.Slot), want.Function)
        << want.Case << " " << want.SlotName;
  }
}

TEST_F(FillerTest, ExternalPhysTellTheirNvmKindEvenBeforeTheirRoutinesExist) {
  struct Expectation {
    Role DeviceRole;
    HWX_PHY_NVM_TYPE NvmType;
  };
  const Expectation expectations[] = {{Role::kPhyFlash, HWX_PHY_NVM_FLASH},
                                      {Role::kPhyEeprom, HWX_PHY_NVM_EEPROM}};
  for (const Case& c : kCases) {
    HWX_PHY_NVM_TYPE want = HWX_PHY_NO_NVM;
    for (const Expectation& e : expectations)
      if (e.DeviceRole == c.DeviceRole) want = e.NvmType;
    EXPECT_EQ(Fill(c).PhyInfo.NvmType, want) << c.Name;
  }
}

TEST_F(FillerTest, ReleaseTagOffsetGoesIntoThePrivateTableWhenThereIsOne) {
  const Case& card = kCases[0];
  EXPECT_EQ(Fill(card).Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset,
            _HwxMerxGetOriginalReltagIdOffset);
  HWX_ADAPTER_STRUCTURE& bare = Fill(card, false);
  EXPECT_EQ(bare.Private, nullptr);
  EXPECT_EQ(bare.NdiFunctions.HwxFuncReadEeprom16, _HwxMerxReadEeprom16);
}

TEST_F(FillerTest, CardAnswersNotImplementedForFlashModules) {
  HWX_ADAPTER_HANDLE handle = Register(Fill(kCases[0]));
  UINT32 size = 0x1234;
  EXPECT_EQ((_HwxDispatch<&Table::HwxFuncGetFlashModuleSize, kHwxStatusRule>(
                handle, static_cast<HWX_FLASH_MODULES>(0), &size)),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(size, 0x1234u);
}

// A virtual function's reset goes to its physical function: through the
// device API it answers 0 and leaves the record alone (it has no family
// record that a real reset would need).
TEST_F(FillerTest, VirtualFunctionResetDoesNothing) {
  for (const Case& c : kCases) {
    if (c.DeviceRole != Role::kVirtualFunction) continue;
    HWX_ADAPTER_HANDLE handle = Register(Fill(c));
    EXPECT_EQ((_HwxDispatch<&Table::HwxFuncResetAdapter, kHwxStatusRule>(handle)),
              HWX_STATUS_SUCCESS)
        << c.Name;
    EXPECT_EQ(adapter_->AdapterInterface, nullptr);
  }
}

}  // namespace

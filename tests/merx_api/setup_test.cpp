// MAC-type mapping and the set-up of the operation tables: every device ID of
// the family, foreign vendors and unknown IDs, and the initialiser chain of
// each generation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_devices.h"
#include "module3/merx_vf.h"
#include "platformtest.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

merx_hw Record(UINT16 device, UINT16 vendor = HWX_MAKER_VENDOR_ID) {
  merx_hw hw{};
  hw.vendor_id = vendor;
  hw.device_id = device;
  return hw;
}

// The register-offset table each MAC type uses.
const std::map<merx_mac_type, const merx_mvals*> kMvalsOf = {
    {merx_mac_T311EB, &merx_mvals_base},          {merx_mac_T312EB, &merx_mvals_base},
    {merx_mac_T312_vf, &merx_mvals_base},         {merx_mac_T314, &merx_mvals_T314},
    {merx_mac_T314_vf, &merx_mvals_T314},         {merx_mac_T315, &merx_mvals_T315},
    {merx_mac_T315_vf, &merx_mvals_T315},         {merx_mac_T315EM_x, &merx_mvals_T315EM_x},
    {merx_mac_T315EM_x_vf, &merx_mvals_T315EM_x}, {merx_mac_T315EM_a, &merx_mvals_T315EM_a},
    {merx_mac_T315EM_a_vf, &merx_mvals_T315EM_a},
};

// The initialisers a generation's set-up runs, in order, by their entry traces.
const std::vector<std::string> kVf = {"merx_init_ops_vf"};
const std::vector<std::string> kGeneric = {"merx_init_phy_ops_generic", "merx_init_ops_generic"};

const std::vector<std::string> kMsix = {"merx_get_pcie_msix_count_generic"};

// The head, the generic fillers, then the tail.
std::vector<std::string> Chain(std::vector<std::string> head,
                               const std::vector<std::string>& tail = {}) {
  head.insert(head.end(), kGeneric.begin(), kGeneric.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::map<merx_mac_type, std::vector<std::string>> kChainOf = {
    {merx_mac_T311EB,
     [] {
       // The T311 initialiser then reads the MSI-X vector count.
       std::vector<std::string> chain = Chain({"merx_init_ops_T311"});
       chain.push_back("merx_get_pcie_msix_count_generic");
       return chain;
     }()},
    {merx_mac_T312EB,
     [] {
       // The T312 initialiser then chooses the link slots for the port's
       // media and reads the MSI-X vector count.
       std::vector<std::string> chain = Chain({"merx_init_ops_T312"});
       chain.insert(chain.end(), {"merx_init_mac_link_ops_T312", "merx_get_media_type_T312",
                                  "merx_get_pcie_msix_count_generic"});
       return chain;
     }()},
    {merx_mac_T312_vf, kVf},
    // The T314 initialiser, and those built on it, read the MSI-X vector
    // count after the generic fillers.
    {merx_mac_T314, Chain({"merx_init_ops_T314"}, kMsix)},
    {merx_mac_T314_vf, kVf},
    {merx_mac_T315, Chain({"merx_init_ops_T315", "merx_init_ops_T314"}, kMsix)},
    // The system-on-chip variants then choose slots by the board's media:
    // flow control (both), and variant a's flow-control result.
    {merx_mac_T315EM_x,
     [] {
       std::vector<std::string> chain = Chain({"merx_init_ops_T315EM_x", "merx_init_ops_T315EM",
                                               "merx_init_ops_T315", "merx_init_ops_T314"},
                                              kMsix);
       chain.push_back("merx_get_media_type_T315em");
       return chain;
     }()},
    {merx_mac_T315EM_a,
     [] {
       std::vector<std::string> chain = Chain({"merx_init_ops_T315EM_a", "merx_init_ops_T315EM",
                                               "merx_init_ops_T315", "merx_init_ops_T314"},
                                              kMsix);
       chain.insert(chain.end(), {"merx_get_media_type_T315em", "merx_get_media_type_T315em"});
       return chain;
     }()},
    {merx_mac_T315_vf, kVf},
    {merx_mac_T315EM_x_vf, kVf},
    {merx_mac_T315EM_a_vf, kVf},
};

MERX_STATUS StubReset(merx_hw*) { return MERX_SUCCESS; }

class MerxSetupTest : public platformtest::PlatformTest {
 protected:
  // The functions named by "Entering" lines of the log past its first
  // skip characters, in order.
  std::vector<std::string> Entered(size_t skip) {
    std::vector<std::string> names;
    const std::string log = DriverLog().substr(skip);
    const std::string marker = "Entering ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
      at += marker.size();
      names.push_back(log.substr(at, log.find('\n', at) - at));
    }
    return names;
  }
};

TEST_F(MerxSetupTest, EveryDeviceIdMapsToItsMacTypeAndRegisterTable) {
  for (const merx_device& device : merx_device_list) {
    merx_hw hw = Record(device.device_id);
    ASSERT_EQ(merx_set_mac_type(&hw), MERX_SUCCESS) << std::hex << device.device_id;
    EXPECT_EQ(hw.mac.type, device.mac_type) << std::hex << device.device_id;
    EXPECT_EQ(hw.mvals, kMvalsOf.at(device.mac_type)->data()) << std::hex << device.device_id;
  }
  // The card itself, and a virtual function of T314 (the T314 table).
  merx_hw card = Record(HWX_T312_SFP_DEVICE_ID);
  merx_set_mac_type(&card);
  EXPECT_EQ(card.mac.type, merx_mac_T312EB);
  EXPECT_EQ(card.mvals[MERX_MVALS_EEC], 0x10010u);
}

TEST_F(MerxSetupTest, RegisterTablesDifferOnlyWhereTheGenerationsMoveRegisters) {
  for (UINT32 i = 0; i < MERX_MVALS_COUNT; ++i) {
    const bool sdpBits = i >= MERX_MVALS_SDP0_GPIEN && i <= MERX_MVALS_EICR_GPI_SDP2;
    const bool lateRegisters = i >= MERX_MVALS_CIAA;
    const bool movedByEma = i <= MERX_MVALS_FWSM;
    EXPECT_EQ(merx_mvals_base[i] != merx_mvals_T314[i], sdpBits) << i;
    EXPECT_EQ(merx_mvals_T314[i] != merx_mvals_T315[i], lateRegisters) << i;
    EXPECT_EQ(merx_mvals_T315EM_x[i], merx_mvals_T315[i]) << i;
    EXPECT_EQ(merx_mvals_T315EM_a[i] != merx_mvals_T315EM_x[i], movedByEma) << i;
  }
  EXPECT_EQ(merx_mvals_T315EM_a[MERX_MVALS_EEC], 0x15FF8u);
  EXPECT_EQ(merx_mvals_T315[MERX_MVALS_I2CCTL], 0x15F5Cu);
  EXPECT_EQ(merx_mvals_base[MERX_MVALS_I2CCTL], 0x28u);
}

TEST_F(MerxSetupTest, ForeignVendorChangesNothing) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  merx_hw hw = Record(HWX_T312_SFP_DEVICE_ID, HWX_MODULE4_VENDOR_ID);
  hw.mac.type = merx_mac_T311EB;
  hw.mvals = merx_mvals_T315.data();
  EXPECT_EQ(merx_set_mac_type(&hw), MERX_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(hw.mac.type, merx_mac_T311EB);
  EXPECT_EQ(hw.mvals, merx_mvals_T315.data());
  EXPECT_THAT(DriverLog(), HasSubstr("merx_set_mac_type: Unsupported vendor id: 1f3b\n"));
  EXPECT_THAT(DriverLog(), Not(HasSubstr("found mac")));
}

TEST_F(MerxSetupTest, UnknownDeviceKeepsTheTypeButGetsTheBaseTable) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  merx_hw hw = Record(0x7399);
  hw.mac.type = merx_mac_T311EB;
  EXPECT_EQ(merx_set_mac_type(&hw), MERX_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_EQ(hw.mac.type, merx_mac_T311EB);
  EXPECT_EQ(hw.mvals, merx_mvals_base.data());
  EXPECT_THAT(DriverLog(), HasSubstr("merx_set_mac_type: Unsupported device id: 7399\n"));
  EXPECT_THAT(DriverLog(),
              HasSubstr("merx_set_mac_type: merx_set_mac_type found mac: 1, returns: -11\n"));
}

TEST_F(MerxSetupTest, KnownDeviceReportsItsType) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  merx_hw hw = Record(HWX_T312_SFP_DEVICE_ID);
  EXPECT_EQ(merx_set_mac_type(&hw), MERX_SUCCESS);
  EXPECT_THAT(DriverLog(),
              HasSubstr("merx_set_mac_type: merx_set_mac_type found mac: 2, returns: 0\n"));
}

TEST_F(MerxSetupTest, SharedCodeRefusesUnsupportedRecordsAndLeavesTheTablesEmpty) {
  struct Case {
    const char* what;
    merx_hw hw;
    const UINT32* mvals;
  };
  merx_hw corrupt = Record(HWX_T312_SFP_DEVICE_ID, 0x1234);
  corrupt.mac.type = merx_num_macs;
  Case cases[] = {
      {"foreign vendor", Record(HWX_T312_SFP_DEVICE_ID, 0x1234), nullptr},
      {"unknown device", Record(HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID), merx_mvals_base.data()},
      {"type beyond the last", corrupt, nullptr},
  };
  for (Case& c : cases) {
    const merx_mac_type type = c.hw.mac.type;
    EXPECT_EQ(merx_init_shared_code(&c.hw), MERX_ERR_DEVICE_NOT_SUPPORTED) << c.what;
    EXPECT_EQ(c.hw.mac.type, type) << c.what;
    EXPECT_EQ(c.hw.mvals, c.mvals) << c.what;
    EXPECT_EQ(c.hw.mac.max_link_up_time, 90u) << c.what;
    EXPECT_EQ(c.hw.phy.sfp_type, merx_sfp_type_da_cu) << c.what << ": no filler ran";
    EXPECT_EQ(merx_init_hw(&c.hw), MERX_OP_NOT_AVAILABLE) << c.what;
  }
}

TEST_F(MerxSetupTest, EachGenerationRunsItsInitialisersInOrder) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY);
  for (const auto& [type, chain] : kChainOf) {
    const merx_device* device = nullptr;
    for (const merx_device& candidate : merx_device_list)
      if (candidate.mac_type == type) device = &candidate;
    ASSERT_NE(device, nullptr);
    const size_t logged = DriverLog().size();
    merx_hw hw = Record(device->device_id);
    // A slot the generic MAC filler empties shows whether it ran.
    hw.mac.ops.reset_hw = StubReset;
    EXPECT_EQ(merx_init_shared_code(&hw), MERX_SUCCESS) << type;
    EXPECT_EQ(hw.mac.max_link_up_time, 90u);

    std::vector<std::string> expected = {"merx_init_shared_code", "merx_set_mac_type"};
    expected.insert(expected.end(), chain.begin(), chain.end());
    EXPECT_THAT(Entered(logged), ElementsAreArray(expected)) << "MAC type " << type;

    const bool physical = chain != kVf;
    // The generic filler empties the slot and T312 then fills its own; the
    // virtual-function initialiser installs the VF's.
    if (physical) {
      EXPECT_NE(hw.mac.ops.reset_hw, StubReset) << type;
    } else {
      EXPECT_EQ(hw.mac.ops.reset_hw, merx_reset_hw_vf) << type;
    }
    EXPECT_EQ(hw.phy.sfp_type == merx_sfp_type_unknown, physical) << type;
  }
}

}  // namespace

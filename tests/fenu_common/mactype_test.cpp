// The 100G family's MAC type from the PCI identity, and the VF test.
#include <gtest/gtest.h>

#include "hwx/hwxids.h"
#include "module7/fenu_common.h"

namespace fenu_mactype {

// Feeds the shared code one vendor and device pair at a time and checks the status, MAC type, FPGA
// flag and VF answer derived from it, with a bare hardware structure and no simulated card.
TEST(FenuMacType, TheIdentityDecidesTheMacType) {
  const struct {
    UINT16 vendor;
    UINT16 device;
    fenu_status_code status;
    fenu_mac_type mac;
    BOOLEAN fpga;
    bool vf;
  } cases[] = {
      {HWX_MAKER_VENDOR_ID, HWX_FENU_FPGA_DEVICE_ID, FENU_SUCCESS, FENU_MAC_FPGA, TRUE, false},
      {HWX_MAKER_VENDOR_ID, HWX_FENU_FPGA_VF_DEVICE_ID, FENU_SUCCESS, FENU_MAC_FPGA, TRUE, true},
      {HWX_MAKER_VENDOR_ID, 0x7C01, FENU_SUCCESS, FENU_MAC_GENERIC, FALSE, false},
      {0x1F3B, HWX_FENU_FPGA_DEVICE_ID, FENU_ERR_DEVICE_NOT_SUPPORTED, FENU_MAC_UNKNOWN, FALSE,
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.vendor << ":" << test.device);
    // A fresh zeroed structure per case, so no MAC type or FPGA flag left by the previous identity
    // can satisfy the next one.
    fenu_hw hw{};
    hw.vendor_id = test.vendor;
    hw.device_id = test.device;
    EXPECT_EQ(fenu_set_mac_type(&hw), test.status);
    EXPECT_EQ(hw.mac_type, test.mac);
    EXPECT_EQ(hw.is_fpga, test.fpga);
    EXPECT_EQ(fenu_is_vf(&hw), test.vf);
  }
}

}  // namespace fenu_mactype

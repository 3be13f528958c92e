// The 100G capability lists: each element into the device's or the
// function's records, unknown and out-of-range elements skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module7/fenu_common.h"
#include "module7/fenu_type.h"

namespace fenu_capabilities {

// Rows in the tests are written in member order: {19, 8, 32, 0} is capability 19, number 8,
// logical id 32, physical id 0.
struct Element {
  UINT16 capability;
  UINT32 number;
  UINT32 logical_id;
  UINT32 physical_id;
};

// The elements as the firmware lays them out, 32 bytes each.
std::vector<UINT8> List(const std::vector<Element>& elements) {
  // The vector starts zeroed, so bytes 2-3 and 16-31 of each element, which nothing below writes,
  // stay 0.
  std::vector<UINT8> bytes(32 * elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    UINT8* at = bytes.data() + 32 * i;
    // The values go in with the host's byte order, so the layout holds on a little-endian host.
    std::memcpy(at, &elements[i].capability, 2);
    std::memcpy(at + 4, &elements[i].number, 4);
    std::memcpy(at + 8, &elements[i].logical_id, 4);
    std::memcpy(at + 12, &elements[i].physical_id, 4);
  }
  return bytes;
}

TEST(FenuCapabilities, KnownElementsLandInTheirFieldsAndOthersAreSkipped) {
  // The unknown 300 stands between two known elements: the port count from 114 is right only if
  // the parser steps over it and goes on.
  const std::vector<UINT8> list = List({{65, 64, 0, 128}, {300, 9, 9, 9}, {114, 2, 0, 0}});
  fenu_hw hw{};
  fenu_parse_discover_capabilities(&hw, list.data(), 3, fenu_aqc_opc_list_func_capabilities);
  EXPECT_EQ(hw.func_caps.common_cap.num_rx_q, 64u);
  EXPECT_EQ(hw.func_caps.common_cap.rx_q_first_id, 128u);
  EXPECT_EQ(hw.num_logical_ports, 2);
  EXPECT_EQ(hw.dev_caps.common_cap.num_rx_q, 0u) << "the function's list";

  fenu_hw other{};
  fenu_parse_discover_capabilities(&other, list.data(), 3, 0x0001);
  EXPECT_EQ(other.func_caps.common_cap.num_rx_q, 0u) << "not a capability list";
  EXPECT_EQ(other.num_logical_ports, 0);
}

TEST(FenuCapabilities, TheDeviceAndTheFunctionListsDiffer) {
  // Both opcodes parse this one list, so the differences come from the opcode alone. Element 69
  // gives the device 100 filters, but the function 100 guaranteed and 200 best effort.
  const std::vector<UINT8> list = List({{19, 8, 32, 0},
                                        {23, 5, 0, 0},
                                        {69, 100, 200, 0},
                                        {8, 3, 7, 0x5},
                                        {24, 1, 0xF, 8},
                                        {97, 0, 0, 11},
                                        {97, 0, 0, 12},
                                        {99, 2, 1, 1},
                                        {100, 0x1234, 0x5, 0},
                                        {242, 1, 0, 0}});
  const UINT32 count = static_cast<UINT32>(list.size() / 32);
  fenu_hw dev{};
  fenu_parse_discover_capabilities(&dev, list.data(), count, fenu_aqc_opc_list_dev_capabilities);
  fenu_hw func{};
  fenu_parse_discover_capabilities(&func, list.data(), count, fenu_aqc_opc_list_func_capabilities);

  EXPECT_EQ(dev.dev_caps.num_vfs_exposed, 8u);
  EXPECT_EQ(dev.dev_caps.num_vsi_allocated_to_host, 5u);
  EXPECT_EQ(dev.dev_caps.num_flow_director_filters, 100u);
  EXPECT_EQ(func.func_caps.num_allocated_vfs, 8u);
  EXPECT_EQ(func.func_caps.vf_base_id, 32u);
  EXPECT_EQ(func.func_caps.guaranteed_num_vsi, 5u);
  EXPECT_EQ(func.func_caps.pm_filters_guaranteed, 100u);
  EXPECT_EQ(func.func_caps.pm_filters_best_effort, 200u);

  // Element 8 has different ids to tell its sources apart: the three flags below follow physical
  // id 0x5, binary 101, while logical id 7, binary 111, would suggest all three.
  const fenu_hw_common_capabilities& caps = dev.dev_caps.common_cap;
  EXPECT_EQ(caps.num_wol_proxy_filters, 3u);
  EXPECT_TRUE(caps.apm_wol_support);
  EXPECT_FALSE(caps.acpi_prog_method);
  EXPECT_TRUE(caps.proxy_support);
  EXPECT_TRUE(caps.dcb);
  EXPECT_EQ(caps.active_tc_bitmap, 0xFu);
  EXPECT_EQ(caps.maxtc, 8u);
  EXPECT_TRUE(caps.led[11]);
  EXPECT_EQ(caps.mdio_mode, 0u) << "an MDIO element whose number is not 1 says nothing";
  // The number fills the low 32 bits and the logical id the high 32: 0x1234 and 0x5.
  EXPECT_EQ(caps.wr_csr_prot, 0x0000000500001234u);
  EXPECT_TRUE(caps.mgmt_cem);
}

}  // namespace fenu_capabilities

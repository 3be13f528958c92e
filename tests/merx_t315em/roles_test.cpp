// The T315 system-on-chip variants' device roles: the role table as data,
// and per role on the simulated card the slots the initialisers install,
// the media, the PHY type, the capabilities and the physical layer.
#include <gtest/gtest.h>

#include <set>

#include "casenames.h"
#include "module3/merx_devices.h"
#include "module3/merx_link.h"
#include "module3/merx_t314.h"
#include "module3/merx_t315.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

using role = merx_t315em_role;

// Checks the driver's role table against its device list, then runs the expected result of each
// RoleCases row on a simulated card. The first test needs no card and looks for contradictions
// between the columns of merx_t315em_roles. The second starts a board by device ID and compares
// the installed slots before and after the PHY initialiser. The rows of RoleCases are written by
// hand and nothing ties them to the role table, so a new device needs a row added in both places
// to be covered fully.
TEST(T315emRoleTable, EveryPhysicalFunctionOfTheVariantsHasOneRowThatFitsItsMedia) {
  std::set<UINT16> ids;
  for (const merx_t315em_role_row& row : merx_t315em_roles) {
    // The insert fails on a repeated ID, so two rows for one device are caught here, while the
    // filled set serves the reverse check at the end.
    EXPECT_TRUE(ids.insert(row.device_id).second) << std::hex << row.device_id;
    // A row whose ID the device list assigns to another MAC type would never fit these variants.
    const merx_mac_type type = merx_device_mac_type(row.device_id);
    EXPECT_TRUE(type == merx_mac_T315EM_x || type == merx_mac_T315EM_a)
        << std::hex << row.device_id;
    const merx_media_type media = merx_device_media(row.device_id);
    SCOPED_TRACE(row.device_id);
    // The identification that sets a PHY type has one.
    EXPECT_EQ(row.identify == merx_t315em_identify::fixed,
              row.phy_type == merx_phy_t315em_kr || row.phy_type == merx_phy_t315em_kx4 ||
                  row.phy_type == merx_phy_fw);
    // Holds in one direction only: a copper board may be identified in another way, as the
    // firmware PHY board is.
    if (row.identify == merx_t315em_identify::generic_phy) {
      EXPECT_EQ(media, merx_media_type_copper);
    }
    // Flow control inside the internal PHY makes sense for backplane media only, so no fibre or
    // copper row may ask for it.
    if (row.fc_in_phy) {
      EXPECT_EQ(media, merx_media_type_backplane);
    }
    // A PHY run by the firmware is shared with it, so such a role has to use the token as well,
    // and its MDIO clock bit is forced on.
    if (row.firmware_phy) {
      EXPECT_TRUE(row.phy_token);
      EXPECT_EQ(row.mdio_speed, merx_mdio_speed::set);
    }
    // An equality, so it fails both for a slot without the enable and disable step and for that
    // step without a slot.
    EXPECT_EQ(row.setup_eee_slot, row.eee == merx_t315em_eee::enable_disable);
    // Only variant a expects an interface selection and has a register
    // path of its own.
    if (type == merx_mac_T315EM_x) {
      EXPECT_EQ(row.expected_mng_if_sel, 0u);
      EXPECT_FALSE(row.register_sideband);
      EXPECT_FALSE(row.phy_token);
    }
    // The FPGA flag and the FPGA role have to agree both ways.
    EXPECT_EQ(row.role == role::fpga, merx_device_has_flag(row.device_id, MERX_DEVICE_FPGA));
  }
  // The reverse direction: a device added to the list without a role row fails here.
  for (const merx_device& device : merx_device_list)
    if (device.mac_type == merx_mac_T315EM_x || device.mac_type == merx_mac_T315EM_a) {
      EXPECT_TRUE(ids.contains(device.device_id)) << std::hex << device.device_id;
    }
}

// One expected outcome per device. A nullptr does not mean the same in every column: in fc_autoneg
// and setup_link it skips the comparison, while in setup_fc it is compared and demands an empty
// slot, as the fibre roles of variant a do.
struct RoleCase {
  UINT16 device;
  merx_media_type media;
  merx_phy_type phy;  // after the PHY initialiser
  MERX_STATUS init;   // the PHY initialiser's answer
  // The column types are taken from the slots themselves, so a function whose signature does not
  // fit its slot fails to compile.
  decltype(merx_mac_operations::setup_fc) setup_fc;
  decltype(merx_mac_operations::fc_autoneg) fc_autoneg;  // nullptr: the generation's own
  decltype(merx_mac_operations::read_ocfx_sb_reg) sideband;
  decltype(merx_mac_operations::acquire_swfw_sync) acquire;
  // Tells only whether the slot is filled, not with which function.
  bool setup_eee;
  decltype(merx_mac_operations::setup_link) setup_link;  // after the PHY initialiser
  merx_link_speed speed;
  bool autoneg;
  // The whole mask is compared, so a role that gains or loses one layer bit fails.
  UINT32 layer;
};

constexpr merx_link_speed k10G = MERX_LINK_SPEED_10GB_FULL;
constexpr merx_link_speed k1G = MERX_LINK_SPEED_1GB_FULL;
constexpr merx_link_speed k2_5G = MERX_LINK_SPEED_2_5GB_FULL;

std::vector<RoleCase> RoleCases() {
  const auto x_sb = merx_read_ocfx_sb_reg_t315;
  // Not used by the whole of variant a: the SGMII boards 0x7373 and 0x7374 keep the register path
  // of x_sb, though their semaphores are a_sync.
  const auto a_sb = merx_read_ocfx_sb_reg_t315a;
  const auto x_sync = merx_acquire_swfw_sync_T315em;
  const auto a_sync = merx_acquire_swfw_sync_T315a;
  const auto fc = merx_setup_fc_T315em;
  const auto fc_copper = merx_setup_fc_generic;
  // The backplane roles of variant a, SGMII included, pair this with an_a, while its fibre roles
  // have an_fiber and no set-up function at all.
  const auto fc_a = merx_setup_fc_backplane_t315em_a;
  const auto an_a = merx_fc_autoneg_backplane_t315em_a;
  const auto an_fiber = merx_fc_autoneg_fiber_t315em_a;
  const auto fiber = merx_setup_mac_link_multispeed_fiber;
  constexpr merx_media_type bp = merx_media_type_backplane;
  constexpr merx_media_type fi = merx_media_type_fiber;
  constexpr merx_media_type cu = merx_media_type_copper;
  constexpr merx_media_type none = merx_media_type_unknown;
  // What the PHY initialiser answers for an empty cage. Not every fibre role reports it: 0x7376
  // and 0x7377 expect 0.
  constexpr MERX_STATUS absent = MERX_ERR_SFP_NOT_PRESENT;
  return {
      // variant x
      {0x7360, bp, merx_phy_t315em_kr, 0, fc, nullptr, x_sb, x_sync, true, nullptr, k10G | k1G,
       true, 0xA00},
      {0x7361, bp, merx_phy_t315em_kx4, 0, fc, nullptr, x_sb, x_sync, false, nullptr,
       k10G | k2_5G | k1G, true, 0x280},
      {0x7362, bp, merx_phy_t315em_kr, 0, fc, nullptr, x_sb, x_sync, false, nullptr, k10G | k1G,
       true, 0xA00},
      {0x7363, fi, merx_phy_unknown, absent, fc, nullptr, x_sb, x_sync, false, fiber, k10G, false,
       0},
      {0x7364, cu, merx_phy_t315em_ext_t, 0, fc_copper, nullptr, x_sb, x_sync, false,
       merx_setup_mac_link_t_T315em, k10G | k1G, true, 0x7},
      {0x7365, cu, merx_phy_tn, 0, fc_copper, nullptr, x_sb, x_sync, false,
       merx_setup_mac_link_t_T315em, k10G | k1G, true, 0},
      {0x7366, none, merx_phy_unknown, 0, fc, nullptr, x_sb, x_sync, false, nullptr, k1G, false, 0},
      // variant a
      {0x7370, bp, merx_phy_t315em_kr, 0, fc_a, an_a, a_sb, a_sync, true, nullptr, k10G | k1G, true,
       0xA00},
      {0x7371, bp, merx_phy_t315em_kr, 0, fc_a, an_a, a_sb, a_sync, true, nullptr, k1G, true,
       0xA00},
      {0x7372, fi, merx_phy_unknown, absent, nullptr, an_fiber, a_sb, a_sync, false, fiber, k10G,
       false, 0},
      {0x7373, bp, merx_phy_sgmii, 0, fc_a, an_a, x_sb, a_sync, false, merx_setup_sgmii, k1G, true,
       0},
      {0x7374, bp, merx_phy_sgmii, 0, fc_a, an_a, x_sb, a_sync, false, merx_setup_sgmii, k1G, true,
       0},
      {0x7375, cu, merx_phy_t315em_ext_t, 0, fc_copper, nullptr, a_sb, a_sync, false,
       merx_setup_mac_link_t_T315em, k10G | k1G, true, 0x7},
      {0x7376, fi, merx_phy_unknown, 0, nullptr, an_fiber, a_sb, a_sync, false, fiber, k10G, false,
       0},
      {0x7377, fi, merx_phy_unknown, 0, nullptr, an_fiber, a_sb, a_sync, false, fiber, k10G, false,
       0},
      {0x7378, fi, merx_phy_cs4227, absent, nullptr, an_fiber, a_sb, a_sync, false, fiber, k10G,
       false, 0},
      {0x7379, cu, merx_phy_fw, 0, merx_fc_autoneg_fw, merx_fc_autoneg_sgmii_t315em_a, a_sb, a_sync,
       false, merx_setup_sgmii_fw, MERX_LINK_SPEED_10_FULL | MERX_LINK_SPEED_100_FULL | k1G, true,
       0x8006},
      {0x737B, none, merx_phy_unknown, 0, fc, nullptr, a_sb, a_sync, false, nullptr, k10G | k1G,
       true, 0},
      {0x737D, none, merx_phy_unknown, 0, fc, nullptr, a_sb, a_sync, false, nullptr, k1G, false, 0},
  };
}

class T315emRolesTest : public T315emTest, public testing::WithParamInterface<RoleCase> {};

// The order matters: the MAC slots are compared as Start leaves them, then the PHY initialiser
// runs, and only after it are the PHY type, the link set-up, the capabilities and the layer final.
TEST_P(T315emRolesTest, TheRoleGetsItsSlotsMediaPhyCapabilitiesAndLayer) {
  const RoleCase& c = GetParam();
  {
    Start(c.device);
    const merx_mac_operations& mac = hw_.mac.ops;
    EXPECT_EQ(mac.get_media_type(&hw_), c.media);
    // Compared without a null check, so a row with nullptr really expects no function here.
    EXPECT_EQ(mac.setup_fc, c.setup_fc);
    if (c.fc_autoneg != nullptr) {
      EXPECT_EQ(mac.fc_autoneg, c.fc_autoneg);
    }
    EXPECT_EQ(mac.read_ocfx_sb_reg, c.sideband);
    EXPECT_EQ(mac.acquire_swfw_sync, c.acquire);
    EXPECT_EQ(mac.setup_eee != nullptr, c.setup_eee);
    EXPECT_EQ(mac.reset_hw, merx_reset_hw_T315em);
    EXPECT_EQ(hw_.bus.type, merx_bus_type_internal);
    EXPECT_EQ(hw_.phy.ops.init, merx_init_phy_ops_T315em);

    // An error is a valid outcome for an empty cage, and the checks below go on because the
    // capabilities and the layer have to be answered even then.
    EXPECT_EQ(hw_.phy.ops.init(&hw_), c.init);
    EXPECT_EQ(hw_.phy.type, c.phy);
    if (c.setup_link != nullptr) {
      EXPECT_EQ(mac.setup_link, c.setup_link);
    }
    merx_link_speed speed = 0;
    // Starts as the opposite of the expected value, so a call that never writes it fails. The
    // speed starts at 0 for the same reason, as no row expects 0.
    bool autoneg = !c.autoneg;
    EXPECT_EQ(merx_get_link_capabilities(&hw_, &speed, &autoneg), MERX_SUCCESS);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(autoneg, c.autoneg);
    // Not narrowed by the speeds on offer: 0x7371 has 1 Gb/s alone and still expects the 0xA00 of
    // 0x7370.
    EXPECT_EQ(merx_get_supported_physical_layer(&hw_), c.layer);
  }
}

INSTANTIATE_TEST_SUITE_P(Roles, T315emRolesTest, testing::ValuesIn(RoleCases()),
                         [](const testing::TestParamInfo<RoleCase>& info) {
                           // The device ID becomes the test's name, and GoogleTest wants those
                           // names unique, so a device can have one row only.
                           return casenames::Hex("Device", info.param.device);
                         });

}  // namespace
}  // namespace t315emtest

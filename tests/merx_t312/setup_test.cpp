// The T312 set-up on each media role: the operation tables, media type,
// capabilities and physical layer the port ends with, the empty cage, and
// the record's sizes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "module3/merx_hostif.h"
#include "module3/merx_i2c.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_records.h"
#include "module3/merx_phy.h"
#include "module3/merx_rx_addr.h"
#include "module3/merx_sdp_bypass.h"
#include "slottable.h"
#include "t312test.h"

namespace t312test {
namespace {

using SetupLink = MERX_STATUS (*)(merx_hw*, merx_link_speed, bool);
using Capabilities = MERX_STATUS (*)(merx_hw*, merx_link_speed*, bool*);

// Each row pairs a device ID with what the record must hold once Start has run. media, phy, sfp
// and the two function pointers are compared directly; speeds, autoneg and layer are compared with
// what the dispatch calls answer.
struct RoleCase {
  // Also becomes the test's name, so two rows must still differ once every character other than a
  // letter or digit has turned into an underscore.
  const char* what;
  UINT16 device;
  merx_media_type media;
  merx_phy_type phy;
  merx_sfp_type sfp;
  SetupLink setup_link;
  Capabilities capabilities;
  // True requires both disable_tx_laser and flap_tx_laser to be filled, false requires both to be
  // null.
  bool laser;
  merx_link_speed speeds;
  bool autoneg;
  UINT32 layer;
};

// The sfp column also decides the PHY reset check: copper is the only row with
// merx_sfp_type_unknown, so it is the only one that must keep its reset slot. A new row whose
// module is merely absent needs merx_sfp_type_not_present, or the test will demand a reset
// function.
const RoleCase kRoles[] = {
    {"SFP+ with an SR module", HWX_T312_SFP_DEVICE_ID, merx_media_type_fiber, merx_phy_sfp_varek,
     merx_sfp_type_srlr_core0, merx_setup_mac_link_T312, merx_get_link_capabilities_T312, true,
     MERX_LINK_SPEED_10GB_FULL, false, MERX_PHYSICAL_LAYER_10GBASE_SR},
    {"fixed-speed fibre", HWX_T312_FIXED_FIBER_DEVICE_ID, merx_media_type_fiber_fixed,
     merx_phy_none, merx_sfp_type_not_present, merx_setup_mac_link_multispeed_fiber,
     merx_get_link_capabilities_T312, false, MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL,
     true, 0},
    {"LCO fibre", HWX_T312_LCO_DEVICE_ID, merx_media_type_fiber_lco, merx_phy_none,
     merx_sfp_type_not_present, merx_setup_mac_link_T312, merx_get_link_capabilities_T312, false,
     MERX_LINK_SPEED_10GB_FULL, false, 0},
    {"backplane", HWX_T312_BACKPLANE_DEVICE_ID, merx_media_type_backplane, merx_phy_none,
     merx_sfp_type_not_present, merx_setup_mac_link_gearlok, merx_get_link_capabilities_T312, false,
     MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL, true,
     MERX_PHYSICAL_LAYER_10GBASE_KR | MERX_PHYSICAL_LAYER_1000BASE_KX |
         MERX_PHYSICAL_LAYER_10GBASE_KX4},
    {"CX4", HWX_T312_CX4_DEVICE_ID, merx_media_type_cx4, merx_phy_none, merx_sfp_type_not_present,
     merx_setup_mac_link_T312, merx_get_link_capabilities_T312, false, MERX_LINK_SPEED_10GB_FULL,
     false, MERX_PHYSICAL_LAYER_10GBASE_CX4},
    {"copper", HWX_T312_COPPER_DEVICE_ID, merx_media_type_copper, merx_phy_tn,
     merx_sfp_type_unknown, merx_setup_copper_link_T312, merx_get_copper_link_capabilities_generic,
     false, MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_100_FULL, true,
     MERX_PHYSICAL_LAYER_10GBASE_T | MERX_PHYSICAL_LAYER_1000BASE_T |
         MERX_PHYSICAL_LAYER_100BASE_TX},
};

// TEST_P needs a fixture with a parameter interface, so the role table has its own class, while
// the single-case tests use this plain one.
class MerxT312SetupTest : public T312Test {};
class MerxT312RoleTest : public T312Test, public ::testing::WithParamInterface<RoleCase> {};

// Runs the whole set-up for one row, then checks the record from two sides: the slots as stored,
// and the answers that come back when the dispatch layer calls through them.
TEST_P(MerxT312RoleTest, EachRoleGetsItsMediaSlotsAndCapabilities) {
  const RoleCase& c = GetParam();
  // An assertion, because the checks below mean nothing on a record whose initialiser failed.
  ASSERT_EQ(Start(RoleConfig(c.device)), MERX_SUCCESS);
  EXPECT_EQ(merx_get_media_type(&hw_), c.media);
  EXPECT_EQ(hw_.phy.type, c.phy);
  EXPECT_EQ(hw_.phy.sfp_type, c.sfp);
  EXPECT_EQ(hw_.mac.ops.setup_link, c.setup_link);
  EXPECT_EQ(hw_.mac.ops.get_link_capabilities, c.capabilities);
  EXPECT_EQ(hw_.mac.ops.disable_tx_laser != nullptr, c.laser);
  EXPECT_EQ(hw_.mac.ops.flap_tx_laser != nullptr, c.laser);
  // A module, or its absence, takes the PHY reset away.
  EXPECT_EQ(hw_.phy.ops.reset == nullptr, c.sfp != merx_sfp_type_unknown);

  merx_link_speed speeds = 0;
  // Starts as the opposite of the expected answer, so a capabilities call that succeeds without
  // writing the flag is caught. speeds starts at 0 for the same reason, as each row expects at
  // least one speed.
  bool autoneg = !c.autoneg;
  EXPECT_EQ(merx_get_link_capabilities(&hw_, &speeds, &autoneg), MERX_SUCCESS);
  EXPECT_EQ(speeds, c.speeds);
  EXPECT_EQ(autoneg, c.autoneg);
  EXPECT_EQ(merx_get_supported_physical_layer(&hw_), c.layer);
}

// ValuesIn makes one test of each row, so a role added to kRoles is covered without further code.
INSTANTIATE_TEST_SUITE_P(Roles, MerxT312RoleTest, ::testing::ValuesIn(kRoles),
                         [](const ::testing::TestParamInfo<RoleCase>& info) {
                           std::string name = info.param.what;
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name: "SFP+ with an SR module" becomes "SFP__with_an_SR_module". The
                           // cast keeps a negative char out of isalnum, where it would be
                           // undefined behaviour.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The slots the generation's initialiser fills whatever the port's media,
// and the function each holds.
struct SlotRow {
  const char* slot;
  // The slots have different function pointer types, so a row names its slot by byte offset, which
  // lets one loop read any of the tables.
  size_t offset;
  const char* function;
  // Held as an integer, so that functions of unlike signatures fit in one array and compare with a
  // plain equality.
  uintptr_t address;
};
// Builds a row from one spelling of the slot and function, so the printed names cannot drift from
// the offset and address. slot and fn are turned into strings unexpanded, while Ops is expanded
// first, which is why a one-letter macro can stand for the table type.
#define SLOT(Ops, slot, fn) \
  { #slot, offsetof(Ops, slot), #fn, cardtest::AddressOf(fn) }
// Has to stay defined until the last row of the table below, since SLOT expands it there.
#define M merx_mac_operations
// setup_link, get_link_capabilities and the laser slots are left out on purpose of this list: they
// change with the media, and kRoles checks them for each role.
const SlotRow kMacSlots[] = {
    SLOT(M, reset_hw, merx_reset_hw_T312),
    SLOT(M, start_hw, merx_start_hw_T312),  // a revision other than 0
    SLOT(M, enable_relaxed_ordering, merx_enable_relaxed_ordering_gen2),
    SLOT(M, get_media_type, merx_get_media_type_T312),
    SLOT(M, get_supported_physical_layer, merx_get_supported_physical_layer_T312),
    SLOT(M, disable_sec_rx_path, merx_disable_sec_rx_path_generic),
    SLOT(M, enable_sec_rx_path, merx_enable_sec_rx_path_generic),
    SLOT(M, enable_rx_dma, merx_enable_rx_dma_T312),
    SLOT(M, read_analog_reg8, merx_read_analog_reg8_T312),
    SLOT(M, write_analog_reg8, merx_write_analog_reg8_T312),
    SLOT(M, get_san_mac_addr, merx_get_san_mac_addr_generic),
    SLOT(M, set_san_mac_addr, merx_set_san_mac_addr_generic),
    SLOT(M, get_device_caps, merx_get_device_caps_generic),
    SLOT(M, get_wwn_prefix, merx_get_wwn_prefix_generic),
    SLOT(M, get_fcoe_boot_status, merx_get_fcoe_boot_status_generic),
    SLOT(M, prot_autoc_read, prot_autoc_read_T312),
    SLOT(M, prot_autoc_write, prot_autoc_write_T312),
    SLOT(M, set_qpart, merx_set_qpart_generic),
    SLOT(M, set_qpart_san_mac, merx_set_qpart_san_mac_generic),
    SLOT(M, clear_qpart, merx_clear_qpart_generic),
    SLOT(M, insert_mac_addr, merx_insert_mac_addr_generic),
    SLOT(M, set_vfta, merx_set_vfta_generic),
    SLOT(M, set_vlvf, merx_set_vlvf_generic),
    SLOT(M, clear_vfta, merx_clear_vfta_generic),
    SLOT(M, init_uta_tables, merx_init_uta_tables_generic),
    SLOT(M, setup_sfp, merx_setup_sfp_modules_T312),
    SLOT(M, set_mac_anti_spoofing, merx_set_mac_anti_spoofing),
    SLOT(M, set_vlan_anti_spoofing, merx_set_vlan_anti_spoofing),
    SLOT(M, check_link, merx_check_mac_link_generic),
    SLOT(M, setup_rxpba, merx_set_rxpba_generic),
    SLOT(M, set_fw_drv_ver, merx_set_fw_drv_ver_generic),
    SLOT(M, get_thermal_sensor_data, merx_get_thermal_sensor_data_generic),
    SLOT(M, init_thermal_sensor_thresh, merx_init_thermal_sensor_thresh_generic),
    SLOT(M, bypass_rw, merx_bypass_rw_generic),
    SLOT(M, bypass_valid_rd, merx_bypass_valid_rd_generic),
    SLOT(M, bypass_set, merx_bypass_set_generic),
    SLOT(M, bypass_rd_eep, merx_bypass_rd_eep_generic),
    SLOT(M, get_rtrup2tc, merx_dcb_get_rtrup2tc_generic),
};
#undef M
#define E merx_eeprom_operations
const SlotRow kEepromSlots[] = {
    SLOT(E, read, merx_read_eeprom_T312),
    SLOT(E, read_buffer, merx_read_eeprom_buffer_T312),
    SLOT(E, get_protected_blocks, merx_get_protected_blocks_T312),
    SLOT(E, write, merx_write_eeprom_generic),
};
#undef E
#define P merx_phy_operations
// read_i2c_byte is the generic function on the SFP+ device this table is checked with. The QSFP
// role puts another one there, so these rows do not hold for every device ID.
const SlotRow kPhySlots[] = {
    SLOT(P, identify, merx_identify_phy_T312),
    SLOT(P, init, merx_init_phy_ops_T312),
    SLOT(P, read_i2c_byte, merx_read_i2c_byte_generic),
};
#undef P
#undef SLOT

// table must be the structure the rows' offsets were taken from, as nothing here checks it. A
// mismatch is an expectation, not an assertion, so one run lists every wrong slot.
void CheckSlots(const void* table, std::span<const SlotRow> rows, const char* what) {
  for (const SlotRow& row : rows)
    EXPECT_EQ(cardtest::SlotAt(table, row.offset), row.address)
        << what << "." << row.slot << " should be " << row.function;
}

TEST_F(MerxT312SetupTest, TheGenerationsSlotsAndSizesAreInPlace) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_SFP_DEVICE_ID);
  config.manageability.fwsm = 0x4;  // a firmware mode: the ARC subsystem is there
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  CheckSlots(&hw_.mac.ops, kMacSlots, "mac");
  CheckSlots(&hw_.eeprom.ops, kEepromSlots, "eeprom");
  CheckSlots(&hw_.phy.ops, kPhySlots, "phy");

  const merx_mac_info& mac = hw_.mac;
  EXPECT_EQ(mac.mcft_size, 128u);
  EXPECT_EQ(mac.vft_size, 128u);
  EXPECT_EQ(mac.num_rar_entries, 128u);
  EXPECT_EQ(mac.rar_highwater, 1u);
  EXPECT_EQ(mac.rx_pb_size, 512u);
  EXPECT_EQ(mac.max_rx_queues, 128u);
  EXPECT_EQ(mac.max_tx_queues, 128u);
  // Compared with the simulated card's own constant, so the record and the model have to agree on
  // the number of vectors.
  EXPECT_EQ(mac.max_msix_vectors, hwxsim::t312::kMsixVectors);
  EXPECT_TRUE(mac.arc_subsystem_valid);
  EXPECT_FALSE(mac.is_fpga);
}

TEST_F(MerxT312SetupTest, TheFpgaBoardLinksAt1GbWithoutAutoNegotiation) {
  ASSERT_EQ(Start(RoleConfig(HWX_T312_FPGA_DEVICE_ID)), MERX_SUCCESS);
  EXPECT_TRUE(hw_.mac.is_fpga);
  // fwsm keeps its default here, whereas the test above sets it to 0x4 and expects the flag to be
  // true.
  EXPECT_FALSE(hw_.mac.arc_subsystem_valid);
  merx_link_speed speeds = 0;
  // Starts true, so that the false expected below has to come from the call.
  bool autoneg = true;
  EXPECT_EQ(merx_get_link_capabilities(&hw_, &speeds, &autoneg), MERX_SUCCESS);
  EXPECT_EQ(speeds, MERX_LINK_SPEED_1GB_FULL);
  EXPECT_FALSE(autoneg);
}

TEST_F(MerxT312SetupTest, AnEmptyCageInitialisesWithNoModule) {
  // An empty cage is a normal state: the initialiser must succeed and still leave a usable
  // setup_link slot.
  EXPECT_EQ(Start(RoleConfig(HWX_T312_SFP_DEVICE_ID, true)), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.sfp_type, merx_sfp_type_not_present);
  EXPECT_EQ(hw_.phy.type, merx_phy_none);
  EXPECT_EQ(hw_.mac.ops.setup_link, merx_setup_mac_link_T312);
}

TEST_F(MerxT312SetupTest, AnUnsupportedModuleFailsTheInitialiser) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_SFP_DEVICE_ID);
  // Byte 37 is the first of the three maker bytes that SrModule fills; changing it alone is enough
  // to make the module foreign.
  config.modules[0]->identification[37] = 0x12;  // another maker
  config.nvm.assign(0x100, 0xFFFF);
  // Must follow the assign, which fills all 0x100 words with 0xFFFF and would overwrite this one.
  config.nvm[0x2C] = 0;  // device capabilities: only listed modules
  EXPECT_EQ(Start(config), MERX_ERR_SFP_NOT_SUPPORTED);
  // The failure is kept in the record as well as returned, so later code can tell a refused module
  // from an empty cage, which gives merx_phy_none.
  EXPECT_EQ(hw_.phy.type, merx_phy_sfp_unsupported);
}

TEST_F(MerxT312SetupTest, TheQsfpRoleSharesTheModuleBusThroughThePins) {
  // An SFP+ module in the QSFP+ cage answers on the bus, but the port does not
  // take it.
  EXPECT_EQ(Start(RoleConfig(HWX_T312_QSFP_DEVICE_ID)), MERX_ERR_SFP_NOT_SUPPORTED);
  EXPECT_TRUE(hw_.phy.qsfp_shared_i2c_bus);
  // Both byte accessors are swapped for T312 versions that ask for the bus through the pins around
  // each access; the plain SFP+ role keeps the generic read.
  EXPECT_EQ(hw_.phy.ops.read_i2c_byte, merx_read_i2c_byte_T312);
  EXPECT_EQ(hw_.phy.ops.write_i2c_byte, merx_write_i2c_byte_T312);
  EXPECT_EQ(merx_get_media_type(&hw_), merx_media_type_fiber_qsfp);
  // The pin requests of the port are let go after each access.
  EXPECT_EQ(Peek(MERX_ESDP) & MERX_ESDP_SDP0, 0u);
  // The request pin stays an output after release; only its level drops.
  EXPECT_EQ(Peek(MERX_ESDP) & MERX_ESDP_SDP0_DIR, MERX_ESDP_SDP0_DIR);

  // While port 1 holds the bus, port 0 waits for it in vain.
  merx_hw other = MerxRecord(1);
  // Port 1 raises its request on its own SDP0, and the grant shows on its SDP1, which the next
  // line reads.
  merx_write_reg(&other, MERX_ESDP, merx_read_reg(&other, MERX_ESDP) | MERX_ESDP_SDP0);
  // Without the grant port 1 would not hold the bus, and the failure expected from port 0 would
  // prove nothing.
  ASSERT_TRUE(merx_read_reg(&other, MERX_ESDP) & MERX_ESDP_SDP1);
  UINT8 byte = 0;
  EXPECT_EQ(merx_read_i2c_byte(&hw_, 0, MERX_I2C_EEPROM_DEV_ADDR, &byte), MERX_ERR_I2C);
  // A port that gives up must withdraw its request too, not only one that finished its access.
  EXPECT_EQ(Peek(MERX_ESDP) & MERX_ESDP_SDP0, 0u);
  // Once it is given back, port 0 reads the module.
  merx_write_reg(&other, MERX_ESDP, merx_read_reg(&other, MERX_ESDP) & ~MERX_ESDP_SDP0);
  EXPECT_EQ(merx_read_i2c_byte(&hw_, 0, MERX_I2C_EEPROM_DEV_ADDR, &byte), MERX_SUCCESS);
  // Identification byte 0 from SrModule. byte started at 0, so 3 shows that the module was really
  // read.
  EXPECT_EQ(byte, 3);
}

}  // namespace
}  // namespace t312test

// The 10G family's physical layer: PHY access over the MAC's MDIO registers
// (identification, reset, copper link set-up and power, firmware versions),
// the PHY initialisation script kept in the NVM, the bit-banged I2C bus of
// the pluggable optical modules, and the identification of SFP+ and QSFP+
// modules with the decision whether the port takes them.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_sff_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// MDIO access. The _mdi forms run the MDIO commands; the generic forms hold
// the port's PHY semaphore around them (-16 when it is not granted). -3 when
// a command does not complete.
MERX_STATUS merx_read_phy_reg_mdi(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                  UINT16* phy_data);
MERX_STATUS merx_write_phy_reg_mdi(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                   UINT16 phy_data);
MERX_STATUS merx_read_phy_reg_generic(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                      UINT16* phy_data);
MERX_STATUS merx_write_phy_reg_generic(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                       UINT16 phy_data);

// ---------------------------------------------------------------------------
// PHY identification and reset.
merx_phy_type merx_get_phy_type_from_id(UINT32 phy_id);
// Reads phy.id (revision nibble cleared) and phy.revision.
MERX_STATUS merx_get_phy_id(merx_hw* hw);
// Moves phy.addr to the address; true when a PHY answers there.
bool merx_validate_phy_addr(merx_hw* hw, UINT32 phy_addr);
// True when a PHY answers at the address; its identifier and kind are then
// in phy.id and phy.type.
bool merx_probe_phy(merx_hw* hw, UINT16 phy_addr);
// Finds the port's PHY: 0, or -17 when no address answers (T315 then assumes
// its default PHY and answers 0).
MERX_STATUS merx_identify_phy_generic(merx_hw* hw);
// True when the manageability firmware forbids PHY resets.
bool merx_check_reset_blocked(merx_hw* hw);
// 0, or -15 when the PHY stays in reset; a blocked reset is not an error.
MERX_STATUS merx_reset_phy_generic(merx_hw* hw);
// Resets the NL PHY and runs the NVM's initialisation script for the module.
MERX_STATUS merx_reset_phy_nl(merx_hw* hw);
// The NVM's initialisation sequence for the module in phy.sfp_type: the
// offset of its list entry and of its script. -19 for a module without one,
// -20 when none is present, -21 when the NVM has no list.
MERX_STATUS merx_get_sfp_init_sequence_offsets(merx_hw* hw, UINT16* list_offset,
                                               UINT16* data_offset);

// ---------------------------------------------------------------------------
// Copper link.
MERX_STATUS merx_get_copper_link_capabilities_generic(merx_hw* hw, merx_link_speed* speed,
                                                      bool* autoneg);
MERX_STATUS merx_setup_phy_link_generic(merx_hw* hw);
MERX_STATUS merx_setup_phy_link_tnx(merx_hw* hw);
MERX_STATUS merx_setup_phy_link_speed_generic(merx_hw* hw, merx_link_speed speed,
                                              bool autoneg_wait_to_complete);
MERX_STATUS merx_check_phy_link_tnx(merx_hw* hw, merx_link_speed* speed, bool* link_up);
MERX_STATUS merx_set_copper_phy_power(merx_hw* hw, bool on);
MERX_STATUS merx_get_phy_firmware_version_generic(merx_hw* hw, UINT16* firmware_version);
MERX_STATUS merx_get_phy_firmware_version_tnx(merx_hw* hw, UINT16* firmware_version);
// The copper PHY's physical layers from its extended abilities (1.0xB).
UINT32 merx_get_copper_physical_layer(merx_hw* hw);
// -26 when the flagged copper PHY reports over temperature, else 0.
MERX_STATUS merx_tn_check_overtemp(merx_hw* hw);

// ---------------------------------------------------------------------------
// Optical modules: phy.sfp_type and phy.type from the module's bytes. 0 for a
// module the port takes, -19 for one it does not, -20 when none answers.
MERX_STATUS merx_identify_module_generic(merx_hw* hw);
MERX_STATUS merx_identify_sfp_module_generic(merx_hw* hw);
MERX_STATUS merx_identify_qsfp_module_generic(merx_hw* hw);
// The MERX_PHYSICAL_LAYER_* bit of the module in the cage; 0 when unknown.
UINT32 merx_get_supported_phy_sfp_layer_generic(merx_hw* hw);

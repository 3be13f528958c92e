/*
 * Gives a 10G port its access to the PHY or optical module behind it: MDIO register cycles, PHY
 * probing and reset, replay of the module set-up script from NVM, copper auto-negotiation, and
 * SFP+ and QSFP identification over I2C. The generic functions are installed in the port's
 * operation table, and register accesses go back through that table, so a replaced slot also
 * changes the code that uses it. What is learned is kept in hw->phy: address, identifier, type,
 * module kind and supported speeds. Identification has to come first, because it sets the
 * semaphore mask and the address that register access uses, and the module kind that selects the
 * script.
 */
#include "module3/merx_phy.h"

#include <array>
#include <utility>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_i2c.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_checksum.h"

// Fills the table in two layers: read_reg and write_reg take the PHY semaphore and then call
// read_reg_mdi and write_reg_mdi, which run the bare bus cycles. The slots init and check_link
// start as nullptr, so they must be filled or tested before a call. Register access works only
// after this has run.
MERX_STATUS merx_init_phy_ops_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_phy_operations& phy = hw->phy.ops;
  phy.identify = merx_identify_phy_generic;
  phy.identify_sfp = merx_identify_module_generic;
  phy.init = nullptr;
  phy.reset = merx_reset_phy_generic;
  phy.read_reg = merx_read_phy_reg_generic;
  phy.write_reg = merx_write_phy_reg_generic;
  phy.read_reg_mdi = merx_read_phy_reg_mdi;
  phy.write_reg_mdi = merx_write_phy_reg_mdi;
  phy.setup_link = merx_setup_phy_link_generic;
  phy.setup_link_speed = merx_setup_phy_link_speed_generic;
  phy.check_link = nullptr;
  phy.get_firmware_version = merx_get_phy_firmware_version_generic;
  phy.read_i2c_byte = merx_read_i2c_byte_generic;
  phy.write_i2c_byte = merx_write_i2c_byte_generic;
  phy.read_i2c_sff8472 = merx_read_i2c_sff8472_generic;
  phy.read_i2c_eeprom = merx_read_i2c_eeprom_generic;
  phy.write_i2c_eeprom = merx_write_i2c_eeprom_generic;
  phy.i2c_bus_clear = merx_i2c_bus_clear;
  // Fits as the default for every device, since it answers success at once for a device without
  // the over-temperature flag.
  phy.check_overtemp = merx_tn_check_overtemp;
  phy.read_i2c_byte_unlocked = merx_read_i2c_byte_generic_unlocked;
  phy.write_i2c_byte_unlocked = merx_write_i2c_byte_generic_unlocked;
  // From this value the first module kind identified counts as a change, which makes
  // merx_store_sfp_type ask for set-up.
  hw->phy.sfp_type = merx_sfp_type_unknown;
  return MERX_SUCCESS;
}

namespace {

// Polls and waits.
constexpr UINT32 MERX_MDIO_COMMAND_TIMEOUT = 100;  // polls of 10 µs
// 30 polls of 100 ms give a full PHY reset 3 s at most.
constexpr UINT32 MERX_PHY_RESET_POLLS = 30;        // of 100 ms
// 100 polls of 10 ms bound the wait to 1 s.
constexpr UINT32 MERX_NL_RESET_POLLS = 100;        // of 10 ms
// 10 polls of 10 µs, so a link check on a port without link costs about 100 µs plus the register
// reads.
constexpr UINT32 MERX_TNX_LINK_POLLS = 10;         // of 10 µs

// The PHY identifiers the family knows; the maker's own first.
struct merx_phy_id_kind {
  // Compared as a whole with an identifier whose revision bits merx_get_phy_id has removed, so an
  // entry must have those bits clear or it can't match.
  UINT32 id;
  merx_phy_type type;
};
// The PHY that T315 assumes when none answers.
constexpr UINT32 MERX_T315_DEFAULT_PHY_ID = 0x01F3A100;
// The size is written out, so a new entry needs it raised too. Several identifiers may share one
// type, but an identifier may stand here only once.
constexpr std::array<merx_phy_id_kind, 12> merx_phy_ids = {{
    {MERX_T315_DEFAULT_PHY_ID, merx_phy_aq},
    {0x01F3A110, merx_phy_aq},
    {0x01F3A120, merx_phy_aq},
    {0x01F3A130, merx_phy_aq},
    {0x01F3A200, merx_phy_t315em_ext_t},
    {0x01F3A210, merx_phy_t315em_ext_t},
    {0x0043A400, merx_phy_qt},
    {0x00A19410, merx_phy_tn},
    {0x01410DD0, merx_phy_fw},
    {0x01410EA0, merx_phy_fw},
    {0x03A1B420, merx_phy_aq},
    {0x03429050, merx_phy_nl},
}};

// Compares each pair once at compile time. The lookup stops at its first match, so a second entry
// with the same identifier would be dead, and the build fails instead.
constexpr bool merx_phy_ids_unique() {
  for (size_t i = 0; i < merx_phy_ids.size(); ++i)
    for (size_t j = i + 1; j < merx_phy_ids.size(); ++j)
      if (merx_phy_ids[i].id == merx_phy_ids[j].id) return false;
  return true;
}
static_assert(merx_phy_ids_unique(), "each PHY identifier once");

// The PHY's register access through the port's table.
MERX_STATUS phy_read(merx_hw* hw, UINT32 reg, UINT32 device, UINT16* value) {
  // On failure the generic slots leave the output unwritten, which is why callers set their
  // variable to 0 before the read.
  return hw->phy.ops.read_reg(hw, reg, device, value);
}
MERX_STATUS phy_write(merx_hw* hw, UINT32 reg, UINT32 device, UINT16 value) {
  return hw->phy.ops.write_reg(hw, reg, device, value);
}

// Runs one MDIO command and waits for its busy bit to clear: true when done.
bool merx_mdio_command(merx_hw* hw, UINT32 command) {
  // Setting the command bit starts the cycle; the same bit reads back as 1 until the cycle has
  // ended.
  merx_write_reg(hw, MERX_MSCA, command | MERX_MSCA_MDI_COMMAND);
  // Waits before the first look, then polls up to 100 times at 10 µs, about 1 ms for one bus
  // cycle. False means the bit was still set at the end.
  return merx_poll_reg(hw, {MERX_MSCA, MERX_MSCA_MDI_COMMAND, 0, MERX_MDIO_COMMAND_TIMEOUT,
                            merx_usec(10), merx_poll_order::kWaitThenRead});
}

// Builds the part of the command word that the address cycle and the data cycle share. The parts
// are or-ed without masking, so each must fit its field, and hw->phy.addr must already hold the
// address meant.
UINT32 merx_mdio_address(const merx_hw* hw, UINT32 reg_addr, UINT32 device_type) {
  return reg_addr | device_type << merx_field_shift(MERX_MSCA_DEV_TYPE) |
         hw->phy.addr << merx_field_shift(MERX_MSCA_PHY_ADDR);
}

// Whether the speed is both advertised and supported.
bool merx_advertises(const merx_hw* hw, merx_link_speed speed) {
  // A speed that was requested but that the PHY lacks is left out. speeds_supported must be filled
  // first, or the answer is false for every speed.
  return (hw->phy.autoneg_advertised & speed) != 0 && (hw->phy.speeds_supported & speed) != 0;
}

// Read-modify-write of an auto-negotiation register bit.
MERX_STATUS merx_set_autoneg_bit(merx_hw* hw, UINT32 reg, UINT16 bit, bool set) {
  UINT16 value = 0;
  phy_read(hw, reg, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value);
  // Passing false clears the bit, so a speed advertised earlier is withdrawn and not just left
  // alone.
  return phy_write(hw, reg, MERX_MDIO_AUTO_NEG_DEV_TYPE, merx_with_bits(value, bit, set));
}

// Restarts auto-negotiation unless the manageability firmware forbids it.
void merx_restart_autoneg(merx_hw* hw) {
  // A veto skips the restart silently; advertisement registers written before the call keep their
  // new values.
  if (!merx_check_reset_blocked(hw))
    merx_set_autoneg_bit(hw, MERX_MDIO_AUTO_NEG_CONTROL, MERX_MII_RESTART, true);
}

// ---------------------------------------------------------------------------
// Optical modules.

// The port's variant of a kind given by its core 0 value.
merx_sfp_type merx_sfp_core(const merx_hw* hw, merx_sfp_type core0) {
  // Relies on each core 1 value following its core 0 value directly in the enumeration. With
  // lan_id 0 a kind stays as given, with any other lan_id it becomes the next value, so a kind
  // without such a pair must not be passed.
  return static_cast<merx_sfp_type>(core0 + (hw->bus.lan_id != 0 ? 1 : 0));
}

// The kind of an SFP+ module that is no direct-attach cable, from its 10G
// (byte 3) and 1G (byte 6) compliance codes, in order of precedence.
struct merx_sfp_compliance {
  bool ten_gig;  // byte 3, else byte 6
  // One matching bit is enough, so the first entry takes SR as well as LR modules.
  UINT8 mask;
  merx_sfp_type core0;
};
// The first match wins, so the 10G entries must stay ahead of the 1G ones: a module with both SR
// and SX codes becomes an SR/LR kind, and its second speed shows only in multispeed_fiber.
constexpr std::array<merx_sfp_compliance, 5> merx_sfp_compliance_kinds = {{
    {true, MERX_SFF_10GBASESR_CAPABLE | MERX_SFF_10GBASELR_CAPABLE, merx_sfp_type_srlr_core0},
    {true, MERX_SFF_10GBASEER_CAPABLE, merx_sfp_type_er_core0},
    {false, MERX_SFF_1GBASET_CAPABLE, merx_sfp_type_1g_cu_core0},
    {false, MERX_SFF_1GBASESX_CAPABLE, merx_sfp_type_1g_sx_core0},
    {false, MERX_SFF_1GBASELX_CAPABLE, merx_sfp_type_1g_lx_core0},
}};

// The module bytes the SFP+ identification decides on.
struct merx_sfp_bytes {
  // Read before the other bytes, which are fetched only when this one says SFP.
  UINT8 identifier;
  UINT8 comp_codes_10g;
  UINT8 comp_codes_1g;
  UINT8 cable_tech;
  // The classification tests this before active(), so a byte with both bits set counts as a
  // passive cable.
  bool passive() const { return (cable_tech & MERX_SFF_DA_PASSIVE_CABLE) != 0; }
  bool active() const { return (cable_tech & MERX_SFF_DA_ACTIVE_CABLE) != 0; }
  bool sr() const { return (comp_codes_10g & MERX_SFF_10GBASESR_CAPABLE) != 0; }
  bool lr() const { return (comp_codes_10g & MERX_SFF_10GBASELR_CAPABLE) != 0; }
  bool sx() const { return (comp_codes_1g & MERX_SFF_1GBASESX_CAPABLE) != 0; }
  bool lx() const { return (comp_codes_1g & MERX_SFF_1GBASELX_CAPABLE) != 0; }
};

// T311 uses kinds without a core number. Active cables, ER and 1G modules all end as unknown,
// which identification accepts on T311 but the init sequence lookup later refuses.
merx_sfp_type merx_classify_sfp_T311(const merx_sfp_bytes& bytes) {
  if (bytes.passive()) return merx_sfp_type_da_cu;
  if (bytes.sr()) return merx_sfp_type_sr;
  if (bytes.lr()) return merx_sfp_type_lr;
  return merx_sfp_type_unknown;
}

// Cables are decided before the compliance codes, so codes that a cable also carries don't matter.
// The result already fits the port's core.
merx_sfp_type merx_classify_sfp(merx_hw* hw, const merx_sfp_bytes& bytes) {
  if (bytes.passive()) return merx_sfp_core(hw, merx_sfp_type_da_cu_core0);
  if (bytes.active()) {
    // Starts at 0, so a byte that is not filled in counts as a cable that is not limiting.
    UINT8 cable_spec = 0;
    merx_read_i2c_eeprom(hw, MERX_SFF_CABLE_SPEC_COMP, &cable_spec);
    // Among active cables only the limiting ones have a kind of their own; the others are unknown.
    if (cable_spec & MERX_SFF_DA_SPEC_ACTIVE_LIMITING)
      return merx_sfp_core(hw, merx_sfp_type_da_act_lmt_core0);
    return merx_sfp_type_unknown;
  }
  for (const merx_sfp_compliance& kind : merx_sfp_compliance_kinds) {
    const UINT8 codes = kind.ten_gig ? bytes.comp_codes_10g : bytes.comp_codes_1g;
    if (codes & kind.mask) return merx_sfp_core(hw, kind.core0);
  }
  return merx_sfp_type_unknown;
}

// Reads the three vendor OUI bytes from the first one on.
MERX_STATUS merx_read_vendor_oui(merx_hw* hw, UINT8 first, UINT32* oui) {
  *oui = 0;
  // Packs the bytes into bits 31 to 8 and leaves the low byte 0: 0x12, 0x34, 0x56 are shifted by
  // 24, 16 and 8 and give 0x12345600. The vendor constants compared with the result need the same
  // layout.
  for (UINT8 i = 0; i < 3; ++i) {
    UINT8 byte = 0;
    const MERX_STATUS status = merx_read_i2c_eeprom(hw, first + i, &byte);
    // The output then holds just the bytes read so far and must not be used.
    if (status != MERX_SUCCESS) return status;
    *oui |= UINT32{byte} << (24 - 8 * i);
  }
  return MERX_SUCCESS;
}

// The SFP+ kind a vendor OUI gives, or the kind by cable.
merx_phy_type merx_sfp_phy_type(merx_phy_type current, UINT32 oui, const merx_sfp_bytes& bytes) {
  // The vendor decides first, and the cable bits only refine the answer. The result drives both
  // the vendor check and the physical layer report.
  switch (oui) {
    case MERX_SFF_VENDOR_OUI_AVAGO:
      return merx_phy_sfp_avago;
    case MERX_SFF_VENDOR_OUI_TYCO:
      // A module with this vendor's OUI that is no passive cable has no type here, so the port's
      // earlier type stands.
      return bytes.passive() ? merx_phy_sfp_passive_tyco : current;
    case MERX_SFF_VENDOR_OUI_FTL:
      return bytes.active() ? merx_phy_sfp_ftl_active : merx_phy_sfp_ftl;
    case MERX_SFF_VENDOR_OUI_VAREK:
      return merx_phy_sfp_varek;
    default:
      if (bytes.passive()) return merx_phy_sfp_passive_unknown;
      if (bytes.active()) return merx_phy_sfp_active_unknown;
      return merx_phy_sfp_unknown;
  }
}

// Kinds the port takes from any vendor.
bool merx_sfp_any_vendor(merx_sfp_type type) {
  // SR and LR kinds are left out on purpose of the rule: they still need the vendor check.
  // Direct-attach cables don't appear because the caller accepts them before it asks.
  switch (type) {
    case merx_sfp_type_1g_cu_core0:
    case merx_sfp_type_1g_cu_core1:
    case merx_sfp_type_1g_sx_core0:
    case merx_sfp_type_1g_sx_core1:
    case merx_sfp_type_1g_lx_core0:
    case merx_sfp_type_1g_lx_core1:
    case merx_sfp_type_er_core0:
    case merx_sfp_type_er_core1:
      return true;
    default:
      return false;
  }
}

bool merx_device_caps_allow_any_sfp(merx_hw* hw) {
  // Starts at 0, so a word that is not filled in grants no permission.
  UINT16 caps = 0;
  merx_get_device_caps(hw, &caps);
  return (caps & MERX_DEVICE_CAPS_ALLOW_ANY_SFP) != 0;
}

// A module of an untested vendor: taken with a warning when the record
// allows it, else refused.
MERX_STATUS merx_untested_module(merx_hw* hw, const CHAR* function, const CHAR* module) {
  // When allowed, the module keeps the type that identification gave it, so later code treats it
  // like any other.
  if (hw->allow_unsupported_sfp) {
    merx_debug(
        "%s: WARNING: Varek (R) Network Connections are quality tested using Varek (R) Ethernet "
        "Optics. Using untested modules is not supported and may cause unstable operation or "
        "damage to the module or the adapter. Varek Corporation is not responsible for any harm "
        "caused by using untested modules.\n",
        function);
    return MERX_SUCCESS;
  }
  merx_debug("%s: %s module not supported\n", function, module);
  // Only the PHY type is overwritten; sfp_type keeps the kind that was stored before the vendor
  // check.
  hw->phy.type = merx_phy_sfp_unsupported;
  return MERX_ERR_SFP_NOT_SUPPORTED;
}

// Stores a newly identified kind; a change means the port's set-up must run.
void merx_store_sfp_type(merx_hw* hw, merx_sfp_type type) {
  // The comparison must come before the store. Finding the same kind again leaves the flag as it
  // is, so a set-up still pending is not lost.
  if (type != hw->phy.sfp_type) hw->phy.sfp_setup_needed = true;
  hw->phy.sfp_type = type;
}

// A module that did not answer.
MERX_STATUS merx_sfp_not_present(merx_hw* hw, bool keep_phy) {
  // Storing this value also means that plugging the same module back in counts as a change of
  // kind, so set-up is requested again.
  hw->phy.sfp_type = merx_sfp_type_not_present;
  if (!keep_phy) {
    // Without an identity to keep, identifier and type are cleared so that the next module doesn't
    // inherit those of the last one.
    hw->phy.id = 0;
    hw->phy.type = merx_phy_unknown;
  }
  return MERX_ERR_SFP_NOT_PRESENT;
}

// Pairs each module offset with the field it fills and stops at the first failure. The fields
// after that keep their old values, and the caller treats the module as absent.
MERX_STATUS merx_read_sfp_bytes(merx_hw* hw, merx_sfp_bytes* bytes) {
  const std::array<std::pair<UINT8, UINT8*>, 3> reads = {{
      {MERX_SFF_1GBE_COMP_CODES, &bytes->comp_codes_1g},
      {MERX_SFF_10GBE_COMP_CODES, &bytes->comp_codes_10g},
      {MERX_SFF_CABLE_TECHNOLOGY, &bytes->cable_tech},
  }};
  for (const auto& [offset, byte] : reads) {
    const MERX_STATUS status = merx_read_i2c_eeprom(hw, offset, byte);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

void merx_call_set_lan_id(merx_hw* hw) {
  // The slot is optional; a port without it goes on with the lan_id it has.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

// The physical layer an SFP+ module's compliance codes name.
UINT32 merx_sfp_layer(UINT8 comp_codes_10g, UINT8 comp_codes_1g) {
  // Gives one layer at most, with 10G ahead of 1G: SR together with SX reports 10GBASE_SR.
  if (comp_codes_10g & MERX_SFF_10GBASESR_CAPABLE) return MERX_PHYSICAL_LAYER_10GBASE_SR;
  if (comp_codes_10g & MERX_SFF_10GBASELR_CAPABLE) return MERX_PHYSICAL_LAYER_10GBASE_LR;
  if (comp_codes_1g & MERX_SFF_1GBASET_CAPABLE) return MERX_PHYSICAL_LAYER_1000BASE_T;
  if (comp_codes_1g & MERX_SFF_1GBASESX_CAPABLE) return MERX_PHYSICAL_LAYER_1000BASE_SX;
  return MERX_PHYSICAL_LAYER_UNKNOWN;
}

}  // namespace

// ---------------------------------------------------------------------------
// MDIO access.

MERX_STATUS merx_write_phy_reg_mdi(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                   UINT16 phy_data) {
  merx_trace_entry(__func__);
  // The data must be in place before the write cycle starts, as the command word itself doesn't
  // carry it.
  merx_write_reg(hw, MERX_MSRWD, phy_data);
  const UINT32 command = merx_mdio_address(hw, reg_addr, device_type);
  // MDIO clause 45 needs two cycles, the first to set the register address inside the device and
  // the second to move the data. Nothing may slip in between, so the caller must hold the PHY
  // semaphore, which this function doesn't take.
  if (!merx_mdio_command(hw, command | MERX_MSCA_ADDR_CYCLE)) {
    merx_debug("%s: PHY address cmd didn't complete\n\n", __func__);
    return MERX_ERR_PHY;
  }
  if (!merx_mdio_command(hw, command | MERX_MSCA_WRITE)) {
    merx_debug("%s: PHY write cmd didn't complete\n\n", __func__);
    return MERX_ERR_PHY;
  }
  return MERX_SUCCESS;
}

// Address cycle, then read cycle, then the data register. The output is written only when both
// cycles have ended in time, and the caller must already hold the PHY semaphore.
MERX_STATUS merx_read_phy_reg_mdi(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                  UINT16* phy_data) {
  merx_trace_entry(__func__);
  const UINT32 command = merx_mdio_address(hw, reg_addr, device_type);
  if (!merx_mdio_command(hw, command | MERX_MSCA_ADDR_CYCLE)) {
    merx_debug("%s: PHY address command did not complete.\n\n", __func__);
    return MERX_ERR_PHY;
  }
  if (!merx_mdio_command(hw, command | MERX_MSCA_READ)) {
    merx_debug("%s: PHY read command didn't complete\n\n", __func__);
    return MERX_ERR_PHY;
  }
  *phy_data =
      static_cast<UINT16>(merx_get_field(merx_read_reg(hw, MERX_MSRWD), MERX_MSRWD_READ_DATA));
  return MERX_SUCCESS;
}

// The locked form of the read, for general use. It must not be called while the same semaphore is
// held.
MERX_STATUS merx_read_phy_reg_generic(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                      UINT16* phy_data) {
  merx_trace_entry(__func__);
  // The guard lives until the function returns, so the address and the data cycle run under one
  // hold. Its mask comes from merx_identify_phy_generic.
  const merx_swfw_guard phy(hw, hw->phy.phy_semaphore_mask);
  // Without the semaphore the bus is not touched and the output stays unwritten.
  if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  // Goes through the slot, so a port with its own bus cycles keeps this locking.
  return hw->phy.ops.read_reg_mdi(hw, reg_addr, device_type, phy_data);
}

MERX_STATUS merx_write_phy_reg_generic(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                       UINT16 phy_data) {
  merx_trace_entry(__func__);
  // Held until return, which keeps another user of the semaphore from changing the register
  // address between the two cycles.
  const merx_swfw_guard phy(hw, hw->phy.phy_semaphore_mask);
  if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  return hw->phy.ops.write_reg_mdi(hw, reg_addr, device_type, phy_data);
}

// ---------------------------------------------------------------------------
// PHY identification and reset.

merx_phy_type merx_get_phy_type_from_id(UINT32 phy_id) {
  merx_trace_entry(__func__);
  // Needs an exact match, so the caller must have removed the revision bits.
  for (const merx_phy_id_kind& known : merx_phy_ids)
    if (known.id == phy_id) return known.type;
  return merx_phy_unknown;
}

// Reads the identifier from two 16-bit registers of the PMA/PMD device and splits off the
// revision, so that all revisions of one PHY match a single table entry.
MERX_STATUS merx_get_phy_id(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT16 id_high = 0;
  MERX_STATUS status = phy_read(hw, MERX_MDIO_PHY_ID_HIGH, MERX_MDIO_PMA_PMD_DEV_TYPE, &id_high);
  if (status != MERX_SUCCESS) return status;
  // The high register fills bits 31 to 16: 0x01F3 becomes 0x01F30000.
  hw->phy.id = UINT32{id_high} << 16;
  UINT16 id_low = 0;
  status = phy_read(hw, MERX_MDIO_PHY_ID_LOW, MERX_MDIO_PMA_PMD_DEV_TYPE, &id_low);
  // If this second read fails, id_low is 0, so the identifier holds only its high half and the
  // error status tells the caller not to use it.
  hw->phy.id |= id_low & ~MERX_PHY_REVISION_MASK;
  hw->phy.revision = id_low & MERX_PHY_REVISION_MASK;
  return status;
}

// Changes hw->phy.addr and leaves it changed even when the answer is false, because register
// access takes the address from there. A caller whose probe fails has to put the address right.
bool merx_validate_phy_addr(merx_hw* hw, UINT32 phy_addr) {
  merx_trace_entry(__func__);
  hw->phy.addr = phy_addr;
  UINT16 id_high = 0;
  phy_read(hw, MERX_MDIO_PHY_ID_HIGH, MERX_MDIO_PMA_PMD_DEV_TYPE, &id_high);
  // A bus that no device drives reads as all ones, and a failed read leaves the 0, so both values
  // mean that nobody answers.
  return id_high != 0 && id_high != 0xFFFF;
}

// On true, the address, identifier, revision and type in hw->phy all describe the PHY found.
bool merx_probe_phy(merx_hw* hw, UINT16 phy_addr) {
  merx_trace_entry(__func__);
  if (!merx_validate_phy_addr(hw, phy_addr) || merx_get_phy_id(hw) != MERX_SUCCESS) return false;
  hw->phy.type = merx_get_phy_type_from_id(hw->phy.id);
  merx_debug("%s: phy type found is %d\n", __func__, hw->phy.type);
  // Something answers that the table doesn't know. Its ability register separates copper from the
  // rest, and since the type no longer is unknown, later calls won't scan again.
  if (hw->phy.type == merx_phy_unknown) {
    UINT16 ability = 0;
    phy_read(hw, MERX_MDIO_PHY_EXT_ABILITY, MERX_MDIO_PMA_PMD_DEV_TYPE, &ability);
    const bool copper =
        (ability & (MERX_MDIO_PHY_10GBASET_ABILITY | MERX_MDIO_PHY_1000BASET_ABILITY)) != 0;
    hw->phy.type = copper ? merx_phy_cu_unknown : merx_phy_generic;
  }
  return true;
}

MERX_STATUS merx_identify_phy_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Must come before any probe, since the probe's reads take the semaphore this mask names. A mask
  // set earlier is kept.
  if (hw->phy.phy_semaphore_mask == 0)
    hw->phy.phy_semaphore_mask = hw->bus.lan_id != 0 ? MERX_GSSR_PHY1_SM : MERX_GSSR_PHY0_SM;
  // A type already known ends the call without bus traffic, so repeated calls are cheap; setting
  // the type back to unknown forces a new scan.
  if (hw->phy.type != merx_phy_unknown) return MERX_SUCCESS;

  MERX_STATUS status = MERX_ERR_PHY_ADDR_INVALID;
  // A nonzero value names the one address to try, and the other addresses are then not scanned
  // even if that one is silent.
  if (hw->phy.nw_mng_if_sel != 0) {
    const auto phy_addr =
        static_cast<UINT16>(merx_get_field(hw->phy.nw_mng_if_sel, MERX_NW_MNG_IF_SEL_PHY_ADDR));
    if (merx_probe_phy(hw, phy_addr)) status = MERX_SUCCESS;
  } else {
    // The lowest address that answers wins; MERX_MAX_PHY_ADDR itself is not tried.
    for (UINT16 phy_addr = 0; phy_addr < MERX_MAX_PHY_ADDR; ++phy_addr) {
      if (merx_probe_phy(hw, phy_addr)) {
        status = MERX_SUCCESS;
        break;
      }
    }
  }
  if (status == MERX_SUCCESS) return status;

  // On this MAC a silent PHY is no error: the default identifier gives type merx_phy_aq at address
  // 0, and the call succeeds.
  if (hw->mac.type == merx_mac_T315) {
    merx_debug("%s: Unable to read PHY dev ID from HW, assuming default.\n", __func__);
    hw->phy.id = MERX_T315_DEFAULT_PHY_ID;
    hw->phy.addr = 0;
    hw->phy.type = merx_get_phy_type_from_id(MERX_T315_DEFAULT_PHY_ID);
    return MERX_SUCCESS;
  }
  // The probes left the last address tried in place, after a full scan MERX_MAX_PHY_ADDR - 1.
  hw->phy.addr = 0;
  return status;
}

// True means that management firmware wants the link kept, so callers leave the PHY alone and
// mostly report success. T311 is answered without a register read.
bool merx_check_reset_blocked(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (hw->mac.type == merx_mac_T311EB) return false;
  if ((merx_read_reg(hw, MERX_MMNGC) & MERX_MMNGC_MNG_VETO) == 0) return false;
  merx_debug("%s: MNG_VETO bit detected.\n\n", __func__);
  return true;
}

MERX_STATUS merx_reset_phy_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // A reset may be the first call on a port, and what follows depends on the type and address.
  if (hw->phy.type == merx_phy_unknown) {
    const MERX_STATUS status = merx_identify_phy_generic(hw);
    if (status != MERX_SUCCESS) return status;
  }
  if (hw->phy.type == merx_phy_none) return MERX_SUCCESS;
  // An overheated PHY is left as it is and success is returned, unless reset_if_overtemp asks for
  // the reset regardless.
  if (!hw->phy.reset_if_overtemp && hw->phy.ops.check_overtemp != nullptr &&
      hw->phy.ops.check_overtemp(hw) == MERX_ERR_OVERTEMP)
    return MERX_SUCCESS;
  if (merx_check_reset_blocked(hw)) return MERX_SUCCESS;

  phy_write(hw, MERX_MDIO_PHY_XS_CONTROL, MERX_MDIO_PHY_XS_DEV_TYPE, MERX_MDIO_PHY_XS_RESET);
  // The external PHY of T315 reports the end of its reset in its alarm
  // register, the others clear the reset bit.
  const bool alarm_reports = hw->phy.type == merx_phy_t315em_ext_t;
  MERX_STATUS status = MERX_SUCCESS;
  UINT16 value = 0;
  // The first callback reads and the second decides. The second also stops on a failed read, so
  // the poll can end early without a finished reset, and the status has to be checked before its
  // result is used.
  const bool ended = merx_poll_until(
      hw, {MERX_PHY_RESET_POLLS, merx_msec(100), merx_poll_order::kWaitThenRead},
      [&] {
        UINT16 read = 0;
        status = alarm_reports
                     ? phy_read(hw, MERX_MDIO_GLOBAL_ALARM_1, MERX_MDIO_PMA_PMD_DEV_TYPE, &read)
                     : phy_read(hw, MERX_MDIO_PHY_XS_CONTROL, MERX_MDIO_PHY_XS_DEV_TYPE, &read);
        return read;
      },
      [&](UINT16 read) {
        return status != MERX_SUCCESS || (alarm_reports
                                              ? (read & MERX_MDIO_GLOBAL_ALARM_1_RESET_DONE) != 0
                                              : (read & MERX_MDIO_PHY_XS_RESET) == 0);
      },
      &value);
  if (status != MERX_SUCCESS) return status;
  // Gives the PHY a short settling time before anyone accesses it again.
  if (ended) merx_usec_delay(2);
  if (value & MERX_MDIO_PHY_XS_RESET) {
    merx_debug("%s: PHY reset polling failed to complete.\n\n", __func__);
    return MERX_ERR_RESET_FAILED;
  }
  return MERX_SUCCESS;
}

// Finds the port's module in an NVM list of pairs, module kind and pointer to its script. On
// success data_offset points at the script and list_offset at the word that held this pointer. The
// module must have been identified before.
MERX_STATUS merx_get_sfp_init_sequence_offsets(merx_hw* hw, UINT16* list_offset,
                                               UINT16* data_offset) {
  merx_trace_entry(__func__);
  // A copy, because the kind may be folded into another for the search while hw keeps the real
  // one.
  merx_sfp_type sfp_type = hw->phy.sfp_type;
  if (sfp_type == merx_sfp_type_unknown) return MERX_ERR_SFP_NOT_SUPPORTED;
  if (sfp_type == merx_sfp_type_not_present) return MERX_ERR_SFP_NOT_PRESENT;
  if (sfp_type == merx_sfp_type_da_cu &&
      merx_device_has_flag(hw->device_id, MERX_DEVICE_NO_DA_INIT_SEQUENCE))
    return MERX_ERR_SFP_NOT_SUPPORTED;

  // Active direct-attach, 1G and ER modules share the SR/LR sequence.
  if (sfp_type >= merx_sfp_type_da_act_lmt_core0 && sfp_type <= merx_sfp_type_er_core1) {
    // Core 0 and core 1 kinds alternate in this range, so an odd distance means core 1:
    // merx_sfp_type_da_act_lmt_core1 is 1 away from the start and searches as
    // merx_sfp_type_srlr_core1.
    const bool core1 = (sfp_type - merx_sfp_type_da_act_lmt_core0) % 2 != 0;
    sfp_type = core1 ? merx_sfp_type_srlr_core1 : merx_sfp_type_srlr_core0;
  }

  // The word points to the list, whose first word is skipped. With a pointer of 0x100 the first
  // kind is at 0x101, its script pointer at 0x102 and the next kind at 0x103.
  UINT16 pointer = 0;
  if (merx_read_nvm_word(hw, MERX_PHY_INIT_OFFSET_NL, &pointer, __func__) != MERX_SUCCESS ||
      !merx_nvm_pointer_valid(pointer))
    return MERX_ERR_SFP_NO_INIT_SEQ_PRESENT;
  *list_offset = pointer + 1;

  for (;;) {
    UINT16 sfp_id = 0;
    if (merx_read_nvm_word(hw, *list_offset, &sfp_id, __func__) != MERX_SUCCESS)
      return MERX_ERR_PHY;
    // The end marker must be tested before the comparison, as it stands in the place of a kind.
    if (sfp_id == MERX_PHY_INIT_END_NL) {
      merx_debug("%s: No matching SFP+ module found\n", __func__);
      return MERX_ERR_SFP_NOT_SUPPORTED;
    }
    if (sfp_id == sfp_type) break;
    *list_offset += 2;
  }
  // Steps from the matching kind to its script pointer.
  ++*list_offset;
  if (merx_read_nvm_word(hw, *list_offset, data_offset, __func__) != MERX_SUCCESS)
    return MERX_ERR_PHY;
  // A kind may be listed without a usable script, and it is then refused like a kind that isn't
  // listed.
  if (!merx_nvm_pointer_valid(*data_offset)) {
    merx_debug("%s: SFP+ module not supported\n", __func__);
    return MERX_ERR_SFP_NOT_SUPPORTED;
  }
  return MERX_SUCCESS;
}

// Resets the PHY and then replays the script that the NVM holds for the current module. A blocked
// reset skips the script too and returns success.
MERX_STATUS merx_reset_phy_nl(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (merx_check_reset_blocked(hw)) return MERX_SUCCESS;

  UINT16 control = 0;
  // Read first, so that the reset is written without changing the register's other bits.
  phy_read(hw, MERX_MDIO_PHY_XS_CONTROL, MERX_MDIO_PHY_XS_DEV_TYPE, &control);
  phy_write(hw, MERX_MDIO_PHY_XS_CONTROL, MERX_MDIO_PHY_XS_DEV_TYPE,
            control | MERX_MDIO_PHY_XS_RESET);
  // Reads before it waits, up to 100 times. Its return value isn't needed, because the callback
  // leaves the register in control for the test below.
  merx_poll_fallible(
      hw, {MERX_NL_RESET_POLLS, merx_msec(10), merx_poll_order::kReadThenWait},
      [&] { return phy_read(hw, MERX_MDIO_PHY_XS_CONTROL, MERX_MDIO_PHY_XS_DEV_TYPE, &control); },
      [&] { return (control & MERX_MDIO_PHY_XS_RESET) == 0; });
  if (control & MERX_MDIO_PHY_XS_RESET) {
    merx_debug("%s: PHY reset did not complete.\n", __func__);
    return MERX_ERR_PHY;
  }

  UINT16 list_offset = 0;
  UINT16 data_offset = 0;
  // Uses hw->phy.sfp_type, so a missing or unknown module ends the function here, after the reset.
  MERX_STATUS status = merx_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  if (status != MERX_SUCCESS) return status;

  // Reads the script's next word, reporting a failure.
  const CHAR* function = __func__;
  // Moves the offset on only after a successful read. The function name is captured because
  // __func__ inside the lambda would name the lambda's own operator.
  auto next_word = [hw, function](UINT16* offset, UINT16* word) {
    if (merx_read_nvm_word(hw, *offset, word, function) != MERX_SUCCESS) return false;
    ++*offset;
    return true;
  };

  // The script's first word is not part of it.
  UINT16 word = 0;
  if (!next_word(&data_offset, &word)) return MERX_ERR_PHY;
  // Each round takes one command word, made of a type and a value. The loop ends at the end
  // marker, at a bad command or when a word can't be read; registers written until then stay
  // written.
  for (;;) {
    if (!next_word(&data_offset, &word)) return MERX_ERR_PHY;
    const UINT32 control_type = merx_get_field(word, MERX_CONTROL_MASK_NL);
    const UINT16 value = word & MERX_DATA_MASK_NL;
    switch (control_type) {
      case MERX_DELAY_NL:
        merx_debug("%s: DELAY: %d MS\n", __func__, value);
        merx_msec_delay(value);
        break;
      case MERX_DATA_NL: {
        merx_debug("%s: DATA:\n", __func__);
        UINT16 reg = 0;
        // The word after the command is the first register; the data words for consecutive
        // registers follow. A value of 3 with register 0x10 writes 0x10, 0x11 and 0x12 and uses
        // five words in all, command included.
        if (!next_word(&data_offset, &reg)) return MERX_ERR_PHY;
        for (UINT16 i = 0; i < value; ++i, ++reg) {
          UINT16 data = 0;
          if (!next_word(&data_offset, &data)) return MERX_ERR_PHY;
          phy_write(hw, reg, MERX_MDIO_PMA_PMD_DEV_TYPE, data);
          merx_debug("%s: Wrote %4.4x to %4.4x\n", __func__, data, reg);
        }
        break;
      }
      case MERX_CONTROL_NL:
        merx_debug("%s: CONTROL:\n", __func__);
        // The only successful way out of the script.
        if (value == MERX_CONTROL_EOL_NL) {
          merx_debug("%s: EOL\n", __func__);
          return MERX_SUCCESS;
        }
        // The start marker has no effect of its own; other control values are errors.
        if (value != MERX_CONTROL_SOL_NL) {
          merx_debug("%s: Bad control value\n", __func__);
          return MERX_ERR_PHY;
        }
        merx_debug("%s: SOL\n", __func__);
        break;
      // The length of an unknown command isn't known either, so the rest of the script can't be
      // read in step.
      default:
        merx_debug("%s: Bad control type\n", __func__);
        return MERX_ERR_PHY;
    }
  }
}

// ---------------------------------------------------------------------------
// Copper link.

MERX_STATUS merx_get_copper_link_capabilities_generic(merx_hw* hw, merx_link_speed* speed,
                                                      bool* autoneg) {
  merx_trace_entry(__func__);
  *autoneg = true;
  MERX_STATUS status = MERX_SUCCESS;
  // The PHY is asked once and the answer kept in hw. As long as the set is empty, each call asks
  // again.
  if (hw->phy.speeds_supported == 0) {
    UINT16 ability = 0;
    status = phy_read(hw, MERX_MDIO_PHY_SPEED_ABILITY, MERX_MDIO_PMA_PMD_DEV_TYPE, &ability);
    merx_link_speed& supported = hw->phy.speeds_supported;
    if (ability & MERX_MDIO_PHY_SPEED_10G) supported |= MERX_LINK_SPEED_10GB_FULL;
    if (ability & MERX_MDIO_PHY_SPEED_1G) supported |= MERX_LINK_SPEED_1GB_FULL;
    if (ability & MERX_MDIO_PHY_SPEED_100M) supported |= MERX_LINK_SPEED_100_FULL;
    // The ability bits tested above don't cover 2.5G and 5G, so they are added by MAC type.
    if (hw->mac.type == merx_mac_T315)
      supported |= MERX_LINK_SPEED_2_5GB_FULL | MERX_LINK_SPEED_5GB_FULL;
    // Has to follow the or-ing above, because it takes 100M away again on these two MACs, whatever
    // the PHY reports.
    if (hw->mac.type == merx_mac_T315EM_x || hw->mac.type == merx_mac_T315EM_a)
      supported &= ~MERX_LINK_SPEED_100_FULL;
  }
  *speed = hw->phy.speeds_supported;
  return status;
}

// Brings three advertisement registers in line with the speeds both requested and supported, then
// restarts negotiation. A speed that fails either test has its bit cleared.
MERX_STATUS merx_setup_phy_link_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_link_speed speed = 0;
  bool autoneg = false;
  // Called for its effect on hw->phy.speeds_supported, which merx_advertises needs; the two
  // outputs are not used further.
  merx_get_copper_link_capabilities_generic(hw, &speed, &autoneg);

  merx_set_autoneg_bit(hw, MERX_MII_10GBASE_T_AUTONEG_CTRL_REG, MERX_MII_10GBASE_T_ADVERTISE,
                       merx_advertises(hw, MERX_LINK_SPEED_10GB_FULL));

  UINT16 provision = 0;
  // Several speeds share this register, so it is read once, changed in memory and written once.
  phy_read(hw, MERX_MII_AUTONEG_VENDOR_PROVISION_1_REG, MERX_MDIO_AUTO_NEG_DEV_TYPE, &provision);
  // On other MACs the 2.5G and 5G bits go back just as they were read.
  if (hw->mac.type == merx_mac_T315) {
    provision = merx_with_bits(provision, MERX_MII_5GBASE_T_ADVERTISE,
                               merx_advertises(hw, MERX_LINK_SPEED_5GB_FULL));
    provision = merx_with_bits(provision, MERX_MII_2_5GBASE_T_ADVERTISE,
                               merx_advertises(hw, MERX_LINK_SPEED_2_5GB_FULL));
  }
  provision = merx_with_bits(provision, MERX_MII_1GBASE_T_ADVERTISE,
                             merx_advertises(hw, MERX_LINK_SPEED_1GB_FULL));
  phy_write(hw, MERX_MII_AUTONEG_VENDOR_PROVISION_1_REG, MERX_MDIO_AUTO_NEG_DEV_TYPE, provision);

  UINT16 advertise = 0;
  phy_read(hw, MERX_MDIO_AUTO_NEG_ADVT, MERX_MDIO_AUTO_NEG_DEV_TYPE, &advertise);
  // Clears full and half duplex together; only full duplex can be set again, so 100M half is never
  // offered.
  advertise &= ~(MERX_MII_100BASE_T_ADVERTISE | MERX_MII_100BASE_T_ADVERTISE_HALF);
  advertise = merx_with_bits(advertise, MERX_MII_100BASE_T_ADVERTISE,
                             merx_advertises(hw, MERX_LINK_SPEED_100_FULL));
  phy_write(hw, MERX_MDIO_AUTO_NEG_ADVT, MERX_MDIO_AUTO_NEG_DEV_TYPE, advertise);

  // Comes last, so that one negotiation carries all the new settings.
  merx_restart_autoneg(hw);
  return MERX_SUCCESS;
}

// Unlike the generic set-up, this touches only registers of speeds the PHY supports: with 10G and
// 1G but no 100M, two registers are updated and the 100M one is left alone.
MERX_STATUS merx_setup_phy_link_tnx(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_link_speed speed = 0;
  bool autoneg = false;
  merx_get_copper_link_capabilities_generic(hw, &speed, &autoneg);

  struct advertisement {
    merx_link_speed speed;
    // A register of the auto-negotiation device, where merx_set_autoneg_bit looks for it.
    UINT32 reg;
    UINT16 bit;
  };
  constexpr std::array<advertisement, 3> advertisements = {{
      {MERX_LINK_SPEED_10GB_FULL, MERX_MII_10GBASE_T_AUTONEG_CTRL_REG,
       MERX_MII_10GBASE_T_ADVERTISE},
      {MERX_LINK_SPEED_1GB_FULL, MERX_MII_AUTONEG_XNP_TX_REG, MERX_MII_1GBASE_T_ADVERTISE_XNP_TX},
      {MERX_LINK_SPEED_100_FULL, MERX_MDIO_AUTO_NEG_ADVT, MERX_MII_100BASE_T_ADVERTISE},
  }};
  for (const advertisement& a : advertisements)
    if (speed & a.speed)
      merx_set_autoneg_bit(hw, a.reg, a.bit, (hw->phy.autoneg_advertised & a.speed) != 0);

  merx_restart_autoneg(hw);
  return MERX_SUCCESS;
}

// Replaces the advertised speeds and runs the link set-up. It doesn't wait for the link, and it
// returns success whatever the set-up reports.
MERX_STATUS merx_setup_phy_link_speed_generic(merx_hw* hw, merx_link_speed speed,
                                              bool /*autoneg_wait_to_complete*/) {
  merx_trace_entry(__func__);
  constexpr merx_link_speed copper_speeds = MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_5GB_FULL |
                                            MERX_LINK_SPEED_2_5GB_FULL | MERX_LINK_SPEED_1GB_FULL |
                                            MERX_LINK_SPEED_100_FULL | MERX_LINK_SPEED_10_FULL;
  // Stored before the set-up runs, as the set-up functions take the wanted speeds from hw and not
  // from an argument. Bits that are no copper speed are dropped.
  hw->phy.autoneg_advertised = speed & copper_speeds;
  merx_setup_phy_link(hw);
  return MERX_SUCCESS;
}

// Polls for link for about 100 µs. The speed is preset to 10G even without link, so it means
// something only when link_up is true.
MERX_STATUS merx_check_phy_link_tnx(merx_hw* hw, merx_link_speed* speed, bool* link_up) {
  merx_trace_entry(__func__);
  *link_up = false;
  *speed = MERX_LINK_SPEED_10GB_FULL;
  MERX_STATUS status = MERX_SUCCESS;
  UINT16 phy_status = 0;
  *link_up = merx_poll_fallible(
      hw, {MERX_TNX_LINK_POLLS, merx_usec(10), merx_poll_order::kWaitThenRead},
      [&] {
        // Cleared on each round, so that a failed read can't leave the link bit of an earlier one
        // behind.
        phy_status = 0;
        status = phy_read(hw, MERX_MDIO_VENDOR_SPECIFIC_1_STATUS,
                          MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &phy_status);
        return status;
      },
      [&] { return (phy_status & MERX_MDIO_VENDOR_SPECIFIC_1_LINK_STATUS) != 0; });
  // The speed bit set means 1G, clear means 10G; no other speed is reported.
  if (*link_up && (phy_status & MERX_MDIO_VENDOR_SPECIFIC_1_SPEED_STATUS))
    *speed = MERX_LINK_SPEED_1GB_FULL;
  return status;
}

// Switches the PHY's low-power bit. Powering down is skipped with success while management is
// present or vetoes it; powering up is never held back.
MERX_STATUS merx_set_copper_phy_power(merx_hw* hw, bool on) {
  merx_trace_entry(__func__);
  if (!on && merx_mng_present(hw)) return MERX_SUCCESS;
  UINT16 control = 0;
  const MERX_STATUS status =
      phy_read(hw, MERX_MDIO_VENDOR_CONTROL, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &control);
  if (status != MERX_SUCCESS) return status;
  if (!on && merx_check_reset_blocked(hw)) return MERX_SUCCESS;
  // The bit asks for low power, so it is the inverse of on, and the register's other bits are
  // kept.
  return phy_write(hw, MERX_MDIO_VENDOR_CONTROL, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                   merx_with_bits(control, MERX_MDIO_PHY_SET_LOW_POWER_MODE, !on));
}

MERX_STATUS merx_get_phy_firmware_version_generic(merx_hw* hw, UINT16* firmware_version) {
  merx_trace_entry(__func__);
  return phy_read(hw, MERX_FW_REV, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, firmware_version);
}

MERX_STATUS merx_get_phy_firmware_version_tnx(merx_hw* hw, UINT16* firmware_version) {
  merx_trace_entry(__func__);
  // Differs from the generic form only in the register; the device is the same.
  return phy_read(hw, MERX_TNX_FW_REV, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, firmware_version);
}

// Asks the PHY only on devices with the flag; the others return success without bus traffic.
// MERX_ERR_OVERTEMP makes merx_reset_phy_generic leave the PHY alone.
MERX_STATUS merx_tn_check_overtemp(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (!merx_device_has_flag(hw->device_id, MERX_DEVICE_COPPER_OVERTEMP_CHECK)) return MERX_SUCCESS;
  UINT16 lasi = 0;
  // Reads into a variable set to 0, so a read that yields nothing counts as no alarm.
  phy_read(hw, MERX_TN_LASI_STATUS_REG, MERX_MDIO_PMA_PMD_DEV_TYPE, &lasi);
  if ((lasi & MERX_TN_LASI_STATUS_TEMP_ALARM) == 0) return MERX_SUCCESS;
  merx_debug("%s: Device over temperature\n", __func__);
  return MERX_ERR_OVERTEMP;
}

// ---------------------------------------------------------------------------
// Optical modules.

MERX_STATUS merx_identify_module_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The media type picks the module layout to read. Other media have no module, and that is
  // recorded so that later calls see it.
  switch (merx_get_media_type(hw)) {
    case merx_media_type_fiber:
      return merx_identify_sfp_module_generic(hw);
    case merx_media_type_fiber_qsfp:
      return merx_identify_qsfp_module_generic(hw);
    default:
      hw->phy.sfp_type = merx_sfp_type_not_present;
      return MERX_ERR_SFP_NOT_PRESENT;
  }
}

// Works in steps: identifier, compliance bytes, kind, vendor, then permission. A read failing on
// the way marks the module absent. An SR module of an unknown vendor on core 1 becomes
// merx_sfp_type_srlr_core1 and merx_phy_sfp_unknown and then depends on the untested-module rule.
MERX_STATUS merx_identify_sfp_module_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (merx_get_media_type(hw) != merx_media_type_fiber) {
    hw->phy.sfp_type = merx_sfp_type_not_present;
    return MERX_ERR_SFP_NOT_PRESENT;
  }
  merx_call_set_lan_id(hw);

  // The NL PHY keeps its identity whatever the module is.
  const bool keep_phy = hw->phy.type == merx_phy_nl;
  merx_sfp_bytes bytes{};
  if (merx_read_i2c_eeprom(hw, MERX_SFF_IDENTIFIER, &bytes.identifier) != MERX_SUCCESS)
    return merx_sfp_not_present(hw, keep_phy);
  if (bytes.identifier != MERX_SFF_IDENTIFIER_SFP) {
    hw->phy.type = merx_phy_sfp_unsupported;
    return MERX_ERR_SFP_NOT_SUPPORTED;
  }
  if (merx_read_sfp_bytes(hw, &bytes) != MERX_SUCCESS) return merx_sfp_not_present(hw, keep_phy);

  const bool t311 = hw->mac.type == merx_mac_T311EB;
  // Stored ahead of the vendor check, which looks at the stored kind.
  merx_store_sfp_type(hw, t311 ? merx_classify_sfp_T311(bytes) : merx_classify_sfp(hw, bytes));
  // Both speeds must be of the same sort, SX with SR or LX with LR; SR with LX doesn't count.
  hw->phy.multispeed_fiber = (bytes.sx() && bytes.sr()) || (bytes.lx() && bytes.lr());

  if (!keep_phy) {
    // For modules this holds the one-byte module identifier, not an MDIO identifier.
    hw->phy.id = bytes.identifier;
    UINT32 oui = 0;
    if (merx_read_vendor_oui(hw, MERX_SFF_VENDOR_OUI_BYTE0, &oui) != MERX_SUCCESS)
      return merx_sfp_not_present(hw, keep_phy);
    hw->phy.type = merx_sfp_phy_type(hw->phy.type, oui, bytes);
  }

  // Direct-attach cables, T311's modules, modules of kinds the port takes
  // from anyone and the maker's own need no vendor check.
  if (bytes.passive() || bytes.active() || t311) return MERX_SUCCESS;
  // The device's own permission lifts the vendor check for every kind.
  if (merx_device_caps_allow_any_sfp(hw)) return MERX_SUCCESS;
  if (merx_sfp_any_vendor(hw->phy.sfp_type) || hw->phy.type == merx_phy_sfp_varek)
    return MERX_SUCCESS;
  return merx_untested_module(hw, __func__, "SFP+");
}

// Follows the SFP+ steps with the QSFP offsets, but without the exception for the NL PHY: an
// absent module always clears the PHY's identity.
MERX_STATUS merx_identify_qsfp_module_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (merx_get_media_type(hw) != merx_media_type_fiber_qsfp) {
    hw->phy.sfp_type = merx_sfp_type_not_present;
    return MERX_ERR_SFP_NOT_PRESENT;
  }
  merx_call_set_lan_id(hw);

  UINT8 identifier = 0;
  if (merx_read_i2c_eeprom(hw, MERX_SFF_IDENTIFIER, &identifier) != MERX_SUCCESS)
    return merx_sfp_not_present(hw, false);
  if (identifier != MERX_SFF_IDENTIFIER_QSFP_PLUS) {
    hw->phy.type = merx_phy_sfp_unsupported;
    return MERX_ERR_SFP_NOT_SUPPORTED;
  }
  hw->phy.id = identifier;
  UINT8 comp_codes_10g = 0;
  UINT8 comp_codes_1g = 0;
  if (merx_read_i2c_eeprom(hw, MERX_SFF_QSFP_10GBE_COMP, &comp_codes_10g) != MERX_SUCCESS ||
      merx_read_i2c_eeprom(hw, MERX_SFF_QSFP_1GBE_COMP, &comp_codes_1g) != MERX_SUCCESS)
    return merx_sfp_not_present(hw, false);

  const bool sr = (comp_codes_10g & MERX_SFF_10GBASESR_CAPABLE) != 0;
  const bool lr = (comp_codes_10g & MERX_SFF_10GBASELR_CAPABLE) != 0;
  merx_sfp_type sfp_type;
  // Tested first, so a passive cable that also carries SR or LR codes still gets the cable kind.
  if (comp_codes_10g & MERX_SFF_QSFP_DA_PASSIVE_CABLE) {
    hw->phy.type = merx_phy_qsfp_passive_unknown;
    sfp_type = merx_sfp_core(hw, merx_sfp_type_da_cu_core0);
  } else if (sr || lr) {
    sfp_type = merx_sfp_core(hw, merx_sfp_type_srlr_core0);
  } else {
    if ((comp_codes_10g & MERX_SFF_QSFP_DA_ACTIVE_CABLE) == 0) {
      // An active cable that does not say so: a fixed cable with a length
      // and a copper transmitter.
      UINT8 connector = 0;
      UINT8 cable_length = 0;
      UINT8 device_tech = 0;
      merx_read_i2c_eeprom(hw, MERX_SFF_QSFP_CONNECTOR, &connector);
      merx_read_i2c_eeprom(hw, MERX_SFF_QSFP_CABLE_LENGTH, &cable_length);
      merx_read_i2c_eeprom(hw, MERX_SFF_QSFP_DEVICE_TECH, &device_tech);
      // All three must hold to accept the cable: a connector that can't be separated, a length
      // other than 0 and no transmitter bit set. A detachable connector, for example, is refused
      // whatever its length.
      if (connector != MERX_SFF_QSFP_CONNECTOR_NOT_SEPARABLE || cable_length == 0 ||
          (device_tech & MERX_SFF_QSFP_TRANSMITTER) != 0) {
        hw->phy.type = merx_phy_sfp_unsupported;
        return MERX_ERR_SFP_NOT_SUPPORTED;
      }
    }
    hw->phy.type = merx_phy_qsfp_active_unknown;
    sfp_type = merx_sfp_core(hw, merx_sfp_type_da_act_lmt_core0);
  }
  merx_store_sfp_type(hw, sfp_type);
  hw->phy.multispeed_fiber = ((comp_codes_1g & MERX_SFF_1GBASESX_CAPABLE) && sr) ||
                             ((comp_codes_1g & MERX_SFF_1GBASELX_CAPABLE) && lr);
  // Cables without optical codes are done here; the vendor check is for SR and LR.
  if (!sr && !lr) return MERX_SUCCESS;

  UINT32 oui = 0;
  if (merx_read_vendor_oui(hw, MERX_SFF_QSFP_VENDOR_OUI_BYTE0, &oui) != MERX_SUCCESS)
    return merx_sfp_not_present(hw, false);
  // Overwrites any type set above, so from here on the type only tells the maker's own modules
  // from the others.
  hw->phy.type = oui == MERX_SFF_VENDOR_OUI_VAREK ? merx_phy_qsfp_varek : merx_phy_qsfp_unknown;
  if (merx_device_caps_allow_any_sfp(hw) || hw->phy.type == merx_phy_qsfp_varek)
    return MERX_SUCCESS;
  return merx_untested_module(hw, __func__, "QSFP");
}

// Identifies the module afresh on each call, so it can change the stored kind and type. The status
// isn't needed: a refused module has a type that falls to the default case.
UINT32 merx_get_supported_phy_sfp_layer_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->phy.ops.identify_sfp(hw);
  if (hw->phy.sfp_type == merx_sfp_type_not_present) return MERX_PHYSICAL_LAYER_UNKNOWN;

  UINT8 comp_codes_10g = 0;
  UINT8 comp_codes_1g = 0;
  switch (hw->phy.type) {
    case merx_phy_sfp_passive_tyco:
    case merx_phy_sfp_passive_unknown:
    case merx_phy_qsfp_passive_unknown:
      return MERX_PHYSICAL_LAYER_SFP_PLUS_CU;
    case merx_phy_sfp_active_unknown:
    case merx_phy_sfp_ftl_active:
    case merx_phy_qsfp_active_unknown:
      return MERX_PHYSICAL_LAYER_SFP_ACTIVE_DA;
    case merx_phy_qsfp_varek:
    case merx_phy_qsfp_unknown:
      // The 1G codes are passed as 0, so a QSFP module reports SR, LR or unknown.
      merx_read_i2c_eeprom(hw, MERX_SFF_QSFP_10GBE_COMP, &comp_codes_10g);
      return merx_sfp_layer(comp_codes_10g, 0);
    case merx_phy_sfp_avago:
    case merx_phy_sfp_ftl:
    case merx_phy_sfp_unknown:
    case merx_phy_sfp_varek:
      merx_read_i2c_eeprom(hw, MERX_SFF_10GBE_COMP_CODES, &comp_codes_10g);
      merx_read_i2c_eeprom(hw, MERX_SFF_1GBE_COMP_CODES, &comp_codes_1g);
      return merx_sfp_layer(comp_codes_10g, comp_codes_1g);
    default:
      return MERX_PHYSICAL_LAYER_UNKNOWN;
  }
}

// Unlike the module layers, the result is a set: a PHY able to do 10GBASE-T and 1000BASE-T reports
// both bits.
UINT32 merx_get_copper_physical_layer(merx_hw* hw) {
  UINT16 ability = 0;
  merx_read_phy_reg(hw, MERX_MDIO_PHY_EXT_ABILITY, MERX_MDIO_PMA_PMD_DEV_TYPE, &ability);
  UINT32 layer = MERX_PHYSICAL_LAYER_UNKNOWN;
  if (ability & MERX_MDIO_PHY_10GBASET_ABILITY) layer |= MERX_PHYSICAL_LAYER_10GBASE_T;
  if (ability & MERX_MDIO_PHY_1000BASET_ABILITY) layer |= MERX_PHYSICAL_LAYER_1000BASE_T;
  if (ability & MERX_MDIO_PHY_100BASETX_ABILITY) layer |= MERX_PHYSICAL_LAYER_100BASE_TX;
  return layer;
}

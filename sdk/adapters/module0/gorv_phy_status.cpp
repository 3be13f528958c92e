// PHY status once the link is up (polarity, crossover, receivers,
// downshift, cable length), low-power link-up, the PHY's resets and power,
// the PHQ-3 script and the link-stall workaround.
#include <algorithm>
#include <array>
#include <numeric>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_phy.h"

namespace {

// An M88 range gives at most 197 m (index 5 averages 140 and 255), so a length taken from that
// table is never mistaken for this marker.
constexpr UINT16 cable_length_undefined = 0xFF;

// Cable length in metres by the M88's cable index: index i spans
// table[i]..table[i+1].
constexpr std::array<UINT16, 7> m88_cable_length_table = {0, 50, 80, 110, 140, 140, 255};
// One less than the table's last index, because the range for an index also reads the entry after
// it.
constexpr UINT16 m88_cable_index_max = 5;

// Cable length in metres by the PHQ-2's 7-bit AGC value.
constexpr std::array<UINT16, 113> phq_2_cable_length_table = {
    0,   0,   0,   0,   0,   0,   0,   0,   3,   5,   8,   11,  13,  16,  18,  21,  0,   0,   0,
    3,   6,   10,  13,  16,  19,  23,  26,  29,  32,  35,  38,  41,  6,   10,  14,  18,  22,  26,
    30,  33,  37,  41,  44,  48,  51,  54,  58,  61,  21,  26,  31,  35,  40,  44,  49,  53,  57,
    61,  65,  68,  72,  75,  79,  82,  40,  45,  51,  56,  61,  66,  70,  75,  79,  83,  87,  91,
    94,  98,  101, 104, 60,  66,  72,  77,  82,  87,  92,  96,  100, 104, 108, 111, 114, 117, 119,
    121, 83,  89,  95,  100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};
// Last index of the 113-entry table. A 7-bit reading can go up to 127, so it has to be checked
// against this before the table is read.
constexpr UINT16 phq_2_agc_index_max = 112;
// The spread around the PHQ-2's average.
constexpr UINT16 phq_2_agc_range = 15;

// The M88 cable readings in centimetres, unless the unit bit says metres.
constexpr UINT16 cable_centimetres_per_metre = 100;

// Low-power link-up in D3 only with all speeds, all but 1000, or 10 only.
constexpr std::array<UINT16, 3> lplu_advertisements = {0x2F, 0x0F, 0x03};

// Where each PHY kind tells a speed downgrade.
struct downshift_bit {
  gorv_phy_type type;
  UINT32 reg;
  UINT16 bit;
};
// Searched by PHY kind, one row for each. A kind with no row here is reported as not downgraded,
// without a register read, so a new PHY kind that can signal a downshift needs its own row.
constexpr std::array<downshift_bit, 8> downshift_bits = {{
    {gorv_phy_m88, GORV_PHY_SPEC_STATUS, GORV_PHY_SPEC_STATUS_DOWNSHIFT},
    {gorv_phy_t142, GORV_PHY_SPEC_STATUS, GORV_PHY_SPEC_STATUS_DOWNSHIFT},
    {gorv_phy_zq, GORV_PHY_SPEC_STATUS, GORV_PHY_SPEC_STATUS_DOWNSHIFT},
    {gorv_phy_T146, GORV_PHY_SPEC_STATUS, GORV_PHY_SPEC_STATUS_DOWNSHIFT},
    {gorv_phy_t126, GORV_PHY_SPEC_STATUS, GORV_PHY_SPEC_STATUS_DOWNSHIFT},
    {gorv_phy_phq, GORV_PHY_PHQ_STATUS, GORV_PHY_PHQ_STATUS_DOWNSHIFT},
    {gorv_phy_phq_2, GORV_PHY_PHQ_STATUS, GORV_PHY_PHQ_STATUS_DOWNSHIFT},
    {gorv_phy_phq_3, GORV_PHY_PHQ_STATUS, GORV_PHY_PHQ_STATUS_DOWNSHIFT},
}};

// The PHQ-3's start-up script: offset and value, in order.
struct phy_write {
  UINT32 offset;
  UINT16 value;
};
// GORV_PHY_CONTROL is written twice, 0x0140 midway and 0x1340 at the very end, so the entries
// can't be sorted or merged by offset. Keep the array size equal to the number of entries: a
// larger size would add entries of offset 0 and value 0, and the script would write those as well.
constexpr std::array<phy_write, 32> phq3_init_script = {{
    {GORV_PHQ_POWER_SAVE, 0x9018},     {GORV_PHQ_2F52, 0x0000},
    {GORV_PHQ_2FB1, 0x8B24},           {GORV_PHQ_2FB2, 0xF8F0},
    {GORV_PHQ_2010, 0x10B0},           {GORV_PHQ_2011, 0x0000},
    {GORV_PHQ_20DD, 0x249A},           {GORV_PHQ_FUSE_CONTROL, 0x00D3},
    {GORV_PHQ_28B4, 0x04CE},           {GORV_PHQ_2F70, 0x29E4},
    {GORV_PHY_CONTROL, 0x0140},        {GORV_PHQ_1F30, 0x1606},
    {GORV_PHQ_1F31, 0xB814},           {GORV_PHQ_FFE, 0x002A},
    {GORV_PHQ_1F3E, 0x0067},           {GORV_PHQ_1F54, 0x0065},
    {GORV_PHQ_1F55, 0x002A},           {GORV_PHQ_1F56, 0x002A},
    {GORV_PHQ_1F72, 0x3FB0},           {GORV_PHQ_1F76, 0xC0FF},
    {GORV_PHQ_1F77, 0x1DEC},           {GORV_PHQ_1F78, 0xF9EF},
    {GORV_PHQ_1F79, 0x0210},           {GORV_PHQ_1895, 0x0003},
    {GORV_PHQ_1796, 0x0008},           {GORV_PHQ_1798, 0xD008},
    {GORV_PHQ_1898, 0xD918},           {GORV_PHQ_187A, 0x0800},
    {GORV_PHQ_PHY_POWER_MGMT, 0x008D}, {GORV_PHQ_001B, 0x2080},
    {GORV_PHQ_PORT_EXT_CTRL, 0x0045},  {GORV_PHY_CONTROL, 0x1340},
}};

// Resets and waits.
constexpr UINT32 phy_reset_settle_us = 150;
constexpr UINT32 cfg_done_delay_ms = 10;
constexpr UINT32 power_down_delay_ms = 1;
constexpr UINT32 link_stall_delay_ms = 200;

// The advertised speeds must equal one of the listed masks; a subset is not enough. 0x0F is
// allowed, while 0x01 or 0x0C alone is refused although their bits lie inside 0x0F.
bool lplu_allowed(const gorv_hw* hw) {
  return std::find(lplu_advertisements.begin(), lplu_advertisements.end(),
                   hw->phy.autoneg_advertised) != lplu_advertisements.end();
}

gorv_rev_polarity polarity(UINT16 value, UINT16 reversed) {
  return (value & reversed) != 0 ? gorv_rev_polarity_reversed : gorv_rev_polarity_normal;
}

gorv_1000t_rx_status rx_status(UINT16 value, UINT16 ok) {
  return (value & ok) != 0 ? gorv_1000t_rx_status_ok : gorv_1000t_rx_status_not_ok;
}

// Reads a register and sets the polarity from one of its bits; the
// polarity stays as it was when the read fails.
GORV_STATUS polarity_from(gorv_hw* hw, UINT32 reg, UINT16 reversed) {
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, reg, &value);
  if (status == GORV_OK) hw->phy.cable_polarity = polarity(value, reversed);
  return status;
}

// Information is read only with the link up.
GORV_STATUS info_needs_link(gorv_hw* hw, const CHAR* caller) {
  bool link = false;
  const GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link);
  if (status != GORV_OK) return status;
  if (!link) {
    gorv_debug("%s: Phy info is only valid if link is up\n", caller);
    return GORV_ERR_CONFIG;
  }
  return GORV_OK;
}

// At 1000 Mb/s: the cable length and both receivers; otherwise unknown.
GORV_STATUS info_at_speed(gorv_hw* hw, bool gigabit) {
  if (!gigabit) {
    // Only cable_length gets the marker; min_cable_length and max_cable_length keep what an
    // earlier measurement stored.
    hw->phy.cable_length = cable_length_undefined;
    hw->phy.local_rx = gorv_1000t_rx_status_undefined;
    hw->phy.remote_rx = gorv_1000t_rx_status_undefined;
    return GORV_OK;
  }
  // The length comes first, and a failure there ends the query with both receiver states left as
  // they were.
  GORV_STATUS status = gorv_get_cable_length(hw);
  if (status != GORV_OK) return status;
  UINT16 value = 0;
  status = gorv_read_phy_reg(hw, GORV_PHY_1000T_STATUS, &value);
  if (status != GORV_OK) return status;
  // Both receiver states come from a single read of the 1000T status, so they describe the same
  // moment.
  hw->phy.remote_rx = rx_status(value, GORV_SR_1000T_REMOTE_RX_STATUS);
  hw->phy.local_rx = rx_status(value, GORV_SR_1000T_LOCAL_RX_STATUS);
  return GORV_OK;
}

// The M88 table's range for a cable index; -2 past the table.
GORV_STATUS m88_cable_range(gorv_hw* hw, UINT16 index) {
  // Rejects the index before any length is stored. Index 5 is the last good one: it reads entries
  // 5 and 6, giving 140 to 255 m and a middle of 197 m. Index 1 gives 50 to 80 m and 65 m.
  if (index > m88_cable_index_max) return GORV_ERR_PHY;
  hw->phy.min_cable_length = m88_cable_length_table[index];
  hw->phy.max_cable_length = m88_cable_length_table[index + 1];
  hw->phy.cable_length =
      static_cast<UINT16>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return GORV_OK;
}

// Serves both the plain status register and the paged C90 cable register, so the mask and shift
// have to fit the length field of both.
UINT16 m88_cable_index(UINT16 value) {
  return static_cast<UINT16>((value & GORV_M88_PSSR_CABLE_LENGTH_MASK) >>
                             GORV_M88_PSSR_CABLE_LENGTH_SHIFT);
}

// A cable diagnostic's result (centimetres unless the unit bit says
// metres) as every length.
void cable_result(gorv_hw* hw, UINT16 length, UINT16 unit) {
  // Integer division drops the part below a metre: 1234 cm becomes 12 m and 99 cm becomes 0. The
  // diagnostic gives one figure rather than a range, so minimum, maximum and length end up equal.
  if ((unit & GORV_M88_GEN2_CABLE_METRES) == 0) length /= cable_centimetres_per_metre;
  hw->phy.min_cable_length = length;
  hw->phy.max_cable_length = length;
  hw->phy.cable_length = length;
}

// The two readings of a cable result.
GORV_STATUS read_cable_result(gorv_hw* hw, UINT32 length_reg, UINT32 unit_reg) {
  UINT16 length = 0;
  UINT16 unit = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, length_reg, &length);
  if (status == GORV_OK) status = gorv_read_phy_reg(hw, unit_reg, &unit);
  if (status == GORV_OK) cable_result(hw, length, unit);
  return status;
}

// Reads the newer M88s' cable page, giving the page select back after.
GORV_STATUS m88_gen2_cable_page(gorv_hw* hw, UINT16 page, GORV_STATUS (*read)(gorv_hw*)) {
  UINT16 saved = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_M88_PAGE_ADDR, &saved);
  if (status == GORV_OK) status = gorv_write_phy_reg(hw, GORV_M88_PAGE_ADDR, page);
  if (status == GORV_OK) status = read(hw);
  if (status != GORV_OK) return status;
  return gorv_write_phy_reg(hw, GORV_M88_PAGE_ADDR, saved);
}

// Valid only while the cable page is selected, so it is reached through m88_gen2_cable_page. The
// value is an index into the M88 table rather than a measured length.
GORV_STATUS c90_cable(gorv_hw* hw) {
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_M88_CABLE_REG, &value);
  return status != GORV_OK ? status : m88_cable_range(hw, m88_cable_index(value));
}

// The length register's number depends on the PHY's address, while the unit register is the same
// for all addresses. Both are on the page that m88_gen2_cable_page selects.
GORV_STATUS later_m88_cable(gorv_hw* hw) {
  return read_cable_result(hw, GORV_M88_GEN2_CABLE_LENGTH + hw->phy.addr,
                           GORV_M88_GEN2_CABLE_CTRL);
}

// The low-power link-up bit of a PHY register, and the automatic speed
// fallback of register 16 as the Gearlok setting wants it when off.
GORV_STATUS phy_lplu(gorv_hw* hw, UINT16 lplu, bool active, bool allowed) {
  UINT16 power = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHQ_PHY_POWER_MGMT, &power);
  if (status != GORV_OK) return status;
  UINT16 config = 0;
  if (active) {
    // A refused request counts as success: the power register has been read, but nothing is
    // written and the low-power bit stays as it was.
    if (!allowed) return GORV_OK;
    // Low-power link-up goes on first, then the speed fallback goes off. If this write fails, the
    // fallback setting is not touched.
    status = gorv_write_phy_reg(hw, GORV_PHQ_PHY_POWER_MGMT, static_cast<UINT16>(power | lplu));
    if (status == GORV_OK) status = gorv_read_phy_reg(hw, GORV_PHQ_PORT_CONFIG, &config);
    if (status != GORV_OK) return status;
    return gorv_write_phy_reg(hw, GORV_PHQ_PORT_CONFIG,
                              static_cast<UINT16>(config & ~GORV_PHQ_PSCFR_SMART_SPEED));
  }
  status = gorv_write_phy_reg(hw, GORV_PHQ_PHY_POWER_MGMT, static_cast<UINT16>(power & ~lplu));
  // With the default Gearlok setting the fallback bit is left as found, so turning low-power
  // link-up off does not restore a fallback that turning it on had cleared.
  if (status != GORV_OK || hw->phy.gearlok == gorv_gearlok_default) return status;
  status = gorv_read_phy_reg(hw, GORV_PHQ_PORT_CONFIG, &config);
  if (status != GORV_OK) return status;
  config = hw->phy.gearlok == gorv_gearlok_on
               ? static_cast<UINT16>(config | GORV_PHQ_PSCFR_SMART_SPEED)
               : static_cast<UINT16>(config & ~GORV_PHQ_PSCFR_SMART_SPEED);
  return gorv_write_phy_reg(hw, GORV_PHQ_PORT_CONFIG, config);
}

// The automatic speed fallback of the MAC's PHY power management register
// as the Gearlok setting wants it.
UINT32 gearlok_fallback(const gorv_hw* hw, UINT32 pm) {
  if (hw->phy.gearlok == gorv_gearlok_on) return pm | GORV_PHY_PM_SPD_EN;
  if (hw->phy.gearlok == gorv_gearlok_off) return pm & ~GORV_PHY_PM_SPD_EN;
  return pm;
}

// Power down (bit 11 of register 0) set or cleared; a failed read counts
// as 0, and failures are not reported.
void phy_power(gorv_hw* hw, bool down) {
  UINT16 control = 0;
  // The register is read first so that its other control bits survive the write; only the
  // power-down bit changes.
  gorv_read_phy_reg(hw, GORV_PHY_CONTROL, &control);
  control = down ? static_cast<UINT16>(control | GORV_MII_CR_POWER_DOWN)
                 : static_cast<UINT16>(control & ~GORV_MII_CR_POWER_DOWN);
  gorv_write_phy_reg(hw, GORV_PHY_CONTROL, control);
}

}  // namespace

// ---------------------------------------------------------------------------
// PHY information and polarity.

GORV_STATUS gorv_get_phy_info_m88(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.media_type != gorv_media_type_copper) {
    gorv_debug("%s: Phy info is only valid for copper media\n", __func__);
    return GORV_ERR_CONFIG;
  }
  GORV_STATUS status = info_needs_link(hw, __func__);
  if (status != GORV_OK) return status;
  UINT16 value = 0;
  status = gorv_read_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL, &value);
  if (status != GORV_OK) return status;
  // This bit is in the control register, so it tells whether correction is enabled. The polarity
  // actually found comes from the status register, through gorv_check_polarity_m88.
  hw->phy.polarity_correction = (value & GORV_M88_PSCR_POLARITY_REVERSAL) != 0;
  status = gorv_check_polarity_m88(hw);
  if (status == GORV_OK) status = gorv_read_phy_reg(hw, GORV_PHY_SPEC_STATUS, &value);
  if (status != GORV_OK) return status;
  hw->phy.is_mdix = (value & GORV_M88_PSSR_MDIX) != 0;
  // Speed and crossover are taken from the same status read, so value must not be reused for
  // another register between the two.
  return info_at_speed(hw, (value & GORV_M88_PSSR_SPEED_MASK) == GORV_M88_PSSR_1000MBS);
}

GORV_STATUS gorv_get_phy_info_phq(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = info_needs_link(hw, __func__);
  if (status != GORV_OK) return status;
  // Set without reading a register: this PHY kind is always reported as correcting polarity.
  hw->phy.polarity_correction = true;
  status = gorv_check_polarity_phq(hw);
  UINT16 value = 0;
  if (status == GORV_OK) status = gorv_read_phy_reg(hw, GORV_PHY_SPEC_STATUS, &value);
  if (status != GORV_OK) return status;
  hw->phy.is_mdix = (value & GORV_PHQ_PSSR_MDIX) != 0;
  // Counts as 1000 Mb/s only when every bit of the mask is set, so a test for nonzero is not a
  // replacement for this comparison.
  return info_at_speed(hw, (value & GORV_PHQ_PSSR_1000MBS) == GORV_PHQ_PSSR_1000MBS);
}

GORV_STATUS gorv_get_phy_info_pqr(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = info_needs_link(hw, __func__);
  if (status != GORV_OK) return status;
  UINT16 value = 0;
  status = gorv_read_phy_reg(hw, GORV_PHY_SPEC_STATUS, &value);
  if (status != GORV_OK) return status;
  // Has to be stored before the polarity check below, because gorv_check_polarity_pqr picks its
  // register by this field. With correction off, the status value already read holds the polarity
  // and no second read is needed.
  hw->phy.polarity_correction = (value & GORV_PQR_SR_POLARITY_OFF) == 0;
  if ((value & GORV_PQR_SR_POLARITY_OFF) != 0)
    hw->phy.cable_polarity = polarity(value, GORV_PQR_SR_POLARITY);
  else
    status = gorv_check_polarity_pqr(hw);
  if (status == GORV_OK) status = gorv_read_phy_reg(hw, GORV_PQR_MDIX_CTRL, &value);
  if (status != GORV_OK) return status;
  hw->phy.is_mdix = (value & GORV_PQR_MDIX_STATUS) != 0;
  // Passing false marks the cable length and both receivers as unknown whatever the link speed, so
  // no cable measurement is tried for this PHY kind.
  return info_at_speed(hw, false);
}

GORV_STATUS gorv_get_phy_info_T145(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = info_needs_link(hw, __func__);
  if (status != GORV_OK) return status;
  hw->phy.polarity_correction = true;
  status = gorv_check_polarity_T145(hw);
  UINT16 value = 0;
  if (status == GORV_OK) status = gorv_read_phy_reg(hw, GORV_T145_STATUS, &value);
  if (status != GORV_OK) return status;
  hw->phy.is_mdix = (value & GORV_T145_STATUS_MDIX) != 0;
  return info_at_speed(hw, (value & GORV_T145_STATUS_SPEED_MASK) == GORV_T145_STATUS_1000);
}

GORV_STATUS gorv_check_polarity_m88(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return polarity_from(hw, GORV_PHY_SPEC_STATUS, GORV_M88_PSSR_REV_POLARITY);
}

// The speed decides where the polarity is found, so the status register is read first. Below 1000
// Mb/s polarity_from reads that same register again for the polarity bit.
GORV_STATUS gorv_check_polarity_phq(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_SPEC_STATUS, &value);
  if (status != GORV_OK) return status;
  // At 1000 Mb/s the polarity is in its own register.
  if ((value & GORV_PHQ_PSSR_1000MBS) == GORV_PHQ_PSSR_1000MBS)
    return polarity_from(hw, GORV_PHQ_PHY_PCS_1000_POLARITY, GORV_PHQ_PHY_POLARITY_MASK);
  return polarity_from(hw, GORV_PHY_SPEC_STATUS, GORV_M88_PSSR_REV_POLARITY);
}

// Relies on polarity_correction being current, as gorv_get_phy_info_pqr makes sure before calling.
// A stale value would select the wrong register.
GORV_STATUS gorv_check_polarity_pqr(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return hw->phy.polarity_correction
             ? polarity_from(hw, GORV_PQR_SPECIAL_CTRL, GORV_PQR_SCR_POLARITY)
             : polarity_from(hw, GORV_PHY_SPEC_STATUS, GORV_PQR_SR_POLARITY);
}

GORV_STATUS gorv_check_polarity_T145(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return polarity_from(hw, GORV_T145_STATUS, GORV_T145_STATUS_POLARITY);
}

GORV_STATUS gorv_check_downshift_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const auto row = std::find_if(downshift_bits.begin(), downshift_bits.end(),
                                [&](const downshift_bit& bits) { return bits.type == hw->phy.type; });
  // A PHY kind without a row succeeds and clears the flag. For a kind with a row, a failed read
  // leaves the flag at its previous value.
  if (row == downshift_bits.end()) {
    hw->phy.speed_downgraded = false;
    return GORV_OK;
  }
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, row->reg, &value);
  if (status == GORV_OK) hw->phy.speed_downgraded = (value & row->bit) != 0;
  return status;
}

GORV_STATUS gorv_check_downshift(gorv_hw* hw) { return gorv_check_downshift_generic(hw); }

// ---------------------------------------------------------------------------
// Cable length.

GORV_STATUS gorv_get_cable_length_m88(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_SPEC_STATUS, &value);
  return status != GORV_OK ? status : m88_cable_range(hw, m88_cable_index(value));
}

GORV_STATUS gorv_get_cable_length_m88_gen2(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The T126 is read directly, and the others need their cable page selected around the read. An
  // id not listed fails with GORV_ERR_PHY and leaves the lengths untouched.
  switch (hw->phy.id) {
    case PHY_ID_T126:
      return read_cable_result(hw, GORV_T126_CABLE_LENGTH + hw->phy.addr, GORV_T126_CABLE_CTRL);
    case PHY_ID_M88_C90:
      return m88_gen2_cable_page(hw, GORV_M88_CABLE_PAGE, c90_cable);
    case PHY_ID_M88_DC0:
    case PHY_ID_M88E1512:
    case PHY_ID_M88_DF0:
    case PHY_ID_M88E1543:
      return m88_gen2_cable_page(hw, GORV_M88_GEN2_CABLE_PAGE, later_m88_cable);
    default:
      return GORV_ERR_PHY;
  }
}

GORV_STATUS gorv_get_cable_length_phq_2(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 sum = 0;
  // The search starts from opposite ends: entry 112 holds 124 m, the table's greatest length, and
  // entry 0 holds 0 m, the least. Any reading can then replace them, and where none does, the
  // starting entry already has the right length.
  UINT16 shortest = phq_2_agc_index_max;
  UINT16 longest = 0;
  for (const UINT32 reg : GORV_PHQ_2_AGC_REGISTERS) {
    UINT16 value = 0;
    const GORV_STATUS status = gorv_read_phy_reg(hw, reg, &value);
    if (status != GORV_OK) return status;
    const auto index = static_cast<UINT16>(value >> GORV_PHQ_AGC_SHIFT);
    // One reading out of range fails the whole measurement, and since lengths are stored only
    // after the loop, the old ones remain.
    if (index == 0 || index > phq_2_agc_index_max) return GORV_ERR_PHY;
    sum += phq_2_cable_length_table[index];
    // Compares lengths, not indexes, because the table does not rise steadily: index 31 means 41 m
    // but index 32 only 6 m.
    if (phq_2_cable_length_table[index] < phq_2_cable_length_table[shortest]) shortest = index;
    if (phq_2_cable_length_table[index] > phq_2_cable_length_table[longest]) longest = index;
  }
  // The average of the two middle readings.
  sum -= phq_2_cable_length_table[shortest] + phq_2_cable_length_table[longest];
  // Readings of 6, 10, 13 and 16 m sum to 45; taking off 6 and 16 leaves 23, and half of that is
  // 11. The minimum is then held at 0, the maximum is 26, and cable_length becomes their middle,
  // 13, not the average itself.
  const auto average = static_cast<UINT16>(sum / 2);
  hw->phy.min_cable_length =
      average > phq_2_agc_range ? static_cast<UINT16>(average - phq_2_agc_range) : 0;
  hw->phy.max_cable_length = static_cast<UINT16>(average + phq_2_agc_range);
  hw->phy.cable_length =
      static_cast<UINT16>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return GORV_OK;
}

GORV_STATUS gorv_get_cable_length_T145(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_T145_DIAG, &value);
  if (status != GORV_OK) return status;
  const auto length =
      static_cast<UINT16>((value & GORV_T145_DIAG_CABLE_MASK) >> GORV_T145_DIAG_CABLE_SHIFT);
  // The unknown marker is compared after the shift, as a field value. On that error the previous
  // length stays, and on success only cable_length is set, not the minimum or maximum.
  if (length == GORV_T145_CABLE_UNKNOWN) return GORV_ERR_PHY;
  hw->phy.cable_length = length;
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Low-power link-up.

GORV_STATUS gorv_set_d3_lplu_state_generic(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  // Without a read function the register can't be updated bit by bit, so the call succeeds and
  // changes nothing.
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  return phy_lplu(hw, GORV_PHQ_PM_D3_LPLU, active, lplu_allowed(hw));
}

GORV_STATUS gorv_set_d0_lplu_state_T121(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  // The advertised speeds do not matter in D0, so the request is always allowed, unlike in D3.
  return phy_lplu(hw, GORV_PHQ_PM_D0_LPLU, active, true);
}

GORV_STATUS gorv_set_d3_lplu_state_T123(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  // Here the low-power and fallback bits share one MAC register, so a single read and write covers
  // both. When the advertised speeds rule low-power link-up out, the value goes back unchanged.
  UINT32 pm = gorv_read_reg(hw, GORV_PHY_PM);
  if (!active)
    pm = gearlok_fallback(hw, pm & ~GORV_PHY_PM_D3_LPLU);
  else if (lplu_allowed(hw))
    pm = (pm | GORV_PHY_PM_D3_LPLU) & ~GORV_PHY_PM_SPD_EN;
  gorv_write_reg(hw, GORV_PHY_PM, pm);
  return GORV_OK;
}

GORV_STATUS gorv_set_d0_lplu_state_T123(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  UINT32 pm = gorv_read_reg(hw, GORV_PHY_PM);
  // Turning it on also clears the speed fallback; turning it off clears the low-power bit and lets
  // the Gearlok setting decide the fallback. No check of the advertised speeds is made in D0.
  pm = active ? (pm | GORV_PHY_PM_D0_LPLU) & ~GORV_PHY_PM_SPD_EN
              : gearlok_fallback(hw, pm & ~GORV_PHY_PM_D0_LPLU);
  gorv_write_reg(hw, GORV_PHY_PM, pm);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Resets, scripts, configuration done, power.

GORV_STATUS gorv_phy_hw_reset_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A blocked reset is not an error: the call reports success with the PHY left alone. PHYs
  // without this check are always reset.
  if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != GORV_OK)
    return GORV_OK;
  const GORV_STATUS acquired = gorv_acquire_phy(hw);
  if (acquired != GORV_OK) return acquired;
  // The saved value serves twice: with the reset bit added to start the pulse, and as it was to
  // end it. Each write is flushed before its delay, so the wait is not used up while the write is
  // still pending.
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_PHY_RST);
  gorv_write_flush(hw);
  gorv_usec_delay(hw->phy.reset_delay_us);
  gorv_write_reg(hw, GORV_CTRL, ctrl);
  gorv_write_flush(hw);
  gorv_usec_delay(phy_reset_settle_us);
  // Released before waiting for the configuration, so get_cfg_done runs without the PHY held by
  // this function.
  gorv_release_phy(hw);
  const GORV_STATUS status =
      hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GORV_OK;
  if (hw->mac.is_fpga && hw->phy.id == PHY_ID_M88_CD0)
    gorv_write_phy_reg(hw, GORV_M88_FPGA_REG, GORV_M88_FPGA_VALUE);
  return status;
}

GORV_STATUS gorv_phy_sw_reset_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  UINT16 control = 0;
  GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_PHY_CONTROL, &control);
  if (status != GORV_OK) return status;
  // The reset bit is added to the value just read, which keeps the other control bits in the
  // write.
  status = gorv_write_phy_reg(hw, GORV_PHY_CONTROL, control | GORV_MII_CR_RESET);
  if (status == GORV_OK) gorv_usec_delay(1);
  return status;
}

GORV_STATUS gorv_phy_init_script_phq3(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_debug("%s: Running PHQ 3 PHY init script\n", __func__);
  for (const phy_write& write : phq3_init_script) gorv_write_phy_reg(hw, write.offset, write.value);
  return GORV_OK;
}

GORV_STATUS gorv_get_cfg_done_generic(gorv_hw*) {
  gorv_trace_entry(__func__);
  // A fixed wait with no register polled, so success means only that the time has passed.
  gorv_msec_delay(cfg_done_delay_ms);
  return GORV_OK;
}

void gorv_power_up_phy_copper(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  phy_power(hw, false);
}

void gorv_power_down_phy_copper(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  phy_power(hw, true);
  // Gives the PHY time to act on the power-down before the caller goes on; powering up has no such
  // wait.
  gorv_msec_delay(power_down_delay_ms);
}

GORV_STATUS gorv_link_stall_workaround_xj(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.type != gorv_phy_T146) return GORV_OK;
  UINT16 value = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_CONTROL, &value);
  // In loopback there is nothing to work around, so status, which is GORV_OK here, is returned.
  // The same line passes on a failed read.
  if (status != GORV_OK || (value & GORV_MII_CR_LOOPBACK) != 0) return status;
  status = gorv_read_phy_reg(hw, GORV_PHY_SPEC_STATUS, &value);
  if (status != GORV_OK || (value & GORV_XJ_STATUS_MASK) != GORV_XJ_STATUS_1000_LINK)
    return status;
  // The wait comes only after every check has passed, so other PHYs, loopback and links not at
  // 1000 Mb/s pay no delay. The two writes then go to the same register in a fixed order, the
  // second only if the first succeeds.
  gorv_msec_delay(link_stall_delay_ms);
  status = gorv_write_phy_reg(hw, GORV_XJ_LINK_STALL_REG, GORV_XJ_LINK_STALL_FIX);
  return status != GORV_OK ? status
                           : gorv_write_phy_reg(hw, GORV_XJ_LINK_STALL_REG, GORV_XJ_LINK_STALL_DONE);
}

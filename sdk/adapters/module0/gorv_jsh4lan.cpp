/*
 * Drives the MAC side of a family of integrated network controllers: set-up, reset, link, LEDs,
 * receive addresses and latency reporting. The chipset type picks a row of a table, and
 * gorv_init_mac_params_jsh4lan copies that row's operations into hw->mac.ops, through which the
 * other code then calls back. Reset, initialisation and link checks branch further on the MAC and
 * PHY types, often by order comparison. Access shared with firmware goes through a software flag
 * in a device register, paired with a mutex in the device structure that stays held between
 * acquire and release.
 */
#include "module0/gorv_jsh4lan.h"

#include <algorithm>
#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_jsh4lan_addrs.h"
#include "module0/gorv_jsh4lan_flash.h"
#include "module0/gorv_jsh4lan_phy.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_phy.h"

namespace {

// Becomes mac.mta_reg_count, the number of multicast table registers that gorv_init_hw_jsh4lan
// zeroes.
constexpr UINT16 mta_registers = 32;

// The MAC operations that differ by generation; a null slot keeps the
// generic default.
struct generation_ops {
  GORV_STATUS (*setup_physical_interface)(gorv_hw*);
  void (*update_mc_addr_list)(gorv_hw*, UINT8*, UINT32);
  bool (*check_mng_mode)(gorv_hw*);
  GORV_STATUS (*id_led_init)(gorv_hw*);
  GORV_STATUS (*blink_led)(gorv_hw*);
  GORV_STATUS (*setup_led)(gorv_hw*);
  GORV_STATUS (*cleanup_led)(gorv_hw*);
  GORV_STATUS (*led_on)(gorv_hw*);
  GORV_STATUS (*led_off)(gorv_hw*);
  GORV_STATUS (*rar_set)(gorv_hw*, UINT8*, UINT32);
  GORV_STATUS (*set_obff_timer)(gorv_hw*, UINT32);
};

// The null slots are the receive-address and buffer-flush timer operations. Only slots that go
// through install() may be null; the other slots are assigned directly and would overwrite the
// default with null.
constexpr generation_ops io_hub_ops = {
    gorv_setup_copper_link_jsh4lan, gorv_update_mc_addr_list_generic, gorv_check_mng_mode_jsh4lan,
    gorv_id_led_init_generic,       gorv_blink_led_generic,           gorv_setup_led_generic,
    gorv_cleanup_led_jsh4lan,       gorv_led_on_jsh4lan,              gorv_led_off_jsh4lan,
    nullptr,                        nullptr};
// Blinking is null here and in the two tables below, so those hubs keep whatever blink operation
// was set before.
constexpr generation_ops vnq_ops = {
    gorv_setup_copper_link_jsh4lan, gorv_update_mc_addr_list_generic, gorv_check_mng_mode_vnqlan,
    gorv_id_led_init_vnqlan,        nullptr,                          gorv_setup_led_vnqlan,
    gorv_cleanup_led_vnqlan,        gorv_led_on_vnqlan,               gorv_led_off_vnqlan,
    nullptr,                        nullptr};
// Differs from vnq_ops in two slots: the multicast update and the receive-address write, the
// latter because entries from 1 on sit in shared registers.
constexpr generation_ops vnq7_ops = {
    gorv_setup_copper_link_jsh4lan, gorv_update_mc_addr_list_vnq7lan, gorv_check_mng_mode_vnqlan,
    gorv_id_led_init_vnqlan,        nullptr,                          gorv_setup_led_vnqlan,
    gorv_cleanup_led_vnqlan,        gorv_led_on_vnqlan,               gorv_led_off_vnqlan,
    gorv_rar_set_vnq7lan,           nullptr};
// The only table with a buffer-flush timer operation, and the only one that does not use the
// common copper link set-up.
constexpr generation_ops wkr_ops = {
    gorv_setup_copper_link_vnq_wkr, gorv_update_mc_addr_list_vnq7lan, gorv_check_mng_mode_vnqlan,
    gorv_id_led_init_vnqlan,        nullptr,                          gorv_setup_led_vnqlan,
    gorv_cleanup_led_vnqlan,        gorv_led_on_vnqlan,               gorv_led_off_vnqlan,
    gorv_rar_set_vnq_wkr,           gorv_set_obff_timer_vnq_wkr};

// Each chipset type's operations and receive-address entries, from jsh4.
struct generation {
  // Points at one of the four constant tables above, so several chipset types can share one set of
  // operations.
  const generation_ops* ops;
  // Counts entry 0 as well: a value of 5 allows indexes 0 to 4 in the receive-address functions.
  UINT16 rar_entries;
};
// The position in this array is the chipset type minus gorv_jsh4lan, so the rows must stay in the
// order of the type enumeration, without gaps.
constexpr std::array<generation, 7> generations = {
    generation{&io_hub_ops, 6}, generation{&io_hub_ops, 7}, generation{&io_hub_ops, 7},
    generation{&vnq_ops, 7},    generation{&vnq7_ops, 5},   generation{&wkr_ops, 12},
    generation{&wkr_ops, 12}};

const generation& generation_of(const gorv_hw* hw) {
  // A type before gorv_jsh4lan gives a negative difference, which turns into a huge index. at()
  // rejects that and a type past the last row alike, instead of reading outside the table.
  return generations.at(hw->mac.type - gorv_jsh4lan);
}

template <typename Slot>
void install(Slot& slot, Slot op) {
  // With a null op the slot keeps its earlier content, so the generic defaults have to be in place
  // before gorv_init_mac_params_jsh4lan runs.
  if (op != nullptr) slot = op;
}

// The software flag: free within 100 reads, set within 1,000, 1 ms apart.
constexpr gorv_poll swflag_free = {GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG, 0, 100,
                                   gorv_msec(1),     gorv_poll_order::kWaitBetween};
// The output value of this poll is also what gorv_acquire_swflag_jsh4lan writes back, without the
// flag, when the wait fails.
constexpr gorv_poll swflag_set = {
    GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG,      GORV_EXTCNF_CTRL_SWFLAG, 1000,
    gorv_msec(1),     gorv_poll_order::kWaitBetween};
// FWSM's PHY-reset-allowed bit, 31 reads 10 ms apart.
constexpr gorv_poll reset_allowed = {
    GORV_FWSM,     GORV_FWSM_PHY_RESET_ALLOWED,   GORV_FWSM_PHY_RESET_ALLOWED, 31,
    gorv_msec(10), gorv_poll_order::kReadThenWait};
// LAN init done, 1,500 reads each followed by 100 us.
constexpr gorv_poll lan_init_done = {
    GORV_STATUS_REG, GORV_STATUS_LAN_INIT_DONE,     GORV_STATUS_LAN_INIT_DONE, 1500,
    gorv_usec(100),  gorv_poll_order::kReadThenWait};

// The wait between stopping receive and transmit and issuing the global reset. The next constant
// is the wait after the reset, before registers are touched again.
constexpr UINT32 reset_quiet_msec = 10;
constexpr UINT32 reset_settle_msec = 20;
// This and the next value are written only on gorv_jsh4lan, just before its global reset.
constexpr UINT32 pkt_buf_alloc_jsh4 = 8;
constexpr UINT32 pkt_buf_size_jsh4 = 16;

// Relies on the enumeration order: gorv_vnqlan and all types after it count as platform hubs, so a
// new type has to be inserted on the right side of it.
bool is_platform_hub(const gorv_hw* hw) { return hw->mac.type >= gorv_vnqlan; }

// The PHYs of the platform hubs, which keep a pause time and statistics of
// their own.
bool has_platform_phy(const gorv_hw* hw) {
  const gorv_phy_type type = hw->phy.type;
  return type == gorv_phy_T146 || type == gorv_phy_T145 || type == gorv_phy_T147 ||
         type == gorv_phy_t148;
}

bool firmware_valid(const gorv_hw* hw) {
  return (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_FW_VALID) != 0;
}

// A locked PHY read-modify-write: the register read, changed and written
// back; the read's failure is returned without a write.
template <typename Change>
GORV_STATUS modify_phy_locked(gorv_hw* hw, UINT32 offset, Change&& change) {
  UINT16 value = 0;
  // Uses the locked accessors, so the caller must already hold the PHY. The callers in
  // link_up_settings do so, and each releases it after its last change.
  const GORV_STATUS status = hw->phy.ops.read_reg_locked(hw, offset, &value);
  if (status != GORV_OK) return status;
  return hw->phy.ops.write_reg_locked(hw, offset, change(value));
}

// ---------------------------------------------------------------------------
// Receive addresses.

// The two registers of an address: its first four bytes, then the last two
// with the valid bit unless all six are zero.
struct address_words {
  UINT32 low;
  UINT32 high;
};
// The bytes go in lowest first: 02 11 22 33 44 55 gives low 0x33221102 and high 0x5544 plus the
// valid bit. An all-zero address leaves both words zero, and writing them leaves the entry without
// its valid bit.
address_words words_of(const UINT8* addr) {
  address_words words{UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 |
                          UINT32{addr[3]} << 24,
                      UINT32{addr[4]} | UINT32{addr[5]} << 8};
  if (words.low != 0 || words.high != 0) words.high |= GORV_RAH_AV;
  return words;
}

// The low word goes first and the valid bit arrives with the high word. Each write is flushed so
// that the device sees them one by one in this order. The high register must lie 4 bytes after the
// low one.
void write_address(gorv_hw* hw, UINT32 low_reg, const address_words& words) {
  gorv_write_reg(hw, low_reg, words.low);
  gorv_write_flush(hw);
  gorv_write_reg(hw, low_reg + 4, words.high);
  gorv_write_flush(hw);
}

// An entry from 1 under the software flag, read back: -3 when the flag was
// not obtained or the entry did not take the address. mismatch says why a
// read-back failed, before the common message.
GORV_STATUS write_shared_address(gorv_hw* hw, const UINT8* addr, UINT32 index, UINT32 low_reg,
                                 void (*mismatch)(gorv_hw*, UINT32, const CHAR*),
                                 const CHAR* caller) {
  const address_words words = words_of(addr);
  // A failed acquire has already let go of the mutex, so that path must not release anything and
  // goes straight to the common message.
  if (gorv_acquire_swflag_jsh4lan(hw) == GORV_OK) {
    write_address(hw, low_reg, words);
    gorv_release_swflag_jsh4lan(hw);
    // A completed write does not prove that the entry changed, since firmware may have it locked.
    // Both words are therefore compared, the high one including its valid bit.
    if (gorv_read_reg(hw, low_reg) == words.low && gorv_read_reg(hw, low_reg + 4) == words.high)
      return GORV_OK;
    if (mismatch != nullptr) mismatch(hw, index, caller);
  }
  gorv_debug("%s: Failed to write receive address at index %d\n", caller, index);
  return GORV_ERR_CONFIG;
}

// The mismatch callback for gorv_rar_set_vnq7lan. Shared entries are numbered from 0 in the
// message while receive-address indexes start at 1 for them, hence index - 1.
void shared_address_locked(gorv_hw* hw, UINT32 index, const CHAR* caller) {
  gorv_debug("%s: SHRA[%d] might be locked by Qj - FWSM=0x%8.8x\n", caller, index - 1,
             gorv_read_reg(hw, GORV_FWSM));
}

// ---------------------------------------------------------------------------
// LEDs of the platform hubs: three 5-bit fields in the PHY's LED
// configuration, each a mode in bits 2:0 and an invert bit 3.

constexpr UINT32 led_on_value = 2;
// Ten is 2 with the invert bit (8) added, so on and off are the same mode and differ only in that
// bit.
constexpr UINT32 led_off_value = 10;

GORV_STATUS write_phy_leds(gorv_hw* hw, UINT32 leds) {
  return gorv_write_phy_reg(hw, GORV_PHY_LED_CONFIG, static_cast<UINT16>(leds));
}

// With the link down, the fields that follow the link are inverted, so
// that they show what is asked.
GORV_STATUS write_phy_leds_for_link(gorv_hw* hw, UINT32 leds) {
  // Because the on and off values differ only in the invert bit, flipping it turns one into the
  // other. Fields in another mode are left alone, and the stored ledctl values do not change,
  // since leds is a local copy.
  if ((gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_LU) == 0)
    for (UINT32 field = 0; field < GORV_PHY_LED_FIELDS; ++field) {
      const UINT32 shift = field * GORV_PHY_LED_FIELD_BITS;
      if ((leds >> shift & GORV_PHY_LED_MODE_MASK) == GORV_PHY_LED_MODE_LINK_UP)
        leds ^= GORV_PHY_LED_INVERT << shift;
    }
  return write_phy_leds(hw, leds);
}

// The identification LED settings' nibbles: what each makes of the field in
// the first and the second LED word (0: left as it is).
struct id_led_nibble {
  UINT8 mode1;
  UINT8 mode2;
};
// Indexed by a nibble of the NVM setting. Nibble 8 means off in the first word and on in the
// second; nibble 4 means on in the first and untouched in the second. Entries 10 to 15 are not
// listed and so are zero, which also leaves the field as it is.
constexpr std::array<id_led_nibble, 16> id_led_nibbles = {{
    {0, 0},
    {0, 0},
    {0, led_on_value},
    {0, led_off_value},
    {led_on_value, 0},
    {led_on_value, led_on_value},
    {led_on_value, led_off_value},
    {led_off_value, 0},
    {led_off_value, led_on_value},
    {led_off_value, led_off_value},
}};

void set_led_field(UINT32* leds, UINT32 field, UINT8 value) {
  // Zero marks "leave as it is" and is never written as a field value, so the field keeps what the
  // default word had.
  if (value == 0) return;
  const UINT32 shift = field * GORV_PHY_LED_FIELD_BITS;
  *leds = (*leds & ~(GORV_PHY_LED_FIELD_MASK << shift)) | UINT32{value} << shift;
}

// The pqr PHY's LED register in place of LEDCTL on the I/O hubs.
GORV_STATUS write_io_hub_leds(gorv_hw* hw, UINT32 ledctl, UINT16 pqr) {
  // The PHY write can fail and its status is passed on, while the LEDCTL path always reports
  // success. Only one of the two registers is written.
  if (hw->phy.type == gorv_phy_pqr) return gorv_write_phy_reg(hw, GORV_PQR_LED_CTRL, pqr);
  gorv_write_reg(hw, GORV_LEDCTL, ledctl);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Link.

// The copper preparation of each PHY of the I/O hubs and vnq/vnq7.
GORV_STATUS copper_setup_pqr(gorv_hw* hw) {
  UINT16 value = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PQR_MDIX_CTRL, &value);
  if (status != GORV_OK) return status;
  // Automatic crossover is cleared first and set again only in the last branch, so that a fixed
  // setting of 1 or 2 is not overridden by it.
  value = static_cast<UINT16>(value & ~GORV_PQR_MDIX_AUTO);
  if (hw->phy.mdix == 1)
    value = static_cast<UINT16>(value & ~GORV_PQR_MDIX_FORCED);
  else if (hw->phy.mdix == 2)
    value |= GORV_PQR_MDIX_FORCED;
  else
    value |= GORV_PQR_MDIX_AUTO;
  return gorv_write_phy_reg(hw, GORV_PQR_MDIX_CTRL, value);
}

// Pairs a PHY type with its preparation step. The step runs before the generic copper set-up, and
// its failure stops the link set-up.
struct copper_setup {
  gorv_phy_type type;
  GORV_STATUS (*setup)(gorv_hw*);
};
// Searched by type in gorv_setup_copper_link_jsh4lan. A PHY type that is missing here gets no
// special preparation and is not an error. Two of the functions serve two types each.
constexpr std::array copper_setups = {
    copper_setup{gorv_phy_phq_3, gorv_copper_link_setup_phq},
    copper_setup{gorv_phy_pqr, copper_setup_pqr},
    copper_setup{gorv_phy_zq, gorv_copper_link_setup_m88},
    copper_setup{gorv_phy_T146, gorv_copper_link_setup_m88},
    copper_setup{gorv_phy_T145, gorv_copper_link_setup_T145},
    copper_setup{gorv_phy_T147, gorv_copper_link_setup_T145},
};

// Set link up, speed and duplex not forced.
void force_link_up(gorv_hw* hw) {
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // Only these three bits change; the rest of the control register is written back as read.
  gorv_write_reg(hw, GORV_CTRL, (ctrl | GORV_CTRL_SLU) & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
}

constexpr UINT32 gap_10_half = 0xFF;
constexpr UINT32 gap_wks_slow_full = 0x0C;
constexpr UINT32 gap_default = 0x08;
constexpr UINT16 speed_10 = 10;
constexpr UINT16 speed_100 = 100;
constexpr UINT16 speed_1000 = 1000;

// The link-up settings from vnq7 on: inter-packet gap, the receive
// configuration, the PLL settings and vnq_wks's threshold.
GORV_STATUS link_up_settings(gorv_hw* hw) {
  UINT16 speed = 0;
  UINT16 duplex = 0;
  gorv_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
  const bool wks = hw->mac.type == gorv_vnq_wks;
  UINT32 gap = gap_default;
  UINT16 rx_config = 1;
  // Half duplex at 10 gets the gap 0xFF and a receive configuration of 0. On gorv_vnq_wks, 100 at
  // full duplex gets 0x0C, while 1000 at full duplex falls through to the default 0x08. In both of
  // these cases the receive configuration stays 1.
  if (speed == speed_10 && duplex == GORV_HALF_DUPLEX) {
    gap = gap_10_half;
    rx_config = 0;
  } else if (wks && duplex == GORV_FULL_DUPLEX && speed != speed_1000) {
    gap = gap_wks_slow_full;
  }
  gorv_write_reg(hw, GORV_IPG, (gorv_read_reg(hw, GORV_IPG) & ~GORV_IPG_TRANSMIT_MASK) | gap);

  GORV_STATUS status = gorv_acquire_phy(hw);
  if (status != GORV_OK) return status;
  // The result is kept instead of returned at once, because the PHY is held here. It is checked
  // only after the release further down, and the settings in between are applied even if this
  // write failed.
  const GORV_STATUS emi = gorv_write_emi_reg_locked(
      hw, hw->mac.type == gorv_vnq7lan ? GORV_EMI_RX_CONFIG_VNQ7 : GORV_EMI_RX_CONFIG, rx_config);
  const gorv_dev_spec_jsh4lan& spec = hw->dev_spec.jsh4lan;
  if (spec.phy_timing_recovery_workaround) gorv_phy_timing_recovery_workaround_qz(hw);
  // The two options are independent, but both live in one register, so a single read-modify-write
  // handles whichever is set. One option sets its bit and the other clears its bit.
  if (spec.disable_pll_stop_in_k1 || spec.disable_pll_stop_in_k1_giga)
    modify_phy_locked(hw, GORV_PHY_PM_CTRL, [&spec](UINT16 value) {
      if (spec.disable_pll_stop_in_k1) value |= GORV_PHY_PM_CTRL_PLL_STOP;
      if (spec.disable_pll_stop_in_k1_giga) value &= ~GORV_PHY_PM_CTRL_PLL_STOP_GIGA;
      return value;
    });
  // The frequency setting depends on speed: up to 100 selects the slow value, anything above it
  // the fast one. The bits under the keep mask survive.
  if (hw->mac.type >= gorv_vnq_wkr) {
    modify_phy_locked(hw, GORV_PHY_PLL_FREQ, [speed](UINT16 value) {
      return static_cast<UINT16>((value & GORV_PHY_PLL_FREQ_KEEP) |
                                 (speed <= speed_100 ? GORV_PHY_PLL_FREQ_SLOW
                                                     : GORV_PHY_PLL_FREQ_FAST));
    });
    if (speed == speed_1000)
      modify_phy_locked(hw, GORV_PHY_PM_CTRL, [](UINT16 value) {
        return static_cast<UINT16>(value | GORV_PHY_PM_CTRL_K1_CLOCK_REQ);
      });
  }
  gorv_release_phy(hw);
  if (emi != GORV_OK) return emi;
  if (!wks) return GORV_OK;

  status = gorv_acquire_phy(hw);
  if (status != GORV_OK) return status;
  if (speed == speed_1000) {
    // The threshold field is only raised, never lowered: a value already at or above the minimum
    // is written back unchanged, and a smaller one becomes the minimum. At the other speeds the
    // whole register is replaced by a fixed value.
    status = modify_phy_locked(hw, GORV_PHY_JUMBO_GAP, [](UINT16 value) {
      if (((value & GORV_PHY_JUMBO_GAP_MASK) >> GORV_PHY_JUMBO_GAP_SHIFT) >
          GORV_PHY_JUMBO_GAP_WKS_MIN - 1)
        return value;
      return static_cast<UINT16>((value & ~GORV_PHY_JUMBO_GAP_MASK) |
                                 GORV_PHY_JUMBO_GAP_WKS_MIN << GORV_PHY_JUMBO_GAP_SHIFT);
    });
  } else {
    status = hw->phy.ops.write_reg_locked(hw, GORV_PHY_JUMBO_GAP, GORV_PHY_JUMBO_GAP_WKS_OTHER);
  }
  gorv_release_phy(hw);
  return status;
}

// From vnq_wkr on: K1 off enable (vnq_wks copies it from 0x0F18), unless
// the adapter layer keeps it off.
void set_k1_off(gorv_hw* hw) {
  UINT32 value = gorv_read_reg(hw, GORV_K1_CTRL);
  // On gorv_vnq_wks the enable bit is replaced by the copied one; on other types the register's
  // own bit stands. The adapter layer's switch is applied last so that it wins over both.
  if (hw->mac.type == gorv_vnq_wks)
    value = (value & ~GORV_K1_CTRL_K1_OFF_ENABLE) |
            (gorv_read_reg(hw, GORV_K1_OFF_COPY) & GORV_K1_OFF_COPY_BIT);
  if (hw->dev_spec.jsh4lan.disable_k1_off) value &= ~GORV_K1_CTRL_K1_OFF_ENABLE;
  gorv_write_reg(hw, GORV_K1_CTRL, value);
}

// The preamble setting of vnq and vnq7 after link-up: bits 14:12 clear,
// bit 12 at half duplex.
void set_preamble(gorv_hw* hw) {
  UINT16 value = 0;
  gorv_read_phy_reg(hw, GORV_PHY_PREAMBLE_CTRL, &value);
  // The field is cleared before the duplex test, so a change from half to full duplex also removes
  // the bit that the earlier link set.
  value = static_cast<UINT16>(value & ~GORV_PHY_PREAMBLE_MASK);
  if ((gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_FD) == 0)
    value |= GORV_PHY_PREAMBLE_HALF_DUPLEX;
  gorv_write_phy_reg(hw, GORV_PHY_PREAMBLE_CTRL, value);
}

// ---------------------------------------------------------------------------
// LTR.

constexpr UINT32 ltr_value_max = 1023;
// A latency is encoded as value times 32 to the power of scale, with the value at most 1023 and
// the scale at most 5. The factor 32 matches the shift of 5 bits per scale step in gorv_ltr2ns.
constexpr UINT32 ltr_scale_max = 5;
constexpr UINT32 ltr_scale_factor = 32;
// The largest buffer-flush high water mark accepted; a computed mark outside 0 to 31 is an error,
// not clamped.
constexpr INT64 obff_mark_max = 31;
constexpr UINT64 nanoseconds_per_second = 1000000000;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

namespace {

// The PHY parameters: the PHY operations this file owns (the software flag,
// the reset block, the configuration wait), then the PHY side's set-up of
// the hub kind.
GORV_STATUS init_phy_params(gorv_hw* hw) {
  // These operations are set before the hub-specific set-up is called, so that code runs with them
  // in place.
  gorv_phy_operations& ops = hw->phy.ops;
  ops.acquire = gorv_acquire_swflag_jsh4lan;
  ops.release = gorv_release_swflag_jsh4lan;
  ops.check_reset_block = gorv_check_reset_block_jsh4lan;
  ops.get_cfg_done = gorv_get_cfg_done_jsh4lan;
  return is_platform_hub(hw) ? gorv_init_phy_params_vnqlan(hw) : gorv_init_phy_params_jsh4lan(hw);
}

}  // namespace

// Only registers the three parameter functions; no hardware access happens here. The MAC
// operations are filled in when gorv_init_mac_params_jsh4lan is called later.
void gorv_init_function_pointers_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_init_params(hw, gorv_init_mac_params_jsh4lan, gorv_init_nvm_params_jsh4lan,
                       init_phy_params);
}

// hw->mac.type and hw->device_id must be known before this call, since the first selects the table
// row and the second decides the FPGA flag. The operations named here are common to the whole
// family; the ones taken from the row follow.
GORV_STATUS gorv_init_mac_params_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mac_info& mac = hw->mac;
  const generation& gen = generation_of(hw);
  hw->phy.media_type = gorv_media_type_copper;
  mac.mta_reg_count = mta_registers;
  mac.rar_entry_count = gen.rar_entries;
  mac.asf_firmware_present = true;
  mac.has_fwsm = true;
  mac.arc_subsystem_valid = false;
  mac.adaptive_ifs = true;

  gorv_mac_operations& ops = mac.ops;
  ops.get_bus_info = gorv_get_bus_info_jsh4lan;
  ops.set_lan_id = gorv_set_lan_id_single_port;
  ops.reset_hw = gorv_reset_hw_jsh4lan;
  ops.init_hw = gorv_init_hw_jsh4lan;
  ops.setup_link = gorv_setup_link_jsh4lan;
  ops.check_for_link = gorv_check_for_copper_link_jsh4lan;
  ops.get_link_up_info = gorv_get_link_up_info_jsh4lan;
  ops.clear_hw_cntrs = gorv_clear_hw_cntrs_jsh4lan;
  const generation_ops& by_generation = *gen.ops;
  ops.setup_physical_interface = by_generation.setup_physical_interface;
  ops.update_mc_addr_list = by_generation.update_mc_addr_list;
  ops.check_mng_mode = by_generation.check_mng_mode;
  ops.id_led_init = by_generation.id_led_init;
  ops.setup_led = by_generation.setup_led;
  ops.cleanup_led = by_generation.cleanup_led;
  ops.led_on = by_generation.led_on;
  ops.led_off = by_generation.led_off;
  // These three may be null in a row and so go through install(), which preserves the generic
  // operation. The slots assigned directly above are filled in each table.
  install(ops.blink_led, by_generation.blink_led);
  install(ops.rar_set, by_generation.rar_set);
  install(ops.set_obff_timer, by_generation.set_obff_timer);

  if (is_platform_hub(hw)) {
    UINT16 revision = 0;
    gorv_read_pci_cfg(hw, GORV_PCI_REVISION_ID, &revision);
    // Only gorv_vnq_wks uses the full byte; the other platform hubs keep the low four bits. A
    // configuration value of 0x13 gives 0x13 on the former and 0x03 on the latter.
    hw->revision_id = static_cast<UINT8>(revision & (hw->mac.type == gorv_vnq_wks ? 0xFF : 0x0F));
  }
  if (mac.type == gorv_jsh4lan) hw->dev_spec.jsh4lan.lskr_lock_loss_workaround_enabled = true;
  // The flag makes initialisation skip the identification LED and reset skip the DMA control bits.
  if (gorv_device_has(hw->device_id, GORV_DEVICE_FPGA)) mac.is_fpga = true;
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// The software flag, the PHY reset block, manageability.

GORV_STATUS gorv_acquire_swflag_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_lock* mutex = &hw->dev_spec.jsh4lan.swflag_mutex;
  gorv_acquire_lock(mutex);
  UINT32 extcnf_ctrl = 0;
  if (!gorv_poll_reg(hw, swflag_free, &extcnf_ctrl)) {
    gorv_debug("%s: SW has already locked the resource.\n", __func__);
    gorv_release_lock(mutex);
    return GORV_ERR_CONFIG;
  }
  // Writing the flag is only a request. Ownership counts once the bit reads back as set, which the
  // next poll waits for.
  gorv_write_reg(hw, GORV_EXTCNF_CTRL, extcnf_ctrl | GORV_EXTCNF_CTRL_SWFLAG);
  if (gorv_poll_reg(hw, swflag_set, &extcnf_ctrl)) return GORV_OK;
  gorv_debug(
      "%s: Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x EXTCNF_CTRL=0x%8.8x)\n",
      __func__, gorv_read_reg(hw, GORV_FWSM), extcnf_ctrl);
  // Withdraws the request, so that the flag is not granted later to a caller that has already
  // given up.
  gorv_write_reg(hw, GORV_EXTCNF_CTRL, extcnf_ctrl & ~GORV_EXTCNF_CTRL_SWFLAG);
  gorv_release_lock(mutex);
  return GORV_ERR_CONFIG;
}

void gorv_release_swflag_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 extcnf_ctrl = gorv_read_reg(hw, GORV_EXTCNF_CTRL);
  // The bit is written only if it is still set, but the mutex is released in either case.
  // Otherwise a flag cleared from elsewhere, for example by a reset, would block all later
  // acquires.
  if ((extcnf_ctrl & GORV_EXTCNF_CTRL_SWFLAG) != 0)
    gorv_write_reg(hw, GORV_EXTCNF_CTRL, extcnf_ctrl & ~GORV_EXTCNF_CTRL_SWFLAG);
  else
    gorv_debug("%s: Semaphore unexpectedly released by sw/fw/hw\n", __func__);
  gorv_release_lock(&hw->dev_spec.jsh4lan.swflag_mutex);
}

GORV_STATUS gorv_check_reset_block_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The driver's own setting comes first and answers without reading the register. Otherwise the
  // bit may take about 0.3 seconds to appear, and a time-out is reported as blocked.
  if (hw->phy.reset_disable) return GORV_PHY_RESET_BLOCKED;
  return gorv_poll_reg(hw, reset_allowed) ? GORV_OK : GORV_PHY_RESET_BLOCKED;
}

bool gorv_check_mng_mode_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The masked field must equal one particular mode value, whereas the platform hub version below
  // needs all bits of its mask set.
  return (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_MODE_MASK_JSH4) == GORV_FWSM_MODE_MANAGED_JSH4;
}

bool gorv_check_mng_mode_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_MODE_MASK_VNQ) == GORV_FWSM_MODE_MASK_VNQ;
}

// ---------------------------------------------------------------------------
// Bus, reset, initialisation.

GORV_STATUS gorv_get_bus_info_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_get_bus_info_pcie_generic(hw);
  // A width the generic code could not determine is taken as x1; its status is returned unchanged.
  if (hw->bus.width == gorv_bus_width_unknown) hw->bus.width = gorv_bus_width_pcie_x1;
  return status;
}

// The order matters: stop bus mastering, mask interrupts, stop receive and transmit, wait, then
// reset. The PHY is reset along with the MAC only if nothing blocks it, and only then do the
// configuration wait and the post-reset PHY work follow. A bus master that does not stop is logged
// and does not prevent the reset.
GORV_STATUS gorv_reset_hw_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (gorv_disable_pcie_master_generic(hw) != GORV_OK)
    gorv_debug("%s: PCI-E Master disable polling has failed.\n", __func__);
  gorv_debug("%s: Masking off all interrupts\n", __func__);
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_write_reg(hw, GORV_RCTL, 0);
  gorv_write_reg(hw, GORV_TCTL, GORV_TCTL_PSP);
  // Pushes the register writes out to the device, so that the quiet time starts after they have
  // taken effect.
  gorv_write_flush(hw);
  gorv_msec_delay(reset_quiet_msec);

  if (hw->mac.type == gorv_jsh4lan) {
    gorv_write_reg(hw, GORV_PBA, pkt_buf_alloc_jsh4);
    gorv_write_reg(hw, GORV_PKT_BUF_SIZE, pkt_buf_size_jsh4);
  }
  if (hw->mac.type == gorv_vnqlan) {
    UINT16 k1_config = 0;
    // The setting is stored before the reset for later use in the K1 handling. If the NVM read
    // fails, the function returns with interrupts masked and traffic stopped, but without having
    // reset the device.
    const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_K1_CONFIG, 1, &k1_config);
    if (status != GORV_OK) return status;
    hw->dev_spec.jsh4lan.nvm_k1_enabled = (k1_config & GORV_NVM_K1_ENABLE) != 0;
  }

  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  const bool phy_reset = gorv_check_reset_block(hw) == GORV_OK;
  if (phy_reset) {
    ctrl |= GORV_CTRL_PHY_RST;
    // Without valid firmware on gorv_vnq7lan, the hardware's own PHY configuration is gated before
    // the reset that would start it.
    if (hw->mac.type == gorv_vnq7lan && !firmware_valid(hw))
      gorv_gate_hw_phy_config_jsh4lan(hw, true);
  }
  // The flag is taken for the reset and left to it: the reset clears it.
  const bool flag = gorv_acquire_swflag_jsh4lan(hw) == GORV_OK;
  gorv_debug("%s: Issuing a global reset to jsh4lan\n", __func__);
  gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_RST);
  gorv_msec_delay(reset_settle_msec);
  if (hw->mac.type == gorv_vnq7lan)
    gorv_write_reg(hw, GORV_PHY_CFG_COUNTER,
                   (gorv_read_reg(hw, GORV_PHY_CFG_COUNTER) & ~GORV_PHY_CFG_COUNTER_MASK) |
                       GORV_PHY_CFG_COUNTER_50MS);
  // Only the mutex is released, and only if the acquire succeeded. The normal release function
  // would find the flag already cleared by the reset and log it as unexpected.
  if (flag) gorv_release_lock(&hw->dev_spec.jsh4lan.swflag_mutex);

  if (phy_reset) {
    GORV_STATUS status =
        hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GORV_OK;
    if (status != GORV_OK) return status;
    status = gorv_post_phy_reset_jsh4lan(hw);
    if (status != GORV_OK) return status;
  }
  if (hw->mac.type == gorv_vnqlan) gorv_write_reg(hw, GORV_VNQ_RESET_PATTERN_REG, GORV_VNQ_RESET_PATTERN);
  // Interrupts are masked a second time because the reset undid the first masking. Reading the
  // cause register then discards causes that are already pending.
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_read_reg(hw, GORV_ICR);
  if (!hw->mac.is_fpga) gorv_set_bits(hw, GORV_DMA_CTRL, GORV_DMA_CTRL_BITS);
  return GORV_OK;
}

void gorv_lan_init_done_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Waits for up to about 150 ms. A time-out is only logged, and the bit is cleared either way so
  // that the next reset can be detected afresh.
  if (!gorv_poll_reg(hw, lan_init_done))
    gorv_debug("%s: LAN_INIT_DONE not set, increase timeout\n", __func__);
  gorv_clear_bits(hw, GORV_STATUS_REG, GORV_STATUS_LAN_INIT_DONE);
}

GORV_STATUS gorv_get_cfg_done_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_get_cfg_done_generic(hw);
  // The hubs up to gorv_jsh5lan signal completion through the automatic read, later ones through
  // the LAN init bit. In both cases a time-out does not fail the function.
  const bool io_hub_early = hw->mac.type <= gorv_jsh5lan;
  if (!io_hub_early)
    gorv_lan_init_done_jsh4lan(hw);
  else if (gorv_get_auto_rd_done_generic(hw) != GORV_OK)
    gorv_debug("%s: Auto Read Done did not complete\n", __func__);

  // Read after the LAN init step, which changes the same register, so that writing this value back
  // does not bring the cleared init bit back.
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  if ((status & GORV_STATUS_PHY_RESET_ASSERTED) != 0)
    gorv_write_reg(hw, GORV_STATUS_REG, status & ~GORV_STATUS_PHY_RESET_ASSERTED);
  else
    gorv_debug("%s: PHY Reset Asserted not set - needs delay\n", __func__);

  if (io_hub_early) {
    if ((gorv_read_reg(hw, GORV_EECD) & GORV_EECD_PRES) == 0 &&
        hw->phy.type == gorv_phy_phq_3)
      gorv_phy_init_script_phq3(hw);
    return GORV_OK;
  }
  UINT32 bank = 0;
  // On the later hubs a missing valid NVM bank is an error, and gorv_reset_hw_jsh4lan passes it
  // on. The early hubs returned success above.
  if (gorv_valid_nvm_bank_detect_jsh4lan(hw, &bank) != GORV_OK) {
    gorv_debug("%s: EEPROM not present\n", __func__);
    return GORV_ERR_CONFIG;
  }
  return GORV_OK;
}

void gorv_initialize_hw_bits_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.disable_hw_init_bits) return;
  const bool jsh4 = hw->mac.type == gorv_jsh4lan;
  gorv_set_bits(hw, GORV_CTRL_EXT,
                GORV_CTRL_EXT_BIT22 | (is_platform_hub(hw) ? GORV_CTRL_EXT_PHYPDEN : 0));
  gorv_set_bits(hw, GORV_TXQ0_CTRL, GORV_TXQ_CTRL_BIT22);
  gorv_set_bits(hw, GORV_TXQ1_CTRL, GORV_TXQ_CTRL_BIT22);
  gorv_set_bits(hw, GORV_TARC0,
                GORV_TARC_BIT23 | GORV_TARC_BIT24 | GORV_TARC_BIT26 | GORV_TARC_BIT27 |
                    (jsh4 ? GORV_TARC_BIT28 | GORV_TARC_BIT29 : 0));
  // Bit 28 here is kept opposite to bit 28 of the transmit control register: clear when that one
  // is set, set when it is clear.
  UINT32 arb1 = gorv_read_reg(hw, GORV_TARC1);
  if ((gorv_read_reg(hw, GORV_TCTL) & GORV_TCTL_BIT28) != 0)
    arb1 &= ~GORV_TARC_BIT28;
  else
    arb1 |= GORV_TARC_BIT28;
  gorv_write_reg(hw, GORV_TARC1, arb1 | GORV_TARC_BIT24 | GORV_TARC_BIT26 | GORV_TARC_BIT30);
  if (jsh4) gorv_clear_bits(hw, GORV_STATUS_REG, GORV_STATUS_BIT31);
  gorv_set_bits(
      hw, GORV_RFCTL,
      GORV_RFCTL_BIT6 | GORV_RFCTL_BIT7 | (jsh4 ? GORV_RFCTL_IPV6_EX_DIS | GORV_RFCTL_BIT17 : 0));
  if (hw->mac.type >= gorv_vnq_wkr) {
    gorv_set_bits(hw, GORV_RX_EXTRA_CTRL, GORV_RX_EXTRA_CTRL_ECC);
    gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_MEM_ERR_HANDLING);
  }
}

// Expects a device that has been reset. A failed link set-up does not end the function: its status
// is kept, the queue, bus and counter steps still run, and it is returned at the end. Only the PHY
// reset for gorv_phy_T146 returns early.
GORV_STATUS gorv_init_hw_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_initialize_hw_bits_jsh4lan(hw);
  if (!hw->mac.is_fpga && gorv_id_led_init(hw) != GORV_OK)
    gorv_debug("%s: Error initializing identification LED\n", __func__);
  // Writes all receive-address entries of this chipset through the count set from the table row,
  // so the parameters must have been initialised first.
  gorv_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
  gorv_debug("%s: Zeroing the MTA\n", __func__);
  for (UINT32 i = 0; i < hw->mac.mta_reg_count; ++i) gorv_write_reg_array(hw, GORV_MTA, i, 0);

  if (hw->phy.type == gorv_phy_T146) {
    UINT16 value = 0;
    gorv_read_phy_reg(hw, GORV_PHY_PORT_GEN_CFG, &value);
    gorv_write_phy_reg(hw, GORV_PHY_PORT_GEN_CFG,
                       static_cast<UINT16>(value & ~GORV_PHY_PORT_GEN_CFG_BIT4));
    const GORV_STATUS status = gorv_phy_hw_reset_jsh4lan(hw);
    if (status != GORV_OK) return status;
  }
  const GORV_STATUS link = gorv_setup_link(hw);
  // Both transmit queues get the same settings, and only the bits under the keep mask survive from
  // the earlier content.
  for (const UINT32 reg : {GORV_TXQ0_CTRL, GORV_TXQ1_CTRL})
    gorv_write_reg(hw, reg,
                   (gorv_read_reg(hw, reg) & GORV_TXQ_CTRL_KEEP) | GORV_TXQ_CTRL_SETTINGS);
  gorv_set_pcie_no_snoop_generic(
      hw, hw->mac.type == gorv_jsh4lan ? GORV_GCR_NO_SNOOP_ALL : ~GORV_GCR_NO_SNOOP_ALL);
  gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_RELAXED_ORDER_OFF);
  gorv_clear_hw_cntrs_jsh4lan(hw);
  return link;
}

// ---------------------------------------------------------------------------
// Link.

GORV_STATUS gorv_setup_link_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // When the PHY may not be reset, the existing link and flow control are left alone, and this
  // counts as success.
  if (gorv_check_reset_block(hw) != GORV_OK) return GORV_OK;
  gorv_fc_info& fc = hw->fc;
  // The default request is resolved to full flow control before the physical interface is set up,
  // so code called from there sees a definite mode.
  if (fc.requested_mode == gorv_fc_default) fc.requested_mode = gorv_fc_full;
  fc.current_mode = fc.requested_mode;
  gorv_debug("%s: After fix-ups FlowControl is now = %x\n", __func__, fc.current_mode);
  GORV_STATUS status = hw->mac.ops.setup_physical_interface(hw);
  if (status != GORV_OK) return status;
  gorv_write_reg(hw, GORV_FCTTV, fc.pause_time);
  // These PHYs keep a pause time of their own, so the value just written to the MAC is written to
  // the PHY too.
  if (has_platform_phy(hw)) {
    gorv_write_reg(hw, GORV_FC_REFRESH_TIME, fc.refresh_time);
    status = gorv_write_phy_reg(hw, GORV_PHY_FC_PAUSE_TIME, fc.pause_time);
    if (status != GORV_OK) return status;
  }
  return gorv_set_fc_watermarks_generic(hw);
}

GORV_STATUS gorv_setup_copper_link_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  force_link_up(hw);
  GORV_STATUS status =
      gorv_write_lskr_reg_generic(hw, GORV_LSKRCTRLSTA_TIMEOUTS, GORV_LSKR_TIMEOUTS_ALL);
  if (status != GORV_OK) return status;
  UINT16 inband = 0;
  status = gorv_read_lskr_reg_generic(hw, GORV_LSKRCTRLSTA_INBAND_PARAM, &inband);
  if (status != GORV_OK) return status;
  status = gorv_write_lskr_reg_generic(hw, GORV_LSKRCTRLSTA_INBAND_PARAM,
                                       inband | GORV_LSKR_INBAND_PARAM_BITS);
  if (status != GORV_OK) return status;
  // The PHY type must have been identified by now, as it selects the preparation step.
  const auto* setup = std::find_if(copper_setups.begin(), copper_setups.end(),
                                   [hw](const copper_setup& s) { return s.type == hw->phy.type; });
  if (setup != copper_setups.end()) {
    status = setup->setup(hw);
    if (status != GORV_OK) return status;
  }
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_setup_copper_link_vnq_wkr(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  force_link_up(hw);
  const GORV_STATUS status = gorv_copper_link_setup_T145(hw);
  if (status != GORV_OK) return status;
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_get_link_up_info_jsh4lan(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  // At 1000 on this MAC and PHY pair the result of the workaround replaces the status. Speed and
  // duplex are filled in regardless, so a caller may find them valid next to an error.
  if (status == GORV_OK && hw->mac.type == gorv_jsh4lan && hw->phy.type == gorv_phy_phq_3 &&
      *speed == speed_1000)
    return gorv_lskr_lock_loss_workaround_jsh4lan(hw);
  return status;
}

// Does nothing unless get_link_status asks for a check. The flag is cleared only once a link is
// found, so with the link down, or after an error before that point, the next call checks again.
// Errors after it are returned but not retried by a later call. Several steps take the link state
// as an argument because they must also run when the link goes down.
GORV_STATUS gorv_check_for_copper_link_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!hw->mac.get_link_status) return GORV_OK;
  bool link = false;
  GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link);
  if (status != GORV_OK) return status;
  const gorv_mac_type type = hw->mac.type;
  if (type == gorv_vnqlan) {
    status = gorv_k1_gig_workaround_xj(hw, link);
    if (status != GORV_OK) return status;
  }
  // Runs before the power management step below, and only with a link, since its settings are
  // chosen from speed and duplex.
  if (type >= gorv_vnq7lan && link) {
    status = link_up_settings(hw);
    if (status != GORV_OK) return status;
  }
  if (type >= gorv_vnq_wkr)
    gorv_write_reg(hw, GORV_K1_BEACON,
                   (gorv_read_reg(hw, GORV_K1_BEACON) & ~GORV_K1_BEACON_MASK) |
                       GORV_K1_BEACON_LONGEST);
  if (gorv_device_has(hw->device_id, GORV_DEVICE_LOW_POWER)) {
    status = gorv_k1_workaround_wkr_lp(hw, link);
    if (status != GORV_OK) return status;
  }
  // Fails if max_frame_size is still 0 while the link is up. The link is then not accepted, and
  // the check repeats on the next call.
  if (type >= gorv_vnq_wkr) {
    status = gorv_platform_pm_vnq_wkr(hw, link);
    if (status != GORV_OK) return status;
  }
  // The partner's abilities belong to the previous link, so they are forgotten on each pass, with
  // or without a new one.
  hw->dev_spec.jsh4lan.eee_lp_ability = 0;
  if (type >= gorv_vnq_wkr) set_k1_off(hw);
  if (!link) return GORV_OK;
  hw->mac.get_link_status = false;

  if (type == gorv_vnq7lan) {
    status = gorv_k1_workaround_qz(hw);
    if (status != GORV_OK) return status;
  }
  if (type == gorv_vnqlan || type == gorv_vnq7lan) {
    if (hw->phy.type == gorv_phy_T146) {
      status = gorv_link_stall_workaround_xj(hw);
      if (status != GORV_OK) return status;
    }
    set_preamble(hw);
  }
  gorv_check_downshift_generic(hw);
  if (hw->phy.type > gorv_phy_T147) {
    status = gorv_set_eee_vnqlan(hw);
    if (status != GORV_OK) return status;
  }
  // The collision and flow control steps below depend on negotiation. With a fixed speed the
  // function ends here with an error code, although the link itself has already been accepted.
  if (!hw->mac.autoneg) return GORV_ERR_CONFIG;
  gorv_config_collision_dist(hw);
  status = gorv_config_fc_after_link_up_generic(hw);
  if (status != GORV_OK) gorv_debug("%s: Error configuring flow control\n", __func__);
  return status;
}

// ---------------------------------------------------------------------------
// LEDs.

GORV_STATUS gorv_cleanup_led_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return write_io_hub_leds(hw, hw->mac.ledctl_default, 0);
}

GORV_STATUS gorv_led_on_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The second LED word is the on state and the first the off state, here and on the platform
  // hubs.
  return write_io_hub_leds(hw, hw->mac.ledctl_mode2, GORV_PQR_LED_ON);
}

GORV_STATUS gorv_led_off_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return write_io_hub_leds(hw, hw->mac.ledctl_mode1, GORV_PQR_LED_OFF);
}

GORV_STATUS gorv_id_led_init_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 settings = 0;
  const GORV_STATUS status = hw->nvm.ops.valid_led_default(hw, &settings);
  if (status != GORV_OK) return status;
  gorv_mac_info& mac = hw->mac;
  // Both words start from the register's present content, and only fields whose nibble asks for it
  // are replaced. For nibble 8 in field 1, the first word gets 10 << 5 = 320 and the second 2 << 5
  // = 64 in that field.
  mac.ledctl_default = gorv_read_reg(hw, GORV_LEDCTL);
  mac.ledctl_mode1 = mac.ledctl_default;
  mac.ledctl_mode2 = mac.ledctl_default;
  for (UINT32 field = 0; field < 4; ++field) {
    const id_led_nibble& nibble = id_led_nibbles[settings >> (4 * field) & 0xF];
    set_led_field(&mac.ledctl_mode1, field, nibble.mode1);
    set_led_field(&mac.ledctl_mode2, field, nibble.mode2);
  }
  return GORV_OK;
}

GORV_STATUS gorv_setup_led_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Taking over the LEDs starts with the off word; gorv_cleanup_led_vnqlan later puts the default
  // back.
  return write_phy_leds(hw, hw->mac.ledctl_mode1);
}

GORV_STATUS gorv_cleanup_led_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return write_phy_leds(hw, hw->mac.ledctl_default);
}

GORV_STATUS gorv_led_on_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return write_phy_leds_for_link(hw, hw->mac.ledctl_mode2);
}

GORV_STATUS gorv_led_off_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return write_phy_leds_for_link(hw, hw->mac.ledctl_mode1);
}

// ---------------------------------------------------------------------------
// Receive addresses, multicast, statistics.

GORV_STATUS gorv_rar_set_vnq7lan(gorv_hw* hw, UINT8* addr, UINT32 index) {
  gorv_trace_entry(__func__);
  // Entry 0 is the device's own address in the ordinary registers. It needs neither the software
  // flag nor a read-back.
  if (index == 0) {
    write_address(hw, GORV_RAL, words_of(addr));
    return GORV_OK;
  }
  // With the 5 entries of gorv_vnq7lan this admits indexes 1 to 4, each 8 bytes apart for its pair
  // of registers.
  if (index < hw->mac.rar_entry_count)
    return write_shared_address(hw, addr, index, GORV_SHRAL + 8 * index, shared_address_locked,
                                __func__);
  gorv_debug("%s: Failed to write receive address at index %d\n", __func__, index);
  return GORV_ERR_CONFIG;
}

GORV_STATUS gorv_rar_set_vnq_wkr(gorv_hw* hw, UINT8* addr, UINT32 index) {
  gorv_trace_entry(__func__);
  if (index == 0) {
    write_address(hw, GORV_RAL, words_of(addr));
    return GORV_OK;
  }
  // The firmware's lock: 1 keeps every entry, n those above n.
  const UINT32 lock =
      gorv_read_reg(hw, GORV_FWSM) >> GORV_FWSM_ADDR_LOCK_SHIFT & GORV_FWSM_ADDR_LOCK_MASK;
  // With a lock value of 3, entries 1 to 3 can be written and 4 upward are refused. With 0 the
  // entry count is the only limit. Refused entries are not tried at all, so no mismatch message is
  // needed.
  if (index < hw->mac.rar_entry_count && lock != 1 && (lock == 0 || index <= lock))
    return write_shared_address(hw, addr, index, gorv_rar_low_jsh4lan(index), nullptr, __func__);
  gorv_debug("%s: Failed to write receive address at index %d\n", __func__, index);
  return GORV_ERR_CONFIG;
}

void gorv_clear_hw_cntrs_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  // Reading a counter resets it, so the values are dropped on purpose.
  for (const UINT32 reg : GORV_JSH4LAN_STATISTICS) gorv_read_reg(hw, reg);
  // If the PHY cannot be acquired, its counters keep their values while those of the MAC are
  // already cleared.
  if (!has_platform_phy(hw) || gorv_acquire_phy(hw) != GORV_OK) return;
  // The PHY's statistics page: registers 16-21 and 23-30, cleared by reading.
  if (hw->phy.ops.set_page(hw, GORV_PHY_STATS_PAGE << GORV_PHY_PAGE_SHIFT) == GORV_OK)
    for (UINT32 reg = 16; reg <= 30; ++reg) {
      // Register 22 lies inside the range but is not one of the counters.
      if (reg == 22) continue;
      UINT16 value = 0;
      hw->phy.ops.read_reg_page(hw, GORV_PHY_REG(GORV_PHY_STATS_PAGE, reg), &value);
    }
  gorv_release_phy(hw);
}

// ---------------------------------------------------------------------------
// Latency tolerance and buffer flush.

UINT64 gorv_ltr2ns(UINT16 ltr) {
  // The value is widened to 64 bits before the shift, because a large scale would overflow 32
  // bits. Scale 2 with value 185 gives 185 << 10 = 189,440 ns.
  return UINT64{ltr & GORV_LTR_VALUE_MASK} << (5 * (ltr >> GORV_LTR_SCALE_SHIFT & 0x7));
}

// Tells the platform how long the device can wait for memory, based on how long the receive buffer
// takes to fill, and sets the matching buffer mark. With the link down, both are written as zero.
// On an error nothing is written, so the earlier settings stay.
GORV_STATUS gorv_platform_pm_vnq_wkr(gorv_hw* hw, bool link) {
  gorv_trace_entry(__func__);
  UINT32 encoded = 0;
  INT64 mark = 0;
  if (link) {
    const UINT32 frame = hw->mac.max_frame_size;
    if (frame == 0) {
      gorv_debug("%s: max_frame_size not set.\n", __func__);
      return GORV_ERR_CONFIG;
    }
    UINT16 speed = 0;
    UINT16 duplex = 0;
    hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (speed == 0) {
      gorv_debug("%s: Speed not set.\n", __func__);
      return GORV_ERR_CONFIG;
    }
    const INT64 rxa = gorv_read_reg(hw, GORV_PBA) & GORV_PBA_RX_MASK;
    // The buffer size is in units of 1,024 bytes, less two full frames. With the speed in megabits
    // per second, bits times 1000 divided by speed gives nanoseconds. A buffer of 26 with frames
    // of 1,522 at 1000 gives 23,580 bytes and 188,640 ns. Frames too large for the buffer give 0
    // instead of a negative time.
    INT64 latency = (rxa * 1024 - 2 * INT64{frame}) * 8 * 1000;
    latency = latency < 0 ? 0 : latency / speed;
    INT64 value = latency;
    UINT32 scale = 0;
    // Each step divides by 32 and rounds up, so that a remainder is not lost. 188,640 becomes
    // 5,895 and then 185, which is at most 1023, so the scale is 2.
    while (value > ltr_value_max) {
      ++scale;
      value = (value + ltr_scale_factor - 1) / ltr_scale_factor;
    }
    if (scale > ltr_scale_max) {
      gorv_debug("%s: Invalid LTR latency scale %d\n", __func__, scale);
      return GORV_ERR_CONFIG;
    }
    encoded = scale << GORV_LTR_SCALE_SHIFT | static_cast<UINT32>(value);
    UINT16 max_snoop = 0;
    UINT16 max_no_snoop = 0;
    gorv_read_pci_cfg(hw, GORV_PCI_LTR_MAX_SNOOP, &max_snoop);
    gorv_read_pci_cfg(hw, GORV_PCI_LTR_MAX_NO_SNOOP, &max_no_snoop);
    const UINT16 platform_max = std::max(max_snoop, max_no_snoop);
    // The platform's own limit caps the report. The latency is then recomputed from the limit, so
    // that the mark below fits what is really reported.
    if (encoded > platform_max) {
      encoded = platform_max;
      latency = static_cast<INT64>(gorv_ltr2ns(platform_max));
    }
    if (latency != 0) {
      // Subtracts the data that arrives during the latency from the buffer size. In the example
      // 188,640 ns at 1000 is 23,580 bytes, counted as 23, so the mark is 26 - 23 = 3. A latency
      // of 0 skips this and leaves the mark at 0.
      mark = rxa - latency * speed * 1000 / 8 / static_cast<INT64>(nanoseconds_per_second);
      if (mark < 0 || mark > obff_mark_max) {
        gorv_debug("%s: Invalid high water mark %d\n", __func__, static_cast<int>(mark));
        return GORV_ERR_CONFIG;
      }
    }
  }
  // The same value goes into the snoop and no-snoop halves. The requirement bits are added only
  // with a link; without one, a zero value with no requirement is sent, which withdraws the
  // earlier one.
  UINT32 ltr = encoded | encoded << GORV_LTR_NO_SNOOP_SHIFT | GORV_LTR_SEND;
  if (link) ltr |= GORV_LTR_SNOOP_REQUIRED | GORV_LTR_NO_SNOOP_REQUIRED;
  gorv_write_reg(hw, GORV_LTR_VALUE, ltr);
  gorv_write_reg(hw, GORV_OBFF_THRESHOLD,
                 (gorv_read_reg(hw, GORV_OBFF_THRESHOLD) & ~GORV_OBFF_MARK_MASK) |
                     static_cast<UINT32>(mark));
  gorv_set_bits(hw, GORV_OBFF_CTRL, GORV_OBFF_CTRL_MASK_INT | GORV_OBFF_CTRL_ENABLE);
  return GORV_OK;
}

GORV_STATUS gorv_set_obff_timer_vnq_wkr(gorv_hw* hw, UINT32 itr) {
  gorv_trace_entry(__func__);
  // The mask keeps the product within 32 bits: the largest input, 1,048,575, times 256 is
  // 268,435,200. An input of 20,000 gives 5,120.
  const UINT32 timer = (itr & 0xFFFFF) * 256 / 1000;
  gorv_write_reg(hw, GORV_OBFF_CTRL,
                 (gorv_read_reg(hw, GORV_OBFF_CTRL) & ~GORV_OBFF_CTRL_TIMER_MASK) |
                     timer << GORV_OBFF_CTRL_TIMER_SHIFT);
  return GORV_OK;
}

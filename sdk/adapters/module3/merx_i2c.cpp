/*
 * Drives an I2C bus in software by writing clock and data bits to one control register, whose
 * address and bit masks are looked up per hardware generation; a mask of 0 means the generation
 * has no such bit. Line steps build bits, bits build bytes with acknowledges, and transfers frame
 * the bytes between a start and a stop. The line steps hand on a working copy of the register. A
 * transfer that fails returns without a stop, and its caller then runs merx_i2c_bus_clear before
 * giving up the semaphore.
 */
#include "module3/merx_i2c.h"

#include <array>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"

namespace {

constexpr UINT32 MERX_I2C_CLOCK_STRETCHING_TIMEOUT = 500;
constexpr UINT32 MERX_I2C_ACK_POLLS = 10;
// Nine pulses cover the eight data bits and the acknowledge bit of a byte, so a device stopped
// anywhere inside a byte can reach its end.
constexpr UINT32 MERX_I2C_CLEAR_PULSES = 9;
constexpr UINT32 MERX_I2C_RETRY_WAIT_MS = 100;
// Attempts in total, the first one included: the read loops count from 1 and give up once attempt
// reaches this number.
constexpr UINT32 MERX_I2C_RETRIES = 10;
constexpr UINT32 MERX_I2C_RETRIES_T315 = 3;

// I2C timing in µs (standard mode).
constexpr UINT32 MERX_I2C_T_HD_STA = 4;
constexpr UINT32 MERX_I2C_T_LOW = 5;
constexpr UINT32 MERX_I2C_T_HIGH = 4;
constexpr UINT32 MERX_I2C_T_SU_STA = 5;
constexpr UINT32 MERX_I2C_T_SU_STO = 4;
constexpr UINT32 MERX_I2C_T_BUF = 5;
constexpr UINT32 MERX_I2C_T_RISE = 1;
constexpr UINT32 MERX_I2C_T_FALL = 1;
constexpr UINT32 MERX_I2C_T_DATA = 3;

// The I2C control register and its bits, from the generation's table.
UINT32 i2c_reg(const merx_hw* hw) { return merx_mval(hw, MERX_MVALS_I2CCTL); }
UINT32 i2c_bit(const merx_hw* hw, merx_mvals_index index) { return merx_mval(hw, index); }

// Flushes after the write so that the delay a caller starts next counts from the change on the
// line, not from a write still on its way.
void merx_write_i2cctl(merx_hw* hw, UINT32 i2cctl) {
  merx_write_reg(hw, i2c_reg(hw), i2cctl);
  merx_write_flush(hw);
}

// One clock pulse with the data line as it is.
void merx_i2c_clock_pulse(merx_hw* hw, UINT32* i2cctl) {
  merx_raise_i2c_clk(hw, i2cctl);
  merx_usec_delay(MERX_I2C_T_HIGH);
  merx_lower_i2c_clk(hw, i2cctl);
  merx_usec_delay(MERX_I2C_T_LOW);
}

// Releases the data line where the generation drives it through an output
// enable, then raises the clock and holds it high: the clock phase in which
// the device drives a bit. Answers the register's working copy.
UINT32 merx_i2c_release_data_raise_clk(merx_hw* hw) {
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw));
  const UINT32 data_oe = i2c_bit(hw, MERX_MVALS_I2C_DATA_OE_N_EN);
  if (data_oe != 0) {
    i2cctl |= data_oe | i2c_bit(hw, MERX_MVALS_I2C_DATA_OUT);
    merx_write_i2cctl(hw, i2cctl);
  }
  merx_raise_i2c_clk(hw, &i2cctl);
  merx_usec_delay(MERX_I2C_T_HIGH);
  return i2cctl;
}

// Attempts of a byte or combined read on this generation.
UINT32 merx_i2c_attempts(const merx_hw* hw) {
  return merx_is_t315_group(hw->mac.type) ? MERX_I2C_RETRIES_T315 : MERX_I2C_RETRIES;
}

// The port's PHY semaphore for one transfer, when the caller asks for it.
merx_swfw_guard merx_i2c_lock(merx_hw* hw, bool lock) {
  return merx_swfw_guard(hw, hw->phy.phy_semaphore_mask, lock);
}

// Sends each byte and takes its acknowledge, stopping at the first failure.
template <size_t N>
MERX_STATUS merx_out_i2c_bytes_ack(merx_hw* hw, const std::array<UINT8, N>& bytes) {
  for (UINT8 byte : bytes) {
    const MERX_STATUS status = merx_out_i2c_byte_ack(hw, byte);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

// One byte read transfer: the offset is written, then the byte read back.
MERX_STATUS merx_i2c_read_transfer(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
  // The offset is written first because the read that follows carries none of its own. The second
  // start, with no stop before it, switches to reading while the device keeps the offset.
  merx_i2c_start(hw);
  MERX_STATUS status = merx_out_i2c_bytes_ack(hw, std::array<UINT8, 2>{dev_addr, byte_offset});
  if (status != MERX_SUCCESS) return status;
  merx_i2c_start(hw);
  // Bit 0 of the address byte selects reading: 0xA0 goes out as 0xA1.
  status = merx_out_i2c_byte_ack(hw, dev_addr | 0x1);
  if (status != MERX_SUCCESS) return status;
  merx_clock_in_i2c_byte(hw, data);
  // A high bit in the acknowledge slot tells the device that no further byte is wanted, so it lets
  // go of the data line before the stop.
  status = merx_clock_out_i2c_bit(hw, true);
  if (status != MERX_SUCCESS) return status;
  merx_i2c_stop(hw);
  return MERX_SUCCESS;
}

MERX_STATUS merx_i2c_write_transfer(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
  merx_i2c_start(hw);
  const MERX_STATUS status =
      merx_out_i2c_bytes_ack(hw, std::array<UINT8, 3>{dev_addr, byte_offset, data});
  if (status == MERX_SUCCESS) merx_i2c_stop(hw);
  return status;
}

// One combined read transfer: register frame with its checksum, then the
// value's two bytes and the device's checksum byte (not verified).
MERX_STATUS merx_i2c_read_combined_transfer(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* val) {
  // Bits 8 to 14 of reg land in bits 1 to 7, bit 15 is cut off by the cast, and bit 0 is forced to
  // 1 to mark a read. For reg 0x0123 the shift gives 2, so reg_high is 0x03.
  const UINT8 reg_high = static_cast<UINT8>(reg >> 7 | 1);
  // The device address is not part of the sum. For reg 0x0123: 0x03 + 0x23 = 0x26, inverted 0xD9.
  const UINT8 csum = static_cast<UINT8>(~merx_ones_comp_byte_add(reg_high, reg & 0xFF));
  merx_i2c_start(hw);
  MERX_STATUS status = merx_out_i2c_bytes_ack(
      hw, std::array<UINT8, 4>{addr, reg_high, static_cast<UINT8>(reg & 0xFF), csum});
  if (status != MERX_SUCCESS) return status;
  merx_i2c_start(hw);
  status = merx_out_i2c_byte_ack(hw, addr | 0x1);
  if (status != MERX_SUCCESS) return status;
  UINT8 high = 0;
  UINT8 low = 0;
  UINT8 device_csum = 0;
  // The list order is the order on the wire, high byte first. *val is assigned after the loop, so
  // a failed attempt leaves the caller's value as it was.
  for (UINT8* byte : {&high, &low, &device_csum}) {
    status = merx_in_i2c_byte_ack(hw, byte);
    if (status != MERX_SUCCESS) return status;
  }
  merx_i2c_stop(hw);
  *val = static_cast<UINT16>(high << 8 | low);
  return MERX_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// I2C line steps.

void merx_raise_i2c_clk(merx_hw* hw, UINT32* i2cctl) {
  const UINT32 clk_oe = i2c_bit(hw, MERX_MVALS_I2C_CLK_OE_N_EN);
  if (clk_oe != 0) {
    *i2cctl |= clk_oe;
    merx_write_reg(hw, i2c_reg(hw), *i2cctl);
  }
  // A device may hold the clock low: raise it until it reads high.
  merx_poll_until(
      hw, {MERX_I2C_CLOCK_STRETCHING_TIMEOUT, merx_usec(0), merx_poll_order::kBackToBack},
      [&] {
        *i2cctl |= i2c_bit(hw, MERX_MVALS_I2C_CLK_OUT);
        // The write is repeated for each look and followed by the rise time before reading back. A
        // clock still low after 500 looks ends the wait without an error, and the caller carries
        // on.
        merx_write_i2cctl(hw, *i2cctl);
        merx_usec_delay(MERX_I2C_T_RISE);
        return merx_read_reg(hw, i2c_reg(hw));
      },
      [&](UINT32 i2cctl_in) { return (i2cctl_in & i2c_bit(hw, MERX_MVALS_I2C_CLK_IN)) != 0; });
}

// Clears the output enable along with the clock bit, since a set enable releases the line and it
// would then not be pulled low.
void merx_lower_i2c_clk(merx_hw* hw, UINT32* i2cctl) {
  *i2cctl &= ~(i2c_bit(hw, MERX_MVALS_I2C_CLK_OUT) | i2c_bit(hw, MERX_MVALS_I2C_CLK_OE_N_EN));
  merx_write_i2cctl(hw, *i2cctl);
  merx_usec_delay(MERX_I2C_T_FALL);
}

// Drives the line to the wanted level; a high level is then released and read back, so failure can
// arise for a high level alone. In that case *i2cctl is replaced by the register's reading.
// Outside a start or stop the clock must be low when this is called.
MERX_STATUS merx_set_i2c_data(merx_hw* hw, UINT32* i2cctl, bool data) {
  const UINT32 data_oe = i2c_bit(hw, MERX_MVALS_I2C_DATA_OE_N_EN);
  *i2cctl = merx_with_bits(*i2cctl, i2c_bit(hw, MERX_MVALS_I2C_DATA_OUT), data) & ~data_oe;
  merx_write_i2cctl(hw, *i2cctl);
  merx_usec_delay(MERX_I2C_T_DATA);
  if (!data) return MERX_SUCCESS;
  if (data_oe != 0) {
    *i2cctl |= data_oe;
    merx_write_i2cctl(hw, *i2cctl);
  }
  // A released line that stays low is held by someone else.
  *i2cctl = merx_read_reg(hw, i2c_reg(hw));
  if (!merx_get_i2c_data(hw, i2cctl)) {
    merx_debug("%s: Error - I2C data was not set to %X.\n\n", __func__, data);
    return MERX_ERR_I2C;
  }
  return MERX_SUCCESS;
}

// The answer comes from the copy passed in, not from a new read, so callers must read the register
// right before calling.
bool merx_get_i2c_data(merx_hw* hw, UINT32* i2cctl) {
  const UINT32 data_oe = i2c_bit(hw, MERX_MVALS_I2C_DATA_OE_N_EN);
  if (data_oe != 0) {
    *i2cctl |= data_oe;
    merx_write_i2cctl(hw, *i2cctl);
    merx_usec_delay(MERX_I2C_T_FALL);
  }
  return (*i2cctl & i2c_bit(hw, MERX_MVALS_I2C_DATA_IN)) != 0;
}

// ---------------------------------------------------------------------------
// I2C bits and bytes.

void merx_i2c_start(merx_hw* hw) {
  merx_trace_entry(__func__);
  // MERX_MVALS_I2C_BB_EN enters the working copy here and reaches the register with the first
  // write in merx_set_i2c_data; merx_i2c_stop takes it out again.
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw)) | i2c_bit(hw, MERX_MVALS_I2C_BB_EN);
  // Data falls while the clock is high.
  merx_set_i2c_data(hw, &i2cctl, true);
  // Data was raised before the clock, so with the clock low on entry no stop condition appears.
  // This lets the read transfers use the method for a repeated start.
  merx_raise_i2c_clk(hw, &i2cctl);
  merx_usec_delay(MERX_I2C_T_SU_STA);
  merx_set_i2c_data(hw, &i2cctl, false);
  merx_usec_delay(MERX_I2C_T_HD_STA);
  merx_lower_i2c_clk(hw, &i2cctl);
  merx_usec_delay(MERX_I2C_T_LOW);
}

void merx_i2c_stop(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw));
  // Data rises while the clock is high.
  merx_set_i2c_data(hw, &i2cctl, false);
  merx_raise_i2c_clk(hw, &i2cctl);
  merx_usec_delay(MERX_I2C_T_SU_STO);
  merx_set_i2c_data(hw, &i2cctl, true);
  merx_usec_delay(MERX_I2C_T_BUF);

  // Where software drives the bus by its own bits, hand it back.
  const UINT32 bb_en = i2c_bit(hw, MERX_MVALS_I2C_BB_EN);
  const UINT32 data_oe = i2c_bit(hw, MERX_MVALS_I2C_DATA_OE_N_EN);
  const UINT32 clk_oe = i2c_bit(hw, MERX_MVALS_I2C_CLK_OE_N_EN);
  // One write clears the bit set by merx_i2c_start and leaves both output enables in their
  // released state. With three masks of 0 there is nothing to undo.
  if ((bb_en | data_oe | clk_oe) != 0) {
    i2cctl = (i2cctl & ~bb_en) | data_oe | clk_oe;
    merx_write_i2cctl(hw, i2cctl);
  }
}

MERX_STATUS merx_clock_out_i2c_bit(merx_hw* hw, bool data) {
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw));
  // Returns before the pulse, so the device does not take in a wrong bit. This happens for a 1
  // when something else holds the line low.
  if (merx_set_i2c_data(hw, &i2cctl, data) != MERX_SUCCESS) {
    merx_debug("%s: I2C data was not set to %X\n\n", __func__, data);
    return MERX_ERR_I2C;
  }
  merx_i2c_clock_pulse(hw, &i2cctl);
  return MERX_SUCCESS;
}

MERX_STATUS merx_clock_in_i2c_bit(merx_hw* hw, bool* data) {
  merx_i2c_release_data_raise_clk(hw);
  // Read again after the high time instead of using the returned copy, so the sample is taken once
  // the device has placed its bit.
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw));
  *data = merx_get_i2c_data(hw, &i2cctl);
  merx_lower_i2c_clk(hw, &i2cctl);
  merx_usec_delay(MERX_I2C_T_LOW);
  return MERX_SUCCESS;
}

MERX_STATUS merx_clock_out_i2c_byte(merx_hw* hw, UINT8 data) {
  merx_trace_entry(__func__);
  MERX_STATUS status = MERX_SUCCESS;
  // Highest bit first: 0xA0 goes out as 1, 0, 1, 0, 0, 0, 0, 0. A failed bit ends the loop, but
  // the release below still runs.
  for (INT32 i = 7; i >= 0 && status == MERX_SUCCESS; --i)
    status = merx_clock_out_i2c_bit(hw, (data >> i) & 1);
  // Release the data line for the device's answer.
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw));
  i2cctl |= i2c_bit(hw, MERX_MVALS_I2C_DATA_OUT) | i2c_bit(hw, MERX_MVALS_I2C_DATA_OE_N_EN);
  merx_write_i2cctl(hw, i2cctl);
  return status;
}

MERX_STATUS merx_clock_in_i2c_byte(merx_hw* hw, UINT8* data) {
  merx_trace_entry(__func__);
  *data = 0;
  for (INT32 i = 7; i >= 0; --i) {
    bool bit = false;
    merx_clock_in_i2c_bit(hw, &bit);
    *data |= static_cast<UINT8>(bit) << i;
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_i2c_ack(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT32 i2cctl = merx_i2c_release_data_raise_clk(hw);
  // The device acknowledges by pulling the data line low; 1 us follows
  // every look at the line.
  const bool acknowledged = merx_poll_until(
      hw, {MERX_I2C_ACK_POLLS, merx_usec(1), merx_poll_order::kReadThenWait},
      [&] {
        UINT32 line = merx_read_reg(hw, i2c_reg(hw));
        merx_get_i2c_data(hw, &line);
        return line;
      },
      [&](UINT32 line) { return (line & i2c_bit(hw, MERX_MVALS_I2C_DATA_IN)) == 0; }, &i2cctl);
  if (acknowledged) merx_usec_delay(1);
  MERX_STATUS status = MERX_SUCCESS;
  if (!acknowledged) {
    merx_debug("%s: I2C ack was not received.\n", __func__);
    status = MERX_ERR_I2C;
  }
  merx_lower_i2c_clk(hw, &i2cctl);
  merx_usec_delay(MERX_I2C_T_LOW);
  return status;
}

MERX_STATUS merx_out_i2c_byte_ack(merx_hw* hw, UINT8 byte) {
  const MERX_STATUS status = merx_clock_out_i2c_byte(hw, byte);
  if (status != MERX_SUCCESS) return status;
  return merx_get_i2c_ack(hw);
}

MERX_STATUS merx_in_i2c_byte_ack(merx_hw* hw, UINT8* byte) {
  merx_clock_in_i2c_byte(hw, byte);
  // A low bit in the acknowledge slot asks the device for its next byte; the single-byte read
  // sends a high bit there instead.
  return merx_clock_out_i2c_bit(hw, false);
}

void merx_i2c_bus_clear(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_i2c_start(hw);
  UINT32 i2cctl = merx_read_reg(hw, i2c_reg(hw));
  // A data line held low makes this fail, which is the very state the pulses are there to end, so
  // the result is not looked at.
  merx_set_i2c_data(hw, &i2cctl, true);
  for (UINT32 i = 0; i < MERX_I2C_CLEAR_PULSES; ++i) merx_i2c_clock_pulse(hw, &i2cctl);
  merx_i2c_start(hw);
  merx_i2c_stop(hw);
}

bool merx_is_sfp_probe(merx_hw* hw, UINT8 offset, UINT8 addr) {
  return addr == MERX_I2C_EEPROM_DEV_ADDR && offset == MERX_SFF_IDENTIFIER &&
         hw->phy.sfp_type == merx_sfp_type_not_present;
}

// ---------------------------------------------------------------------------
// I2C byte and combined access.

MERX_STATUS merx_read_i2c_byte_generic_int(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                           UINT8* data, bool lock) {
  merx_trace_entry(__func__);
  *data = 0;
  // The probe gets 10 attempts on every generation; other reads get 3 on the T315 group and 10
  // elsewhere.
  const UINT32 attempts =
      merx_is_sfp_probe(hw, byte_offset, dev_addr) ? MERX_I2C_RETRIES : merx_i2c_attempts(hw);
  // A semaphore-claiming retry: each attempt takes the lock and runs the transfer again.
  for (UINT32 attempt = 1;; ++attempt) {
    MERX_STATUS status = MERX_SUCCESS;
    {
      // The inner block ends the guard before the delay, so the semaphore is not held during the
      // wait. Failing to get it ends the read at once, without a retry.
      const merx_swfw_guard phy = merx_i2c_lock(hw, lock);
      if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
      status = merx_i2c_read_transfer(hw, byte_offset, dev_addr, data);
      if (status == MERX_SUCCESS) return MERX_SUCCESS;
      merx_i2c_bus_clear(hw);
    }
    // The wait follows the last attempt too: a locked read that keeps failing takes at least 300
    // ms with 3 attempts and 1 s with 10. Unlocked reads retry without a pause.
    if (lock) merx_msec_delay(MERX_I2C_RETRY_WAIT_MS);
    if (attempt >= attempts) {
      merx_debug("%s: I2C byte read error.\n", __func__);
      return status;
    }
    merx_debug("%s: I2C byte read error - Retrying.\n", __func__);
  }
}

MERX_STATUS merx_read_i2c_byte_generic(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                       UINT8* data) {
  return merx_read_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, true);
}

MERX_STATUS merx_read_i2c_byte_generic_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                                UINT8* data) {
  return merx_read_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, false);
}

MERX_STATUS merx_write_i2c_byte_generic_int(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                            UINT8 data, bool lock) {
  merx_trace_entry(__func__);
  const merx_swfw_guard phy = merx_i2c_lock(hw, lock);
  if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  // Sent once, with no retry. On failure the bus is cleared while phy is still in scope.
  const MERX_STATUS status = merx_i2c_write_transfer(hw, byte_offset, dev_addr, data);
  if (status != MERX_SUCCESS) {
    merx_i2c_bus_clear(hw);
    merx_debug("%s: I2C byte write error.\n", __func__);
  }
  return status;
}

MERX_STATUS merx_write_i2c_byte_generic(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                        UINT8 data) {
  return merx_write_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, true);
}

MERX_STATUS merx_write_i2c_byte_generic_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                                 UINT8 data) {
  return merx_write_i2c_byte_generic_int(hw, byte_offset, dev_addr, data, false);
}

MERX_STATUS merx_read_i2c_eeprom_generic(merx_hw* hw, UINT8 byte_offset, UINT8* eeprom_data) {
  merx_trace_entry(__func__);
  return merx_read_i2c_byte(hw, byte_offset, MERX_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

MERX_STATUS merx_write_i2c_eeprom_generic(merx_hw* hw, UINT8 byte_offset, UINT8 eeprom_data) {
  merx_trace_entry(__func__);
  return merx_write_i2c_byte(hw, byte_offset, MERX_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

MERX_STATUS merx_read_i2c_sff8472_generic(merx_hw* hw, UINT8 byte_offset, UINT8* sff8472_data) {
  merx_trace_entry(__func__);
  return merx_read_i2c_byte(hw, byte_offset, MERX_I2C_EEPROM_DEV_ADDR2, sff8472_data);
}

UINT8 merx_ones_comp_byte_add(UINT8 add1, UINT8 add2) {
  // Adds with end-around carry: 0xF0 + 0x20 = 0x110, and the carry added back gives 0x11. One fold
  // is enough, as the largest sum, 0x1FE, becomes 0x1FF and is cut to 0xFF.
  const UINT16 sum = UINT16{add1} + add2;
  return static_cast<UINT8>((sum + (sum >> 8)) & 0xFF);
}

MERX_STATUS merx_read_i2c_combined_generic_int(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* val,
                                               bool lock) {
  merx_trace_entry(__func__);
  const UINT32 attempts = merx_i2c_attempts(hw);
  for (UINT32 attempt = 1;; ++attempt) {
    {
      const merx_swfw_guard phy = merx_i2c_lock(hw, lock);
      if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
      // Unlike the byte read, there is no pause between attempts, and the transfer's own status is
      // dropped: after the last attempt the caller gets MERX_ERR_I2C.
      if (merx_i2c_read_combined_transfer(hw, addr, reg, val) == MERX_SUCCESS) return MERX_SUCCESS;
      merx_i2c_bus_clear(hw);
    }
    if (attempt >= attempts) {
      merx_debug("%s: I2C byte read combined error.\n", __func__);
      return MERX_ERR_I2C;
    }
    merx_debug("%s: I2C byte read combined error - Retrying.\n", __func__);
  }
}

MERX_STATUS merx_write_i2c_combined_generic_int(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 val,
                                                bool lock) {
  merx_trace_entry(__func__);
  // Same layout as in the combined read, but bit 0 is cleared to mark a write: 0x0123 gives 0x02.
  const UINT8 reg_high = static_cast<UINT8>((reg >> 7) & 0xFE);
  const UINT8 reg_low = static_cast<UINT8>(reg & 0xFF);
  const UINT8 val_high = static_cast<UINT8>(val >> 8);
  const UINT8 val_low = static_cast<UINT8>(val & 0xFF);
  // The sum covers register and value, not the device address. For reg 0x0123 and val 0x4567: 0x02
  // + 0x23 = 0x25, + 0x45 = 0x6A, + 0x67 = 0xD1, inverted 0x2E.
  UINT8 csum = merx_ones_comp_byte_add(reg_high, reg_low);
  csum = merx_ones_comp_byte_add(csum, val_high);
  csum = static_cast<UINT8>(~merx_ones_comp_byte_add(csum, val_low));

  MERX_STATUS status = MERX_SUCCESS;
  {
    // The block holds the semaphore through the stop or the bus clear and gives it back before the
    // result is logged.
    const merx_swfw_guard phy = merx_i2c_lock(hw, lock);
    if (phy.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
    merx_i2c_start(hw);
    status = merx_out_i2c_bytes_ack(
        hw, std::array<UINT8, 6>{addr, reg_high, reg_low, val_high, val_low, csum});
    if (status == MERX_SUCCESS)
      merx_i2c_stop(hw);
    else
      merx_i2c_bus_clear(hw);
  }
  if (status == MERX_SUCCESS) return MERX_SUCCESS;
  merx_debug("%s: I2C byte write combined error.\n", __func__);
  return MERX_ERR_I2C;
}

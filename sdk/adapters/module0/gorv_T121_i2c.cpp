/*
 * Reads and writes SFP module bytes through the I2CCMD register, drives an I2C bus by hand through
 * I2CPARAMS, and adds media detection and the t124's thermal sensors. Media detection uses the
 * I2CCMD path; the thermal routines go through the PHY's I2C operation pointers. A bit-banged
 * transfer is built up from bits to bytes to whole transactions, and the byte operations wrap it
 * in the PHY claim and clear the bus after a failure. Detection leaves its result in
 * hw->phy.media_type and the T121 dev_spec flags. The threshold set-up clears the sensor record,
 * so it belongs before the temperature readings that fill it.
 */
#include "module0/gorv_T121_i2c.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "module0/gorv_T121.h"
#include "module0/gorv_T121_phy.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_t126.h"

namespace {

constexpr UINT16 sfp_last_offset = 511;
constexpr UINT32 sfp_data_mask = 0xFF;
// The upper data byte, which a write has to send back unchanged beside the new low byte.
constexpr UINT32 sfp_kept_mask = 0xFF00;

// Offsets 0 to 511 pass. Both byte operations ask before their first register write, so a refused
// offset never starts a command.
bool sfp_offset_valid(UINT16 offset) {
  if (offset <= sfp_last_offset) return true;
  gorv_debug("I2CCMD command address exceeds upper limit\n");
  return false;
}

UINT32 sfp_command(UINT16 offset) { return UINT32{offset} << GORV_I2CCMD_REG_SHIFT; }

}  // namespace

// Starts the read, polls I2CCMD until it is ready, and takes the byte from the low eight bits of
// the last value polled. On failure *data is left untouched.
GORV_STATUS gorv_read_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8* data) {
  gorv_trace_entry(__func__);
  if (!sfp_offset_valid(offset)) return GORV_ERR_PHY;
  gorv_write_reg(hw, GORV_I2CCMD, sfp_command(offset) | GORV_I2CCMD_OPCODE_READ);
  UINT32 i2ccmd = 0;
  const bool ready = gorv_poll_reg(hw, gorv_i2ccmd_ready, &i2ccmd);
  // Tested before readiness, so a command that failed is reported as an error even if the ready
  // bit never came up.
  if ((i2ccmd & GORV_I2CCMD_ERROR) != 0) {
    gorv_debug("I2CCMD Error bit set\n");
    return GORV_ERR_PHY;
  }
  if (!ready) {
    gorv_debug("I2CCMD Read did not complete\n");
    return GORV_ERR_PHY;
  }
  *data = static_cast<UINT8>(i2ccmd & sfp_data_mask);
  return GORV_OK;
}

// The module takes a word: the byte is written with the byte read beside it,
// so the write follows a read of the same offset.
GORV_STATUS gorv_write_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8 data) {
  gorv_trace_entry(__func__);
  if (!sfp_offset_valid(offset)) return GORV_ERR_PHY;
  gorv_write_reg(hw, GORV_I2CCMD, sfp_command(offset) | GORV_I2CCMD_OPCODE_READ);
  // Ready after the read: the write goes out with the byte read beside it,
  // and the poll goes on until the write is ready too.
  UINT32 i2ccmd = 0;
  // One poll drives both commands and they share its budget of reads: the predicate itself issues
  // the write once the read is ready, then answers false so that polling continues.
  gorv_poll_until(
      hw, {gorv_i2ccmd_ready.reads, gorv_i2ccmd_ready.wait, gorv_i2ccmd_ready.order},
      [&] { return gorv_read_reg(hw, GORV_I2CCMD); },
      [&](UINT32 value) {
        if ((value & GORV_I2CCMD_READY) == 0) return false;
        // The opcode bit in the value read back tells which command is ready: set means the read,
        // clear means the write that followed it.
        if ((value & GORV_I2CCMD_OPCODE_READ) == 0) return true;
        // With 0x12AB in the low half of the value and 0x5C to write, the data sent is 0x1200 |
        // 0x5C = 0x125C. The command is rebuilt from the offset without the read opcode, which
        // makes it a write.
        gorv_write_reg(hw, GORV_I2CCMD, sfp_command(offset) | (value & sfp_kept_mask) | data);
        return false;
      },
      &i2ccmd);
  if ((i2ccmd & GORV_I2CCMD_READY) == 0) {
    gorv_debug("I2CCMD Write did not complete\n");
    return GORV_ERR_PHY;
  }
  if ((i2ccmd & GORV_I2CCMD_ERROR) != 0) {
    gorv_debug("I2CCMD Error bit set\n");
    return GORV_ERR_PHY;
  }
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// The bit-banged master.

namespace {

// The flush pushes the register write out to the device, so a delay started next is counted from
// the real pin change.
void write_i2cctl(gorv_hw* hw, UINT32 i2cctl) {
  gorv_write_reg(hw, GORV_I2CPARAMS, i2cctl);
  gorv_write_flush(hw);
}

// The clock's high and low halves of a bit.
constexpr UINT32 clock_high_us = 4;
constexpr UINT32 clock_low_us = 5;
// The acknowledge waits this many 1 us reads for a device that stretches
// the clock.
constexpr UINT32 clock_stretch_reads = 10;
// Eight data bits and one acknowledge: enough clocks for a device stopped anywhere inside a byte
// to finish it and let go of the data line.
constexpr UINT32 bus_clear_clocks = 9;

// Raising and lowering the clock each wait 1 us themselves, so a pulse is at least 1 + 4 us high
// and 1 + 5 us low, 11 us in all. The data line must already be set.
void clock_pulse(gorv_hw* hw, UINT32* i2cctl) {
  gorv_raise_i2c_clk(hw, i2cctl);
  gorv_usec_delay(clock_high_us);
  gorv_lower_i2c_clk(hw, i2cctl);
  gorv_usec_delay(clock_low_us);
}

// Each byte out, acknowledged, stopping at the first failure.
GORV_STATUS send_bytes(gorv_hw* hw, std::initializer_list<UINT8> bytes) {
  for (const UINT8 byte : bytes) {
    if (const GORV_STATUS status = gorv_clock_out_i2c_byte(hw, byte); status != GORV_OK)
      return status;
    if (const GORV_STATUS status = gorv_get_i2c_ack(hw); status != GORV_OK) return status;
  }
  return GORV_OK;
}

constexpr UINT8 i2c_read_bit = 0x01;

// A combined read: the device is addressed for writing to receive the offset, then addressed again
// for reading. An early return sends no stop, so the caller must clear the bus after a failure.
GORV_STATUS read_transaction(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
  gorv_i2c_start(hw);
  if (const GORV_STATUS status = send_bytes(hw, {dev_addr, byte_offset}); status != GORV_OK)
    return status;
  // A repeated start, with no stop before it, keeps the bus between setting the offset and reading
  // from it.
  gorv_i2c_start(hw);
  // The low bit of the address byte selects reading: 0xF8 becomes 0xF9. Callers therefore pass
  // dev_addr with that bit clear.
  if (const GORV_STATUS status = send_bytes(hw, {static_cast<UINT8>(dev_addr | i2c_read_bit)});
      status != GORV_OK)
    return status;
  gorv_clock_in_i2c_byte(hw, data);
  // No acknowledge: the one byte is all the master wants.
  if (const GORV_STATUS status = gorv_clock_out_i2c_bit(hw, true); status != GORV_OK)
    return status;
  gorv_i2c_stop(hw);
  return GORV_OK;
}

// As with the read, a byte that is not acknowledged returns without a stop and leaves the bus for
// the caller to clear.
GORV_STATUS write_transaction(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
  gorv_i2c_start(hw);
  if (const GORV_STATUS status = send_bytes(hw, {dev_addr, byte_offset, data}); status != GORV_OK)
    return status;
  gorv_i2c_stop(hw);
  return GORV_OK;
}

// Both byte operations take the claim of function 0's PHY on every port; a
// table without a SW_FW_SYNC pair has no claim to take.
GORV_STATUS take_i2c_claim(gorv_hw* hw) {
  const auto acquire = hw->mac.ops.acquire_swfw_sync;
  // Whatever status the claim fails with, callers see GORV_NVM_SEMAPHORE_FAILED, which sets it
  // apart from a failed transfer.
  if (acquire == nullptr || acquire(hw, GORV_SWFW_PHY0_SM) == GORV_OK) return GORV_OK;
  return GORV_NVM_SEMAPHORE_FAILED;
}
void give_i2c_claim(gorv_hw* hw) {
  if (const auto release = hw->mac.ops.release_swfw_sync; release != nullptr)
    release(hw, GORV_SWFW_PHY0_SM);
}

// The wait follows each failed attempt, the last one included, so a device that never answers
// costs at least 9 x 100 ms = 900 ms.
constexpr UINT32 i2c_read_attempts = 9;
constexpr UINT32 i2c_retry_wait_ms = 100;

}  // namespace

// Looks at the caller's copy, not at the register: the copy must have been read from I2CPARAMS
// after the line settled.
bool gorv_get_i2c_data(UINT32* i2cctl) { return (*i2cctl & GORV_I2C_DATA_IN) != 0; }

// Drives the data line, then reads the register back and compares the real level with the one
// asked for. A mismatch means something else is holding the line. *i2cctl comes back holding the
// fresh register value, which the clock routines go on from.
GORV_STATUS gorv_set_i2c_data(gorv_hw* hw, UINT32* i2cctl, bool data) {
  gorv_trace_entry(__func__);
  *i2cctl = data ? *i2cctl | GORV_I2C_DATA_OUT : *i2cctl & ~GORV_I2C_DATA_OUT;
  *i2cctl = (*i2cctl & ~GORV_I2C_DATA_OE_N) | GORV_I2C_CLK_OE_N;
  write_i2cctl(hw, *i2cctl);
  gorv_usec_delay(3);
  *i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  // Compares the input bit, not the output bit just written, so a line held low by a device shows
  // up here.
  if (gorv_get_i2c_data(i2cctl) != data) {
    gorv_debug("%s: Error - I2C data was not set to %X.\n", __func__, data ? 1u : 0u);
    return GORV_ERR_I2C;
  }
  return GORV_OK;
}

// The OE_N bits are active low: clearing the clock's bit makes the port drive the line. The
// caller's copy is updated too, so the next step starts from the same pin state.
void gorv_raise_i2c_clk(gorv_hw* hw, UINT32* i2cctl) {
  gorv_trace_entry(__func__);
  *i2cctl = (*i2cctl | GORV_I2C_CLK_OUT) & ~GORV_I2C_CLK_OE_N;
  write_i2cctl(hw, *i2cctl);
  gorv_usec_delay(1);
}

void gorv_lower_i2c_clk(gorv_hw* hw, UINT32* i2cctl) {
  gorv_trace_entry(__func__);
  *i2cctl &= ~(GORV_I2C_CLK_OUT | GORV_I2C_CLK_OE_N);
  write_i2cctl(hw, *i2cctl);
  gorv_usec_delay(1);
}

// The data line is set first and only then is the clock pulsed, because I2C data must be steady
// while the clock is high. If the line does not take the level, no clock is given and the device
// sees no wrong bit.
GORV_STATUS gorv_clock_out_i2c_bit(gorv_hw* hw, bool data) {
  gorv_trace_entry(__func__);
  UINT32 i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  if (gorv_set_i2c_data(hw, &i2cctl, data) != GORV_OK) {
    gorv_debug("%s: I2C data was not set to %X\n", __func__, data ? 1u : 0u);
    return GORV_ERR_I2C;
  }
  clock_pulse(hw, &i2cctl);
  return GORV_OK;
}

GORV_STATUS gorv_clock_in_i2c_bit(gorv_hw* hw, bool* data) {
  gorv_trace_entry(__func__);
  UINT32 i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  gorv_raise_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(clock_high_us);
  // Read again after the high half, when the device's bit is steady on the line; the copy from
  // before the clock rose would hold an old level.
  i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  *data = gorv_get_i2c_data(&i2cctl);
  gorv_lower_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(clock_low_us);
  return GORV_OK;
}

GORV_STATUS gorv_clock_out_i2c_byte(gorv_hw* hw, UINT8 data) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = GORV_OK;
  // Most significant bit first: 0xA5 goes out as 1, 0, 1, 0, 0, 1, 0, 1. The loop ends at the
  // first bit the line refuses.
  for (int bit = 7; bit >= 0 && status == GORV_OK; --bit)
    status = gorv_clock_out_i2c_bit(hw, ((data >> bit) & 1) != 0);
  // Stops driving the data line, after a failure too. The receiver needs it free to pull the
  // acknowledge low, and a read needs it free for the device's data.
  write_i2cctl(hw, gorv_read_reg(hw, GORV_I2CPARAMS) | GORV_I2C_DATA_OE_N);
  return status;
}

GORV_STATUS gorv_clock_in_i2c_byte(gorv_hw* hw, UINT8* data) {
  gorv_trace_entry(__func__);
  *data = 0;
  // The first bit received is the top one: a high level at bit 7 adds 0x80, at bit 0 adds 0x01.
  // The status of each bit can be dropped because gorv_clock_in_i2c_bit has no failure to report.
  for (int bit = 7; bit >= 0; --bit) {
    bool level = false;
    gorv_clock_in_i2c_bit(hw, &level);
    *data = static_cast<UINT8>(*data | (level ? 1u : 0u) << bit);
  }
  return GORV_OK;
}

// Gives the ninth clock of a byte and samples the data line, where low means acknowledged. The
// data line must have been released first, which gorv_clock_out_i2c_byte does.
GORV_STATUS gorv_get_i2c_ack(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  gorv_raise_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(clock_high_us);
  // The clock input shows the real line, which a slow device can hold low after the port has
  // raised it. The last value polled also carries the data level tested below.
  const bool clock_high = gorv_poll_until(
      hw, {clock_stretch_reads, gorv_usec(1), gorv_poll_order::kWaitThenRead},
      [&] { return gorv_read_reg(hw, GORV_I2CPARAMS); },
      [](UINT32 value) { return (value & GORV_I2C_CLK_IN) != 0; }, &i2cctl);
  if (!clock_high) return GORV_ERR_I2C;
  GORV_STATUS status = GORV_OK;
  if (gorv_get_i2c_data(&i2cctl)) {
    gorv_debug("%s: I2C ack was not received.\n", __func__);
    status = GORV_ERR_I2C;
  }
  gorv_lower_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(clock_low_us);
  return status;
}

// Start and stop run whatever the data line does: a bus clear follows a
// failure.
void gorv_i2c_start(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  // Data goes high before the clock does, so the same routine serves as a repeated start in the
  // middle of a transfer.
  gorv_set_i2c_data(hw, &i2cctl, true);
  gorv_raise_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(5);
  // Data falling while the clock is high is the start condition itself; lowering the clock
  // afterwards readies the bus for the first bit.
  gorv_set_i2c_data(hw, &i2cctl, false);
  gorv_usec_delay(4);
  gorv_lower_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(5);
}

// Data rises while the clock is high, which is the stop condition. The clock is not lowered again,
// so both lines are left high, the idle state, and the last wait keeps the bus free before another
// start.
void gorv_i2c_stop(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  gorv_set_i2c_data(hw, &i2cctl, false);
  gorv_raise_i2c_clk(hw, &i2cctl);
  gorv_usec_delay(4);
  gorv_set_i2c_data(hw, &i2cctl, true);
  gorv_usec_delay(5);
}

// Keeps the data line high through nine clocks, so a device caught sending a byte finishes it and
// sees no acknowledge. The start and stop that follow bring the devices back to idle.
void gorv_i2c_bus_clear(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_i2c_start(hw);
  UINT32 i2cctl = gorv_read_reg(hw, GORV_I2CPARAMS);
  gorv_set_i2c_data(hw, &i2cctl, true);
  for (UINT32 clock = 0; clock < bus_clear_clocks; ++clock) clock_pulse(hw, &i2cctl);
  gorv_i2c_start(hw);
  gorv_i2c_stop(hw);
}

// Switches I2CPARAMS to bit-banging with both outputs off, so the lines are released at first. The
// routines above keep the enable bit as they find it and do not set it themselves, so this must
// have run before them.
GORV_STATUS gorv_set_i2c_bb(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_write_reg(hw, GORV_CTRL_EXT, gorv_read_reg(hw, GORV_CTRL_EXT) | GORV_CTRL_EXT_SGMII_PHY);
  gorv_write_flush(hw);
  write_i2cctl(hw, gorv_read_reg(hw, GORV_I2CPARAMS) | GORV_I2C_BB_EN | GORV_I2C_DATA_OE_N |
                       GORV_I2C_CLK_OE_N);
  return GORV_OK;
}

// The bus is cleared while the claim is still held, so that nobody else's
// transfer meets it; the wait before the next attempt is without the claim.
GORV_STATUS gorv_read_i2c_byte_generic(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                       UINT8* data) {
  gorv_trace_entry(__func__);
  // A semaphore-claiming retry: each attempt takes the I2C semaphore again.
  for (UINT32 attempt = 1;; ++attempt) {
    // A claim that cannot be had ends the read at once; only failed transfers are tried again.
    if (take_i2c_claim(hw) != GORV_OK) return GORV_NVM_SEMAPHORE_FAILED;
    const GORV_STATUS status = read_transaction(hw, byte_offset, dev_addr, data);
    if (status != GORV_OK) gorv_i2c_bus_clear(hw);
    give_i2c_claim(hw);
    if (status == GORV_OK) return GORV_OK;
    gorv_msec_delay(i2c_retry_wait_ms);
    if (attempt == i2c_read_attempts) {
      gorv_debug("%s: I2C byte read error.\n", __func__);
      return status;
    }
    gorv_debug("%s: I2C byte read error - Retrying.\n", __func__);
  }
}

// One attempt only, unlike the read. After a failure the bus is cleared before the claim is given
// back, so the next holder finds it idle.
GORV_STATUS gorv_write_i2c_byte_generic(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                        UINT8 data) {
  gorv_trace_entry(__func__);
  if (take_i2c_claim(hw) != GORV_OK) return GORV_NVM_SEMAPHORE_FAILED;
  const GORV_STATUS status = write_transaction(hw, byte_offset, dev_addr, data);
  if (status != GORV_OK) {
    gorv_i2c_bus_clear(hw);
    gorv_debug("%s: I2C byte write error.\n", __func__);
  }
  give_i2c_claim(hw);
  return status;
}

// ---------------------------------------------------------------------------
// SFP identification and media detection.

namespace {

constexpr UINT16 sfp_identifier = 0;
constexpr UINT16 sfp_eth_flags = 6;
constexpr UINT8 sfp_soldered = 2;
constexpr UINT8 sfp_pluggable = 3;
constexpr UINT8 sfp_1000base_sx = 1u << 0;
constexpr UINT8 sfp_1000base_lx = 1u << 1;
constexpr UINT8 sfp_1000base_t = 1u << 3;
constexpr UINT8 sfp_100base_fx = 1u << 5;
constexpr UINT32 sfp_identifier_tries = 3;
constexpr UINT32 sfp_retry_wait_ms = 100;

// Reads the module's identifier and compliance bytes and decides the media.
GORV_STATUS identify_sfp(gorv_hw* hw) {
  gorv_dev_spec_T121& spec = hw->dev_spec._T121;
  UINT8 identifier = 0;
  GORV_STATUS status = GORV_OK;
  // Up to three tries with 100 ms between them, since the caller has only just powered the module.
  // The lambda keeps the last status, so the poll's own result is not needed.
  _HwxPollFor({sfp_identifier_tries, gorv_msec(sfp_retry_wait_ms), gorv_poll_order::kReadThenWait},
              [&] {
                status = gorv_read_sfp_data_byte(hw, sfp_identifier, &identifier);
                return status == GORV_OK;
              });
  if (status != GORV_OK) return status;
  if (status = gorv_read_sfp_data_byte(hw, sfp_eth_flags, &spec.eth_flags); status != GORV_OK)
    return status;
  gorv_media_type& media = hw->phy.media_type;
  // An identifier other than 2 or 3 still counts as a successful read: the media is unknown and
  // module_plugged stays false, and the caller picks the fallback.
  if (identifier != sfp_soldered && identifier != sfp_pluggable) {
    media = gorv_media_type_unknown;
    return GORV_OK;
  }
  spec.module_plugged = true;
  // The order decides when several bits are set. Flags of 0x21 (SX and 100BASE-FX) give SerDes
  // without SGMII, because the 1000BASE-X test comes first.
  if ((spec.eth_flags & (sfp_1000base_sx | sfp_1000base_lx)) != 0) {
    media = gorv_media_type_internal_serdes;
  } else if ((spec.eth_flags & sfp_100base_fx) != 0) {
    spec.sgmii_active = true;
    media = gorv_media_type_internal_serdes;
  } else if ((spec.eth_flags & sfp_1000base_t) != 0) {
    spec.sgmii_active = true;
    media = gorv_media_type_copper;
  } else {
    media = gorv_media_type_unknown;
    gorv_debug("%s: PHY module has not been recognized\n", __func__);
  }
  return GORV_OK;
}

// The old mode is cleared before the new one is put in; ORing alone would mix them, as a field of
// 2 with a new mode of 1 would read 3.
UINT32 with_link_mode(UINT32 ctrl_ext, UINT32 mode) {
  return (ctrl_ext & ~GORV_CTRL_EXT_LINK_MODE_MASK) | mode << GORV_CTRL_EXT_LINK_MODE_SHIFT;
}

}  // namespace

// The module is powered (pin 3 cleared) and the I2C interface enabled for
// the reads; afterwards pin 3 stays cleared and the interface as it was.
GORV_STATUS gorv_set_sfp_media_type_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT) & ~GORV_CTRL_EXT_SDP3_DATA;
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext | GORV_CTRL_EXT_SGMII_PHY);
  gorv_write_flush(hw);
  const GORV_STATUS status = identify_sfp(hw);
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext);
  return status;
}

// Starts from the link mode in CTRL_EXT. PHY and KX modes settle the media alone, SGMII with
// external MDIO is copper, and the remaining cases ask the SFP module and may then change the link
// mode to suit it.
GORV_STATUS gorv_get_media_type_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_dev_spec_T121& spec = hw->dev_spec._T121;
  gorv_media_type& media = hw->phy.media_type;
  // Cleared before any early return, so that flags from a module that has since been removed do
  // not survive a new detection.
  spec.module_plugged = false;
  spec.sgmii_active = false;
  const UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT);
  const UINT32 mode = (ctrl_ext & GORV_CTRL_EXT_LINK_MODE_MASK) >> GORV_CTRL_EXT_LINK_MODE_SHIFT;
  if (mode == GORV_LINK_MODE_PHY) {
    media = gorv_media_type_copper;
    return GORV_OK;
  }
  if (mode == GORV_LINK_MODE_1000BASE_KX) {
    media = gorv_media_type_internal_serdes;
    return GORV_OK;
  }
  const bool sgmii = mode == GORV_LINK_MODE_SGMII;
  if (sgmii && gorv_sgmii_uses_mdio_T121(hw)) {
    media = gorv_media_type_copper;
    spec.sgmii_active = true;
    return GORV_OK;
  }
  const GORV_STATUS status = gorv_set_sfp_media_type_T121(hw);
  // Without a usable answer the media follows the configured mode: copper for SGMII, otherwise
  // SerDes. The link mode is left alone. An unrecognised module returns GORV_OK, while a failed
  // read returns its error with the fallback media already set.
  if (status != GORV_OK || media == gorv_media_type_unknown) {
    media = sgmii ? gorv_media_type_copper : gorv_media_type_internal_serdes;
    if (sgmii) spec.sgmii_active = true;
    return status;
  }
  // A 100BASE-FX module runs in the link mode it was found in; otherwise
  // the media picks SGMII or SerDes. Pin 3 stays cleared as the
  // identification left it.
  const bool fx_module = spec.sgmii_active && media == gorv_media_type_internal_serdes;
  // A 1000BASE-T module (flags 0x08) gives copper and selects SGMII; an SX module (0x01) selects
  // SerDes. Only 100BASE-FX (0x20) sets sgmii_active together with SerDes media, and so skips the
  // write.
  if (!fx_module)
    gorv_write_reg(hw, GORV_CTRL_EXT,
                   with_link_mode(ctrl_ext & ~GORV_CTRL_EXT_SDP3_DATA,
                                  media == gorv_media_type_copper ? GORV_LINK_MODE_SGMII
                                                                  : GORV_LINK_MODE_SERDES));
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// The t124's thermal sensors.

namespace {

// The NVM's sensor list: GORV_NVM_THERMAL_LIST_PTR points at it (0 and
// 0xFFFF: none); its first word holds the entry count, the sensor type and
// the low-threshold delta, each entry the high threshold, the sensor's
// register index and its location (0: not fitted).
constexpr UINT16 thermal_count_mask = 0x7;
constexpr UINT32 thermal_type_shift = 3;
constexpr UINT16 thermal_type_mask = 0x7;
constexpr UINT32 thermal_delta_shift = 6;
constexpr UINT16 thermal_delta_mask = 0x1F;
constexpr UINT16 thermal_high_mask = 0xFF;
constexpr UINT32 thermal_index_shift = 8;
constexpr UINT16 thermal_index_mask = 0x3;
constexpr UINT32 thermal_location_shift = 10;
constexpr UINT16 thermal_location_mask = 0xF;
// Sensors 1 and 2 are the external ones the record keeps.
constexpr UINT16 thermal_external_max = 2;

constexpr UINT8 emc_address = 0xF8;
// The external sensor's registers by the entry's index.
constexpr std::array<UINT8, 4> gorv_emc_therm_limit = {0x20, 0x19, 0x1A, 0x30};
// The same two-bit index picks from both tables: index 2 writes its limit to register 0x1A and
// reads its temperature from 0x23. Four entries cover each value the index mask lets through.
constexpr std::array<UINT8, 4> gorv_emc_temp_data = {0x00, 0x01, 0x23, 0x2A};

struct thermal_entry {
  UINT8 high;
  UINT8 index;
  UINT8 location;
};

// Entry n (from 1) of the list at pointer.
GORV_STATUS read_entry(gorv_hw* hw, UINT16 pointer, UINT16 n, thermal_entry* entry) {
  UINT16 word = 0;
  // Entries start one word after the header, so n = 0 would read the header itself. A word of
  // 0x055A decodes to high 0x5A (90), index 1 and location 1. The entry is filled whatever the
  // status, so callers check the status before using it.
  const GORV_STATUS status = gorv_read_nvm(hw, static_cast<UINT16>(pointer + n), 1, &word);
  *entry = {static_cast<UINT8>(word & thermal_high_mask),
            static_cast<UINT8>(word >> thermal_index_shift & thermal_index_mask),
            static_cast<UINT8>(word >> thermal_location_shift & thermal_location_mask)};
  return status;
}

// The sensors are handled from function 0 of a t124 alone; other ports and types get
// GORV_NOT_AVAILABLE.
bool thermal_available(const gorv_hw* hw) { return hw->mac.type == gorv_t124 && hw->bus.func == 0; }

// The list's pointer and first word; *header stays 0 when there is no
// list. A failed NVM read ends the caller with its status.
GORV_STATUS read_thermal_list(gorv_hw* hw, UINT16* pointer, UINT16* header) {
  *header = 0;
  if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_THERMAL_LIST_PTR, 1, pointer);
      status != GORV_OK)
    return status;
  // No list is not an error: the header stays 0, its count is 0 and the callers' loops do not run.
  if (*pointer == 0 || *pointer == 0xFFFF) return GORV_OK;
  if (const GORV_STATUS status = gorv_read_nvm(hw, *pointer, 1, header); status != GORV_OK)
    return status;
  // Only sensor type 0 is handled; another type ends the caller before it touches a sensor.
  if ((*header >> thermal_type_shift & thermal_type_mask) != 0) return GORV_NOT_AVAILABLE;
  return GORV_OK;
}

}  // namespace

GORV_STATUS gorv_init_thermal_sensor_thresh_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!thermal_available(hw)) return GORV_NOT_AVAILABLE;
  gorv_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  // Cleared first, so slots without a fitted sensor read as zeros. If the list cannot be read
  // later, the record still holds the internal sensor's values set next.
  data = {};
  data.sensor[0].location = 1;
  data.sensor[0].caution_thresh = static_cast<UINT8>(gorv_read_reg(hw, GORV_THHIGHTC));
  data.sensor[0].max_op_thresh = static_cast<UINT8>(gorv_read_reg(hw, GORV_THLOWTC));
  UINT16 pointer = 0;
  UINT16 header = 0;
  if (const GORV_STATUS status = read_thermal_list(hw, &pointer, &header); status != GORV_OK)
    return status;
  // A header of 0x0282 gives a count of 2, type 0 and a delta of 10.
  const UINT16 count = header & thermal_count_mask;
  const UINT8 delta = static_cast<UINT8>(header >> thermal_delta_shift & thermal_delta_mask);
  for (UINT16 i = 1; i <= count; ++i) {
    thermal_entry entry{};
    if (const GORV_STATUS status = read_entry(hw, pointer, i, &entry); status != GORV_OK)
      return status;
    // Each listed entry has its limit written, even past the second or with location 0; only the
    // record below is restricted to fitted sensors 1 and 2. With high 90 and delta 10 the recorded
    // thresholds are 90 and 80.
    if (hw->phy.ops.write_i2c_byte != nullptr)
      hw->phy.ops.write_i2c_byte(hw, gorv_emc_therm_limit[entry.index], emc_address, entry.high);
    if (i <= thermal_external_max && entry.location != 0)
      data.sensor[i] = {entry.location, 0, entry.high, static_cast<UINT8>(entry.high - delta)};
  }
  return GORV_OK;
}

// Reads the external sensors the set-up recorded: entries 1 up to the
// count, at most 2.
GORV_STATUS gorv_get_thermal_sensor_data_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!thermal_available(hw)) return GORV_NOT_AVAILABLE;
  gorv_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  data.sensor[0].temp = static_cast<UINT8>(gorv_read_reg(hw, GORV_THMJT));
  UINT16 pointer = 0;
  UINT16 header = 0;
  if (const GORV_STATUS status = read_thermal_list(hw, &pointer, &header); status != GORV_OK)
    return status;
  // Capped at 2 to match the slots the set-up fills, although the header's three-bit count can go
  // up to 7.
  const UINT16 count = std::min<UINT16>(header & thermal_count_mask, thermal_external_max);
  for (UINT16 i = 1; i <= count; ++i) {
    thermal_entry entry{};
    if (const GORV_STATUS status = read_entry(hw, pointer, i, &entry); status != GORV_OK)
      return status;
    // Only the temperature is written. The I2C status is not looked at, so one sensor that does
    // not answer does not keep the next from being read.
    if (entry.location != 0 && hw->phy.ops.read_i2c_byte != nullptr)
      hw->phy.ops.read_i2c_byte(hw, gorv_emc_temp_data[entry.index], emc_address,
                                &data.sensor[i].temp);
  }
  return GORV_OK;
}

// Tells whether SGMII management runs over external MDIO. The bit is in MDIC on T121 and T122 and
// in MDICNFG on the later types. Any other type answers false, which sends media detection on to
// the SFP module.
bool gorv_sgmii_uses_mdio_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  switch (hw->mac.type) {
    case gorv_T121:
    case gorv_T122:
      return (gorv_read_reg(hw, GORV_MDIC) & GORV_MDIC_EXT_MDIO) != 0;
    case gorv_T123:
    case gorv_t124:
    case gorv_t125:
    case gorv_t126:
    case gorv_t127:
      return (gorv_read_reg(hw, GORV_MDICNFG) & GORV_MDICNFG_EXT_MDIO) != 0;
    default:
      return false;
  }
}

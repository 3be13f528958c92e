#include "module0/gorv_T121_i2c.h"

#include "module0/gorv_binding.h"

// Each operation traces its entry and answers 0; the media stays as it is.
GORV_STATUS gorv_get_media_type_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_get_thermal_sensor_data_generic(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_init_thermal_sensor_thresh_generic(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

namespace {

constexpr UINT16 sfp_last_offset = 511;
constexpr UINT32 sfp_data_mask = 0xFF;
constexpr UINT32 sfp_kept_mask = 0xFF00;

bool sfp_offset_valid(UINT16 offset) {
  if (offset <= sfp_last_offset) return true;
  gorv_debug("I2CCMD command address exceeds upper limit\n");
  return false;
}

UINT32 sfp_command(UINT16 offset) { return UINT32{offset} << GORV_I2CCMD_REG_SHIFT; }

}  // namespace

GORV_STATUS gorv_read_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8* data) {
  gorv_trace_entry(__func__);
  if (!sfp_offset_valid(offset)) return GORV_ERR_PHY;
  gorv_write_reg(hw, GORV_I2CCMD, sfp_command(offset) | GORV_I2CCMD_OPCODE_READ);
  UINT32 i2ccmd = 0;
  const bool ready = gorv_poll_reg(hw, gorv_i2ccmd_ready, &i2ccmd);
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
  UINT32 i2ccmd = 0;
  for (UINT32 read = 0; read < gorv_i2ccmd_ready.reads; ++read) {
    _HwxWaitFor(gorv_i2ccmd_ready.wait);
    i2ccmd = gorv_read_reg(hw, GORV_I2CCMD);
    if ((i2ccmd & GORV_I2CCMD_READY) == 0) continue;
    if ((i2ccmd & GORV_I2CCMD_OPCODE_READ) == 0) break;
    gorv_write_reg(hw, GORV_I2CCMD, sfp_command(offset) | (i2ccmd & sfp_kept_mask) | data);
  }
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

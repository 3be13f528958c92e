// The 10G family's link to the bypass controller.
#include "module3/merx_sdp_bypass.h"

#include <algorithm>
#include <array>

#include "module3/merx_binding.h"

namespace {

// The pins of the link: their level bits in the pin register.
struct BypassPins {
  merx_mac_type type;
  UINT32 sdi;  // data to the controller (output)
  UINT32 sck;  // clock (output)
  UINT32 sdo;  // data from the controller (input)
};

constexpr std::array<BypassPins, 2> kBypassPins = {{
    {merx_mac_T312EB, MERX_ESDP_SDP0, MERX_ESDP_SDP7, MERX_ESDP_SDP6},
    {merx_mac_T314, MERX_ESDP_SDP0, MERX_ESDP_SDP2, MERX_ESDP_SDP1},
}};
static_assert(MERX_ESDP_SDP0 << MERX_ESDP_DIR_SHIFT == MERX_ESDP_SDP0_DIR);
static_assert(MERX_ESDP_SDP2 << MERX_ESDP_DIR_SHIFT == MERX_ESDP_SDP2_DIR);
static_assert(MERX_ESDP_SDP7 << MERX_ESDP_DIR_SHIFT == MERX_ESDP_SDP7_DIR);

const BypassPins* PinsOf(merx_mac_type type) {
  const auto row = std::find_if(kBypassPins.begin(), kBypassPins.end(),
                                [type](const BypassPins& pins) { return pins.type == type; });
  return row == kBypassPins.end() ? nullptr : &*row;
}

constexpr UINT32 kCommandBits = 32;
constexpr UINT32 kPinSettleMs = 1;
constexpr UINT32 kPageWriteMs = 100;  // for a page-1 or page-2 write to take
constexpr UINT32 kConfirmReads = 6;
// The page-0 fields that a confirming read must show: the event actions,
// the watchdog's enable bit and time-out code.
constexpr UINT32 kPage0Fields = MERX_BYPASS_CTL0_AUX_ON | MERX_BYPASS_CTL0_MAIN_ON |
                                MERX_BYPASS_CTL0_MAIN_OFF | MERX_BYPASS_CTL0_AUX_OFF |
                                MERX_BYPASS_CTL0_WDT_ACTION | MERX_BYPASS_CTL0_WDT_ENABLE |
                                MERX_BYPASS_CTL0_WDT_TIMEOUT;

// A pin change: the register, a flush and time for the lines to settle.
void SetPins(merx_hw* hw, UINT32 esdp) {
  merx_write_reg(hw, MERX_ESDP, esdp);
  merx_write_flush(hw);
  merx_msec_delay(kPinSettleMs);
}

// One frame; whether it went through.
bool Sent(merx_hw* hw, UINT32 cmd, UINT32* reply) {
  return merx_bypass_rw_generic(hw, cmd, reply) == MERX_SUCCESS;
}

}  // namespace

MERX_STATUS merx_bypass_rw_generic(merx_hw* hw, UINT32 cmd, UINT32* status) {
  merx_trace_entry(__func__);
  if (status == nullptr) return MERX_ERR_PARAM;
  *status = 0;
  const BypassPins* pins = PinsOf(hw->mac.type);
  if (pins == nullptr) return MERX_ERR_DEVICE_NOT_SUPPORTED;

  // Data in and clock out as outputs, data out as an input; both outputs
  // high.
  UINT32 esdp = merx_read_reg(hw, MERX_ESDP);
  esdp |= (pins->sdi | pins->sck) << MERX_ESDP_DIR_SHIFT;
  esdp &= ~(pins->sdo << MERX_ESDP_DIR_SHIFT);
  esdp |= pins->sdi | pins->sck;
  SetPins(hw, esdp);
  // Start: data falls while the clock is high.
  SetPins(hw, esdp &= ~pins->sdi);
  SetPins(hw, esdp &= ~pins->sck);

  for (UINT32 bit = kCommandBits; bit-- > 0;) {
    esdp = (cmd >> bit & 1) != 0 ? esdp | pins->sdi : esdp & ~pins->sdi;
    SetPins(hw, esdp);
    SetPins(hw, esdp |= pins->sck);
    SetPins(hw, esdp &= ~pins->sck);
    esdp = merx_read_reg(hw, MERX_ESDP);
    *status = *status << 1 | ((esdp & pins->sdo) != 0 ? 1 : 0);
    merx_msec_delay(kPinSettleMs);
  }

  // Stop: data rises while the clock is high.
  SetPins(hw, esdp = (esdp & ~pins->sdi) | pins->sck);
  merx_write_reg(hw, MERX_ESDP, esdp |= pins->sdi);
  merx_write_flush(hw);

  *status = (*status & ~MERX_BYPASS_PAGE_M) | (cmd & MERX_BYPASS_PAGE_M);
  return MERX_SUCCESS;
}

bool merx_bypass_valid_rd_generic(UINT32 in_reg, UINT32 out_reg) {
  merx_trace_entry(__func__);
  if ((in_reg & MERX_BYPASS_PAGE_M) != (out_reg & MERX_BYPASS_PAGE_M)) return false;
  switch (in_reg & MERX_BYPASS_PAGE_M) {
    case MERX_BYPASS_PAGE_CTL0:
      return (out_reg & kPage0Fields) == (in_reg & kPage0Fields) &&
             (out_reg & MERX_BYPASS_CTL0_STATUS) != 0;
    case MERX_BYPASS_PAGE_CTL1:
      return (out_reg & MERX_BYPASS_CTL1_FIELDS) == (in_reg & MERX_BYPASS_CTL1_FIELDS);
    default:
      return true;
  }
}

MERX_STATUS merx_bypass_set_generic(merx_hw* hw, UINT32 cmd, UINT32 event, UINT32 action) {
  merx_trace_entry(__func__);
  UINT32 by_ctl = 0;
  if (!Sent(hw, cmd, &by_ctl)) return MERX_ERR_INVALID_ARGUMENT;
  // The fields under the mask take the new value, the others keep the
  // controller's.
  const UINT32 verify = action | MERX_BYPASS_WE | (by_ctl & ~event);
  if (!Sent(hw, verify, &by_ctl)) return MERX_ERR_INVALID_ARGUMENT;
  if ((verify & MERX_BYPASS_PAGE_M) != MERX_BYPASS_PAGE_CTL0) {
    merx_msec_delay(kPageWriteMs);
    return MERX_SUCCESS;
  }
  for (UINT32 read = 0; read < kConfirmReads; ++read) {
    if (!Sent(hw, MERX_BYPASS_PAGE_CTL0, &by_ctl)) return MERX_ERR_INVALID_ARGUMENT;
    if (merx_bypass_valid_rd_generic(verify, by_ctl)) return MERX_SUCCESS;
  }
  return MERX_ERR_BYPASS;
}

MERX_STATUS merx_bypass_rd_eep_generic(merx_hw* hw, UINT32 addr, UINT8* value) {
  merx_trace_entry(__func__);
  const UINT32 read = MERX_BYPASS_PAGE_CTL2 | merx_prep_field(addr, MERX_BYPASS_CTL2_OFFSET);
  UINT32 reply = 0;
  // The address is latched with the write bit, then read.
  if (!Sent(hw, read | MERX_BYPASS_WE, &reply)) return MERX_ERR_INVALID_ARGUMENT;
  merx_msec_delay(kPageWriteMs);
  if (!Sent(hw, read, &reply)) return MERX_ERR_INVALID_ARGUMENT;
  *value = static_cast<UINT8>(merx_get_field(reply, MERX_BYPASS_CTL2_DATA));
  return MERX_SUCCESS;
}

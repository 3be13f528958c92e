// The 10G family's receive filters.
#include "module3/merx_rx_addr.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"

namespace {

// The address as the receive-address registers hold it.
struct RarWords {
  // Byte 0 of the address sits in the lowest eight bits and byte 3 in the highest.
  UINT32 low;
  UINT32 high;  // bytes 4-5 only
};

// The address 00:1B:21:3C:4D:5E becomes low 0x3C211B00 and high 0x5E4D. Each byte is widened to
// UINT32 before its shift, so a byte 3 of 0x80 or more does not run into the sign bit of an int.
RarWords ToRarWords(const UINT8* addr) {
  return {UINT32{addr[0]} | UINT32{addr[1]} << 8 | UINT32{addr[2]} << 16 | UINT32{addr[3]} << 24,
          UINT32{addr[4]} | UINT32{addr[5]} << 8};
}

// -32 with its debug line for an entry at or past mac.num_rar_entries.
bool RarOutOfRange(const merx_hw* hw, UINT32 index, const CHAR* caller) {
  // True means the caller must stop before it touches a register. With 16 entries, index 15 passes
  // and 16 is refused.
  if (index < hw->mac.num_rar_entries) return false;
  merx_debug("%s: RAR index %d is out of range.\n\n", caller, static_cast<int>(index));
  return true;
}

// Writes 0 to both registers of entries 1 to last.
void ClearRarEntries(merx_hw* hw, UINT32 last) {
  // Starting at 1 spares entry 0, which holds the port's own address. The bound is inclusive, so
  // callers pass the entry count minus one, and only when that count is above 1, since 0 - 1 would
  // wrap to a huge bound.
  for (UINT32 i = 1; i <= last; ++i) {
    merx_write_reg(hw, MERX_RAL(i), 0);
    merx_write_reg(hw, MERX_RAH(i), 0);
  }
}

// An address in the two debug lines of the receive-address set-up.
void DebugAddress(const CHAR* caller, const CHAR* first, const UINT8* addr) {
  // The caller's text serves as the format string, so it has to take one string and three byte
  // values, in that order.
  merx_debug(first, caller, addr[0], addr[1], addr[2]);
  merx_debug("%s: %.2X %.2X %.2X\n", caller, addr[3], addr[4], addr[5]);
}

// Unicast promiscuous mode on or off, unless the user set it.
void FollowOverflow(merx_hw* hw, UINT32 old_promisc_setting, const CHAR* caller) {
  const merx_addr_filter_info& ctrl = hw->addr_ctrl;
  // A mode the user asked for must outlast any overflow, so the register is left alone here.
  if (ctrl.user_set_promisc) return;
  // Only a change between zero and nonzero counts. Going from 0 to 3 overflowed addresses sets the
  // bit, from 3 to 5 writes nothing, and from 5 to 0 clears it.
  if (ctrl.overflow_promisc != 0 && old_promisc_setting == 0) {
    merx_debug("%s:  Entering address overflow promisc mode\n", caller);
    merx_set_bits(hw, MERX_FCTRL, MERX_FCTRL_UPE);
  } else if (ctrl.overflow_promisc == 0 && old_promisc_setting != 0) {
    merx_debug("%s:  Leaving address overflow promisc mode\n", caller);
    merx_clear_bits(hw, MERX_FCTRL, MERX_FCTRL_UPE);
  }
}

// The multicast table's index bits for each filter type: the right shift of
// address bytes 4 and 5 taken as one little-endian word.
constexpr std::array<UINT32, 4> kMtaShifts = {4, 3, 2, 0};

// The pool bitmap word of entry rar that holds the pool, and the pool's bit.
UINT32 MpsarOf(UINT32 rar, UINT32 vmdq) {
  return vmdq < 32 ? MERX_MPSAR_LO(rar) : MERX_MPSAR_HI(rar);
}
// Pool 40 is bit 8 of the upper word: the modulo drops the part that already chose the word.
UINT32 PoolBit(UINT32 pool) { return UINT32{1} << (pool % 32); }

// Sets or clears a virtual function's bit in its anti-spoofing register.
void SetSpoofBit(merx_hw* hw, bool enable, INT32 vf, merx_field_mask field) {
  if (hw->mac.type == merx_mac_T311EB) return;
  const auto target = static_cast<UINT32>(vf);
  // Eight virtual functions share a register. Function 13 lands in register 1 as bit 5 of the
  // given field, and the shift happens before the bit is moved into that field.
  const UINT32 reg = MERX_PFVFSPOOF(target / 8);
  const UINT32 bit = merx_prep_field(UINT32{1} << target % 8, field);
  if (enable)
    merx_set_bits(hw, reg, bit);
  else
    merx_clear_bits(hw, reg, bit);
}

}  // namespace

// ---------------------------------------------------------------------------
// Receive addresses.

MERX_STATUS merx_validate_mac_addr(const UINT8* mac_addr) {
  merx_trace_entry(__func__);
  // The lowest bit of the first byte marks group addresses, so broadcast is refused here as well.
  if (mac_addr[0] & 0x1) {
    merx_debug("%s: MAC address is multicast\n", __func__);
    return MERX_ERR_INVALID_MAC_ADDR;
  }
  // The first nonzero byte settles it; only an address of six zero bytes gets past the loop.
  for (UINT32 i = 0; i < MERX_ETH_LENGTH_OF_ADDRESS; ++i)
    if (mac_addr[i] != 0) return MERX_SUCCESS;
  merx_debug("%s: MAC address is all zeros\n", __func__);
  return MERX_ERR_INVALID_MAC_ADDR;
}

MERX_STATUS merx_set_rar_generic(merx_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq,
                                 UINT32 enable_addr) {
  merx_trace_entry(__func__);
  if (RarOutOfRange(hw, index, __func__)) return MERX_ERR_INVALID_ARGUMENT;
  // The pool bit is added to those the entry already has; earlier pools are not removed.
  merx_set_qpart(hw, index, vmdq);
  const RarWords words = ToRarWords(addr);
  // The bits under this mask do not belong to the address and have to survive the rewrite of the
  // high register.
  const UINT32 kept = merx_read_reg(hw, MERX_RAH(index)) & MERX_RAH_KEPT;
  merx_write_reg(hw, MERX_RAL(index), words.low);
  // The valid bit goes out with the high word, after the low one, so an entry that was free does
  // not become valid with half an address. Any nonzero enable_addr sets it.
  merx_write_reg(hw, MERX_RAH(index), words.high | kept | (enable_addr != 0 ? MERX_RAH_AV : 0));
  return MERX_SUCCESS;
}

MERX_STATUS merx_clear_rar_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  if (RarOutOfRange(hw, index, __func__)) return MERX_ERR_INVALID_ARGUMENT;
  const UINT32 high = merx_read_reg(hw, MERX_RAH(index));
  merx_write_reg(hw, MERX_RAL(index), 0);
  merx_write_reg(hw, MERX_RAH(index), high & MERX_RAH_KEPT);
  // Clearing the last pool can lead back to clearing the entry. That ends by itself, because the
  // pool clear returns early once both bitmap words are zero.
  merx_clear_qpart(hw, index, MERX_CLEAR_VMDQ_ALL);
  return MERX_SUCCESS;
}

MERX_STATUS merx_init_rx_addrs_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_mac_info& mac = hw->mac;
  // An unusable address in mac.addr is replaced by the one the hardware currently holds; a usable
  // one is written to entry 0 instead.
  if (merx_validate_mac_addr(mac.addr) != MERX_SUCCESS) {
    merx_get_mac_addr(hw, mac.addr);
    DebugAddress(__func__, "%s:  Keeping Current RAR0 Addr =%.2X %.2X %.2X ", mac.addr);
  } else {
    merx_debug("%s: Overriding MAC Address in RAR[0]\n", __func__);
    DebugAddress(__func__, "%s:  New MAC Addr =%.2X %.2X %.2X ", mac.addr);
    merx_set_rar(hw, 0, mac.addr, 0, MERX_RAH_AV);
  }
  // Setting entry 0 above asked for pool 0, so its pools are cleared afterwards. The generic pool
  // clear leaves entry 0's address in place.
  merx_clear_qpart(hw, 0, MERX_CLEAR_VMDQ_ALL);

  hw->addr_ctrl.overflow_promisc = 0;
  // Entry 0 counts as used, which makes 1 the first index handed out for secondary addresses.
  hw->addr_ctrl.rar_used_count = 1;
  merx_debug("%s: Clearing RAR[1-%d]\n", __func__, static_cast<int>(mac.num_rar_entries - 1));
  if (mac.num_rar_entries > 1) ClearRarEntries(hw, mac.num_rar_entries - 1);

  hw->addr_ctrl.mta_in_use = 0;
  // The filter type is written without the enable bit, so multicast filtering stays off until a
  // list is loaded.
  merx_write_reg(hw, MERX_MCSTCTRL, static_cast<UINT32>(mac.mc_filter_type));
  merx_debug("%s:  Clearing MTA\n", __func__);
  for (UINT32 i = 0; i < mac.mcft_size; ++i) merx_write_reg(hw, MERX_MTA(i), 0);

  merx_init_uta_tables(hw);
  return MERX_SUCCESS;
}

void merx_add_uc_addr(merx_hw* hw, UINT8* addr, UINT32 vmdq) {
  merx_trace_entry(__func__);
  merx_debug("%s:  UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", __func__, addr[0], addr[1], addr[2],
             addr[3], addr[4], addr[5]);
  merx_addr_filter_info& ctrl = hw->addr_ctrl;
  // The used count doubles as the next free index. With 16 entries, fifteen secondary addresses
  // fit after entry 0.
  if (ctrl.rar_used_count < hw->mac.num_rar_entries) {
    const UINT32 rar = ctrl.rar_used_count;
    merx_set_rar(hw, rar, addr, vmdq, MERX_RAH_AV);
    merx_debug("%s: Added a secondary address to RAR[%d]\n", __func__, static_cast<int>(rar));
    ++ctrl.rar_used_count;
  } else {
    // An address that does not fit is only counted. Switching to promiscuous mode is left to the
    // caller, which does it once after the whole list.
    ++ctrl.overflow_promisc;
  }
  merx_debug("%s: merx_add_uc_addr Complete\n", __func__);
}

// Replaces the whole secondary list rather than adding to it: the counters restart, the old
// entries are zeroed and each address is added anew.
MERX_STATUS merx_update_uc_addr_list_generic(merx_hw* hw, UINT8* addr_list, UINT32 addr_count,
                                             merx_mc_addr_itr next) {
  merx_trace_entry(__func__);
  merx_addr_filter_info& ctrl = hw->addr_ctrl;
  // Saved before the reset below, because the mode change at the end depends on whether the
  // previous list had overflowed.
  const UINT32 old_promisc_setting = ctrl.overflow_promisc;
  const UINT32 old_used = ctrl.rar_used_count;
  ctrl.rar_used_count = 1;
  ctrl.overflow_promisc = 0;

  merx_debug("%s: Clearing RAR[1-%d]\n", __func__, static_cast<int>(old_used));
  // Only entries the previous list filled need zeroing: an old count of 4 clears entries 1 to 3.
  if (old_used > 1) ClearRarEntries(hw, old_used - 1);

  for (UINT32 i = 0; i < addr_count; ++i) {
    merx_debug("%s:  Adding the secondary addresses:\n", __func__);
    UINT32 vmdq = 0;
    // The iterator receives the address of the list pointer so that it can step it forward. It
    // must be able to deliver addr_count addresses, as its result is used unchecked.
    UINT8* addr = next(hw, &addr_list, &vmdq);
    merx_add_uc_addr(hw, addr, vmdq);
  }
  FollowOverflow(hw, old_promisc_setting, __func__);
  merx_debug("%s: merx_update_uc_addr_list_generic Complete\n", __func__);
  return MERX_SUCCESS;
}

// On success the status returned is the index of the entry that holds the address, not a plain
// success code. An address already present just gains the pool; otherwise the first free entry is
// used, then the one at the high-water mark.
MERX_STATUS merx_insert_mac_addr_generic(merx_hw* hw, UINT8* addr, UINT32 vmdq) {
  merx_trace_entry(__func__);
  merx_mac_info& mac = hw->mac;
  const RarWords words = ToRarWords(addr);
  std::optional<UINT32> first_empty;
  std::optional<UINT32> match;
  // The scan goes on past a free entry, since the address may sit further up. With entry 2 free
  // and the address in entry 3, the result is 3 and no duplicate is made.
  for (UINT32 rar = 0; rar < mac.rar_highwater && !match; ++rar) {
    const UINT32 high = merx_read_reg(hw, MERX_RAH(rar));
    if ((high & MERX_RAH_AV) == 0 && !first_empty)
      first_empty = rar;
    else if ((high & MERX_RAH_ADDR) == words.high && merx_read_reg(hw, MERX_RAL(rar)) == words.low)
      match = rar;
  }

  UINT32 rar = 0;
  if (match) {
    rar = *match;
    // The address registers are already right, so only the pool bit is added and the entry's other
    // pools stay.
    merx_set_qpart(hw, rar, vmdq);
  } else if (first_empty) {
    rar = *first_empty;
    // This entry lies below the high-water mark, so the mark does not move.
    merx_set_rar(hw, rar, addr, vmdq, MERX_RAH_AV);
  } else {
    // Past the high-water mark; with every entry taken the set is refused,
    // and that is the answer: the mark stays where it is.
    rar = mac.rar_highwater;
    const MERX_STATUS status = merx_set_rar(hw, rar, addr, vmdq, MERX_RAH_AV);
    if (status != MERX_SUCCESS) return status;
    ++mac.rar_highwater;
  }
  // Pool 0 stays out of entry 0.
  if (rar == 0) merx_clear_qpart(hw, 0, 0);
  return static_cast<MERX_STATUS>(rar);
}

// ---------------------------------------------------------------------------
// Multicast table.

UINT32 merx_mta_vector(merx_hw* hw, const UINT8* mc_addr) {
  const auto type = static_cast<UINT32>(hw->mac.mc_filter_type);
  // An unknown filter type yields vector 0, which callers cannot tell from a real vector of 0.
  if (type >= kMtaShifts.size()) {
    merx_debug("%s: MC filter type param set incorrectly\n", __func__);
    return 0;
  }
  // Bytes 4 and 5 of 0x4D and 0x5E give 0x5E4D; filter type 0 shifts that right by 4 to 0x5E4
  // before the mask is applied.
  const UINT32 bytes = UINT32{mc_addr[4]} | UINT32{mc_addr[5]} << 8;
  return bytes >> kMtaShifts[type] & MERX_MTA_VECTOR;
}

void merx_set_mta(merx_hw* hw, const UINT8* mc_addr) {
  merx_trace_entry(__func__);
  // Counts addresses, not distinct table bits; the other multicast functions only test it for
  // zero.
  ++hw->addr_ctrl.mta_in_use;
  const UINT32 vector = merx_mta_vector(hw, mc_addr);
  merx_debug("%s:  bit-vector = 0x%03X\n", __func__, vector);
  // Only the shadow changes here; the registers follow when the list update copies it out.
  // Addresses with the same vector share one bit, so a single address cannot be taken out by
  // clearing its bit.
  hw->mac.mta_shadow[merx_get_field(vector, MERX_MTA_VECTOR_REGISTER)] |=
      UINT32{1} << merx_get_field(vector, MERX_MTA_VECTOR_BIT);
}

MERX_STATUS merx_update_mc_addr_list_generic(merx_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count,
                                             merx_mc_addr_itr next, bool clear) {
  merx_trace_entry(__func__);
  merx_mac_info& mac = hw->mac;
  hw->addr_ctrl.num_mc_addrs = mc_addr_count;
  hw->addr_ctrl.mta_in_use = 0;
  // Without clear, bits from earlier lists stay in the shadow and are written out again along with
  // the new ones.
  if (clear) {
    merx_debug("%s:  Clearing MTA\n", __func__);
    std::fill(std::begin(mac.mta_shadow), std::end(mac.mta_shadow), 0);
  }
  for (UINT32 i = 0; i < mc_addr_count; ++i) {
    merx_debug("%s:  Adding the multicast addresses:\n", __func__);
    UINT32 vmdq = 0;
    merx_set_mta(hw, next(hw, &mc_addr_list, &vmdq));
  }
  // The table is written in full from the shadow, so cleared bits reach the hardware too.
  for (UINT32 i = 0; i < mac.mcft_size; ++i) merx_write_reg(hw, MERX_MTA(i), mac.mta_shadow[i]);
  // An empty list leaves the control register as it was.
  if (hw->addr_ctrl.mta_in_use != 0)
    merx_write_reg(hw, MERX_MCSTCTRL, static_cast<UINT32>(mac.mc_filter_type) | MERX_MCSTCTRL_MFE);
  merx_debug("%s: merx_update_mc_addr_list_generic Complete\n", __func__);
  return MERX_SUCCESS;
}

MERX_STATUS merx_enable_mc_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // With no multicast address loaded there is nothing to switch on, and the register is not
  // written.
  if (hw->addr_ctrl.mta_in_use != 0)
    merx_write_reg(hw, MERX_MCSTCTRL,
                   static_cast<UINT32>(hw->mac.mc_filter_type) | MERX_MCSTCTRL_MFE);
  return MERX_SUCCESS;
}

MERX_STATUS merx_disable_mc_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The same filter type is written without the enable bit. The table itself is untouched, so
  // enabling again needs no reload.
  if (hw->addr_ctrl.mta_in_use != 0)
    merx_write_reg(hw, MERX_MCSTCTRL, static_cast<UINT32>(hw->mac.mc_filter_type));
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// VLAN filters.

MERX_STATUS merx_clear_vfta_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  for (UINT32 i = 0; i < hw->mac.vft_size; ++i) merx_write_reg(hw, MERX_VFTA(i), 0);
  // Each pool filter has two bitmap words, at 2k for pools 0 to 31 and 2k + 1 for pools 32 to 63.
  for (UINT32 k = 0; k < MERX_VLVF_ENTRIES; ++k) {
    merx_write_reg(hw, MERX_VLVF(k), 0);
    merx_write_reg(hw, MERX_VLVFB(2 * k), 0);
    merx_write_reg(hw, MERX_VLVFB(2 * k + 1), 0);
  }
  return MERX_SUCCESS;
}

INT32 merx_find_vlvf_slot(merx_hw* hw, UINT32 vlan, bool vlvf_bypass) {
  // Slot 0 is set aside for VLAN 0 and the scan below never reaches it, which lets 0 stand for "no
  // empty slot found".
  if (vlan == 0) return 0;
  const UINT32 bits = vlan | MERX_VLVF_VIEN;
  INT32 first_empty = 0;
  for (UINT32 k = MERX_VLVF_ENTRIES - 1; k > 0; --k) {
    const UINT32 filter = merx_read_reg(hw, MERX_VLVF(k));
    // A match needs the enable bit as well as the VLAN number, and it wins over any empty slot
    // seen earlier.
    if (filter == bits) return static_cast<INT32>(k);
    // The scan runs downwards, so the highest empty slot is remembered. In bypass mode none is
    // offered: only an existing filter will do.
    if (first_empty == 0 && filter == 0 && !vlvf_bypass) first_empty = static_cast<INT32>(k);
  }
  if (first_empty != 0) return first_empty;
  if (!vlvf_bypass) merx_debug("%s: No space in VLVF.\n\n", __func__);
  return MERX_ERR_NO_SPACE;
}

MERX_STATUS merx_set_vlvf_generic(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on,
                                  UINT32* vfta_delta, UINT32 vfta, bool vlvf_bypass) {
  merx_trace_entry(__func__);
  if (vlan > MERX_VLAN_MAX || vind >= MERX_POOLS) return MERX_ERR_PARAM;
  // With virtualization off there are no pools to keep. vfta_delta is left as it is, so the caller
  // still updates the filter table.
  if ((merx_read_reg(hw, MERX_VT_CTL) & MERX_VT_CTL_VT_ENABLE) == 0) return MERX_SUCCESS;
  const INT32 slot = merx_find_vlvf_slot(hw, vlan, vlvf_bypass);
  if (slot < 0) return slot;
  const auto k = static_cast<UINT32>(slot);

  // For slot 5 and pool 40 this is word 11, bit 8; the companion word read below is then 10.
  const UINT32 word = MERX_VLVFB(2 * k + vind / 32);
  UINT32 bits = merx_read_reg(hw, word) | PoolBit(vind);
  if (!vlan_on) {
    bits &= ~PoolBit(vind);
    const UINT32 other = MERX_VLVFB(2 * k + 1 - vind / 32);
    // Both halves of the bitmap must be empty before the filter can go, as a pool in the other
    // word may still use the VLAN.
    if (bits == 0 && merx_read_reg(hw, other) == 0) {
      // The VLAN's last pool: its filter-table bit goes first, then the filter.
      if (*vfta_delta != 0) merx_write_reg(hw, MERX_VFTA(vlan / 32), vfta);
      merx_write_reg(hw, MERX_VLVF(k), 0);
      merx_write_reg(hw, word, 0);
      return MERX_SUCCESS;
    }
    // Other pools keep the VLAN in the filter table.
    *vfta_delta = 0;
  }
  // The pool word goes out before the filter is enabled, so a new filter is not active without its
  // pool.
  merx_write_reg(hw, word, bits);
  merx_write_reg(hw, MERX_VLVF(k), vlan | MERX_VLVF_VIEN);
  return MERX_SUCCESS;
}

MERX_STATUS merx_set_vfta_generic(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on,
                                  bool vlvf_bypass) {
  merx_trace_entry(__func__);
  if (vlan > MERX_VLAN_MAX || vind >= MERX_POOLS) return MERX_ERR_PARAM;
  const UINT32 reg = MERX_VFTA(vlan / 32);
  UINT32 vfta = merx_read_reg(hw, reg);
  // The bit that has to change, if any.
  UINT32 vfta_delta = (vlan_on ? ~vfta : vfta) & (UINT32{1} << (vlan % 32));
  // The delta holds at most one bit. VLAN 100 is bit 4 of word 3; if it already has the wanted
  // state, the delta is 0 and the word stays unchanged.
  vfta ^= vfta_delta;
  const MERX_STATUS status =
      merx_set_vlvf_generic(hw, vlan, vind, vlan_on, &vfta_delta, vfta, vlvf_bypass);
  // In bypass mode a failed pool filter step, such as no slot for this VLAN, does not stop the
  // filter table update.
  if (status != MERX_SUCCESS && !vlvf_bypass) return status;
  // The call above may have zeroed the delta because other pools still need the VLAN; the table
  // bit must then stay set.
  if (vfta_delta != 0) merx_write_reg(hw, reg, vfta);
  return MERX_SUCCESS;
}

MERX_STATUS merx_init_uta_tables_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_debug("%s:  Clearing UTA\n", __func__);
  for (UINT32 i = 0; i < MERX_UTA_ENTRIES; ++i) merx_write_reg(hw, MERX_UTA(i), 0);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Pools of receive addresses.

MERX_STATUS merx_set_qpart_generic(merx_hw* hw, UINT32 rar, UINT32 vmdq) {
  merx_trace_entry(__func__);
  if (RarOutOfRange(hw, rar, __func__)) return MERX_ERR_INVALID_ARGUMENT;
  // Setting the bit by itself lets one entry serve several pools. Pool 33 is bit 1 of the upper
  // word.
  merx_set_bits(hw, MpsarOf(rar, vmdq), PoolBit(vmdq));
  return MERX_SUCCESS;
}

MERX_STATUS merx_clear_qpart_generic(merx_hw* hw, UINT32 rar, UINT32 vmdq) {
  merx_trace_entry(__func__);
  if (RarOutOfRange(hw, rar, __func__)) return MERX_ERR_INVALID_ARGUMENT;
  UINT32 low = merx_read_reg(hw, MERX_MPSAR_LO(rar));
  UINT32 high = merx_read_reg(hw, MERX_MPSAR_HI(rar));
  // Besides saving writes, this ends the mutual calls between clearing an entry and clearing its
  // pools.
  if (low == 0 && high == 0) return MERX_SUCCESS;
  // The "all pools" value is tested first, or it would be taken for a pool number below.
  if (vmdq == MERX_CLEAR_VMDQ_ALL) {
    // The local copy is zeroed along with the register because the last test relies on both copies
    // being current.
    if (low != 0) merx_write_reg(hw, MERX_MPSAR_LO(rar), low = 0);
    if (high != 0) merx_write_reg(hw, MERX_MPSAR_HI(rar), high = 0);
  } else if (vmdq < 32) {
    // With low at 0x5 and high at 0, clearing pool 0 leaves 0x4 and the entry stays; clearing pool
    // 2 next leaves it in no pool, and its address goes too.
    merx_write_reg(hw, MERX_MPSAR_LO(rar), low &= ~PoolBit(vmdq));
  } else {
    merx_write_reg(hw, MERX_MPSAR_HI(rar), high &= ~PoolBit(vmdq));
  }
  // An entry in no pool is cleared, but entry 0 and the storage-area MAC's
  // keep their addresses.
  if (low == 0 && high == 0 && rar != 0 && rar != hw->mac.san_mac_rar_index)
    merx_clear_rar(hw, rar);
  return MERX_SUCCESS;
}

MERX_STATUS merx_set_qpart_san_mac_generic(merx_hw* hw, UINT32 vmdq) {
  merx_trace_entry(__func__);
  const UINT32 rar = hw->mac.san_mac_rar_index;
  // Both words are written whole, so the entry ends up in exactly one pool whatever it had before.
  // Pool 35 gives low 0 and high 0x8.
  merx_write_reg(hw, MERX_MPSAR_LO(rar), vmdq < 32 ? PoolBit(vmdq) : 0);
  merx_write_reg(hw, MERX_MPSAR_HI(rar), vmdq < 32 ? 0 : PoolBit(vmdq));
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Anti-spoofing.

void merx_set_mac_anti_spoofing(merx_hw* hw, bool enable, INT32 vf) {
  merx_trace_entry(__func__);
  // The MAC and VLAN checks use separate fields of the same register, and since single bits are
  // set or cleared, one can change without disturbing the other.
  SetSpoofBit(hw, enable, vf, MERX_PFVFSPOOF_MAC);
}

void merx_set_vlan_anti_spoofing(merx_hw* hw, bool enable, INT32 vf) {
  merx_trace_entry(__func__);
  SetSpoofBit(hw, enable, vf, MERX_PFVFSPOOF_VLAN);
}

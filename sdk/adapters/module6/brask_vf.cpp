// The switch-host family's virtual-function operations.
#include "module6/brask_vf.h"

#include <algorithm>
#include <iterator>

#include "module6/brask_binding.h"
#include "module6/brask_mbx.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_tlv.h"

namespace {

// How long the reset bit is held before it is cleared.
constexpr UINT32 kResetMicroseconds = 1000;
// What a PCIe read returns when nothing answers, so it marks a register that is absent or out of
// reach.
constexpr UINT32 kAllOnes = 0xFFFFFFFF;
constexpr UINT32 kMaxVfQueues = 16;
// The highest 12-bit VLAN id. As 0xFFF it also serves as the mask that strips the flag bits from a
// received VLAN word.
constexpr UINT16 kMaxVlan = 4095;
// VLAN requests keep bits 12-15 (bit 15 the clear flag) and 28-31 free.
constexpr UINT32 kVlanRequestReserved = 0xF000F000;
constexpr UINT8 kMaxXcastMode = 3;

// The operations a virtual function installs.
constexpr brask_mac_ops kVfOps = {
    .reset_hw = brask_reset_hw_vf,
    .init_hw = brask_init_hw_vf,
    .start_hw = brask_start_hw_generic,
    .stop_hw = brask_stop_hw_vf,
    .get_bus_info = brask_get_bus_info_generic,
    .get_host_state = brask_get_host_state_generic,
    .is_slot_appropriate = brask_is_slot_appropriate_vf,
    .update_vlan = brask_update_vlan_vf,
    .read_mac_addr = brask_read_mac_addr_vf,
    .update_uc_addr = brask_update_uc_addr_vf,
    .update_mc_addr = brask_update_mc_addr_vf,
    .update_xcast_mode = brask_update_xcast_mode_vf,
    .update_int_moderator = brask_update_int_moderator_vf,
    .update_lport_state = brask_update_lport_state_vf,
    .update_hw_stats = brask_update_hw_stats_vf,
    .rebind_hw_stats = brask_rebind_hw_stats_vf,
    .configure_dglort_map = brask_configure_dglort_map_vf,
};

// Clamped so that indexes stay inside the statistics array; it is 0 after a failed start-up, and
// then no queue is read.
UINT16 StatsQueues(const brask_hw* hw) {
  return std::min<UINT16>(hw->mac.max_queues, BRASK_MAX_QUEUES);
}

UINT32 QueueReg(const brask_hw* hw, UINT32 reg, UINT32 queue) {
  return brask_read_reg(hw, BRASK_QUEUE_REG(reg, queue));
}

// A queue whose controls read all ones is not the VF's.
bool QueueAbsent(const brask_hw* hw, UINT32 queue) {
  // One all-ones control, transmit or receive, is enough to rule the queue out.
  return QueueReg(hw, BRASK_TXQCTL, queue) == kAllOnes || QueueReg(hw, BRASK_RXQCTL, queue) == kAllOnes;
}

// The VF's queues: from queue 0 on, while each has its own descriptor-cache
// location (a queue past the VF's pool shares queue 0's) and its controls.
UINT16 CountQueues(const brask_hw* hw) {
  // Example: with a pool of 4, queues 0 to 3 show four different locations and queue 4 shows queue
  // 0's again, so the count stops at 4. The count starts at 1 because brask_init_hw_vf has already
  // found queue 0 present.
  const UINT32 first = QueueReg(hw, BRASK_TXQ_REG12, 0);
  UINT16 count = 1;
  // Without queue 0's location there is nothing to compare the others with, so just that queue is
  // counted.
  if (first == kAllOnes) return count;
  for (; count < kMaxVfQueues; ++count) {
    const UINT32 location = QueueReg(hw, BRASK_TXQ_REG12, count);
    // The first queue that fails ends the search, which keeps the result a run from 0 without
    // gaps.
    if (location == kAllOnes || location == first || QueueAbsent(hw, count)) break;
  }
  return count;
}

// A message to the physical function with one MAC/VLAN attribute.
BRASK_STATUS SendMacVlan(brask_hw* hw, UINT16 attr_id, const UINT8* mac, UINT16 vid, BOOLEAN add) {
  // One word for the message header plus the attribute's bytes turned into 32-bit words.
  UINT32 msg[1 + brask_tlv_attr_size(6) / 4];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_MAC_VLAN);
  // Removal is signalled inside the VLAN word: taking away VLAN 100 sends 0x8064, adding it
  // 0x0064. Callers must have limited vid to 4095, or its upper bits would mix with the flag.
  brask_tlv_attr_put_mac_vlan(msg, attr_id, mac, static_cast<UINT16>(vid | (add ? 0 : BRASK_VLAN_CLEAR)));
  return brask_send_msg(hw, &hw->mbx, msg);
}

}  // namespace

BRASK_STATUS brask_init_ops_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  brask_init_ops_generic(hw);
  // Replaces the whole table, including the slots kVfOps leaves null, so it has to come after the
  // generic set-up.
  hw->mac.ops = kVfOps;
  hw->mac.max_msix_vectors = brask_get_pcie_msix_count_generic(hw);
  return brask_pfvf_mbx_init(hw, &hw->mbx, brask_msg_data_vf, 0);
}

// Queues still on are reported, yet every queue gets the MAC address back.
BRASK_STATUS brask_stop_hw_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  const BRASK_STATUS status = brask_stop_hw_generic(hw);
  if (status != BRASK_SUCCESS && status != BRASK_STATUS_QUEUES_PENDING) return status;
  // The ring base registers are also where brask_read_mac_addr_vf looks for the address, so it
  // must be put back once the rings are no longer in use.
  const brask_queue_base_mac mac = brask_encode_queue_base_mac(hw->mac.perm_addr);
  // Widened to 32 bits before the shift, since itr_scale is a single byte. brask_init_hw_vf reads
  // the scale from this same field.
  const UINT32 length = UINT32{hw->mac.itr_scale} << BRASK_TDLEN_ITR_SCALE_SHIFT;
  for (UINT32 queue = 0; queue < hw->mac.max_queues; ++queue) {
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAL, queue), mac.low);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAH, queue), mac.high);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_RDBAL, queue), mac.low);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_RDBAH, queue), mac.high);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_TDLEN, queue), length);
  }
  // Still the pending status if queues stayed on, which brask_reset_hw_vf needs for its count.
  return status;
}

BRASK_STATUS brask_init_hw_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  // Checked first because CountQueues takes queue 0 for granted and never returns less than 1.
  if (QueueAbsent(hw, 0)) {
    hw->mac.max_queues = 0;
    return BRASK_STATUS_NO_QUEUES;
  }
  const UINT16 queues = CountQueues(hw);
  // The queues are turned off before max_queues is published; a failure leaves it at 0 rather than
  // at a count of queues that may still run.
  const BRASK_STATUS status = brask_disable_queues_generic(hw, queues);
  if (status != BRASK_SUCCESS) {
    hw->mac.max_queues = 0;
    return status;
  }
  hw->mac.max_queues = queues;
  hw->mac.default_vid = static_cast<UINT16>((QueueReg(hw, BRASK_TXQCTL, 0) & BRASK_TXQCTL_VID) >>
                                            BRASK_TXQCTL_VID_SHIFT);
  hw->mac.itr_scale = static_cast<UINT8>(
      (QueueReg(hw, BRASK_TDLEN, 0) >> BRASK_TDLEN_ITR_SCALE_SHIFT) & BRASK_TDLEN_ITR_SCALE_BITS);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_reset_hw_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  const BRASK_STATUS status = brask_stop_hw(hw);
  // Pending queues do not hold up the reset, they are just counted; other failures end it before
  // the control register is touched.
  if (status == BRASK_STATUS_QUEUES_PENDING)
    ++hw->mac.reset_while_pending;
  else if (status != BRASK_SUCCESS)
    return status;
  brask_write_reg(hw, BRASK_CTRL, BRASK_VF_CTRL_RESET);
  // Pushes the posted write out to the device, so that the delay runs from the moment the reset
  // bit arrives.
  brask_write_flush(hw);
  brask_usec_delay(kResetMicroseconds);
  brask_write_reg(hw, BRASK_CTRL, 0);
  // The bit must read back clear. A device that no longer answers reads all ones and so also
  // counts as a failed reset.
  return (brask_read_reg(hw, BRASK_CTRL) & BRASK_VF_CTRL_RESET) ? BRASK_STATUS_RESET_FAILED
                                                                : BRASK_SUCCESS;
}

BOOLEAN brask_is_slot_appropriate_vf(brask_hw*) { return TRUE; }

BRASK_STATUS brask_read_mac_addr_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  // The address is split over queue 0's base registers. For 00:11:22:33:44:55 the low word is
  // 0x33445500 and the lower 24 bits of the high word are 0x001122. A nonzero last byte in the low
  // word, or a missing marker in the high one, means the registers hold something else.
  const UINT32 low = brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAL, 0));
  if ((low & 0xFF) != 0) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT32 high = brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAH, 0));
  if ((high & BRASK_TDBAH_MAC_MARKER) != BRASK_TDBAH_MAC_MARKER) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT8 address[6] = {static_cast<UINT8>(high >> 16), static_cast<UINT8>(high >> 8),
                            static_cast<UINT8>(high),       static_cast<UINT8>(low >> 24),
                            static_cast<UINT8>(low >> 16),  static_cast<UINT8>(low >> 8)};
  // Reached after both checks, so a failed read leaves the earlier addresses in place.
  std::copy(std::begin(address), std::end(address), hw->mac.perm_addr);
  std::copy(std::begin(address), std::end(address), hw->mac.addr);
  return BRASK_SUCCESS;
}

void brask_update_hw_stats_vf(brask_hw* hw, brask_hw_stats* stats) {
  brask_trace_entry(__func__);
  brask_update_hw_stats_q(hw, stats->q, 0, StatsQueues(hw));
}

void brask_rebind_hw_stats_vf(brask_hw* hw, brask_hw_stats* stats) {
  brask_trace_entry(__func__);
  // The old bases are dropped before the update takes new ones; the other order would discard what
  // the update had just set.
  brask_unbind_hw_stats_q(stats->q, 0, StatsQueues(hw));
  brask_update_hw_stats_vf(hw, stats);
}

BRASK_STATUS brask_configure_dglort_map_vf(brask_hw*, brask_dglort_cfg* dglort) {
  // Nothing is programmed for a virtual function; the argument is checked for null and otherwise
  // unused.
  return dglort == nullptr ? BRASK_STATUS_BAD_PARAMETER : BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Requests to the physical function.

BRASK_STATUS brask_update_vlan_vf(brask_hw* hw, UINT32 vid, UINT8 vsi, BOOLEAN set) {
  // Bits 16-27 may be set, so this is not a plain limit of 4095: 0x0064 passes, while 0x1064 fails
  // on bit 12.
  if (vsi != 0 || (vid & kVlanRequestReserved) != 0) return BRASK_STATUS_BAD_PARAMETER;
  UINT32 msg[3];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_MAC_VLAN);
  brask_tlv_attr_put_value(msg, BRASK_MAC_VLAN_MSG_VLAN, vid | (set ? 0 : BRASK_VLAN_CLEAR), 4);
  return brask_send_msg(hw, &hw->mbx, msg);
}

// Only the permanent address, when the VF has one.
BRASK_STATUS brask_update_uc_addr_vf(brask_hw* hw, UINT16, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add, UINT8) {
  // The null test comes first because the later ones read through mac. While perm_addr is not a
  // valid unicast address, any valid one is accepted. The port and flags arguments are ignored.
  if (mac == nullptr || vid > kMaxVlan || !brask_is_valid_unicast(mac) ||
      (brask_is_valid_unicast(hw->mac.perm_addr) &&
       !std::equal(mac, mac + 6, std::begin(hw->mac.perm_addr))))
    return BRASK_STATUS_BAD_PARAMETER;
  return SendMacVlan(hw, BRASK_MAC_VLAN_MSG_MAC, mac, vid, add);
}

BRASK_STATUS brask_update_mc_addr_vf(brask_hw* hw, UINT16, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add) {
  // The lowest bit of the first byte marks a group address, so 01:00:5E:00:00:01 passes and
  // 00:11:22:33:44:55 does not.
  if (mac == nullptr || vid > kMaxVlan || !(mac[0] & 1)) return BRASK_STATUS_BAD_PARAMETER;
  return SendMacVlan(hw, BRASK_MAC_VLAN_MSG_MULTICAST, mac, vid, add);
}

BRASK_STATUS brask_update_xcast_mode_vf(brask_hw* hw, UINT16, UINT8 mode) {
  if (mode > kMaxXcastMode) return BRASK_STATUS_BAD_PARAMETER;
  UINT32 msg[3];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_LPORT_STATE);
  // Uses the same message id as the port state request; the attribute alone tells the two apart.
  brask_tlv_attr_put_value(msg, BRASK_LPORT_STATE_MSG_XCAST_MODE, mode, 1);
  return brask_send_msg(hw, &hw->mbx, msg);
}

// The port has no map until the physical function answers.
BRASK_STATUS brask_update_lport_state_vf(brask_hw* hw, UINT16, UINT16, BOOLEAN enable) {
  // Cleared before the request goes out, so that it cannot wipe a map set by the answer. If the
  // send fails, the port stays without one.
  hw->mac.dglort_map = BRASK_DGLORTMAP_NONE;
  UINT32 msg[2];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_LPORT_STATE);
  // Enabling is the message without attributes; just disabling adds one.
  if (!enable) brask_tlv_attr_put_bool(msg, BRASK_LPORT_STATE_MSG_DISABLE);
  return brask_send_msg(hw, &hw->mbx, msg);
}

void brask_update_int_moderator_vf(brask_hw* hw) {
  UINT32 msg[1];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_MSIX);
  // The message id is the whole request. The operation returns nothing, so a failed send goes
  // unreported.
  brask_send_msg(hw, &hw->mbx, msg);
}

// ---------------------------------------------------------------------------
// The physical function's answers.

BRASK_STATUS brask_msg_mac_vlan_vf(brask_hw* hw, UINT32** results, brask_mbx_info*) {
  // Parsed into locals first, so a malformed attribute leaves the record as it was.
  UINT8 mac[6];
  UINT16 vlan = 0;
  const BRASK_STATUS status =
      brask_tlv_attr_get_mac_vlan(results[BRASK_MAC_VLAN_MSG_DEFAULT_MAC], mac, &vlan);
  if (status != BRASK_SUCCESS) return status;
  std::copy(std::begin(mac), std::end(mac), hw->mac.perm_addr);
  hw->mac.default_vid = vlan & kMaxVlan;
  // In an answer the clear bit carries the override flag instead: 0x8064 gives default VLAN 100
  // with the override on.
  hw->mac.vlan_override = (vlan & BRASK_VLAN_CLEAR) ? TRUE : FALSE;
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_msg_lport_state_vf(brask_hw* hw, UINT32** results, brask_mbx_info*) {
  // The attribute's presence is the signal and its content is not read. A message without it takes
  // the map away again.
  hw->mac.dglort_map =
      results[BRASK_LPORT_STATE_MSG_READY] != nullptr ? BRASK_DGLORTMAP_ZERO : BRASK_DGLORTMAP_NONE;
  return BRASK_SUCCESS;
}

// The switch-host family's virtual-function operations that the adapter
// layer reaches.
#include "module6/brask_vf.h"

#include <algorithm>
#include <iterator>

#include "module6/brask_api.h"
#include "module6/brask_binding.h"
#include "module6/brask_mbx.h"
#include "module6/brask_tlv.h"

namespace {

constexpr UINT32 kResetMicroseconds = 1000;

// The operations a virtual function installs.
constexpr brask_mac_ops kVfOps = {
    .reset_hw = brask_reset_hw_vf,
    .start_hw = brask_start_hw_generic,
    .stop_hw = brask_stop_hw_vf,
    .get_bus_info = brask_get_bus_info_generic,
    .get_host_state = brask_get_host_state_generic,
    .is_slot_appropriate = brask_is_slot_appropriate_vf,
    .read_mac_addr = brask_read_mac_addr_vf,
    .update_hw_stats = brask_update_hw_stats_vf,
    .rebind_hw_stats = brask_rebind_hw_stats_vf,
};

// A non-zero unicast address.
bool IsValidUnicast(const UINT8* mac) {
  return (mac[0] & 1) == 0 && std::any_of(mac, mac + 6, [](UINT8 byte) { return byte != 0; });
}

// The MAC address as the physical function keeps it in a queue's base
// registers: bytes 3-5 in the low word above a zero byte, bytes 0-2 in the
// high word under its marker; both 0 for a multicast or zero address.
struct QueueBaseMac {
  UINT32 low;
  UINT32 high;
};
QueueBaseMac EncodeQueueBaseMac(const UINT8* mac) {
  if (!IsValidUnicast(mac)) return {0, 0};
  return {UINT32{mac[3]} << 24 | UINT32{mac[4]} << 16 | UINT32{mac[5]} << 8,
          BRASK_TDBAH_MAC_MARKER | UINT32{mac[0]} << 16 | UINT32{mac[1]} << 8 | mac[2]};
}

UINT16 StatsQueues(const brask_hw* hw) {
  return std::min<UINT16>(hw->mac.max_queues, BRASK_MAX_QUEUES);
}

}  // namespace

BRASK_STATUS brask_msg_mac_vlan_vf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }
BRASK_STATUS brask_msg_lport_state_vf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }

BRASK_STATUS brask_init_ops_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  brask_init_ops_generic(hw);
  hw->mac.ops = kVfOps;
  hw->mac.max_msix_vectors = brask_get_pcie_msix_count_generic(hw);
  return brask_pfvf_mbx_init(hw, &hw->mbx, brask_msg_data_vf, 0);
}

// Queues still on are reported, yet every queue gets the MAC address back.
BRASK_STATUS brask_stop_hw_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  const BRASK_STATUS status = brask_stop_hw_generic(hw);
  if (status != BRASK_SUCCESS && status != BRASK_STATUS_QUEUES_PENDING) return status;
  const QueueBaseMac mac = EncodeQueueBaseMac(hw->mac.perm_addr);
  const UINT32 length = UINT32{hw->mac.itr_scale} << BRASK_TDLEN_ITR_SCALE_SHIFT;
  for (UINT32 queue = 0; queue < hw->mac.max_queues; ++queue) {
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAL, queue), mac.low);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAH, queue), mac.high);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_RDBAL, queue), mac.low);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_RDBAH, queue), mac.high);
    brask_write_reg(hw, BRASK_QUEUE_REG(BRASK_TDLEN, queue), length);
  }
  return status;
}

BRASK_STATUS brask_reset_hw_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  const BRASK_STATUS status = brask_stop_hw(hw);
  if (status == BRASK_STATUS_QUEUES_PENDING)
    ++hw->mac.reset_while_pending;
  else if (status != BRASK_SUCCESS)
    return status;
  brask_write_reg(hw, BRASK_CTRL, BRASK_VF_CTRL_RESET);
  brask_write_flush(hw);
  brask_usec_delay(kResetMicroseconds);
  brask_write_reg(hw, BRASK_CTRL, 0);
  return (brask_read_reg(hw, BRASK_CTRL) & BRASK_VF_CTRL_RESET) ? BRASK_STATUS_RESET_FAILED
                                                                : BRASK_SUCCESS;
}

BOOLEAN brask_is_slot_appropriate_vf(brask_hw*) { return TRUE; }

BRASK_STATUS brask_read_mac_addr_vf(brask_hw* hw) {
  brask_trace_entry(__func__);
  const UINT32 low = brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAL, 0));
  if ((low & 0xFF) != 0) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT32 high = brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TDBAH, 0));
  if ((high & BRASK_TDBAH_MAC_MARKER) != BRASK_TDBAH_MAC_MARKER) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT8 address[6] = {static_cast<UINT8>(high >> 16), static_cast<UINT8>(high >> 8),
                            static_cast<UINT8>(high),       static_cast<UINT8>(low >> 24),
                            static_cast<UINT8>(low >> 16),  static_cast<UINT8>(low >> 8)};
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
  brask_unbind_hw_stats_q(stats->q, 0, StatsQueues(hw));
  brask_update_hw_stats_vf(hw, stats);
}

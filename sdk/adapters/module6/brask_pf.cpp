// The switch-host family's physical-function operations that the adapter
// layer reaches.
#include "module6/brask_pf.h"

#include <algorithm>
#include <iterator>
#include <array>

#include "module6/brask_api.h"
#include "module6/brask_binding.h"
#include "module6/brask_mbx.h"
#include "module6/brask_tlv.h"

namespace {

constexpr UINT32 kInterruptMask = 0x55555555;
constexpr UINT16 kResetQueues = 256;
constexpr UINT32 kResetMicroseconds = 1000;
constexpr UINT32 kOwnerTagBit = 0x80000000;

// The operations a physical function installs.
constexpr brask_mac_ops kPfOps = {
    .reset_hw = brask_reset_hw_pf,
    .start_hw = brask_start_hw_generic,
    .stop_hw = brask_stop_hw_generic,
    .get_bus_info = brask_get_bus_info_generic,
    .get_host_state = brask_get_host_state_pf,
    .is_slot_appropriate = brask_is_slot_appropriate_pf,
    .read_mac_addr = brask_read_mac_addr_pf,
    .update_hw_stats = brask_update_hw_stats_pf,
    .rebind_hw_stats = brask_rebind_hw_stats_pf,
};

// The global counters in register order, 0x3800 upward.
constexpr std::array<brask_hw_stat brask_hw_stats::*, BRASK_STATS_GLOBAL_COUNT> kGlobalCounters = {
    &brask_hw_stats::timeout,   &brask_hw_stats::ur,        &brask_hw_stats::ca,
    &brask_hw_stats::um,        &brask_hw_stats::xec,       &brask_hw_stats::vlan_drop,
    &brask_hw_stats::loopback_drop, &brask_hw_stats::nodesc_drop};

UINT32 QueueZeroOwner(brask_hw* hw) {
  return brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TXQCTL, 0)) & BRASK_TXQCTL_OWNER;
}

UINT16 StatsQueues(const brask_hw* hw) {
  return std::min<UINT16>(hw->mac.max_queues, BRASK_MAX_QUEUES);
}

}  // namespace

BRASK_STATUS brask_msg_err_pf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }
BRASK_STATUS brask_msg_lport_map_pf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }
BRASK_STATUS brask_msg_update_pvid_pf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }
BRASK_STATUS brask_iov_msg_msix_pf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }
BRASK_STATUS brask_iov_msg_mac_vlan_pf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }
BRASK_STATUS brask_iov_msg_lport_state_pf(brask_hw*, UINT32**, brask_mbx_info*) { return BRASK_OP_NOT_AVAILABLE; }

BRASK_STATUS brask_init_ops_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  brask_init_ops_generic(hw);
  hw->mac.ops = kPfOps;
  hw->mac.max_msix_vectors = brask_get_pcie_msix_count_generic(hw);
  return brask_sm_mbx_init(hw, &hw->mbx, brask_msg_data_pf);
}

BRASK_STATUS brask_reset_hw_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  brask_write_reg(hw, BRASK_INT_MASK, kInterruptMask);
  brask_write_reg(hw, BRASK_ITR_CHAIN, 0);
  brask_write_reg(hw, BRASK_INT_CTRL, 0);
  for (UINT32 entry = 0; entry < BRASK_QUEUE_MAP_ENTRIES; ++entry) {
    brask_write_reg(hw, BRASK_TX_QUEUE_MAP + entry, 0);
    brask_write_reg(hw, BRASK_RX_QUEUE_MAP + entry, 0);
  }

  // Queues that stay on do not stop the reset; they are counted.
  const BRASK_STATUS status = brask_disable_queues_generic(hw, kResetQueues);
  if (status == BRASK_STATUS_QUEUES_PENDING)
    ++hw->mac.reset_while_pending;
  else if (status != BRASK_SUCCESS)
    return status;
  else if (brask_read_reg(hw, BRASK_DMA_CTRL) & BRASK_DMA_CTRL_ACTIVE)
    return BRASK_STATUS_DMA_PENDING;

  brask_write_reg(hw, BRASK_DMA_CTRL, BRASK_DMA_CTRL_RESET);
  brask_write_flush(hw);
  brask_usec_delay(kResetMicroseconds);
  return (brask_read_reg(hw, BRASK_RESET_STATUS) & BRASK_RESET_STATUS_DONE)
             ? BRASK_SUCCESS
             : BRASK_STATUS_RESET_FAILED;
}

BOOLEAN brask_is_slot_appropriate_pf(brask_hw* hw) {
  return hw->bus.speed == hw->bus_caps.speed && hw->bus.width == hw->bus_caps.width;
}

BRASK_STATUS brask_read_mac_addr_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  if (hw->fpga) {
    brask_write_reg(hw, BRASK_MAC_HIGH, BRASK_FPGA_MAC_HIGH);
    brask_write_reg(hw, BRASK_MAC_LOW, BRASK_FPGA_MAC_LOW);
  }
  const UINT32 high = brask_read_reg(hw, BRASK_MAC_HIGH);
  if ((high & 0xFF) != BRASK_MAC_MARKER) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT32 low = brask_read_reg(hw, BRASK_MAC_LOW);
  if ((low >> 24) != BRASK_MAC_MARKER) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT8 address[6] = {static_cast<UINT8>(high >> 24), static_cast<UINT8>(high >> 16),
                            static_cast<UINT8>(high >> 8),  static_cast<UINT8>(low >> 16),
                            static_cast<UINT8>(low >> 8),   static_cast<UINT8>(low)};
  std::copy(std::begin(address), std::end(address), hw->mac.perm_addr);
  std::copy(std::begin(address), std::end(address), hw->mac.addr);
  return BRASK_SUCCESS;
}

// The global counters go with queue 0's owner, the queue counters with their
// own queues'.
void brask_update_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats) {
  brask_trace_entry(__func__);
  std::array<UINT32, BRASK_STATS_GLOBAL_COUNT> deltas{};
  UINT32 id = QueueZeroOwner(hw);
  UINT32 previous = 0;
  do {
    previous = id;
    for (UINT32 index = 0; index < deltas.size(); ++index)
      deltas[index] =
          brask_read_hw_stats_32b(hw, BRASK_STATS_GLOBAL + index, &(stats->*kGlobalCounters[index]));
    id = QueueZeroOwner(hw);
  } while (id != previous);

  const UINT32 tag = id | kOwnerTagBit;
  const bool bound = tag == stats->timeout.base_h;
  for (UINT32 index = 0; index < deltas.size(); ++index) {
    brask_hw_stat& counter = stats->*kGlobalCounters[index];
    if (bound) counter.count += deltas[index];
    counter.base_l += deltas[index];
  }
  stats->timeout.base_h = tag;
  brask_update_hw_stats_q(hw, stats->q, 0, StatsQueues(hw));
}

void brask_rebind_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats) {
  brask_trace_entry(__func__);
  for (brask_hw_stat brask_hw_stats::*counter : kGlobalCounters) (stats->*counter).base_h = 0;
  brask_unbind_hw_stats_q(stats->q, 0, StatsQueues(hw));
  brask_update_hw_stats_pf(hw, stats);
}

BRASK_STATUS brask_get_host_state_pf(brask_hw* hw, BOOLEAN* switch_ready) {
  if (!(brask_read_reg(hw, BRASK_DEVICE_STATUS) & BRASK_DEVICE_STATUS_SWITCH_READY))
    return BRASK_SUCCESS;
  return brask_get_host_state_generic(hw, switch_ready);
}

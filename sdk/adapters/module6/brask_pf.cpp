// The switch-host family's physical-function operations.
#include "module6/brask_pf.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "module6/brask_binding.h"
#include "module6/brask_mbx.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_tlv.h"

namespace {

// The number of queues brask_reset_hw_pf stops before the reset, the same count as the whole queue
// space the maps and pools below work with.
constexpr UINT16 kResetQueues = 256;
// The wait between triggering the reset and reading whether it finished.
constexpr UINT32 kResetMicroseconds = 1000;
// Set in a stored owner tag so that the tag is nonzero even if queue 0's owner bits are zero.
// Rebinding stores 0, which such a tag cannot equal.
constexpr UINT32 kOwnerTagBit = 0x80000000;
constexpr UINT32 kAllOnes = 0xFFFFFFFF;

// VF queues are packed against this upper end, and the loops over queues stop here.
constexpr UINT32 kQueues = 256;
// From this queue up, queues can belong to VFs. The pool table hands out at most 128 queues (8 x
// 16, 16 x 8, 32 x 4 or 64 x 2), so VF queues do not reach below it.
constexpr UINT32 kPfQueues = 128;
// Vectors 0 to 255 are the PF's, and the VF pools start here. The chain register of this vector
// links the lowest VF pool to the PF's vectors.
constexpr UINT32 kVfFirstVector = 256;
// One past the last VF vector: 768 - 256 leaves 512 vectors, which is 16 pools of 32, 32 of 16 or
// 64 of 8.
constexpr UINT32 kVectors = 768;
constexpr UINT32 kMaxVlan = 4095;
// Strips bit 15 of a VLAN word. Bits 12 to 14 survive the mask on purpose, so that the comparison
// with kMaxVlan refuses them instead of dropping them silently.
constexpr UINT32 kVlanBits = 0x7FFF;
// Inclusive, so VSI 64 is still accepted.
constexpr UINT32 kMaxVsi = 64;
constexpr UINT16 kMaxPools = 64;
constexpr UINT16 kAriVfs = 64;
constexpr UINT16 kVfs = 7;

// Per-queue defaults: transmit and receive register 3.
// Queue control of a PF queue without its VLAN; a VF queue's receive
// register 7 and receive queue control flag; a returned queue's receive
// queue control.
constexpr UINT32 kPfQueueControl = BRASK_TXQCTL_PF | BRASK_TXQCTL_PF_OWNER;

// Rate limiters: the idle credit, the credit a limit starts with.
constexpr int kMaxRate = 100000;
// From this rate on, the limiter value is halved; below it the period is doubled instead. Both
// keep the same ratio of value to period.
constexpr int kHalvedRate = 4000;
constexpr UINT32 kFpgaRateFactor = 5;

// The queue stop of the default-MAC path: polls 100 us apart.
constexpr UINT32 kStopPolls = 10;
constexpr UINT32 kStopPollMicroseconds = 100;

// vf_flags: capability bits 0-3 (mode 3's always set once a port is
// assigned), the enabled mode in bits 4-7.
constexpr UINT8 kCapabilityBits = 0x0F;
// Nonzero exactly when the port is enabled, which is how the message handlers test for it.
constexpr UINT8 kModeBits = 0xF0;
// The same bit as the capability of mode 3 (1 << 3), so assigning a port also guarantees a mode to
// fall back on.
constexpr UINT8 kLportAssigned = 0x08;
// Mode m is recorded as this value shifted left by m: mode 0 is 0x10, mode 3 is 0x80.
constexpr UINT8 kModeEnabled0 = 0x10;
// Ends a fallback row and marks a request that no permitted mode satisfies.
constexpr UINT8 kXcastModeNone = 4;
constexpr UINT8 kXcastModePromisc = 3;

// The FPGA's stand-in for the switch manager's lport-map answer.
constexpr UINT32 kFpgaLportMap = 0xFF007000;

// The operations a physical function installs.
constexpr brask_mac_ops kPfOps = {
    .reset_hw = brask_reset_hw_pf,
    .init_hw = brask_init_hw_pf,
    .start_hw = brask_start_hw_generic,
    .stop_hw = brask_stop_hw_generic,
    .get_bus_info = brask_get_bus_info_generic,
    .get_host_state = brask_get_host_state_pf,
    .request_lport_map = brask_request_lport_map_pf,
    .is_slot_appropriate = brask_is_slot_appropriate_pf,
    .update_vlan = brask_update_vlan_pf,
    .read_mac_addr = brask_read_mac_addr_pf,
    .update_uc_addr = brask_update_uc_addr_pf,
    .update_mc_addr = brask_update_mc_addr_pf,
    .update_xcast_mode = brask_update_xcast_mode_pf,
    .update_int_moderator = brask_update_int_moderator_pf,
    .update_lport_state = brask_update_lport_state_pf,
    .update_hw_stats = brask_update_hw_stats_pf,
    .rebind_hw_stats = brask_rebind_hw_stats_pf,
    .configure_dglort_map = brask_configure_dglort_map_pf,
    .set_dma_mask = brask_set_dma_mask_pf,
    .get_fault = brask_get_fault_pf,
};

// The handlers below reach one another through this table and the one above, so replacing an entry
// also changes what the reset and message paths call.
constexpr brask_iov_ops kIovOps = {
    .assign_resources = brask_iov_assign_resources_pf,
    .configure_tc = brask_iov_configure_tc_pf,
    .assign_int_moderator = brask_iov_assign_int_moderator_pf,
    .assign_default_mac_vlan = brask_iov_assign_default_mac_vlan_pf,
    .reset_resources = brask_iov_reset_resources_pf,
    .set_lport = brask_iov_set_lport_pf,
    .reset_lport = brask_iov_reset_lport_pf,
    .update_stats = brask_iov_update_stats_pf,
};

// The global counters in register order, 0x3800 upward.
constexpr std::array<brask_hw_stat brask_hw_stats::*, BRASK_STATS_GLOBAL_COUNT> kGlobalCounters = {
    &brask_hw_stats::timeout,   &brask_hw_stats::ur,        &brask_hw_stats::ca,
    &brask_hw_stats::um,        &brask_hw_stats::xec,       &brask_hw_stats::vlan_drop,
    &brask_hw_stats::loopback_drop, &brask_hw_stats::nodesc_drop};

// The interrupt-throttle scale and DMA control word by link speed.
struct SpeedSetting {
  brask_bus_speed speed;
  // Kept in hw->mac.itr_scale and later written into VF queues' length registers by
  // WriteQueueBaseMac.
  UINT8 itr_scale;
  UINT32 dma_ctrl;
};
constexpr std::array<SpeedSetting, 3> kSpeedSettings = {{
    {brask_bus_speed_5000, 1, 0x04008111},
    {brask_bus_speed_8000, 0, 0x04808111},
    {brask_bus_speed_2500, 2, 0x03808111},
}};
// Used when the bus speed matches no row, so a lookup cannot leave the scale or the DMA control
// word unset.
constexpr SpeedSetting kOtherSpeed = {brask_bus_speed_unknown, 0, 0x8111};

// Rate-limit intervals by link speed; others take the last.
constexpr std::array<std::pair<brask_bus_speed, UINT32>, 2> kRateIntervals = {{
    {brask_bus_speed_2500, 0x20000},
    {brask_bus_speed_5000, 0x40000},
}};
// Covers 8000 as well as unknown speeds. The intervals are single high bits that the rate value is
// ORed under.
constexpr UINT32 kOtherRateInterval = 0x80000;

// Pool sizes: the first row whose pool count is not exceeded.
struct PoolRow {
  // Inclusive upper bound of the row.
  UINT16 pools;
  UINT16 per_pool;
};
// With 8 pools each gets 16 queues, with 9 already 8. Rows must stay in ascending order, since the
// first match wins.
constexpr std::array<PoolRow, 4> kQueuesPerPool = {{{8, 16}, {16, 8}, {32, 4}, {0xFFFF, 2}}};
// With 16 pools each gets 32 vectors, with 17 only 16, so the product stays within the 512 VF
// vectors.
constexpr std::array<PoolRow, 3> kVectorsPerPool = {{{16, 32}, {32, 16}, {0xFFFF, 8}}};

// The search result is dereferenced without a check against the end. That holds because the last
// row's bound is 0xFFFF, which no UINT16 exceeds; a new table needs such a row too.
template <size_t N>
UINT16 PerPool(UINT16 pools, const std::array<PoolRow, N>& rows) {
  return std::find_if(rows.begin(), rows.end(), [pools](const PoolRow& row) { return pools <= row.pools; })
      ->per_pool;
}

// The xcast modes a VF asking for mode m may get, best first.
constexpr std::array<std::array<UINT8, 4>, 4> kModeFallbacks = {{
    {0, 1, 3, kXcastModeNone},
    {1, 3, kXcastModeNone, kXcastModeNone},
    {2, 0, 1, 3},
    {3, kXcastModeNone, kXcastModeNone, kXcastModeNone},
}};

// The fault record blocks.
constexpr std::array<UINT32, 3> kFaultBlocks = {BRASK_FAULT_PCA, BRASK_FAULT_THI, BRASK_FAULT_FUM};

// The switch manager's MAC filter update, as it travels.
struct brask_mac_update {
  // The last four address bytes, the third byte of the address being the most significant.
  UINT32 mac_lower;
  // The first two address bytes, the first in the high half.
  UINT16 mac_upper;
  UINT16 vlan;
  UINT16 glort;
  UINT8 flags;
  // 0 adds the filter, 1 removes it.
  UINT8 action;
};
// The struct is sent as it lies in memory, so padding would shift the fields the receiver reads.
static_assert(sizeof(brask_mac_update) == 12);

// The switch manager's error record.
struct brask_global_table_data {
  UINT32 used;
  UINT32 avail;
};
struct brask_swapi_error {
  UINT32 status;
  brask_global_table_data mac;
  brask_global_table_data nexthop;
  brask_global_table_data ffu;
};
// Seven words with no padding. brask_record_global_table_data copies the record over this struct
// word by word, so the field order is the message's order.
static_assert(sizeof(brask_swapi_error) == 28);

UINT32 Queue(UINT32 reg, UINT32 queue) { return BRASK_QUEUE_REG(reg, queue); }
// Chain registers lie two apart. A vector's chain register holds the next lower vector to go to.
UINT32 Chain(UINT32 vector) { return BRASK_ITR_CHAIN + 2 * vector; }
// Mask registers lie four apart. A value of 0 here is what HighestVectorInUse takes as in use.
UINT32 VectorMask(UINT32 vector) { return BRASK_ITR_MASK + 4 * vector; }

// The owner bits of queue 0 identify whose traffic the global counters are currently credited to.
UINT32 QueueZeroOwner(brask_hw* hw) {
  return brask_read_reg(hw, Queue(BRASK_TXQCTL, 0)) & BRASK_TXQCTL_OWNER;
}

// Bounds the count by the array size of the statistics record, whatever max_queues says.
UINT16 StatsQueues(const brask_hw* hw) {
  return std::min<UINT16>(hw->mac.max_queues, BRASK_MAX_QUEUES);
}

// Both queue maps' entry.
void WriteMaps(brask_hw* hw, UINT32 entry, UINT32 queue) {
  // The transmit and receive maps are kept identical, so both directions of an entry lead to the
  // same queue.
  brask_write_reg(hw, BRASK_TX_QUEUE_MAP + entry, queue);
  brask_write_reg(hw, BRASK_RX_QUEUE_MAP + entry, queue);
}

// A VF's queue control: its owner and number, and the VLAN.
UINT32 VfQueueControl(UINT32 vf, UINT32 vlan) {
  // The mask cuts off what falls outside the VLAN field. The default-MAC path passes a VLAN with
  // BRASK_VLAN_CLEAR added, which must not spill into the neighbouring fields.
  return vf | BRASK_TXQCTL_VF_OWNER | vf << BRASK_TXQCTL_VF_SHIFT |
         ((vlan << BRASK_TXQCTL_VID_SHIFT) & BRASK_TXQCTL_VID);
}

// Hands a queue to VF vf: stopped, owned, receiving under its number.
void GiveQueueToVf(brask_hw* hw, UINT32 queue, UINT32 vf, UINT32 vlan) {
  // The queue is stopped before its owner changes, so that it does not run on under the new VF
  // with the old settings.
  brask_write_reg(hw, Queue(BRASK_TXDCTL, queue), 0);
  brask_write_reg(hw, Queue(BRASK_TXQCTL, queue), VfQueueControl(vf, vlan));
  brask_write_reg(hw, Queue(BRASK_RXQ_REG7, queue), BRASK_RXQ_REG7_VF);
  brask_write_reg(hw, Queue(BRASK_RXQCTL, queue), vf << BRASK_RXQCTL_OWNER_SHIFT | BRASK_RXQCTL_VF);
}

// A VF's rate limiter without a limit.
void ResetRateLimiter(brask_hw* hw, UINT32 vf) {
  // Ceiling and rate go to zero and the credit to its idle value. brask_iov_configure_tc_pf writes
  // the same three registers when a limit is set.
  brask_write_reg(hw, BRASK_TC_MAXCREDIT + vf, 0);
  brask_write_reg(hw, BRASK_TC_RATE + vf, 0);
  brask_write_reg(hw, BRASK_TC_CREDIT + vf, BRASK_TC_CREDIT_IDLE);
}

// Clears the half-open range first to first + count; a count of 0 writes nothing.
void ZeroRegisters(brask_hw* hw, UINT32 first, UINT32 count) {
  for (UINT32 reg = first; reg < first + count; ++reg) brask_write_reg(hw, reg, 0);
}

// Each VF has its own stride of mailbox memory, so this leaves the neighbours' messages alone.
void ZeroVfMailbox(brask_hw* hw, UINT32 vf) {
  ZeroRegisters(hw, BRASK_PF_VF_MBX_MEM + BRASK_PF_VF_MBX_STRIDE * vf, BRASK_PF_VF_MBX_STRIDE);
}

// The queue's transmit base registers carry the MAC address a VF reads, its
// length the interrupt-throttle scale.
void WriteQueueBaseMac(brask_hw* hw, UINT32 queue, const UINT8* mac) {
  // The registers serve as a message box here, so the queue must be stopped: a running queue would
  // take the address for a descriptor ring.
  const brask_queue_base_mac base = brask_encode_queue_base_mac(mac);
  brask_write_reg(hw, Queue(BRASK_TDBAL, queue), base.low);
  brask_write_reg(hw, Queue(BRASK_TDBAH, queue), base.high);
  // Needs brask_init_hw_pf to have run, as that is where itr_scale is chosen from the bus speed.
  brask_write_reg(hw, Queue(BRASK_TDLEN, queue), UINT32{hw->mac.itr_scale} << BRASK_TDLEN_ITR_SCALE_SHIFT);
}

// The highest vector of first..last (downward) whose mask shows it in use;
// fallback when none is.
UINT32 HighestVectorInUse(brask_hw* hw, UINT32 last, UINT32 first, UINT32 fallback) {
  // The bounds run last first, then first. The test for vector > 0 ends the loop when first is 0,
  // where an unsigned counter would otherwise wrap and go on.
  for (UINT32 vector = last; vector >= first && vector > 0; --vector)
    if (brask_read_reg(hw, VectorMask(vector)) == 0) return vector;
  return fallback;
}

// Where the chain leaving VF vf's pool is: vector chain 0 after the last
// VF, else the chain of the next VF's first vector.
UINT32 ChainAfterPool(const brask_hw* hw, UINT16 vf) {
  // The chain runs downward, so the register that leads into a pool sits in the pool above it.
  // With 7 VFs and 32 vectors each, VF 2 owns 320 to 351 and is entered from chain 352; VF 6 is
  // entered from chain 0.
  return vf + 1 == hw->iov.num_vfs ? Chain(0) : Chain(brask_vf_vector_index(hw, vf + 1));
}

// Also rejects every index while no VFs are assigned, since num_vfs is then 0.
bool VfIndexValid(const brask_hw* hw, UINT32 vf) { return vf < hw->iov.num_vfs; }

// A VF's handlers get its mailbox, the first member of its record.
static_assert(std::is_standard_layout_v<brask_vf_info> && offsetof(brask_vf_info, mbx) == 0);
// Valid only for a mailbox embedded in a brask_vf_info. Passing the PF's own hw->mbx would
// reinterpret unrelated memory.
brask_vf_info* VfOf(brask_mbx_info* mbx) { return reinterpret_cast<brask_vf_info*>(mbx); }

// A message with one unsigned 4-byte attribute to the switch manager.
BRASK_STATUS SendValue(brask_hw* hw, UINT16 msg_id, UINT16 attr_id, UINT32 value) {
  // One word each for the message header, the attribute header and the value.
  UINT32 msg[3];
  brask_tlv_msg_init(msg, msg_id);
  brask_tlv_attr_put_value(msg, attr_id, value, 4);
  return brask_send_msg(hw, &hw->mbx, msg);
}

// The port-state message to a VF: ready, or reset when not.
void SendVfPortState(brask_hw* hw, brask_vf_info* vf_info, bool ready) {
  UINT32 msg[2];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_LPORT_STATE);
  // Not ready is expressed by leaving the attribute out, so the message then consists of its
  // header alone.
  if (ready) brask_tlv_attr_put_bool(msg, BRASK_LPORT_STATE_MSG_READY);
  brask_send_msg(hw, &vf_info->mbx, msg);
}

// The VF's rate limit again (after its port state changed).
void RestoreRateLimit(brask_hw* hw, const brask_vf_info* vf_info) {
  // Goes through the operations table with the rate stored in the VF's record; a stored rate of 0
  // means no limit.
  hw->iov.ops.configure_tc(hw, vf_info->vf_idx, vf_info->rate);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up, reset, initialisation.

BRASK_STATUS brask_init_ops_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  // Must come first: the two assignments below replace the operation tables as a whole, so nothing
  // the generic set-up put there survives.
  brask_init_ops_generic(hw);
  hw->mac.ops = kPfOps;
  hw->iov.ops = kIovOps;
  hw->mac.max_msix_vectors = brask_get_pcie_msix_count_generic(hw);
  // Binds the PF's message handlers to the switch manager mailbox; its result is the result of the
  // whole set-up.
  return brask_sm_mbx_init(hw, &hw->mbx, brask_msg_data_pf);
}

BRASK_STATUS brask_reset_hw_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  // Interrupt mask, chain and interrupt control are dealt with before the queues are stopped, and
  // the maps send every entry to queue 0.
  brask_write_reg(hw, BRASK_INT_MASK, BRASK_INT_MASK_DEFAULT);
  brask_write_reg(hw, Chain(0), 0);
  brask_write_reg(hw, BRASK_INT_CTRL, 0);
  for (UINT32 entry = 0; entry < BRASK_QUEUE_MAP_ENTRIES; ++entry) WriteMaps(hw, entry, 0);

  // Queues that stay on do not stop the reset; they are counted.
  const BRASK_STATUS status = brask_disable_queues_generic(hw, kResetQueues);
  // Pending queues skip the DMA check, because DMA may well be active while a queue is still on.
  // If all queues stopped, remaining DMA activity does refuse the reset, and another error ends it
  // before the device is touched further.
  if (status == BRASK_STATUS_QUEUES_PENDING)
    ++hw->mac.reset_while_pending;
  else if (status != BRASK_SUCCESS)
    return status;
  else if (brask_read_reg(hw, BRASK_DMA_CTRL) & BRASK_DMA_CTRL_ACTIVE)
    return BRASK_STATUS_DMA_PENDING;

  // The flush pushes the write out to the device; without it the delay could elapse before the
  // reset had begun.
  brask_write_reg(hw, BRASK_DMA_CTRL, BRASK_DMA_CTRL_RESET);
  brask_write_flush(hw);
  brask_usec_delay(kResetMicroseconds);
  // Checked once after the fixed delay, with no retry.
  return (brask_read_reg(hw, BRASK_RESET_STATUS) & BRASK_RESET_STATUS_DONE)
             ? BRASK_SUCCESS
             : BRASK_STATUS_RESET_FAILED;
}

BRASK_STATUS brask_init_hw_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  // Entry 0 gets no mask bits, so it matches whatever glort arrives, and decodes to queue 0. The
  // remaining entries are disabled until brask_configure_dglort_map_pf fills them.
  brask_write_reg(hw, BRASK_RSS_QUEUE_SETUP, 0);
  brask_write_reg(hw, BRASK_DGLORTMAP, 0);
  for (UINT32 map = 1; map < BRASK_DGLORTMAP_COUNT; ++map)
    brask_write_reg(hw, BRASK_DGLORTMAP + map, BRASK_DGLORTMAP_NONE);

  // One chain through the PF's vectors, from vector 255 down to 0.
  brask_write_reg(hw, Chain(0), 0);
  // The VF side's link into the PF's chain. It starts at vector 0 and is moved to the highest PF
  // vector in use by brask_update_int_moderator_pf.
  brask_write_reg(hw, Chain(kVfFirstVector), 0);
  for (UINT32 vector = 0; vector + 1 < kVfFirstVector; ++vector)
    brask_write_reg(hw, Chain(vector + 1), vector);
  // Enabled only once the chain is complete, so the moderator does not walk a half-written one.
  brask_write_reg(hw, BRASK_INT_CTRL, BRASK_INT_CTRL_MODERATOR);

  // The default VLAN comes from the last brask_msg_update_pvid_pf. Queues written here keep this
  // value until their control register is written again.
  const UINT32 queueControl = UINT32{hw->mac.default_vid} << BRASK_TXQCTL_VID_SHIFT | kPfQueueControl;
  // Covers the whole queue space, the later VF queues included; brask_iov_assign_resources_pf
  // takes those over afterwards.
  for (UINT32 queue = 0; queue < kQueues; ++queue) {
    brask_write_reg(hw, Queue(BRASK_TXQ_REG12, queue), queue * 8 | BRASK_TXQ_REG12_SETUP);
    brask_write_reg(hw, Queue(BRASK_TXQCTL, queue), queueControl);
    brask_write_reg(hw, Queue(BRASK_TXQ_REG3, queue), BRASK_TXQ_REG3_DEFAULT);
    brask_write_reg(hw, Queue(BRASK_RXQ_REG3, queue), BRASK_RXQ_REG3_DEFAULT);
  }

  const auto setting = std::find_if(kSpeedSettings.begin(), kSpeedSettings.end(),
                                     [hw](const SpeedSetting& row) { return row.speed == hw->bus.speed; });
  const SpeedSetting& chosen = setting == kSpeedSettings.end() ? kOtherSpeed : *setting;
  // Remembered because VF queues receive it long after this call.
  hw->mac.itr_scale = chosen.itr_scale;
  brask_write_reg(hw, BRASK_DMA_SETUP1, BRASK_DMA_SETUP1_DEFAULT);
  brask_write_reg(hw, BRASK_DMA_SETUP2, BRASK_DMA_SETUP2_DEFAULT);
  // Written after the queue defaults and both DMA set-up registers, so DMA starts from a finished
  // configuration.
  brask_write_reg(hw, BRASK_DMA_CTRL, chosen.dma_ctrl);

  hw->mac.max_queues = BRASK_MAX_QUEUES;
  // The upper limit brask_iov_assign_resources_pf checks against, so no VFs can be assigned before
  // this has run.
  hw->iov.total_vfs = brask_is_ari_hierarchy_pf(hw) ? kAriVfs : kVfs;
  return BRASK_SUCCESS;
}

BOOLEAN brask_is_ari_hierarchy_pf(brask_hw* hw) {
  return (brask_read_pci_cfg_word(hw, BRASK_PCIE_ARI_CONTROL) & BRASK_PCIE_ARI_HIERARCHY) != 0;
}

// Compares the negotiated link with what the device is capable of. A difference in speed or width
// alone is enough to answer no.
BOOLEAN brask_is_slot_appropriate_pf(brask_hw* hw) {
  return hw->bus.speed == hw->bus_caps.speed && hw->bus.width == hw->bus_caps.width;
}

BRASK_STATUS brask_read_mac_addr_pf(brask_hw* hw) {
  brask_trace_entry(__func__);
  // On an FPGA the address registers are filled first, so that the checks below run the same way
  // on both kinds of hardware.
  if (hw->fpga) {
    brask_write_reg(hw, BRASK_MAC_HIGH, BRASK_FPGA_MAC_HIGH);
    brask_write_reg(hw, BRASK_MAC_LOW, BRASK_FPGA_MAC_LOW);
  }
  const UINT32 high = brask_read_reg(hw, BRASK_MAC_HIGH);
  // Both registers carry a marker byte next to three address bytes. A mismatch returns before
  // hw->mac is written, so a previous address stays in place.
  if ((high & 0xFF) != BRASK_MAC_MARKER) return BRASK_STATUS_BAD_MAC_ADDRESS;
  const UINT32 low = brask_read_reg(hw, BRASK_MAC_LOW);
  if ((low >> 24) != BRASK_MAC_MARKER) return BRASK_STATUS_BAD_MAC_ADDRESS;
  // The high register holds bytes 0 to 2 above its marker, the low register bytes 3 to 5 below its
  // own. With M for the marker, 0x001122MM and 0xMM334455 give 00:11:22:33:44:55.
  const UINT8 address[6] = {static_cast<UINT8>(high >> 24), static_cast<UINT8>(high >> 16),
                            static_cast<UINT8>(high >> 8),  static_cast<UINT8>(low >> 16),
                            static_cast<UINT8>(low >> 8),   static_cast<UINT8>(low)};
  std::copy(std::begin(address), std::end(address), hw->mac.perm_addr);
  std::copy(std::begin(address), std::end(address), hw->mac.addr);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// VLAN table, glort maps, interrupts, DMA mask, faults.

// A range running past VLAN 4,095 is refused: it would reach the next VSI's
// table.
BRASK_STATUS brask_update_vlan_pf(brask_hw* hw, UINT32 vid, UINT8 vsi, BOOLEAN set) {
  // The upper half counts the VLANs after the first: 0x00030005 means VLANs 5 to 8, and a plain
  // VLAN number is a range of one.
  UINT32 length = vid >> 16;
  const UINT32 vlan = vid & kVlanBits;
  if (vsi > kMaxVsi || length > kMaxVlan || vlan > kMaxVlan || vlan + length > kMaxVlan)
    return BRASK_STATUS_BAD_PARAMETER;
  // Each VSI has its own bitmap with one bit per VLAN, 32 to a register.
  UINT32 reg = BRASK_VLAN_TABLE + BRASK_VLAN_TABLE_WORDS * vsi + vlan / 32;
  UINT32 bit = vlan & 31;
  for (;; ++reg) {
    // For VLANs 30 to 33 (length 3, bit 30) the first mask is 0xF << 30 = 0xC0000000. Two VLANs
    // are done, so length becomes 1, bit 0, and the next word's mask is 3. Lengths above 30 take
    // the constant, because shifting a 32-bit one by 32 is undefined.
    const UINT32 mask = (length > 30 ? kAllOnes : (UINT32{1} << (length + 1)) - 1) << bit;
    const UINT32 word = brask_read_reg(hw, reg);
    // Keeps only the bits that differ from the wanted state; flipping them sets or clears the
    // range. A word already right is not written.
    const UINT32 change = mask & (set ? ~word : word);
    if (change != 0) brask_write_reg(hw, reg, word ^ change);
    // The remaining range ends in this word when length is below the number of bits from bit up to
    // 31. Both sides of the comparison leave out the first VLAN.
    if (length < 32 - bit) return BRASK_SUCCESS;
    length -= 32 - bit;
    bit = 0;
  }
}

void brask_update_int_moderator_pf(brask_hw* hw) {
  // The moderator is off while the chain changes and comes back on at the end.
  brask_write_reg(hw, BRASK_INT_CTRL, 0);
  // Searches 255 down to 1 and settles for vector 0 if none of those is in use.
  const UINT32 vector = HighestVectorInUse(hw, kVfFirstVector - 1, 1, 0);
  brask_write_reg(hw, Chain(kVfFirstVector), vector);
  // Without VFs the chain enters the PF's vectors directly from register 0. With VFs that register
  // leads to the last VF's pool and must not be overwritten here.
  if (hw->iov.num_vfs == 0) brask_write_reg(hw, Chain(0), vector);
  brask_write_reg(hw, BRASK_INT_CTRL, BRASK_INT_CTRL_MODERATOR);
}

BRASK_STATUS brask_configure_dglort_map_pf(brask_hw* hw, brask_dglort_cfg* dglort) {
  // The limits match the field widths of the decoder word below: three bits for rss_l and vsi_l,
  // two for pc_l, seven for vsi_b and four for queue_l. A larger value would run into the next
  // field.
  if (dglort == nullptr || dglort->idx >= BRASK_DGLORTMAP_COUNT || dglort->rss_l > 7 ||
      dglort->pc_l > 3 || dglort->vsi_l > 6 || dglort->vsi_b > kMaxVsi || dglort->queue_l > 8)
    return BRASK_STATUS_BAD_PARAMETER;
  const brask_dglort_cfg& cfg = *dglort;

  // Source glorts: each VSI's tag on its RSS and traffic-class queues, in
  // queue order from queue_b to the last queue.
  const UINT32 queuesPerTag = UINT32{1} << (cfg.rss_l + cfg.pc_l);
  // With rss_l, pc_l and vsi_l of 1, queue_l 0, queue_b 0 and glort 0x4000 there are 2 tags of 4
  // queues: queues 0 to 3 get 0x4000, queues 4 to 7 get 0x4001.
  const UINT32 tags = UINT32{1} << (cfg.vsi_l + cfg.queue_l);
  // Stops at the last queue even if the configured sizes describe more.
  for (UINT32 entry = 0; entry < tags * queuesPerTag && cfg.queue_b + entry < kQueues; ++entry) {
    const UINT32 queue = cfg.queue_b + entry;
    const UINT32 tag = (cfg.glort + entry / queuesPerTag) & 0xFFFF;
    brask_write_reg(hw, Queue(BRASK_TX_SGLORT, queue), tag);
    brask_write_reg(hw, Queue(BRASK_RX_SGLORT, queue), tag);
  }

  // Traffic classes: class c on every 2^pc_l-th queue from queue_b + c.
  const UINT32 classes = UINT32{1} << cfg.pc_l;
  // In the same example each of the 2 classes has 4 queues: class 0 takes 0, 2, 4 and 6, class 1
  // takes 1, 3, 5 and 7.
  const UINT32 queuesPerClass = UINT32{1} << (cfg.rss_l + cfg.queue_l + cfg.vsi_l);
  for (UINT32 tc = 0; tc < classes; ++tc) {
    UINT32 queue = cfg.queue_b + tc;
    for (UINT32 count = 0; count < queuesPerClass && queue < kQueues; ++count, queue += classes) {
      const UINT32 reg = Queue(BRASK_TXQCTL, queue);
      // Read, changed and written back, since the register also holds the queue's owner and VLAN.
      brask_write_reg(hw, reg, (brask_read_reg(hw, reg) & ~BRASK_TXQCTL_TC) | tc << BRASK_TXQCTL_TC_SHIFT);
    }
  }

  const UINT32 decoder = UINT32{cfg.rss_l} << 24 | UINT32{cfg.queue_b} << 16 |
                         (cfg.inner_rss ? 0x8000000u : 0u) | UINT32{cfg.pc_l} << 14 |
                         UINT32{cfg.vsi_b} << 7 | UINT32{cfg.vsi_l} << 4 | cfg.queue_l;
  // The decoder is written before the map entry that makes glorts use it.
  brask_write_reg(hw, BRASK_RSS_QUEUE_SETUP + cfg.idx, decoder);
  // The mask leaves the queue, VSI and shared bits of the glort free; a
  // shift past the word leaves no mask bits.
  const UINT64 mask = UINT64{cfg.idx != 0 ? 0xFFFF0000u : 0u}
                      << std::min<UINT32>(cfg.queue_l + cfg.vsi_l + cfg.shared_l, 32);
  // The upper half is the mask, the lower half the glort to match. For a nonzero idx and 3 free
  // bits, 0xFFFF0000 << 3 cut to 32 bits is 0xFFF80000, so the low three glort bits are ignored.
  // Index 0 has no mask and matches everything.
  brask_write_reg(hw, BRASK_DGLORTMAP + cfg.idx, cfg.glort | static_cast<UINT32>(mask));
  return BRASK_SUCCESS;
}

void brask_set_dma_mask_pf(brask_hw* hw, UINT64 dma_mask) {
  // Only the upper 32 bits are programmed; the lower half of the mask is not used.
  brask_write_reg(hw, BRASK_DMA_MASK_HIGH, static_cast<UINT32>(dma_mask >> 32));
}

BRASK_STATUS brask_get_fault_pf(brask_hw* hw, int type, brask_fault* fault) {
  // The type doubles as the register address of the fault block, so an unlisted value must be
  // refused before it is used for reads.
  if (fault == nullptr ||
      std::find(kFaultBlocks.begin(), kFaultBlocks.end(), type) == kFaultBlocks.end())
    return BRASK_STATUS_BAD_PARAMETER;
  const auto block = static_cast<UINT32>(type);
  const UINT32 flags = brask_read_reg(hw, block + 3);
  // An empty record gives the same status as a bad argument, and *fault is left as it was.
  if (!(flags & BRASK_FAULT_FLAGS_VALID)) return BRASK_STATUS_BAD_PARAMETER;
  fault->address = UINT64{brask_read_reg(hw, block + 1)} << 32 | brask_read_reg(hw, block);
  fault->specinfo = brask_read_reg(hw, block + 2);
  // Written back after the address and specinfo have been read, so the record is complete in
  // *fault before it is acknowledged.
  brask_write_reg(hw, block + 3, BRASK_FAULT_FLAGS_VALID);
  // 0 stands for the PF, and VF n is reported as n + 1. With the PF bit clear, flags of 0x05 in
  // bits 8 to 13 give function 6.
  fault->func = (flags & BRASK_FAULT_FLAGS_PF) ? 0 : static_cast<UINT8>(((flags >> 8) & 0x3F) + 1);
  fault->type = static_cast<UINT8>(flags);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statistics.

// The global counters go with queue 0's owner, the queue counters with their
// own queues'.
void brask_update_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats) {
  brask_trace_entry(__func__);
  // Differences are collected here first and applied after the loop, so a pass that is thrown away
  // leaves the counters unchanged.
  std::array<UINT32, BRASK_STATS_GLOBAL_COUNT> deltas{};
  UINT32 id = QueueZeroOwner(hw);
  UINT32 previous = 0;
  // If queue 0 changes owner while the counters are read, the values cannot be credited to either
  // owner, so they are read again until the owner is the same before and after.
  do {
    previous = id;
    for (UINT32 index = 0; index < deltas.size(); ++index)
      deltas[index] =
          brask_read_hw_stats_32b(hw, BRASK_STATS_GLOBAL + index, &(stats->*kGlobalCounters[index]));
    id = QueueZeroOwner(hw);
  } while (id != previous);

  const UINT32 tag = id | kOwnerTagBit;
  // The tag kept in the timeout counter stands for all the global counters.
  const bool bound = tag == stats->timeout.base_h;
  for (UINT32 index = 0; index < deltas.size(); ++index) {
    brask_hw_stat& counter = stats->*kGlobalCounters[index];
    // Under a new owner the differences include someone else's traffic, so the first update only
    // moves the bases, and counting starts with the next one.
    if (bound) counter.count += deltas[index];
    counter.base_l += deltas[index];
  }
  stats->timeout.base_h = tag;
  brask_update_hw_stats_q(hw, stats->q, 0, StatsQueues(hw));
}

void brask_rebind_hw_stats_pf(brask_hw* hw, brask_hw_stats* stats) {
  brask_trace_entry(__func__);
  // A zero base_h cannot equal a tag, as those have bit 31 set. The update below therefore takes
  // fresh bases without adding to the counts.
  for (brask_hw_stat brask_hw_stats::*counter : kGlobalCounters) (stats->*counter).base_h = 0;
  brask_unbind_hw_stats_q(stats->q, 0, StatsQueues(hw));
  brask_update_hw_stats_pf(hw, stats);
}

void brask_iov_update_stats_pf(brask_hw* hw, brask_hw_stats_q* q, UINT16 vf_idx) {
  // An index out of range or a missing array is ignored without a status.
  if (q == nullptr || !VfIndexValid(hw, vf_idx)) return;
  const UINT32 first = brask_vf_queue_index(hw, vf_idx);
  // q must have room for brask_queues_per_pool entries. It is indexed from 0, while the registers
  // are indexed from the VF's first queue.
  for (UINT32 place = 0; place < brask_queues_per_pool(hw); ++place) {
    brask_update_hw_stats_tx_q(hw, &q[place], first + place);
    brask_update_hw_stats_rx_q(hw, &q[place], first + place);
  }
}

// ---------------------------------------------------------------------------
// The switch manager.

BRASK_STATUS brask_get_host_state_pf(brask_hw* hw, BOOLEAN* switch_ready) {
  // While the switch is not ready this returns success and leaves *switch_ready as the caller set
  // it, so the caller has to initialise it.
  if (!(brask_read_reg(hw, BRASK_DEVICE_STATUS) & BRASK_DEVICE_STATUS_SWITCH_READY))
    return BRASK_SUCCESS;
  return brask_get_host_state_generic(hw, switch_ready);
}

BOOLEAN brask_glort_valid_pf(const brask_hw* hw, UINT16 glort) {
  // The map holds a mask above and a base below. With 0xFF007000, glort 0x7012 passes, since
  // 0x7012 & 0xFF00 is 0x7000, and 0x7112 fails.
  const UINT32 map = hw->mac.dglort_map;
  return (glort & (map >> 16)) == (map & 0xFFFF);
}

// On an FPGA the switch manager's answer is placed in its half of the
// mailbox first, as the switch manager would once the request arrives: in
// the words after its tail index 1, where the mailbox reads its next offer.
BRASK_STATUS brask_request_lport_map_pf(brask_hw* hw) {
  // The two mailbox halves differ in the one address bit given by the length, so the exclusive or
  // leads from this side's half to the peer's.
  const UINT32 peerHeader = hw->mbx.mbmem_reg ^ hw->mbx.mbmem_len;
  if (hw->fpga) {
    const UINT32 header = brask_read_reg(hw, peerHeader);
    // A tail other than 1 means something has already been placed in the peer's half, and the
    // answer is not written over it.
    if ((header & 0xFFF) == 1) {
      UINT32 answer[3];
      brask_tlv_msg_init(answer, BRASK_PF_MSG_ID_LPORT_MAP);
      brask_tlv_attr_put_value(answer, BRASK_PF_ATTR_ID_LPORT_MAP, kFpgaLportMap, 4);
      for (UINT32 word = 0; word < std::size(answer); ++word)
        brask_write_reg(hw, peerHeader + 2 + word, answer[word]);
      // The tail moves from 1 to 4 only after the three words are in place; the other order would
      // offer words not yet written.
      brask_write_reg(hw, peerHeader, header + static_cast<UINT32>(std::size(answer)));
    }
  }
  UINT32 msg[1];
  brask_tlv_msg_init(msg, BRASK_PF_MSG_ID_LPORT_MAP);
  // Sends the request only. The map is stored in hw->mac.dglort_map when brask_msg_lport_map_pf
  // handles an answer.
  return brask_send_msg(hw, &hw->mbx, msg);
}

BRASK_STATUS brask_update_xcast_mode_pf(brask_hw* hw, UINT16 glort, UINT8 mode) {
  // kXcastModeNone is not a mode that can be sent, so 4 and above are refused here.
  if (mode >= kXcastModeNone || !brask_glort_valid_pf(hw, glort)) return BRASK_STATUS_BAD_PARAMETER;
  // Mode 1 for glort 0x7001 travels as 0x00017001.
  return SendValue(hw, BRASK_PF_MSG_ID_XCAST_MODES, BRASK_PF_ATTR_ID_XCAST_MODE,
                   UINT32{mode} << 16 | glort);
}

// Disabling first drops the port to mode 3 (the switch's quietest use of it).
BRASK_STATUS brask_update_lport_state_pf(brask_hw* hw, UINT16 glort, UINT16 count, BOOLEAN enable) {
  // Nothing to change counts as success, even for a glort outside the map.
  if (count == 0) return BRASK_SUCCESS;
  if (!brask_glort_valid_pf(hw, glort)) return BRASK_STATUS_BAD_PARAMETER;
  if (!enable) brask_update_xcast_mode_pf(hw, glort, kXcastModePromisc);
  // Count above, first glort below: one port at 0x7003 is 0x00017003. Creating and deleting differ
  // just in the message number.
  return SendValue(hw, enable ? BRASK_PF_MSG_ID_LPORT_CREATE : BRASK_PF_MSG_ID_LPORT_DELETE,
                   BRASK_PF_ATTR_ID_PORT, UINT32{count} << 16 | glort);
}

BRASK_STATUS brask_update_uc_addr_pf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add, UINT8 flags) {
  if (mac == nullptr || !brask_is_valid_unicast(mac)) return BRASK_STATUS_BAD_PARAMETER;
  return brask_update_xc_addr_pf(hw, glort, mac, vid, add, flags);
}

BRASK_STATUS brask_update_mc_addr_pf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add) {
  // The lowest bit of the first byte marks a group address; the null test has to come before it is
  // read.
  if (mac == nullptr || !(mac[0] & 1)) return BRASK_STATUS_BAD_PARAMETER;
  return brask_update_xc_addr_pf(hw, glort, mac, vid, add, 0);
}

BRASK_STATUS brask_update_xc_addr_pf(brask_hw* hw, UINT16 glort, const UINT8* mac, UINT16 vid,
                                     BOOLEAN add, UINT8 flags) {
  // Shared by the unicast and multicast entry points, which have checked the address; called
  // directly, mac must not be null. Bit 15 is ignored, while VLANs 4096 to 32767 are refused
  // below.
  const UINT16 vlan = vid & kVlanBits;
  if (!brask_glort_valid_pf(hw, glort) || vlan > kMaxVlan) return BRASK_STATUS_BAD_PARAMETER;
  // For 00:11:22:33:44:55 mac_upper is 0x0011 and mac_lower is 0x22334455.
  const brask_mac_update update = {
      .mac_lower = UINT32{mac[2]} << 24 | UINT32{mac[3]} << 16 | UINT32{mac[4]} << 8 | mac[5],
      .mac_upper = static_cast<UINT16>(mac[0] << 8 | mac[1]),
      .vlan = vlan,
      .glort = glort,
      .flags = flags,
      .action = static_cast<UINT8>(add ? 0 : 1)};
  // One word for the message header plus the attribute with its own header, so the buffer follows
  // the size of the struct.
  UINT32 msg[1 + brask_tlv_attr_size(sizeof(update)) / 4];
  brask_tlv_msg_init(msg, BRASK_PF_MSG_ID_MAC_UPDATE);
  brask_tlv_attr_put_le_struct(msg, BRASK_PF_ATTR_ID_MAC_UPDATE, &update, sizeof(update));
  return brask_send_msg(hw, &hw->mbx, msg);
}

void brask_record_global_table_data(brask_hw* hw, const UINT32* record) {
  brask_swapi_error error;
  // Expects seven words already in host byte order, as brask_tlv_attr_get_le_struct delivers them.
  std::copy(record, record + sizeof(error) / 4, reinterpret_cast<UINT32*>(&error));
  hw->swapi.status = error.status;
  hw->swapi.mac = {error.mac.used, error.mac.avail};
  hw->swapi.nexthop = {error.nexthop.used, error.nexthop.avail};
  hw->swapi.ffu = {error.ffu.used, error.ffu.avail};
}

BRASK_STATUS brask_msg_err_pf(brask_hw* hw, UINT32** results, brask_mbx_info*) {
  UINT32 record[sizeof(brask_swapi_error) / 4];
  // If the attribute cannot be read, the last recorded error and table figures in hw->swapi stay.
  const BRASK_STATUS status =
      brask_tlv_attr_get_le_struct(results[BRASK_PF_ATTR_ID_ERR], record, sizeof(record));
  if (status != BRASK_SUCCESS) return status;
  brask_record_global_table_data(hw, record);
  return BRASK_SUCCESS;
}

// The map's mask must be a run of ones from bit 15 down, and the base lie
// inside it.
BRASK_STATUS brask_msg_lport_map_pf(brask_hw* hw, UINT32** results, brask_mbx_info*) {
  UINT32 map = 0;
  const BRASK_STATUS status = brask_tlv_attr_get_value(results[BRASK_PF_ATTR_ID_LPORT_MAP], &map, 4);
  if (status != BRASK_SUCCESS) return status;
  const UINT32 mask = map >> 16;
  const UINT32 base = map & 0xFFFF;
  // A mask of 0xFF00 passes, since 0xFF00 | 0xFEFF is 0xFFFF; 0xF0F0 has a gap and gives 0xF0FF.
  // Base 0x7000 lies inside 0xFF00, base 0x7001 does not.
  if (mask == 0 || (base & ~mask) != 0 || (mask | (mask - 1)) != 0xFFFF)
    return BRASK_STATUS_BAD_PARAMETER;
  // From here on, glort checks and the glorts handed to VFs follow the new map; glorts already
  // stored in VF records are not recomputed.
  hw->mac.dglort_map = map;
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_msg_update_pvid_pf(brask_hw* hw, UINT32** results, brask_mbx_info*) {
  UINT32 value = 0;
  const BRASK_STATUS status =
      brask_tlv_attr_get_value(results[BRASK_PF_ATTR_ID_UPDATE_PVID], &value, 4);
  if (status != BRASK_SUCCESS) return status;
  // The VLAN is in bits 16 to 27 and the glort below, so the first test limits the VLAN to 4095.
  // 0x00057001 means VLAN 5 for glort 0x7001.
  if (value >= 0x10000000 || !brask_glort_valid_pf(hw, static_cast<UINT16>(value)))
    return BRASK_STATUS_BAD_PARAMETER;
  // Just stored: brask_init_hw_pf and brask_iov_assign_resources_pf put it into queue control when
  // they next run.
  hw->mac.default_vid = static_cast<UINT16>(value >> 16);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Pools.

UINT16 brask_queues_per_pool(const brask_hw* hw) {
  // Depends on the number of pools, not of VFs, so spare pools make each VF's share smaller.
  return PerPool(hw->iov.num_pools, kQueuesPerPool);
}

UINT16 brask_vectors_per_pool(const brask_hw* hw) {
  return PerPool(hw->iov.num_pools, kVectorsPerPool);
}

UINT16 brask_vf_queue_index(const brask_hw* hw, UINT16 vf_idx) {
  // VF queues end at 255, and the last VF has the highest. With 7 VFs of 16 queues, VF 0 starts at
  // 256 - 112 = 144 and VF 6 at 240. A change of num_vfs therefore moves every VF's queues.
  return static_cast<UINT16>(kQueues - brask_queues_per_pool(hw) * (hw->iov.num_vfs - vf_idx));
}

UINT16 brask_vf_vector_index(const brask_hw* hw, UINT16 vf_idx) {
  // Unlike queues, vectors are counted upward from 256: with 32 per pool, VF 1 starts at 288.
  return static_cast<UINT16>(kVfFirstVector + brask_vectors_per_pool(hw) * vf_idx);
}

// The queue map entries each VF gets. Either way the VFs fit into 2048 entries, 8 x 256 or 64 x
// 32.
UINT16 brask_vf_map_stride(const brask_hw* hw) { return hw->iov.num_vfs > 8 ? 32 : 256; }

// ---------------------------------------------------------------------------
// SR-IOV resources.

BRASK_STATUS brask_iov_assign_resources_pf(brask_hw* hw, UINT16 num_vfs, UINT16 num_pools) {
  // Checked before anything is stored or written, so a refused request leaves the current
  // assignment running.
  if (num_pools > kMaxPools || num_pools < num_vfs || num_vfs > hw->iov.total_vfs)
    return BRASK_STATUS_BAD_PARAMETER;
  // Both counts must be stored first, because the pool helpers called below compute from them.
  hw->iov.num_vfs = num_vfs;
  hw->iov.num_pools = num_pools;

  for (UINT32 vf = 0; vf < num_vfs; ++vf) {
    ResetRateLimiter(hw, vf);
    ZeroVfMailbox(hw, vf);
  }
  // Two registers of 32 bits cover the 64 possible VFs.
  brask_write_reg(hw, BRASK_VF_RESET_EVENT, kAllOnes);
  brask_write_reg(hw, BRASK_VF_RESET_EVENT + 1, kAllOnes);

  // The queues between the PF's and the VFs' go back to the PF.
  const UINT32 firstVfQueue = num_vfs != 0 ? brask_vf_queue_index(hw, 0) : kQueues;
  const UINT32 pfQueueControl =
      UINT32{hw->mac.default_vid} << BRASK_TXQCTL_VID_SHIFT | kPfQueueControl;
  // Runs from queue 128 to just below VF 0's first, taking back queues an earlier, larger
  // assignment gave away. With no VFs it covers 128 to 255.
  for (UINT32 queue = kPfQueues; queue < firstVfQueue; ++queue) {
    brask_write_reg(hw, Queue(BRASK_TXDCTL, queue), 0);
    brask_write_reg(hw, Queue(BRASK_TXQCTL, queue), pfQueueControl);
    brask_write_reg(hw, Queue(BRASK_RXQCTL, queue), BRASK_RXQCTL_RETURNED);
  }

  // Each pool's vectors chain downward, a pool's first to the previous
  // pool's first; vector chain 0 starts at the last VF's.
  const UINT32 perPool = brask_vectors_per_pool(hw);
  // With 32 per pool, vector 289 leads to 288, and 288 leads to 256, skipping the vectors between.
  // Vector 256 is left out, as its register is the link to the PF's chain.
  for (UINT32 vector = kVfFirstVector + 1; vector < kVectors; ++vector)
    brask_write_reg(hw, Chain(vector),
                    (vector - kVfFirstVector) % perPool == 0 ? vector - perPool : vector - 1);
  // With 7 VFs of 32 vectors this is 448, from where the chain goes 416, 384 and so on down to
  // 256.
  if (num_vfs != 0) brask_write_reg(hw, Chain(0), brask_vf_vector_index(hw, num_vfs - 1));

  const UINT32 stride = brask_vf_map_stride(hw);
  const UINT32 queues = brask_queues_per_pool(hw);
  UINT32 entry = 0;
  for (UINT32 vf = 0; vf < num_vfs; ++vf) {
    const UINT32 first = brask_vf_queue_index(hw, static_cast<UINT16>(vf));
    for (UINT32 queue = first; queue < first + queues; ++queue) {
      GiveQueueToVf(hw, queue, vf, hw->mac.default_vid);
      WriteMaps(hw, entry++, queue);
    }
    // The rest of the VF's block repeats its first queue, so entries beyond its share stay within
    // the VF. With a stride of 256 and 16 queues, VF 0 has entries 0 to 15 on its queues and 16 to
    // 255 on the first.
    for (; entry < (vf + 1) * stride; ++entry) WriteMaps(hw, entry, first);
  }
  if (num_vfs == 0) WriteMaps(hw, entry++, 0);
  // Entries past the last VF's block lead to queue 0, outside the VFs' queues.
  for (; entry < BRASK_QUEUE_MAP_ENTRIES; ++entry) WriteMaps(hw, entry, 0);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_iov_configure_tc_pf(brask_hw* hw, UINT16 vf_idx, int rate) {
  if (!VfIndexValid(hw, vf_idx) || rate < 0 || rate > kMaxRate) return BRASK_STATUS_BAD_PARAMETER;
  const auto interval = std::find_if(kRateIntervals.begin(), kRateIntervals.end(),
                                     [hw](const auto& row) { return row.first == hw->bus.speed; });
  UINT32 period = interval == kRateIntervals.end() ? kOtherRateInterval : interval->second;
  // A rate of 0 means unlimited and keeps the plain period.
  UINT32 value = BRASK_TC_RATE_UNLIMITED;
  if (rate != 0) {
    // A rate of 1000 becomes 1024 with the period doubled; 10000 becomes 10240, halved to 5120.
    // The largest, 100000, ends at 51200, which stays below the lowest period bit, so the two can
    // be ORed together.
    value = static_cast<UINT32>(rate) * 128 / 125;
    if (rate >= kHalvedRate) {
      value /= 2;
    } else {
      period *= 2;
      if (hw->fpga) value *= kFpgaRateFactor;
    }
  }
  brask_write_reg(hw, BRASK_TC_RATE + vf_idx, value | period);
  // The limiter starts with its credit at the ceiling.
  brask_write_reg(hw, BRASK_TC_MAXCREDIT + vf_idx, BRASK_TC_CREDIT_LIMIT);
  brask_write_reg(hw, BRASK_TC_CREDIT + vf_idx, BRASK_TC_CREDIT_LIMIT);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_iov_assign_int_moderator_pf(brask_hw* hw, UINT16 vf_idx) {
  if (!VfIndexValid(hw, vf_idx)) return BRASK_STATUS_BAD_PARAMETER;
  const UINT32 first = brask_vf_vector_index(hw, vf_idx);
  // Searches the pool from its top, and takes the pool's first vector if none is in use, so the
  // chain still passes through the pool to the ones below.
  const UINT32 vector = HighestVectorInUse(hw, first + brask_vectors_per_pool(hw) - 1, first, first);
  brask_write_reg(hw, ChainAfterPool(hw, vf_idx), vector);
  return BRASK_SUCCESS;
}

// A VSI above 64 is refused: its tables would reach past the VLAN tables
// into the mailbox memories.
BRASK_STATUS brask_iov_reset_resources_pf(brask_hw* hw, brask_vf_info* vf_info) {
  if (vf_info == nullptr || !VfIndexValid(hw, vf_info->vf_idx) || vf_info->vsi > kMaxVsi)
    return BRASK_STATUS_BAD_PARAMETER;
  const UINT16 vf = vf_info->vf_idx;
  // One bit per VF in two registers: VF 40 is bit 8 of the second.
  brask_write_reg(hw, BRASK_VF_RESET_EVENT + vf / 32, UINT32{1} << (vf % 32));
  vf_info->mbx.timeout = 0;
  // The disconnect operation is optional, and a mailbox without one is simply left.
  if (vf_info->mbx.ops.disconnect) vf_info->mbx.ops.disconnect(hw, &vf_info->mbx);

  const UINT32 stride = brask_vf_map_stride(hw);
  const UINT32 firstEntry = vf * stride;
  // The VF's entries lead to queue 0 while its queues are rebuilt; they return at the end, when
  // the queues are ready.
  for (UINT32 entry = firstEntry; entry < firstEntry + stride; ++entry) WriteMaps(hw, entry, 0);

  const UINT32 first = brask_vf_queue_index(hw, vf);
  const UINT32 queues = brask_queues_per_pool(hw);
  // A VLAN imposed through pf_vid takes precedence over sw_vid.
  const UINT32 vlan = vf_info->pf_vid ? vf_info->pf_vid : vf_info->sw_vid;
  for (UINT32 queue = first; queue < first + queues; ++queue) GiveQueueToVf(hw, queue, vf, vlan);
  ResetRateLimiter(hw, vf);

  // The chain reaches this pool from the one before it (or the PF's), and
  // runs down through the pool to the next.
  if (vf == 0)
    hw->mac.ops.update_int_moderator(hw);
  else
    hw->iov.ops.assign_int_moderator(hw, vf - 1);
  const UINT32 firstVector = brask_vf_vector_index(hw, vf);
  // The chain enters the pool at its first vector until the VF reports its vectors and
  // brask_iov_assign_int_moderator_pf looks for the highest in use.
  brask_write_reg(hw, ChainAfterPool(hw, vf), firstVector);
  // Starts one above the first vector, whose register was set just before and leads out of the
  // pool.
  for (UINT32 vector = firstVector + 1; vector < firstVector + brask_vectors_per_pool(hw); ++vector)
    brask_write_reg(hw, Chain(vector), vector - 1);

  ZeroVfMailbox(hw, vf);
  const UINT32 vsi = vf_info->vsi;
  // These tables are indexed by VSI, not by VF number. Clearing them keeps VLAN membership and RSS
  // settings from carrying over to the next use.
  ZeroRegisters(hw, BRASK_VLAN_TABLE + BRASK_VLAN_TABLE_WORDS * vsi, BRASK_VLAN_TABLE_WORDS);
  ZeroRegisters(hw, BRASK_RSS_RETA + BRASK_RSS_RETA_STRIDE * vsi, BRASK_RSS_RETA_STRIDE);
  ZeroRegisters(hw, BRASK_RSS_KEY + BRASK_RSS_KEY_STRIDE * vsi, BRASK_RSS_KEY_COUNT);
  ZeroRegisters(hw, BRASK_RSS_CTRL + vsi, 1);

  // The queues take the VF's address and enter the maps from the last, so
  // that the VF's first queue appears last.
  for (UINT32 place = queues; place-- > 0;) {
    WriteQueueBaseMac(hw, first + place, vf_info->mac);
    WriteMaps(hw, firstEntry + place, first + place);
  }
  for (UINT32 entry = firstEntry + queues; entry < firstEntry + stride; ++entry)
    WriteMaps(hw, entry, first);
  return BRASK_SUCCESS;
}

// Without a connected mailbox the address goes straight into the VF's first
// queue while the VF's map points elsewhere.
BRASK_STATUS brask_iov_assign_default_mac_vlan_pf(brask_hw* hw, brask_vf_info* vf_info) {
  if (vf_info == nullptr || !VfIndexValid(hw, vf_info->vf_idx)) return BRASK_STATUS_BAD_PARAMETER;
  const UINT16 vf = vf_info->vf_idx;
  // An imposed VLAN is marked with BRASK_VLAN_CLEAR in the message; the VF's address and this word
  // travel in one attribute.
  const UINT32 vlan = vf_info->pf_vid ? (vf_info->pf_vid | BRASK_VLAN_CLEAR) : vf_info->sw_vid;
  UINT32 msg[1 + brask_tlv_attr_size(6) / 4];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_MAC_VLAN);
  brask_tlv_attr_put_mac_vlan(msg, BRASK_MAC_VLAN_MSG_DEFAULT_MAC, vf_info->mac, static_cast<UINT16>(vlan));

  const UINT32 first = brask_vf_queue_index(hw, vf);
  // The VLAN takes effect in queue control whether or not the message can be delivered.
  for (UINT32 queue = first; queue < first + brask_queues_per_pool(hw); ++queue)
    brask_write_reg(hw, Queue(BRASK_TXQCTL, queue), VfQueueControl(vf, vlan));

  const BRASK_STATUS sent = brask_send_msg(hw, &vf_info->mbx, msg);
  // Success or another failure of the mailbox ends here. The register path below is for a mailbox
  // that is not available.
  if (sent != BRASK_MBX_NOT_AVAILABLE) return sent;

  const UINT32 entry = BRASK_TX_QUEUE_MAP + vf * brask_vf_map_stride(hw);
  // Moves just the first transmit entry to queue 0, so the VF cannot reach the queue while its
  // base registers are borrowed.
  brask_write_reg(hw, entry, 0);
  brask_write_reg(hw, Queue(BRASK_TXDCTL, first), 0);
  if (!brask_poll_reg(hw, Queue(BRASK_TXDCTL, first), BRASK_TXDCTL_ENABLE, 0,
                      {kStopPolls + 1, _HwxMicroseconds(kStopPollMicroseconds),
                       HwxPollOrder::kWaitBetween})) {
    // The queue did not stop in time. The map entry is put back and the address is not written, as
    // the queue may still be using its base registers.
    brask_write_reg(hw, entry, first);
    return BRASK_STATUS_DMA_PENDING;
  }
  WriteQueueBaseMac(hw, first, vf_info->mac);
  brask_write_reg(hw, entry, first);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_iov_set_lport_pf(brask_hw* hw, brask_vf_info* vf_info, UINT16 lport_idx,
                                    UINT8 flags) {
  // Base 0x7000 and index 3 give 0x7003. With a mask of 0xFF00 an index of 0x100 leaves the map
  // and is refused, with the VF's record unchanged.
  const auto glort = static_cast<UINT16>((hw->mac.dglort_map & 0xFFFF) + lport_idx);
  if (vf_info == nullptr || !brask_glort_valid_pf(hw, glort)) return BRASK_STATUS_BAD_PARAMETER;
  vf_info->glort = glort;
  // Replaces the flags as a whole, so an enabled mode is dropped unless the caller passes it in.
  vf_info->vf_flags = flags | kLportAssigned;
  return BRASK_SUCCESS;
}

void brask_iov_reset_lport_pf(brask_hw* hw, brask_vf_info* vf_info) {
  if (vf_info == nullptr) return;
  // A port that was not enabled has nothing to delete in the switch, and its VF is not told.
  if (vf_info->vf_flags & kModeBits) {
    hw->mac.ops.update_lport_state(hw, vf_info->glort, 1, FALSE);
    SendVfPortState(hw, vf_info, false);
  }
  // With the flags gone, brask_iov_msg_lport_state_pf refuses the VF until a port is assigned
  // again.
  vf_info->vf_flags = 0;
  vf_info->glort = 0;
}

// Returns a VLAN or a negative status, so callers must test the sign before narrowing the result.
// With pf_vid 10, requests for 0 and 10 give 10 and 20 is refused; without it, 20 is accepted and
// 0 gives sw_vid.
INT32 brask_iov_select_vid(const brask_vf_info* vf_info, UINT16 vid) {
  if (vid == 0) return vf_info->pf_vid ? vf_info->pf_vid : vf_info->sw_vid;
  if (vf_info->pf_vid && vid != vf_info->pf_vid) return BRASK_STATUS_BAD_PARAMETER;
  return vid;
}

UINT8 brask_iov_supported_xcast_mode_pf(const brask_vf_info* vf_info, UINT8 mode) {
  if (mode >= kModeFallbacks.size()) return kXcastModeNone;
  // With capabilities for modes 1 and 3 (0x0A), a request for mode 0 gets 1, and so does one for
  // mode 2, whose row goes 2, 0, 1, 3.
  for (const UINT8 candidate : kModeFallbacks[mode])
    if (candidate == kXcastModeNone || (vf_info->vf_flags & (1u << candidate))) return candidate;
  return kXcastModeNone;
}

// ---------------------------------------------------------------------------
// The virtual functions' messages.

BRASK_STATUS brask_iov_msg_msix_pf(brask_hw* hw, UINT32**, brask_mbx_info* mbx) {
  // The VF's message carries nothing that is read; the PF looks at the vector masks itself.
  return hw->iov.ops.assign_int_moderator(hw, VfOf(mbx)->vf_idx);
}

namespace {

// A VF's VLAN request: one VLAN through the VLAN choice, or a range, which
// needs a trusted VF and no imposed VLAN.
BRASK_STATUS RequestVlan(brask_hw* hw, const brask_vf_info* vf_info, const UINT32* attr) {
  UINT32 request = 0;
  BRASK_STATUS status = brask_tlv_attr_get_value(attr, &request, 4);
  if (status != BRASK_SUCCESS) return status;
  const BOOLEAN set = !(request & BRASK_VLAN_CLEAR);
  request &= ~BRASK_VLAN_CLEAR;
  // The upper half zero means one VLAN. The choice may replace it, as 0 becomes the VF's own VLAN.
  if (request >> 16 == 0) {
    const INT32 vid = brask_iov_select_vid(vf_info, static_cast<UINT16>(request));
    if (vid < 0) return vid;
    request = static_cast<UINT32>(vid);
  } else if (vf_info->pf_vid || !vf_info->trusted) {
    return BRASK_STATUS_BAD_PARAMETER;
  }
  // The table is the VF's own VSI, so the VF cannot name another's. The range limits are checked
  // in the operation called.
  return hw->mac.ops.update_vlan(hw, request, vf_info->vsi, set);
}

// A MAC filter request: the address and the VLAN (bit 15: remove) it carries.
struct FilterRequest {
  UINT8 mac[6];
  UINT16 vid;
  BOOLEAN add;
};
BRASK_STATUS ReadFilter(const brask_vf_info* vf_info, const UINT32* attr, FilterRequest& request) {
  UINT16 vlan = 0;
  const BRASK_STATUS status = brask_tlv_attr_get_mac_vlan(attr, request.mac, &vlan);
  if (status != BRASK_SUCCESS) return status;
  // The flag is removed first, so that asking to remove VLAN 0 still resolves to the VF's own
  // VLAN.
  const INT32 vid = brask_iov_select_vid(vf_info, vlan & ~BRASK_VLAN_CLEAR);
  if (vid < 0) return vid;
  request.vid = static_cast<UINT16>(vid);
  request.add = !(vlan & BRASK_VLAN_CLEAR);
  return BRASK_SUCCESS;
}

// An address of all zeros in the record means the VF may choose its own.
bool ImposesMac(const brask_vf_info* vf_info) {
  return std::any_of(std::begin(vf_info->mac), std::end(vf_info->mac), [](UINT8 byte) { return byte != 0; });
}

}  // namespace

BRASK_STATUS brask_iov_msg_mac_vlan_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx) {
  const brask_vf_info* vf_info = VfOf(mbx);
  // Filters are accepted only while the port is enabled.
  if (!(vf_info->vf_flags & kModeBits)) return BRASK_STATUS_BAD_PARAMETER;

  // The attributes are handled in the order VLAN, unicast, multicast. A refusal ends the message
  // there, and what was applied before it stays.
  if (const UINT32* attr = results[BRASK_MAC_VLAN_MSG_VLAN]) {
    const BRASK_STATUS status = RequestVlan(hw, vf_info, attr);
    if (status != BRASK_SUCCESS) return status;
  }
  if (const UINT32* attr = results[BRASK_MAC_VLAN_MSG_MAC]) {
    FilterRequest request{};
    BRASK_STATUS status = ReadFilter(vf_info, attr, request);
    if (status != BRASK_SUCCESS) return status;
    // With an imposed address the VF may add or remove that one and no other.
    if (ImposesMac(vf_info) && !std::equal(std::begin(request.mac), std::end(request.mac), vf_info->mac))
      return BRASK_STATUS_BAD_PARAMETER;
    status = hw->mac.ops.update_uc_addr(hw, vf_info->glort, request.mac, request.vid, request.add, 0);
    if (status != BRASK_SUCCESS) return status;
  }
  const UINT32* attr = results[BRASK_MAC_VLAN_MSG_MULTICAST];
  if (attr == nullptr) return BRASK_SUCCESS;
  // Multicast filters need mode 0, 1 or 2 (mode 3 takes every frame).
  if (!(vf_info->vf_flags & (kModeEnabled0 | kModeEnabled0 << 1 | kModeEnabled0 << 2)))
    return BRASK_STATUS_BAD_PARAMETER;
  FilterRequest request{};
  const BRASK_STATUS status = ReadFilter(vf_info, attr, request);
  if (status != BRASK_SUCCESS) return status;
  return hw->mac.ops.update_mc_addr(hw, vf_info->glort, request.mac, request.vid, request.add);
}

BRASK_STATUS brask_iov_msg_lport_state_pf(brask_hw* hw, UINT32** results, brask_mbx_info* mbx) {
  brask_vf_info* vf_info = VfOf(mbx);
  if (!(vf_info->vf_flags & kLportAssigned)) return BRASK_STATUS_BAD_PARAMETER;

  // 0 stays for a disable request and leads to the port being deleted below.
  UINT8 state = 0;
  if (const UINT32* attr = results[BRASK_LPORT_STATE_MSG_XCAST_MODE]) {
    UINT8 requested = 0;
    if (brask_tlv_attr_get_value(attr, &requested, 1) != BRASK_SUCCESS) return BRASK_STATUS_BAD_PARAMETER;
    const UINT8 mode = brask_iov_supported_xcast_mode_pf(vf_info, requested);
    state = static_cast<UINT8>(kModeEnabled0 << mode);
    // Asks the switch just for a change; a mode already enabled costs no message.
    if (!(vf_info->vf_flags & state)) {
      const BRASK_STATUS status = hw->mac.ops.update_xcast_mode(hw, vf_info->glort, mode);
      if (status != BRASK_SUCCESS) return status;
    }
  } else if (results[BRASK_LPORT_STATE_MSG_DISABLE] == nullptr) {
    // Enabling starts the port afresh in mode 3, with the VF told it is ready.
    if (vf_info->vf_flags & kModeBits) {
      const BRASK_STATUS status = hw->mac.ops.update_lport_state(hw, vf_info->glort, 1, FALSE);
      // The old port remains: the flags are untouched, and the rate limit and the ready message
      // are repeated.
      if (status != BRASK_SUCCESS) {
        RestoreRateLimit(hw, vf_info);
        SendVfPortState(hw, vf_info, true);
        return status;
      }
    }
    // Clearing the mode bits makes the port count as disabled in the comparison below, which then
    // sends the create message.
    vf_info->vf_flags &= kCapabilityBits;
    RestoreRateLimit(hw, vf_info);
    state = static_cast<UINT8>(kModeEnabled0 << kXcastModePromisc);
    SendVfPortState(hw, vf_info, true);
  }

  const bool wasEnabled = (vf_info->vf_flags & kModeBits) != 0;
  // Creates or deletes the port only when it changes between enabled and disabled. A change from
  // mode 0 to 1 (flags 0x1B to 0x2B) sends neither.
  if (wasEnabled != (state != 0)) {
    const BRASK_STATUS status = hw->mac.ops.update_lport_state(hw, vf_info->glort, 1, state != 0);
    if (status != BRASK_SUCCESS) return status;
  }
  // Stored last, so if the switch request fails the record does not claim the new mode.
  // Capabilities stay as assigned.
  vf_info->vf_flags = static_cast<UINT8>((vf_info->vf_flags & kCapabilityBits) | state);
  return BRASK_SUCCESS;
}

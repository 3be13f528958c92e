// The switch-host family's shared-code API and the services physical and
// virtual functions share.
#include "module6/brask_shared_dispatch.h"

#include <algorithm>
#include <array>

#include "hwx/hwxids.h"
#include "module6/brask_binding.h"

namespace {

// The family's devices and the shared MAC type of each.
struct BraskDevice {
  UINT16 id;
  brask_mac_type type;
};
// Searched by device ID in brask_set_mac_type. A new device needs a row here, and the array size
// has to grow with it.
constexpr std::array<BraskDevice, 4> kDevices = {{
    {HWX_SWITCH_HOST_PF_DEVICE_IDS[0], brask_mac_pf},
    {HWX_SWITCH_HOST_PF_DEVICE_IDS[1], brask_mac_pf},
    {HWX_SWITCH_HOST_PF_DEVICE_IDS[2], brask_mac_pf},
    {HWX_SWITCH_HOST_VF_DEVICE_ID, brask_mac_vf},
}};

// The shared budget of polls for queues to go off, 1 us apart.
constexpr UINT32 kDisablePolls = 1000;
// A read of all ones is taken as a device that no longer answers, not as a register with every bit
// set.
constexpr UINT32 kAllOnes = 0xFFFFFFFF;
constexpr UINT16 kMaxMsixVectors = 256;
// Keeps differences of 48-bit counters within 48 bits, so that a counter that wrapped still yields
// a small positive delta.
constexpr UINT64 k48Bits = 0xFFFFFFFFFFFF;
// The owner tag of a queue's counters: the owner ID with this bit.
constexpr UINT32 kOwnerTagBit = 0x80000000;
// Words the host-state check wants free in the mailbox.
constexpr UINT16 kHostStateWords = 7;

// PCI Express link fields: speeds by code 1-3, widths by lane count, payload
// sizes by code 0-2.
constexpr std::array<brask_bus_speed, 3> kSpeeds = {brask_bus_speed_2500, brask_bus_speed_5000,
                                                    brask_bus_speed_8000};
constexpr std::array<brask_bus_width, 4> kWidths = {
    brask_bus_width_pcie_x1, brask_bus_width_pcie_x2, brask_bus_width_pcie_x4,
    brask_bus_width_pcie_x8};
constexpr std::array<brask_bus_payload, 3> kPayloads = {
    brask_bus_payload_128, brask_bus_payload_256, brask_bus_payload_512};

// Codes start at 1, hence the shift by one into the table: code 2 reads kSpeeds[1], the 5000
// speed. Code 0 and codes above 3 give unknown.
brask_bus_speed SpeedOf(UINT16 link) {
  const UINT16 code = link & BRASK_PCIE_LINK_SPEED;
  return code >= 1 && code <= kSpeeds.size() ? kSpeeds[code - 1] : brask_bus_speed_unknown;
}

// The enumerators equal the lane counts, so the field is cast first and then checked against the
// list: 4 becomes x4, while 16 is not listed and becomes unknown.
brask_bus_width WidthOf(UINT16 link) {
  const auto lanes =
      static_cast<brask_bus_width>((link & BRASK_PCIE_LINK_WIDTH) >> BRASK_PCIE_LINK_WIDTH_SHIFT);
  return std::find(kWidths.begin(), kWidths.end(), lanes) != kWidths.end()
             ? lanes
             : brask_bus_width_unknown;
}

// Code 1 gives 256 bytes; 3 and above lie past the table and give unknown.
brask_bus_payload PayloadOf(UINT16 code) {
  return code < kPayloads.size() ? kPayloads[code] : brask_bus_payload_unknown;
}

// Without the all-ones test a vanished device would show its enable bit set for good, and the wait
// for the queues to go off would use up its whole budget.
BOOLEAN IsBusy(UINT32 value, UINT32 enable) { return value != kAllOnes && (value & enable) != 0; }

// One queue's counters of one direction, read until the queue's owner stays
// the same across the reading, and accumulated only while the owner is the
// one the bases were taken under.
struct QueueCounters {
  UINT32 owner;  // the queue control register holding the owner
  UINT32 ownerMask;
  UINT32 ownerShift;
  UINT32 packets;  // 32-bit register
  UINT32 bytes;    // 48-bit register
  UINT32 drops;    // 32-bit register; 0: none
};

// Reads deltas against the stored bases, adds them to the counts only if the owner is unchanged
// since the last update, then moves the bases in either case. The packet register has 32 bits, so
// packets.base_h is free to hold the owner tag; bytes.base_h is the real upper half of its base. A
// null drops skips the drop counter.
void UpdateQueueCounters(brask_hw* hw, const QueueCounters& regs, brask_hw_stat& packets,
                         brask_hw_stat& bytes, brask_hw_stat* drops) {
  const auto owner = [&] {
    return (brask_read_reg(hw, regs.owner) & regs.ownerMask) >> regs.ownerShift;
  };
  UINT32 id = owner();
  UINT32 previous = 0;
  UINT32 packetDelta = 0;
  UINT32 dropDelta = 0;
  UINT64 byteDelta = 0;
  // If the owner changes during the reading, the deltas could mix the traffic of two owners, so
  // they are read again. The bases do not move inside the loop, so a repeat counts nothing twice.
  do {
    previous = id;
    if (drops != nullptr) dropDelta = brask_read_hw_stats_32b(hw, regs.drops, drops);
    packetDelta = brask_read_hw_stats_32b(hw, regs.packets, &packets);
    if (packetDelta != 0) byteDelta = brask_read_hw_stats_48b(hw, regs.bytes, &bytes);
    id = owner();
  } while (id != previous);

  // The extra bit keeps the tag from ever being 0, the value that marks an unbound queue: owner 0
  // gives 0x80000000.
  const UINT32 tag = id | kOwnerTagBit;
  // After an unbind or a change of owner the tags differ and this update only takes new bases.
  // With base_l 100 and the register at 150, the count stays and base_l becomes 150; a later
  // reading of 170 under the same owner then adds 20.
  if (tag == packets.base_h) {
    packets.count += packetDelta;
    bytes.count += byteDelta;
    if (drops != nullptr) drops->count += dropDelta;
  }
  packets.base_l += packetDelta;
  brask_update_hw_base_48b(&bytes, byteDelta);
  if (drops != nullptr) drops->base_l += dropDelta;
  // Stored last, because the comparison above needs the tag of the previous update.
  packets.base_h = tag;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrappers.

BRASK_STATUS brask_reset_hw(brask_hw* hw) {
  // The wrappers with a status report BRASK_OP_NOT_AVAILABLE when the function's operation table
  // leaves the entry empty, so a caller can tell a missing operation from a failed one.
  return hw->mac.ops.reset_hw ? hw->mac.ops.reset_hw(hw) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_init_hw(brask_hw* hw) {
  return hw->mac.ops.init_hw ? hw->mac.ops.init_hw(hw) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_start_hw(brask_hw* hw) {
  return hw->mac.ops.start_hw ? hw->mac.ops.start_hw(hw) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_stop_hw(brask_hw* hw) {
  return hw->mac.ops.stop_hw ? hw->mac.ops.stop_hw(hw) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_get_bus_info(brask_hw* hw) {
  return hw->mac.ops.get_bus_info ? hw->mac.ops.get_bus_info(hw) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_read_mac_addr(brask_hw* hw) {
  return hw->mac.ops.read_mac_addr ? hw->mac.ops.read_mac_addr(hw) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_configure_dglort_map(brask_hw* hw, brask_dglort_cfg* dglort) {
  return hw->mac.ops.configure_dglort_map ? hw->mac.ops.configure_dglort_map(hw, dglort)
                                          : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_get_fault(brask_hw* hw, int type, brask_fault* fault) {
  return hw->mac.ops.get_fault ? hw->mac.ops.get_fault(hw, type, fault) : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_update_vlan(brask_hw* hw, UINT32 vid, UINT8 idx, BOOLEAN set) {
  return hw->mac.ops.update_vlan ? hw->mac.ops.update_vlan(hw, vid, idx, set)
                                 : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_update_uc_addr(brask_hw* hw, UINT16 lport, const UINT8* mac, UINT16 vid,
                                  BOOLEAN add, UINT8 flags) {
  return hw->mac.ops.update_uc_addr ? hw->mac.ops.update_uc_addr(hw, lport, mac, vid, add, flags)
                                    : BRASK_OP_NOT_AVAILABLE;
}
BRASK_STATUS brask_update_mc_addr(brask_hw* hw, UINT16 lport, const UINT8* mac, UINT16 vid,
                                  BOOLEAN add) {
  return hw->mac.ops.update_mc_addr ? hw->mac.ops.update_mc_addr(hw, lport, mac, vid, add)
                                    : BRASK_OP_NOT_AVAILABLE;
}
BOOLEAN brask_is_slot_appropriate(brask_hw* hw) {
  // A missing check counts as a suitable slot, so only a function that supplies the operation can
  // object.
  return hw->mac.ops.is_slot_appropriate ? hw->mac.ops.is_slot_appropriate(hw) : TRUE;
}
void brask_update_hw_stats(brask_hw* hw, brask_hw_stats* stats) {
  // With no status to return, a missing operation leaves the statistics untouched and the caller
  // is not told; the next two wrappers behave alike.
  if (hw->mac.ops.update_hw_stats) hw->mac.ops.update_hw_stats(hw, stats);
}
void brask_rebind_hw_stats(brask_hw* hw, brask_hw_stats* stats) {
  if (hw->mac.ops.rebind_hw_stats) hw->mac.ops.rebind_hw_stats(hw, stats);
}
void brask_set_dma_mask(brask_hw* hw, UINT64 mask) {
  if (hw->mac.ops.set_dma_mask) hw->mac.ops.set_dma_mask(hw, mask);
}

// ---------------------------------------------------------------------------
// Set-up.

BRASK_STATUS brask_set_mac_type(brask_hw* hw) {
  brask_trace_entry(__func__);
  if (hw->vendor_id != HWX_MAKER_VENDOR_ID) {
    brask_debug("%s: Unsupported vendor id: %x\n\n", __func__, hw->vendor_id);
    return BRASK_STATUS_UNSUPPORTED_DEVICE;
  }
  BRASK_STATUS status = BRASK_SUCCESS;
  const auto device = std::find_if(kDevices.begin(), kDevices.end(),
                                   [&](const BraskDevice& row) { return row.id == hw->device_id; });
  if (device == kDevices.end()) {
    brask_debug("%s: Unsupported device id: %x\n\n", __func__, hw->device_id);
    status = BRASK_STATUS_UNSUPPORTED_DEVICE;
  } else {
    // Written only on a match; on either failure mac.type keeps the value it had before the call.
    hw->mac.type = device->type;
  }
  brask_debug("%s: brask_set_mac_type found mac: %d, returns: %d\n", __func__, hw->mac.type,
              status);
  return status;
}

BRASK_STATUS brask_init_ops_generic(brask_hw* hw) {
  brask_trace_entry(__func__);
  // Marks the logical port map as not yet received, which makes brask_get_host_state_generic ask
  // for it and hold back readiness until it is set.
  hw->mac.dglort_map = BRASK_DGLORTMAP_NONE;
  hw->mac.ops.get_bus_info = brask_get_bus_info_generic;
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start, stop and queues.

BRASK_STATUS brask_start_hw_generic(brask_hw* hw) {
  brask_trace_entry(__func__);
  // From here on queue 0 is expected to be on: brask_get_host_state_generic answers a disabled
  // queue 0 with a reset request while this is set.
  hw->mac.tx_ready = TRUE;
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_stop_hw_generic(brask_hw* hw) {
  brask_trace_entry(__func__);
  // Covers max_queues, not just the queues in use, and passes on BRASK_STATUS_QUEUES_PENDING if
  // some do not go off in time.
  return brask_disable_queues_generic(hw, hw->mac.max_queues);
}

BRASK_STATUS brask_disable_queues_generic(brask_hw* hw, UINT16 q_cnt) {
  brask_trace_entry(__func__);
  // Cleared before any queue is switched off, so that the host-state check does not take the
  // deliberately disabled queue 0 for a reason to reset.
  hw->mac.tx_ready = FALSE;
  // Without mapped registers there is nothing to switch off, which counts as success.
  if (hw->hw_addr == nullptr) return BRASK_SUCCESS;
  for (UINT32 queue = 0; queue < q_cnt; ++queue) {
    brask_clear_bits(hw, BRASK_QUEUE_REG(BRASK_TXDCTL, queue), BRASK_TXDCTL_ENABLE);
    brask_clear_bits(hw, BRASK_QUEUE_REG(BRASK_RXQCTL, queue), BRASK_RXQCTL_ENABLE);
  }
  // Pushes the posted writes out to the device, so that the delay starts after the disables and
  // not while they are still on their way.
  brask_write_flush(hw);
  brask_usec_delay(1);

  // One budget for all queues: each look passes the queues that are off (or
  // read all ones: gone) and ends at the first still on, which costs a poll
  // and is read again at the next look.
  UINT32 queue = 0;
  // With queues 0-2 off and 3 still on, a look returns false with queue at 3, and the next one
  // starts there without reading 0-2 again.
  const auto allOff = [&] {
    for (; queue < q_cnt; ++queue)
      if (IsBusy(brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TXDCTL, queue)), BRASK_TXDCTL_ENABLE) ||
          IsBusy(brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_RXQCTL, queue)), BRASK_RXQCTL_ENABLE))
        return false;
    return true;
  };
  // The waits add up to about 1 ms for all queues together, however many there are. Running out
  // means some queue may still be active.
  return _HwxPollFor({kDisablePolls, _HwxMicroseconds(1), HwxPollOrder::kWaitBetween}, allOff)
             ? BRASK_SUCCESS
             : BRASK_STATUS_QUEUES_PENDING;
}

UINT16 brask_get_pcie_msix_count_generic(brask_hw* hw) {
  brask_trace_entry(__func__);
  const UINT16 control = brask_read_pci_cfg_word(hw, BRASK_PCIE_MSIX_CONTROL);
  // The table size field holds the number of vectors less one: 31 means 32 vectors. The cap also
  // bounds a read of all ones from a device that is gone.
  return std::min<UINT16>((control & BRASK_PCIE_MSIX_TABLE_SIZE) + 1, kMaxMsixVectors);
}

BRASK_STATUS brask_get_bus_info_generic(brask_hw* hw) {
  brask_trace_entry(__func__);
  // The capability registers say what the device could do, the status and control registers
  // further down what is in force now; comparing bus_caps with bus shows a link running below its
  // ability.
  const UINT16 linkCaps = brask_read_pci_cfg_word(hw, BRASK_PCIE_LINK_CAPS);
  hw->bus_caps.width = WidthOf(linkCaps);
  hw->bus_caps.speed = SpeedOf(linkCaps);
  hw->bus_caps.payload = PayloadOf(brask_read_pci_cfg_word(hw, BRASK_PCIE_DEVICE_CAPS) &
                                   BRASK_PCIE_DEVICE_CAPS_PAYLOAD);
  const UINT16 linkStatus = brask_read_pci_cfg_word(hw, BRASK_PCIE_LINK_STATUS);
  hw->bus.width = WidthOf(linkStatus);
  hw->bus.speed = SpeedOf(linkStatus);
  // The payload in force sits higher up in the control register and has to be shifted down, while
  // the capability field above already starts at bit 0.
  hw->bus.payload = PayloadOf((brask_read_pci_cfg_word(hw, BRASK_PCIE_DEVICE_CONTROL) &
                               BRASK_PCIE_DEVICE_CONTROL_PAYLOAD) >>
                              BRASK_PCIE_DEVICE_CONTROL_PAYLOAD_SHIFT);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Host state.

BRASK_STATUS brask_get_host_state_generic(brask_hw* hw, BOOLEAN* host_ready) {
  brask_trace_entry(__func__);
  brask_mac_info& mac = hw->mac;
  brask_mbx_info& mbx = hw->mbx;
  // Read once, so that the tests below all judge the same value, even if processing the mailbox
  // changes the queue.
  const UINT32 txdctl = brask_read_reg(hw, BRASK_QUEUE_REG(BRASK_TXDCTL, 0));
  mbx.ops.process(hw, &mbx);

  BRASK_STATUS status = BRASK_SUCCESS;
  const BOOLEAN queueOn = (txdctl & BRASK_TXDCTL_ENABLE) != 0;
  // get_host_state means the host state still has to be established. A queue that is off or
  // unreadable sets it again, even after an earlier success.
  if (txdctl == kAllOnes || !queueOn) mac.get_host_state = TRUE;
  // An all-ones read skips this block: the call then returns success with host_ready false. A
  // running queue with nothing outstanding skips it too and stays ready.
  if (txdctl != kAllOnes && (!queueOn || mac.get_host_state)) {
    // Either the queue went off although the function had been started, or the mailbox has no
    // timeout left; both call for a reset rather than more waiting.
    if ((mac.tx_ready && !queueOn) || mbx.timeout == 0) {
      status = BRASK_STATUS_RESET_REQUESTED;
    } else if (mbx.ops.tx_ready(&mbx, kHostStateWords)) {
      // Without a map this call only requests one and leaves host_ready false, so readiness takes
      // a later call that finds the map set.
      if (mac.dglort_map != BRASK_DGLORTMAP_NONE)
        mac.get_host_state = FALSE;
      else if (mac.ops.request_lport_map != nullptr)
        status = mac.ops.request_lport_map(hw);
    }
  }
  *host_ready = !mac.get_host_state;
  return status;
}

// ---------------------------------------------------------------------------
// Statistics counters.

UINT32 brask_read_hw_stats_32b(brask_hw* hw, UINT32 reg, brask_hw_stat* stat) {
  // Unsigned arithmetic survives one wrap: base 0xFFFFFFF0 and a reading of 0x10 give 0x20. More
  // than one wrap between two updates cannot be seen.
  const UINT32 delta = brask_read_reg(hw, reg) - stat->base_l;
  // Clears the owner tag kept in a packet counter's base_h, so UpdateQueueCounters finds no match
  // and leaves out whatever was read without mapped registers.
  if (hw->hw_addr == nullptr) stat->base_h = 0;
  return delta;
}

UINT64 brask_read_hw_stats_48b(brask_hw* hw, UINT32 reg, brask_hw_stat* stat) {
  // The two halves are separate reads, so the upper one is read again until it holds still.
  // Otherwise a step from 0x1FFFFFFFF to 0x200000000 between the reads could pair upper 1 with
  // lower 0.
  UINT32 high = brask_read_reg(hw, reg + 1);
  UINT32 previous = 0;
  UINT32 low = 0;
  do {
    previous = high;
    low = brask_read_reg(hw, reg);
    high = brask_read_reg(hw, reg + 1);
  } while (high != previous);
  const UINT64 value = UINT64{high} << 32 | low;
  const UINT64 base = UINT64{stat->base_h} << 32 | stat->base_l;
  // The mask handles the wrap at 48 bits: base 0xFFFFFFFFFFFF and value 4 give 5. The caller moves
  // the base, not this function.
  return (value - base) & k48Bits;
}

void brask_update_hw_base_48b(brask_hw_stat* stat, UINT64 delta) {
  if (delta == 0) return;
  const UINT64 low = UINT64{stat->base_l} + delta;
  stat->base_l = static_cast<UINT32>(low);
  // Adds the upper bits of the delta and the carry together. The base may grow past 48 bits, which
  // does no harm because brask_read_hw_stats_48b masks the difference.
  stat->base_h += static_cast<UINT32>(low >> 32);
}

void brask_update_hw_stats_tx_q(brask_hw* hw, brask_hw_stats_q* q, UINT32 idx) {
  // The transmit owner field needs no shift, and the closing 0 stands for the absent drop
  // register, matching the null pointer passed below.
  const QueueCounters regs = {BRASK_QUEUE_REG(BRASK_TXQCTL, idx),
                              BRASK_TXQCTL_OWNER,
                              0,
                              BRASK_QUEUE_REG(BRASK_QPTC, idx),
                              BRASK_QUEUE_REG(BRASK_QBTC, idx),
                              0};
  UpdateQueueCounters(hw, regs, q->tx_packets, q->tx_bytes, nullptr);
}

void brask_update_hw_stats_rx_q(brask_hw* hw, brask_hw_stats_q* q, UINT32 idx) {
  const QueueCounters regs = {
      BRASK_QUEUE_REG(BRASK_RXQCTL, idx), BRASK_RXQCTL_OWNER,
      BRASK_RXQCTL_OWNER_SHIFT,           BRASK_QUEUE_REG(BRASK_QPRC, idx),
      BRASK_QUEUE_REG(BRASK_QBRC, idx),   BRASK_QUEUE_REG(BRASK_QPRDC, idx)};
  UpdateQueueCounters(hw, regs, q->rx_packets, q->rx_bytes, &q->rx_drops);
}

// The array is indexed by the hardware queue number, not from idx, so q has to reach entry idx +
// count - 1.
void brask_update_hw_stats_q(brask_hw* hw, brask_hw_stats_q* q, UINT32 idx, UINT32 count) {
  for (UINT32 queue = idx; queue < idx + count; ++queue) {
    brask_update_hw_stats_tx_q(hw, &q[queue], queue);
    brask_update_hw_stats_rx_q(hw, &q[queue], queue);
  }
}

// Drops only the owner tags; the accumulated counts stay. The next update of each queue takes
// fresh bases before counting resumes. The byte counters are left alone, since their base_h is
// part of the value.
void brask_unbind_hw_stats_q(brask_hw_stats_q* q, UINT32 idx, UINT32 count) {
  for (UINT32 queue = idx; queue < idx + count; ++queue) {
    q[queue].tx_packets.base_h = 0;
    q[queue].rx_packets.base_h = 0;
  }
}

// ---------------------------------------------------------------------------
// MAC addresses and messages.

BOOLEAN brask_is_valid_unicast(const UINT8* mac) {
  // Bit 0 of the first byte marks group addresses, so multicast and broadcast fail here, and the
  // second test rejects the all-zero address.
  return (mac[0] & 1) == 0 && std::any_of(mac, mac + 6, [](UINT8 byte) { return byte != 0; });
}

// Packs an address into a low and a high word: 02:11:22:33:44:55 gives 0x33445500 and the marker
// combined with 0x021122. An invalid address gives two zeros without the marker, so a reader can
// tell that none is stored.
brask_queue_base_mac brask_encode_queue_base_mac(const UINT8* mac) {
  if (!brask_is_valid_unicast(mac)) return {0, 0};
  return {UINT32{mac[3]} << 24 | UINT32{mac[4]} << 16 | UINT32{mac[5]} << 8,
          BRASK_TDBAH_MAC_MARKER | UINT32{mac[0]} << 16 | UINT32{mac[1]} << 8 | mac[2]};
}

BRASK_STATUS brask_send_msg(brask_hw* hw, brask_mbx_info* mbx, const UINT32* msg) {
  // A mailbox without an enqueue operation gets its own status, distinct from the
  // BRASK_OP_NOT_AVAILABLE of the wrappers above.
  return mbx->ops.enqueue_tx ? mbx->ops.enqueue_tx(hw, mbx, msg) : BRASK_MBX_NOT_AVAILABLE;
}

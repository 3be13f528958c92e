// The 10G family's virtual functions in the shared code. Every register
// offset here is one of the virtual function's own space: the record's
// adapter (back) is the virtual function's, and its register access
// translates each offset once, with the function's own number, into the
// physical function's register that serves it.
#include "module3/merx_vf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_mbx.h"
#include "module3/merx_rx_addr.h"
#include "pfvfmbx_i.h"

namespace {

// ---------------------------------------------------------------------------
// The register map.

constexpr INT32 kVfCount = 64;

// Registers of the VF space from first to last (4 apart) served by the PF's
// registers from pf_base, plus stride for each VF number, or for each pool
// number where the register belongs to the VF's pool rather than to the
// function.
enum class Indexed { kByVf, kByPool };
// Both first and last are inclusive, and a one-register row has them equal. A stride of 0 makes
// every VF number share the one PF register.
struct MapRow {
  UINT32 first;
  UINT32 last;
  UINT32 pf_base;
  UINT32 stride;
  Indexed by = Indexed::kByVf;
};
// The ranges do not overlap, so the order of the rows does not matter. Some rows, such as 0x101C,
// lie inside the first queue block's range, which is why this table is searched before the queue
// blocks.
constexpr MapRow kMapRows[] = {
    {0x0000, 0x0000, 0x0300, 4},                        // VF control
    {0x0008, 0x0008, 0x0008, 0},                        // status
    {0x0010, 0x0010, 0x42A4, 0},                        // link status
    {0x0048, 0x0048, 0x0048, 0},                        //
    {0x0100, 0x0100, 0x0B00, 4},                        // interrupt cause
    {0x0104, 0x0104, 0x0C00, 4},                        // interrupt cause set
    {0x0108, 0x0108, 0x0D00, 4},                        // interrupt mask set
    {0x010C, 0x010C, 0x0E00, 4},                        // interrupt mask clear
    {0x0110, 0x0110, 0x0F00, 4},                        // interrupt auto clear
    {0x0114, 0x0114, 0x4D00, 4},                        //
    {0x0140, 0x0140, 0x4E00, 4},                        //
    {0x0200, 0x023C, 0x13000, 0x40},                    // mailbox memory, all 16 dwords
    {0x02FC, 0x02FC, 0x4C00, 4},                        // VF mailbox control
    {0x0300, 0x0300, 0xEA00, 4, Indexed::kByPool},      // receive split types
    {0x101C, 0x101C, 0x101C, 0x40, Indexed::kByPool},   // received packets
    {0x1020, 0x1020, 0x1020, 0x40, Indexed::kByPool},   // received octets, low
    {0x1024, 0x1024, 0xD020, 0x40, Indexed::kByPool},   // received octets, high
    {0x1034, 0x1034, 0xD01C, 0x40, Indexed::kByPool},   // received multicast packets
    {0x201C, 0x201C, 0x8300, 4, Indexed::kByPool},      // transmitted packets
    {0x2020, 0x2020, 0x8400, 8, Indexed::kByPool},      // transmitted octets, low
    {0x2024, 0x2024, 0x8404, 8, Indexed::kByPool},      // transmitted octets, high
    {0x3190, 0x3190, 0x3190, 0},                        //
};

// A VF's queue blocks (0x40 apart from base): the registers of a block that
// map to the same register of queue i of the VF's pool p, the PF's queue
// 4·p + i.
struct QueueBlock {
  // The block range is half open: base belongs to it and end does not, so 0x2000 falls in the
  // transmit block and not in the receive one.
  UINT32 base;
  UINT32 end;
  // Sized for the longer list. A shorter one is padded with zeros, and count keeps the padding out
  // of the search.
  std::array<UINT32, 9> deltas;
  UINT32 count;
  // Takes the PF's absolute queue number, not the VF's own, and gives the start of that queue's
  // registers.
  UINT32 (*pf_block)(UINT32 queue);
};
constexpr QueueBlock kQueueBlocks[] = {
    {0x1000, 0x2000, {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x28}, 8, MERX_RX_QUEUE_BLOCK},
    {0x2000,
     0x3000,
     {0x00, 0x04, 0x08, 0x0C, 0x10, 0x18, 0x28, 0x38, 0x3C},
     9,
     MERX_TX_QUEUE_BLOCK},
};
constexpr UINT32 kQueueBlockSize = 0x40;

// Whether the VF number has a pool: the pools after the PF's are the VFs'.
constexpr bool HasPool(UINT32 vf_number) { return MERX_VF_POOL(vf_number) < MERX_SRIOV_POOLS; }

// The PF register of a queue-block register; nothing for offsets no block
// maps.
std::optional<UINT32> QueueRegister(UINT32 offset, UINT32 vf_number) {
  for (const QueueBlock& block : kQueueBlocks) {
    // At most one block can hold the offset, so a delta missing from that block's list can end the
    // search at once.
    if (offset < block.base || offset >= block.end) continue;
    const UINT32 queue = (offset - block.base) / kQueueBlockSize;
    const UINT32 delta = (offset - block.base) % kQueueBlockSize;
    const auto last = block.deltas.begin() + block.count;
    // This test comes before the queue limit, so an unlisted delta counts as unmapped whatever its
    // queue. Offset 0x111C is queue 4, delta 0x1C, and gives nothing, while 0x1118 is queue 4,
    // delta 0x18, which is listed and goes on to the limit below.
    if (std::find(block.deltas.begin(), last, delta) == last) return std::nullopt;
    // A mapped register that this VF does not own gives MERX_VF_REG_NONE rather than nothing.
    // Without the limit, a queue number past the VF's last would reach into the next pool's
    // queues.
    if (queue >= MERX_VF_QUEUES || !HasPool(vf_number)) return MERX_VF_REG_NONE;
    // Offset 0x1058 is queue 1, delta 0x18: for a VF in pool p it becomes the receive block of PF
    // queue 4p + 1, plus 0x18.
    return block.pf_block(MERX_VF_QUEUES * MERX_VF_POOL(vf_number) + queue) + delta;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Messages.

constexpr UINT16 kMailbox = 0;
// Byte 4 is the start of dword 1, just after the header. The six address bytes fill dword 1 and
// half of dword 2, so a message with an address takes three dwords.
constexpr UINT32 kMacAddressByte = 4;  // where a message carries a MAC address
// Header, two dwords of address, then the multicast filter type in dword 3.
constexpr UINT32 kResetReplyDwords = 4;
constexpr UINT32 kFilterTypeDword = 3;

constexpr UINT32 Header(UINT32 type, UINT32 info = 0) {
  return type | merx_prep_field(info, MERX_VT_MSGINFO);
}
// A reply header with its clear-to-send bit masked off.
constexpr UINT32 Masked(UINT32 header) { return header & ~MERX_VT_MSGTYPE_CTS; }

// ---------------------------------------------------------------------------
// Reset and link.

// What a reset leaves in each of the VF's queues.
struct QueueDefault {
  // Turns a VF queue number and a register offset within the queue into a VF-space offset, so one
  // loop can write both receive and transmit rows.
  UINT32 (*reg)(UINT32 queue, UINT32 reg);
  UINT32 offset;
  UINT32 value;
};
constexpr QueueDefault kQueueDefaults[] = {
    {MERX_VFRX, MERX_VF_HEAD, 0},
    {MERX_VFRX, MERX_VF_TAIL, 0},
    {MERX_VFRX, MERX_VF_DESC_CTRL, 0},
    {MERX_VFRX, MERX_VF_SRRCTL, MERX_VF_SRRCTL_RESET},
    {MERX_VFTX, MERX_VF_HEAD, 0},
    {MERX_VFTX, MERX_VF_TAIL, 0},
    {MERX_VFTX, MERX_VF_DESC_CTRL, 0},
    {MERX_VFTX, MERX_VF_TDWBAH, 0},
    {MERX_VFTX, MERX_VF_TDWBAL, 0},
    {MERX_VFRX, MERX_VF_DCA_CTRL, MERX_VF_RX_DCA_CTRL_RESET},
    {MERX_VFTX, MERX_VF_DCA_CTRL, MERX_VF_TX_DCA_CTRL_RESET},
};

// Together with the 5 microsecond interval this bounds the polling at about 1 millisecond.
constexpr UINT32 kResetChecks = 200;
constexpr UINT32 kResetCheckMicroseconds = 5;

// The link speed that the link status's speed field gives, by MAC type.
enum class AltSpeed { kNone, kT315NonStandard, kLaterNonStandard, kLater };
// The speed is used unless the condition in alt holds for the MAC type and link status, in which
// case alt_speed replaces it.
struct LinkSpeedRow {
  UINT32 field;
  merx_link_speed speed;
  merx_link_speed alt_speed;
  AltSpeed alt;
};
constexpr LinkSpeedRow kLinkSpeeds[] = {
    {MERX_LINKS_SPEED_100M, MERX_LINK_SPEED_100_FULL, MERX_LINK_SPEED_5GB_FULL,
     AltSpeed::kT315NonStandard},
    {MERX_LINKS_SPEED_1G, MERX_LINK_SPEED_1GB_FULL, MERX_LINK_SPEED_1GB_FULL, AltSpeed::kNone},
    {MERX_LINKS_SPEED_10G, MERX_LINK_SPEED_10GB_FULL, MERX_LINK_SPEED_2_5GB_FULL,
     AltSpeed::kLaterNonStandard},
    {0, MERX_LINK_SPEED_UNKNOWN, MERX_LINK_SPEED_10_FULL, AltSpeed::kLater},
};

// The later-type tests compare enum values, so they depend on merx_mac_type listing newer MACs
// after merx_mac_T314_vf. A type inserted before or after that point changes which speeds are
// reported.
bool UsesAltSpeed(AltSpeed alt, merx_mac_type type, UINT32 links) {
  const bool non_standard = (links & MERX_LINKS_SPEED_NON_STD) != 0;
  switch (alt) {
    case AltSpeed::kT315NonStandard:
      return type == merx_mac_T315 && non_standard;
    case AltSpeed::kLaterNonStandard:
      return type > merx_mac_T314_vf && non_standard;
    case AltSpeed::kLater:
      return type > merx_mac_T314_vf;
    case AltSpeed::kNone:
      break;
  }
  return false;
}

// The speed field alone picks the row; the whole link status is still passed on, because the
// non-standard bit lies outside what the row matches. A field with no row gives an unknown speed.
merx_link_speed LinkSpeed(merx_mac_type type, UINT32 links) {
  const UINT32 field = links & MERX_LINKS_SPEED_MASK;
  for (const LinkSpeedRow& row : kLinkSpeeds)
    if (row.field == field) return UsesAltSpeed(row.alt, type, links) ? row.alt_speed : row.speed;
  return MERX_LINK_SPEED_UNKNOWN;
}

}  // namespace

// ---------------------------------------------------------------------------
// The register map.

UINT32 merx_virt_get_mac_register_offset(UINT32 offset, INT32 vf_number) {
  // Checked before the cast, since a negative number would turn into a huge unsigned one and yield
  // a meaningless register.
  if (vf_number < 0 || vf_number >= kVfCount) return MERX_VF_REG_NONE;
  const auto vf = static_cast<UINT32>(vf_number);
  for (const MapRow& row : kMapRows) {
    // Only dword-aligned offsets match a row, so 0x0202 is not taken as mailbox memory.
    if (offset < row.first || offset > row.last || (offset - row.first) % 4 != 0) continue;
    // Offset 0x0204 for VF 3 gives 0x13000 + 4 + 0x40 * 3 = 0x130C4.
    if (row.by == Indexed::kByVf) return row.pf_base + (offset - row.first) + row.stride * vf;
    // Needed for pool rows only: a VF number without a pool still gets its control, interrupt and
    // mailbox registers from the rows above.
    if (!HasPool(vf)) return MERX_VF_REG_NONE;
    return row.pf_base + (offset - row.first) + row.stride * MERX_VF_POOL(vf);
  }
  // An offset that neither table maps is returned unchanged, while MERX_VF_REG_NONE from the queue
  // lookup is a value and passes through as it is.
  return QueueRegister(offset, vf).value_or(offset);
}

// ---------------------------------------------------------------------------
// Set-up.

MERX_STATUS merx_init_ops_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_mac_operations& mac = hw->mac.ops;
  mac.init_hw = merx_init_hw_vf;
  mac.reset_hw = merx_reset_hw_vf;
  mac.start_hw = merx_start_hw_vf;
  mac.get_mac_addr = merx_get_mac_addr_vf;
  mac.stop_adapter = merx_stop_adapter_vf;
  mac.setup_link = merx_setup_mac_link_vf;
  mac.check_link = merx_check_mac_link_vf;
  mac.set_rar = merx_set_rar_vf;
  mac.set_uc_addr = merxvf_set_uc_addr_vf;
  mac.update_mc_addr_list = merx_update_mc_addr_list_vf;
  mac.set_vfta = merx_set_vfta_vf;
  // The null entries overwrite whatever an earlier set-up put there, so none of these operations
  // keeps another function's pointer.
  mac.clear_hw_cntrs = nullptr;
  mac.get_media_type = nullptr;
  mac.get_bus_info = nullptr;
  mac.get_link_capabilities = nullptr;
  mac.init_rx_addrs = nullptr;
  mac.enable_mc = nullptr;
  mac.disable_mc = nullptr;
  mac.clear_vfta = nullptr;
  // These limits steer the queue loops in merx_stop_adapter_vf; the reset works through
  // MERX_VF_QUEUES queues instead.
  hw->mac.max_tx_queues = 1;
  hw->mac.max_rx_queues = 1;
  hw->mac.is_fpga = true;
  hw->mbx.ops.init_params = merx_init_mbx_params_vf;
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Start, stop, reset.

MERX_STATUS merx_start_hw_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->adapter_stopped = false;
  return MERX_SUCCESS;
}

// The status returned is that of the start alone. The address copied into mac.addr is of use only
// once perm_addr is filled, which here happens in merx_reset_hw_vf, so the reset has to come
// first.
MERX_STATUS merx_init_hw_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_start_hw(hw);
  merx_get_mac_addr(hw, hw->mac.addr);
  return status;
}

// Copies the cached permanent address without asking the PF. The buffer must hold
// MERX_ETH_LENGTH_OF_ADDRESS bytes.
MERX_STATUS merx_get_mac_addr_vf(merx_hw* hw, UINT8* mac_addr) {
  merx_trace_entry(__func__);
  std::memcpy(mac_addr, hw->mac.perm_addr, MERX_ETH_LENGTH_OF_ADDRESS);
  return MERX_SUCCESS;
}

// Interrupts are masked before the queues are stopped, so that stopping them raises none. The
// adapter stays marked as stopped until merx_start_hw_vf runs.
MERX_STATUS merx_stop_adapter_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->adapter_stopped = true;
  merx_write_reg(hw, MERX_VFEIMC, MERX_VFEIMC_ALL);
  // The value is dropped; the read is made for its effect on the cause register, after the mask is
  // in place so that no new interrupt follows.
  merx_read_reg(hw, MERX_VFEICR);
  // Transmit queues get a plain write, which leaves the flush bit as the only one set, while the
  // receive loop below clears just the enable bit and keeps the other settings.
  for (UINT32 i = 0; i < hw->mac.max_tx_queues; ++i)
    merx_write_reg(hw, MERX_VFTX(i, MERX_VF_DESC_CTRL), MERX_TXDCTL_SWFLSH);
  for (UINT32 i = 0; i < hw->mac.max_rx_queues; ++i)
    merx_clear_bits(hw, MERX_VFRX(i, MERX_VF_DESC_CTRL), MERX_RXDCTL_ENABLE);
  merx_write_reg(hw, MERX_VFPSRTYPE, 0);
  // Pushes the writes out to the device before the delay starts; otherwise part of the wait could
  // pass before they arrive.
  merx_write_flush(hw);
  merx_msec_delay(2);
  return MERX_SUCCESS;
}

// Returns how many checks in a row still showed a reset, stopping at the first that did not. A
// result equal to checks means the reset was showing to the end; 0 means the first check was
// already clear.
UINT32 merx_vf_reset_checks(merx_hw* hw, UINT32 checks) {
  UINT32 shown = 0;
  _HwxPollFor({checks, merx_usec(kResetCheckMicroseconds), merx_poll_order::kReadThenWait}, [&] {
    // The sense is inverted: MERX_SUCCESS means that a reset was seen, so any other status ends
    // the polling.
    if (merx_check_for_rst(hw, kMailbox) != MERX_SUCCESS) return true;
    ++shown;
    return false;
  });
  return shown;
}

// The VF's own queues only: the next VF's follow them in the PF's blocks.
MERX_STATUS merx_reset_hw_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_stop_adapter(hw);
  merx_debug("%s: Issuing a function level reset to MAC\n", __func__);
  if (!hw->mac.is_fpga) {
    merx_write_reg(hw, MERX_VFCTRL, MERX_CTRL_RST);
    merx_write_flush(hw);
  }
  merx_msec_delay(50);
  // All 200 checks saw the reset, so the function gives up before touching the queues or the
  // mailbox.
  if (merx_vf_reset_checks(hw, kResetChecks) == kResetChecks) return MERX_ERR_RESET_FAILED;

  merx_write_reg(hw, MERX_VFPSRTYPE, 0);
  for (UINT32 queue = 0; queue < MERX_VF_QUEUES; ++queue)
    for (const QueueDefault& row : kQueueDefaults)
      merx_write_reg(hw, row.reg(queue, row.offset), row.value);
  merx_write_flush(hw);

  constexpr UINT32 kResetTimeout = 2000;
  // merx_check_mac_link_vf takes a zero timeout as a reason not to report the link up, so setting
  // it here also ends that state.
  hw->mbx.timeout = kResetTimeout;
  UINT32 msg[MERX_VFMAILBOX_SIZE] = {Header(MERX_VF_RESET)};
  merx_write_posted_mbx(hw, msg, 1, kMailbox);
  merx_msec_delay(10);
  // The reply lands in the request's buffer, so from here on msg[0] is the PF's header.
  const MERX_STATUS status = merx_read_posted_mbx(hw, msg, kResetReplyDwords, kMailbox);
  if (status != MERX_SUCCESS) return status;
  // An ACK brings a permanent address. A NACK is accepted too but leaves perm_addr as it was, and
  // any other header, even one with extra bits set, is an error.
  if (msg[0] == (MERX_VF_RESET | MERX_VT_MSGTYPE_ACK)) {
    _HwxMailboxGetBytes(msg, kMacAddressByte, hw->mac.perm_addr, MERX_ETH_LENGTH_OF_ADDRESS);
  } else if (msg[0] != (MERX_VF_RESET | MERX_VT_MSGTYPE_NACK)) {
    return MERX_ERR_INVALID_MAC_ADDR;
  }
  // Taken from the reply after an ACK and a NACK alike.
  hw->mac.mc_filter_type = static_cast<INT32>(msg[kFilterTypeDword]);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Link.

MERX_STATUS merx_setup_mac_link_vf(merx_hw*, merx_link_speed, bool) {
  merx_trace_entry(__func__);
  return MERX_SUCCESS;
}

// get_link_status means that the link still has to be confirmed, and link_up is always its inverse
// on return. The flag clears only when the link bit is up, a clear-to-send message has arrived and
// the mailbox timeout is not zero; until then each call checks again.
MERX_STATUS merx_check_mac_link_vf(merx_hw* hw, merx_link_speed* speed, bool* link_up, bool) {
  merx_trace_entry(__func__);
  merx_mac_info& mac = hw->mac;
  if (merx_check_for_rst(hw, kMailbox) == MERX_SUCCESS || hw->mbx.timeout == 0) {
    mac.get_link_status = true;
  } else if (!mac.get_link_status) {
    *link_up = true;
    // The link was confirmed earlier and no reset has come since, so no register is read for it
    // and the caller's speed is left untouched.
    return MERX_SUCCESS;
  }
  // Reads the flag at the moment of the return, so any change to get_link_status must come before
  // the call.
  const auto report = [&](MERX_STATUS status) {
    *link_up = !mac.get_link_status;
    return status;
  };
  UINT32 links = merx_read_reg(hw, MERX_VFLINKS);
  if ((links & MERX_LINKS_UP) == 0) return report(MERX_SUCCESS);
  // The T312's VF reads the link again: down on any reread is down.
  constexpr UINT32 kRereads = 5;
  // The poll waits for the up bit to go clear, so a hit means the link dropped. A steady link
  // costs all five waits, about 500 microseconds.
  if (mac.type == merx_mac_T312_vf &&
      merx_poll_reg(hw,
                    {MERX_VFLINKS, MERX_LINKS_UP, 0, kRereads, merx_usec(100),
                     merx_poll_order::kWaitThenRead},
                    &links))
    return report(MERX_SUCCESS);
  *speed = LinkSpeed(mac.type, links);

  UINT32 in_msg = 0;
  // No message is not an error: the link is reported down with success, and the next call tries
  // again. The speed has already been stored by then.
  if (merx_read_mbx(hw, &in_msg, 1, kMailbox) != MERX_SUCCESS) return report(MERX_SUCCESS);
  // Without clear-to-send the link stays down; only a NACK turns that into a failure.
  if ((in_msg & MERX_VT_MSGTYPE_CTS) == 0)
    return report((in_msg & MERX_VT_MSGTYPE_NACK) != 0 ? -1 : MERX_SUCCESS);
  if (hw->mbx.timeout == 0) return report(-1);
  mac.get_link_status = false;
  return report(MERX_SUCCESS);
}

// ---------------------------------------------------------------------------
// Messages.

MERX_STATUS merxvf_write_msg_read_ack(merx_hw* hw, UINT32* msg, UINT32* reply, UINT16 size) {
  const MERX_STATUS status = merx_write_posted_mbx(hw, msg, size, kMailbox);
  if (status != MERX_SUCCESS) return status;
  return merx_read_posted_mbx(hw, reply, size, kMailbox);
}

// Only the address is used; the index and the two last arguments are ignored.
MERX_STATUS merx_set_rar_vf(merx_hw* hw, UINT32, UINT8* addr, UINT32, UINT32) {
  merx_trace_entry(__func__);
  UINT32 msg[3] = {Header(MERX_VF_SET_MAC_ADDR)};
  _HwxMailboxPutBytes(msg, kMacAddressByte, addr, MERX_ETH_LENGTH_OF_ADDRESS);
  const MERX_STATUS status = merxvf_write_msg_read_ack(hw, msg, msg, 3);
  if (status != MERX_SUCCESS) return status;
  // The clear-to-send bit may accompany any reply, so it is masked off before the comparison.
  // Anything but a refusal counts as success.
  if (Masked(msg[0]) != (MERX_VF_SET_MAC_ADDR | MERX_VT_MSGTYPE_NACK)) return MERX_SUCCESS;
  // After a refusal the current address goes back to the permanent one, so that mac.addr does not
  // keep an address the PF turned down.
  std::memcpy(hw->mac.addr, hw->mac.perm_addr, MERX_ETH_LENGTH_OF_ADDRESS);
  return MERX_ERR_MBX;
}

MERX_STATUS merxvf_set_uc_addr_vf(merx_hw* hw, UINT32 index, UINT8* addr) {
  merx_trace_entry(__func__);
  // Kept apart from msg because the reply overwrites msg[0], and the refusal test below needs the
  // original type and index.
  const UINT32 header = Header(MERX_VF_SET_MACVLAN, index);
  UINT32 msg[3] = {header};
  // With a null address the message still goes out, its address bytes zero from the
  // initialisation.
  if (addr != nullptr) _HwxMailboxPutBytes(msg, kMacAddressByte, addr, MERX_ETH_LENGTH_OF_ADDRESS);
  const MERX_STATUS status = merxvf_write_msg_read_ack(hw, msg, msg, 3);
  if (status != MERX_SUCCESS) return status;
  return Masked(msg[0]) == (header | MERX_VT_MSGTYPE_NACK) ? MERX_ERR_VF_REQUEST_REFUSED
                                                           : MERX_SUCCESS;
}

MERX_STATUS merx_update_mc_addr_list_vf(merx_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count,
                                        merx_mc_addr_itr next, bool) {
  merx_trace_entry(__func__);
  merx_debug("%s: MC Addr Count = %d\n", __func__, mc_addr_count);
  // Addresses past the cap are left out without an error. The buffer needs 1 + (count + 1) / 2
  // dwords, so 30 hashes take 16; raising the cap has to respect that.
  const UINT32 count = std::min(mc_addr_count, MERX_VF_MAX_MC_HASHES);
  UINT32 msg[MERX_VFMAILBOX_SIZE] = {Header(MERX_VF_SET_MULTICAST, count)};
  for (UINT32 i = 0; i < count; ++i) {
    UINT32 pool = 0;
    // The iterator gets a pointer to the local list pointer and moves it on, so it must be called
    // exactly once per address. The pool it fills in is not used.
    const UINT32 vector = merx_mta_vector(hw, next(hw, &mc_addr_list, &pool));
    merx_debug("%s: Hash value = 0x%03X\n", __func__, vector);
    // Two 16-bit hashes share a dword, the even one in the low half: i = 0 and 1 fill msg[1], and
    // i = 5 goes to the high half of msg[3].
    msg[1 + i / 2] |= (vector & 0xFFFF) << (16 * (i % 2));
  }
  // The whole buffer is sent whatever the count, and no reply is read, so the status covers the
  // sending only.
  return merx_write_posted_mbx(hw, msg, MERX_VFMAILBOX_SIZE, kMailbox);
}

MERX_STATUS merx_set_vfta_vf(merx_hw* hw, UINT32 vlan, UINT32, bool vlan_on, bool) {
  merx_trace_entry(__func__);
  UINT32 msg[2] = {Header(MERX_VF_SET_VLAN, vlan_on ? 1 : 0), vlan};
  const MERX_STATUS status = merxvf_write_msg_read_ack(hw, msg, msg, 2);
  if (status == MERX_SUCCESS && (msg[0] & MERX_VT_MSGTYPE_ACK) != 0) return MERX_SUCCESS;
  // A refusal comes back as the NACK bit itself, not as a MERX_ERR code. A reply with neither ACK
  // nor NACK leaves the status of the exchange unchanged.
  return status | static_cast<MERX_STATUS>(msg[0] & MERX_VT_MSGTYPE_NACK);
}

MERX_STATUS merxvf_rlpml_set_vf(merx_hw* hw, UINT16 max_size) {
  merx_trace_entry(__func__);
  UINT32 msg[2] = {Header(MERX_VF_SET_LPE), max_size};
  const MERX_STATUS status = merxvf_write_msg_read_ack(hw, msg, msg, 2);
  if (status != MERX_SUCCESS) return status;
  // Tests bits rather than the whole header, so a clear-to-send bit in the reply needs no masking
  // here.
  if ((msg[0] & MERX_VF_SET_LPE) != 0 && (msg[0] & MERX_VT_MSGTYPE_NACK) != 0) return MERX_ERR_MBX;
  return MERX_SUCCESS;
}

MERX_STATUS merxvf_negotiate_api_version(merx_hw* hw, INT32 api) {
  merx_trace_entry(__func__);
  UINT32 msg[3] = {Header(MERX_VF_API_NEGOTIATE), static_cast<UINT32>(api), 0};
  const MERX_STATUS status = merxvf_write_msg_read_ack(hw, msg, msg, 3);
  if (status != MERX_SUCCESS) return status;
  // Unlike the address requests, this one needs a positive ACK; any other reply is treated as a
  // version the PF does not accept.
  if (Masked(msg[0]) != (MERX_VF_API_NEGOTIATE | MERX_VT_MSGTYPE_ACK))
    return MERX_ERR_INVALID_ARGUMENT;
  // Stored only after the ACK, so a failed negotiation keeps the version agreed before.
  hw->api_version = api;
  return MERX_SUCCESS;
}

MERX_STATUS merxvf_update_xcast_mode(merx_hw*, INT32) { return MERX_SUCCESS; }

MERX_STATUS merxvf_get_queues(merx_hw*, UINT32*, UINT32*) { return MERX_SUCCESS; }

UINT32 merx_get_num_of_tx_queues_vf(merx_hw*) { return 8; }

UINT32 merx_get_num_of_rx_queues_vf(merx_hw*) { return 8; }

// The virtual functions' MAC operations: every change a request to the PF
// over the mailbox.
#include "module0/gorv_vf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_mbx.h"
#include "pfvfmbx_i.h"

namespace {

constexpr UINT16 mailbox_id = 0;
// Byte 4 is the start of dword 1, right after the header in dword 0. Six address bytes from there
// end at byte 10, so a message with an address needs three dwords, and the top half of the last
// one carries nothing.
constexpr UINT32 address_byte = 4;  // where a message carries a MAC address
constexpr UINT32 address_bytes = 6;
constexpr UINT16 address_dwords = 3;
constexpr UINT16 reset_reply_dwords = 3;
constexpr UINT32 vf_mta_registers = 128;

// The reset indication: at most 200 checks, 5 us after each that still
// shows it.
constexpr UINT32 reset_checks = 200;
constexpr UINT32 reset_check_us = 5;
constexpr UINT32 reset_reply_wait_ms = 10;
// The checks a posted operation makes once a reset armed the mailbox.
constexpr UINT32 armed_timeout = 2000;

// The shift binds tighter than the OR, so info lands above the type: type 3 with info 30 gives
// 0x001E0003. info has to fit bits 16-28, since a larger value would run into the CTS, NACK and
// ACK bits.
constexpr UINT32 header(UINT32 type, UINT32 info = 0) {
  return type | info << GORV_VFMSG_INFO_SHIFT;
}

// Posted operations through the table; an empty slot is a mailbox failure.
GORV_STATUS posted(GORV_STATUS (*slot)(gorv_hw*, UINT32*, UINT16, UINT16), gorv_hw* hw,
                   UINT32* msg, UINT16 size) {
  return slot != nullptr ? slot(hw, msg, size, mailbox_id) : GORV_ERR_MAILBOX;
}

// A posted write, then (when it succeeded) a posted read of reply_size
// dwords into reply.
GORV_STATUS request(gorv_hw* hw, UINT32* msg, UINT16 size, UINT32* reply, UINT16 reply_size) {
  // The write has returned before the read begins, so msg and reply may be the same buffer;
  // gorv_rar_set_vf and gorv_promisc_set_vf rely on that. When the write fails, reply is left as
  // it was.
  const GORV_STATUS status = posted(hw->mbx.ops.write_posted, hw, msg, size);
  if (status != GORV_OK) return status;
  return posted(hw->mbx.ops.read_posted, hw, reply, reply_size);
}

// The header flags of each promiscuous mode, by gorv_promisc_type.
constexpr std::array<UINT32, 4> promisc_flags = {0, 0x10000, 0x20000, 0x30000};

// STATUS's speed in Mb/s, tested from the fastest.
struct speed_row {
  UINT32 bit;
  UINT16 speed;
  const CHAR* trace;
};
// The last row's zero bit matches whatever STATUS holds, so the search in gorv_get_link_up_info_vf
// cannot run off the end. That row has to stay last, or it would hide the rows after it.
constexpr std::array speed_rows = {
    speed_row{GORV_STATUS_SPEED_1000, 1000, "%s: 1000 Mbs, "},
    speed_row{GORV_STATUS_SPEED_100, 100, "%s: 100 Mbs, "},
    speed_row{0, 10, "%s: 10 Mbs, "},
};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

void gorv_init_function_pointers_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // This call takes the MAC, NVM and PHY steps; the mailbox step goes into its own slot below.
  gorv_set_init_params(hw, gorv_init_mac_params_vf, gorv_init_nvm_params_vf,
                       gorv_init_phy_params_vf);
  hw->mbx.ops.init_params = gorv_init_mbx_params_vf;
}

GORV_STATUS gorv_init_mac_params_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->phy.media_type = gorv_media_type_unknown;
  gorv_mac_info& mac = hw->mac;
  mac.asf_firmware_present = false;
  mac.arc_subsystem_valid = false;
  mac.adaptive_ifs = false;
  // gorv_hash_mc_addr_vf builds its mask from this count, so it must be set before an address is
  // hashed, and it must be a power of two for the mask to be a solid run of ones.
  mac.mta_reg_count = vf_mta_registers;
  mac.rar_entry_count = 1;
  gorv_mac_operations& ops = mac.ops;
  ops.setup_link = gorv_setup_link_vf;
  ops.get_bus_info = gorv_get_bus_info_pcie_vf;
  ops.reset_hw = gorv_reset_hw_vf;
  ops.init_hw = gorv_init_hw_vf;
  ops.check_for_link = gorv_check_for_link_vf;
  ops.get_link_up_info = gorv_get_link_up_info_vf;
  ops.update_mc_addr_list = gorv_update_mc_addr_list_vf;
  ops.rar_set = gorv_rar_set_vf;
  ops.read_mac_addr = gorv_read_mac_addr_vf;
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->nvm.type = gorv_nvm_none;
  hw->nvm.ops.acquire = gorv_acquire_vf;
  hw->nvm.ops.release = gorv_release_vf;
  return GORV_OK;
}

GORV_STATUS gorv_init_phy_params_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->phy.type = gorv_phy_vf;
  hw->phy.ops.acquire = gorv_acquire_vf;
  hw->phy.ops.release = gorv_release_vf;
  return GORV_OK;
}

GORV_STATUS gorv_acquire_vf(gorv_hw*) {
  gorv_trace_entry(__func__);
  // A failure here, not a success, makes a caller that checks the status stop before it goes on to
  // an NVM or PHY that the VF does not have.
  return GORV_ERR_PHY;
}

void gorv_release_vf(gorv_hw*) { gorv_trace_entry(__func__); }

// ---------------------------------------------------------------------------
// Reset and initialisation.

GORV_STATUS gorv_reset_hw_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_debug("%s: Issuing a function level reset to MAC\n", __func__);
  gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_RST);
  // GORV_OK from gorv_check_for_rst means that the reset indication still shows, so the poll ends
  // at the first other result. The waits add up to at most 200 x 5 us = 1 ms.
  if (!_HwxPollFor({reset_checks, gorv_usec(reset_check_us), gorv_poll_order::kReadThenWait},
                   [&] { return gorv_check_for_rst(hw, mailbox_id) != GORV_OK; }))
    return GORV_ERR_MAC;
  // A timeout of zero stands for a disarmed mailbox (see gorv_check_for_link_vf), so it is set
  // before the posted operations that follow.
  hw->mbx.timeout = armed_timeout;
  std::array<UINT32, GORV_VFMAILBOX_SIZE> msg{header(GORV_VFMSG_RESET)};
  posted(hw->mbx.ops.write_posted, hw, msg.data(), 1);
  gorv_msec_delay(reset_reply_wait_ms);
  // The reply decides the outcome: this read's status is checked first, then the header. The
  // comparison takes the whole dword, so a header with CTS set as well does not pass, unlike in
  // gorv_rar_set_vf, which masks that bit out.
  const GORV_STATUS status = posted(hw->mbx.ops.read_posted, hw, msg.data(), reset_reply_dwords);
  if (status != GORV_OK) return status;
  if (msg[0] != (GORV_VFMSG_ACK | GORV_VFMSG_RESET)) return GORV_ERR_MAC;
  // The copy comes after both checks, so a failed reset leaves the earlier perm_addr in place.
  _HwxMailboxGetBytes(msg.data(), address_byte, hw->mac.perm_addr, address_bytes);
  return GORV_OK;
}

GORV_STATUS gorv_init_hw_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // mac.addr must hold the wanted address by now; gorv_read_mac_addr_vf can fill it once a reset
  // has learned the permanent one. A refusal shows only in mac.addr, which gorv_rar_set_vf has
  // then put back to the permanent address.
  gorv_rar_set_vf(hw, hw->mac.addr, 0);
  return GORV_OK;
}

GORV_STATUS gorv_read_mac_addr_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
  return GORV_OK;
}

GORV_STATUS gorv_rar_set_vf(gorv_hw* hw, UINT8* addr, UINT32) {
  gorv_trace_entry(__func__);
  std::array<UINT32, address_dwords> msg{header(GORV_VFMSG_SET_MAC_ADDR)};
  _HwxMailboxPutBytes(msg.data(), address_byte, addr, address_bytes);
  const GORV_STATUS status = request(hw, msg.data(), address_dwords, msg.data(), address_dwords);
  if (status != GORV_OK) return status;
  // CTS may accompany the answer, so it is masked out first: 0x60000002 becomes 0x40000002, the
  // refusal of a SET_MAC_ADDR. Any other header, even one without ACK, counts as accepted.
  if ((msg[0] & ~GORV_VFMSG_CTS) != (GORV_VFMSG_NACK | GORV_VFMSG_SET_MAC_ADDR)) return GORV_OK;
  gorv_read_mac_addr_vf(hw);
  return GORV_ERR_MAC;
}

// ---------------------------------------------------------------------------
// Link.

GORV_STATUS gorv_setup_link_vf(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

GORV_STATUS gorv_get_bus_info_pcie_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->bus.type = gorv_bus_type_reserved;
  hw->bus.speed = gorv_bus_speed_2500;
  return GORV_OK;
}

GORV_STATUS gorv_check_for_link_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mac_info& mac = hw->mac;
  // This runs before the early return below, so a reset is noticed even after the link question
  // was settled.
  const bool reset = gorv_check_for_rst(hw, mailbox_id) == GORV_OK;
  if (reset || hw->mbx.timeout == 0)
    mac.get_link_status = true;
  else if (!mac.get_link_status)
    return GORV_OK;
  // While the link is down, get_link_status stays true and the next call asks again. GORV_OK alone
  // therefore does not mean that the link is up; a caller has to look at mac.get_link_status too.
  if ((gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_LU) == 0) return GORV_OK;
  // A busy buffer (or nothing to read) leaves the question for next time.
  UINT32 reply = 0;
  if (hw->mbx.ops.read == nullptr || hw->mbx.ops.read(hw, &reply, 1, mailbox_id) != GORV_OK)
    return GORV_OK;
  if ((reply & GORV_VFMSG_CTS) == 0) return (reply & GORV_VFMSG_NACK) != 0 ? GORV_ERR_MAC : GORV_OK;
  // Clear to send on a disarmed mailbox: the VF must be reset first.
  if (hw->mbx.timeout == 0) return GORV_ERR_MAC;
  // The question is closed here alone, after link up, CTS and an armed mailbox were all seen.
  // Later calls return early until a reset or a zero timeout opens it again.
  mac.get_link_status = false;
  return GORV_OK;
}

GORV_STATUS gorv_get_link_up_info_vf(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  const auto row = std::find_if(speed_rows.begin(), speed_rows.end(), [status](const speed_row& r) {
    return r.bit == 0 || (status & r.bit) != 0;
  });
  *speed = row->speed;
  // The row's text is itself the format and takes one string. It has no newline, because the
  // duplex trace below completes the line.
  gorv_debug(row->trace, __func__);
  const bool full = (status & GORV_STATUS_FD) != 0;
  *duplex = full ? GORV_FULL_DUPLEX : GORV_HALF_DUPLEX;
  gorv_debug(full ? "%s: Full Duplex\n" : "%s: Half Duplex\n", __func__);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Requests.

void gorv_write_msg_read_ack(gorv_hw* hw, UINT32* msg, UINT16 size) {
  gorv_trace_entry(__func__);
  std::array<UINT32, GORV_VFMAILBOX_SIZE> reply{};
  request(hw, msg, size, reply.data(), GORV_VFMAILBOX_SIZE);
}

// The hash takes the address's top bits: as many as the table has bits, its
// mask 2^(8 + k) - 1 (k at most 8, so the shifts stay inside a byte).
UINT32 gorv_hash_mc_addr_vf(gorv_hw* hw, UINT8* addr) {
  gorv_trace_entry(__func__);
  // With 128 registers the mask is 128 x 32 - 1 = 0xFFF, 12 bits wide, so k is 4. An address
  // ending in 0x12, 0x34 then gives 0x340 | 0x1 = 0x341.
  const UINT32 mask = UINT32{hw->mac.mta_reg_count} * 32 - 1;
  const int k = std::clamp(static_cast<int>(std::bit_width(mask)) - 8, 0, 8);
  return ((UINT32{addr[5]} << k) | (UINT32{addr[4]} >> (8 - k))) & mask;
}

void gorv_update_mc_addr_list_vf(gorv_hw* hw, UINT8* list, UINT32 count) {
  gorv_trace_entry(__func__);
  gorv_debug("%s: MC Addr Count = %d\n", __func__, static_cast<int>(count));
  // Addresses past the limit are dropped without a report, and the header carries the number sent,
  // not the number asked for.
  const UINT32 sent = std::min(count, GORV_VFMSG_MAX_MC_HASHES);
  std::array<UINT32, GORV_VFMAILBOX_SIZE> msg{header(GORV_VFMSG_SET_MULTICAST, sent)};
  for (UINT32 j = 0; j < sent; ++j) {
    const UINT32 hash = gorv_hash_mc_addr_vf(hw, list + address_bytes * j);
    gorv_debug("%s: Hash value = 0x%03X\n", __func__, hash);
    // Two hashes share a dword, the even one in the low half: hashes 0 and 1 fill msg[1], and hash
    // 29 ends in the high half of msg[15], the buffer's last dword. The OR relies on the array
    // starting out zeroed.
    msg[1 + j / 2] |= (hash & 0xFFF) << (16 * (j % 2));
  }
  // The whole buffer goes out whatever the count; the unused places are zero.
  gorv_write_msg_read_ack(hw, msg.data(), GORV_VFMAILBOX_SIZE);
}

void gorv_vfta_set_vf(gorv_hw* hw, UINT16 vid, bool set) {
  gorv_trace_entry(__func__);
  // The info value tells the two requests apart, 1 to set the VLAN and 0 to clear it, and the id
  // travels in dword 1.
  std::array<UINT32, 2> msg{header(GORV_VFMSG_SET_VLAN, set ? 1 : 0), vid};
  gorv_write_msg_read_ack(hw, msg.data(), msg.size());
}

void gorv_rlpml_set_vf(gorv_hw* hw, UINT16 max_size) {
  gorv_trace_entry(__func__);
  std::array<UINT32, 2> msg{header(GORV_VFMSG_SET_LPE), max_size};
  gorv_write_msg_read_ack(hw, msg.data(), msg.size());
}

GORV_STATUS gorv_promisc_set_vf(gorv_hw* hw, gorv_promisc_type type) {
  gorv_trace_entry(__func__);
  // The type indexes promisc_flags, so it is checked first. Its underlying type is unsigned, so
  // one comparison covers every bad value.
  if (type >= promisc_flags.size()) return GORV_ERR_MAC;
  // The flags are already in their place in the header, so they are ORed in and not passed as
  // info, which would shift them a second time. Multicast mode gives 0x20006.
  UINT32 msg = header(GORV_VFMSG_SET_PROMISC) | promisc_flags[type];
  const GORV_STATUS status = request(hw, &msg, 1, &msg, 1);
  if (status != GORV_OK) return status;
  // msg now holds the reply. This request needs an explicit ACK, whereas gorv_rar_set_vf fails
  // only on an explicit refusal.
  return (msg & GORV_VFMSG_ACK) != 0 ? GORV_OK : GORV_ERR_MAC;
}

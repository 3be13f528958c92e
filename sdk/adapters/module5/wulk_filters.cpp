// The RDMA address-table and filter commands of the control queue pair: the
// ARP cache, the local MAC table, the APBVT, the QP hash table and push pages.
#include "module5/wulk_ctrl.h"

#include <algorithm>
#include <array>

#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

// ---------------------------------------------------------------------------
// Address tables and filters.

namespace {

// The largest value the 12-bit index field in qword 3 can hold.
constexpr UINT32 kMaxArpIndex = 4095;
// The push-page index field holds 10 bits.
constexpr UINT32 kMaxPushPageIndex = 1023;

// Byte 0 of the address in bits 40-47 down to byte 5 in bits 0-7.
UINT64 MacAddress(const UINT8 (&mac)[6]) {
  // Each step moves the earlier bytes up by eight bits, so 00:11:22:33:44:55 becomes
  // 0x001122334455 and bits 48-63 stay 0.
  UINT64 value = 0;
  for (const UINT8 byte : mac) value = value << 8 | byte;
  return value;
}

// An IPv6 address's four elements in two qwords (the high one holds
// elements 0 and 1, element 0 in its high half); IPv4 uses element 0 alone.
std::array<WqeField, 2> IpAddress(const UINT32 (&ip)[4], UINT8 high, UINT8 low, bool ipv4,
                                  bool present) {
  // An absent address gives default fields, not a shorter array, so the caller's fixed four-slot
  // copy still fits.
  if (!present) return {};
  // The high qword is written as 0, so elements 1 to 3 of an IPv4 address are ignored, whatever
  // they hold.
  if (ipv4) return {{Whole(low, ip[0]), Whole(high, 0)}};
  // The elements are widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // For {0x20010DB8, 0, 0, 1} the high qword is 0x20010DB800000000 and the low one is 1.
  return {{Whole(high, UINT64{ip[0]} << 32 | ip[1]), Whole(low, UINT64{ip[2]} << 32 | ip[3])}};
}

// Add, delete and query share one opcode and differ in the flags their layout sets in qword 3. The
// index is checked before Issue is called, so a refused index posts nothing.
wulk_status_code ManageArp(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index, BOOLEAN post_sq,
                           const CHAR* label, WqeLayout layout) {
  if (arp_index > kMaxArpIndex) return WULK_ERR_INVALID_ARP_INDEX;
  const std::array<WqeField, 1> index = {{{3, 0, 12, arp_index}}};
  return Issue(cqp, scratch, kOpManageArp, post_sq, label, layout, index);
}

}  // namespace

// Bit 42 is what makes this an add: the delete command sends the same opcode with that bit clear.
wulk_status_code wulk_sc_add_arp_cache_entry(wulk_sc_cqp* cqp,
                                             wulk_add_arp_cache_entry_info* info, UINT64 scratch,
                                             BOOLEAN post_sq) {
  return ManageArp(cqp, scratch, info->arp_index, post_sq, "ARP_CACHE_ENTRY WQE",
                   {Whole(1, info->reach_max), Whole(2, MacAddress(info->mac_addr)),
                    Flag(3, 42, true), Flag(3, 43, info->permanent != 0)});
}

// The empty layout leaves every flag clear, and the index alone says which entry goes.
wulk_status_code wulk_sc_del_arp_cache_entry(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index,
                                             BOOLEAN post_sq) {
  return ManageArp(cqp, scratch, arp_index, post_sq, "ARP_CACHE_DEL_ENTRY WQE", {});
}

// Bit 44 turns the shared ARP command into a query; the add flag stays clear, so no address is
// sent.
wulk_status_code wulk_sc_query_arp_cache_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                               UINT16 arp_index, BOOLEAN post_sq) {
  return ManageArp(cqp, scratch, arp_index, post_sq, "QUERY_ARP_CACHE_ENTRY WQE",
                   {Flag(3, 44, true)});
}

wulk_status_code wulk_sc_alloc_local_mac_ipaddr_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                                      BOOLEAN post_sq) {
  return Issue(cqp, scratch, kOpAllocLocalMacEntry, post_sq, "ALLOCATE_LOCAL_MAC_IPADDR WQE", {});
}

// The index field has 6 bits, so entries run from 0 to 63. Unlike the ARP commands there is no
// range check here; the caller must keep to it.
wulk_status_code wulk_sc_add_local_mac_ipaddr_entry(wulk_sc_cqp* cqp,
                                                    wulk_local_mac_ipaddr_entry_info* info,
                                                    UINT64 scratch, BOOLEAN post_sq) {
  return Issue(cqp, scratch, kOpManageLocalMacTable, post_sq, "ADD_LOCAL_MAC_IPADDR WQE",
               {Whole(4, MacAddress(info->mac_addr)), {3, 0, 6, info->entry_idx}});
}

// Shares its opcode with the add command; bit 62 marks the delete and bit 61 asks for it
// regardless of the reference count. No address is needed, since the index names the entry.
wulk_status_code wulk_sc_del_local_mac_ipaddr_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                                    UINT8 entry_idx, UINT8 ignore_ref_count,
                                                    BOOLEAN post_sq) {
  return Issue(cqp, scratch, kOpManageLocalMacTable, post_sq, "DEL_LOCAL_MAC_IPADDR WQE",
               {{3, 0, 6, entry_idx}, Flag(3, 61, ignore_ref_count != 0), Flag(3, 62, true)});
}

// Here bit 62 set means add, the opposite sense to the local MAC table, where the same bit means
// delete.
wulk_status_code wulk_sc_manage_apbvt_entry(wulk_sc_cqp* cqp, wulk_apbvt_info* info,
                                            UINT64 scratch, BOOLEAN post_sq) {
  return Issue(cqp, scratch, kOpManageApbvt, post_sq, "MANAGE_APBVT WQE",
               {Whole(2, info->port), Flag(3, 62, info->add != 0)});
}

// Source ports and addresses belong to established connections only.
wulk_status_code wulk_sc_manage_qhash_table_entry(wulk_sc_cqp* cqp, wulk_qhash_table_info* info,
                                                  UINT64 scratch, BOOLEAN post_sq) {
  // For any other entry type the source port and source address are left out, whatever info holds
  // in them.
  const bool established = info->entry_type == WULK_QHASH_TYPE_TCP_ESTABLISHED;
  const bool ipv4 = info->ipv4_valid != 0;
  const bool vlan = info->vlan_valid != 0;
  // Slots 0 and 1 take the destination (qwords 7 and 6), slots 2 and 3 the source (qwords 5 and
  // 4).
  std::array<WqeField, 4> addresses{};
  const std::array<WqeField, 2> dest = IpAddress(info->dest_ip, 7, 6, ipv4, true);
  const std::array<WqeField, 2> src = IpAddress(info->src_ip, 5, 4, ipv4, established);
  std::copy(dest.begin(), dest.end(), addresses.begin());
  std::copy(src.begin(), src.end(), addresses.begin() + dest.size());
  // The queue-set handle comes from the device, not from the caller. Both ports share qword 1:
  // destination 0x1234 and source 0x5678 give 0x56781234 in its low half. A VLAN id is sent only
  // together with its valid flag; otherwise the field is 0.
  return Issue(cqp, scratch, kOpManageQhash, post_sq, "MANAGE_QHASH WQE",
               {Whole(0, MacAddress(info->mac_addr)), {1, 0, 16, info->dest_port},
                {1, 16, 16, established ? info->src_port : 0u}, {1, 32, 18, info->qp_num},
                {2, 0, 10, cqp->dev->qs_handle}, {2, 32, 12, vlan ? info->vlan_id : 0u},
                {3, 42, 3, info->entry_type}, Flag(3, 59, vlan), Flag(3, 60, ipv4),
                {3, 61, 2, info->manage}},
               addresses);
}

wulk_status_code wulk_sc_manage_push_page(wulk_sc_cqp* cqp, wulk_cqp_manage_push_page_info* info,
                                          UINT64 scratch, BOOLEAN post_sq) {
  // The index is checked for allocation as well as for freeing, because it is written into the
  // command in both cases.
  if (info->push_idx > kMaxPushPageIndex) return WULK_ERR_INVALID_PUSH_PAGE_INDEX;
  // Bit 62 set gives the page back; clear, it asks for one. The queue-set handle is the one in
  // info, not the device's.
  return Issue(cqp, scratch, kOpManagePushPage, post_sq, "MANAGE_PUSH_PAGES WQE",
               {{2, 0, 16, info->qs_handle}, {3, 0, 10, info->push_idx},
                Flag(3, 62, info->free_page != 0)});
}

// The LAN host-memory cache.
#include "module5/dalv_lan_hmc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "module5/dalv_binding.h"
#include "module5/dalv_hmc.h"

// The packed layouts: each field's bits in the object, in the hardware's
// row order.
#define DALV_HMC_FIELD(record, field, width, lsb) \
  {static_cast<UINT16>(offsetof(record, field)), sizeof(record::field), width, lsb}
// The row takes the byte offset and size from the struct member and the bit width and position
// from the arguments, so the C layout may change freely while the packed layout stays fixed.
#define TXQ(field, width, lsb) DALV_HMC_FIELD(dalv_hmc_obj_txq, field, width, lsb)
#define RXQ(field, width, lsb) DALV_HMC_FIELD(dalv_hmc_obj_rxq, field, width, lsb)

// Rows need not be sorted by bit, because each is packed on its own; what matters is that their
// bit ranges do not overlap. For instance base fills bits 32 to 88 and fc_ena follows at 89. The
// highest bit used is 990, which fits the 1024 bits of a 128-byte object. The closing row has
// width 0, and that is what stops the walks in dalv_set_hmc_context and dalv_get_hmc_context, so
// it has to stay last.
constexpr std::array<dalv_context_ele, 58> dalv_hmc_txq_ce_info = {{
    TXQ(head, 13, 0),
    TXQ(new_context, 1, 30),
    TXQ(base, 57, 32),
    TXQ(fc_ena, 1, 89),
    TXQ(timesync_ena, 1, 90),
    TXQ(pm_ena, 1, 91),
    TXQ(alt_vlan_ena, 1, 92),
    TXQ(cpuid, 8, 96),
    TXQ(thead_wb, 13, 128),
    TXQ(head_wb_ena, 1, 160),
    TXQ(qlen, 13, 161),
    TXQ(tphrdesc_ena, 1, 174),
    TXQ(tphrpacket_ena, 1, 175),
    TXQ(tphwdesc_ena, 1, 176),
    TXQ(head_wb_addr, 64, 192),
    TXQ(crc, 32, 896),
    TXQ(rdylist, 10, 980),
    TXQ(rdylist_act, 1, 990),
    TXQ(ttail, 13, 13),
    TXQ(tlan_mal_detect, 1, 26),
    TXQ(lan_lso, 1, 27),
    TXQ(qena_req, 1, 28),
    TXQ(qena_stat, 1, 29),
    TXQ(eiplen, 7, 384),
    TXQ(eipt, 2, 391),
    TXQ(natt, 2, 393),
    TXQ(natlen, 4, 395),
    TXQ(l2tag2, 16, 399),
    TXQ(l2tag3, 16, 415),
    TXQ(tsvn, 1, 453),
    TXQ(il2tag2, 1, 454),
    TXQ(swtch, 2, 456),
    TXQ(swpe, 1, 458),
    TXQ(tlen, 18, 478),
    TXQ(mss_vsi, 14, 498),
    TXQ(wait_sos, 1, 512),
    TXQ(wait_sop, 1, 513),
    TXQ(wait_sor, 1, 514),
    TXQ(frst_seg, 1, 515),
    TXQ(dur_head, 1, 516),
    TXQ(dur_diff, 1, 517),
    TXQ(head_bc, 10, 518),
    TXQ(tot_bc, 18, 528),
    TXQ(head_num, 3, 546),
    TXQ(chead_num, 3, 549),
    TXQ(pay_bc, 16, 552),
    TXQ(last_off, 16, 568),
    TXQ(seq_cnt, 8, 584),
    TXQ(lso_bc, 22, 592),
    TXQ(lso_seg, 16, 614),
    TXQ(hdr_addr0, 64, 640),
    TXQ(hdr_addr1, 64, 704),
    TXQ(hdr_addr2, 64, 768),
    TXQ(hdr_size0, 10, 832),
    TXQ(hdr_size1, 10, 842),
    TXQ(hdr_size2, 10, 852),
    TXQ(rdylist_nextp, 52, 928),
    {0, 0, 0, 0},
}};

// This table ends with the same zero-width row as the Tx one. Its highest bit is 201, so it fits a
// 32-byte object of 256 bits.
constexpr std::array<dalv_context_ele, 25> dalv_hmc_rxq_ce_info = {{
    RXQ(head, 13, 0),
    RXQ(cpuid, 8, 13),
    RXQ(base, 57, 32),
    RXQ(qlen, 13, 89),
    RXQ(dbuff, 7, 102),
    RXQ(hbuff, 5, 109),
    RXQ(dtype, 2, 114),
    RXQ(dsize, 1, 116),
    RXQ(crcstrip, 1, 117),
    RXQ(fc_ena, 1, 118),
    RXQ(l2tsel, 1, 119),
    RXQ(hsplit_0, 4, 120),
    RXQ(hsplit_1, 2, 124),
    RXQ(showiv, 1, 127),
    RXQ(rxmax, 14, 174),
    RXQ(tphrdesc_ena, 1, 193),
    RXQ(tphwdesc_ena, 1, 194),
    RXQ(tphdata_ena, 1, 195),
    RXQ(tphhead_ena, 1, 196),
    RXQ(lrxqthresh, 3, 198),
    RXQ(larch0, 16, 132),
    RXQ(larch1, 16, 148),
    RXQ(recipe, 4, 128),
    RXQ(prefena, 1, 201),
    {0, 0, 0, 0},
}};

#undef TXQ
#undef RXQ
#undef DALV_HMC_FIELD

namespace {

// This must stay equal to 1 << kBaseShift: the base registers drop the low 9 bits, so a less
// aligned base would be programmed wrongly.
constexpr UINT64 kL2ObjBaseAlignment = 512;
constexpr UINT32 kBaseShift = 9;  // the base registers count 512-byte units
// The fixed object sizes the space is sized by.
constexpr UINT64 kTxObjBytes = 128;
constexpr UINT64 kRxObjBytes = 32;
constexpr UINT64 kFcoeCntxBytes = 64;
constexpr UINT64 kFcoeFiltBytes = 64;
// These flags are ORed into the low half of a segment's physical address, so that address must
// have the flag bits clear.
constexpr UINT32 kSdDataPaged = 0x801;
constexpr UINT32 kSdDataDirect = 0x803;

// Each object kind after the full space: its size and maximum registers
// and the name its count check prints.
struct KindRow {
  dalv_hmc_lan_rsrc_type type;
  UINT32 size_reg;
  UINT32 max_reg;
  // Selects the part of the maximum register that holds the count; a full mask keeps the whole
  // register.
  UINT32 max_mask;
  const char* name;
};
// The order is part of the contract: dalv_init_lan_hmc matches row k with its k-th requested count
// and lays the kinds out one after another in this order. Tx and Rx share one maximum register, so
// each is checked against the same limit separately.
constexpr std::array<KindRow, 4> kKinds = {{
    {DALV_HMC_LAN_TX, DALV_GLHMC_LANTXOBJSZ, DALV_GLHMC_LANQMAX, 0xFFFFFFFF, "Tx context"},
    {DALV_HMC_LAN_RX, DALV_GLHMC_LANRXOBJSZ, DALV_GLHMC_LANQMAX, 0xFFFFFFFF, "Rx context"},
    {DALV_HMC_FCOE_CTX, DALV_GLHMC_FCOEDDPOBJSZ, DALV_GLHMC_FCOEDDPCNT, 0xFFFFFFFF,
     "FCoE context"},
    {DALV_HMC_FCOE_FILT, DALV_GLHMC_FCOEFOBJSZ, DALV_GLHMC_FCOEFMAX_LOW, DALV_GLHMC_FCOEFMAX_MASK,
     "FCoE filter"},
}};

// Segments and pages an object range covers.
struct Span {
  // Segment and page numbers both count from the start of the whole space, so a page number here
  // is not relative to its segment.
  UINT32 sd_first;
  UINT32 sd_last;  // inclusive
  UINT32 pd_first;
  UINT32 pd_last;  // inclusive
};

// Both ends are byte offsets in the space. The minus one makes last the final byte of the range,
// so a range that ends exactly on a boundary does not pull in the next page or segment. With size
// 32, start_idx 4 and count 4, the range is base + 128 to base + 255.
Span SpanOf(const dalv_hmc_obj_info& obj, UINT32 start_idx, UINT32 count) {
  const UINT64 first = obj.base + obj.size * start_idx;
  const UINT64 last = first + obj.size * count - 1;
  return {static_cast<UINT32>(first / DALV_HMC_DIRECT_BP_SIZE),
          static_cast<UINT32>(last / DALV_HMC_DIRECT_BP_SIZE),
          static_cast<UINT32>(first / DALV_HMC_PAGED_BP_SIZE),
          static_cast<UINT32>(last / DALV_HMC_PAGED_BP_SIZE)};
}

// Pages of the span inside segment j.
UINT32 FirstPdIn(const Span& span, UINT32 j) {
  return std::max(span.pd_first, j * DALV_HMC_PD_CNT_IN_SD);
}
// The minus one gives the last page of segment j, since the first page of segment j + 1 is (j + 1)
// * DALV_HMC_PD_CNT_IN_SD.
UINT32 LastPdIn(const Span& span, UINT32 j) {
  return std::min(span.pd_last, (j + 1) * DALV_HMC_PD_CNT_IN_SD - 1);
}

// The index and count checks of creation and deletion: -49, -50.
dalv_status_code CheckRange(dalv_hw* hw, const char* caller, const dalv_hmc_obj_info& obj,
                            UINT32 start_idx, UINT32 count) {
  dalv_status_code status = DALV_SUCCESS;
  // The sum is widened to 64 bits so that a huge count cannot wrap round and pass. With 10
  // objects, start 8 and count 2 is accepted, while count 3 gives 11 and is refused.
  if (start_idx >= obj.cnt)
    status = DALV_ERR_INVALID_HMC_OBJ_INDEX;
  else if (UINT64{start_idx} + count > obj.cnt)
    status = DALV_ERR_INVALID_HMC_OBJ_COUNT;
  if (status != DALV_SUCCESS)
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: %s: returns error %d\n", caller, caller, status);
  return status;
}

// Removes the pages of segment j in [first, last], last first.
dalv_status_code RemovePages(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 first, UINT32 last) {
  dalv_status_code status = DALV_SUCCESS;
  // The comparison uses page before the decrement, so the unsigned counter can reach a first of 0
  // without wrapping. For first 3 and last 5 the body sees 5, 4, 3. The first failure ends the
  // loop and leaves the lower pages in place.
  for (UINT32 page = last + 1; page-- > first && status == DALV_SUCCESS;)
    status = dalv_remove_pd_bp(hw, hmc_info, page);
  return status;
}

// Undoes segments first..last of this creation, last first: a paged one's
// pages of the span and its page table, a direct one's backing area.
dalv_status_code UndoSegments(dalv_hw* hw, dalv_hmc_info* hmc_info, const Span& span,
                              UINT32 first, UINT32 last) {
  // Results of the individual removals are not looked at, so the undo carries on through the
  // remaining segments. Only an unknown entry type stops it early and is reported.
  for (UINT32 j = last + 1; j-- > first;) {
    switch (hmc_info->sd_table.sd_entry[j].entry_type) {
      case DALV_SD_TYPE_PAGED:
        // Pages go before the page table that describes them, because removing a page needs its
        // entry in that table.
        RemovePages(hw, hmc_info, FirstPdIn(span, j), LastPdIn(span, j));
        dalv_remove_pd_page(hw, hmc_info, j);
        break;
      case DALV_SD_TYPE_DIRECT:
        dalv_remove_sd_bp(hw, hmc_info, j);
        break;
      default:
        return DALV_ERR_INVALID_SD_TYPE;
    }
  }
  return DALV_SUCCESS;
}

// Adds the span's pages of paged segment j; a failure takes back the ones
// this call added.
dalv_status_code AddPages(dalv_hw* hw, dalv_hmc_info* hmc_info, const Span& span, UINT32 j) {
  const UINT32 first = FirstPdIn(span, j);
  const UINT32 last = LastPdIn(span, j);
  // Page numbers run over the whole space; clamping to segment j keeps this call inside one page
  // table even when the span covers several segments.
  for (UINT32 page = first; page <= last; ++page) {
    const dalv_status_code status = dalv_add_pd_table_entry(hw, hmc_info, page, nullptr);
    if (status != DALV_SUCCESS) {
      // When the very first page fails there is nothing to take back, and with first at 0 the
      // expression page - 1 would wrap. The caller gets the status of the failed add, not that of
      // the removal.
      if (page > first) RemovePages(hw, hmc_info, first, page - 1);
      return status;
    }
  }
  return DALV_SUCCESS;
}

// Marks segment j valid and writes it to the device, after its pages.
void ProgramSegment(dalv_hw* hw, dalv_hmc_sd_entry* entry, UINT32 j) {
  // Object ranges can share a segment, so a later creation may find it already programmed. Its
  // address is then already with the device and is not written again.
  if (entry->valid) return;
  entry->valid = TRUE;
  const bool paged = entry->entry_type == DALV_SD_TYPE_PAGED;
  // A paged segment points the device at the page holding its page descriptors, a direct one at
  // the backing memory itself.
  const UINT64 address = paged ? entry->u.pd_table.pd_page_addr.pa : entry->u.bp.addr.pa;
  // The two data registers are loaded first, because the command written last names the segment
  // they belong to. A paged address of 0x123456000 gives high 0x1 and low 0x23456801; the same
  // address as a direct segment gives low 0x23456803.
  dalv_wr32(hw, DALV_PFHMC_SDDATAHIGH, static_cast<UINT32>(address >> 32));
  dalv_wr32(hw, DALV_PFHMC_SDDATALOW,
            static_cast<UINT32>(address) | (paged ? kSdDataPaged : kSdDataDirect));
  dalv_wr32(hw, DALV_PFHMC_SDCMD, j | DALV_PFHMC_SDCMD_WR);
}

// An empty allocation counts as success, so shutdown also works after an initialisation that
// stopped halfway.
dalv_status_code FreeVirt(dalv_hw* hw, dalv_virt_mem* mem) {
  return mem->va != nullptr ? dalv_free_virt_mem(hw, mem) : DALV_SUCCESS;
}

// A context field's bits lsb..lsb+width-1, byte by byte.
void PackField(UINT8* packed, UINT64 value, UINT32 width, UINT32 lsb) {
  // Each pass fills what is left of one byte and keeps the neighbouring bits. Tx qlen, 13 bits at
  // 161, takes 7 bits in byte 20 (shift 1, mask 0xFE) and 6 bits in byte 21 (mask 0x3F). A value
  // of 512 has its low 7 bits clear, so byte 20 gets 0, and 512 >> 7 puts 4 into byte 21. Value
  // bits above the width are dropped.
  for (UINT32 bit = 0; bit < width;) {
    const UINT32 at = lsb + bit;
    const UINT32 shift = at % 8;
    const UINT32 bits = std::min(8 - shift, width - bit);
    const auto mask = static_cast<UINT8>(((1u << bits) - 1) << shift);
    const auto part = static_cast<UINT8>((value >> bit) << shift);
    packed[at / 8] = static_cast<UINT8>((packed[at / 8] & ~mask) | (part & mask));
    bit += bits;
  }
}

UINT64 UnpackField(const UINT8* packed, UINT32 width, UINT32 lsb) {
  UINT64 value = 0;
  for (UINT32 bit = 0; bit < width;) {
    const UINT32 at = lsb + bit;
    const UINT32 shift = at % 8;
    const UINT32 bits = std::min(8 - shift, width - bit);
    // The part is held in 64 bits because the shift below reaches 56 for the 57-bit base field. In
    // the qlen example, byte 21 yields 4, and 4 << 7 restores 512.
    const UINT64 part = (packed[at / 8] >> shift) & ((1u << bits) - 1);
    value |= part << bit;
    bit += bits;
  }
  return value;
}

// The object of a queue through the address lookup, then the operation.
template <typename Operation>
dalv_status_code OnQueueObject(dalv_hw* hw, dalv_hmc_lan_rsrc_type kind, UINT16 queue,
                               Operation operation) {
  UINT8* context = nullptr;
  const dalv_status_code status = dalv_hmc_get_object_va(hw, &hw->hmc, &context, kind, queue);
  if (status != DALV_SUCCESS) return status;
  return operation(context);
}

}  // namespace

UINT64 dalv_align_l2obj_base(UINT64 offset) {
  // Rounds up, leaving exact multiples alone: 0 stays 0, 1 and 512 give 512, 513 gives 1024.
  return (offset + kL2ObjBaseAlignment - 1) / kL2ObjBaseAlignment * kL2ObjBaseAlignment;
}

UINT64 dalv_calculate_l2fpm_size(UINT32 txq_num, UINT32 rxq_num, UINT32 fcoe_cntx_num,
                                 UINT32 fcoe_filt_num) {
  // Each kind starts on an aligned offset, so the rounding is applied after every kind and not
  // just once at the end. With 3 Tx and 5 Rx queues and no FCoE, 384 rounds to 512, then 512 + 160
  // = 672 rounds to 1024. The bases in dalv_init_lan_hmc use the sizes the device reports, so this
  // total matches them when those are 128, 32, 64 and 64.
  UINT64 size = dalv_align_l2obj_base(kTxObjBytes * txq_num);
  size = dalv_align_l2obj_base(size + kRxObjBytes * rxq_num);
  size = dalv_align_l2obj_base(size + kFcoeCntxBytes * fcoe_cntx_num);
  return dalv_align_l2obj_base(size + kFcoeFiltBytes * fcoe_filt_num);
}

dalv_status_code dalv_init_lan_hmc(dalv_hw* hw, UINT32 txq_num, UINT32 rxq_num,
                                   UINT32 fcoe_cntx_num, UINT32 fcoe_filt_num) {
  dalv_hmc_info& hmc = hw->hmc;
  // Creation, deletion and address lookup refuse an info block without this signature.
  hmc.signature = DALV_HMC_INFO_SIGNATURE;
  hmc.hmc_fn_id = hw->pf_id;
  // An array left from an earlier call is reused; dalv_shutdown_lan_hmc resets the pointer so that
  // the next call allocates again.
  if (hmc.hmc_obj == nullptr) {
    const UINT32 bytes = sizeof(dalv_hmc_obj_info) * DALV_HMC_LAN_MAX;
    const dalv_status_code status = dalv_allocate_virt_mem(hw, &hmc.hmc_obj_virt_mem, bytes);
    if (status != DALV_SUCCESS) return status;
    hmc.hmc_obj = static_cast<dalv_hmc_obj_info*>(hmc.hmc_obj_virt_mem.va);
  }
  // Clearing matters on reuse as well: the totals of the full space are built with += below, and
  // its base has to be 0.
  dalv_memset_jx(hmc.hmc_obj, 0, sizeof(dalv_hmc_obj_info) * DALV_HMC_LAN_MAX, DALV_NONDMA_MEM);
  dalv_hmc_obj_info& full = hmc.hmc_obj[DALV_HMC_LAN_FULL];
  const std::array<UINT32, 4> counts = {txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num};
  UINT64 next_base = 0;
  for (size_t k = 0; k < kKinds.size(); ++k) {
    const KindRow& row = kKinds[k];
    dalv_hmc_obj_info& obj = hmc.hmc_obj[row.type];
    obj.max_cnt = dalv_rd32(hw, row.max_reg) & row.max_mask;
    obj.cnt = counts[k];
    obj.base = next_base;
    // The register holds the size as a power of two, so a reading of 7 means 128-byte objects.
    obj.size = UINT64{1} << (dalv_rd32(hw, row.size_reg) & DALV_GLHMC_OBJSZ_MASK);
    // A refusal here leaves the object array allocated; it is kept for the next call or released
    // at shutdown.
    if (obj.cnt > obj.max_cnt) {
      dalv_debug(hw, DALV_DEBUG_INIT,
                 "%s: dalv_init_lan_hmc: %s: asks for 0x%x but max allowed is 0x%x, returns "
                 "error %d\n",
                 __func__, row.name, obj.cnt, obj.max_cnt, DALV_ERR_INVALID_HMC_OBJ_COUNT);
      return DALV_ERR_INVALID_HMC_OBJ_COUNT;
    }
    full.max_cnt += obj.max_cnt;
    full.cnt += obj.cnt;
    // The next kind starts at the aligned end of this one. Three Tx objects of 128 bytes end at
    // 384, so Rx begins at 512.
    next_base = dalv_align_l2obj_base(obj.base + obj.cnt * obj.size);
  }
  hmc.first_sd_index = 0;
  hmc.sd_table.ref_cnt = 0;
  const UINT64 space =
      dalv_calculate_l2fpm_size(txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num);
  if (hmc.sd_table.sd_entry == nullptr) {
    // Rounded up so that a partly used last segment still has an entry.
    hmc.sd_table.sd_cnt = static_cast<UINT32>(
        (space + DALV_HMC_DIRECT_BP_SIZE - 1) / DALV_HMC_DIRECT_BP_SIZE);
    const UINT32 bytes = sizeof(dalv_hmc_sd_entry) * hmc.sd_table.sd_cnt;
    const dalv_status_code status = dalv_allocate_virt_mem(hw, &hmc.sd_table.addr, bytes);
    if (status != DALV_SUCCESS) return status;
    // Zeroed entries read as not valid, which is how deletion and lookup recognise segments that
    // have no backing yet.
    dalv_memset_jx(hmc.sd_table.addr.va, 0, bytes, DALV_NONDMA_MEM);
    hmc.sd_table.sd_entry = static_cast<dalv_hmc_sd_entry*>(hmc.sd_table.addr.va);
  }
  // The full space becomes a single object at base 0 with this size. That is why configuration and
  // shutdown ask for index 0 and count 1 to cover everything.
  full.size = space;
  return DALV_SUCCESS;
}

dalv_status_code dalv_configure_lan_hmc(dalv_hw* hw, dalv_hmc_model model) {
  dalv_hmc_info& hmc = hw->hmc;
  // Without an object array the size falls back to 0, and the creation call then returns
  // DALV_ERR_PARAM before any register is written.
  dalv_hmc_lan_create_obj_info info = {&hmc, DALV_HMC_LAN_FULL, 0, 1, DALV_SD_TYPE_DIRECT,
                                       hmc.hmc_obj != nullptr ? hmc.hmc_obj[0].size : 0};
  dalv_status_code status = DALV_SUCCESS;
  switch (model) {
    case DALV_HMC_MODEL_DIRECT_PREFERRED:
    case DALV_HMC_MODEL_DIRECT_ONLY:
      status = dalv_create_lan_hmc_object(hw, &info);
      // A failed direct attempt undoes the segments it added, so the preferred model can go on to
      // try paged backing.
      if (status == DALV_SUCCESS || model == DALV_HMC_MODEL_DIRECT_ONLY) break;
      [[fallthrough]];
    case DALV_HMC_MODEL_PAGED_ONLY:
      info.entry_type = DALV_SD_TYPE_PAGED;
      status = dalv_create_lan_hmc_object(hw, &info);
      break;
    default:
      dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_configure_lan_hmc: Unknown SD type: %d\n",
                 __func__, model);
      return DALV_ERR_INVALID_SD_TYPE;
  }
  if (status != DALV_SUCCESS) return status;
  // The base and count registers are written after the backing exists, so the device is not
  // pointed at a space without memory behind it.
  const UINT32 fn = hmc.hmc_fn_id;
  for (const KindRow& row : kKinds) {
    const dalv_hmc_obj_info& obj = hmc.hmc_obj[row.type];
    // Registers are 4 bytes apart per function, and each kind's block lies one stride after the
    // previous kind's.
    const UINT32 at = 4 * fn + DALV_GLHMC_KIND_STRIDE * (row.type - DALV_HMC_LAN_TX);
    // The base goes out in 512-byte units: a base of 1024 is written as 2.
    dalv_wr32(hw, DALV_GLHMC_LANTXBASE + at,
              static_cast<UINT32>(obj.base >> kBaseShift) & DALV_GLHMC_BASE_MASK);
    dalv_wr32(hw, DALV_GLHMC_LANTXCNT + at, obj.cnt);
  }
  return DALV_SUCCESS;
}

dalv_status_code dalv_create_lan_hmc_object(dalv_hw* hw, dalv_hmc_lan_create_obj_info* info) {
  const char* bad = nullptr;
  // The tests run in this order because each one dereferences what the one before it found to be
  // present.
  if (info == nullptr)
    bad = "bad info ptr";
  else if (info->hmc_info == nullptr)
    bad = "bad hmc_info ptr";
  else if (info->hmc_info->signature != DALV_HMC_INFO_SIGNATURE)
    bad = "bad signature";
  if (bad != nullptr) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_create_lan_hmc_object: %s\n", __func__, bad);
    return DALV_ERR_BAD_PTR;
  }
  dalv_hmc_info* hmc_info = info->hmc_info;
  if (hmc_info->hmc_obj == nullptr || hmc_info->sd_table.sd_entry == nullptr ||
      info->rsrc_type >= DALV_HMC_LAN_MAX)
    return DALV_ERR_PARAM;
  const dalv_hmc_obj_info& obj = hmc_info->hmc_obj[info->rsrc_type];
  dalv_status_code status =
      CheckRange(hw, "dalv_create_lan_hmc_object", obj, info->start_idx, info->count);
  if (status != DALV_SUCCESS) return status;
  const Span span = SpanOf(obj, info->start_idx, info->count);
  // Segments are checked before the loop, so a range beyond the table fails without anything
  // having been added.
  if (span.sd_first >= hmc_info->sd_table.sd_cnt || span.sd_last >= hmc_info->sd_table.sd_cnt)
    return DALV_ERR_INVALID_SD_INDEX;
  // A size of 0 in the request selects the standard segment size.
  const UINT64 sd_size =
      info->direct_mode_sz != 0 ? info->direct_mode_sz : DALV_HMC_DIRECT_BP_SIZE;
  // Per segment the order is table entry, then pages, then the device write, so the device learns
  // of a segment once its pages are in place.
  for (UINT32 j = span.sd_first; j <= span.sd_last; ++j) {
    status = dalv_add_sd_table_entry(hw, hmc_info, j, info->entry_type, sd_size);
    dalv_hmc_sd_entry* entry = &hmc_info->sd_table.sd_entry[j];
    // The type is read from the entry rather than from the request. AddPages has already taken
    // back its own pages when it fails, which leaves just the page table of segment j to remove.
    if (status == DALV_SUCCESS && entry->entry_type == DALV_SD_TYPE_PAGED &&
        (status = AddPages(hw, hmc_info, span, j)) != DALV_SUCCESS)
      dalv_remove_pd_page(hw, hmc_info, j);
    if (status != DALV_SUCCESS) {
      // Everything this call added goes, last first.
      if (j > span.sd_first) {
        // The failed segment j is handled above, so the undo stops at j - 1. If the undo itself
        // fails, its error replaces the original one.
        const dalv_status_code undone = UndoSegments(hw, hmc_info, span, span.sd_first, j - 1);
        if (undone != DALV_SUCCESS) return undone;
      }
      return status;
    }
    ProgramSegment(hw, entry, j);
  }
  return DALV_SUCCESS;
}

dalv_status_code dalv_delete_lan_hmc_object(dalv_hw* hw, dalv_hmc_lan_delete_obj_info* info) {
  const char* bad = nullptr;
  if (info == nullptr)
    bad = "bad info ptr";
  else if (info->hmc_info == nullptr)
    bad = "bad info->hmc_info ptr";
  else if (info->hmc_info->signature != DALV_HMC_INFO_SIGNATURE)
    bad = "bad hmc_info->signature";
  else if (info->hmc_info->sd_table.sd_entry == nullptr)
    bad = "bad sd_entry";
  else if (info->hmc_info->hmc_obj == nullptr)
    bad = "bad hmc_info->hmc_obj";
  if (bad != nullptr) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_delete_hmc_object: %s\n", __func__, bad);
    return DALV_ERR_BAD_PTR;
  }
  if (info->rsrc_type >= DALV_HMC_LAN_MAX) return DALV_ERR_PARAM;
  dalv_hmc_info* hmc_info = info->hmc_info;
  const dalv_hmc_obj_info& obj = hmc_info->hmc_obj[info->rsrc_type];
  dalv_status_code status =
      CheckRange(hw, "dalv_delete_hmc_object", obj, info->start_idx, info->count);
  if (status != DALV_SUCCESS) return status;
  const Span span = SpanOf(obj, info->start_idx, info->count);
  // The range is checked before any page is looked up in it.
  if (span.sd_first >= hmc_info->sd_table.sd_cnt || span.sd_last >= hmc_info->sd_table.sd_cnt)
    return DALV_ERR_INVALID_SD_INDEX;
  // Pages go first, while the page tables that locate them still exist. Direct segments and pages
  // that were not added are skipped, so a range may be partly backed. An error returns at once and
  // leaves the later pages and the segments in place.
  for (UINT32 page = span.pd_first; page <= span.pd_last; ++page) {
    const dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[page / DALV_HMC_PD_CNT_IN_SD];
    if (sd.entry_type != DALV_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr ||
        !sd.u.pd_table.pd_entry[page % DALV_HMC_PD_CNT_IN_SD].valid)
      continue;
    if ((status = dalv_remove_pd_bp(hw, hmc_info, page)) != DALV_SUCCESS) return status;
  }
  // Segments without backing are passed over. The first failure ends the loop and is returned.
  for (UINT32 j = span.sd_first; j <= span.sd_last && status == DALV_SUCCESS; ++j) {
    const dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[j];
    if (!sd.valid) continue;
    status = sd.entry_type == DALV_SD_TYPE_PAGED ? dalv_remove_pd_page(hw, hmc_info, j)
                                                 : dalv_remove_sd_bp(hw, hmc_info, j);
  }
  return status;
}

dalv_status_code dalv_shutdown_lan_hmc(dalv_hw* hw) {
  dalv_hmc_info& hmc = hw->hmc;
  dalv_hmc_lan_delete_obj_info info = {&hmc, DALV_HMC_LAN_FULL, 0, 1};
  // Deletion has to come before the frees below, because it finds the backing memory through both
  // tables.
  const dalv_status_code status = dalv_delete_lan_hmc_object(hw, &info);
  // The tables are released even if the deletion failed, and its status is still returned.
  // Clearing the pointers makes a later deletion report a bad pointer and a later initialisation
  // allocate afresh.
  FreeVirt(hw, &hmc.sd_table.addr);
  hmc.sd_table.sd_cnt = 0;
  hmc.sd_table.sd_entry = nullptr;
  FreeVirt(hw, &hmc.hmc_obj_virt_mem);
  hmc.hmc_obj = nullptr;
  return status;
}

dalv_status_code dalv_hmc_get_object_va(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT8** object_base,
                                        UINT32 rsrc_type, UINT32 obj_idx) {
  const char* bad = nullptr;
  if (hmc_info->hmc_obj == nullptr)
    bad = "bad hmc_info->hmc_obj ptr";
  else if (object_base == nullptr)
    bad = "bad object_base ptr";
  else if (hmc_info->signature != DALV_HMC_INFO_SIGNATURE)
    bad = "bad hmc_info->signature";
  if (bad != nullptr) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_hmc_get_object_va: %s\n", __func__, bad);
    return DALV_ERR_BAD_PTR;
  }
  if (rsrc_type >= DALV_HMC_LAN_MAX) return DALV_ERR_PARAM;
  const dalv_hmc_obj_info& obj = hmc_info->hmc_obj[rsrc_type];
  // Valid indexes run from 0 to cnt - 1, so a kind configured with no objects refuses even index
  // 0.
  if (obj_idx >= obj.cnt) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_hmc_get_object_va: returns error %d\n", __func__,
               DALV_ERR_INVALID_HMC_OBJ_INDEX);
    return DALV_ERR_INVALID_HMC_OBJ_INDEX;
  }
  // Objects past the backed space have no address.
  const UINT64 address = obj.base + obj.size * obj_idx;
  // Looking up the first byte is enough for an object that does not cross a page. Power-of-two
  // sizes up to 512 on 512-byte aligned bases keep each object inside one 512-byte block.
  const UINT64 sd_idx = address / DALV_HMC_DIRECT_BP_SIZE;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) return DALV_ERR_INVALID_SD_INDEX;
  const dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  if (sd.entry_type == DALV_SD_TYPE_DIRECT && sd.valid) {
    *object_base = static_cast<UINT8*>(sd.u.bp.addr.va) + address % DALV_HMC_DIRECT_BP_SIZE;
    return DALV_SUCCESS;
  }
  // A segment that is not valid gives the same error as one of an unknown type.
  if (sd.entry_type != DALV_SD_TYPE_PAGED || !sd.valid) return DALV_ERR_INVALID_SD_TYPE;
  // The page number within the whole space is reduced to its place in this segment's page table.
  const UINT64 rel_pd_idx = address / DALV_HMC_PAGED_BP_SIZE % DALV_HMC_PD_CNT_IN_SD;
  const dalv_hmc_pd_table& pd_table = sd.u.pd_table;
  if (pd_table.pd_entry == nullptr || !pd_table.pd_entry[rel_pd_idx].valid)
    return DALV_ERR_INVALID_PAGE_DESC_INDEX;
  *object_base = static_cast<UINT8*>(pd_table.pd_entry[rel_pd_idx].bp.addr.va) +
                 address % DALV_HMC_PAGED_BP_SIZE;
  return DALV_SUCCESS;
}

dalv_status_code dalv_set_hmc_context(UINT8* context_bytes, const dalv_context_ele* ce_info,
                                      const UINT8* dest) {
  // Bits that no row names keep their old value, so a context that must start from zero has to be
  // cleared before it is set.
  for (const dalv_context_ele* row = ce_info; row->width != 0; ++row) {
    // Starting from 0 matters because the copy fills only size_of bytes. Those bytes land at the
    // low end of the value, which relies on a little-endian host.
    UINT64 value = 0;
    std::memcpy(&value, dest + row->offset, row->size_of);
    PackField(context_bytes, value, row->width, row->lsb);
  }
  return DALV_SUCCESS;
}

dalv_status_code dalv_get_hmc_context(const UINT8* context_bytes,
                                      const dalv_context_ele* ce_info, UINT8* dest) {
  for (const dalv_context_ele* row = ce_info; row->width != 0; ++row) {
    const UINT64 value = UnpackField(context_bytes, row->width, row->lsb);
    // Copies the low size_of bytes, so the member is overwritten whole and its bits above the
    // field's width become 0.
    std::memcpy(dest + row->offset, &value, row->size_of);
  }
  return DALV_SUCCESS;
}

dalv_status_code dalv_clear_hmc_context(dalv_hw* hw, UINT8* context_bytes,
                                        dalv_hmc_lan_rsrc_type hmc_type) {
  // The length is the object size the device reported, not the size of the C struct, so
  // initialisation must have run first.
  dalv_memset_jx(context_bytes, 0, hw->hmc.hmc_obj[hmc_type].size, DALV_DMA_MEM);
  return DALV_SUCCESS;
}

dalv_status_code dalv_set_lan_tx_queue_context(dalv_hw* hw, UINT16 queue,
                                               const dalv_hmc_obj_txq* s) {
  // The object kind and the table must go together: Tx rows reach bit 990, far beyond the 256 bits
  // of a 32-byte Rx object.
  return OnQueueObject(hw, DALV_HMC_LAN_TX, queue, [&](UINT8* context) {
    return dalv_set_hmc_context(context, dalv_hmc_txq_ce_info.data(),
                                reinterpret_cast<const UINT8*>(s));
  });
}

dalv_status_code dalv_get_lan_tx_queue_context(dalv_hw* hw, UINT16 queue, dalv_hmc_obj_txq* s) {
  // On a failed lookup the caller's struct is left untouched.
  return OnQueueObject(hw, DALV_HMC_LAN_TX, queue, [&](UINT8* context) {
    return dalv_get_hmc_context(context, dalv_hmc_txq_ce_info.data(),
                                reinterpret_cast<UINT8*>(s));
  });
}

dalv_status_code dalv_clear_lan_tx_queue_context(dalv_hw* hw, UINT16 queue) {
  return OnQueueObject(hw, DALV_HMC_LAN_TX, queue, [&](UINT8* context) {
    return dalv_clear_hmc_context(hw, context, DALV_HMC_LAN_TX);
  });
}

dalv_status_code dalv_set_lan_rx_queue_context(dalv_hw* hw, UINT16 queue,
                                               const dalv_hmc_obj_rxq* s) {
  return OnQueueObject(hw, DALV_HMC_LAN_RX, queue, [&](UINT8* context) {
    return dalv_set_hmc_context(context, dalv_hmc_rxq_ce_info.data(),
                                reinterpret_cast<const UINT8*>(s));
  });
}

dalv_status_code dalv_get_lan_rx_queue_context(dalv_hw* hw, UINT16 queue, dalv_hmc_obj_rxq* s) {
  // Members of the struct that have no row in the table keep whatever the caller had in them.
  return OnQueueObject(hw, DALV_HMC_LAN_RX, queue, [&](UINT8* context) {
    return dalv_get_hmc_context(context, dalv_hmc_rxq_ce_info.data(),
                                reinterpret_cast<UINT8*>(s));
  });
}

dalv_status_code dalv_clear_lan_rx_queue_context(dalv_hw* hw, UINT16 queue) {
  return OnQueueObject(hw, DALV_HMC_LAN_RX, queue, [&](UINT8* context) {
    return dalv_clear_hmc_context(hw, context, DALV_HMC_LAN_RX);
  });
}

// The 100G family's queue contexts: a record's fields packed into the
// device's bit layout and back, one table row per field, and the receive
// queue's context registers.
#include <cstddef>

#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_le_fields.h"
#include "module7/fenu_regs.h"

using fenu_le_fields::LoadLittleEndian;
using fenu_le_fields::StoreLittleEndian;

namespace {

// A row for a record's field: its offset and size come from the record.
#define FENU_CTX_ROW(record, field, width, lsb) \
  fenu_ctx_ele { offsetof(record, field), sizeof(record::field), width, lsb }

// The field's bits within its access size (all of them when the width
// reaches it), and that access size's bits.
UINT64 FieldMask(UINT16 size, UINT16 width) {
  const UINT32 bits = 8u * size;
  return width >= bits ? ~UINT64{0} >> (64 - bits) : (UINT64{1} << width) - 1;
}

bool ValidAccessSize(UINT16 size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The context bytes a field is packed through: its access size, widened to
// the bytes its bits reach when its place in the byte carries them past it
// (the transmit queue length at bit 135 reaches 20 bits). A width beyond
// the access size (the transmit context's last row) keeps the access size.
UINT16 PackedBytes(const fenu_ctx_ele& row) {
  const UINT32 bits = row.lsb % 8 + row.width;
  if (row.width > 8u * row.size_of || bits <= 8u * row.size_of || bits > 64) return row.size_of;
  return static_cast<UINT16>((bits + 7) / 8);
}

}  // namespace

const fenu_ctx_ele fenu_rlan_ctx_info[22] = {
    FENU_CTX_ROW(fenu_rlan_ctx, head, 13, 0),
    FENU_CTX_ROW(fenu_rlan_ctx, cpuid, 8, 13),
    FENU_CTX_ROW(fenu_rlan_ctx, base, 57, 32),
    FENU_CTX_ROW(fenu_rlan_ctx, qlen, 13, 89),
    FENU_CTX_ROW(fenu_rlan_ctx, dbuff, 7, 102),
    FENU_CTX_ROW(fenu_rlan_ctx, hbuff, 5, 109),
    FENU_CTX_ROW(fenu_rlan_ctx, dtype, 2, 114),
    FENU_CTX_ROW(fenu_rlan_ctx, dsize, 1, 116),
    FENU_CTX_ROW(fenu_rlan_ctx, crcstrip, 1, 117),
    FENU_CTX_ROW(fenu_rlan_ctx, l2tsel, 1, 119),
    FENU_CTX_ROW(fenu_rlan_ctx, hsplit_0, 4, 120),
    FENU_CTX_ROW(fenu_rlan_ctx, hsplit_1, 2, 124),
    FENU_CTX_ROW(fenu_rlan_ctx, dsi, 1, 126),
    FENU_CTX_ROW(fenu_rlan_ctx, showiv, 1, 127),
    FENU_CTX_ROW(fenu_rlan_ctx, rxmax, 14, 174),
    FENU_CTX_ROW(fenu_rlan_ctx, tphrdesc_ena, 1, 193),
    FENU_CTX_ROW(fenu_rlan_ctx, tphwdesc_ena, 1, 194),
    FENU_CTX_ROW(fenu_rlan_ctx, tphdata_ena, 1, 195),
    FENU_CTX_ROW(fenu_rlan_ctx, tphhead_ena, 1, 196),
    FENU_CTX_ROW(fenu_rlan_ctx, adv_desc, 1, 197),
    FENU_CTX_ROW(fenu_rlan_ctx, lrxqthresh, 3, 198),
    {0, 0, 0, 0},
};

// The last row's width (110) is more than its one byte holds: it packs the
// five bits of that byte from bit 171 up.
const fenu_ctx_ele fenu_tlan_ctx_info[28] = {
    FENU_CTX_ROW(fenu_tlan_ctx, base, 57, 0),
    FENU_CTX_ROW(fenu_tlan_ctx, port_num, 3, 57),
    FENU_CTX_ROW(fenu_tlan_ctx, cgd_num, 5, 60),
    FENU_CTX_ROW(fenu_tlan_ctx, pf_num, 3, 65),
    FENU_CTX_ROW(fenu_tlan_ctx, vmvf_num, 10, 68),
    FENU_CTX_ROW(fenu_tlan_ctx, vmvf_type, 2, 78),
    FENU_CTX_ROW(fenu_tlan_ctx, src_vsi, 10, 80),
    FENU_CTX_ROW(fenu_tlan_ctx, tsyn_ena, 1, 90),
    FENU_CTX_ROW(fenu_tlan_ctx, alt_vlan, 1, 92),
    FENU_CTX_ROW(fenu_tlan_ctx, cpuid, 8, 93),
    FENU_CTX_ROW(fenu_tlan_ctx, wb_mode, 1, 101),
    FENU_CTX_ROW(fenu_tlan_ctx, tphrd_desc, 1, 102),
    FENU_CTX_ROW(fenu_tlan_ctx, tphrd_data, 1, 103),
    FENU_CTX_ROW(fenu_tlan_ctx, tphwr_desc, 1, 104),
    FENU_CTX_ROW(fenu_tlan_ctx, cmpq_id, 9, 105),
    FENU_CTX_ROW(fenu_tlan_ctx, qnum_in_func, 14, 114),
    FENU_CTX_ROW(fenu_tlan_ctx, itr_notification_mode, 1, 128),
    FENU_CTX_ROW(fenu_tlan_ctx, adjust_prof_id, 6, 129),
    FENU_CTX_ROW(fenu_tlan_ctx, qlen, 13, 135),
    FENU_CTX_ROW(fenu_tlan_ctx, quanta_prof_idx, 4, 148),
    FENU_CTX_ROW(fenu_tlan_ctx, tso_enabled, 1, 152),
    FENU_CTX_ROW(fenu_tlan_ctx, tso_qnum, 11, 153),
    FENU_CTX_ROW(fenu_tlan_ctx, legacy_int, 1, 164),
    FENU_CTX_ROW(fenu_tlan_ctx, drop_ena, 1, 165),
    FENU_CTX_ROW(fenu_tlan_ctx, cache_prof_idx, 2, 166),
    FENU_CTX_ROW(fenu_tlan_ctx, pkt_shaper_prof_idx, 3, 168),
    FENU_CTX_ROW(fenu_tlan_ctx, int_queue_state, 110, 171),
    {0, 0, 0, 0},
};

// Each field in its access size, widened where its bits reach past it.
fenu_status_code fenu_set_ctx(const UINT8* src_ctx, UINT8* dest_ctx, const fenu_ctx_ele* ce_info) {
  for (const fenu_ctx_ele* row = ce_info; row->width != 0; ++row) {
    if (!ValidAccessSize(row->size_of)) return FENU_ERR_INVALID_SIZE;
    const UINT64 mask = FieldMask(row->size_of, row->width);
    const UINT16 bytes = PackedBytes(*row);
    const UINT64 all = FieldMask(bytes, 64);
    const unsigned shift = row->lsb % 8;
    UINT8* at = dest_ctx + row->lsb / 8;
    const UINT64 value = LoadLittleEndian(src_ctx + row->offset, row->size_of) & mask;
    UINT64 packed = LoadLittleEndian(at, bytes);
    packed = (packed & ~(mask << shift) & all) | ((value << shift) & all);
    StoreLittleEndian(at, bytes, packed);
  }
  return FENU_SUCCESS;
}

fenu_status_code fenu_get_ctx(const UINT8* src_ctx, UINT8* dest_ctx, const fenu_ctx_ele* ce_info) {
  for (const fenu_ctx_ele* row = ce_info; row->width != 0; ++row) {
    if (!ValidAccessSize(row->size_of)) return FENU_ERR_INVALID_SIZE;
    const UINT64 mask = FieldMask(row->size_of, row->width);
    const unsigned shift = row->lsb % 8;
    const UINT64 packed = LoadLittleEndian(src_ctx + row->lsb / 8, PackedBytes(*row));
    StoreLittleEndian(dest_ctx + row->offset, row->size_of, (packed & (mask << shift)) >> shift);
  }
  return FENU_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive-queue context registers.

namespace {

bool ValidRxQueue(UINT32 rxq_index) { return rxq_index < FENU_RX_QUEUES; }

}  // namespace

fenu_status_code fenu_clear_rxq_context(fenu_hw* hw, UINT32 rxq_index) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (!ValidRxQueue(rxq_index)) return FENU_ERR_PARAM;
  for (UINT32 dword = 0; dword < FENU_RX_CONTEXT_DWORDS; ++dword)
    fenu_wr32(hw, FENU_RX_CONTEXT(dword, rxq_index), 0);
  return FENU_SUCCESS;
}

fenu_status_code fenu_copy_rxq_context_to_hw(fenu_hw* hw, const UINT8* rxq_ctx, UINT32 rxq_index) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (rxq_ctx == nullptr) return FENU_ERR_BAD_PTR;
  if (!ValidRxQueue(rxq_index)) return FENU_ERR_PARAM;
  for (UINT32 dword = 0; dword < FENU_RX_CONTEXT_DWORDS; ++dword)
    fenu_wr32(hw, FENU_RX_CONTEXT(dword, rxq_index),
              static_cast<UINT32>(LoadLittleEndian(rxq_ctx + 4 * dword, 4)));
  return FENU_SUCCESS;
}

fenu_status_code fenu_write_rxq_context(fenu_hw* hw, const fenu_rlan_ctx* rlan_ctx,
                                        UINT32 rxq_index) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (rlan_ctx == nullptr) return FENU_ERR_BAD_PTR;
  UINT8 packed[FENU_RXQ_CTX_SIZE] = {};
  const fenu_status_code status =
      fenu_set_ctx(reinterpret_cast<const UINT8*>(rlan_ctx), packed, fenu_rlan_ctx_info);
  if (status != FENU_SUCCESS) return status;
  return fenu_copy_rxq_context_to_hw(hw, packed, rxq_index);
}


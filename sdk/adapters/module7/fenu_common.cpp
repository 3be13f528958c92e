// The 100G family's shared code: queue contexts (a record's fields packed
// into the device's bit layout and back, one table row per field), the MAC
// type from the PCI identity, the firmware commands, the shared code's
// bring-up and the resets.
#include "module7/fenu_common.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "hwx/hwxids.h"
#include "hwxpoll_i.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_regs.h"

namespace {

// A row for a record's field: its offset and size come from the record.
#define FENU_CTX_ROW(record, field, width, lsb) \
  fenu_ctx_ele { offsetof(record, field), sizeof(record::field), width, lsb }

// The field's bits within its access size (all of them when the width
// reaches it), and that access size's bits.
UINT64 FieldMask(UINT16 size, UINT16 width) {
  // For a 2-byte field of width 13 this gives 0x1FFF; a width of 16 or more gives 0xFFFF. Neither
  // shift reaches 64 bits as long as size is 1 to 8, so callers must rule out a size of 0 first.
  const UINT32 bits = 8u * size;
  return width >= bits ? ~UINT64{0} >> (64 - bits) : (UINT64{1} << width) - 1;
}

// Assembles the value one byte at a time, so the address needs no alignment and the result does
// not depend on the host's byte order. Sizes above 8 would shift past the 64-bit value.
UINT64 LoadLittleEndian(const UINT8* bytes, UINT16 size) {
  UINT64 value = 0;
  for (UINT16 byte = 0; byte < size; ++byte) value |= UINT64{bytes[byte]} << (8 * byte);
  return value;
}

// The mirror of LoadLittleEndian: it writes exactly size bytes and drops whatever value holds
// above them.
void StoreLittleEndian(UINT8* bytes, UINT16 size, UINT64 value) {
  for (UINT16 byte = 0; byte < size; ++byte) bytes[byte] = static_cast<UINT8>(value >> (8 * byte));
}

// Both context walks ask this before they build a mask, because FieldMask with a size of 0 would
// shift by 64.
bool ValidAccessSize(UINT16 size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The context bytes a field is packed through: its access size, widened to
// the bytes its bits reach when its place in the byte carries them past it
// (the transmit queue length at bit 135 reaches 20 bits). A width beyond
// the access size (the transmit context's last row) keeps the access size.
UINT16 PackedBytes(const fenu_ctx_ele& row) {
  // The bits counted here start at the field's first byte, so they include those below it that
  // belong to a neighbour. For the transmit queue length, 135 % 8 is 7, and 7 + 13 makes 20 bits,
  // which need 3 bytes instead of the field's 2.
  const UINT32 bits = row.lsb % 8 + row.width;
  // Anything that already fits, or that would need more than a 64-bit value can hold, stays at the
  // access size; what then lies past the window is cut off by the caller's masks.
  if (row.width > 8u * row.size_of || bits <= 8u * row.size_of || bits > 64) return row.size_of;
  return static_cast<UINT16>((bits + 7) / 8);
}

}  // namespace

// Each row gives width, then first bit, and the row of zeros ends the table, since the walks stop
// at width 0. Bits that no row names, such as 21 to 31 and 118, are not touched by packing and
// keep what the destination buffer held.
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
  // The walk has no row count and no buffer lengths: the table must end in a row of width 0, and
  // dest_ctx must reach the last byte any row packs into. A bad access size stops it midway, with
  // the earlier rows already packed.
  for (const fenu_ctx_ele* row = ce_info; row->width != 0; ++row) {
    if (!ValidAccessSize(row->size_of)) return FENU_ERR_INVALID_SIZE;
    const UINT64 mask = FieldMask(row->size_of, row->width);
    const UINT16 bytes = PackedBytes(*row);
    // With a width of 64 FieldMask returns every bit of the packed bytes, which makes this the
    // window that the shifted mask and value are cut to.
    const UINT64 all = FieldMask(bytes, 64);
    const unsigned shift = row->lsb % 8;
    UINT8* at = dest_ctx + row->lsb / 8;
    // Bits of the record's field above its declared width are dropped here, so an oversized value
    // cannot spill into the next field; it is truncated without an error.
    const UINT64 value = LoadLittleEndian(src_ctx + row->offset, row->size_of) & mask;
    UINT64 packed = LoadLittleEndian(at, bytes);
    // Clears the field's own bits, then merges the new ones, because neighbours share its first
    // and last bytes. A transmit queue length of 0x400 is shifted by 7 to 0x20000 over bytes 16 to
    // 18, while the low seven bits of byte 16, owned by two earlier rows, stay as they were.
    packed = (packed & ~(mask << shift) & all) | ((value << shift) & all);
    StoreLittleEndian(at, bytes, packed);
  }
  return FENU_SUCCESS;
}

// Undoes fenu_set_ctx with the same table, so both directions agree on the layout by construction.
// Here src_ctx is the packed context and dest_ctx the record.
fenu_status_code fenu_get_ctx(const UINT8* src_ctx, UINT8* dest_ctx, const fenu_ctx_ele* ce_info) {
  for (const fenu_ctx_ele* row = ce_info; row->width != 0; ++row) {
    if (!ValidAccessSize(row->size_of)) return FENU_ERR_INVALID_SIZE;
    const UINT64 mask = FieldMask(row->size_of, row->width);
    const unsigned shift = row->lsb % 8;
    const UINT64 packed = LoadLittleEndian(src_ctx + row->lsb / 8, PackedBytes(*row));
    // The whole access size is written, so the record's field has zeros above its width. The
    // transmit table's last row comes back as the five bits it was packed with, since its byte
    // holds no more.
    StoreLittleEndian(dest_ctx + row->offset, row->size_of, (packed & (mask << shift)) >> shift);
  }
  return FENU_SUCCESS;
}

// Classifies the device from the vendor and device identity already stored in hw; no register is
// read, so it can run before any reset. A foreign vendor leaves mac_type as it was, and the
// closing trace then shows that earlier value.
fenu_status_code fenu_set_mac_type(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = FENU_SUCCESS;
  if (hw->vendor_id != HWX_MAKER_VENDOR_ID) {
    status = FENU_ERR_DEVICE_NOT_SUPPORTED;
  } else if (hw->device_id == HWX_FENU_FPGA_DEVICE_ID ||
             hw->device_id == HWX_FENU_FPGA_VF_DEVICE_ID) {
    hw->mac_type = FENU_MAC_FPGA;
    // Later commands look at this flag to skip or imitate what the FPGA does not do:
    // fenu_aq_set_phy_config and fenu_aq_get_link_info both branch on it.
    hw->is_fpga = TRUE;
  } else {
    hw->mac_type = FENU_MAC_GENERIC;
  }
  fenu_debug(hw, FENU_DBG_INIT, "fenu_set_mac_type found mac: %d, returns: %d\n", hw->mac_type,
             status);
  return status;
}

// Decided from the device identity alone, so the answer does not depend on fenu_set_mac_type
// having run.
bool fenu_is_vf(const fenu_hw* hw) { return hw->device_id == HWX_FENU_FPGA_VF_DEVICE_ID; }

// ---------------------------------------------------------------------------
// Receive-queue context registers.

namespace {

// The index becomes part of a register address, so the queue functions check it before they touch
// the device.
bool ValidRxQueue(UINT32 rxq_index) { return rxq_index < FENU_RX_QUEUES; }

}  // namespace

// Writes zero to each context register of one queue. An index out of range is refused before the
// first write.
fenu_status_code fenu_clear_rxq_context(fenu_hw* hw, UINT32 rxq_index) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (!ValidRxQueue(rxq_index)) return FENU_ERR_PARAM;
  for (UINT32 dword = 0; dword < FENU_RX_CONTEXT_DWORDS; ++dword)
    fenu_wr32(hw, FENU_RX_CONTEXT(dword, rxq_index), 0);
  return FENU_SUCCESS;
}

// Takes an already packed context, FENU_RX_CONTEXT_DWORDS times four bytes long, and writes it
// register by register. The pointer is checked before the index, which decides the error when both
// are bad.
fenu_status_code fenu_copy_rxq_context_to_hw(fenu_hw* hw, const UINT8* rxq_ctx, UINT32 rxq_index) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (rxq_ctx == nullptr) return FENU_ERR_BAD_PTR;
  if (!ValidRxQueue(rxq_index)) return FENU_ERR_PARAM;
  // Each register takes four bytes with the lowest address in its low byte: bytes 0 to 3 go to
  // dword 0, bytes 4 to 7 to dword 1. Loading by bytes lets rxq_ctx sit at any alignment.
  for (UINT32 dword = 0; dword < FENU_RX_CONTEXT_DWORDS; ++dword)
    fenu_wr32(hw, FENU_RX_CONTEXT(dword, rxq_index),
              static_cast<UINT32>(LoadLittleEndian(rxq_ctx + 4 * dword, 4)));
  return FENU_SUCCESS;
}

// Packs the record on the stack through fenu_rlan_ctx_info, then hands the bytes to
// fenu_copy_rxq_context_to_hw. That second step checks the queue index, so a bad index costs the
// packing but reaches no register.
fenu_status_code fenu_write_rxq_context(fenu_hw* hw, const fenu_rlan_ctx* rlan_ctx,
                                        UINT32 rxq_index) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (rlan_ctx == nullptr) return FENU_ERR_BAD_PTR;
  // Must start as zeros: fenu_set_ctx keeps the bits that no row covers, and without this they
  // would carry stack contents into the device.
  UINT8 packed[FENU_RXQ_CTX_SIZE] = {};
  const fenu_status_code status =
      fenu_set_ctx(reinterpret_cast<const UINT8*>(rlan_ctx), packed, fenu_rlan_ctx_info);
  if (status != FENU_SUCCESS) return status;
  return fenu_copy_rxq_context_to_hw(hw, packed, rxq_index);
}

// ---------------------------------------------------------------------------
// Firmware commands.

namespace {

// A parameter field of a descriptor, at its byte offset in params.
UINT64 Param(const fenu_aq_desc& desc, UINT32 offset, UINT16 size) {
  // Used after a send as well as before it, because the firmware's answer comes back in the same
  // descriptor. The caller keeps offset plus size within params.
  return LoadLittleEndian(reinterpret_cast<const UINT8*>(&desc.params) + offset, size);
}
// One element of a capability list.
constexpr UINT32 kCapabilityElementBytes = 32;

// Stores in little-endian order and keeps just the low size bytes of value, so callers may pass
// wider numbers when they want the low part.
void SetParam(fenu_aq_desc& desc, UINT32 offset, UINT16 size, UINT64 value) {
  StoreLittleEndian(reinterpret_cast<UINT8*>(&desc.params) + offset, size, value);
}

}  // namespace

// The command has no buffer; its answer is read from the descriptor's parameters. The version
// fields in hw change after a successful send and otherwise keep their old values.
fenu_status_code fenu_aq_get_fw_version(fenu_hw* hw, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_get_version);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (status != FENU_SUCCESS) return status;
  // The build number fills parameter bytes 4 to 7. The single-byte versions follow at 9 and 10 for
  // the firmware and at 13 and 14 for its interface; bytes 8 and 12 are passed over.
  hw->fw_build = static_cast<UINT32>(Param(desc, 4, 4));
  hw->fw_maj_ver = static_cast<UINT8>(Param(desc, 9, 1));
  hw->fw_min_ver = static_cast<UINT8>(Param(desc, 10, 1));
  hw->api_maj_ver = static_cast<UINT8>(Param(desc, 13, 1));
  hw->api_min_ver = static_cast<UINT8>(Param(desc, 14, 1));
  return FENU_SUCCESS;
}

fenu_status_code fenu_aq_queue_shutdown(fenu_hw* hw, bool unloading) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // With dbg_ena set no command goes out, yet the caller sees success, so a take-down carries on
  // as if the firmware had been told.
  if (hw->dbg_ena) return FENU_SUCCESS;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_queue_shutdown);
  // A full four-byte field of which just bit 0 is used, to tell the firmware whether the driver is
  // going away.
  SetParam(desc, 0, 4, unloading ? 1 : 0);
  return fenu_aq_send_command(hw, &desc, nullptr, 0, nullptr);
}

fenu_status_code fenu_aq_set_mac_config(fenu_hw* hw, UINT16 port, UINT16 max_frame_size,
                                        bool crc_on, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // A frame size of zero is refused before a descriptor is built; other sizes are passed on
  // without a check against the device's limits.
  if (max_frame_size == 0) return FENU_ERR_PARAM;
  // Goes into the same 16-bit field as the port number and marks that number as present: port 3 is
  // sent as 0x203.
  constexpr UINT16 kPortValid = 0x200;
  constexpr UINT8 kCrcOn = 0x4;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_set_mac_config);
  SetParam(desc, 0, 2, port | kPortValid);
  SetParam(desc, 2, 2, max_frame_size);
  SetParam(desc, 4, 1, crc_on ? kCrcOn : 0);
  return fenu_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

fenu_status_code fenu_aq_discover_capabilities(fenu_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size, UINT16 opc,
                                               fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // The opcode picks which record the parser fills, and the parser knows these two, so another
  // opcode is refused before anything is sent.
  if (opc != fenu_aqc_opc_list_func_capabilities && opc != fenu_aqc_opc_list_dev_capabilities)
    return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, opc);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, buff, buff_size, cmd_details);
  // A refusal also tells the length the list needs.
  if ((status == FENU_SUCCESS || status == FENU_ERR_AQ_ERROR) && data_size != nullptr)
    *data_size = desc.datalen;
  // After a refusal the buffer is not parsed and the capability records stay unchanged. The caller
  // may still learn the needed length through data_size, which is what fenu_get_capabilities
  // retries with.
  if (status != FENU_SUCCESS) return status;
  // Never more elements than the buffer holds, whatever the firmware says.
  const UINT32 count =
      std::min(static_cast<UINT32>(Param(desc, 4, 4)), UINT32{buff_size} / kCapabilityElementBytes);
  // The values go straight into hw, so the caller can release its buffer afterwards. A buffer of
  // 1280 bytes limits the count to 40 elements of 32 bytes.
  fenu_parse_discover_capabilities(hw, buff, count, opc);
  return FENU_SUCCESS;
}

// ---------------------------------------------------------------------------
// Capability lists.

namespace {

// The highest capability number in the tables below. Elements above it are skipped before any
// table is searched; raise it together with a row for a higher number.
constexpr UINT16 kLastCapability = 242;

// The decoded part of one 32-byte element. What number, logical_id and physical_id mean depends on
// the capability, which is why the tables name the value each field is taken from.
struct capability_element {
  UINT16 capability;
  UINT32 number;
  UINT32 logical_id;
  UINT32 physical_id;
  // "a": the capability is there when its number is 1.
  BOOLEAN one() const { return number == 1; }
};

// Reads the capability at byte 0 and the three values at bytes 4, 8 and 12. Bytes 2 and 3 and
// everything from 16 on are ignored. The caller must make sure the element lies within the buffer.
capability_element ReadElement(const UINT8* bytes) {
  return {static_cast<UINT16>(LoadLittleEndian(bytes, 2)),
          static_cast<UINT32>(LoadLittleEndian(bytes + 4, 4)),
          static_cast<UINT32>(LoadLittleEndian(bytes + 8, 4)),
          static_cast<UINT32>(LoadLittleEndian(bytes + 12, 4))};
}

// Where a list's values land: the common part and, for the device or the
// function list, its own part (the other is null).
struct capability_records {
  fenu_hw* hw;
  // Refers to the common part inside the same device or function record that dev or func points
  // to, so writing here updates hw directly.
  fenu_hw_common_capabilities& common;
  // Parsers that differ by list test this pointer alone and otherwise use func without a check, so
  // exactly one of the two must be set.
  fenu_hw_dev_capabilities* dev;
  fenu_hw_func_capabilities* func;
};

// Each format must hold one conversion for an unsigned long long, since flags and 32-bit numbers
// are widened to that type on the way in.
void Trace(const capability_records& to, const CHAR* format, unsigned long long value) {
  fenu_debug(to.hw, FENU_DBG_CAPS, format, value);
}

using common_caps = fenu_hw_common_capabilities;

// Elements that set one field of the common part from one of their values.
enum class capability_value : UINT8 { number, logical_id, physical_id };
// One assignment as data: when the capability matches, the chosen value goes to the common field.
// A capability may have several rows, one for each of its values; 64 fills both the table size and
// the entry width.
struct value_row {
  UINT16 capability;
  UINT32 common_caps::*field;
  capability_value from;
  const CHAR* trace;
};
// A new plain 32-bit value needs just a row here. Order matters for the trace alone, as the whole
// table is searched for every element.
constexpr value_row kValueRows[] = {
    {1, &common_caps::switching_mode, capability_value::number,
     "HW Capability: Switch mode = %llu\n"},
    {2, &common_caps::mgmt_mode, capability_value::number,
     "HW Capability: Manageability Mode = %llu\n"},
    {2, &common_caps::mgmt_protocols_mctp, capability_value::logical_id,
     "HW Capability: Mgmt supported proto = %llu\n"},
    {4, &common_caps::h2mlink, capability_value::number, "HW Capability: H2MLINK = %llu\n"},
    {5, &common_caps::valid_functions, capability_value::number,
     "HW Capability: Valid Functions = %llu\n"},
    {24, &common_caps::active_tc_bitmap, capability_value::logical_id,
     "HW Capability: Active TC bitmap = %llu\n"},
    {24, &common_caps::maxtc, capability_value::physical_id, "HW Capability: TC Max = %llu\n"},
    {64, &common_caps::rss_table_size, capability_value::number,
     "HW Capability: RSS table size = %llu\n"},
    {64, &common_caps::rss_table_entry_width, capability_value::logical_id,
     "HW Capability: RSS table width = %llu\n"},
    {65, &common_caps::num_rx_q, capability_value::number, "HW Capability: Num Rx Qs = %llu\n"},
    {65, &common_caps::rx_q_first_id, capability_value::physical_id,
     "HW Capability: Rx first queue ID = %llu\n"},
    {66, &common_caps::num_tx_q, capability_value::number, "HW Capability: Num Tx Qs = %llu\n"},
    {66, &common_caps::tx_q_first_id, capability_value::physical_id,
     "HW Capability: Tx first queue ID = %llu\n"},
    {67, &common_caps::num_msix_vectors, capability_value::number,
     "HW Capability: MSIX vector count = %llu\n"},
    {68, &common_caps::num_msix_vectors_vf, capability_value::number,
     "HW Capability: MSIX VF vector count = %llu\n"},
};

// Elements that say a feature is there by a number of 1; two of them trace
// the number itself.
struct flag_row {
  // Matched separately from the other tables, so a capability can be a flag here and carry values
  // there, as 24 does.
  UINT16 capability;
  BOOLEAN common_caps::*field;
  // When set, the trace shows the element's raw number instead of the resulting flag, so a number
  // of 2 is visible in the log although the flag becomes false.
  bool trace_number;
  const CHAR* trace;
};
// A number other than 1 stores false and so overwrites an earlier true. A capability that the list
// leaves out is not visited, and its flag keeps the value it had.
constexpr flag_row kFlagRows[] = {
    {18, &common_caps::sr_iov_1_1, false, "HW Capability: SR-IOV = %llu\n"},
    {20, &common_caps::qpart, false, "HW Capability: QPART = %llu\n"},
    {21, &common_caps::evb_802_1_qbg, true, "HW Capability: 802.1Qbg = %llu\n"},
    {22, &common_caps::evb_802_1_qbh, true, "HW Capability: 802.1Qbh = %llu\n"},
    {24, &common_caps::dcb, false, "HW Capability: DCB = %llu\n"},
    {34, &common_caps::iscsi, false, "HW Capability: iSCSI = %llu\n"},
    {70, &common_caps::ieee_1588, false, "HW Capability: IEEE 1588 = %llu\n"},
    {81, &common_caps::iwarp, false, "HW Capability: iWARP = %llu\n"},
    {112, &common_caps::inline_ipsec, false, "HW Capability: inline_ipsec= %llu\n"},
    {kLastCapability, &common_caps::mgmt_cem, false, "HW Capability: CEM = %llu\n"},
};

// Translates a row's choice into the element's value; physical_id is the default branch, so the
// function returns a value on every path.
UINT32 ValueOf(const capability_element& e, capability_value from) {
  switch (from) {
    case capability_value::number:
      return e.number;
    case capability_value::logical_id:
      return e.logical_id;
    default:
      return e.physical_id;
  }
}

// The elements whose values go to more than one place or to a record of
// their own.
using capability_parser = void (*)(capability_records&, const capability_element&);
// The parser gets the destination records and the element. The lambdas in the table capture
// nothing, which is what lets them convert to this plain function pointer.
struct special_row {
  UINT16 capability;
  capability_parser parse;
};
// For elements that split bits, depend on the list being read, index an array or land outside the
// common part, which a single row of the other tables cannot express.
constexpr special_row kSpecialRows[] = {
    {8,
     [](capability_records& to, const capability_element& e) {
       to.common.num_wol_proxy_filters = e.number;
       to.common.wol_proxy_vsi_seid = e.logical_id;
       // Three independent flags share physical_id: a value of 5 turns on apm_wol_support and
       // proxy_support and turns acpi_prog_method off.
       to.common.apm_wol_support = (e.physical_id & 0x1) != 0;
       to.common.acpi_prog_method = (e.physical_id & 0x2) != 0;
       to.common.proxy_support = (e.physical_id & 0x4) != 0;
       Trace(to, "HW Capability: WOL proxy filters = %llu\n", e.number);
       Trace(to, "HW Capability: WOL proxy VSI seid = %llu\n", e.logical_id);
     }},
    {19,
     [](capability_records& to, const capability_element& e) {
       // The same capability means a device total in one list and this function's share in the
       // other. The device list carries a count alone; the function list adds the first VF's
       // number in logical_id.
       if (to.dev != nullptr) {
         to.dev->num_vfs_exposed = e.number;
         Trace(to, "HW Capability: VFs exposed = %llu\n", e.number);
         return;
       }
       to.func->num_allocated_vfs = e.number;
       to.func->vf_base_id = e.logical_id;
       Trace(to, "HW Capability: VFs allocated = %llu\n", e.number);
       Trace(to, "HW Capability: VF base_id = %llu\n", e.logical_id);
     }},
    {23,
     [](capability_records& to, const capability_element& e) {
       // Same split as for capability 19, so the device total and the guaranteed share never
       // overwrite each other.
       if (to.dev != nullptr) {
         to.dev->num_vsi_allocated_to_host = e.number;
         Trace(to, "HW Capability: Dev.VSI cnt = %llu\n", e.number);
         return;
       }
       to.func->guaranteed_num_vsi = e.number;
       Trace(to, "HW Capability: Func.VSI cnt = %llu\n", e.number);
     }},
    {69,
     [](capability_records& to, const capability_element& e) {
       // The device list gives one total of filters; the function list gives a guaranteed number
       // and, in logical_id, a best-effort one.
       if (to.dev != nullptr) {
         to.dev->num_flow_director_filters = e.number;
         Trace(to, "HW Capability: Dev.pm_filters =%llu\n", e.number);
         return;
       }
       to.func->pm_filters_guaranteed = e.number;
       to.func->pm_filters_best_effort = e.logical_id;
       Trace(to, "HW:func.pm_filters guaranteed= %llu\n", e.number);
       Trace(to, "HW:func.pm_filters best effort=%llu\n", e.logical_id);
     }},
    {71,
     [](capability_records& to, const capability_element& e) {
       // Both lists store to the common part, each in its own record; the list decides just the
       // wording of the trace.
       to.common.max_mtu = e.number;
       Trace(to,
             to.dev != nullptr ? "HW Capability: Dev.MaxMTU = %llu\n"
                               : "HW Capability: func.MaxMTU = %llu\n",
             e.number);
     }},
    {97,
     [](capability_records& to, const capability_element& e) {
       // The pin number comes from the firmware, so it is compared with the array's length before
       // it is used as an index. A pin beyond it is traced but not stored. One element names one
       // pin, and a pin that is not named is not cleared.
       if (e.physical_id < std::size(to.common.led)) to.common.led[e.physical_id] = TRUE;
       Trace(to, "HW Capability: LED - PIN %llu\n", e.physical_id);
     }},
    {98,
     [](capability_records& to, const capability_element& e) {
       // Handled like the LED pins, including the bound and the trace of a pin that was not
       // stored.
       if (e.physical_id < std::size(to.common.sdp)) to.common.sdp[e.physical_id] = TRUE;
       Trace(to, "HW Capability: SDP - PIN %llu\n", e.physical_id);
     }},
    {99,
     [](capability_records& to, const capability_element& e) {
       // Anything but a number of 1 leaves the mode and the port as they were, with no trace, so
       // stale values are not replaced by zeros.
       if (!e.one()) return;
       to.common.mdio_mode = e.logical_id;
       to.common.mdio_port = e.physical_id;
       Trace(to, "HW Capability: MDIO port mode = %llu\n", e.logical_id);
       Trace(to, "HW Capability: MDIO port number = %llu\n", e.physical_id);
     }},
    {100,
     [](capability_records& to, const capability_element& e) {
       // Joins two 32-bit halves with logical_id on top: logical_id 1 and number 2 give
       // 0x100000002. The widening must come before the shift, since shifting a 32-bit value by 32
       // is undefined.
       to.common.wr_csr_prot = UINT64{e.logical_id} << 32 | e.number;
       Trace(to, "HW Capability: wr_csr_prot = 0x%llX\n", to.common.wr_csr_prot);
     }},
    {114,
     [](capability_records& to, const capability_element& e) {
       // Stored in hw itself and not in a capability record, so either list replaces the count
       // that fenu_init_hw starts at 1. Just the low eight bits are kept.
       to.hw->num_logical_ports = static_cast<UINT8>(e.number);
       Trace(to, "HW Capability: Number of ports = %llu\n", e.number);
     }},
};

// Every row of the element's capability, flags first (the DCB element traces
// its flag before its values).
void ParseElement(capability_records& to, const capability_element& e) {
  // An element passes through all three tables, not just to the first match. Capability 24 with
  // number 1, logical_id 0xFF and physical_id 8 sets dcb here, then active_tc_bitmap to 0xFF and
  // maxtc to 8 below. One that matches no row changes nothing.
  for (const flag_row& row : kFlagRows) {
    if (row.capability != e.capability) continue;
    to.common.*row.field = e.one();
    Trace(to, row.trace, row.trace_number ? e.number : to.common.*row.field);
  }
  for (const value_row& row : kValueRows) {
    if (row.capability != e.capability) continue;
    to.common.*row.field = ValueOf(e, row.from);
    Trace(to, row.trace, to.common.*row.field);
  }
  // Comes last and runs the parser with the same records, so it could override a field that a flag
  // or value row has just set.
  for (const special_row& row : kSpecialRows)
    if (row.capability == e.capability) row.parse(to, e);
}

}  // namespace

void fenu_parse_discover_capabilities(fenu_hw* hw, const void* buff, UINT32 cap_count, UINT16 opc) {
  fenu_debug(hw, FENU_DBG_CAPS, "%s\n", __func__);
  // Optional because the records hold a reference, which must be bound at construction; emplace
  // builds them once the opcode has told which half of hw to use.
  std::optional<capability_records> to;
  if (opc == fenu_aqc_opc_list_dev_capabilities)
    to.emplace(capability_records{hw, hw->dev_caps.common_cap, &hw->dev_caps, nullptr});
  else if (opc == fenu_aqc_opc_list_func_capabilities)
    to.emplace(capability_records{hw, hw->func_caps.common_cap, nullptr, &hw->func_caps});
  // An unknown opcode or a missing buffer ends the parse without an error, as the function has no
  // result to report one with.
  if (!to || buff == nullptr) return;
  const auto* bytes = static_cast<const UINT8*>(buff);
  // The buffer's length is not known here, so the caller must pass a count that fits it;
  // fenu_aq_discover_capabilities limits the count for this reason.
  for (UINT32 index = 0; index < cap_count; ++index) {
    const capability_element element = ReadElement(bytes + index * kCapabilityElementBytes);
    // Skipping a high number drops that element alone; the walk goes on to the next one.
    if (element.capability <= kLastCapability) ParseElement(*to, element);
  }
}

// ---------------------------------------------------------------------------
// Self-test, bring-up and take-down.

namespace {

// The size of the DMA allocation and of the block that is filled and copied in the memory check.
constexpr UINT32 kSelfTestBytes = 4096;

// The link must stay the first member: CheckList turns a pointer to the link straight into a
// pointer to the entry.
struct test_list_entry {
  fenu_list_entry link;
  UINT32 id;
};
// The node must stay first here too, for the cast in CheckHlist.
struct test_hlist_entry {
  fenu_hlist_node node;
  UINT32 id;
};

// Two entries through the circular list: added, walked, removed.
fenu_status_code CheckList(fenu_hw* hw) {
  // Head and entries live on the stack, so nothing may remain linked once the function returns;
  // the entries are unlinked before the final test on the path that reaches it.
  fenu_list_entry head;
  fenu_list_init_head(&head);
  test_list_entry entries[2] = {{{}, 1}, {{}, 2}};
  for (test_list_entry& entry : entries) fenu_list_add(&entry.link, &head);
  // Emptiness after the adding and again after the removal decides the result. The walk in between
  // just traces the ids, and a wrong number of entries would not fail the check.
  if (fenu_list_empty(&head)) return FENU_ERR_NOT_IMPLEMENTED;
  // The list is circular, so the walk ends when it is back at the head and not at a null pointer.
  for (const fenu_list_entry* link = head.next; link != &head; link = link->next)
    fenu_debug(hw, FENU_DBG_INIT, "List entry id=%d\n",
               reinterpret_cast<const test_list_entry*>(link)->id);
  for (test_list_entry& entry : entries) fenu_list_del(&entry.link);
  return fenu_list_empty(&head) ? FENU_SUCCESS : FENU_ERR_NOT_IMPLEMENTED;
}

// The same check for the second list type, whose head holds a single pointer and whose chain ends
// in null.
fenu_status_code CheckHlist(fenu_hw* hw) {
  fenu_hlist_head head;
  fenu_hlist_init_head(&head);
  test_hlist_entry entries[2] = {{{}, 1}, {{}, 2}};
  for (test_hlist_entry& entry : entries) fenu_hlist_add_head(&entry.node, &head);
  if (fenu_hlist_empty(&head)) return FENU_ERR_NOT_IMPLEMENTED;
  // An empty chain would end this loop at once, since the first pointer itself is compared with
  // null.
  for (const fenu_hlist_node* node = head.first; node != nullptr; node = node->next)
    fenu_debug(hw, FENU_DBG_INIT, "List entry id=%d\n",
               reinterpret_cast<const test_hlist_entry*>(node)->id);
  for (test_hlist_entry& entry : entries) fenu_hlist_del(&entry.node);
  return fenu_hlist_empty(&head) ? FENU_SUCCESS : FENU_ERR_NOT_IMPLEMENTED;
}

// DMA memory, the lock, and a fill and a DMA-to-DMA copy.
fenu_status_code CheckMemory(fenu_hw* hw) {
  fenu_dma_mem dma{};
  // Just the success of the allocation is tested; the block is given back unused. A failure
  // returns before the lock is created, so there is nothing to undo.
  if (fenu_alloc_dma_mem_jx(hw, &dma, kSelfTestBytes) == nullptr) return FENU_ERR_NO_MEMORY;
  fenu_free_dma_mem_jx(hw, &dma);
  // Takes the lock through its whole life with no other holder. This shows that the calls work in
  // order, not that they exclude anyone.
  fenu_init_lock_jx(&hw->test_lock);
  fenu_acquire_lock_jx(&hw->test_lock);
  fenu_release_lock_jx(&hw->test_lock);
  fenu_destroy_lock_jx(&hw->test_lock);
  void* first = fenu_calloc(kSelfTestBytes);
  // Twice the size of the first block, so the copy of kSelfTestBytes below fits with room to
  // spare.
  void* second = fenu_calloc(2 * kSelfTestBytes);
  // Failure is assumed until both blocks exist, so one status and one release path serve the good
  // and the bad case.
  fenu_status_code status = FENU_ERR_NO_MEMORY;
  if (first != nullptr && second != nullptr) {
    fenu_memset_jx(first, 0xFF, kSelfTestBytes, FENU_DMA_MEM);
    // The contents are not compared afterwards; a copy that moved the wrong bytes would still
    // count as success.
    fenu_memcpy_jx(second, first, kSelfTestBytes, FENU_DMA_TO_DMA);
    status = FENU_SUCCESS;
  }
  fenu_free(first);
  fenu_free(second);
  return status;
}

}  // namespace

// Exercises the system services that the shared code builds on, memory first. The first failure
// stops the chain, and its status is what the caller sees.
fenu_status_code fenu_check_osdep(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = CheckMemory(hw);
  if (status == FENU_SUCCESS) status = CheckList(hw);
  if (status == FENU_SUCCESS) status = CheckHlist(hw);
  return status;
}

// The order here matters: the services are checked before they are relied on, the MAC type is
// known before the hardware is touched, and the reset comes before the control queues. Each
// failure returns at once with the status of the step that failed.
fenu_status_code fenu_init_hw(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = fenu_check_osdep(hw);
  if (status != FENU_SUCCESS) return status;
  // A starting count so that the port records below are not allocated with length zero. A
  // capability element can replace it.
  hw->num_logical_ports = 1;
  status = fenu_set_mac_type(hw);
  if (status != FENU_SUCCESS) return status;
  // Masked because the register may hold more than the function's number. RssLut later uses this
  // number to pick the global table that belongs to this PF.
  hw->pf_id = static_cast<UINT8>(fenu_rd32(hw, FENU_PF_FUNCTION_ID) & FENU_PF_FUNCTION_ID_PF_NUM);
  // A caller can forbid the reset, in which case the device is taken over in the state it is in.
  if (!hw->pf_reset_disable) {
    status = fenu_reset(hw, FENU_RESET_PFR);
    if (status != FENU_SUCCESS) return status;
  }
  hw->itr_gran =
      (fenu_rd32(hw, FENU_INTERRUPT_GRANULARITY) & FENU_INTERRUPT_GRANULARITY_COARSE) != 0;
  // Follows the reset, so the reset cannot wipe out queues that have just been set up. Firmware
  // commands can be sent from here on.
  status = fenu_init_all_controlq(hw);
  if (status != FENU_SUCCESS) return status;
  // One zeroed record for each logical port counted at this moment. Zeroed memory also means that
  // each record's get_link_info flag starts false.
  hw->port_info = static_cast<fenu_per_port_info*>(
      fenu_calloc(hw->num_logical_ports * UINT32{sizeof(fenu_per_port_info)}));
  if (hw->port_info == nullptr) {
    // The control queues are running by now, so this exit has to stop them; the earlier exits come
    // before they were started successfully.
    fenu_shutdown_all_controlq(hw);
    return FENU_ERR_NO_MEMORY;
  }
  // Reached just when the bring-up has succeeded. After a failed fenu_init_hw these locks and
  // lists are not initialised and must not be used.
  fenu_init_lock_jx(&hw->mmcast_list_lock);
  fenu_list_init_head(&hw->mmcast_list_head);
  fenu_init_lock_jx(&hw->vlan_list_lock);
  fenu_list_init_head(&hw->vlan_list_head);
  return FENU_SUCCESS;
}

void fenu_deinit_hw(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // A failed shutdown is traced and nothing more, so the port records are released either way. The
  // queues are stopped first, while the records still exist.
  const fenu_status_code status = fenu_shutdown_all_controlq(hw);
  if (status != FENU_SUCCESS)
    fenu_debug(hw, FENU_DBG_INIT, "fenu_shutdown_all_controlq return error %x\n", status);
  fenu_free(hw->port_info);
  // Cleared so that later code can tell the records are gone: fenu_aq_manage_mac_read tests this
  // pointer before it stores addresses.
  hw->port_info = nullptr;
}

// ---------------------------------------------------------------------------
// Resets.

namespace {

// The reset requests that the device takes through its trigger register.
struct reset_trigger {
  // The PF reset has no row, because it is requested through another register and waited for in
  // fenu_pf_reset.
  fenu_reset_request request;
  UINT32 bit;
  const CHAR* message;
};
constexpr reset_trigger kResetTriggers[] = {
    {FENU_RESET_CORER, FENU_RESET_TRIGGER_CORE, "CoreR requested\n"},
    {FENU_RESET_GLOBR, FENU_RESET_TRIGGER_GLOBAL, "GlobalR requested\n"},
    {FENU_RESET_OBKR, FENU_RESET_TRIGGER_OBK, "OBK Reset requested\n"},
};

// The pause between two looks at the global reset; how many looks there are comes from the device
// in fenu_pf_reset.
constexpr UINT32 kGlobalResetWaitMs = 100;
// 200 tries at 10 ms allow about two seconds for the firmware to load.
constexpr HwxPollTiming kFirmwareReady = {200, _HwxMilliseconds(10), HwxPollOrder::kReadThenWait};
// 200 tries at 1 ms allow about a fifth of a second for the PF's own reset.
constexpr HwxPollTiming kPfResetDone = {200, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait};

// Shared by the two ways the global wait can fail, a poll limit of zero and a device that stays
// busy, so both are traced and reported alike.
fenu_status_code GlobalResetFailed(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "Global reset polling failed to complete.\n");
  return FENU_ERR_RESET_FAILED;
}

}  // namespace

// The PF reset is carried out and waited for. The larger resets are just requested: success then
// means that the trigger was written, not that the device is back.
fenu_status_code fenu_reset(fenu_hw* hw, fenu_reset_request req) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (req == FENU_RESET_PFR) return fenu_pf_reset(hw);
  const auto* trigger = std::find_if(std::begin(kResetTriggers), std::end(kResetTriggers),
                                     [req](const reset_trigger& t) { return t.request == req; });
  if (trigger == std::end(kResetTriggers)) {
    fenu_debug(hw, FENU_DBG_INIT, "Unknown RESET type requested\n");
    return FENU_ERR_OUT_OF_RANGE;
  }
  fenu_debug(hw, FENU_DBG_INIT, "%s", trigger->message);
  // Reads the register first so that other bits in it survive the request.
  fenu_wr32(hw, FENU_RESET_TRIGGER, fenu_rd32(hw, FENU_RESET_TRIGGER) | trigger->bit);
  // The value is thrown away. A read from the device pushes the posted write ahead of it out to
  // the hardware, so the request has left before the function returns.
  fenu_rd32(hw, FENU_GENERAL_STATUS);
  return FENU_SUCCESS;
}

// Three waits in a row: for a global reset in progress to end, for the firmware to finish loading,
// and for the PF's own reset. The last is skipped when the first had to wait.
fenu_status_code fenu_pf_reset(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  const UINT32 limit = fenu_rd32(hw, FENU_RESET_CONTROL) & FENU_RESET_CONTROL_POLL_LIMIT;
  // A limit of zero is treated as a failure without a single look at the status register.
  if (limit == 0) return GlobalResetFailed(hw);
  UINT32 reads = 0;
  // One more read than the limit, with pauses just between reads: a limit of 10 gives up to 11
  // reads and 10 pauses of 100 ms, about one second.
  const bool idle = fenu_poll(
      hw, {limit + 1, _HwxMilliseconds(kGlobalResetWaitMs), HwxPollOrder::kWaitBetween},
      [&] {
        ++reads;
        return fenu_rd32(hw, FENU_RESET_STATUS);
      },
      [](UINT32 value) { return (value & FENU_RESET_STATUS_BUSY) == 0; });
  if (!idle) return GlobalResetFailed(hw);
  // The first read comes without a pause, so a device that is idle at once gives 1 - 1 = 0.
  // Anything above zero means that a global reset was seen in progress.
  const UINT32 waits = reads - 1;
  // The counter is reused for the firmware poll, which is why the number of waits had to be saved
  // first.
  reads = 0;
  UINT32 load_status = 0;
  // Every bit of the DONE mask must be set, not just one of them. The value read is also kept in
  // load_status so that the failure trace can show how far loading got.
  const bool ready = fenu_poll(
      hw,
      kFirmwareReady,
      [&] {
        ++reads;
        return fenu_rd32(hw, FENU_NVM_LOAD_STATUS);
      },
      [](UINT32 value) { return (value & FENU_NVM_LOAD_STATUS_DONE) == FENU_NVM_LOAD_STATUS_DONE; },
      &load_status);
  if (!ready) {
    fenu_debug(hw, FENU_DBG_INIT, "Wait for FW Reset complete timed out.  GLNVM_ULD = 0x%x\n",
               load_status & FENU_NVM_LOAD_STATUS_DONE);
    return FENU_ERR_RESET_FAILED;
  }
  fenu_debug(hw, FENU_DBG_INIT, "Core and Global modules ready. %d\n", reads);
  // A global reset has reset the PF as well.
  if (waits != 0) return FENU_SUCCESS;
  // Sets the request bit and leaves the rest of the register as read.
  fenu_wr32(hw, FENU_PF_CONTROL, fenu_rd32(hw, FENU_PF_CONTROL) | FENU_PF_CONTROL_PF_RESET);
  // The same bit serves as request and progress: the reset is over when it reads back as zero.
  const bool done = fenu_poll_reg(hw, FENU_PF_CONTROL, FENU_PF_CONTROL_PF_RESET, 0, kPfResetDone);
  if (done) return FENU_SUCCESS;
  fenu_debug(hw, FENU_DBG_INIT, "PF reset polling failed to complete.\n");
  return FENU_ERR_RESET_FAILED;
}

// ---------------------------------------------------------------------------
// The other firmware commands.

namespace {

constexpr UINT16 kPortValid = 0x200;
constexpr UINT8 kLastCommand = 0x1;
// NVM offsets are 24 bits.
constexpr UINT32 kNvmOffsetLimit = 0x01000000;
// Stands in the length field of an erase in place of a byte count.
constexpr UINT16 kEraseWholeModule = 0xFFFF;
// Just the top two bits of the caller's flags reach the firmware; the rest are dropped.
constexpr UINT16 kMacWriteTypeMask = 0xC000;
constexpr UINT16 kMacReadLanValid = 0x10;
// One entry in the answer: two leading bytes, then the address at kMacReadAddressOffset.
constexpr UINT32 kMacReadEntryBytes = 8;
constexpr UINT32 kMacReadAddressOffset = 2;
constexpr UINT16 kQualifiedModules = 0x1;
constexpr UINT16 kLinkInfoLseOn = 3;
constexpr UINT16 kLinkInfoLseOff = 2;
constexpr UINT32 kLinkInfoBytes = 24;
constexpr UINT8 kMaxTxQueueGroups = 127;
constexpr UINT16 kRssVsiValid = 0x8000;
// Nine bits of VSI number, below the bit that marks the number as valid.
constexpr UINT16 kRssVsiMask = 0x1FF;
constexpr UINT16 kRssGlobalIndexShift = 4;
constexpr UINT8 kDriverStringEnd = 0x80;

// A command without a buffer.
fenu_status_code SendDirect(fenu_hw* hw, fenu_aq_desc& desc, fenu_sq_cmd_details* cmd_details) {
  // Uses no buffer, so an answer can come back in the descriptor's parameters alone.
  return fenu_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

// A command whose buffer carries data to the firmware.
fenu_status_code SendData(fenu_hw* hw, fenu_aq_desc& desc, void* buf, UINT16 size,
                          fenu_sq_cmd_details* cmd_details) {
  // Tells the firmware to read the buffer instead of filling it. The flag is added to those
  // already in the descriptor, so the descriptor must be filled before this call.
  desc.flags |= FENU_AQ_FLAG_RD;
  return fenu_aq_send_command(hw, &desc, buf, size, cmd_details);
}

// The layout the NVM read and update commands share: the last-command flag,
// the module pointer, the byte length and the 24-bit byte offset.
bool FillNvmCommand(fenu_aq_desc& desc, UINT16 opcode, UINT8 module_pointer, UINT32 offset,
                    UINT16 length, bool last_command) {
  // Returns before the descriptor is filled, so after false the caller must not send it.
  if (offset >= kNvmOffsetLimit) return false;
  fenu_fill_default_direct_cmd_desc(&desc, opcode);
  SetParam(desc, 0, 1, last_command ? kLastCommand : 0);
  SetParam(desc, 1, 1, module_pointer);
  SetParam(desc, 2, 2, length);
  // Written as four bytes, though the offset has three: the limit above guarantees that the top
  // byte is zero.
  SetParam(desc, 4, 4, offset);
  return true;
}

}  // namespace

fenu_status_code fenu_aq_send_driver_version(fenu_hw* hw, const fenu_driver_ver* dv,
                                             fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (dv == nullptr) return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_driver_version);
  SetParam(desc, 0, 1, dv->major_ver);
  SetParam(desc, 1, 1, dv->minor_ver);
  SetParam(desc, 2, 1, dv->build_ver);
  SetParam(desc, 3, 1, dv->subbuild_ver);
  // The string ends at its first NUL or byte with bit 7 set.
  UINT16 length = 0;
  // The bound is tested before the byte is read, so a string that fills the whole array needs no
  // terminator. Plain ASCII has bit 7 clear, so what is sent is the leading ASCII part.
  while (length < FENU_DRIVER_STRING_BYTES && dv->driver_string[length] != 0 &&
         (dv->driver_string[length] & kDriverStringEnd) == 0)
    ++length;
  UINT8 text[FENU_DRIVER_STRING_BYTES];
  // The send takes a writable buffer while dv is constant, hence the copy. Just length bytes of it
  // are initialised, and just those are sent.
  std::copy_n(dv->driver_string, length, text);
  // An empty string sends the four version bytes alone, without a zero-length data buffer.
  if (length == 0) return SendDirect(hw, desc, cmd_details);
  return SendData(hw, desc, text, length, cmd_details);
}

// Asks the firmware for shared use of a resource. A busy resource still returns the error, so the
// caller must look at the status and not at the timeout to know whether it holds the resource.
fenu_status_code fenu_aq_request_resource(fenu_hw* hw, fenu_aq_resources_ids res,
                                          fenu_aq_resource_access_type access, UINT8 sdp_number,
                                          UINT32* timeout, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_request_resource);
  SetParam(desc, 0, 2, res);
  SetParam(desc, 2, 2, access);
  SetParam(desc, 8, 4, sdp_number);
  const fenu_status_code status = SendDirect(hw, desc, cmd_details);
  // A busy resource tells how long its holder may keep it.
  if ((status == FENU_SUCCESS || hw->adminq.sq_last_status == FENU_AQ_RC_EBUSY) &&
      timeout != nullptr)
    *timeout = static_cast<UINT32>(Param(desc, 4, 4));
  return status;
}

// Names the resource by the same id and sdp_number fields, at the same parameter offsets, as the
// request did.
fenu_status_code fenu_aq_release_resource(fenu_hw* hw, fenu_aq_resources_ids res, UINT8 sdp_number,
                                          fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_release_resource);
  SetParam(desc, 0, 2, res);
  SetParam(desc, 8, 4, sdp_number);
  return SendDirect(hw, desc, cmd_details);
}

fenu_status_code fenu_aq_manage_mac_read(fenu_hw* hw, void* buff, UINT16 buf_size,
                                         fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Without a port there is no record an address could go to, so the firmware is not asked.
  if (hw->num_logical_ports == 0) return FENU_ERR_NOT_READY;
  if (buf_size < kMacReadEntryBytes) return FENU_ERR_BUF_TOO_SHORT;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_manage_mac_read);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, buff, buf_size, cmd_details);
  if (status != FENU_SUCCESS) return status;
  const auto flags = static_cast<UINT16>(Param(desc, 0, 2));
  const auto count = static_cast<UINT8>(Param(desc, 4, 1));
  // A count that differs is traced and tolerated; the smaller number decides how many addresses
  // are stored.
  if (count != hw->num_logical_ports)
    fenu_debug(hw, FENU_DBG_LAN, "num_addresses != hw->num_logical_ports\n");
  // Success does not promise that addresses were stored: without the valid flag or the port
  // records the answer stays in the caller's buffer alone.
  if ((flags & kMacReadLanValid) == 0 || hw->port_info == nullptr) return FENU_SUCCESS;
  // Never more addresses than the ports, nor than the buffer holds.
  const UINT32 addresses = std::min(
      {UINT32{count}, UINT32{hw->num_logical_ports}, UINT32{buf_size} / kMacReadEntryBytes});
  const auto* entries = static_cast<const UINT8*>(buff);
  for (UINT32 port = 0; port < addresses; ++port) {
    // Entry 1 starts at byte 8, so the address of port 1 starts at byte 10.
    const UINT8* address = entries + port * kMacReadEntryBytes + kMacReadAddressOffset;
    fenu_mac_info& mac = hw->port_info[port].mac;
    // The one address the firmware reports becomes both the current and the permanent address of
    // the port.
    std::copy_n(address, sizeof mac.lan_addr, mac.lan_addr);
    std::copy_n(address, sizeof mac.perm_addr, mac.perm_addr);
  }
  return FENU_SUCCESS;
}

fenu_status_code fenu_aq_manage_mac_write(fenu_hw* hw, const UINT8* mac_addr, UINT16 flags,
                                          fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (mac_addr == nullptr) return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_manage_mac_write);
  SetParam(desc, 0, 2, flags & kMacWriteTypeMask);
  // The address is split with its first byte on top: the bytes 1, 2, 3, 4, 5, 6 become 0x0102 here
  // and 0x03040506 in the next field. SetParam then stores each number low byte first.
  SetParam(desc, 2, 2, UINT32{mac_addr[0]} << 8 | mac_addr[1]);
  SetParam(desc, 4, 4,
           UINT32{mac_addr[2]} << 24 | UINT32{mac_addr[3]} << 16 | UINT32{mac_addr[4]} << 8 |
               mac_addr[5]);
  return SendDirect(hw, desc, cmd_details);
}

fenu_status_code fenu_aq_set_port_parameters(fenu_hw* hw, UINT16 bad_frame_vsi, bool save_bad_pac,
                                             bool pad_short_pac, bool double_vlan,
                                             fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_set_port_parameters);
  // Three independent bits: saving bad frames together with double VLAN gives 0x5. A false
  // argument sends a zero bit, so each call sets all three options.
  SetParam(desc, 0, 2,
           (save_bad_pac ? 0x1 : 0) | (pad_short_pac ? 0x2 : 0) | (double_vlan ? 0x4 : 0));
  SetParam(desc, 2, 2, bad_frame_vsi);
  return SendDirect(hw, desc, cmd_details);
}

fenu_status_code fenu_aq_get_phy_capabilities(fenu_hw* hw, fenu_per_port_info* pi, bool qual_mods,
                                              UINT16 report_mode, fenu_aqc_get_phy_caps_data* pcaps,
                                              fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (pcaps == nullptr) return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_get_phy_abilities);
  // The report mode shares its field with the qualified-modules flag in bit 0, so the mode has to
  // leave that bit clear for qual_mods to decide it.
  SetParam(desc, 2, 2, report_mode | (qual_mods ? kQualifiedModules : 0));
  const fenu_status_code status =
      fenu_aq_send_command(hw, &desc, pcaps, sizeof *pcaps, cmd_details);
  // The other reports go to pcaps alone. Just the software-configuration report also updates the
  // port's record, and pi may be null when that is not wanted.
  if (status == FENU_SUCCESS && report_mode == FENU_AQC_REPORT_SW_CFG && pi != nullptr)
    pi->phy.phy_type = pcaps->phy_type;
  return status;
}

fenu_status_code fenu_aq_set_phy_config(fenu_hw* hw, const fenu_per_port_info* pi,
                                        fenu_aqc_set_phy_cfg_data* cfg,
                                        fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Checked before the FPGA shortcut, so bad arguments fail on each kind of device.
  if (cfg == nullptr || pi == nullptr) return FENU_ERR_PARAM;
  // The FPGA's PHY takes no configuration.
  if (hw->is_fpga) return FENU_SUCCESS;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_set_phy_config);
  SetParam(desc, 0, 2, pi->logical_port);
  return SendData(hw, desc, cfg, sizeof *cfg, cmd_details);
}

fenu_status_code fenu_aq_set_event_mask(fenu_hw* hw, UINT8 port_num, UINT16 mask,
                                        fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_set_event_mask);
  // The port number shares the field with the valid bit, as in fenu_aq_set_mac_config: port 2 goes
  // out as 0x202.
  SetParam(desc, 0, 2, port_num | kPortValid);
  SetParam(desc, 8, 2, mask);
  return SendDirect(hw, desc, cmd_details);
}

fenu_status_code fenu_aq_read_nvm(fenu_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 length,
                                  void* data, bool last_command, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  // An offset that needs more than 24 bits ends here as a parameter error, with nothing sent.
  if (!FillNvmCommand(desc, fenu_aqc_opc_nvm_read, module_pointer, offset, length, last_command))
    return FENU_ERR_PARAM;
  return fenu_aq_send_command(hw, &desc, data, length, cmd_details);
}

// Builds its own descriptor because it has no last-command flag and no real offset: the offset is
// zero and the length is the whole-module mark.
fenu_status_code fenu_aq_erase_nvm(fenu_hw* hw, UINT8 module_pointer,
                                   fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_nvm_erase);
  SetParam(desc, 1, 1, module_pointer);
  SetParam(desc, 2, 2, kEraseWholeModule);
  SetParam(desc, 4, 4, 0);
  return SendDirect(hw, desc, cmd_details);
}

fenu_status_code fenu_aq_update_nvm(fenu_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 length,
                                    void* data, bool last_command,
                                    fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  if (!FillNvmCommand(desc, fenu_aqc_opc_nvm_update, module_pointer, offset, length, last_command))
    return FENU_ERR_PARAM;
  // Same layout as the read, but the buffer travels to the firmware, so it goes through SendData.
  return SendData(hw, desc, data, length, cmd_details);
}

fenu_status_code fenu_aq_read_nvm_config(fenu_hw* hw, UINT8 cmd_flags, UINT16 field_id, void* data,
                                         UINT16 buf_size, UINT16* elem_count,
                                         fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_nvm_config_read);
  SetParam(desc, 0, 1, cmd_flags);
  SetParam(desc, 4, 2, field_id);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, data, buf_size, cmd_details);
  // The element count is part of the answer, in the descriptor and not in the buffer, and is
  // handed out just after a success.
  if (status == FENU_SUCCESS && elem_count != nullptr)
    *elem_count = static_cast<UINT16>(Param(desc, 2, 2));
  return status;
}

fenu_status_code fenu_aq_write_nvm_config(fenu_hw* hw, UINT8 cmd_flags, void* data, UINT16 buf_size,
                                          UINT16 elem_count, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_nvm_config_write);
  SetParam(desc, 0, 1, cmd_flags);
  // For a write the count sits in the same two bytes, but here the caller supplies it, and it is
  // not compared with buf_size.
  SetParam(desc, 2, 2, elem_count);
  return SendData(hw, desc, data, buf_size, cmd_details);
}

namespace {

// The table-size flags a set of a PF's or the global table carries; the
// 2,048-entry table is a PF's only.
struct lut_size_row {
  // Table length in entries, the flag that tells it to the firmware, and whether the global table
  // may have that length.
  UINT16 size;
  UINT16 flag;
  bool global;
};
constexpr lut_size_row kLutSizes[] = {{128, 0x0, true}, {512, 0x4, true}, {2048, 0x8, false}};

// Serves both directions so that the type, VSI and table-number fields are built in one place; set
// decides the opcode, the size flag and the direction of the buffer.
fenu_status_code RssLut(fenu_hw* hw, UINT16 vsi_id, UINT8 lut_type, UINT8* lut, UINT16 lut_size,
                        bool set) {
  if (lut_type > FENU_AQC_LUT_TYPE_GLOBAL) return FENU_ERR_PARAM;
  // The table type forms the low bits. For PF 2 setting its global table of 512 entries, 0x20 for
  // the table number and 0x4 for the size are then added to it.
  UINT16 flags = lut_type;
  // Each PF's global table is the one of its own number.
  if (lut_type == FENU_AQC_LUT_TYPE_GLOBAL)
    flags |= static_cast<UINT16>(hw->pf_id << kRssGlobalIndexShift);
  // A size flag goes with a set of a PF or global table. A read and a VSI table carry none, and
  // their lut_size is passed on unchecked.
  if (set && lut_type != FENU_AQC_LUT_TYPE_VSI) {
    const auto* row =
        std::find_if(std::begin(kLutSizes), std::end(kLutSizes), [&](const lut_size_row& r) {
          return r.size == lut_size && (r.global || lut_type == FENU_AQC_LUT_TYPE_PF);
        });
    // Rejects lengths that no row has, and also 2048 for the global table.
    if (row == std::end(kLutSizes)) return FENU_ERR_PARAM;
    flags |= row->flag;
  }
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc,
                                    set ? fenu_aqc_opc_set_rss_lut : fenu_aqc_opc_get_rss_lut);
  // VSI 5 is sent as 0x8005. Bits of the number above the ninth are dropped without an error.
  SetParam(desc, 0, 2, (vsi_id & kRssVsiMask) | kRssVsiValid);
  SetParam(desc, 2, 2, flags);
  if (set) return SendData(hw, desc, lut, lut_size, nullptr);
  return fenu_aq_send_command(hw, &desc, lut, lut_size, nullptr);
}

}  // namespace

fenu_status_code fenu_aq_get_rss_lut(fenu_hw* hw, UINT16 vsi_id, UINT8 lut_type, UINT8* lut,
                                     UINT16 lut_size) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  return RssLut(hw, vsi_id, lut_type, lut, lut_size, false);
}

fenu_status_code fenu_aq_set_rss_lut(fenu_hw* hw, UINT16 vsi_id, UINT8 lut_type, UINT8* lut,
                                     UINT16 lut_size) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  return RssLut(hw, vsi_id, lut_type, lut, lut_size, true);
}

fenu_status_code fenu_aq_add_lan_txq(fenu_hw* hw, UINT8 num_qgrps, fenu_aqc_add_tx_qgrp* qg_list,
                                     UINT16 buf_size, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (qg_list == nullptr || num_qgrps > kMaxTxQueueGroups) return FENU_ERR_PARAM;
  // The groups' sizes, read no further than the buffer goes.
  const auto* bytes = reinterpret_cast<const UINT8*>(qg_list);
  UINT32 size = 0;
  // The groups vary in length, so each one's position is known just after the one before it has
  // been measured. A group is its fixed part followed by one record per queue.
  for (UINT8 group = 0; group < num_qgrps; ++group) {
    // Makes sure the fixed part lies within the buffer before its queue count is read.
    if (size + sizeof(fenu_aqc_add_tx_qgrp) > buf_size) return FENU_ERR_PARAM;
    const UINT8 queues = bytes[size + offsetof(fenu_aqc_add_tx_qgrp, num_txqs)];
    size += sizeof(fenu_aqc_add_tx_qgrp) + queues * UINT32{sizeof(fenu_aqc_add_txqs_perq)};
  }
  // The sum must match exactly: trailing bytes are refused just like a last group whose queues run
  // past the end.
  if (size != buf_size) return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_add_tx_lan_queues);
  SetParam(desc, 0, 1, num_qgrps);
  return SendData(hw, desc, qg_list, buf_size, cmd_details);
}

fenu_status_code fenu_aq_disable_lan_txq(fenu_hw* hw, void* qids, UINT16 num_qids, UINT16 tag,
                                         fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // The count must describe the buffer sent: more queues than one buffer
  // holds are refused rather than sent with a length that wrapped.
  const UINT32 size = num_qids * FENU_DIS_TXQ_ELEMENT_BYTES;
  if (size > FENU_AQ_MAX_BUF) return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_disable_tx_lan_queues);
  // The tag and the queue count travel in the descriptor, while the queue list itself is in the
  // buffer.
  SetParam(desc, 0, 2, tag);
  SetParam(desc, 2, 2, num_qids);
  return fenu_aq_send_command(hw, &desc, qids, static_cast<UINT16>(size), cmd_details);
}

fenu_status_code fenu_aq_debug_read_register(fenu_hw* hw, UINT32 reg_addr, UINT64* reg_val,
                                             fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (reg_val == nullptr) return FENU_ERR_BAD_PTR;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_debug_read_reg);
  SetParam(desc, 4, 4, reg_addr);
  const fenu_status_code status = SendDirect(hw, desc, cmd_details);
  // The answer holds the high half at byte 8 and the low half at byte 12: 1 and 2 give
  // 0x100000002. After a failure the caller's value is not touched.
  if (status == FENU_SUCCESS) *reg_val = Param(desc, 8, 4) << 32 | Param(desc, 12, 4);
  return status;
}

fenu_status_code fenu_aq_debug_write_register(fenu_hw* hw, UINT32 reg_addr, UINT64 reg_val,
                                              fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_debug_write_reg);
  SetParam(desc, 4, 4, reg_addr);
  SetParam(desc, 8, 4, reg_val >> 32);
  // SetParam keeps the low four bytes, which is the low half; the high half went to byte 8, the
  // order in which the read returns them.
  SetParam(desc, 12, 4, reg_val);
  return SendDirect(hw, desc, cmd_details);
}

fenu_status_code fenu_aq_debug_modify_register(fenu_hw* hw, UINT32 reg_addr, UINT32 clear_mask,
                                               UINT32 set_mask, UINT32* reg_val,
                                               fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (reg_val == nullptr) return FENU_ERR_BAD_PTR;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_debug_modify_reg);
  // The address sits at byte 0 here, not at byte 4 as for the plain read and write, because this
  // command returns its value in bytes 4 to 7.
  SetParam(desc, 0, 4, reg_addr);
  SetParam(desc, 8, 4, clear_mask);
  SetParam(desc, 12, 4, set_mask);
  const fenu_status_code status = SendDirect(hw, desc, cmd_details);
  if (status == FENU_SUCCESS) *reg_val = static_cast<UINT32>(Param(desc, 4, 4));
  return status;
}

// ---------------------------------------------------------------------------
// Capabilities, link and media.

namespace {

// Bounds the loop in fenu_get_capabilities in case the firmware keeps asking for another length.
constexpr UINT32 kCapabilityTries = 20;
// Room for 40 elements; a longer list is fetched on a second try with the length the firmware
// names.
constexpr UINT16 kFirstCapabilityBuffer = 1280;

// Media and link speed of each PHY type bit; bits beyond the table are
// unknown on both counts.
struct phy_type_row {
  // Both ends of the range are included. Neighbouring bits that share media and speed share a row.
  UINT8 first_bit;
  UINT8 last_bit;
  fenu_media_type media;
  fenu_aq_link_speed speed;
};
// The rows follow each other without gaps or overlaps from bit 0 to bit 59, so a bit has at most
// one match. Keep it that way when adding types, as the search takes the first row that fits.
constexpr phy_type_row kPhyTypes[] = {
    {0, 0, FENU_MEDIA_BASET, FENU_LINK_SPEED_100MB},
    {1, 1, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_100MB},
    {2, 2, FENU_MEDIA_BASET, FENU_LINK_SPEED_1GB},
    {3, 4, FENU_MEDIA_FIBER, FENU_LINK_SPEED_1GB},
    {5, 5, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_1GB},
    {6, 6, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_1GB},
    {7, 7, FENU_MEDIA_BASET, FENU_LINK_SPEED_2500MB},
    {8, 8, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_2500MB},
    {9, 9, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_2500MB},
    {10, 10, FENU_MEDIA_BASET, FENU_LINK_SPEED_5GB},
    {11, 11, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_5GB},
    {12, 12, FENU_MEDIA_BASET, FENU_LINK_SPEED_10GB},
    {13, 13, FENU_MEDIA_DA, FENU_LINK_SPEED_10GB},
    {14, 15, FENU_MEDIA_FIBER, FENU_LINK_SPEED_10GB},
    {16, 16, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_10GB},
    {17, 17, FENU_MEDIA_DA, FENU_LINK_SPEED_10GB},
    {18, 18, FENU_MEDIA_FIBER, FENU_LINK_SPEED_10GB},
    {19, 19, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_10GB},
    {20, 20, FENU_MEDIA_BASET, FENU_LINK_SPEED_25GB},
    {21, 22, FENU_MEDIA_DA, FENU_LINK_SPEED_25GB},
    {23, 24, FENU_MEDIA_FIBER, FENU_LINK_SPEED_25GB},
    {25, 26, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_25GB},
    {27, 27, FENU_MEDIA_DA, FENU_LINK_SPEED_25GB},
    {28, 28, FENU_MEDIA_FIBER, FENU_LINK_SPEED_25GB},
    {29, 29, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_25GB},
    {30, 30, FENU_MEDIA_DA, FENU_LINK_SPEED_40GB},
    {31, 32, FENU_MEDIA_FIBER, FENU_LINK_SPEED_40GB},
    {33, 33, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_40GB},
    {34, 34, FENU_MEDIA_DA, FENU_LINK_SPEED_40GB},
    {35, 35, FENU_MEDIA_FIBER, FENU_LINK_SPEED_40GB},
    {36, 36, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_40GB},
    {37, 37, FENU_MEDIA_DA, FENU_LINK_SPEED_50GB},
    {38, 38, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_50GB},
    {39, 39, FENU_MEDIA_DA, FENU_LINK_SPEED_50GB},
    {40, 41, FENU_MEDIA_FIBER, FENU_LINK_SPEED_50GB},
    {42, 42, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_50GB},
    {43, 43, FENU_MEDIA_DA, FENU_LINK_SPEED_100GB},
    {44, 45, FENU_MEDIA_FIBER, FENU_LINK_SPEED_100GB},
    {46, 46, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_100GB},
    {47, 47, FENU_MEDIA_DA, FENU_LINK_SPEED_100GB},
    {48, 48, FENU_MEDIA_FIBER, FENU_LINK_SPEED_100GB},
    {49, 49, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_100GB},
    {50, 50, FENU_MEDIA_DA, FENU_LINK_SPEED_100GB},
    {51, 52, FENU_MEDIA_FIBER, FENU_LINK_SPEED_100GB},
    {53, 53, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_100GB},
    {54, 54, FENU_MEDIA_DA, FENU_LINK_SPEED_200GB},
    {55, 56, FENU_MEDIA_FIBER, FENU_LINK_SPEED_200GB},
    {57, 57, FENU_MEDIA_BACKPLANE, FENU_LINK_SPEED_200GB},
    {58, 59, FENU_MEDIA_UNKNOWN, FENU_LINK_SPEED_200GB},
};

// The row of the lowest PHY type bit set; null for none, or one beyond the
// table.
const phy_type_row* PhyTypeRow(UINT64 phy_type) {
  // Must come first, because __builtin_ctzll is undefined for zero.
  if (phy_type == 0) return nullptr;
  // With several bits set just the lowest counts: 0x18 has bits 3 and 4 and gives bit 3, which is
  // fibre at 1 Gb/s.
  const auto bit = static_cast<UINT8>(__builtin_ctzll(phy_type));
  const auto* row = std::find_if(
      std::begin(kPhyTypes), std::end(kPhyTypes),
      [bit](const phy_type_row& r) { return bit >= r.first_bit && bit <= r.last_bit; });
  return row != std::end(kPhyTypes) ? row : nullptr;
}

// The one PHY type an FPGA's link shows: 1 Gb/s BASE-T.
constexpr UINT64 kFpgaPhyType = UINT64{1} << 2;
constexpr UINT8 kFpgaAnInfo = 0x80;
constexpr UINT8 kLinkUp = 0x01;
// Tested against link_info. kReceivePause has the same value but belongs to an_info, so the two
// must not be exchanged.
constexpr UINT8 kModulePresent = 0x40;
constexpr UINT8 kTransmitPause = 0x20;
constexpr UINT8 kReceivePause = 0x40;
// Pacing and the CRC bit share one byte of the link answer, and their masks do not overlap.
constexpr UINT8 kPacingMask = 0x78;
constexpr UINT8 kCrcOn = 0x04;

// Two independent bits give four modes: 0x60 is full, 0x20 transmit pause alone, 0x40 receive
// pause alone, and neither means none.
fenu_fc_mode FlowControl(UINT8 an_info) {
  const bool tx = (an_info & kTransmitPause) != 0;
  const bool rx = (an_info & kReceivePause) != 0;
  if (tx && rx) return FENU_FC_FULL;
  if (tx) return FENU_FC_TX_PAUSE;
  return rx ? FENU_FC_RX_PAUSE : FENU_FC_NONE;
}

}  // namespace

// Fetches the function list into hw->func_caps. The needed length is not known beforehand, so it
// starts with a guess and repeats with the length the firmware names when the buffer was too
// small.
fenu_status_code fenu_get_capabilities(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  UINT16 size = kFirstCapabilityBuffer;
  fenu_status_code status = FENU_SUCCESS;
  for (UINT32 tries = 0; tries < kCapabilityTries; ++tries) {
    void* buffer = fenu_calloc(size);
    if (buffer == nullptr) return FENU_ERR_NO_MEMORY;
    UINT16 data_size = 0;
    status = fenu_aq_discover_capabilities(hw, buffer, size, &data_size,
                                           fenu_aqc_opc_list_func_capabilities, nullptr);
    // Released on each try, whatever the result: the values are already in hw, and a retry
    // allocates a new buffer of its own size.
    fenu_free(buffer);
    if (status == FENU_SUCCESS) return FENU_SUCCESS;
    // Two kinds of failure are told apart by the firmware's own code. An error other than too
    // little room ends the search, while a failed send for which the firmware reports no error is
    // tried again with the same size.
    if (hw->adminq.sq_last_status != FENU_AQ_RC_ENOMEM) {
      if (hw->adminq.sq_last_status != FENU_AQ_RC_OK) return FENU_ERR_AQ_ERROR;
      continue;
    }
    // The firmware wrote back the length it needs; one no buffer can have
    // cannot be asked for.
    if (data_size == 0 || data_size > FENU_AQ_MAX_BUF) return FENU_ERR_AQ_ERROR;
    size = data_size;
  }
  // Reached when the tries are used up; it returns the failure of the last one.
  return status;
}

fenu_status_code fenu_aq_get_link_info(fenu_hw* hw, fenu_per_port_info* pi, bool ena_lse,
                                       fenu_link_status* link, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (pi == nullptr) return FENU_ERR_PARAM;
  // A reference into the port's record, so the assignments below update the stored link state
  // itself and not a copy.
  fenu_link_status& li = pi->phy.link_info;
  // No command is sent for an FPGA. Fixed PHY type and negotiation values are stored instead, and
  // the previous link state is not saved.
  if (hw->is_fpga) {
    li.phy_type = kFpgaPhyType;
    // Must follow the assignment of the PHY type, since the media type is looked up from the value
    // stored in pi.
    pi->phy.media_type = fenu_get_media_type(pi);
    li.an_info = kFpgaAnInfo;
  } else {
    fenu_aq_desc desc;
    fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_get_link_status);
    SetParam(desc, 0, 2, pi->logical_port);
    SetParam(desc, 2, 2, ena_lse ? kLinkInfoLseOn : kLinkInfoLseOff);
    UINT8 answer[kLinkInfoBytes] = {};
    const fenu_status_code status =
        fenu_aq_send_command(hw, &desc, answer, sizeof answer, cmd_details);
    if (status != FENU_SUCCESS) return status;
    // Saved after the answer has arrived and before the first field changes, so a failed command
    // leaves both the old and the current state alone.
    pi->phy.link_info_old = li;
    // The PHY type is the last eight of the 24 answer bytes. It is decoded first because the media
    // lookup on the next line depends on it.
    li.phy_type = LoadLittleEndian(answer + 16, 8);
    pi->phy.media_type = fenu_get_media_type(pi);
    li.link_info = answer[2];
    li.an_info = answer[3];
    li.ext_info = answer[4];
    li.loopback = answer[5];
    li.max_frame_size = static_cast<UINT16>(LoadLittleEndian(answer + 6, 2));
    // Masked but not shifted down: an answer byte of 0x2C gives a pacing of 0x28, and the CRC test
    // after it finds 0x04 set.
    li.pacing = answer[8] & kPacingMask;
    li.crc_enable = (answer[8] & kCrcOn) != 0;
    li.lse_enable = ena_lse;
    pi->fc.current_mode = FlowControl(li.an_info);
  }
  if (link != nullptr) *link = li;
  // Marks the stored state as current. The early returns above leave the flag alone, so a refresh
  // that was due before a failure is still due after it.
  pi->phy.get_link_info = FALSE;
  return FENU_SUCCESS;
}

fenu_status_code fenu_update_link_info(fenu_hw* hw, fenu_per_port_info* pi) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Asks for link events along with the state. A null pi comes back as an error from here, and the
  // test below then stops before it uses pi.
  fenu_status_code status = fenu_aq_get_link_info(hw, pi, true, nullptr, nullptr);
  // With no module plugged in there is nothing more to ask, and the link query's success is
  // returned.
  if (status != FENU_SUCCESS || (pi->phy.link_info.link_info & kModulePresent) == 0) return status;
  auto* pcaps =
      static_cast<fenu_aqc_get_phy_caps_data*>(fenu_calloc(sizeof(fenu_aqc_get_phy_caps_data)));
  if (pcaps == nullptr) return FENU_ERR_NO_MEMORY;
  // The report is for the module, so this call changes nothing in pi itself; the module type is
  // copied just after a success, and the buffer is released in both cases.
  status = fenu_aq_get_phy_capabilities(hw, pi, false, FENU_AQC_REPORT_MODULE, pcaps, nullptr);
  if (status == FENU_SUCCESS)
    std::copy_n(pcaps->module_type, sizeof pcaps->module_type, pi->phy.link_info.module_type);
  fenu_free(pcaps);
  return status;
}

fenu_status_code fenu_get_link_status(fenu_hw* hw, fenu_per_port_info* pi, bool* link_up) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (pi == nullptr || link_up == nullptr) return FENU_ERR_PARAM;
  fenu_status_code status = FENU_SUCCESS;
  // Queries the firmware just when the flag says the stored state is out of date. If the refresh
  // fails, link_up is still set from the stored state, so the status tells whether to believe it.
  if (pi->phy.get_link_info) status = fenu_update_link_info(hw, pi);
  *link_up = (pi->phy.link_info.link_info & kLinkUp) != 0;
  return status;
}

fenu_aq_link_speed fenu_get_link_speed(fenu_hw* hw, fenu_per_port_info* pi) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Refreshes under the same flag as fenu_get_link_status, but a failure is reported as an unknown
  // speed. The pointer pi is used without a check and must not be null.
  if (pi->phy.get_link_info && fenu_update_link_info(hw, pi) != FENU_SUCCESS)
    return FENU_LINK_SPEED_UNKNOWN;
  const phy_type_row* row = PhyTypeRow(pi->phy.link_info.phy_type);
  return row != nullptr ? row->speed : FENU_LINK_SPEED_UNKNOWN;
}

// Works on the stored PHY type and never asks the firmware, so fenu_aq_get_link_info can call it
// halfway through its own update.
fenu_media_type fenu_get_media_type(const fenu_per_port_info* pi) {
  const phy_type_row* row = PhyTypeRow(pi->phy.link_info.phy_type);
  return row != nullptr ? row->media : FENU_MEDIA_UNKNOWN;
}

// The 100G family's firmware commands: each fills a descriptor's parameters,
// sends it on the admin queue and reads the answer back.
#include <algorithm>
#include <cstddef>
#include <iterator>

#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_le_fields.h"

using fenu_le_fields::Param;
using fenu_le_fields::SetParam;

// Turns each firmware request into one admin queue descriptor, sends it and takes the answer from
// the same descriptor or from the buffer sent with it. Parameters are placed by byte offset and
// width with SetParam and read back with Param, so those numbers are the wire layout and must not
// be moved. Commands whose buffer feeds the firmware mostly pass through SendData, which sets the
// read flag, while those without a buffer use SendDirect or a null buffer. Arguments are checked
// before sending, and outputs are written only after a status that makes the answer meaningful.
fenu_status_code fenu_aq_set_mac_config(fenu_hw* hw, UINT16 port, UINT16 max_frame_size,
                                        bool crc_on, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // A frame size of zero is refused here, before a descriptor is built.
  if (max_frame_size == 0) return FENU_ERR_PARAM;
  constexpr UINT16 kPortValid = 0x200;
  constexpr UINT8 kCrcOn = 0x4;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_set_mac_config);
  // The port number shares its field with the valid bit: port 1 is sent as 0x201.
  SetParam(desc, 0, 2, port | kPortValid);
  SetParam(desc, 2, 2, max_frame_size);
  SetParam(desc, 4, 1, crc_on ? kCrcOn : 0);
  return fenu_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}


namespace {

constexpr UINT16 kPortValid = 0x200;
constexpr UINT8 kLastCommand = 0x1;
// NVM offsets are 24 bits.
constexpr UINT32 kNvmOffsetLimit = 0x01000000;
// Sent as the length by fenu_aq_erase_nvm to stand for the entire module.
constexpr UINT16 kEraseWholeModule = 0xFFFF;
// Keeps the top two bits of the caller's flags; the lower fourteen are dropped.
constexpr UINT16 kMacWriteTypeMask = 0xC000;
constexpr UINT16 kMacReadLanValid = 0x10;
// Each entry is 8 bytes: two leading bytes that aren't used here, then the six-byte address at
// offset 2.
constexpr UINT32 kMacReadEntryBytes = 8;
constexpr UINT32 kMacReadAddressOffset = 2;
constexpr UINT16 kQualifiedModules = 0x1;
constexpr UINT8 kMaxTxQueueGroups = 127;
constexpr UINT16 kRssVsiValid = 0x8000;
constexpr UINT16 kRssVsiMask = 0x1FF;
constexpr UINT16 kRssGlobalIndexShift = 4;
constexpr UINT8 kDriverStringEnd = 0x80;

// A command without a buffer.
fenu_status_code SendDirect(fenu_hw* hw, fenu_aq_desc& desc, fenu_sq_cmd_details* cmd_details) {
  return fenu_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

// A command whose buffer carries data to the firmware.
fenu_status_code SendData(fenu_hw* hw, fenu_aq_desc& desc, void* buf, UINT16 size,
                          fenu_sq_cmd_details* cmd_details) {
  // Marks the buffer as one the firmware reads. Commands whose buffer the firmware fills call
  // fenu_aq_send_command directly and leave the flag off.
  desc.flags |= FENU_AQ_FLAG_RD;
  return fenu_aq_send_command(hw, &desc, buf, size, cmd_details);
}

// The layout the NVM read and update commands share: the last-command flag,
// the module pointer, the byte length and the 24-bit byte offset.
bool FillNvmCommand(fenu_aq_desc& desc, UINT16 opcode, UINT8 module_pointer, UINT32 offset,
                    UINT16 length, bool last_command) {
  // Checked before the descriptor is filled; on false it is still uninitialized, and callers must
  // return without sending it. The highest start accepted is 0xFFFFFF.
  if (offset >= kNvmOffsetLimit) return false;
  fenu_fill_default_direct_cmd_desc(&desc, opcode);
  SetParam(desc, 0, 1, last_command ? kLastCommand : 0);
  // Module at byte 1, length at 2 and offset at 4 are also what Confirms in fenu_adminq_i.cpp
  // compares with the completion event.
  SetParam(desc, 1, 1, module_pointer);
  SetParam(desc, 2, 2, length);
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
  while (length < FENU_DRIVER_STRING_BYTES && dv->driver_string[length] != 0 &&
         (dv->driver_string[length] & kDriverStringEnd) == 0)
    ++length;
  UINT8 text[FENU_DRIVER_STRING_BYTES];
  // SendData takes a writable buffer while dv is const, hence the copy. No terminator is added;
  // the length alone tells where the string ends.
  std::copy_n(dv->driver_string, length, text);
  // An empty string goes out without a buffer, so the read flag is not set for data that isn't
  // there.
  if (length == 0) return SendDirect(hw, desc, cmd_details);
  return SendData(hw, desc, text, length, cmd_details);
}

// Asks for ownership of a shared resource. The timeout is purely an answer: its incoming value
// isn't sent, and it stays unchanged when the command fails for a reason other than a busy
// resource.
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

// Gives back what fenu_aq_request_resource obtained. The resource and pin number occupy the same
// bytes, 0 and 8, as in the request, so pass the same values.
fenu_status_code fenu_aq_release_resource(fenu_hw* hw, fenu_aq_resources_ids res, UINT8 sdp_number,
                                          fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_release_resource);
  SetParam(desc, 0, 2, res);
  SetParam(desc, 8, 4, sdp_number);
  return SendDirect(hw, desc, cmd_details);
}

// Reads the ports' MAC addresses into buff and stores them in port_info as well. The number of
// logical ports has to be known first, because it bounds the entries copied.
fenu_status_code fenu_aq_manage_mac_read(fenu_hw* hw, void* buff, UINT16 buf_size,
                                         fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (hw->num_logical_ports == 0) return FENU_ERR_NOT_READY;
  // Room for at least one whole entry is required.
  if (buf_size < kMacReadEntryBytes) return FENU_ERR_BUF_TOO_SHORT;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_manage_mac_read);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, buff, buf_size, cmd_details);
  if (status != FENU_SUCCESS) return status;
  // The flags and the count come back in the descriptor, not in the buffer.
  const auto flags = static_cast<UINT16>(Param(desc, 0, 2));
  const auto count = static_cast<UINT8>(Param(desc, 4, 1));
  // A differing count is only logged; the minimum taken below keeps the loop within bounds.
  if (count != hw->num_logical_ports)
    fenu_debug(hw, FENU_DBG_LAN, "num_addresses != hw->num_logical_ports\n");
  // Still a success: the raw entries are in buff, but no port's address is changed.
  if ((flags & kMacReadLanValid) == 0 || hw->port_info == nullptr) return FENU_SUCCESS;
  // Never more addresses than the ports, nor than the buffer holds.
  const UINT32 addresses = std::min(
      {UINT32{count}, UINT32{hw->num_logical_ports}, UINT32{buf_size} / kMacReadEntryBytes});
  const auto* entries = static_cast<const UINT8*>(buff);
  // With four addresses reported, two ports and an 8-byte buffer, the smallest bound is 1 and only
  // port 0 is filled.
  for (UINT32 port = 0; port < addresses; ++port) {
    // For port 1 this is 1 * 8 + 2 = 10, so its address is bytes 10 to 15. The entry's position,
    // not its leading bytes, decides the port.
    const UINT8* address = entries + port * kMacReadEntryBytes + kMacReadAddressOffset;
    fenu_mac_info& mac = hw->port_info[port].mac;
    // The current and the permanent address both start from the same reported value.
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
  // The address is split into a 16-bit and a 32-bit number, first byte highest: 00:11:22:33:44:55
  // becomes 0x0011 here and 0x22334455 in the next field.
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
  // One bit per option: saving bad packets together with double VLAN, without padding, gives 0x1 |
  // 0x4 = 0x5.
  SetParam(desc, 0, 2,
           (save_bad_pac ? 0x1 : 0) | (pad_short_pac ? 0x2 : 0) | (double_vlan ? 0x4 : 0));
  SetParam(desc, 2, 2, bad_frame_vsi);
  return SendDirect(hw, desc, cmd_details);
}

// Has the firmware fill pcaps with the PHY's abilities. The port record is optional and isn't used
// to address the command; it only receives the PHY type.
fenu_status_code fenu_aq_get_phy_capabilities(fenu_hw* hw, fenu_per_port_info* pi, bool qual_mods,
                                              UINT16 report_mode, fenu_aqc_get_phy_caps_data* pcaps,
                                              fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (pcaps == nullptr) return FENU_ERR_PARAM;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_get_phy_abilities);
  // The report mode and the qualified-modules bit share one field, so the mode must leave bit 0
  // clear for qual_mods to decide it.
  SetParam(desc, 2, 2, report_mode | (qual_mods ? kQualifiedModules : 0));
  const fenu_status_code status =
      fenu_aq_send_command(hw, &desc, pcaps, sizeof *pcaps, cmd_details);
  // Only the software-configuration report refreshes the port's stored PHY type; the other modes
  // describe something else and must not overwrite it.
  if (status == FENU_SUCCESS && report_mode == FENU_AQC_REPORT_SW_CFG && pi != nullptr)
    pi->phy.phy_type = pcaps->phy_type;
  return status;
}

fenu_status_code fenu_aq_set_phy_config(fenu_hw* hw, const fenu_per_port_info* pi,
                                        fenu_aqc_set_phy_cfg_data* cfg,
                                        fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Checked ahead of the FPGA shortcut, so bad arguments fail on that platform too.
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
  // Port 3 is sent as 0x203, the number together with its valid bit.
  SetParam(desc, 0, 2, port_num | kPortValid);
  SetParam(desc, 8, 2, mask);
  return SendDirect(hw, desc, cmd_details);
}

// Reads one piece of a module into data. The length is 16 bits, so a longer range takes several
// calls, with last_command telling the firmware which is the final one.
fenu_status_code fenu_aq_read_nvm(fenu_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 length,
                                  void* data, bool last_command, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  if (!FillNvmCommand(desc, fenu_aqc_opc_nvm_read, module_pointer, offset, length, last_command))
    return FENU_ERR_PARAM;
  return fenu_aq_send_command(hw, &desc, data, length, cmd_details);
}

// Erases a module as a whole: the length is the whole-module value and the offset 0, so no part of
// a module can be chosen.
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

// Sends one piece of a module to be written. The firmware reports the finished write through a
// later event, so a caller that needs it done waits with _HwxFenuWaitForNvmUpdateCompletion,
// giving the same module, offset and length.
fenu_status_code fenu_aq_update_nvm(fenu_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 length,
                                    void* data, bool last_command,
                                    fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  if (!FillNvmCommand(desc, fenu_aqc_opc_nvm_update, module_pointer, offset, length, last_command))
    return FENU_ERR_PARAM;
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
  // The number of elements is taken from the answer only on success; otherwise the caller's value
  // stays.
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
  // The caller states the count here, in the same bytes where the read command reports it.
  SetParam(desc, 2, 2, elem_count);
  return SendData(hw, desc, data, buf_size, cmd_details);
}

namespace {

// The table-size flags a set of a PF's or the global table carries; the
// 2,048-entry table is a PF's only.
struct lut_size_row {
  UINT16 size;
  UINT16 flag;
  // Whether the global table may have this size as well as a PF's.
  bool global;
};
constexpr lut_size_row kLutSizes[] = {{128, 0x0, true}, {512, 0x4, true}, {2048, 0x8, false}};

// Serves both the get and the set; only a set of a PF's or the global table has its size checked
// and encoded.
fenu_status_code RssLut(fenu_hw* hw, UINT16 vsi_id, UINT8 lut_type, UINT8* lut, UINT16 lut_size,
                        bool set) {
  // The type is also the starting value of the flags field, so a larger one would spill into the
  // bits of the size and the global index.
  if (lut_type > FENU_AQC_LUT_TYPE_GLOBAL) return FENU_ERR_PARAM;
  UINT16 flags = lut_type;
  // Each PF's global table is the one of its own number.
  if (lut_type == FENU_AQC_LUT_TYPE_GLOBAL)
    flags |= static_cast<UINT16>(hw->pf_id << kRssGlobalIndexShift);
  // A get sends no size flag, and a VSI's table is passed on with whatever size the caller gives.
  // For PF 3 the global index has by now added 3 << 4 = 0x30.
  if (set && lut_type != FENU_AQC_LUT_TYPE_VSI) {
    const auto* row =
        std::find_if(std::begin(kLutSizes), std::end(kLutSizes), [&](const lut_size_row& r) {
          // A size must match a row exactly: 512 fits both kinds and adds 0x4, 2048 fits only a
          // PF's table and adds 0x8, and 256 is refused.
          return r.size == lut_size && (r.global || lut_type == FENU_AQC_LUT_TYPE_PF);
        });
    if (row == std::end(kLutSizes)) return FENU_ERR_PARAM;
    flags |= row->flag;
  }
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc,
                                    set ? fenu_aqc_opc_set_rss_lut : fenu_aqc_opc_get_rss_lut);
  // VSI 5 is sent as 0x8005. Only nine bits of the number survive the mask, so ids have to be
  // below 512.
  SetParam(desc, 0, 2, (vsi_id & kRssVsiMask) | kRssVsiValid);
  SetParam(desc, 2, 2, flags);
  // A set gives the table to the firmware, while a get lets the firmware fill the same buffer,
  // hence the different send paths.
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

// Sends a packed list of queue groups. The groups vary in length, so the whole list is walked
// first to prove that num_qgrps and buf_size describe the same data.
fenu_status_code fenu_aq_add_lan_txq(fenu_hw* hw, UINT8 num_qgrps, fenu_aqc_add_tx_qgrp* qg_list,
                                     UINT16 buf_size, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (qg_list == nullptr || num_qgrps > kMaxTxQueueGroups) return FENU_ERR_PARAM;
  // The groups' sizes, read no further than the buffer goes.
  const auto* bytes = reinterpret_cast<const UINT8*>(qg_list);
  UINT32 size = 0;
  for (UINT8 group = 0; group < num_qgrps; ++group) {
    // Must come before num_txqs is read, or a short buffer would be read past its end.
    if (size + sizeof(fenu_aqc_add_tx_qgrp) > buf_size) return FENU_ERR_PARAM;
    // Read by byte offset, because a group starts wherever the previous one's queues end and can't
    // be reached by indexing qg_list.
    const UINT8 queues = bytes[size + offsetof(fenu_aqc_add_tx_qgrp, num_txqs)];
    // Steps over the header and its queue entries: groups of one and three queues take two headers
    // and four entries in all.
    size += sizeof(fenu_aqc_add_tx_qgrp) + queues * UINT32{sizeof(fenu_aqc_add_txqs_perq)};
  }
  // Catches both leftovers: bytes after the last group, and a last group whose queues run past the
  // buffer.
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
  // The 64-bit value comes back in two halves, the high one first: 1 at byte 8 and 2 at byte 12
  // give 0x100000002. On failure *reg_val is left alone.
  if (status == FENU_SUCCESS) *reg_val = Param(desc, 8, 4) << 32 | Param(desc, 12, 4);
  return status;
}

fenu_status_code fenu_aq_debug_write_register(fenu_hw* hw, UINT32 reg_addr, UINT64 reg_val,
                                              fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_debug_write_reg);
  SetParam(desc, 4, 4, reg_addr);
  // The same split as in the read: 0x1122334455667788 puts 0x11223344 at byte 8 and 0x55667788 at
  // byte 12.
  SetParam(desc, 8, 4, reg_val >> 32);
  SetParam(desc, 12, 4, reg_val);
  return SendDirect(hw, desc, cmd_details);
}

// Hands both masks to the firmware in one command, so the driver needs no separate read and write
// of the register.
fenu_status_code fenu_aq_debug_modify_register(fenu_hw* hw, UINT32 reg_addr, UINT32 clear_mask,
                                               UINT32 set_mask, UINT32* reg_val,
                                               fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (reg_val == nullptr) return FENU_ERR_BAD_PTR;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_debug_modify_reg);
  // The address sits at byte 0 here, not at byte 4 as in the read and write commands; bytes 4 to 7
  // carry the answer.
  SetParam(desc, 0, 4, reg_addr);
  SetParam(desc, 8, 4, clear_mask);
  SetParam(desc, 12, 4, set_mask);
  const fenu_status_code status = SendDirect(hw, desc, cmd_details);
  if (status == FENU_SUCCESS) *reg_val = static_cast<UINT32>(Param(desc, 4, 4));
  return status;
}

// The 100G family's shared code: the receive and transmit context tables,
// the packer and unpacker that apply them and the receive-context registers;
// the MAC type and the VF test; the firmware commands; the shared code's
// bring-up, take-down and the device's resets.
#pragma once

#include "module7/fenu_type.h"

extern const fenu_ctx_ele fenu_rlan_ctx_info[22];
extern const fenu_ctx_ele fenu_tlan_ctx_info[28];

// Packs the source record's fields into dest by the table, keeping the bits
// of dest no field covers. FENU_ERR_INVALID_SIZE at a row whose size is not
// 1, 2, 4 or 8 (the rows before it stay packed).
fenu_status_code fenu_set_ctx(const UINT8* src_ctx, UINT8* dest_ctx, const fenu_ctx_ele* ce_info);
// Unpacks the packed context into the record's fields by the table.
fenu_status_code fenu_get_ctx(const UINT8* src_ctx, UINT8* dest_ctx, const fenu_ctx_ele* ce_info);

// A receive queue's eight context registers: cleared, written from a packed
// 32-byte context, or written from the record. A queue of 2,048 or more is
// FENU_ERR_PARAM and a null context FENU_ERR_BAD_PTR, before any write.
fenu_status_code fenu_clear_rxq_context(fenu_hw* hw, UINT32 rxq_index);
fenu_status_code fenu_copy_rxq_context_to_hw(fenu_hw* hw, const UINT8* rxq_ctx, UINT32 rxq_index);
fenu_status_code fenu_write_rxq_context(fenu_hw* hw, const fenu_rlan_ctx* rlan_ctx,
                                        UINT32 rxq_index);

// The MAC type from the record's PCI identity: the family's FPGA devices
// (and is_fpga), any other device of the maker generic; another vendor
// FENU_ERR_DEVICE_NOT_SUPPORTED.
fenu_status_code fenu_set_mac_type(fenu_hw* hw);
// Whether the record's device is the family's VF.
bool fenu_is_vf(const fenu_hw* hw);

// ---------------------------------------------------------------------------
// Firmware commands.

// The firmware's build and version and its admin-queue API version (0x0001).
fenu_status_code fenu_aq_get_fw_version(fenu_hw* hw, fenu_sq_cmd_details* cmd_details);
// Tells the firmware the queue goes down, unloading or not (0x0003); sent
// only when the normal register set is in use.
fenu_status_code fenu_aq_queue_shutdown(fenu_hw* hw, bool unloading);
// The port's maximum frame size and CRC insertion (0x0603); a size of 0 is
// FENU_ERR_PARAM.
fenu_status_code fenu_aq_set_mac_config(fenu_hw* hw, UINT16 port, UINT16 max_frame_size,
                                        bool crc_on, fenu_sq_cmd_details* cmd_details);
// Lists the device's (0x000B) or the function's (0x000A) capabilities into
// buff and the capability records; data_size receives the answer's length
// (also when the firmware refuses a buffer too short).
fenu_status_code fenu_aq_discover_capabilities(fenu_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size, UINT16 opc,
                                               fenu_sq_cmd_details* cmd_details);
// The capability elements of a list answer into dev_caps or func_caps.
void fenu_parse_discover_capabilities(fenu_hw* hw, const void* buff, UINT32 cap_count, UINT16 opc);
// The function's capabilities, asked again with the length the firmware
// needs while it answers ENOMEM (20 tries).
fenu_status_code fenu_get_capabilities(fenu_hw* hw);

// The driver's version; its string ends at the first NUL or byte with bit 7
// set, 32 characters at most. A null record is FENU_ERR_PARAM.
fenu_status_code fenu_aq_send_driver_version(fenu_hw* hw, const fenu_driver_ver* dv,
                                             fenu_sq_cmd_details* cmd_details);
// Takes or gives back a firmware resource; timeout (may be null) receives
// the time the lease lasts, or while the firmware answers EBUSY the time its
// holder has left, in milliseconds.
fenu_status_code fenu_aq_request_resource(fenu_hw* hw, fenu_aq_resources_ids res,
                                          fenu_aq_resource_access_type access, UINT8 sdp_number,
                                          UINT32* timeout, fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_release_resource(fenu_hw* hw, fenu_aq_resources_ids res, UINT8 sdp_number,
                                          fenu_sq_cmd_details* cmd_details);
// The ports' LAN addresses into buff (8 bytes each); when the firmware marks
// them valid, each port's lan_addr and perm_addr take them.
fenu_status_code fenu_aq_manage_mac_read(fenu_hw* hw, void* buff, UINT16 buf_size,
                                         fenu_sq_cmd_details* cmd_details);
// Writes a MAC address of the write type (flags bits 15:14).
fenu_status_code fenu_aq_manage_mac_write(fenu_hw* hw, const UINT8* mac_addr, UINT16 flags,
                                          fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_set_port_parameters(fenu_hw* hw, UINT16 bad_frame_vsi, bool save_bad_pac,
                                             bool pad_short_pac, bool double_vlan,
                                             fenu_sq_cmd_details* cmd_details);
// The PHY's abilities in the report mode; in the software-configuration mode
// the port's PHY type takes the answer's.
fenu_status_code fenu_aq_get_phy_capabilities(fenu_hw* hw, fenu_per_port_info* pi, bool qual_mods,
                                              UINT16 report_mode, fenu_aqc_get_phy_caps_data* pcaps,
                                              fenu_sq_cmd_details* cmd_details);
// Not sent to an FPGA, whose PHY takes no configuration.
fenu_status_code fenu_aq_set_phy_config(fenu_hw* hw, const fenu_per_port_info* pi,
                                        fenu_aqc_set_phy_cfg_data* cfg,
                                        fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_set_event_mask(fenu_hw* hw, UINT8 port_num, UINT16 mask,
                                        fenu_sq_cmd_details* cmd_details);
// The port's link from the firmware (an FPGA's: 1 Gb/s BASE-T without a
// command) into the port's record and, when link is given, there too.
fenu_status_code fenu_aq_get_link_info(fenu_hw* hw, fenu_per_port_info* pi, bool ena_lse,
                                       fenu_link_status* link, fenu_sq_cmd_details* cmd_details);

// NVM commands on a module (pointer 0: the shadow RAM); offsets are bytes
// and below 2^24 (else FENU_ERR_PARAM, nothing sent).
fenu_status_code fenu_aq_read_nvm(fenu_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 length,
                                  void* data, bool last_command, fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_erase_nvm(fenu_hw* hw, UINT8 module_pointer,
                                   fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_update_nvm(fenu_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 length,
                                    void* data, bool last_command,
                                    fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_read_nvm_config(fenu_hw* hw, UINT8 cmd_flags, UINT16 field_id, void* data,
                                         UINT16 buf_size, UINT16* elem_count,
                                         fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_write_nvm_config(fenu_hw* hw, UINT8 cmd_flags, void* data, UINT16 buf_size,
                                          UINT16 elem_count, fenu_sq_cmd_details* cmd_details);

// A VSI's, the PF's or the PF's global RSS lookup table; a set of the PF's
// or the global table takes 128 or 512 entries, the PF's also 2,048.
fenu_status_code fenu_aq_get_rss_lut(fenu_hw* hw, UINT16 vsi_id, UINT8 lut_type, UINT8* lut,
                                     UINT16 lut_size);
fenu_status_code fenu_aq_set_rss_lut(fenu_hw* hw, UINT16 vsi_id, UINT8 lut_type, UINT8* lut,
                                     UINT16 lut_size);

// Adds groups of transmit queues: at most 127 groups, buf_size exactly the
// groups' headers and queue elements.
fenu_status_code fenu_aq_add_lan_txq(fenu_hw* hw, UINT8 num_qgrps, fenu_aqc_add_tx_qgrp* qg_list,
                                     UINT16 buf_size, fenu_sq_cmd_details* cmd_details);
// Disables queues: num_qids elements of 16 bytes, at most one buffer's
// (256); more are FENU_ERR_PARAM.
fenu_status_code fenu_aq_disable_lan_txq(fenu_hw* hw, void* qids, UINT16 num_qids, UINT16 tag,
                                         fenu_sq_cmd_details* cmd_details);

// Registers through the firmware; a null result pointer is FENU_ERR_BAD_PTR.
fenu_status_code fenu_aq_debug_read_register(fenu_hw* hw, UINT32 reg_addr, UINT64* reg_val,
                                             fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_debug_write_register(fenu_hw* hw, UINT32 reg_addr, UINT64 reg_val,
                                              fenu_sq_cmd_details* cmd_details);
fenu_status_code fenu_aq_debug_modify_register(fenu_hw* hw, UINT32 reg_addr, UINT32 clear_mask,
                                               UINT32 set_mask, UINT32* reg_val,
                                               fenu_sq_cmd_details* cmd_details);

// ---------------------------------------------------------------------------
// Link and media.

// The link with its abilities, and a plugged module's type.
fenu_status_code fenu_update_link_info(fenu_hw* hw, fenu_per_port_info* pi);
// Whether the link is up, refreshed first when the port asks for it.
fenu_status_code fenu_get_link_status(fenu_hw* hw, fenu_per_port_info* pi, bool* link_up);
// The speed of the port's PHY type (unknown when a needed refresh fails).
fenu_aq_link_speed fenu_get_link_speed(fenu_hw* hw, fenu_per_port_info* pi);
fenu_media_type fenu_get_media_type(const fenu_per_port_info* pi);

// ---------------------------------------------------------------------------
// Bring-up, take-down and resets.

// The platform binding's self-test: DMA and ordinary memory, the copies, the
// lock and both kinds of list.
fenu_status_code fenu_check_osdep(fenu_hw* hw);
// Self-test, MAC type, PF number, PF reset (unless pf_reset_disable), the
// control queues and the per-port records.
fenu_status_code fenu_init_hw(fenu_hw* hw);
// The control queues down and the per-port records freed.
void fenu_deinit_hw(fenu_hw* hw);
// A PF reset, or a core, global or OBK reset request.
fenu_status_code fenu_reset(fenu_hw* hw, fenu_reset_request req);
// Waits out a running global reset and the firmware's readiness, then resets
// the PF unless the global reset already has.
fenu_status_code fenu_pf_reset(fenu_hw* hw);

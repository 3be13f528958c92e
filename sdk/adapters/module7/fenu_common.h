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
// buff and the capability records; data_size receives the answer's length.
fenu_status_code fenu_aq_discover_capabilities(fenu_hw* hw, void* buff, UINT16 buff_size,
                                               UINT16* data_size, UINT16 opc,
                                               fenu_sq_cmd_details* cmd_details);
// The capability elements of a list answer into dev_caps or func_caps.
void fenu_parse_discover_capabilities(fenu_hw* hw, const void* buff, UINT32 cap_count,
                                      UINT16 opc);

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

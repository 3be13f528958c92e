// The 100G family's shared code: the receive and transmit context tables and
// the packer and unpacker that apply them; the MAC type and the VF test.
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

// The MAC type from the record's PCI identity: the family's FPGA devices
// (and is_fpga), any other device of the maker generic; another vendor
// FENU_ERR_DEVICE_NOT_SUPPORTED.
fenu_status_code fenu_set_mac_type(fenu_hw* hw);
// Whether the record's device is the family's VF.
bool fenu_is_vf(const fenu_hw* hw);

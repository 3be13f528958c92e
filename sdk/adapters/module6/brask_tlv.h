// The switch-host family's TLV message tables: their validation and the
// handler of messages no table row names.
#pragma once

#include "module6/brask_type.h"

// BRASK_STATUS_BAD_PARAMETER unless every row up to the terminator has a
// handler, message ids strictly ascend, each schema's attribute ids strictly
// ascend and stay at most 31, and the terminator has a handler; a NULL table
// is valid.
BRASK_STATUS brask_mbx_validate_handlers(const brask_msg_data* msg_data);
// The terminator's handler: a message the table does not know.
BRASK_STATUS brask_tlv_msg_error(brask_hw* hw, UINT32** results, brask_mbx_info* mbx);

// The firmware's debug commands: any register read, written or modified
// through firmware, and dumps of firmware's internal tables.
#pragma once

#include "module5/dalv_type.h"

dalv_status_code dalv_aq_debug_read_register(dalv_hw* hw, UINT32 reg_addr, UINT64* reg_val,
                                             dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_debug_write_register(dalv_hw* hw, UINT32 reg_addr, UINT64 reg_val,
                                              dalv_asq_cmd_details* cmd_details);
// Clears clear_mask's bits and sets set_mask's; *reg_val takes the result.
dalv_status_code dalv_aq_debug_modify_register(dalv_hw* hw, UINT32 reg_addr, UINT32 clear_mask,
                                               UINT32 set_mask, UINT32* reg_val,
                                               dalv_asq_cmd_details* cmd_details);
// One piece of a table; the answers say its size and where the next begins.
dalv_status_code dalv_aq_debug_dump(dalv_hw* hw, UINT8 cluster_id, UINT8 table_id,
                                    UINT32 start_index, UINT16 buff_size, void* buff,
                                    UINT16* ret_buff_size, UINT8* ret_next_table,
                                    UINT32* ret_next_index, dalv_asq_cmd_details* cmd_details);

// The switch-host family's mailboxes: their set-up for the switch manager and
// between a physical function and its virtual functions. A mailbox is set up
// closed; until it is connected it exchanges nothing and takes no message.
#pragma once

#include "module6/brask_type.h"

// The switch-manager mailbox of a physical function; BRASK_STATUS_BAD_PARAMETER
// for a handler table that does not pass brask_mbx_validate_handlers.
BRASK_STATUS brask_sm_mbx_init(brask_hw* hw, brask_mbx_info* mbx, const brask_msg_data* msg_data);
// A PF-VF mailbox: on a physical function the mailbox towards VF id (0-63),
// on a virtual function the one towards its physical function;
// BRASK_MBX_ERR_NO_MBX for another id or MAC type, BRASK_STATUS_BAD_PARAMETER
// for an invalid handler table.
BRASK_STATUS brask_pfvf_mbx_init(brask_hw* hw, brask_mbx_info* mbx, const brask_msg_data* msg_data,
                                 UINT8 id);

// TRUE when the mailbox is open and its transmit FIFO has len words free.
BOOLEAN brask_mbx_tx_ready(brask_mbx_info* mbx, UINT16 len);
// One exchange step of each flavour.
BRASK_STATUS brask_sm_mbx_process(brask_hw* hw, brask_mbx_info* mbx);
BRASK_STATUS brask_mbx_process(brask_hw* hw, brask_mbx_info* mbx);

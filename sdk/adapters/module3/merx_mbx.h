// The 10G family's PF/VF mailbox: a 16-dword message buffer per virtual
// function, claimed by one side at a time, with request, acknowledge and
// reset indications on both sides. The public functions call the record's
// mailbox slots; the PF and VF implementations fill them.
#pragma once

#include "module3/merx_type.h"

// Message size of the mailbox in 32-bit words.
constexpr UINT16 MERX_VFMAILBOX_SIZE = 16;

// The message header (dword 0): type in bits 0-15, information (an index,
// count or flag) in bits 16-23, and the reply bits.
constexpr UINT32 MERX_VT_MSGTYPE_MASK = 0x0000FFFF;
constexpr UINT32 MERX_VT_MSGINFO_MASK = 0x00FF0000;
constexpr UINT32 MERX_VT_MSGTYPE_CTS = 0x20000000;   // clear to send
constexpr UINT32 MERX_VT_MSGTYPE_NACK = 0x40000000;  // negative acknowledge
constexpr UINT32 MERX_VT_MSGTYPE_ACK = 0x80000000;   // acknowledge

// ---------------------------------------------------------------------------
// Through the record's slots. Each answers -100 for a failure.

// Reads a message of at most mbx.size dwords (a longer size is cut); -100
// when the read slot is empty.
MERX_STATUS merx_read_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
// Writes a message; -100 for a size above mbx.size or an empty write slot.
MERX_STATUS merx_write_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
// Whether a message, an acknowledgement or a reset is pending (0) or not
// (-100, also for an empty slot).
MERX_STATUS merx_check_for_msg(merx_hw* hw, UINT16 mbx_id);
MERX_STATUS merx_check_for_ack(merx_hw* hw, UINT16 mbx_id);
MERX_STATUS merx_check_for_rst(merx_hw* hw, UINT16 mbx_id);
// Waits for a message, then reads it; -100 for an empty read slot.
MERX_STATUS merx_read_posted_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
// Writes, then waits for the acknowledgement; -100 for an empty write slot
// or while posted operations are off (timeout 0).
MERX_STATUS merx_write_posted_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
// At most mbx.timeout checks, mbx.usec_delay apart: 0 once one succeeds (or
// without a check slot), -100 when timeout is 0 or every check fails.
MERX_STATUS merx_poll_for_msg(merx_hw* hw, UINT16 mbx_id);
MERX_STATUS merx_poll_for_ack(merx_hw* hw, UINT16 mbx_id);

// ---------------------------------------------------------------------------
// Set-up. Both parameter set-ups clear the counters.

// The two posted operations.
void merx_init_mbx_ops_generic(merx_hw* hw);
// The physical function's mailbox, for the generations that have one (T312,
// T314, T315, T315EM_x, T315EM_a); other types are left as they are.
void merx_init_mbx_params_pf(merx_hw* hw);
// A virtual function's mailbox: posted operations off, 500 us between polls.
void merx_init_mbx_params_vf(merx_hw* hw);

// ---------------------------------------------------------------------------
// The physical function's side; mbx_id is the VF number (0-63).
MERX_STATUS merx_obtain_mbx_lock_pf(merx_hw* hw, UINT16 vf_number);
// 0, after clearing them, when the cause register index has any bit of mask.
MERX_STATUS merx_check_for_bit_pf(merx_hw* hw, UINT32 mask, INT32 index);
MERX_STATUS merx_check_for_msg_pf(merx_hw* hw, UINT16 vf_number);
MERX_STATUS merx_check_for_ack_pf(merx_hw* hw, UINT16 vf_number);
MERX_STATUS merx_check_for_rst_pf(merx_hw* hw, UINT16 vf_number);
MERX_STATUS merx_write_mbx_pf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number);
MERX_STATUS merx_read_mbx_pf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number);

// ---------------------------------------------------------------------------
// The virtual function's side; mbx_id is ignored.

// The control register with the clear-on-read bits seen before kept in
// mbx.v2p_mailbox.
UINT32 merx_read_v2p_mailbox(merx_hw* hw);
// 0 when the control read shows any bit of mask; the mask's kept bits are
// consumed.
MERX_STATUS merx_check_for_bit_vf(merx_hw* hw, UINT32 mask);
MERX_STATUS merx_check_for_msg_vf(merx_hw* hw, UINT16 mbx_id);
MERX_STATUS merx_check_for_ack_vf(merx_hw* hw, UINT16 mbx_id);
MERX_STATUS merx_check_for_rst_vf(merx_hw* hw, UINT16 mbx_id);
MERX_STATUS merx_obtain_mbx_lock_vf(merx_hw* hw);
MERX_STATUS merx_write_mbx_vf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
MERX_STATUS merx_read_mbx_vf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);

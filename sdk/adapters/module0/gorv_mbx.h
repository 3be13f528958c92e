// The PF/VF mailbox: the message channel between the physical function of a
// server port with virtual functions and each of its VFs. Every VF owns a
// buffer of 16 dwords in the PF's register space, which the VF sees in its
// own; claim bits in the two control registers decide who may touch it, and
// flag bits tell each side of the other's message or acknowledgement.
//
// The table's operations: on the PF the mailbox id is the VF number, on the
// VF it is 0 and ignored. Every failure is GORV_ERR_MAILBOX (-15).
#pragma once

#include "module0/gorv_type.h"

// The mailbox's capacity in dwords, and how many VFs a PF has mailboxes for.
constexpr UINT16 GORV_VFMAILBOX_SIZE = 16;
constexpr UINT16 GORV_MBX_VFS = 16;

// Through the table's slots. A message longer than mbx.size is refused with
// nothing written; a read is clipped to mbx.size. An empty slot answers -15:
// for a write too, since the message was never written.
GORV_STATUS gorv_write_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
GORV_STATUS gorv_read_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
GORV_STATUS gorv_check_for_msg(gorv_hw* hw, UINT16 mbx_id);
GORV_STATUS gorv_check_for_ack(gorv_hw* hw, UINT16 mbx_id);
GORV_STATUS gorv_check_for_rst(gorv_hw* hw, UINT16 mbx_id);

// Set-up: the generic table (empty operations, the posted pair), then the
// side's parameters and operations. The PF's act only on T122, t124 and
// t125. Each answers 0.
GORV_STATUS gorv_init_mbx_ops_generic(gorv_hw* hw);
GORV_STATUS gorv_init_mbx_params_pf(gorv_hw* hw);
GORV_STATUS gorv_init_mbx_params_vf(gorv_hw* hw);

// The generic table's empty operations: they trace their entry and answer 0.
GORV_STATUS gorv_null_mbx_transact(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
GORV_STATUS gorv_null_mbx_check_for_flag(gorv_hw* hw, UINT16 mbx_id);

// Polls the check slot: at most mbx.timeout checks, mbx.usec_delay apart;
// a poll that runs out disarms the mailbox (mbx.timeout = 0). An empty
// check slot answers 0.
GORV_STATUS gorv_poll_for_msg(gorv_hw* hw, UINT16 mbx_id);
GORV_STATUS gorv_poll_for_ack(gorv_hw* hw, UINT16 mbx_id);
// Waits for a message, then reads it (the size clipped to mbx.size).
GORV_STATUS gorv_read_posted_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
// Writes, then waits for the acknowledgement; refused while the mailbox is
// disarmed or for a message longer than mbx.size, with nothing written.
GORV_STATUS gorv_write_posted_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);

// The PF side, for VF vf_number. A VF number of 16 or more answers -15 and
// touches nothing.
GORV_STATUS gorv_obtain_mbx_lock_pf(gorv_hw* hw, UINT16 vf_number);
// 0 when the causes have any of mask's bits, which it then clears.
GORV_STATUS gorv_check_for_bit_pf(gorv_hw* hw, UINT32 mask);
GORV_STATUS gorv_check_for_msg_pf(gorv_hw* hw, UINT16 vf_number);
GORV_STATUS gorv_check_for_ack_pf(gorv_hw* hw, UINT16 vf_number);
GORV_STATUS gorv_check_for_rst_pf(gorv_hw* hw, UINT16 vf_number);
GORV_STATUS gorv_write_mbx_pf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number);
GORV_STATUS gorv_read_mbx_pf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number);

// The VF side. The control register's clear-on-read flags are kept in
// dev_spec.vf.v2p_mailbox until a check consumes them.
UINT32 gorv_read_v2p_mailbox(gorv_hw* hw);
// 0 when the control register (with the kept flags) has any of mask's bits;
// those bits are consumed either way.
GORV_STATUS gorv_check_for_bit_vf(gorv_hw* hw, UINT32 mask);
GORV_STATUS gorv_check_for_msg_vf(gorv_hw* hw, UINT16 mbx_id);
GORV_STATUS gorv_check_for_ack_vf(gorv_hw* hw, UINT16 mbx_id);
GORV_STATUS gorv_check_for_rst_vf(gorv_hw* hw, UINT16 mbx_id);
GORV_STATUS gorv_obtain_mbx_lock_vf(gorv_hw* hw);
GORV_STATUS gorv_write_mbx_vf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);
GORV_STATUS gorv_read_mbx_vf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id);

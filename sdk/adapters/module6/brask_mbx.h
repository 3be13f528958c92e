// The switch-host family's mailboxes: TLV messages exchanged through small
// mailbox memories in register space, between a physical function and the
// switch manager, and between a physical function and each of its virtual
// functions. Each side keeps a transmit and a receive FIFO of words, offers
// its data through its half of the memory, acknowledges the peer's by head
// and tail indexes in a header word, and hands each complete message to the
// TLV parser with the mailbox's handler table. A mailbox is set up closed.
#pragma once

#include "module6/brask_type.h"

// Set-up. The switch-manager mailbox of a physical function;
// BRASK_STATUS_BAD_PARAMETER for a handler table that does not pass
// brask_mbx_validate_handlers.
BRASK_STATUS brask_sm_mbx_init(brask_hw* hw, brask_mbx_info* mbx, const brask_msg_data* msg_data);
// A PF-VF mailbox: on a physical function the one towards VF id (0-63), on a
// virtual function the one towards its physical function;
// BRASK_MBX_NOT_AVAILABLE for another id or MAC type.
BRASK_STATUS brask_pfvf_mbx_init(brask_hw* hw, brask_mbx_info* mbx, const brask_msg_data* msg_data,
                                 UINT8 id);

// Operations of both flavours.
BRASK_STATUS brask_mbx_connect(brask_hw* hw, brask_mbx_info* mbx);
BRASK_STATUS brask_sm_mbx_connect(brask_hw* hw, brask_mbx_info* mbx);
void brask_mbx_disconnect(brask_hw* hw, brask_mbx_info* mbx);
void brask_sm_mbx_disconnect(brask_hw* hw, brask_mbx_info* mbx);
BOOLEAN brask_mbx_rx_ready(brask_mbx_info* mbx);
BOOLEAN brask_mbx_tx_ready(brask_mbx_info* mbx, UINT16 len);
BOOLEAN brask_mbx_tx_complete(brask_mbx_info* mbx);
// Queues one message; BRASK_MBX_NOT_AVAILABLE on a closed or disconnecting
// mailbox, else 0. A message that finds no room after timeout attempts is
// counted in tx_busy and later enqueues stop waiting; one longer than the
// FIFO or than the peer accepts is counted in tx_busy at once.
BRASK_STATUS brask_mbx_enqueue_tx(brask_hw* hw, brask_mbx_info* mbx, const UINT32* msg);
// One exchange step: read the peer's header, act on it, write the reply.
BRASK_STATUS brask_mbx_process(brask_hw* hw, brask_mbx_info* mbx);
BRASK_STATUS brask_sm_mbx_process(brask_hw* hw, brask_mbx_info* mbx);
BRASK_STATUS brask_mbx_register_handlers(brask_mbx_info* mbx, const brask_msg_data* msg_data);

// FIFOs of words: free-running 16-bit head and tail, a power-of-two size.
void brask_fifo_init(brask_mbx_fifo* fifo, UINT32* buffer, UINT16 size);
UINT16 brask_fifo_used(const brask_mbx_fifo* fifo);
UINT16 brask_fifo_unused(const brask_mbx_fifo* fifo);
BOOLEAN brask_fifo_empty(const brask_mbx_fifo* fifo);
UINT16 brask_fifo_head_offset(const brask_mbx_fifo* fifo, UINT16 offset);
UINT16 brask_fifo_tail_offset(const brask_mbx_fifo* fifo, UINT16 offset);
// Words of the message at the head; 0 when empty.
UINT16 brask_fifo_head_len(const brask_mbx_fifo* fifo);
UINT16 brask_fifo_head_drop(brask_mbx_fifo* fifo);
void brask_fifo_drop_all(brask_mbx_fifo* fifo);
void brask_fifo_write_copy(brask_mbx_fifo* fifo, const UINT32* msg, UINT16 tail_offset, UINT16 len);
// BRASK_MBX_BAD_SIZE for a message longer than the FIFO, BRASK_MBX_FIFO_FULL
// for one longer than its free space.
BRASK_STATUS brask_fifo_enqueue(brask_mbx_fifo* fifo, const UINT32* msg);

// Mailbox indexes run from 1 to 2 x mbmem_len - 2 (the switch manager's
// from 1 to mbmem_len - 1); 0 and the all-ones value are never used.
UINT16 brask_mbx_index_len(const brask_mbx_info* mbx, UINT16 head, UINT16 tail);
UINT16 brask_mbx_tail_add(const brask_mbx_info* mbx, UINT16 len);
UINT16 brask_mbx_tail_sub(const brask_mbx_info* mbx, UINT16 len);
UINT16 brask_mbx_head_add(const brask_mbx_info* mbx, UINT16 len);
UINT16 brask_mbx_head_sub(const brask_mbx_info* mbx, UINT16 len);
// Words of the complete message at the receive FIFO's tail among the pushed
// words; 0 when it is not complete yet.
UINT16 brask_mbx_pushed_tail_len(const brask_mbx_info* mbx);

// CRC-16 (polynomial 0x5935, least significant bit first) over len 16-bit
// halves of data, low half of each word first.
UINT16 brask_crc_16b(const UINT32* data, UINT16 seed, UINT8 len);
// The CRC over len words of the FIFO from offset words after its head.
UINT16 brask_fifo_crc(const brask_mbx_fifo* fifo, UINT16 offset, UINT16 len, UINT16 seed);
void brask_mbx_update_local_crc(brask_mbx_info* mbx, UINT16 head);
BRASK_STATUS brask_mbx_verify_remote_crc(brask_hw* hw, brask_mbx_info* mbx);
// Sets the longest message the peer accepts and drops queued ones beyond it.
void brask_mbx_update_max_size(brask_mbx_info* mbx, UINT16 size);

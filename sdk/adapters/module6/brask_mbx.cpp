// The switch-host family's mailboxes: set-up of both flavours, closed.
#include "module6/brask_mbx.h"

#include "module6/brask_regs.h"
#include "module6/brask_tlv.h"

namespace {

constexpr UINT32 kUsecDelay = 500;
constexpr UINT16 kMaxSize = 127;
constexpr UINT8 kVfMailboxes = 64;
constexpr UINT16 kPfVfStart = 1;
constexpr UINT16 kNoCrc = 0xFFFF;

// What both flavours share: the handler table, the FIFOs in the mailbox's
// own buffer, the waits and sizes, the closed state and the operations a
// closed mailbox answers.
BRASK_STATUS SetUp(brask_mbx_info* mbx, const brask_msg_data* msg_data, UINT32 control,
                   UINT32 memory, UINT16 memoryWords,
                   BRASK_STATUS (*process)(brask_hw*, brask_mbx_info*)) {
  if (brask_mbx_validate_handlers(msg_data) != BRASK_SUCCESS) return BRASK_STATUS_BAD_PARAMETER;
  *mbx = brask_mbx_info{};
  mbx->msg_data = msg_data;
  mbx->mbx_reg = control;
  mbx->mbmem_reg = memory;
  mbx->mbmem_len = memoryWords;
  mbx->state = BRASK_STATE_CLOSED;
  mbx->timeout = 0;
  mbx->usec_delay = kUsecDelay;
  mbx->max_size = kMaxSize;
  mbx->tx = {mbx->buffer, 0, 0, BRASK_MBX_TX_BUFFER_SIZE};
  mbx->rx = {mbx->buffer + BRASK_MBX_TX_BUFFER_SIZE, 0, 0, BRASK_MBX_RX_BUFFER_SIZE};
  mbx->ops.tx_ready = brask_mbx_tx_ready;
  mbx->ops.process = process;
  return BRASK_SUCCESS;
}

}  // namespace

BRASK_STATUS brask_sm_mbx_init(brask_hw*, brask_mbx_info* mbx, const brask_msg_data* msg_data) {
  return SetUp(mbx, msg_data, BRASK_SM_MBX_CTRL, BRASK_SM_MBX_MEM, BRASK_SM_MBX_MEM_LEN,
               brask_sm_mbx_process);
}

BRASK_STATUS brask_pfvf_mbx_init(brask_hw* hw, brask_mbx_info* mbx, const brask_msg_data* msg_data,
                                 UINT8 id) {
  UINT32 control = 0;
  UINT32 memory = 0;
  if (hw->mac.type == brask_mac_pf && id < kVfMailboxes) {
    control = BRASK_PF_VF_MBX_CTRL | id;
    memory = BRASK_PF_VF_MBX_MEM + BRASK_PF_VF_MBX_STRIDE * id;
  } else if (hw->mac.type == brask_mac_vf) {
    control = BRASK_VF_MBX_CTRL;
    memory = BRASK_VF_MBX_MEM;
  } else {
    return BRASK_MBX_ERR_NO_MBX;
  }
  const BRASK_STATUS status =
      SetUp(mbx, msg_data, control, memory, BRASK_PF_VF_MBX_MEM_LEN, brask_mbx_process);
  if (status != BRASK_SUCCESS) return status;
  mbx->tail = kPfVfStart;
  mbx->head = kPfVfStart;
  mbx->local = kNoCrc;
  mbx->remote = kNoCrc;
  return status;
}

BOOLEAN brask_mbx_tx_ready(brask_mbx_info* mbx, UINT16 len) {
  const brask_mbx_fifo& fifo = mbx->tx;
  const auto free = static_cast<UINT16>(fifo.size + fifo.head - fifo.tail);
  return mbx->state == BRASK_STATE_OPEN && free >= len;
}

// A closed mailbox has nothing to exchange; no mailbox leaves the closed
// state yet, as none is connected.
BRASK_STATUS brask_sm_mbx_process(brask_hw*, brask_mbx_info*) { return BRASK_SUCCESS; }
BRASK_STATUS brask_mbx_process(brask_hw*, brask_mbx_info*) { return BRASK_SUCCESS; }

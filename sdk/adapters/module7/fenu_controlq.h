// The 100G family's control queues: rings of 32-byte descriptors in DMA
// memory shared with the firmware, each ring announced to the device by
// five registers. The admin queue carries every firmware command; the
// mailbox queue runs only on devices that are not FPGAs. Also the adapter
// layer's admin-queue operations that the dispatch table exposes.
#pragma once

#include "hwx/hwxadapter.h"
#include "module7/fenu_type.h"

// The send ring's time-out, in rounds of 1 ms.
constexpr UINT32 FENU_SQ_CMD_TIMEOUT = 250;

// Brings up the admin queue and checks the firmware answers on it (and, on a
// device that is not an FPGA, brings up the mailbox queue).
fenu_status_code fenu_init_all_controlq(fenu_hw* hw);
// Brings up one queue (admin or mailbox; FENU_ERR_PARAM for another): its
// register set, then the send ring, then the receive ring.
fenu_status_code fenu_init_controlq(fenu_hw* hw, fenu_ctl_q q_type);
// Asks the firmware's versions (ten tries, resuming the queue after each
// time-out); a firmware API major version other than 0 is refused unless
// jx_force_init. Any failure shuts the admin queue down again.
fenu_status_code fenu_init_check_adminq(fenu_hw* hw);
fenu_status_code fenu_init_sq(fenu_hw* hw, fenu_ctl_q_info* cq);
fenu_status_code fenu_init_rq(fenu_hw* hw, fenu_ctl_q_info* cq);

fenu_status_code fenu_shutdown_all_controlq(fenu_hw* hw);
// For the admin queue, tells a running firmware the driver unloads first.
fenu_status_code fenu_shutdown_controlq(fenu_hw* hw, fenu_ctl_q q_type);
// FENU_ERR_NOT_READY for a ring that is not running.
fenu_status_code fenu_shutdown_sq(fenu_hw* hw, fenu_ctl_q_info* cq);
fenu_status_code fenu_shutdown_rq(fenu_hw* hw, fenu_ctl_q_info* cq);

// Sends one command and waits for its write-back (the descriptor and buffer
// are written back over the caller's).
fenu_status_code fenu_sq_send_command(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_aq_desc* desc,
                                      void* buf, UINT16 buf_size,
                                      fenu_sq_cmd_details* cmd_details);
// The same on the admin queue, after checking the buffer and setting its
// flags.
fenu_status_code fenu_aq_send_command(fenu_hw* hw, fenu_aq_desc* desc, void* buf,
                                      UINT16 buf_size, fenu_sq_cmd_details* cmd_details);
// Takes one event from the receive ring; FENU_ERR_AQ_NO_WORK when none is
// there. pending (may be null) receives the events still waiting.
fenu_status_code fenu_clean_rq_element(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_rq_event_info* e,
                                       UINT16* pending);
// Frees the send entries the firmware is done with (calling their
// completion routines) and answers the free entries.
UINT16 fenu_clean_sq(fenu_hw* hw, fenu_ctl_q_info* cq);
void fenu_fill_default_direct_cmd_desc(fenu_aq_desc* desc, UINT16 opcode);
// Both rings from entry 0 again, their registers programmed anew.
fenu_status_code fenu_resume_aq(fenu_hw* hw, fenu_ctl_q_info* cq);
// Both rings' length registers to 0, then 2 ms for the firmware to settle.
void fenu_idle_aq(fenu_hw* hw, fenu_ctl_q_info* cq);
bool fenu_check_sq_alive(fenu_hw* hw, const fenu_ctl_q_info* cq);
bool fenu_check_asq_alive(fenu_hw* hw);
// A descriptor and, with a buffer and a data length, that many bytes of it
// (at most buf_len), when the area is in the record's debug_mask.
void fenu_debug_cq(const fenu_hw* hw, UINT64 mask, const fenu_aq_desc* desc, const void* buf,
                   UINT16 buf_len);

// ---------------------------------------------------------------------------
// The adapter layer's admin-queue operations (fenu_adminq_i.cpp, above the
// shared code; declared here for their callers).

HWX_STATUS _HwxFenuInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength);
HWX_STATUS _HwxFenuShutdownAdminQ(HWX_ADAPTER_HANDLE Handle);
// With Postpone the descriptor's cookie is kept in the entry's details as a
// cookie only: a completion routine is never taken from a descriptor.
HWX_STATUS _HwxFenuSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                 UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                 BOOLEAN Postpone);
HWX_STATUS _HwxFenuClearSendAdminQ(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                    UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                    UINT32* PendingCommands);
// Lists the function's capabilities into func_caps.
HWX_STATUS _HwxFenuDiscoverCapabilities(HWX_ADAPTER_HANDLE Handle);
// Waits for the firmware's event confirming the update of module pointer,
// byte offset and byte length (80 s, 200 s on an FPGA); other events are
// dropped. HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED when none comes.
HWX_STATUS _HwxFenuWaitForNvmUpdateCompletion(HWX_ADAPTER_HANDLE Handle, UINT8 ModulePointer,
                                              UINT32 Offset, UINT16 Length);

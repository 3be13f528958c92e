// The 100G family's adapter-layer admin queue: bring-up and take-down, a
// caller's command and its buffer, the receive queue's events, and the
// capabilities asked at start.
#include <algorithm>
#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxpoll_i.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"

namespace {

// The buffer an event is received into.
constexpr UINT16 kEventBufferBytes = 4096;
// Callers must pass exactly this descriptor size, because send and receive copy this many bytes in
// and out of the caller's memory.
constexpr UINT32 kDescriptorBytes = sizeof(fenu_aq_desc);
// One of these four top bits in InitFlags is enough to allow the queue's bring-up.
constexpr UINT32 kAdminInitFlags = 0xF0000000;
constexpr UINT32 kAreaAdminQueue = HWX_DEBUG_MASK_DETAIL;
constexpr UINT32 kAreaEvents = HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kAreaUnconfirmed = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_OS_DRIVER_NVM;
// The completion wait: a short look for the event, a longer pause when
// none came, and how long it is waited for at most.
constexpr UINT32 kEventLookMs = 2;
constexpr UINT32 kNoEventMs = 100;
// The limits are compared with the sum of the pauses, not with a clock. An empty look adds 2 + 100
// ms, so with nothing pending 80000 is passed at the 785th look (785 * 102 = 80070).
constexpr UINT32 kConfirmLimitMs = 80000;
constexpr UINT32 kFpgaConfirmLimitMs = 200000;

// An event that confirms the update of module pointer, offset and length.
bool Confirms(const fenu_aq_desc& desc, UINT8 module, UINT32 offset, UINT16 length) {
  // The parameters are read byte by byte, low byte first, so the result doesn't depend on the
  // host's byte order or alignment: bytes 4 to 7 holding 00 10 00 00 give offset 0x1000.
  const auto* params = reinterpret_cast<const UINT8*>(&desc.params);
  const UINT32 sent_offset =
      params[4] | UINT32{params[5]} << 8 | UINT32{params[6]} << 16 | UINT32{params[7]} << 24;
  // All four must agree, so that an event for another piece of the same module is not taken for
  // this one. The positions are those FillNvmCommand writes in fenu_aq_cmds.cpp; change both
  // together.
  return desc.opcode == fenu_aqc_opc_nvm_update && params[1] == module &&
         (params[2] | params[3] << 8) == length && sent_offset == offset;
}

}  // namespace

// Starts the queue once per handle. IsAqEnabled is set only after fenu_init_all_controlq succeeds,
// and it is the flag the send and shutdown functions go by, so a failed start leaves them treating
// the queue as stopped.
HWX_STATUS _HwxFenuInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength) {
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(Handle);
  if (fenu->IsAqEnabled) {
    HwxMaskedDebugPrint(kAreaAdminQueue,
                        "ERROR: Failed to initialize AQ - AQ is already running\n");
    return HWX_STATUS_ADMIN_QUEUE_ALREADY_INITIALIZED;
  }
  if ((Handle->InitFlags & kAdminInitFlags) == 0) {
    HwxMaskedDebugPrint(
        kAreaAdminQueue,
        "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less mode\n");
    return HWX_STATUS_ADMIN_QUEUE_INIT_FAILED;
  }
  fenu_hw* hw = &fenu->Shared;
  // Both rings get the same number of entries. The fields are 16 bits wide, so QueueLength has to
  // stay at or below 65535.
  hw->adminq.num_sq_entries = static_cast<UINT16>(QueueLength);
  hw->adminq.num_rq_entries = static_cast<UINT16>(QueueLength);
  const fenu_status_code status = fenu_init_all_controlq(hw);
  if (status != FENU_SUCCESS) {
    // A half-started queue must not stay enabled: zeroing the length registers also clears the
    // enable bit that _HwxFenuSendAdminQCmd looks for.
    fenu_wr32(hw, FENU_ADMINQ_REGS.sq.len, 0);
    fenu_wr32(hw, FENU_ADMINQ_REGS.rq.len, 0);
    HwxMaskedDebugPrint(kAreaAdminQueue,
                        "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n", status);
    // A firmware interface mismatch gets its own status, so that callers can tell it from a queue
    // that would not start.
    return status == FENU_ERR_FW_API_VERSION ? HWX_STATUS_ADMIN_QUEUE_API_VERSION
                                             : HWX_STATUS_ADMIN_QUEUE_INIT_FAILED;
  }
  HwxMaskedDebugPrint(kAreaAdminQueue, "Admin Queue initialized successfully\n");
  fenu->IsAqEnabled = TRUE;
  fenu->IsFwEnabled = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Stopping a queue that isn't running counts as success, so the call can be repeated. If the
// shutdown fails, IsAqEnabled stays set and a later call tries again.
HWX_STATUS _HwxFenuShutdownAdminQ(HWX_ADAPTER_HANDLE Handle) {
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(Handle);
  if (!fenu->IsAqEnabled) return HWX_STATUS_SUCCESS;
  if (fenu_shutdown_all_controlq(&fenu->Shared) != FENU_SUCCESS) {
    HwxMaskedDebugPrint(kAreaAdminQueue, "Failed to stop Admin Queue\n");
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  fenu->IsAqEnabled = FALSE;
  return HWX_STATUS_SUCCESS;
}

// Sends one caller-built descriptor, with an optional buffer, and writes the descriptor back over
// the caller's copy. Postpone hands the command over with asynchronous details instead of none.
HWX_STATUS _HwxFenuSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                 UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                 BOOLEAN Postpone) {
  HWX_FENU_INTERFACE* fenu = _HwxFenuInterface(Handle);
  fenu_hw* hw = &fenu->Shared;
  const UINT32 length = fenu_rd32(hw, FENU_ADMINQ_REGS.sq.len);
  if (DescriptorSize != kDescriptorBytes || Descriptor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The software flag alone isn't enough: a ring whose length register has lost its enable bit is
  // refused although IsAqEnabled is still set.
  if (!fenu->IsAqEnabled || (length & FENU_CTLQ_LEN_ENABLE) == 0)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  fenu_aq_desc desc{};
  // The caller's descriptor is plain bytes with no promised alignment, so the work is done on a
  // properly typed copy.
  std::memcpy(&desc, Descriptor, kDescriptorBytes);
  fenu_sq_cmd_details details{};
  if (Postpone) {
    details.async = TRUE;
    details.postpone = TRUE;
    // The caller's cookie is carried over into the details, high half first: cookie_high 1 and
    // cookie_low 2 give 0x0000000100000002.
    details.cookie = UINT64{desc.cookie_high} << 32 | desc.cookie_low;
  }
  const fenu_status_code status =
      fenu_sq_send_command(hw, &hw->adminq, &desc, Buffer, static_cast<UINT16>(BufferSize),
                           Postpone ? &details : nullptr);
  // Copied back before the status is looked at, so the caller gets the descriptor on failures as
  // well.
  std::memcpy(Descriptor, &desc, kDescriptorBytes);
  switch (status) {
    case FENU_SUCCESS:
      return HWX_STATUS_SUCCESS;
    case FENU_ERR_AQ_TIMEOUT:
      HwxMaskedDebugPrint(kAreaAdminQueue, "ERROR: Send Admin Queue timeout\n");
      return HWX_STATUS_ADMIN_QUEUE_TIMEOUT;
    // Only in this case is sq_last_status logged, since it holds the firmware's own return code;
    // the default case logs the shared code's status instead.
    case FENU_ERR_AQ_ERROR:
      HwxMaskedDebugPrint(kAreaAdminQueue, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n",
                          hw->adminq.sq_last_status);
      return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
    default:
      HwxMaskedDebugPrint(kAreaAdminQueue,
                          "ERROR: Send Admin Queue command failed (HW error 0x%X)\n", status);
      return HWX_STATUS_ADMIN_QUEUE_SEND_FAILED;
  }
}

// The result of fenu_clean_sq is not examined, so callers always get success.
HWX_STATUS _HwxFenuClearSendAdminQ(HWX_ADAPTER_HANDLE Handle) {
  fenu_hw* hw = _HwxFenuHw(Handle);
  fenu_clean_sq(hw, &hw->adminq);
  return HWX_STATUS_SUCCESS;
}

// Takes one event off the receive queue. The message lands in a temporary 4096-byte buffer first,
// so the caller's buffer may be smaller, or absent when only the descriptor is wanted.
HWX_STATUS _HwxFenuReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                    UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                    UINT32* PendingCommands) {
  if (DescriptorSize != kDescriptorBytes || Descriptor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  fenu_hw* hw = _HwxFenuHw(Handle);
  auto* message = static_cast<UINT8*>(fenu_calloc(kEventBufferBytes));
  if (message == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  fenu_rq_event_info event{};
  event.buf_len = kEventBufferBytes;
  event.msg_buf = message;
  UINT16 pending = 0;
  const fenu_status_code status = fenu_clean_rq_element(hw, &hw->adminq, &event, &pending);
  // Done on every status. The event starts zeroed, so no stray stack contents reach the caller.
  std::memcpy(Descriptor, &event.desc, kDescriptorBytes);
  // A message longer than the caller's buffer is cut: 100 bytes into a 64-byte buffer copies 64.
  if (Buffer != nullptr && BufferSize != 0)
    std::memcpy(Buffer, message, std::min<UINT32>(event.msg_len, BufferSize));
  fenu_free(message);
  if (PendingCommands != nullptr) *PendingCommands = pending;
  switch (status) {
    case FENU_SUCCESS:
      return HWX_STATUS_SUCCESS;
    // An empty queue has its own status, so a polling caller can tell it from a failure.
    case FENU_ERR_AQ_NO_WORK:
      return HWX_STATUS_NO_RECEIVE_PENDING;
    default:
      return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
}

// Asks the firmware for the function's capabilities while holding the tools' claim on the admin
// queue. The answer buffer is freed here, so the caller receives a status and no data.
HWX_STATUS _HwxFenuDiscoverCapabilities(HWX_ADAPTER_HANDLE Handle) {
  _HwxFenuAquireToolsAq(Handle);
  // Preset so that a failed allocation skips the command yet still reaches the release below;
  // returning early would keep the claim.
  HWX_STATUS result = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  void* buffer = fenu_calloc(FENU_AQ_MAX_BUF);
  if (buffer != nullptr) {
    UINT16 data_size = 0;
    const fenu_status_code status =
        fenu_aq_discover_capabilities(_HwxFenuHw(Handle), buffer, FENU_AQ_MAX_BUF, &data_size,
                                      fenu_aqc_opc_list_func_capabilities, nullptr);
    result = status == FENU_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
    fenu_free(buffer);
  }
  _HwxFenuReleaseToolsAq(Handle);
  return result;
}

// Takes events off the receive queue until one matches the given update, the card is gone or the
// time limit is reached. Module, offset and length must be those passed to fenu_aq_update_nvm.
// Events that don't match are consumed and dropped.
HWX_STATUS _HwxFenuWaitForNvmUpdateCompletion(HWX_ADAPTER_HANDLE Handle, UINT8 ModulePointer,
                                              UINT32 Offset, UINT16 Length) {
  fenu_hw* hw = _HwxFenuHw(Handle);
  const UINT32 limit = hw->is_fpga ? kFpgaConfirmLimitMs : kConfirmLimitMs;
  UINT32 waited = 0;
  UINT16 pending = 0;
  bool confirmed = false;
  // Each look follows a short pause, and a look that finds no event pauses
  // longer. Every pause counts, so that a ring that fails at once on every
  // look (one not running, say) cannot keep the wait going for ever; a ring
  // that fails because the card has left the bus ends it.
  _HwxPollFor({~UINT32{0}, _HwxMilliseconds(kEventLookMs), HwxPollOrder::kWaitThenRead}, [&] {
    waited += kEventLookMs;
    // No message buffer is attached, since Confirms needs only the descriptor.
    fenu_rq_event_info event{};
    const fenu_status_code status = fenu_clean_rq_element(hw, &hw->adminq, &event, &pending);
    if (status == FENU_SUCCESS) {
      confirmed = Confirms(event.desc, ModulePointer, Offset, Length);
      if (confirmed) return true;
    } else if (status == FENU_ERR_AQ_NO_WORK) {
      fenu_msec_delay(kNoEventMs);
      waited += kNoEventMs;
    } else {
      HwxMaskedDebugPrint(kAreaEvents, "ERROR: SC error %d on CQ (CQ retval: 0x%X) \n", status,
                          hw->adminq.rq_last_status);
      // Ends the polling with confirmed still false, so a vanished card is reported as a failed
      // command.
      if (fenu_adapter_gone(hw)) return true;
    }
    // The limit applies only when nothing is pending: events already queued are still looked at
    // after it, as one of them may be the confirmation.
    return pending == 0 && waited >= limit;
  });
  if (confirmed) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaUnconfirmed, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n",
                      HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED,
                      HwxGetStatusCodeDescription(HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED));
  return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

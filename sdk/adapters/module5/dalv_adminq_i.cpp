// The 40G adapter layer's admin-queue services.
#include "module5/dalv_adminq_i.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_i.h"
#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"
#include "hwxdiax_i.h"

// ---------------------------------------------------------------------------
// The library's queue.

namespace {

// Brings the 40G admin queue up and down, passes raw descriptors through it and reports on the
// firmware behind it. Work runs on the normal queue or, when aq_dbg_ena is set, on a tools queue
// that other owners may hold, so it is taken before use and given back after. IsAqEnabled records
// a finished bring-up, ToolsAqReferenceCounter the depth of nested takes; the enable bit and base
// address in the registers show who holds the queue. Send, receive and clear take it through a
// scope object, the version query by hand.
constexpr UINT32 kAreaAq = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kEventBytes = 4096;
constexpr UINT32 kMaxDataSize = 0xFFFF;
// Bring-up needs at least one of these four top bits in InitFlags; with none set it is refused.
constexpr UINT32 kInitFlagsAdminQueue = 0xF0000000;
constexpr UINT32 kFirmwareVersionBytes = 64;

HWX_DALV_INTERFACE* Dalv(HWX_ADAPTER_HANDLE handle) { return _HwxDalvInterface(handle); }

// The OS-driver route: driverless mode with the driver's channel open.
bool OsDriverRoute(HWX_ADAPTER_HANDLE handle) {
  // Descriptor 0 counts as open, hence >= 0. On this route taking and releasing the tools queue
  // leave its registers alone.
  return hwxdev::HwxIsDriverlessMode() && _HwxHandleToStructurePtr(handle)->BaseDriverFileDescriptor >= 0;
}

// The ring's 64-bit base from its two registers, widened before the shift so the high half
// survives: high 0x1 and low 0x2000 give 0x100002000. Take and release compare it with the
// library's own ring address to tell whose queue is live.
UINT64 ToolsBase(const dalv_hw* hw) {
  return UINT64{dalv_rd32(hw, DALV_TOOLS_AQ_REGS.asq_bah)} << 32 |
         dalv_rd32(hw, DALV_TOOLS_AQ_REGS.asq_bal);
}

// The shared code's send status as the library's.
struct SendStatus {
  dalv_status_code code;
  HWX_STATUS status;
  // Null prints nothing. The text is used as the format string with retval as its argument, so a
  // row may hold at most one integer conversion.
  const CHAR* message;  // with the descriptor's return value
};
constexpr SendStatus kSendStatuses[] = {
    {DALV_SUCCESS, HWX_STATUS_SUCCESS, nullptr},
    {DALV_ERR_ADMIN_QUEUE_TIMEOUT, HWX_STATUS_ADMIN_QUEUE_TIMEOUT,
     "ERROR: Send Admin Queue timeout\n"},
    {DALV_ERR_ADMIN_QUEUE_ERROR, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED,
     "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n"},
    {DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR, HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR,
     "ERROR: Admin Queue critical error (AQ retval: 0x%X)\n"},
};

// Looks the code up in the table; a code without a row is logged and becomes
// HWX_STATUS_ADMIN_QUEUE_SEND_FAILED. desc must be the descriptor after the send, since its retval
// goes into the message.
HWX_STATUS MapSendStatus(dalv_status_code code, const dalv_aq_desc& desc) {
  for (const SendStatus& row : kSendStatuses) {
    if (row.code != code) continue;
    if (row.message != nullptr) HwxMaskedDebugPrint(kAreaAq, row.message, desc.retval);
    return row.status;
  }
  HwxMaskedDebugPrint(kAreaAq, "ERROR: Send Admin Queue command failed (HW error 0x%X)\n", code);
  return HWX_STATUS_ADMIN_QUEUE_SEND_FAILED;
}

// Takes the tools queue for the length of a scope when the library works
// on it; nothing to do on the normal queue.
class ToolsQueueUse {
 public:
  // The constructor cannot return a failure, so callers must check status() before touching the
  // queue. tools_ keeps the choice made here, so the destructor gives back exactly what was taken,
  // and a refused take is not released.
  explicit ToolsQueueUse(HWX_ADAPTER_HANDLE handle)
      : handle_(handle), tools_(_HwxDalvHw(handle)->aq_dbg_ena) {
    if (tools_) status_ = _HwxDalvAquireToolsAq(handle);
  }
  ~ToolsQueueUse() {
    if (tools_ && status_ == HWX_STATUS_SUCCESS) _HwxDalvReleaseToolsAq(handle_);
  }
  // A copy would release the same take twice and upset the count.
  ToolsQueueUse(const ToolsQueueUse&) = delete;
  ToolsQueueUse& operator=(const ToolsQueueUse&) = delete;
  bool tools() const { return tools_; }
  HWX_STATUS status() const { return status_; }

 private:
  HWX_ADAPTER_HANDLE handle_;
  bool tools_;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

}  // namespace

HWX_STATUS _HwxDalvInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY | kAreaAq, "Entering %s\n", __func__);
  HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  dalv_hw* hw = &dalv->Shared;
  if (dalv->IsAqEnabled) {
    HwxMaskedDebugPrint(kAreaAq, "ERROR: Failed to initialize AQ - AQ is already running\n");
    return HWX_STATUS_ADMIN_QUEUE_ALREADY_INITIALIZED;
  }
  if ((Handle->InitFlags & kInitFlagsAdminQueue) == 0 || hwxdev::HwxIsDriverlessMode()) {
    HwxMaskedDebugPrint(
        kAreaAq, "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less mode\n");
    return HWX_STATUS_ADMIN_QUEUE_INIT_FAILED;
  }
  // An enabled tools queue here belongs to someone else, as this library has not brought its own
  // up; going on would overwrite the registers of a queue in use.
  if (hw->aq_dbg_ena && (dalv_rd32(hw, DALV_TOOLS_AQ_REGS.asq_len) & DALV_AQ_LEN_ENABLE) != 0) {
    HwxMaskedDebugPrint(kAreaAq, "ERROR: Failed to initialize Tools AQ - AQ is in use\n");
    return HWX_STATUS_TOOLS_ADMIN_QUEUE_INIT_FAILED;
  }
  // Both rings get the same length, which is why later bring-ups can reuse num_arq_entries alone.
  // Only 16 bits are kept: 65536 becomes 0, which dalv_init_adminq refuses with DALV_ERR_CONFIG.
  hw->aq.num_arq_entries = static_cast<UINT16>(QueueLength);
  hw->aq.num_asq_entries = static_cast<UINT16>(QueueLength);
  const dalv_status_code code = dalv_init_adminq(hw);
  if (code != DALV_SUCCESS) {
    // Zero lengths drop the enable bits, so a failed bring-up does not leave the tools queue
    // looking held to the checks here and in the take.
    dalv_wr32(hw, DALV_TOOLS_AQ_REGS.asq_len, 0);
    dalv_wr32(hw, DALV_TOOLS_AQ_REGS.arq_len, 0);
    HwxMaskedDebugPrint(kAreaAq, "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n",
                        code);
    // A firmware API major version that is too new keeps its own status, so callers can tell it
    // from a queue that did not start.
    return code == DALV_ERR_FIRMWARE_API_VERSION ? HWX_STATUS_ADMIN_QUEUE_API_VERSION
                                                 : HWX_STATUS_ADMIN_QUEUE_INIT_FAILED;
  }
  HwxMaskedDebugPrint(kAreaAq, "Admin Queue initialized successfully\n");
  // Must be set before the release below, which refuses to work while IsAqEnabled is false.
  dalv->IsAqEnabled = TRUE;
  dalv->IsFwEnabled = TRUE;
  // Between operations the tools queue stays free for other tools.
  if (hw->aq_dbg_ena) _HwxDalvReleaseToolsAq(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvShutdownAdminQ(HWX_ADAPTER_HANDLE Handle) {
  HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  if (dalv->ToolsAqReferenceCounter > 0) {
    // Collapses nested takes so that one release reaches zero: with three outstanding, the count
    // goes 3 to 1 to 0 and the registers are cleared. This has to come before the shutdown,
    // because the release needs IsAqEnabled and the live ring address.
    dalv->ToolsAqReferenceCounter = 1;
    _HwxDalvReleaseToolsAq(Handle);
  }
  if (!dalv->IsAqEnabled) return HWX_STATUS_SUCCESS;
  if (dalv_shutdown_adminq(&dalv->Shared) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kAreaAq, "Failed to stop Admin Queue\n");
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  dalv->IsAqEnabled = FALSE;
  return HWX_STATUS_SUCCESS;
}

// Succeeds in three cases: no tools queue is in play, the queue is idle and gets resumed, or it is
// already running on this library's ring. Each success on a tools queue raises the count. An
// enabled queue with a foreign base address is refused at once, without waiting.
HWX_STATUS _HwxDalvAquireToolsAq(HWX_ADAPTER_HANDLE Handle) {
  HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  dalv_hw* hw = &dalv->Shared;
  if (OsDriverRoute(Handle) || !hw->aq_dbg_ena) {
    if (hw->aq_dbg_ena) ++dalv->ToolsAqReferenceCounter;
    return HWX_STATUS_SUCCESS;
  }
  bool broughtUp = false;
  // First use may come before any bring-up. Bring-up gives the tools queue back at its end, so the
  // code below still has to take it.
  if (!dalv->IsAqEnabled) {
    if (hwxdev::HwxInitializeAdminQ(Handle, hw->aq.num_arq_entries) != HWX_STATUS_SUCCESS)
      return HWX_STATUS_RESOURCE_UNAVAILABLE;
    broughtUp = true;
  }
  // A clear enable bit means nobody holds the queue. The release zeroed its registers, so they are
  // set up again from the existing rings. A PF context that cannot be set is only logged, and the
  // take still counts.
  if ((dalv_rd32(hw, DALV_TOOLS_AQ_REGS.asq_len) & DALV_AQ_LEN_ENABLE) == 0) {
    dalv_resume_aq(hw);
    if (dalv_aq_set_pf_context(hw, hw->pf_id, nullptr) != DALV_SUCCESS)
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "ERROR: Failed to set PF context for TOOLS AQ\n");
    ++dalv->ToolsAqReferenceCounter;
    return HWX_STATUS_SUCCESS;
  }
  if (ToolsBase(hw) == hw->aq.asq.desc_buf.pa || broughtUp) {
    ++dalv->ToolsAqReferenceCounter;
    return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_RESOURCE_UNAVAILABLE;
}

HWX_STATUS _HwxDalvReleaseToolsAq(HWX_ADAPTER_HANDLE Handle) {
  if (OsDriverRoute(Handle)) return HWX_STATUS_SUCCESS;
  HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  dalv_hw* hw = &dalv->Shared;
  if (!dalv->IsAqEnabled || !hw->aq_dbg_ena) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  const UINT32 length = dalv_rd32(hw, hw->aq.asq.len);
  // Registers that show another base or a disabled queue are not this library's to clear, so they
  // and the count stay as they are.
  if (ToolsBase(hw) != hw->aq.asq.desc_buf.pa || (length & DALV_AQ_LEN_ENABLE) == 0)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Inner releases stop here: after two takes the first release leaves 1 and the queue running,
  // the second reaches 0 and clears it.
  if (--dalv->ToolsAqReferenceCounter > 0) return HWX_STATUS_SUCCESS;
  dalv->ToolsAqReferenceCounter = 0;
  for (const dalv_adminq_ring* ring : {&hw->aq.arq, &hw->aq.asq}) {
    // Length goes first because it holds the enable bit: the ring is off before its tail and head
    // are zeroed.
    dalv_wr32(hw, ring->len, 0);
    dalv_wr32(hw, ring->tail, 0);
    dalv_wr32(hw, ring->head, 0);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                 UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                 BOOLEAN Postpone) {
  // The size limit also protects the 16-bit cast at the send: 0x10000 bytes would otherwise turn
  // into 0.
  if (DescriptorSize != sizeof(dalv_aq_desc) || Descriptor == nullptr ||
      BufferSize > kMaxDataSize)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  dalv_hw* hw = &dalv->Shared;
  const ToolsQueueUse use(Handle);
  if (use.status() != HWX_STATUS_SUCCESS) return use.status();
  const UINT32 length = dalv_rd32(hw, use.tools() ? DALV_TOOLS_AQ_REGS.asq_len
                                                  : DALV_PF_AQ_REGS.asq_len);
  // A queue that is not up sends nothing: the tools queue's holder
  // answers as the normal queue does rather than pass it off as sent.
  if (!dalv->IsAqEnabled || (length & DALV_AQ_LEN_ENABLE) == 0)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  dalv_aq_desc desc{};
  // Works on a local copy because the caller's bytes need not be aligned for the struct. It is
  // copied back after the send whatever the outcome, so the caller can read the return value of a
  // failed command too.
  std::memcpy(&desc, Descriptor, sizeof desc);
  dalv_asq_cmd_details details{};
  if (Postpone) {
    // The cookie's halves join into one 64-bit value: high 0x1 and low 0x2 give 0x100000002.
    details.cookie = UINT64{desc.cookie_high} << 32 | desc.cookie_low;
    details.async = TRUE;
    details.postpone = TRUE;
  }
  const dalv_status_code code = dalv_asq_send_command(hw, &desc, Buffer,
                                                      static_cast<UINT16>(BufferSize), &details);
  std::memcpy(Descriptor, &desc, sizeof desc);
  return MapSendStatus(code, desc);
}

HWX_STATUS _HwxDalvReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                    UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                    UINT32* PendingCommands) {
  if (DescriptorSize != sizeof(dalv_aq_desc) || Descriptor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Events land in a full-size buffer of our own, so a caller's small or missing buffer does not
  // limit what the queue may write. Allocating before the take means a failure here has nothing to
  // release.
  HwxScopedArray<UINT8> events = _HwxAllocateArray<UINT8>(kEventBytes, __FILE__, __LINE__);
  if (events == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const ToolsQueueUse use(Handle);
  if (use.status() != HWX_STATUS_SUCCESS) return use.status();
  dalv_arq_event_info event{};
  event.buf_len = static_cast<UINT16>(kEventBytes);
  event.msg_buf = events.get();
  UINT16 pending = 0;
  const dalv_status_code code = dalv_clean_arq_element(_HwxDalvHw(Handle), &event, &pending);
  std::memcpy(Descriptor, &event.desc, sizeof event.desc);
  // Copies the smaller of the two sizes: a 512-byte buffer gets the first 512 bytes, an 8192-byte
  // one gets 4096. Descriptor, data and pending count are handed out before the status is judged.
  if (Buffer != nullptr && BufferSize != 0)
    std::memcpy(Buffer, events.get(), std::min(BufferSize, kEventBytes));
  if (PendingCommands != nullptr) *PendingCommands = pending;
  if (code == DALV_SUCCESS) return HWX_STATUS_SUCCESS;
  return code == DALV_ERR_ADMIN_QUEUE_NO_WORK ? HWX_STATUS_NO_RECEIVE_PENDING
                                              : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

HWX_STATUS _HwxDalvClearSendAdminQ(HWX_ADAPTER_HANDLE Handle) {
  const ToolsQueueUse use(Handle);
  if (use.status() == HWX_STATUS_SUCCESS) dalv_clean_asq(_HwxDalvHw(Handle));
  return use.status();
}

// Each step runs only if the one before succeeded, and the first failure is returned. The new
// rings take the length of the old ones.
HWX_STATUS _HwxDalvResetAdminQ(HWX_ADAPTER_HANDLE Handle) {
  HWX_STATUS status = hwxdev::HwxShutdownAdminQ(Handle);
  if (status == HWX_STATUS_SUCCESS) status = _HwxDalvWaitForResetCompletion(Handle);
  if (status == HWX_STATUS_SUCCESS)
    status = hwxdev::HwxInitializeAdminQ(Handle, _HwxDalvHw(Handle)->aq.num_arq_entries);
  return status;
}

// ---------------------------------------------------------------------------
// Firmware identification.

HWX_STATUS _HwxDalvGetFirmwareStatus(HWX_ADAPTER_HANDLE Handle, HWX_FIRMWARE_STATUS* Status) {
  const HWX_DALV_INTERFACE* dalv = Dalv(Handle);
  UINT16 word = 0;
  // The EEPROM is read only when the queue flags do not already settle it, and only in driverless
  // mode. What counts is that the read succeeds; the word itself is dropped.
  const bool valid = (dalv->IsFwEnabled && dalv->IsAqEnabled) ||
                     (hwxdev::HwxIsDriverlessMode() && hwxdev::HwxReadEeprom16(Handle, 0, &word) == HWX_STATUS_SUCCESS);
  *Status = valid ? HWX_FIRMWARE_VALID : HWX_FIRMWARE_INVALID;
  return HWX_STATUS_SUCCESS;
}

// Buffer must hold 64 bytes. A failed query leaves an empty string and still returns success, so
// only a refused take shows in the status. Firmware 6.1 with API 1.7 gives "FW:6.1 API:1.7 ", the
// last space staying when debug mode is off.
HWX_STATUS _HwxDalvGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer) {
  const HWX_STATUS taken = _HwxDalvAquireToolsAq(Handle);
  if (taken != HWX_STATUS_SUCCESS) return taken;
  dalv_hw* hw = _HwxDalvHw(Handle);
  const bool debug = (dalv_rd32(hw, DALV_GLGEN_FPGA_CTL) & DALV_GLGEN_FPGA_CTL_DEBUG_MODE) != 0;
  dalv_adminq_info& aq = hw->aq;
  Buffer[0] = '\0';
  if (dalv_aq_get_firmware_version(hw, &aq.fw_maj_ver, &aq.fw_min_ver, &aq.fw_build,
                                   &aq.api_maj_ver, &aq.api_min_ver, nullptr) == DALV_SUCCESS)
    std::snprintf(Buffer, kFirmwareVersionBytes, "FW:%d.%d API:%d.%d %s", aq.fw_maj_ver,
                  aq.fw_min_ver, aq.api_maj_ver, aq.api_min_ver, debug ? "DBG" : "");
  else
    HwxMaskedDebugPrint(kAreaAq, "Failed to fetch firmware version\n");
  _HwxDalvReleaseToolsAq(Handle);
  return HWX_STATUS_SUCCESS;
}

// The 10G family's small adapter services around interrupts and power.
#include "module3/merx_services.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpciexp.h"
#include "module3/merx_binding.h"
#include "module3/merx_i.h"
#include "module3/merx_mbx.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace {

constexpr UINT32 kAllCauses = 0xFFFFFFFF;

// The largest throttle interval of a T314 FPGA part, whose clock runs a third
// as fast.
constexpr UINT32 kFpgaIntervalFactor = 3;
constexpr UINT32 kFpgaIntervalLimit = 511;

constexpr UINT32 kMailChecks = 1000;
constexpr UINT32 kMailCheckMilliseconds = 5;

constexpr UINT32 kT311MaxPacketSize = 8128;
constexpr UINT32 kMaxPacketSize = 0x3E00;

// A mailbox exists for each of the port's virtual functions, 0-63; a higher
// number would reach other registers (VF 64's control is VF 0's own).
bool NamesMailbox(const HWX_VIRTUAL_MAIL_MSG* msg) { return msg->VfNumber < MERX_POOLS; }

}  // namespace

HWX_STATUS _HwxMerxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable == 1) {
    hwxdev::HwxWriteMacRegister32(Handle, MERX_EIMS, kAllCauses);
    return HWX_STATUS_SUCCESS;
  }
  hwxdev::HwxWriteMacRegister32(Handle, MERX_EIAC, 0);
  HwxDelayMicroseconds(1);
  hwxdev::HwxWriteMacRegister32(Handle, MERX_EIMC, kAllCauses);
  HwxDelayMicroseconds(1);
  _HwxReadMacReg(Handle, MERX_EICR);
  HwxDelayMicroseconds(1);
  hwxdev::HwxWriteMacRegister32(Handle, MERX_EIPEND, MERX_EIPEND_ALL);
  HwxDelayMicroseconds(1);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxStartInterruptThrottleTimer(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                               UINT32 TimerValue) {
  if (_HwxHandleToStructurePtr(Handle)->HwxMacType == HWX_MAC_TYPE_MERX_T314 &&
      _HwxMerxHw(Handle)->mac.is_fpga)
    TimerValue = std::min(TimerValue * kFpgaIntervalFactor, kFpgaIntervalLimit);
  hwxdev::HwxWriteMacRegister32(Handle, MERX_EITR(Vector),
                        merx_prep_field(TimerValue, MERX_EITR_INTERVAL) & MERX_EITR_WRITABLE);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters) {
  return hwxdev::HwxWriteMacRegister32(Handle, MERX_WUFC, Filters);
}

HWX_STATUS _HwxMerxClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxWriteMacRegister32(Handle, MERX_WUS, kAllCauses);
}

HWX_STATUS _HwxMerxGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* WakeUpStatus) {
  if (WakeUpStatus == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, MERX_WUS, &value);
  *WakeUpStatus = static_cast<HWX_WAKEUP_STATUS>(value);
  return status;
}

HWX_STATUS _HwxMerxSendPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  if (!NamesMailbox(Msg)) return HWX_STATUS_INVALID_PARAMETER;
  if (merx_write_mbx(_HwxMerxHw(Handle), Msg->MsgData, Msg->MsgSize, Msg->VfNumber) != MERX_SUCCESS)
    return HWX_STATUS_TIMEOUT;
  return HWX_STATUS_SUCCESS;
}

// The VF's request bit is where the mailbox keeps it (bit n mod 16 of the
// cause register n / 16) and is cleared as the message is taken, so that
// each message is received once.
HWX_STATUS _HwxMerxRcvPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg) {
  if (!NamesMailbox(Msg)) return HWX_STATUS_INVALID_PARAMETER;
  merx_hw* hw = _HwxMerxHw(Handle);
  const bool arrived = merx_poll_until(
      hw, {kMailChecks, merx_msec(kMailCheckMilliseconds), merx_poll_order::kReadThenWait},
      [&] { return merx_check_for_msg(hw, Msg->VfNumber) == MERX_SUCCESS; },
      [](bool found) { return found; });
  if (!arrived) return HWX_STATUS_TIMEOUT;
  return merx_read_mbx(hw, Msg->MsgData, Msg->MsgSize, Msg->VfNumber) == MERX_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_TIMEOUT;
}

UINT32 _HwxMerxGetNumOfSupportedVfs(HWX_ADAPTER_HANDLE Handle) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T311) return 0;
  UINT32 value = 0;
  HwxReadPciExConfig32(adapter->DeviceLocation, MERX_PCI_SRIOV_TOTAL_VFS_DWORD, &value);
  // The capability's total counts VFs that would share the PF's pool; an
  // enable takes only as many as there are pools of their own.
  return std::min(value >> MERX_PCI_SRIOV_TOTAL_VFS_SHIFT, MERX_SRIOV_VFS);
}

UINT32 _HwxMerxCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const UINT32 size =
      adapter->HwxMacType == HWX_MAC_TYPE_MERX_T311 ? kT311MaxPacketSize : kMaxPacketSize;
  adapter->MaxPacketSize = std::min(size, HwxGetMaximumContiguousAllocationSize());
  return adapter->MaxPacketSize;
}

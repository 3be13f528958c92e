// The device API's adapter control operations (device_ops_i.h): start, stop
// and the resets with their event callbacks and reset delay, the LED, the
// firmware's admin queue, interrupts, statistics and the register window.
#include "device_ops_i.h"

#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

namespace {

// HwxGetAdapterMsiXInterruptMask: 0 for an invalid handle, the not-implemented
// status in place of the mask for an empty slot.
constexpr HwxSlotRule<UINT32> kNoMsiXInterruptMaskRule{0, 0, HWX_STATUS_NOT_IMPLEMENTED};

// Reads ResetDelay, in milliseconds, from the record without a check, so it may be called only
// with a handle known to be valid.
void WaitResetDelay(HWX_ADAPTER_HANDLE handle) {
  HwxDelayMilliseconds(_HwxHandleToStructurePtr(handle)->ResetDelay);
}

// An admin-queue command: a descriptor of some size, and a data buffer with
// its size or neither.
bool IsAdminQCommand(const UINT8* descriptor, UINT32 descriptorSize, const UINT8* buffer,
                     UINT32 bufferSize) {
  // The last comparison demands that buffer and size agree: null with 0 and a buffer with 64 pass,
  // while null with 64 and a buffer with 0 are refused.
  return descriptor != nullptr && descriptorSize != 0 && (buffer == nullptr) == (bufferSize == 0);
}

}  // namespace

HWX_STATUS HwxStartAdapter(HWX_ADAPTER_HANDLE Handle) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncStartAdapter, kHwxStatusRule>(Handle);
  // The callback runs only for an adapter that did start; its own outcome does not alter the
  // status returned.
  if (status == HWX_STATUS_SUCCESS)
    _HwxCallEventCallback(Handle, HWX_EVENT_ADAPTER_START,
                          "Calling user-registered start event callback.\n");
  return status;
}
HWX_STATUS HwxStopAdapter(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncStopAdapter, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxResetAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Entering HwxResetAdapter\n");
  HWX_STATUS status = HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The handle is tested here and the slot called directly, instead of through _HwxDispatch,
  // because the delay below needs a valid handle even when the reset itself failed.
  if (_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) {
    status = _HwxCallSlot<&Table::HwxFuncResetAdapter, kHwxStatusRule>(Handle);
    if (status == HWX_STATUS_SUCCESS)
      _HwxCallEventCallback(Handle, HWX_EVENT_ADAPTER_RESET,
                            "Calling user-registered reset event callback.\n");
    // Waits after success and failure alike, and after the callback, so a registered callback runs
    // before the reset delay has passed.
    WaitResetDelay(Handle);
  }
  // Printed on every path, also for an invalid handle or a failed reset, so it marks the end of
  // the call and not its success.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "HwxResetAdapter completed\n");
  return status;
}
HWX_STATUS HwxResetPhy(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "Entering HwxResetPhy\n");
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncResetPhy, kHwxStatusRule>(Handle);
  // Returning here keeps an invalid handle away from WaitResetDelay, which would dereference it.
  // It also means that a failed PHY reset neither waits nor prints the completion line, unlike
  // HwxResetAdapter.
  if (status != HWX_STATUS_SUCCESS) return status;
  WaitResetDelay(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "HwxResetPhy completed\n");
  return status;
}
HWX_STATUS HwxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn) {
  return _HwxDispatch<&Table::HwxFuncToggleAdapterLed, kHwxStatusRule>(Handle, LedOn);
}
HWX_STATUS HwxInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength) {
  // A queue length of 0 fails the precondition passed as second argument; any other length goes to
  // the family, which has to judge an upper limit itself.
  return _HwxDispatchChecked<&Table::HwxFuncHwxInitializeAdminQ, kHwxStatusRule>(
      Handle, QueueLength != 0, QueueLength);
}
HWX_STATUS HwxShutdownAdminQ(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncHwxShutdownAdminQ, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                            UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone) {
  // IsAdminQCommand supplies the precondition, so a command without data is sent with a null
  // buffer and a size of 0, both of which reach the slot unchanged.
  return _HwxDispatchChecked<&Table::HwxFuncHwxSendAdminQCmd, kHwxStatusRule>(
      Handle, IsAdminQCommand(Descriptor, DescriptorSize, Buffer, BufferSize), Descriptor,
      DescriptorSize, Buffer, BufferSize, Postpone);
}
HWX_STATUS HwxReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                               UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCommands) {
  // The same precondition as for sending: a descriptor is required, while the data buffer may be
  // left out together with its size.
  return _HwxDispatchChecked<&Table::HwxFuncHwxReceiveAdminQCmd, kHwxStatusRule>(
      Handle, IsAdminQCommand(Descriptor, DescriptorSize, Buffer, BufferSize), Descriptor,
      DescriptorSize, Buffer, BufferSize, PendingCommands);
}
HWX_STATUS HwxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncSetInterrupts, kHwxStatusRule>(Handle, Enable);
}
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle) {
  // The result is a bare number, so 0 can mean an invalid handle as well as an empty mask; a
  // caller that must tell them apart has to check the handle separately.
  return _HwxDispatch<&Table::HwxFuncGetAdapterMsiXInterruptMask, kNoMsiXInterruptMaskRule>(Handle);
}
HWX_STATUS HwxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive) {
  return _HwxDispatch<&Table::HwxFuncUpdateTxRxStatistics, kHwxStatusRule>(Handle, Transmit,
                                                                           Receive);
}
BOOLEAN HwxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncIsPciCsrSupported, kHwxNoValueRule<BOOLEAN>>(Handle);
}

}  // namespace hwxdev
